/*
 * Checks the onboarding flow first through its models alone and then through its QML views, which
 * are clicked and typed into. Fixture joins a real app model and flow to fake services; build()
 * has to come before advanceTo() or any use of the flow. Polls and practice pauses run on the fake
 * clock and move only with clock.advance(), while the result of a permission check lands in the
 * event queue and needs settle() or a waiting QTRY macro. Animations and loading in the views run
 * in real time, hence those macros. The home window tests hand the flow over to HomeViewModel, and
 * the fixture goes on owning the fakes beneath it.
 */
#include "app/AppViewModel.h"
#include "app/LanguageCardsModel.h"
#include "home/HomeSession.h"
#include "home/HomeViewModel.h"
#include "input/HotkeyService.h"
#include "input/KeyboardShortcut.h"
#include "onboarding/OnboardingFlowModel.h"
#include "onboarding/OnboardingLanguages.h"
#include "onboarding/PermissionStepViewModel.h"
#include "onboarding/PracticeSteps.h"
#include "onboarding/ShortcutsStepModel.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"

#include "HomeViewHarness.h"
#include "QuickViewTest.h"

using namespace std::chrono_literals;
using QuickViewTest::click;
using QuickViewTest::findIn;

namespace {
// Records, with every event, the step on screen when it was sent.
class StepAnalytics : public FakeAnalytics {
public:
    // Not owned. It is set by Fixture::build() and has to be cleared when the flow is destroyed
    // while events may still come. Without a flow the step is recorded as -1.
    const OnboardingFlowModel *flow = nullptr;
    QList<QPair<QString, int>> sent;
    void capture(const QString &event, const QVariantMap &properties) override
    {
        FakeAnalytics::capture(event, properties);
        // An event with properties is stored together with its step name, such as
        // "onboarding_step:welcome", and one without stays bare, such as "onboarding_completed".
        sent.append({event + (properties.isEmpty() ? QString() : QLatin1Char(':') + properties.value("step").toString()),
                     flow ? flow->currentStep() : -1});
    }
};

// The flow over fakes: a real app model on in-memory defaults, the fake trust, virtual time.
struct Fixture {
    // The order of the members is the order of their dependence. Destruction runs backwards, so
    // flow and app go before the clock, preferences, trust and analytics they point to.
    FakeClock clock;
    FakePreferences prefs;
    FakeHotKeys keys;
    HotkeyService hotkeys{&keys, &prefs};
    FakeAccessibilityTrust trust;
    StepAnalytics analytics;
    std::unique_ptr<AppViewModel> app;
    std::unique_ptr<OnboardingFlowModel> flow;
    int completions = 0;

    Fixture()
    {
        AppViewModel::Services services;
        services.hotkeyService = &hotkeys;
        AppViewModel::Environment env;
        env.defaults = &prefs;
        env.clock = &clock;
        app = std::make_unique<AppViewModel>(services, env);
    }
    // Replaces any flow built before. The optional function runs after the completion has been
    // counted; the home window tests use it to pass the window's own completion through.
    OnboardingFlowModel &build(std::function<void()> then = {})
    {
        OnboardingFlowModel::Environment env;
        env.analytics = &analytics;
        env.clock = &clock;
        env.trust = &trust;
        env.appViewModel = app.get();
        env.defaultKeys = ShortcutsStepModel::defaultKeysOf(&hotkeys);
        env.defaultTalkKey = QStringLiteral("Right Ctrl");
        // Captures this, so the fixture must stay where it is while the flow lives. The function
        // is copied because the parameter is gone by the time the flow ends.
        flow = std::make_unique<OnboardingFlowModel>(env, [this, then] {
            ++completions;
            if (then)
                then();
        });
        analytics.flow = flow.get();
        return *flow;
    }
    // Goes through continueFrom() like the buttons do, so each step on the way sends its event and
    // starts or stops the polling. Does nothing if the flow is already at or past the step.
    void advanceTo(int step)
    {
        while (flow->currentStep() < step)
            flow->continueFrom(flow->currentStep());
    }
};

// A signed-in account whose profile is onboarded once the flow's completion runs (unless refused).
class OnboardingSession : public HomeSession {
public:
    AuthState authState() const override { return AuthState::authenticated; }
    std::optional<bool> hasCompletedOnboarding() const override { return onboarded; }
    QCoro::Task<void> checkAuthState() override { co_return; }
    // Refuses by default: without accepts neither the flag nor the signal moves, and the home
    // model has to notice that the profile is still not onboarded. Nothing in here suspends, so
    // the effect is complete when the call returns.
    QCoro::Task<void> completeOnboarding() override
    {
        if (accepts) {
            // Set before the signal, so that whoever reacts to it already reads the new value.
            onboarded = true;
            Q_EMIT changed();
        }
        co_return;
    }
    bool onboarded = false;
    bool accepts = false;
};

// Runs the queued calls (a check's result lands on a later turn).
void settle()
{
    // Two turns, so that calls the first one leaves in the queue or sets off are run as well.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TstOnboarding : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void eventsPrecedeEachStepChange();
    void progressEntries_data();
    void progressEntries();
    void pollingOnTheClock();
    void pollingFollowsTheStep();
    void destroyedMidCheck();
    void chipOrder_data();
    void chipOrder();
    void marking_data();
    void marking();
    void greeting_data();
    void greeting();
    void practicePause();
    void lateResultsLandOffScreen();
    void modelThatGoesAwayEndsItsPause();
    void cardsShowTheDefaults();
    void wholeFlowClickedThrough();
    void sessionWithoutTrust();
    void languageSteps();
    void homeWindowShowsTheFlow();
    void stepsFitTheWindow_data();
    void stepsFitTheWindow();
    void returnPressesTheStepsButton_data();
    void returnPressesTheStepsButton();

private:
    // The default size is the larger of the two that stepsFitTheWindow() tries.
    static std::unique_ptr<QQuickView> load(const QString &file, const QVariantMap &properties, QSize size = {1200, 750})
    {
        return QuickViewTest::load(file, properties, size);
    }
    // Searches inside the loader of one step, because names such as continueButton and skipButton
    // occur in several steps and the outgoing step can still exist while it fades. Gives null for
    // an item that is not there, which some tests check for.
    static QQuickItem *inStep(QQuickView &view, int step, const QString &name)
    {
        return findIn(findIn(view.contentItem(), QStringLiteral("stepLoader%1").arg(step)), name);
    }
    static QQuickItem *find(QQuickView &view, const QString &name) { return findIn(view.contentItem(), name); }
    // The labels of the key caps under item, in order.
    static QStringList capTexts(QQuickItem *item)
    {
        QStringList texts;
        // A missing item gives an empty list, so the comparison fails with readable texts instead
        // of a crash.
        if (!item)
            return texts;
        if (item->objectName() == u"keyCapText")
            texts << item->property("text").toString();
        // Goes down through the child items in their order, so the caps of a shortcut come out as
        // they are laid out, for example "Super" and then "G".
        for (QQuickItem *child : item->childItems())
            texts << capTexts(child);
        return texts;
    }
};

void TstOnboarding::init()
{
    // Turns warnings that mention the app's QML, such as a broken binding, into failures. QtTest
    // forgets the pattern when a test function ends, so it is set again in init(), which runs
    // before each function and each data row.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
}

// Presses each step twice. The second call names a step that is no longer current and must neither
// send an event nor move the flow. Permission is not granted, which shows that the model itself
// lets step 1 be passed and that holding back is left to the view.
void TstOnboarding::eventsPrecedeEachStepChange()
{
    Fixture f;
    OnboardingFlowModel &flow = f.build();
    f.trust.trusted = false;
    for (int step = 0; step < 6; ++step) {
        flow.continueFrom(step);
        flow.continueFrom(step); // a second press from a step already left
    }
    QCOMPARE(flow.currentStep(), 6);
    flow.finishOnboarding();
    flow.finishOnboarding();
    // Each pair holds an event and the step shown at that moment. Welcome with 0 proves that the
    // event goes out before the change; sent after it, the pair would hold 1.
    const QList<QPair<QString, int>> expected{
        {"onboarding_step:welcome", 0},     {"onboarding_step:permissions", 1}, {"onboarding_step:language", 2},
        {"onboarding_step:translation", 3}, {"onboarding_step:try_grammar", 4}, {"onboarding_step:try_translate", 5},
        {"onboarding_completed", 6},        {"onboarding_completed", 6},
    };
    QCOMPARE(f.analytics.sent, expected);
    // Finishing is not limited to one call: both presses send the event and run the completion,
    // and the step stays. This lets the user try again after a refusal, as
    // homeWindowShowsTheFlow() does.
    QCOMPARE(f.completions, 2);
    QCOMPARE(flow.currentStep(), 6);
}

void TstOnboarding::progressEntries_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QStringList>("states");
    QTest::addColumn<QList<bool>>("connectors");
    QTest::addColumn<QString>("currentLabel");
    QTest::newRow("welcome") << 0 << QStringList{"current", "later", "later", "later", "later", "later", "later"}
                             << QList<bool>{false, false, false, false, false, false} << "Welcome";
    // At step 3 the entries 0 to 2 are done, 3 is current and 4 to 6 are still to come. Six
    // connectors join the seven entries, and the one after an entry is filled when that entry is
    // done, here the first three.
    QTest::newRow("translation") << 3 << QStringList{"done", "done", "done", "current", "later", "later", "later"}
                                 << QList<bool>{true, true, true, false, false, false} << "Translation";
    QTest::newRow("shortcuts") << 6 << QStringList{"done", "done", "done", "done", "done", "done", "current"}
                               << QList<bool>{true, true, true, true, true, true} << "Shortcuts";
}

void TstOnboarding::progressEntries()
{
    QFETCH(int, step);
    QFETCH(QStringList, states);
    QFETCH(QList<bool>, connectors);
    QFETCH(QString, currentLabel);
    const QVariantList entries = OnboardingFlowModel::progressEntries(step);
    QCOMPARE(entries.size(), 7);
    QStringList gotStates;
    QList<bool> gotConnectors;
    for (const QVariant &e : entries) {
        gotStates << e.toMap().value("state").toString();
        gotConnectors << e.toMap().value("connectorDone").toBool();
    }
    gotConnectors.removeLast(); // the last entry has no connector after it
    QCOMPARE(gotStates, states);
    QCOMPARE(gotConnectors, connectors);
    // The data row's step serves as the index too, so this also ties the position in the list to
    // the label.
    QCOMPARE(entries.at(step).toMap().value("label").toString(), currentLabel);
    QCOMPARE(entries.first().toMap().value("icon").toString(), QString("hand.wave.fill"));
    QCOMPARE(entries.last().toMap().value("icon").toString(), QString("keyboard.fill"));
}

// Follows the checks on the permission step: one on arrival, then one every two seconds until the
// answer is yes. Each check has two halves, the call to the trust and a result that arrives only
// after settle().
void TstOnboarding::pollingOnTheClock()
{
    Fixture f;
    OnboardingFlowModel &flow = f.build();
    PermissionStepViewModel *permission = flow.permissionViewModel();
    // The fake uses up this list before it falls back to trusted, so checks one and two say no and
    // the third says yes.
    f.trust.answers = {false, false};
    f.trust.trusted = true;
    QCOMPARE(f.trust.calls, 0);

    f.advanceTo(1);
    QCOMPARE(f.trust.calls, 1); // one check at once
    QCOMPARE(f.clock.pendingTimers(), 1);
    // The call has been made but its result is still queued, so the model is checking and has no
    // answer yet.
    QVERIFY(permission->isChecking());
    QVERIFY(!permission->isGranted());
    settle();
    QVERIFY(!permission->isChecking());
    QVERIFY(!permission->isGranted());

    // 1999 ms and then 1 ms pin the interval to exactly two seconds: nothing happens before the
    // mark and one check at it.
    f.clock.advance(1999ms);
    QCOMPARE(f.trust.calls, 1);
    f.clock.advance(1ms);
    QCOMPARE(f.trust.calls, 2);
    settle();
    f.clock.advance(2s); // the third check says yes: the ticks stop
    QCOMPARE(f.trust.calls, 3);
    settle();
    QVERIFY(permission->isGranted());
    QCOMPARE(f.clock.pendingTimers(), 0);
    // Ten seconds would be room for five more checks if the ticks had not stopped.
    f.clock.advance(10s);
    QCOMPARE(f.trust.calls, 3);
}

// Covers the calls a view can make out of turn: starting the polling before the step is reached,
// and starting it twice while it is shown.
void TstOnboarding::pollingFollowsTheStep()
{
    Fixture f;
    OnboardingFlowModel &flow = f.build();
    f.trust.trusted = false;
    flow.startPermissionPolling(); // shown at step 0: nothing
    QCOMPARE(f.trust.calls, 0);

    f.advanceTo(1);
    settle();
    flow.startPermissionPolling(); // shown again at step 1: one check, still one timer
    // One check from the arrival and one from the second start. A second timer beside the first
    // would double the checks from here on, so the timers are counted too.
    QCOMPARE(f.trust.calls, 2);
    QCOMPARE(f.clock.pendingTimers(), 1);
    settle();
    f.clock.advance(2s);
    QCOMPARE(f.trust.calls, 3);

    flow.continueFrom(1); // leaving stops the ticks; later steps never poll
    QCOMPARE(f.clock.pendingTimers(), 0);
    settle();
    // Goes through the remaining steps and lets five intervals pass; the count stays at the three
    // checks made on step 1.
    f.advanceTo(6);
    f.clock.advance(10s);
    QCOMPARE(f.trust.calls, 3);
}

void TstOnboarding::destroyedMidCheck()
{
    Fixture f;
    OnboardingFlowModel &flow = f.build();
    f.trust.trusted = false;
    f.advanceTo(1);
    QVERIFY(flow.permissionViewModel()->isChecking());
    f.flow.reset(); // the window closes with a check's result still queued
    // The recorder would otherwise keep a pointer to the destroyed flow and read the step through
    // it at the next event.
    f.analytics.flow = nullptr;
    // Delivers whatever the check left queued. It must not reach the destroyed model, and the ten
    // seconds below show that the ticks ended with it.
    settle();
    f.clock.advance(10s);
    QCOMPARE(f.trust.calls, 1);
    QCOMPARE(f.clock.pendingTimers(), 0);
}

// Each row gives a list of common ids and the ids expected in front; the test appends the rest of
// the catalogue itself.
void TstOnboarding::chipOrder_data()
{
    QTest::addColumn<QStringList>("common");
    QTest::addColumn<QStringList>("firstIds");
    const QStringList fixed = Onboarding::commonLanguageIds();
    QTest::newRow("fixed") << fixed << fixed;
    // The list only chooses which languages come first. Their order among themselves is that of
    // the catalogue, so fr, de, en comes out as en, fr, de.
    QTest::newRow("reordered") << QStringList{"fr", "de", "en"} << QStringList{"en", "fr", "de"};
    QTest::newRow("duplicates") << QStringList{"es", "es", "ja"} << QStringList{"es", "ja"};
    // An id that is not in the catalogue is dropped, and ids are compared with their case, so "FR"
    // does not stand for fr and only ko moves to the front.
    QTest::newRow("unknown and case") << QStringList{"xx", "FR", "ko"} << QStringList{"ko"};
    QTest::newRow("empty") << QStringList{} << QStringList{};
}

void TstOnboarding::chipOrder()
{
    QFETCH(QStringList, common);
    QFETCH(QStringList, firstIds);
    const QList<Language> chips = Onboarding::languageChipOrder(common);
    QStringList ids;
    for (const Language &l : chips)
        ids << l.id;
    QStringList expected = firstIds;
    // Goes through the catalogue in its own order and skips what already stands in front, so a
    // language that was lost, doubled or moved shows up in the comparison.
    for (const Language &l : availableLanguages()) {
        if (!firstIds.contains(l.id))
            expected << l.id;
    }
    QCOMPARE(ids, expected);
    QCOMPARE(ids.size(), 98);
    if (common == Onboarding::commonLanguageIds())
        QCOMPARE(chips, availableLanguages()); // the fixed list is the catalogue's head
}

void TstOnboarding::marking_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("completed");
    QTest::addColumn<QStringList>("marked");
    QTest::newRow("sample") << TryItStepModel::originalText << false << QStringList{"dont", "recieve", "responds"};
    QTest::newRow("completed") << TryItStepModel::originalText << true << QStringList{};
    QTest::newRow("corrected") << TryItStepModel::correctedText << false << QStringList{};
    // One added space is enough to lose all marks: they belong to the exact sample text and are
    // not searched for in whatever the user types.
    QTest::newRow("changed") << TryItStepModel::originalText + " " << false << QStringList{};
}

void TstOnboarding::marking()
{
    QFETCH(QString, text);
    QFETCH(bool, completed);
    QFETCH(QStringList, marked);
    QStringList got;
    // A mark is a start and a length within the text, so cutting the text there must give back the
    // wrong word.
    for (const TryItStepModel::Mark &m : TryItStepModel::errorMarks(text, completed))
        got << text.mid(m.start, m.length);
    QCOMPARE(got, marked);

    const QString html = TryItStepModel::markedText(text, TryItStepModel::errorMarks(text, completed));
    // There must be one underline per mark. The check after it fixes the exact markup of the first
    // word: "dont" starts at position 2, so the "I" and the space before it stay plain.
    QCOMPARE(html.count(QStringLiteral("<u>")), marked.size());
    if (!marked.isEmpty())
        QVERIFY(html.startsWith(QStringLiteral("I <font color=\"#e5484d\"><u>dont</u></font> ")));
}

void TstOnboarding::greeting_data()
{
    QTest::addColumn<Language>("target");
    QTest::addColumn<QByteArray>("greeting");
    // Dereferences the result at once, so the ids used below have to exist in the catalogue.
    const auto catalogue = [](const char *id) { return *Languages::find(QString::fromLatin1(id)); };
    // The literal is cut before "crire" because a hex escape swallows every hex digit that
    // follows, and the "c" would become part of it.
    QTest::newRow("fr") << catalogue("fr")
                        << QByteArray("Bonjour ! Bienvenue sur Quorvane. Cette application vous aide \xc3\xa0 mieux \xc3\xa9"
                                      "crire.");
    QTest::newRow("pt-br") << catalogue("pt-br")
                           << QByteArray("Ol\xc3\xa1! Bem-vindo ao Quorvane. Este aplicativo ajuda voc\xc3\xaa a escrever "
                                         "melhor.");
    QTest::newRow("en-us") << catalogue("en-us") << TranslateTryItStepModel::originalText.toUtf8();
    // Greetings are found by the exact id, so "FR" misses the French one and gets the placeholder,
    // which is made from the language's name.
    QTest::newRow("FR") << Language{"FR", "French", "x"} << QByteArray("French translation would appear here.");
    // A regional id does not fall back to its base language: zh-tw gets the placeholder although
    // zh, below, has a greeting of its own.
    QTest::newRow("zh-tw") << catalogue("zh-tw") << QByteArray("Chinese (Traditional) translation would appear here.");
    QTest::newRow("hi") << catalogue("hi") << QByteArray("Hindi translation would appear here.");
    QTest::newRow("zh") << catalogue("zh")
                        << QByteArray("\xe4\xbd\xa0\xe5\xa5\xbd\xef\xbc\x81\xe6\xac\xa2\xe8\xbf\x8e\xe4\xbd\xbf\xe7\x94\xa8 "
                                      "Quorvane\xe3\x80\x82\xe8\xbf\x99\xe4\xb8\xaa\xe5\xba\x94\xe7\x94\xa8\xe5\xb8\xae\xe5"
                                      "\x8a\xa9\xe4\xbd\xa0\xe5\x86\x99\xe5\xbe\x97\xe6\x9b\xb4\xe5\xa5\xbd\xe3\x80\x82");
}

void TstOnboarding::greeting()
{
    QFETCH(Language, target);
    QFETCH(QByteArray, greeting);
    // Compared as UTF-8 bytes, the same form in which the rows spell out the letters beyond ASCII.
    QCOMPARE(TranslateTryItStepModel::translatedGreeting(target).toUtf8(), greeting);
}

// Runs both practice models without a flow or a view. Each simulates its work by a pause of 800 ms
// on the fake clock, and the result appears when that pause ends.
void TstOnboarding::practicePause()
{
    Fixture f;
    TryItStepModel grammar(&f.clock, {});
    grammar.runCorrection();
    QVERIFY(grammar.isProcessing());
    grammar.runCorrection(); // a second press during the pause runs nothing
    QCOMPARE(f.clock.pendingTimers(), 1);
    // One millisecond short of the pause nothing may be finished; the next one completes it.
    f.clock.advance(799ms);
    QVERIFY(!grammar.hasCompleted());
    f.clock.advance(1ms);
    QVERIFY(grammar.hasCompleted());
    QVERIFY(!grammar.isProcessing());
    QCOMPARE(grammar.practiceText(), TryItStepModel::correctedText);
    QVERIFY(!grammar.highlightedPracticeText().contains(QStringLiteral("<u>")));

    // The greeting is the one of the target when the pause ends.
    TranslateTryItStepModel translate(f.app.get(), &f.clock, {});
    translate.runTranslation();
    // Changed while the pause runs. A model that picked the language at the press would show the
    // greeting of the earlier target.
    f.app->setTranslationTargetLanguage(*Languages::find("de"));
    f.clock.advance(800ms);
    QCOMPARE(translate.displayedText(), TranslateTryItStepModel::translatedGreeting(*Languages::find("de")));
    QCOMPARE(translate.targetName(), QString("German"));
    f.app->setTranslationTargetLanguage(*Languages::find("fr")); // a greeting shown stays as it was
    // The name follows the app model at once, while the translated text belongs to the run that
    // produced it and changes only with another run.
    QCOMPARE(translate.targetName(), QString("French"));
    QCOMPARE(translate.displayedText(), TranslateTryItStepModel::translatedGreeting(*Languages::find("de")));
}

// Two ways for a result to come too late: the step has been left but its model lives on in the
// flow, or the flow itself is gone.
void TstOnboarding::lateResultsLandOffScreen()
{
    Fixture f;
    OnboardingFlowModel &flow = f.build();
    f.advanceTo(4);
    auto *grammar = qobject_cast<TryItStepModel *>(flow.stepModel(4));
    QVERIFY(grammar);
    grammar->runCorrection();
    flow.continueFrom(4); // "Skip for now" during the pause
    QCOMPARE(flow.currentStep(), 5);
    f.clock.advance(800ms);
    // The grammar run has ended in the background by now, and finishing it must not push the flow
    // forward a second time.
    QCOMPARE(flow.currentStep(), 5);

    auto *translate = qobject_cast<TranslateTryItStepModel *>(flow.stepModel(5));
    QVERIFY(translate);
    translate->runTranslation();
    f.flow.reset(); // the window closed mid-pause
    f.analytics.flow = nullptr;
    // Moves past the end of the pause with the model already destroyed, so a timer still tied to
    // it would call into freed memory here.
    f.clock.advance(800ms);
    QCOMPARE(f.clock.pendingTimers(), 0);
}

// A pause left waiting on the clock would keep its coroutine frame (and what it holds) for good.
void TstOnboarding::modelThatGoesAwayEndsItsPause()
{
    Fixture f;
    // Held by pointers so that each model can be destroyed at a chosen moment, while its pause is
    // still running.
    auto grammar = std::make_unique<TryItStepModel>(&f.clock, QStringList{});
    auto translate = std::make_unique<TranslateTryItStepModel>(f.app.get(), &f.clock, QStringList{});
    grammar->runCorrection();
    translate->runTranslation();
    QCOMPARE(f.clock.pendingTimers(), 2);
    // The clock has not moved, so the timer can only have gone because the model's destruction
    // cancelled it.
    grammar.reset();
    QCOMPARE(f.clock.pendingTimers(), 1);
    translate.reset();
    QCOMPARE(f.clock.pendingTimers(), 0);
}

void TstOnboarding::cardsShowTheDefaults()
{
    Fixture f;
    // The user has saved other shortcuts; the step still shows the built-in ones.
    const KeyboardShortcut other{5, KeyboardShortcut::cmdKey | KeyboardShortcut::shiftKey};
    // The change is made both in the stored preferences and in the running service, the two places
    // from which it could leak into the cards.
    KeyboardShortcut::save(HotkeyType::textImprovement, other, &f.prefs);
    f.hotkeys.updateShortcut(HotkeyType::textImprovement, other);
    // Makes sure that the other shortcut really is in force; otherwise the cards would match the
    // defaults for no good reason.
    QCOMPARE(f.hotkeys.shortcut(HotkeyType::textImprovement), other);

    ShortcutsStepModel step(ShortcutsStepModel::defaultKeysOf(&f.hotkeys), QStringLiteral("Right Ctrl"));
    QStringList left, right;
    // Turns a card into one line: title, keys, and the alternative keys after a slash. Dictate
    // gives "Dictate: Super D / Right Ctrl", where "Right Ctrl" is the single name passed to the
    // step and the other cards have no second part.
    const auto describe = [](const QVariant &card) {
        const QVariantMap m = card.toMap();
        QString text = m.value("title").toString() + ": " + m.value("keys").toStringList().join(' ');
        if (!m.value("alternativeKeys").toStringList().isEmpty())
            text += " / " + m.value("alternativeKeys").toStringList().join(' ');
        return text;
    };
    for (const QVariant &card : step.leftCards())
        left << describe(card);
    for (const QVariant &card : step.rightCards())
        right << describe(card);
    // The extra parentheses keep the commas of the list from being read as separate arguments of
    // the macro.
    QCOMPARE(left, (QStringList{"Grammar: Super G", "Screenshot AI: Super Ctrl A", "Translate: Super T",
                                "Dictate: Super D / Right Ctrl"}));
    QCOMPARE(right, (QStringList{"Ask AI: Super J", "Speech: Super P", "To-Dos: Super L", "Enhance: Super R"}));
}

// Clicks from the first step to the last in one view. After each press the flow's own step has
// changed at once, but the next step's items may take a moment to appear, so they are waited for.
void TstOnboarding::wholeFlowClickedThrough()
{
    Fixture f;
    OnboardingFlowModel &flow = f.build();
    // The check on arriving at step 1 uses up the one refusal, and the poll two seconds later gets
    // the yes.
    f.trust.answers = {false}; // granted in the settings while the step shows
    f.trust.trusted = true;
    auto view = load("OnboardingContentView", {{"flow", QVariant::fromValue(&flow)}});
    QVERIFY(view);
    QCOMPARE(find(*view, "progressLabel0")->property("text").toString(), QString("Welcome"));

    // A guarded pointer turns null when its item is destroyed. If the indicator rebuilt its
    // entries on a step change, the comparison below would fail.
    const QPointer<QQuickItem> marker = find(*view, "progressCircle1");
    QVERIFY(marker);
    QVERIFY(click(*view, inStep(*view, 0, "getStartedButton")));
    QCOMPARE(flow.currentStep(), 1);
    // The label may not exist yet when first asked for, so its presence is tested before its
    // visibility on every try.
    QTRY_VERIFY(find(*view, "progressLabel1") && find(*view, "progressLabel1")->isVisible());
    QVERIFY(!find(*view, "progressLabel0")->isVisible());
    QCOMPARE(find(*view, "progressCircle1"), marker.data()); // kept, so its colour change animates
    // An X11 session needs nothing switched on: no settings to open, no steps to follow there.
    QTRY_VERIFY(inStep(*view, 1, "waitingClock")->isVisible());
    QVERIFY(inStep(*view, 1, "refreshButton")->isVisible());
    // In this session the button is not created at all, whereas the Continue button exists and is
    // merely hidden until permission is given.
    QVERIFY(!inStep(*view, 1, "openSettingsButton"));
    QVERIFY(!inStep(*view, 1, "continueButton")->isVisible());
    f.clock.advance(2s); // the next poll sees it
    QTRY_VERIFY(inStep(*view, 1, "continueButton")->isVisible());
    QVERIFY(!inStep(*view, 1, "refreshButton")->isVisible());
    QCOMPARE(f.clock.pendingTimers(), 0);
    QVERIFY(click(*view, inStep(*view, 1, "continueButton")));
    QCOMPARE(flow.currentStep(), 2);

    QTRY_VERIFY(inStep(*view, 2, "continueButton"));
    QVERIFY(click(*view, inStep(*view, 2, "continueButton")));
    QTRY_VERIFY(inStep(*view, 3, "continueButton"));
    QVERIFY(click(*view, inStep(*view, 3, "continueButton")));

    QTRY_VERIFY(inStep(*view, 4, "fixGrammarButton"));
    QCOMPARE(capTexts(inStep(*view, 4, "hintKeys")), (QStringList{"Super", "G"})); // the names used everywhere else
    QVERIFY(click(*view, inStep(*view, 4, "fixGrammarButton")));
    // The clock stands still, so the button stays in its waiting state for as long as the checks
    // need.
    QCOMPARE(inStep(*view, 4, "fixGrammarButton")->property("text").toString(), QString("Fixing..."));
    QVERIFY(!click(*view, inStep(*view, 4, "fixGrammarButton"))); // disabled while it waits
    f.clock.advance(800ms);
    QTRY_VERIFY(inStep(*view, 4, "seeAllShortcutsButton"));
    QCOMPARE(inStep(*view, 4, "resultText")->property("text").toString(), TryItStepModel::correctedText);
    QVERIFY(click(*view, inStep(*view, 4, "seeAllShortcutsButton")));

    QTRY_VERIFY(inStep(*view, 5, "skipButton"));
    QCOMPARE(inStep(*view, 5, "stepSubtitle")->property("text").toString(), QString("Translate the text below to English"));
    QVERIFY(click(*view, inStep(*view, 5, "skipButton")));

    QTRY_VERIFY(inStep(*view, 6, "startUsingButton"));
    QTRY_VERIFY(!find(*view, "stepLoader5")->property("active").toBool()); // the outgoing step faded out
    QVERIFY(find(*view, "alternativeSlash")); // on the Dictate card only
    QCOMPARE(capTexts(inStep(*view, 6, "shortcutCard_Screenshot AI")), (QStringList{"Super", "Ctrl", "A"}));
    QVERIFY(click(*view, inStep(*view, 6, "startUsingButton")));
    QCOMPARE(f.completions, 1);
    // Six steps and the completion. The step that was skipped has sent its event like the others.
    QCOMPARE(f.analytics.sent.size(), 7);
    QCOMPARE(f.analytics.sent.last().first, QString("onboarding_completed"));
}

void TstOnboarding::stepsFitTheWindow_data()
{
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QSize>("size");
    // Steps 4 and 5 appear twice because they offer both the practice button and the skip button.
    // The nine pairs at two sizes give 18 rows, tagged like "step 0 getStartedButton at 1200x600".
    const QList<QPair<int, QString>> ways{{0, "getStartedButton"}, {1, "continueButton"}, {2, "continueButton"},
                                          {3, "continueButton"},   {4, "fixGrammarButton"}, {4, "skipButton"},
                                          {5, "translateButton"},  {5, "skipButton"},      {6, "startUsingButton"}};
    for (const QSize size : {QSize(1200, 600), QSize(1200, 750)}) {
        for (const auto &[step, button] : ways) {
            const QString tag = QStringLiteral("step %1 %2 at %3x%4").arg(step).arg(button).arg(size.width()).arg(size.height());
            QTest::newRow(qPrintable(tag)) << step << button << size;
        }
    }
}

// At the home window's smallest and default sizes each step's buttons can be brought whole into
// the step's area, above the progress indicator: scrolling if need be, and then the scroll bar
// says so. At the default size every button is in view at once, and at the smallest the language
// steps do not scroll.
void TstOnboarding::stepsFitTheWindow()
{
    QFETCH(int, step);
    QFETCH(QString, button);
    QFETCH(QSize, size);
    Fixture f;
    // Without the permission step 1 would not show its Continue button, and the row for it would
    // wait in vain.
    f.trust.trusted = true;
    OnboardingFlowModel &flow = f.build();
    f.advanceTo(step);
    auto view = load("OnboardingContentView", {{"flow", QVariant::fromValue(&flow)}}, size);
    QVERIFY(view);
    QQuickItem *item = nullptr;
    // The item is looked up anew on each try, since the loader may not have made it yet. The inner
    // parentheses make the assignment part of the condition.
    QTRY_VERIFY((item = inStep(*view, step, button)) && item->isVisible());
    // Climbs from the button to the scrolling area around it. The type is named as text, which
    // spares the test Qt's private header for it.
    QQuickItem *page = item;
    while (page && !page->inherits("QQuickFlickable"))
        page = page->parentItem();
    QVERIFY(page);
    // Drawing a frame makes the layout final, so the sizes read below are the ones on screen.
    view->grabWindow();
    // Writes screenshots only when the variable names a folder. File names carry step and size but
    // not the button, so the practice rows are left out; the skip rows of steps 4 and 5 already
    // cover those pictures.
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty() && button != u"fixGrammarButton"
        && button != u"translateButton")
        view->grabWindow().save(QStringLiteral("%1/onboarding-step%2-%3x%4.png").arg(dir).arg(step).arg(size.width()).arg(size.height()));
    // Half a pixel of tolerance keeps rounding in the layout from counting as something to scroll.
    const bool scrolls = page->property("contentHeight").toReal() > page->height() + 0.5;
    QCOMPARE(findIn(page, "stepScrollBar")->isVisible(), scrolls);
    // At the default size every step fits; at the smallest the language steps still do. The
    // shortcuts step, whose Dictate card wraps its "Right Ctrl" cap, may scroll a few points, but
    // its button is in view before any scrolling.
    if ((size.height() >= 750 && step != 6) || step == 2 || step == 3)
        QVERIFY2(!scrolls, qPrintable(QStringLiteral("%1 high in %2")
                                          .arg(page->property("contentHeight").toReal()).arg(page->height())));
    if (size.height() >= 750) {
        // The button may sit deep inside the page, so both rectangles are brought into scene
        // coordinates before they are compared. contains() demands the whole button, not just a
        // part of it.
        const QRectF area = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(area.contains(box), qPrintable(QStringLiteral("%1 out of view before scrolling").arg(button)));
    }
    // Scrolls to the very end: a page 620 high in an area of 500 would get an offset of 120. The
    // button's rectangle has to be measured again after this.
    page->setProperty("contentY", page->property("contentHeight").toReal() - page->height());
    view->grabWindow();
    const QRectF area = page->mapRectToScene(QRectF(0, 0, page->width(), page->height()));
    const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    QVERIFY2(area.contains(box), qPrintable(QStringLiteral("%1 at y %2..%3, the step's area %4..%5")
                                                 .arg(button).arg(box.top()).arg(box.bottom()).arg(area.top()).arg(area.bottom())));
    // The position alone does not prove that the button can be used; something lying over it or a
    // disabled state would show here.
    QVERIFY(click(*view, item));
    if (step == 6)
        QCOMPARE(f.completions, 1);
}

// A session in which the permission can never be granted. The step then explains this and offers a
// way on, in place of instructions and a refresh that could not help.
void TstOnboarding::sessionWithoutTrust()
{
    Fixture f;
    f.trust.trusted = false;
    f.trust.canBeTrustedHere = false; // Wayland, or no XTEST
    OnboardingFlowModel &flow = f.build();
    f.advanceTo(1);
    auto view = load("OnboardingContentView", {{"flow", QVariant::fromValue(&flow)}});
    QVERIFY(view);
    QVERIFY(inStep(*view, 1, "sessionExplanation")->isVisible());
    QVERIFY(!inStep(*view, 1, "instructionCard")->isVisible());
    QVERIFY(!inStep(*view, 1, "refreshButton")->isVisible());
    QVERIFY(!inStep(*view, 1, "continueButton")->isVisible());
    QVERIFY(click(*view, inStep(*view, 1, "continueAnywayButton")));
    QCOMPARE(flow.currentStep(), 2);
    // Going on without the permission sends the same event as the ordinary button.
    QCOMPARE(f.analytics.sent.last().first, QString("onboarding_step:permissions"));
}

void TstOnboarding::languageSteps()
{
    Fixture f;
    OnboardingFlowModel &flow = f.build();
    f.advanceTo(2);
    auto view = load("OnboardingContentView", {{"flow", QVariant::fromValue(&flow)}});
    QVERIFY(view);
    // English is selected from the start, and it is the only one; the next click relies on that.
    QCOMPARE(inStep(*view, 2, "selectedCounter")->property("text").toString(), QString("1 selected"));

    // Removing the last language stores an empty list and holds "Continue" back.
    QVERIFY(click(*view, inStep(*view, 2, "writingChip_en")));
    // The empty list itself is stored. The flow is held back by the disabled button, not by a
    // refusal to remove the last language.
    QCOMPARE(f.prefs.value("selectedLanguages").toStringList(), QStringList());
    QTRY_COMPARE(inStep(*view, 2, "selectedCounter")->property("text").toString(), QString("0 selected"));
    QVERIFY(!click(*view, inStep(*view, 2, "continueButton")));
    QCOMPARE(flow.currentStep(), 2);

    // A change from the tray menu shows at once.
    f.app->toggleLanguageById("fr");
    QTRY_COMPARE(inStep(*view, 2, "selectedCounter")->property("text").toString(), QString("1 selected"));
    QVERIFY(inStep(*view, 2, "writingChip_fr")->property("isSelected").toBool());
    QVERIFY(click(*view, inStep(*view, 2, "continueButton")));
    QCOMPARE(flow.currentStep(), 3);

    // The target: a tap stores the id; tapping the chosen chip stores it again.
    QTRY_VERIFY(inStep(*view, 3, "targetChip_fr"));
    QVERIFY(click(*view, inStep(*view, 3, "targetChip_fr")));
    QCOMPARE(f.prefs.value("translationTargetLanguage").toString(), QString("fr"));
    QTRY_COMPARE(inStep(*view, 3, "currentTargetName")->property("text").toString(), QString("French"));
    QVERIFY(!inStep(*view, 3, "targetChip_en")->property("isSelected").toBool());
    // Counting the writes tells a repeated tap that stores the same id again from one that is
    // ignored. The value check after it rules out that the second tap clears the choice.
    const int writes = f.prefs.writeCount;
    QVERIFY(click(*view, inStep(*view, 3, "targetChip_fr")));
    QCOMPARE(f.prefs.writeCount, writes + 1);
    QCOMPARE(f.prefs.value("translationTargetLanguage").toString(), QString("fr"));
}

void TstOnboarding::homeWindowShowsTheFlow()
{
    Fixture f;
    OnboardingSession session;
    HomeViewModel::Environment env;
    env.session = &session;
    // Stands in for the app's own factory. The window's completion goes into build(), and the
    // finished flow moves out to the home model. From then on f.flow is null, while analytics
    // still points to the object the home model owns.
    env.makeOnboardingFlow = [&f](std::function<void()> done) -> std::unique_ptr<QObject> {
        f.build(std::move(done));
        return std::move(f.flow);
    };
    QStringList errors;
    env.showError = [&](const QString &message) { errors << message; };
    HomeViewModel home(HomeTab::home, env);
    auto *flow = qobject_cast<OnboardingFlowModel *>(home.onboardingFlow());
    QVERIFY(flow);
    f.analytics.flow = flow;
    // Created after the home model and so destroyed before it, which means that the view never
    // outlives the model it shows.
    HomeViewHarness harness;
    QVERIFY(harness.show(&home));
    QVERIFY(harness.item("onboardingContentView"));
    // Written out here because advanceTo() works on f.flow, which was moved away.
    while (flow->currentStep() < 6)
        flow->continueFrom(flow->currentStep());

    flow->finishOnboarding(); // refused: the flow stays, with a notice
    // The completion did run. What failed is the session, which left the profile not onboarded,
    // and the home model reports that with one message.
    QCOMPARE(f.completions, 1);
    QCOMPARE(errors, QStringList{"Could not finish setting up. Please try again."});
    QVERIFY(harness.item("onboardingContentView"));
    QCOMPARE(flow->currentStep(), 6);

    session.accepts = true;
    flow->finishOnboarding();
    // The accepted completion makes the window give up the flow, so the recorder must let go of
    // it.
    f.analytics.flow = nullptr;
    QTRY_VERIFY(harness.item("mainState"));
    QVERIFY(!harness.item("onboardingContentView"));
    // Still the one message from the refusal: the successful attempt adds none.
    QCOMPARE(errors.size(), 1);
}

void TstOnboarding::returnPressesTheStepsButton_data()
{
    QTest::addColumn<int>("step");
    // Picks a situation within the step, or is empty for the ordinary one. The test function
    // translates these words into trust settings, a removed language or a practice run, so a new
    // word needs a branch there.
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("button"); // the one Return presses; none: nothing may happen
    QTest::addColumn<int>("stepAfter");
    const int ret = Qt::Key_Return;
    QTest::newRow("welcome") << 0 << "" << ret << "getStartedButton" << 1;
    // The enum value is converted because the column holds int, and QtTest insists on the exact
    // type of a column.
    QTest::newRow("welcome, keypad Enter") << 0 << "" << int(Qt::Key_Enter) << "getStartedButton" << 1;
    QTest::newRow("permission granted") << 1 << "" << ret << "continueButton" << 2;
    QTest::newRow("permission, a session without it") << 1 << "untrusted" << ret << "continueAnywayButton" << 2;
    QTest::newRow("permission not granted yet") << 1 << "waiting" << ret << "" << 1;
    QTest::newRow("writing languages") << 2 << "" << ret << "continueButton" << 3;
    QTest::newRow("no writing language") << 2 << "no language" << ret << "" << 2;
    QTest::newRow("translation target") << 3 << "" << ret << "continueButton" << 4;
    // Starting the practice leaves the flow where it is. Only the button that appears after the
    // run moves on, as in the "done" row, which ends at step 5.
    QTest::newRow("grammar practice") << 4 << "" << ret << "fixGrammarButton" << 4;
    QTest::newRow("grammar practice, fixing") << 4 << "running" << ret << "" << 4;
    QTest::newRow("grammar practice done") << 4 << "done" << ret << "seeAllShortcutsButton" << 5;
    QTest::newRow("translation practice") << 5 << "" << ret << "translateButton" << 5;
    QTest::newRow("translation practice, translating") << 5 << "running" << ret << "" << 5;
    QTest::newRow("translation practice done") << 5 << "done" << ret << "seeAllShortcutsButton" << 6;
    QTest::newRow("shortcuts") << 6 << "" << ret << "startUsingButton" << 6;
}

// In the home window, the step on screen has the keyboard (also after the step before it was
// left), and Return presses its call to action, the one on screen, when it can be pressed.
void TstOnboarding::returnPressesTheStepsButton()
{
    QFETCH(int, step);
    QFETCH(QString, state);
    QFETCH(int, key);
    QFETCH(QString, button);
    QFETCH(int, stepAfter);
    Fixture f;
    // Two different kinds of no. In "waiting" the permission is missing but can still come, so the
    // step offers a refresh. In "untrusted" this session cannot have it at all, so the step offers
    // to continue anyway. All other rows have it.
    f.trust.trusted = state != u"untrusted" && state != u"waiting";
    f.trust.canBeTrustedHere = state != u"untrusted";
    OnboardingSession session;
    HomeViewModel::Environment env;
    env.session = &session;
    env.makeOnboardingFlow = [&f](std::function<void()> done) -> std::unique_ptr<QObject> {
        f.build(std::move(done));
        return std::move(f.flow);
    };
    HomeViewModel home(HomeTab::home, env);
    auto *flow = qobject_cast<OnboardingFlowModel *>(home.onboardingFlow());
    QVERIFY(flow);
    HomeViewHarness harness;
    QVERIFY(harness.show(&home));
    // Key events reach the focused item only in an active window, so the test waits for that
    // before it goes on.
    harness.view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&harness.view));
    while (flow->currentStep() < step) {
        flow->continueFrom(flow->currentStep());
        // Lets each step's queued work run before the next change, including the permission result
        // on which step 1's button depends.
        settle();
    }
    QObject *model = flow->stepModel(step);
    if (state == u"no language")
        f.app->toggleLanguageById("en"); // the only one
    // The two practice models are separate classes without a common type here, so the method is
    // called by name. "running" stops at this point with the pause open, and "done" also lets the
    // 800 ms pass.
    if (state == u"running" || state == u"done")
        QVERIFY(QMetaObject::invokeMethod(model, step == 4 ? "runCorrection" : "runTranslation"));
    if (state == u"done")
        f.clock.advance(800ms);
    QQuickItem *loader = harness.item(QStringLiteral("stepLoader%1").arg(step));
    QVERIFY(loader);
    // Follows the focused item up through its parents until it meets the step's loader. Without
    // any focus the loop does not start and the answer is no.
    const auto keyboardInStep = [&] {
        for (QQuickItem *i = harness.view.activeFocusItem(); i; i = i->parentItem()) {
            if (i == loader)
                return true;
        }
        return false;
    };
    QTRY_VERIFY(keyboardInStep());
    QQuickItem *pressed = button.isEmpty() ? nullptr : QuickViewTest::findIn(loader, button);
    if (!button.isEmpty())
        QTRY_VERIFY((pressed = QuickViewTest::findIn(loader, button)) && pressed->isVisible() && pressed->isEnabled());
    else if (state == u"waiting")
        QTRY_VERIFY(QuickViewTest::findIn(loader, "refreshButton")->isVisible());
    settle();
    // Made only when a press is expected, and before the key goes out, so that it counts just that
    // press. The signal is named as text because the button is known here as a plain item.
    std::optional<QSignalSpy> clicks;
    if (pressed)
        clicks.emplace(pressed, SIGNAL(clicked()));
    // What any press would change: the step, the analytics, the end, a check, a practice run.
    const auto moved = [&] {
        // Steps without a model, or whose model lacks these properties, add invalid values, which
        // stay equal before and after.
        return QVariantList{flow->currentStep(), f.analytics.sent.size(), f.completions, f.trust.calls,
                            model ? model->property("isProcessing") : QVariant(),
                            model ? model->property("hasCompleted") : QVariant()};
    };
    // Taken after the queue has been run, so a check result still on its way is not mistaken for
    // an effect of the key.
    const QVariantList before = moved();

    // The key goes to the window and not to the button, so it takes the way of a real key press
    // through the focus.
    QTest::keyClick(&harness.view, Qt::Key(key));
    settle();
    QCOMPARE(flow->currentStep(), stepAfter);
    if (pressed)
        QCOMPARE(clicks->size(), 1);
    else
        QCOMPARE(moved(), before);
    if (button == u"startUsingButton")
        QCOMPARE(f.completions, 1);
    // The clock has not moved since the key, so the run it started must still be in its pause.
    if (button == u"fixGrammarButton" || button == u"translateButton")
        QVERIFY(model->property("isProcessing").toBool());
}

// The views need a GUI application, so the full test main is used.
QTEST_MAIN(TstOnboarding)
#include "tst_onboarding.moc"
