#include "AppModelFakes.h"
#include "FakeTextApp.h"
#include "LogCapture.h"
#include "account/TokenStore.h"
#include "ai/AIClient.h"
#include "ai/AppContextService.h"
#include "ai/StylePreferences.h"
#include "ai/StyleService.h"
#include "InertHandoffs.h"
#include "app/AppViewModel.h"
#include "app/HomeWindowHandoff.h"
#include "app/LanguageCardsModel.h"
#include "app/LoadingIndicatorController.h"
#include "ui/SystemSymbols.h"
#include "input/AccessibilityService.h"
#include "input/HotkeyService.h"
#include "input/KeyboardShortcut.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeActiveWindow.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakeSecureStore.h"
#include "platform/fake/FakeSystemSound.h"
#include "prompts/CustomShortcutError.h"
#include "prompts/CustomShortcutServiceProtocol.h"
#include "ui/ToastWindowController.h"
#include "todos/ToDoExtractor.h"
#include "todos/ToDoService.h"

#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Answers after `delay` on the fake clock; a fired token ends the wait as a transport error would.
class FakeAIClient : public AIClientProtocol {
public:
    // One request as it was received. The language field holds the target for a translation, text
    // holds the prompt for Ask AI, and appCategory and platform stay empty for the three text
    // operations.
    struct Call {
        QString op, text, language;
        std::optional<WritingStyle> style;
        QString appCategory, platform;
    };
    FakeClock &clock;
    explicit FakeAIClient(FakeClock &c) : clock(c) {}

    // Milliseconds of fake time. Several tests stop the clock inside this wait, for instance 200
    // ms or 500 ms into a run, so a shorter default would let the reply arrive before they act.
    Clock::Duration delay{300};
    QString answer = QStringLiteral("ANSWER");
    EnhanceResult enhanceReply{QStringLiteral("ENHANCED"), false, std::nullopt};
    // Thrown after the delay, not at once, so a failing request is still recorded in calls and
    // still takes its time. It wins over otherError when both are set.
    std::optional<AIClientError> error;
    QString otherError; // a failure that is not the client's own
    QList<Call> calls;
    // Counts waits ended by their token. A superseded run can be told from a finished one by this
    // number, since both leave an entry in calls.
    int cancelled = 0;

    QCoro::Task<QString> improveText(QString text, QString language, std::optional<WritingStyle> style,
                                     CancelToken::Ptr cancel) override
    {
        // Recorded before the first suspension. A QCoro task starts running when it is called, so
        // the entry is there while the answer is still pending.
        calls.append({QStringLiteral("improve"), text, language, style, {}, {}});
        co_await wait(cancel);
        co_return answer;
    }
    QCoro::Task<QString> translate(QString text, QString target, std::optional<WritingStyle> style,
                                   CancelToken::Ptr cancel) override
    {
        calls.append({QStringLiteral("translate"), text, target, style, {}, {}});
        co_await wait(cancel);
        co_return answer;
    }
    QCoro::Task<EnhanceResult> enhance(QString text, QString language, std::optional<WritingStyle> style,
                                       CancelToken::Ptr cancel) override
    {
        calls.append({QStringLiteral("enhance"), text, language, style, {}, {}});
        co_await wait(cancel);
        co_return enhanceReply;
    }
    QCoro::Task<AskAIResult> askAI(QString prompt, std::optional<QString>, QString language, QString category,
                                   QString platform, CancelToken::Ptr cancel) override
    {
        // The optional second argument is dropped, so no test can check it through calls. The
        // style is nullopt because this operation is given none.
        calls.append({QStringLiteral("ask"), prompt, language, std::nullopt, category, platform});
        co_await wait(cancel);
        co_return AskAIResult{answer, std::nullopt};
    }
    QCoro::Task<AskAIResult> askAIVision(QString, QByteArray, QString, QString, QString, CancelToken::Ptr) override
    {
        co_return AskAIResult{};
    }

private:
    // Shared ending of the operations that take time: wait, then cancellation, then error, then
    // otherError. Returning normally means the caller goes on to its canned reply.
    QCoro::Task<void> wait(CancelToken::Ptr cancel)
    {
        try {
            co_await clock.sleep(delay, cancel);
        } catch (const CancelledError &) {
            // The cancellation is turned into a plain network error, so the model cannot recognise
            // a superseded request by the type of the exception. It has to know by itself that the
            // run is outdated, or it would show an error toast for it.
            ++cancelled;
            throw AIClientError::withMessage(AIClientError::networkError, QStringLiteral("cancelled"));
        }
        if (error)
            throw *error;
        // An exception type unrelated to AIClientError, which takes the model through its handling
        // of unknown errors. An empty string means no such failure.
        if (!otherError.isEmpty())
            throw std::runtime_error(otherError.toStdString());
    }
};

// Keeps the list the model can read now (held) apart from the one a fetch would deliver (onFetch).
// A test that changes held and posts the notification plays a local edit; one that changes onFetch
// and fetches plays an answer from the account.
class FakePrompts : public CustomShortcutServiceProtocol {
public:
    FakeClock &clock;
    explicit FakePrompts(FakeClock &c) : clock(c) {}
    QList<CustomShortcut> held;
    QList<CustomShortcut> onFetch; // what a fetch brings
    Clock::Duration fetchDelay{0};
    int fetches = 0;
    QString result = QStringLiteral("PROMPTED");
    std::optional<CustomShortcutError> failure; // the run throws it

    QList<CustomShortcut> shortcuts() const override { return held; }
    QCoro::Task<void> fetchShortcuts() override
    {
        // Counted before the delay, so a fetch still in flight already shows in the number.
        ++fetches;
        // With a zero delay nothing suspends and the fetch, its observer included, completes
        // inside the call. customPromptHotKeysFollowFetches relies on that: it checks the hot keys
        // right after fetchShortcuts() without moving the clock.
        if (fetchDelay.count())
            co_await clock.sleep(fetchDelay);
        // The new list must be in place before the observer runs, because the observer reads it
        // back through shortcuts().
        held = onFetch;
        if (fetched)
            fetched();
    }
    // Holds a single observer; a second call replaces the first. The context object is not used,
    // so the callback stays set until it is replaced or this fake is destroyed.
    void observeFetches(QObject *, std::function<void()> fn) override { fetched = std::move(fn); }
    void clear() override
    {
        held.clear();
        onFetch.clear(); // signed out: a fetch brings nothing
        // The observer is told about the emptied list too; this is how the hot keys of a
        // signed-out user get released.
        if (fetched)
            fetched();
    }
    std::function<void()> fetched;
    QCoro::Task<QString> executeShortcut(CustomShortcut, QString, std::optional<QString>, CancelToken::Ptr) override
    {
        // The token is ignored here, so superseding a prompt run does not shorten this wait. Tests
        // that need a visible cancellation use FakeAIClient or FakeExtractor.
        co_await clock.sleep(Clock::Duration(100));
        if (failure)
            throw *failure;
        co_return result;
    }
};

// Builds a prompt with a fresh id, so two calls with the same arguments still give different
// prompts. A missing key means the prompt has no hot key; a key with missing modifiers is
// registered with modifiers 0.
CustomShortcut prompt(const QString &name, std::optional<quint32> key, std::optional<quint32> mods = std::nullopt)
{
    CustomShortcut p;
    p.id = QUuid::createUuid();
    p.name = name;
    p.icon = QStringLiteral("sparkles");
    p.keyCode = key;
    p.keyModifiers = mods;
    return p;
}

// Finds to-dos after `delay` on the fake clock; a fired token ends the wait as the client would.
class FakeExtractor : public ToDoExtractor {
public:
    FakeClock &clock;
    explicit FakeExtractor(FakeClock &c) : clock(c) {}
    Clock::Duration delay{300};
    QList<ExtractedTodoItem> found;
    std::optional<AIClientError> error;
    QStringList texts;
    int cancelled = 0;

    QCoro::Task<QList<ExtractedTodoItem>> extractTodos(QString text, CancelToken::Ptr cancel) override
    {
        // Noted before the wait. supersededExtractionEndsSilently steps the clock until this list
        // is no longer empty to know that the request is under way.
        texts << text;
        try {
            co_await clock.sleep(delay, cancel);
        } catch (const CancelledError &) {
            // Same translation as in FakeAIClient: a fired token surfaces as a network error, and
            // the count is what proves the request was cut short.
            ++cancelled;
            throw AIClientError::withMessage(AIClientError::networkError, QStringLiteral("cancelled"));
        }
        if (error)
            throw *error;
        co_return QList<ExtractedTodoItem>(found);
    }
};

// Stands in for the to-do store. Its wait takes no token, so a run that is superseded during the
// write still completes the write, and the model has to stay quiet afterwards.
class FakeToDos : public ToDoServiceProtocol {
public:
    FakeClock &clock;
    explicit FakeToDos(FakeClock &c) : clock(c) {}
    Clock::Duration delay{200};
    std::optional<int> created; // how many the store answers with; none: as many as given
    std::optional<ToDoError> error;
    // The items of each write with the source text they came from, noted before the delay so that
    // a write in progress can be seen.
    QList<QPair<QList<ExtractedTodoItem>, std::optional<QString>>> calls;

    QCoro::Task<QList<ToDoItem>> createTodos(QList<ExtractedTodoItem> items, std::optional<QString> source) override
    {
        calls.append({items, source});
        co_await clock.sleep(delay); // a started write is not cut short
        if (error)
            throw *error;
        // Returns blank items, so the model can use little more than their number. With 3 items
        // given and created unset the list has 3 entries; with created set to 0 it is empty
        // whatever was given.
        co_return QList<ToDoItem>(created.value_or(int(items.size())), ToDoItem());
    }
};

// Counts requests to show the Tasks page, so a test can tell one from none or several.
class FakeHomeWindow : public HomeWindowHandoff {
public:
    int tasksShown = 0;
    void showTasks() override { ++tasksShown; }
};

// Everything one test needs, built afresh for each test or data row. The model keeps pointers to
// the services and fakes, so it is declared after them and is therefore destroyed before them. The
// clock, preferences, pasteboard and panels come from the base, which outlives both.
struct Fixture : AppModelFakes {
    std::unique_ptr<HotkeyService> hotkeyService;
    std::unique_ptr<AccessibilityService> accessibility;
    std::unique_ptr<TokenStore> tokenStore;
    std::unique_ptr<AppContextService> contexts;
    std::unique_ptr<StyleService> styles;
    // The fakes keep a reference to the clock. It belongs to the base class, which is constructed
    // before these members, so the reference is valid from the start.
    FakeAIClient ai{clock};
    FakePrompts prompts{clock};
    FakeExtractor extractor{clock};
    FakeToDos todos{clock};
    FakeHomeWindow homeWindow;
    // Must be set before build(). While it is false the model gets no extractor, store or home
    // window, which is the case unavailableScreenActionsLeaveIdle tests.
    bool todosAvailable = false;
    UnavailableHandoffs handoffs;
    FakeWindowPing ping;
    FakeTextApp app{clock, pasteboard, keys};
    std::unique_ptr<AppViewModel> model;
    // Filled in step with stateTimes: entry i of one belongs to entry i of the other. A test that
    // clears only one of them can no longer use heldFor().
    QList<AppState> states;
    QList<qint64> stateTimes;

    // Prepares the desktop but not the model, so a test can still change preferences, the window
    // or the fakes before build(). The focused field holds 11 characters with a typo, all of them
    // selected, so a successful paste replaces the whole text and app.text equals the answer.
    Fixture()
    {
        // A focused window whose program answers pings, as most do.
        app.ping = &ping;
        window.info = ActiveWindow::Info{{}, 0, {}, {}, app.window};
        app.attach();
        app.text = QStringLiteral("Hello wrold");
        app.select(0, int(app.text.size()));
        hotkeyService = std::make_unique<HotkeyService>(&hotKeys, &prefs);
        accessibility = std::make_unique<AccessibilityService>(pasteboard, keys, trust, clock, &window, &ping);
        tokenStore = std::make_unique<TokenStore>(&secrets);
        contexts = std::make_unique<AppContextService>(&window);
        styles = std::make_unique<StyleService>(&prefs);
    }

    // Wires the model and returns it. Whatever the model reads or registers while it is
    // constructed, such as languages, refused hot keys or prompts to fetch, has to be arranged
    // before this call.
    AppViewModel &build()
    {
        AppViewModel::Services s{&ai, accessibility.get(), hotkeyService.get(), tokenStore.get(), contexts.get(),
                                 styles.get()};
        AppViewModel::Environment e;
        e.defaults = &prefs;
        e.clock = &clock;
        e.analytics = &analytics;
        e.sound = &sound;
        e.toasts = &toasts;
        e.indicator = &indicator;
        e.customShortcuts = &prompts;
        e.textToSpeech = &handoffs;
        e.dictation = &handoffs;
        // The shared centre, not one per fixture: it is the same one the tests post
        // customShortcutsDidChange to, so the post reaches the model.
        e.notifications = &NotificationCenter::shared();
        if (todosAvailable) {
            e.todoExtractor = &extractor;
            e.todos = &todos;
            e.homeWindow = &homeWindow;
        }
        model = std::make_unique<AppViewModel>(s, e);
        // Connected after construction, so states set by the constructor are not recorded.
        // builtInHotKeys therefore reads state() instead of the list. The lambda captures this, so
        // a fixture must not be moved after build().
        QObject::connect(model.get(), &AppViewModel::stateChanged, [this] {
            states << model->state();
            stateTimes << clock.monotonicMs();
        });
        return *model;
    }

    // Searches the panels from the newest back and skips those whose view is not a toast, such as
    // the loading indicator. Returns an empty string when there has been no toast. The message
    // property is the heading; the sentence under it is in detail.
    QString lastToast(const char *property = "message") const
    {
        for (auto it = panels.panels.rbegin(); it != panels.panels.rend(); ++it) {
            if ((*it)->view.toString().contains(QStringLiteral("Toast")))
                return (*it)->properties.value(QLatin1String(property)).toString();
        }
        return {};
    }
    QString lastToastDetail() const { return lastToast("detail"); }
    // Counts toast panels over the life of the fixture. A toast whose time is up is still counted,
    // so tests compare totals, not what is on screen at the moment.
    int toastCount() const
    {
        int n = 0;
        for (const auto &p : panels.panels)
            n += p->view.toString().contains(QStringLiteral("Toast")) ? 1 : 0;
        return n;
    }
    // Names of the triggered actions in the order they were reported. Other analytics events are
    // skipped, so a test can compare the complete list.
    QStringList actions() const
    {
        QStringList out;
        for (const auto &e : analytics.events) {
            if (e.first == u"shortcut_triggered")
                out << e.second.value(QStringLiteral("action")).toString();
        }
        return out;
    }
};

// How long the model stayed in its last `kind` state before going idle.
qint64 heldFor(const Fixture &f, AppState::Kind kind)
{
    // Starts at the last but one entry because each candidate needs a successor. With fewer than
    // two recorded states the loop does not run and the result is -1, which no expected duration
    // equals.
    for (int i = int(f.states.size()) - 2; i >= 0; --i) {
        // Matches only a state directly followed by idle. If success is recorded at 700 and idle
        // at 2700, the result is 2000; a success replaced by another action's state is passed
        // over.
        if (f.states[i].kind() == kind && f.states[i + 1].kind() == AppState::idle)
            return f.stateTimes[i + 1] - f.stateTimes[i];
    }
    return -1;
}

// Drops the messages and keeps the order, so a run's path can be compared as one list.
QList<AppState::Kind> kinds(const QList<AppState> &states)
{
    QList<AppState::Kind> out;
    for (const AppState &s : states)
        out << s.kind();
    return out;
}

} // namespace

// Qt Test calls the private slots as tests. A slot ending in _data is not a test itself: it
// supplies the rows for the slot with the same name, which then runs once per row.
class TstAppModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void languageCardsMatchTargetByIdAndWritingByValue();
    void languagesFromDefaults_data();
    void languagesFromDefaults();
    void phraseAndToggle();
    void soundSetting_data();
    void soundSetting();
    void improveEndToEnd();
    void textActions_data();
    void textActions();
    void answerLeftOnClipboardInEditor();
    void preserveFormatting_data();
    void preserveFormatting();
    void failures_data();
    void failures();
    void askAI_data();
    void askAI();
    void customPrompt();
    void newActionSupersedesRunningOne();
    void autoResets();
    void indicatorFollowsState();
    void builtInHotKeys();
    void hotKeyFiresTrigger();
    void hotKeysLostToKeyboardChangeAreReported();
    void customPromptHotKeys();
    void customPromptRegistrationIsSerialised();
    void customPromptBlankResultPastesNothing();
    void customPromptFailureKeepsTheText_data();
    void customPromptFailureKeepsTheText();
    void customPromptHotKeysFollowFetches();
    void customPromptRefusedKeyToast();
    void customPromptKeyHeldByOurOwn_data();
    void customPromptKeyHeldByOurOwn();
    void ttsAndDictationLeaveTextActionAlone();
    void unavailableScreenActionsLeaveIdle_data();
    void unavailableScreenActionsLeaveIdle();
    void soundOffStillShowsToasts();
    void extractTodos_data();
    void extractTodos();
    void supersededExtractionEndsSilently();
};

// Rows pair a stored value with the languages the model should come up with. The line is drawn
// between no usable setting and an empty one.
void TstAppModel::languagesFromDefaults_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QStringList>("ids");
    QTest::addColumn<QString>("phrase");
    // No stored value gives English, and so does a value that is not a list, as in the number row.
    QTest::newRow("absent") << QVariant() << QStringList{"en"} << "English";
    QTest::newRow("unknown dropped") << QVariant(QStringList{"xx", "fr"}) << QStringList{"fr"} << "French";
    // An empty list is a valid choice and stays empty. The same holds when unknown ids were all it
    // contained: the model does not fall back to English.
    QTest::newRow("empty") << QVariant(QStringList{}) << QStringList{} << "any language";
    QTest::newRow("only unknown") << QVariant(QStringList{"xx"}) << QStringList{} << "any language";
    QTest::newRow("a number") << QVariant::fromValue<qint64>(5) << QStringList{"en"} << "English";
    // Duplicates collapse to the first occurrence and the stored order is kept in the ids, while
    // the phrase is ordered by name: de, en reads as English or German.
    QTest::newRow("duplicates") << QVariant(QStringList{"de", "de", "en"}) << QStringList{"de", "en"}
                                << "English or German";
}

void TstAppModel::languagesFromDefaults()
{
    QFETCH(QVariant, stored);
    QFETCH(QStringList, ids);
    QFETCH(QString, phrase);
    Fixture f;
    // An invalid QVariant stands for the absent row: the key is left out altogether, which is not
    // the same as storing something empty.
    if (stored.isValid())
        f.prefs.setValue(QStringLiteral("selectedLanguages"), stored);
    f.prefs.setString(QStringLiteral("translationTargetLanguage"), QStringLiteral("zz"));
    // Taken after the test's own writes, so any increase during build() comes from the model.
    const int writes = f.prefs.writeCount;
    AppViewModel &m = f.build();
    QStringList got;
    for (const Language &l : m.selectedLanguages())
        got << l.id;
    QCOMPARE(got, ids);
    QCOMPARE(m.selectedLanguagesPhrase(), phrase);
    QCOMPARE(m.translationTargetLanguage().id, QStringLiteral("en"));
    // Only read: what is stored stays as it is until the user changes it.
    QCOMPARE(f.prefs.writeCount, writes);
    QCOMPARE(f.prefs.value(QStringLiteral("selectedLanguages")), Preferences::normalized(stored));
    QCOMPARE(f.prefs.stringValue(QStringLiteral("translationTargetLanguage")), std::optional<QString>(QStringLiteral("zz")));
}

void TstAppModel::phraseAndToggle()
{
    Fixture f;
    f.prefs.setStringArray(QStringLiteral("selectedLanguages"), {"de", "en", "fr"});
    AppViewModel &m = f.build();
    // Stored as de, en, fr, but listed by display name, with commas and a final "or".
    QCOMPARE(m.selectedLanguagesPhrase(), QStringLiteral("English, French or German"));
    m.toggleLanguage(*Languages::find(QStringLiteral("de")));
    QCOMPARE(m.selectedLanguagesPhrase(), QStringLiteral("English or French"));
    m.setSelectedLanguages({*Languages::find(QStringLiteral("en"))});
    // Toggling the last remaining language off is allowed.
    m.toggleLanguage(*Languages::find(QStringLiteral("en")));
    QVERIFY(m.selectedLanguages().isEmpty());
    // The empty list is written, not the key removed. On the next start a missing key would bring
    // English back, as the absent row of languagesFromDefaults shows, and the user's choice would
    // be lost.
    QCOMPARE(f.prefs.stringArray(QStringLiteral("selectedLanguages")), std::optional<QStringList>(QStringList{}));
    m.toggleLanguage(*Languages::find(QStringLiteral("en")));
    QCOMPARE(f.prefs.stringArray(QStringLiteral("selectedLanguages")), std::optional<QStringList>(QStringList{"en"}));
}

void TstAppModel::soundSetting_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QVariant() << true;
    QTest::newRow("false") << QVariant(false) << false;
    QTest::newRow("true") << QVariant(true) << true;
    // Only a real boolean counts as a setting. The text "false" is not converted, so sound stays
    // at its default, on.
    QTest::newRow("text") << QVariant(QStringLiteral("false")) << true;
}

void TstAppModel::soundSetting()
{
    QFETCH(QVariant, stored);
    QFETCH(bool, enabled);
    Fixture f;
    if (stored.isValid())
        f.prefs.setValue(QStringLiteral("soundEnabled"), stored);
    QCOMPARE(f.build().isSoundEnabled(), enabled);
}

void TstAppModel::improveEndToEnd()
{
    Fixture f;
    // Replaces the fixture's window. The program name is what makes this a work context, and so
    // what selects the formal style checked below.
    f.window.info = ActiveWindow::Info{QStringLiteral("Slack"), 1, {}};
    f.prefs.setStringArray(QStringLiteral("selectedLanguages"), {"en", "de"});
    AppViewModel &m = f.build();
    // Started before the action, since the first expected line is logged at its very beginning.
    LogCapture logs;
    m.handleTextImprovementShortcut();
    // Long enough for copy, the 300 ms request and paste, yet short of the 2 s after which success
    // returns to idle. The states compared below therefore end in success.
    f.clock.advance(1500ms);

    QCOMPARE(f.actions(), QStringList{"improve"});
    QCOMPARE(f.ai.calls.size(), 1);
    QCOMPARE(f.ai.calls[0].text, QStringLiteral("Hello wrold"));
    QCOMPARE(f.ai.calls[0].language, QStringLiteral("English or German"));
    QCOMPARE(f.ai.calls[0].style, std::optional<WritingStyle>(WritingStyle::formal)); // work context default
    QCOMPARE(f.app.text, QStringLiteral("ANSWER"));
    // The full path of a successful run. An extra, missing or reordered state fails here, because
    // the whole list is compared.
    QCOMPARE(kinds(f.states), (QList<AppState::Kind>{AppState::checkingPermissions, AppState::readingText,
                                                     AppState::fixingGrammar, AppState::writingText, AppState::success}));
    QCOMPARE(f.sound.played, QStringList{"Glass"});
    QCOMPARE(f.lastToast(), QStringLiteral("Text improved!"));
    const QStringList general = logs.messages(QStringLiteral("general"));
    QVERIFY(general.contains(QStringLiteral("Starting text improvement")));
    // Only the length is logged: "Hello wrold" has 5 + 1 + 5 = 11 characters. The loop below
    // checks that none of these lines carries the text itself.
    QVERIFY(general.contains(QStringLiteral("Read 11 characters")));
    QVERIFY(general.contains(QStringLiteral("Text improvement completed successfully")));
    for (const QString &line : general)
        QVERIFY2(!line.contains(QStringLiteral("wrold")), "selected text must never reach the log");

    f.clock.advance(5000ms);
    QCOMPARE(m.state(), AppState(AppState::idle));
    // Measured from the recorded times, so it does not matter when exactly within the first 1500
    // ms the success came.
    QCOMPARE(heldFor(f, AppState::success), 2000);
}

void TstAppModel::textActions_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("unchanged");
    QTest::addColumn<QString>("toast");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<QString>("sentLanguage");
    QTest::newRow("enhance changed") << "enhance" << false << "Text enhanced!" << "ENHANCED" << "English";
    // When the reply says unchanged, its text is ignored: the field keeps the original, typo
    // included, and nothing is pasted.
    QTest::newRow("enhance unchanged") << "enhance" << true << "Text looks good!" << "Hello wrold" << "English";
    // The test stores an id no language has for this row, and the translation falls back to
    // English.
    QTest::newRow("translate unknown target") << "translate" << false << "Translated to English!" << "ANSWER"
                                              << "English";
    QTest::newRow("translate french") << "translate-fr" << false << "Translated to French!" << "ANSWER" << "French";
}

void TstAppModel::textActions()
{
    QFETCH(QString, action);
    QFETCH(bool, unchanged);
    QFETCH(QString, toast);
    QFETCH(QString, finalText);
    QFETCH(QString, sentLanguage);
    Fixture f;
    // Must be set before the action runs; the fake returns this reply as it is at the end of its
    // wait.
    f.ai.enhanceReply.unchanged = unchanged;
    AppViewModel &m = f.build();
    // The target is read when the run starts, not from the model's copy.
    f.prefs.setString(QStringLiteral("translationTargetLanguage"),
                      action == u"translate-fr" ? QStringLiteral("fr") : QStringLiteral("nope"));
    if (action == u"enhance")
        m.handleEnhancementShortcut();
    else
        m.handleTranslationShortcut();
    f.clock.advance(1500ms);
    QCOMPARE(f.app.text, finalText);
    QCOMPARE(f.lastToast(), toast);
    QCOMPARE(f.ai.calls.last().language, sentLanguage);
    QCOMPARE(m.state(), AppState(AppState::success));
    // The writing state appears exactly when something is written, so an unchanged enhancement
    // goes to success without it.
    QCOMPARE(f.states.contains(AppState(AppState::writingText)), !unchanged);
    QCOMPARE(f.sound.played, QStringList{"Glass"});
}

void TstAppModel::answerLeftOnClipboardInEditor()
{
    // gvim: the selection is read from its PRIMARY, nothing is pressed, and the answer waits on
    // the clipboard with a toast that says so.
    Fixture f;
    ActiveWindow::Info gvim;
    gvim.applicationId = gvim.windowClass = QStringLiteral("Gvim");
    gvim.window = 7;
    f.window.info = gvim;
    // The same id as gvim.window: the PRIMARY selection belongs to the focused editor, so it can
    // be taken as the user's selection.
    f.pasteboard.primaryOwnerWindow = 7;
    AppViewModel &m = f.build();
    m.handleTextImprovementShortcut();
    f.clock.advance(1500ms);
    QCOMPARE(f.ai.calls.size(), 1);
    QCOMPARE(f.ai.calls[0].text, QStringLiteral("Hello wrold"));
    // No presses at all, neither for a copy nor for a paste. In an editor with modes a synthetic
    // shortcut could run a command instead.
    QVERIFY(f.keys.presses.isEmpty());
    QCOMPARE(f.app.text, QStringLiteral("Hello wrold"));
    // The answer stays on the clipboard after the run, because the user still has to paste it.
    QCOMPARE(f.pasteboard.string().value_or(QString()), QStringLiteral("ANSWER"));
    QCOMPARE(f.lastToast(), QStringLiteral("Answer copied: paste it with your editor's paste"));
    QCOMPARE(m.state(), AppState(AppState::success));
}

void TstAppModel::preserveFormatting_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("offeredHtml"); // beside the plain copy
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("pastedHtml"); // "" when the answer went as plain text only

    const QString html = QStringLiteral("<p><b>Hello</b> <a href=\"x\">wrold</a></p>");
    const QString answer = QStringLiteral("<p><b>Hello</b> <a href=\"x\">world</a></p>");
    // Without the setting the plain text is sent even though HTML is on offer, and no HTML goes
    // back. A missing setting and an explicit false behave alike.
    QTest::newRow("absent: plain text") << QVariant() << html << "Hello world" << "Hello wrold" << "";
    QTest::newRow("off: plain text") << QVariant(false) << html << "Hello world" << "Hello wrold" << "";
    // The HTML is sent in place of the plain text and the answer is treated as HTML too, so bold
    // text and the link survive the round trip.
    QTest::newRow("on: the HTML goes to the AI and back") << QVariant(true) << html << answer << html << answer;
    // The setting alone is not enough: with no HTML offered the run falls back to plain text and
    // the answer is not marked as HTML.
    QTest::newRow("on, no HTML offered: plain text") << QVariant(true) << "" << "Hello world" << "Hello wrold" << "";
}

void TstAppModel::preserveFormatting()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, offeredHtml);
    QFETCH(QString, answer);
    QFETCH(QString, sent);
    QFETCH(QString, pastedHtml);
    Fixture f;
    if (setting.isValid())
        f.prefs.setValue(QStringLiteral("preserveFormattingEnabled"), setting);
    f.app.html = offeredHtml;
    f.ai.answer = answer;
    AppViewModel &m = f.build();
    m.handleTextImprovementShortcut();
    f.clock.advance(1500ms);
    QCOMPARE(f.ai.calls.size(), 1);
    QCOMPARE(f.ai.calls[0].text, sent);
    QCOMPARE(m.state(), AppState(AppState::success));
    // A clipboard without HTML and one with empty HTML both compare equal to the empty column
    // here.
    QCOMPARE(f.pasteboard.data(Pasteboard::htmlType).value_or(QByteArray()), pastedHtml.toUtf8());
    QCOMPARE(f.app.text, QStringLiteral("Hello world")); // the plain copy, in a plain field
}

// aiCalls tells how far a run got: 0 for failures before the request, 1 for those during the
// request or in the paste after it. A null sentence means that the toast repeats the state's
// message under its title.
void TstAppModel::failures_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("sentence"); // under the title; none: the message itself
    QTest::addColumn<int>("aiCalls");
    // The paste failures use this advice in the toast, while the state keeps its own shorter
    // message, so the two are checked against different texts.
    const QString pasteRefused = QStringLiteral("The focused field did not take the text. Click into a text field and try again.");
    QTest::newRow("not trusted") << "untrusted"
                                 << "This session does not allow synthetic key presses. Log in to an X11 (Xorg) "
                                    "session to use the shortcuts."
                                 << "Accessibility required" << QString() << 0;
    QTest::newRow("nothing to read") << "empty field" << "Unable to read text from the focused field."
                                     << "No text selected" << QString() << 0;
    QTest::newRow("rate limited") << "rateLimited" << "Too many requests. Please wait a moment and try again."
                                  << "Too many requests" << "Please wait a moment and try again." << 1;
    QTest::newRow("invalid reply") << "invalidResponse" << "Received an invalid response from the server."
                                   << "Something went wrong" << QString() << 1;
    QTest::newRow("access refused") << "unauthorized" << "The AI service refused access. Please sign in again."
                                    << "Access refused" << "Please sign in again." << 1;
    // An exception from outside the AI client: its own words become the message, under the general
    // title.
    QTest::newRow("not the AI client's error") << "other error" << "Boom" << "Something went wrong" << QString() << 1;
    QTest::newRow("paste fails") << "paste fails" << "Unable to write text to the focused field."
                                 << "Cannot write text" << pasteRefused << 1;
    QTest::newRow("paste never fetched") << "paste ignored" << "Unable to write text to the focused field."
                                         << "Cannot write text" << pasteRefused << 1;
}

void TstAppModel::failures()
{
    QFETCH(QString, situation);
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, sentence);
    QFETCH(int, aiCalls);
    Fixture f;
    if (situation == u"untrusted")
        f.trust.trusted = false;
    if (situation == u"empty field")
        f.app.text.clear();
    if (situation == u"rateLimited")
        f.ai.error = AIClientError::make(AIClientError::rateLimited);
    if (situation == u"invalidResponse")
        f.ai.error = AIClientError::make(AIClientError::invalidResponse);
    if (situation == u"unauthorized")
        f.ai.error = AIClientError::make(AIClientError::unauthorized);
    if (situation == u"other error")
        f.ai.otherError = QStringLiteral("Boom");
    AppViewModel &m = f.build();
    m.handleTextImprovementShortcut();
    // The moment matters. At 200 ms the copy is over and the 300 ms request is still pending, so
    // the fault hits the paste alone. Set earlier, it would break the copy and give a reading
    // error instead.
    if (situation == u"paste fails") {
        // Keys post fine for the copy; the paste's presses are refused.
        f.clock.advance(200ms); // capture done, AI call pending
        f.keys.failPosts = true;
    }
    if (situation == u"paste ignored") {
        f.clock.advance(200ms);
        f.keys.onPress = nullptr; // the field no longer reacts: nothing fetches the answer
    }
    // Leaves time for a paste that nobody fetches to be given up, but stays under the 5 s an error
    // is shown. Even a run that fails at once is still in its error state at 3000 ms.
    f.clock.advance(3000ms);
    QCOMPARE(f.ai.calls.size(), aiCalls);
    QCOMPARE(m.state(), AppState::makeError(message));
    QCOMPARE(f.sound.played, QStringList{"Basso"});
    // The title says what kind of failure; the sentence under it, what happened and what to do.
    QCOMPARE(f.lastToast(), title);
    // Tests for null, not for empty: the rows use QString() to say that the message itself is the
    // detail.
    QCOMPARE(f.lastToastDetail(), sentence.isNull() ? message : sentence);
    f.clock.advance(5000ms);
    QCOMPARE(m.state(), AppState(AppState::idle));
    // An error is held for 5 s against 2 s for a success.
    QCOMPARE(heldFor(f, AppState::error), 5000);
}

void TstAppModel::askAI_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<QString>("appId");
    QTest::addColumn<QStringList>("languages");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("tooShort");
    // The surrounding blanks do not count towards the minimum length, but they are sent along, as
    // the untrimmed check in the test shows.
    QTest::newRow("mail app") << " write a poem\n" << "com.apple.mail" << QStringList{"de"} << "email" << "German" << false;
    // With no language selected, English is requested.
    QTest::newRow("messenger") << "abc" << "discord" << QStringList{} << "messaging" << "English" << false;
    QTest::newRow("unknown app") << "abc" << "org.xfce.mousepad" << QStringList{"fr"} << "other" << "French" << false;
    // Ask AI sends one language, not a phrase. Of French, German and Spanish the first by name is
    // taken, whatever the stored order.
    QTest::newRow("several languages: lowest name") << "abc" << "Slack" << QStringList{"fr", "de", "es"} << "messaging"
                                                    << "French" << false;
    // Six characters as selected, but two after trimming, which is below the minimum of three.
    QTest::newRow("two letters") << "  ab \n" << "org.xfce.mousepad" << QStringList{} << "" << "" << true;
    // In a QString these two emoji take four UTF-16 units, so a check on size() would let them
    // pass. The minimum is counted in characters the user sees.
    QTest::newRow("two emoji are two characters") << QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x91\x8D") << "org.xfce.mousepad"
                                                   << QStringList{} << "" << "" << true;
}

void TstAppModel::askAI()
{
    QFETCH(QString, selection);
    QFETCH(QString, appId);
    QFETCH(QStringList, languages);
    QFETCH(QString, category);
    QFETCH(QString, language);
    QFETCH(bool, tooShort);
    Fixture f;
    f.app.text = selection;
    f.app.select(0, int(selection.size()));
    f.window.info = ActiveWindow::Info{appId, 1, {}};
    f.prefs.setStringArray(QStringLiteral("selectedLanguages"), languages);
    AppViewModel &m = f.build();
    m.handleAskAIShortcut();
    f.clock.advance(2000ms);
    // Checked before the branch: the action is reported even when the prompt turns out to be too
    // short.
    QCOMPARE(f.actions(), QStringList{"ask_ai"});
    // The refusal comes after the text was read but before any request, so calls must be empty and
    // the remaining checks do not apply.
    if (tooShort) {
        QVERIFY(f.ai.calls.isEmpty());
        QCOMPARE(m.state(), AppState::makeError(QStringLiteral("Please enter at least 3 characters for your prompt.")));
        QCOMPARE(f.lastToast(), QStringLiteral("Something went wrong"));
        return;
    }
    QCOMPARE(f.ai.calls.size(), 1);
    QCOMPARE(f.ai.calls[0].text, selection); // untrimmed
    QCOMPARE(f.ai.calls[0].appCategory, category);
    QCOMPARE(f.ai.calls[0].platform, QStringLiteral("macos"));
    QCOMPARE(f.ai.calls[0].language, language);
    QCOMPARE(f.app.text, QStringLiteral("ANSWER"));
    QCOMPARE(f.lastToast(), QStringLiteral("AI response generated!"));
    QCOMPARE(kinds(f.states), (QList<AppState::Kind>{AppState::checkingPermissions, AppState::readingText,
                                                     AppState::askAIProcessing, AppState::writingText, AppState::success}));
}

void TstAppModel::customPrompt()
{
    Fixture f;
    AppViewModel &m = f.build();
    // The prompt is handed over directly and is not in the service's list. Running one does not
    // depend on its hot key being registered.
    m.handleCustomShortcut(prompt(QStringLiteral("Pirate"), 40));
    f.clock.advance(2000ms);
    QCOMPARE(f.actions(), QStringList{"custom_shortcut"});
    QCOMPARE(f.app.text, QStringLiteral("PROMPTED"));
    // The toast is built from the prompt's own name.
    QCOMPARE(f.lastToast(), QStringLiteral("Pirate applied!"));
    QVERIFY(f.states.contains(AppState(AppState::customShortcutProcessing)));
}

void TstAppModel::newActionSupersedesRunningOne()
{
    Fixture f;
    // Longer than the default, so the translation is certain to be waiting at 500 ms when the
    // second action arrives.
    f.ai.delay = 1000ms;
    AppViewModel &m = f.build();
    m.handleTranslationShortcut();
    f.clock.advance(500ms); // the translation waits for the AI
    QCOMPARE(f.ai.calls.size(), 1);
    // Forgets the first run's states, so the checks below see only what happens from the second
    // action on. stateTimes is not cleared with it.
    f.states.clear();
    m.handleTextImprovementShortcut();
    // Already true before the clock moves: the old request is cancelled inside the handler, not
    // when the new run gets to its own request.
    QCOMPARE(f.ai.cancelled, 1);
    f.clock.advance(3000ms);

    // Both triggers are reported, although only the second run has an outcome to show.
    QCOMPARE(f.actions(), (QStringList{"translate", "improve"}));
    QCOMPARE(f.ai.calls.size(), 2);
    // Only the newest run shows anything: no error for the superseded one.
    QCOMPARE(f.sound.played, QStringList{"Glass"});
    // Both operations return the same ANSWER, so the text alone could not tell which run finished.
    // The single toast and the absence of a translating state do.
    QCOMPARE(f.toastCount(), 1);
    QCOMPARE(f.lastToast(), QStringLiteral("Text improved!"));
    QVERIFY(!f.states.contains(AppState(AppState::translating)));
    for (const AppState &s : f.states)
        QVERIFY(s.kind() != AppState::error);
    QCOMPARE(f.app.text, QStringLiteral("ANSWER"));
}

void TstAppModel::autoResets()
{
    Fixture f;
    AppViewModel &m = f.build();
    // A new action within 2 s of a success is not forced to idle by the old reset.
    m.handleTextImprovementShortcut();
    // The success falls within this first second, so its reset to idle is due before the 3 s mark.
    f.clock.advance(1000ms);
    QCOMPARE(m.state(), AppState(AppState::success));
    // Keeps the next request pending past the moment of the old reset, so the state is known when
    // it is checked.
    f.ai.delay = 5000ms;
    // The paste replaced the text, so it has to be selected again for the next action to have
    // something to read.
    f.app.select(0, int(f.app.text.size()));
    m.handleEnhancementShortcut();
    // Now at 3.5 s, past the time of the first success's reset. If the new action had not dropped
    // that reset, the state would be idle here.
    f.clock.advance(2500ms);
    QCOMPARE(m.state(), AppState(AppState::enhancingText));

    // Two errors 3 s apart: idle 5 s after the second.
    m.showError(AppError::emptyTextError());
    f.clock.advance(3000ms);
    m.showError(AppError::accessibilityNotEnabledError());
    // The first error's 5 s ended 2 s into this stretch. Still being in error after 4999 ms, and
    // idle 1 ms later, proves that the second error restarted the count.
    f.clock.advance(4999ms);
    QCOMPARE(m.state().kind(), AppState::error);
    f.clock.advance(1ms);
    QCOMPARE(m.state(), AppState(AppState::idle));
}

// Sets states by hand, without running an action, to pin down which ones bring the indicator up,
// keep it or take it down.
void TstAppModel::indicatorFollowsState()
{
    Fixture f;
    AppViewModel &m = f.build();
    m.setState(AppState::idle);
    QCOMPARE(f.panels.panels.size(), 0);
    m.setState(AppState::fixingGrammar); // update never creates a panel
    QVERIFY(!f.indicator.isUp());
    // The reading state may create the panel, while fixingGrammar above may only update an
    // existing one.
    m.setState(AppState::readingText);
    QVERIFY(f.indicator.isUp());
    m.setState(AppState::screenshotCapturing);
    QVERIFY(f.indicator.isUp());
    m.setState(AppState::idle);
    QVERIFY(!f.indicator.isUp());
    m.setState(AppState::success); // nothing becomes visible
    QVERIFY(!f.indicator.isUp());
}

void TstAppModel::builtInHotKeys()
{
    // The improve key taken by another program: toast and sound. The translate key taken: a log line only.
    for (const HotkeyType taken : {HotkeyType::textImprovement, HotkeyType::translation}) {
        Fixture f;
        const KeyboardShortcut s = KeyboardShortcut::defaultShortcut(taken);
        // Set before build(), because the built-in keys are registered while the model is
        // constructed. The value is the error code that reappears in the messages below.
        f.hotKeys.refused.insert({s.keyCode, s.modifiers}, 10);
        LogCapture logs;
        AppViewModel &m = f.build();
        int live = 0;
        // One refusal must not stop the rest from being registered. The refused type is the one
        // missing from the count.
        for (HotkeyType t : Hotkey::builtInTypes())
            live += f.hotkeyService->isRegistered(t) ? 1 : 0;
        QCOMPARE(live, 7);
        const QStringList hotkeyLog = logs.messages(QStringLiteral("hotkey"));
        if (taken == HotkeyType::textImprovement) {
            QCOMPARE(f.lastToast(), QStringLiteral("Hotkey error"));
            QCOMPARE(f.sound.played, QStringList{"Basso"});
            QCOMPARE(m.state().kind(), AppState::error);
            QVERIFY2(hotkeyLog.contains(QStringLiteral("Failed to register text improvement hotkey: Failed to register "
                                                       "global hotkey (error 10). It may be in use by another application.")),
                     qPrintable(hotkeyLog.join(u'\n')));
            QVERIFY(logs.messages(QStringLiteral("general")).contains(
                QStringLiteral("Error: Failed to register global hotkey (error 10). It may be in use by another application.")));
        } else {
            // A refused translation key does not disturb the user: no toast, no sound and no error
            // state.
            QCOMPARE(f.toastCount(), 0);
            QVERIFY(f.sound.played.isEmpty());
            QCOMPARE(m.state(), AppState(AppState::idle));
            QVERIFY(hotkeyLog.contains(QStringLiteral("Failed to register translation hotkey: Failed to register global "
                                                      "hotkey (error 10). It may be in use by another application.")));
            QVERIFY(hotkeyLog.contains(QStringLiteral("Text improvement hotkey registered in AppViewModel")));
        }
    }
}

void TstAppModel::hotKeysLostToKeyboardChangeAreReported()
{
    Fixture f;
    AppViewModel &m = f.build();
    const KeyboardShortcut improve = KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement);
    const KeyboardShortcut translate = KeyboardShortcut::defaultShortcut(HotkeyType::translation);
    // Started after build(), so it holds what the loss logs and not the original registrations.
    LogCapture logs;
    // Two keys go in one change. Both services slots become unregistered, but the user gets a
    // single toast.
    f.hotKeys.lose({{improve.keyCode, improve.modifiers}, {translate.keyCode, translate.modifiers}}, 10);

    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::textImprovement));
    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::translation));
    // A key that was not lost keeps its registration.
    QVERIFY(f.hotkeyService->isRegistered(HotkeyType::textEnhancement));
    QVERIFY(logs.contains("Failed to register textImprovement hotkey: 10"));
    // One notice for the change, with the registration error's own text.
    QCOMPARE(f.toastCount(), 1);
    QCOMPARE(f.lastToast(),
             QStringLiteral("Failed to register global hotkey (error 10). It may be in use by another application."));
    // Unlike a refused improve key at startup, a later loss does not put the model into its error
    // state.
    QCOMPARE(m.state(), AppState(AppState::idle));

    // The slot kept its action: an update (a new shortcut from the settings) registers it again.
    f.hotkeyService->updateShortcut(HotkeyType::textImprovement, improve);
    QVERIFY(f.hotKeys.press(improve.keyCode, improve.modifiers));
    // The press goes through the real event loop, not the fake clock, so this waits in real time
    // for up to 5 s.
    QTRY_COMPARE_WITH_TIMEOUT(f.actions(), QStringList{"improve"}, 5000);
}

void TstAppModel::hotKeyFiresTrigger()
{
    Fixture f;
    AppViewModel &m = f.build();
    const KeyboardShortcut improve = KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement);
    QVERIFY(f.hotKeys.press(improve.keyCode, improve.modifiers));
    QCoreApplication::processEvents(); // the service hands the press to the main loop
    QTRY_COMPARE_WITH_TIMEOUT(f.actions(), QStringList{"improve"}, 5000);
    // From here the run depends on the fake clock again, so nothing was read or sent while the
    // loop above was waiting for the trigger.
    f.clock.advance(1500ms);
    QCOMPARE(m.state(), AppState(AppState::success));
}

void TstAppModel::customPromptHotKeys()
{
    Fixture f;
    // Slots follow the position in the list, not the number of keys: P1 has no key and leaves slot
    // 1 empty, and P2 still goes to slot 2. Key code 0 on P3 is treated like no key.
    f.prompts.onFetch = {prompt(QStringLiteral("P1"), std::nullopt), prompt(QStringLiteral("P2"), 40, 0x1800),
                         prompt(QStringLiteral("P3"), 0, 0x1800), prompt(QStringLiteral("P4"), 11)};
    AppViewModel &m = f.build();
    // Lets the registration that build() started finish.
    f.clock.advance(10ms);
    QCOMPARE(f.prompts.fetches, 1);
    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::customShortcut1));
    QVERIFY(f.hotkeyService->isRegistered(HotkeyType::customShortcut2));
    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::customShortcut3));
    QVERIFY(f.hotkeyService->isRegistered(HotkeyType::customShortcut4));
    QVERIFY(f.hotKeys.isRegistered(11, 0)); // absent modifiers register as 0

    // Twelve prompts with keys: the first ten take slots 1..10; deleting one moves the rest up.
    QList<CustomShortcut> twelve;
    // Q0 gets key 1, Q1 key 2 and so on up to Q11 with key 12, so a key number tells which prompt
    // holds it.
    for (int i = 0; i < 12; ++i)
        twelve << prompt(QStringLiteral("Q%1").arg(i), quint32(i + 1), 0x1800);
    // Changes the held list directly, as a local edit would, and the notification makes the model
    // register again.
    f.prompts.held = twelve;
    NotificationCenter::shared().post(QStringLiteral("customShortcutsDidChange"));
    f.clock.advance(10ms);
    for (int i = 0; i < 10; ++i)
        QVERIFY(f.hotkeyService->isRegistered(Hotkey::customSlot(i)));
    // Keys 11 and 12 belong to Q10 and Q11, which come after the ten slots are used up. The
    // earlier grab of key 11 had no modifiers and is a different combination.
    QVERIFY(!f.hotKeys.isRegistered(11, 0x1800));
    QVERIFY(!f.hotKeys.isRegistered(12, 0x1800));
    QCOMPARE(f.prompts.fetches, 1); // a held list is used without a fetch

    f.prompts.held = twelve.mid(0, 3) + twelve.mid(4, 2); // five left, Q3 deleted
    NotificationCenter::shared().post(QStringLiteral("customShortcutsDidChange"));
    f.clock.advance(10ms);
    QVERIFY(f.hotKeys.isRegistered(6, 0x1800)); // Q5 now on slot 5
    // Key 4 was Q3's. It has to be released when the prompt goes, or it would stay blocked for
    // other programs.
    QVERIFY(!f.hotKeys.isRegistered(4, 0x1800));
    // Q0, Q1, Q2, Q4 and Q5 fill slots 1 to 5, so slots used before beyond that are freed.
    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::customShortcut6));
    Q_UNUSED(m);
}

// Registration runs must not overlap, since they assign the same slots. Changes that arrive during
// a run are remembered as one rerun, however many there were.
void TstAppModel::customPromptRegistrationIsSerialised()
{
    Fixture f;
    f.prompts.fetchDelay = 1000ms;
    f.prompts.onFetch = {prompt(QStringLiteral("A"), 1, 0x1800), prompt(QStringLiteral("B"), 2, 0x1800)};
    AppViewModel &m = f.build(); // first run waits on the fetch
    QVERIFY(m.customShortcutRegistrationRunning());
    NotificationCenter::shared().post(QStringLiteral("customShortcutsDidChange"));
    NotificationCenter::shared().post(QStringLiteral("customShortcutsDidChange"));
    QCOMPARE(f.prompts.fetches, 1); // the reruns wait for the run in progress
    // The fetch ends here. The first run and the queued rerun both complete within this step,
    // because the rerun needs no fetch of its own.
    f.clock.advance(1000ms);
    QVERIFY(!m.customShortcutRegistrationRunning());
    QCOMPARE(f.prompts.fetches, 1); // one queued rerun, which found the list held
    QVERIFY(f.hotkeyService->isRegistered(HotkeyType::customShortcut2));
}

void TstAppModel::customPromptBlankResultPastesNothing()
{
    Fixture f;
    // Only white space, not an empty string: the result has to be judged after trimming, or the
    // selection would be overwritten with blanks.
    f.prompts.result = QStringLiteral(" \n ");
    AppViewModel &m = f.build();
    m.handleCustomShortcut(prompt(QStringLiteral("Pirate"), 40));
    f.clock.advance(2000ms);
    QCOMPARE(f.app.text, QStringLiteral("Hello wrold")); // the selection is not replaced by nothing
    QCOMPARE(m.state().kind(), AppState::error);
    QCOMPARE(m.state().message(), QStringLiteral("Server error: No result in response"));
    QVERIFY(!f.states.contains(AppState(AppState::writingText)));
}

void TstAppModel::customPromptFailureKeepsTheText_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("detail");
    QTest::newRow("blocked") << int(CustomShortcutError::promptBlocked) << "Try a kinder instruction";
    QTest::newRow("signed out") << int(CustomShortcutError::unauthorized) << "";
    QTest::newRow("network") << int(CustomShortcutError::networkError) << "The network connection was lost.";
    QTest::newRow("server") << int(CustomShortcutError::serverError) << "Status code: 500";
    QTest::newRow("deleted meanwhile") << int(CustomShortcutError::shortcutNotFound) << "";
}

void TstAppModel::customPromptFailureKeepsTheText()
{
    QFETCH(int, kind);
    QFETCH(QString, detail);
    Fixture f;
    // The same object is thrown by the fake and used for the expected text, so the test follows
    // the error's own wording instead of repeating it.
    const CustomShortcutError error(CustomShortcutError::Kind(kind), detail);
    f.prompts.failure = error;
    AppViewModel &m = f.build();
    m.handleCustomShortcut(prompt(QStringLiteral("Pirate"), 40));
    f.clock.advance(2000ms);
    QCOMPARE(f.app.text, QStringLiteral("Hello wrold")); // nothing pasted over the selection
    QCOMPARE(m.state().kind(), AppState::error);
    QCOMPARE(m.state().message(), error.errorDescription());
    QVERIFY(!f.states.contains(AppState(AppState::writingText)));
    // The toast carries the title of an error from outside the AI client; the state, its words.
    QCOMPARE(f.lastToast(), AppError::unknownError(error.errorDescription()).toastTitle());
}

void TstAppModel::customPromptHotKeysFollowFetches()
{
    Fixture f;
    AppViewModel &m = f.build(); // signed out: the first fetch brings nothing
    f.clock.advance(10ms);
    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::customShortcut1));

    // After a sign-in (or a restore) a fetch brings the user's prompts, with no notification.
    const CustomShortcut a = prompt(QStringLiteral("A"), 40, 0x1800);
    f.prompts.onFetch = {a};
    // Runs to its end inside the call, since the fetch delay is zero, and the observer registers
    // the keys. No clock step is needed before the check.
    f.prompts.fetchShortcuts();
    QVERIFY(f.hotKeys.isRegistered(40, 0x1800));

    // A fetch that changes only names or counts leaves the grabs alone.
    const auto grabs = f.hotKeys.calls.size();
    CustomShortcut renamed = a;
    // The id, key and modifiers stay the same; only fields that do not affect a hot key differ.
    renamed.name = QStringLiteral("Renamed");
    renamed.usageCount = 5;
    f.prompts.onFetch = {renamed};
    f.prompts.fetchShortcuts();
    // Counts calls to the hot key backend, so even releasing a key and grabbing it again would
    // show. In such a gap a press could be missed or another program could take the key.
    QCOMPARE(f.hotKeys.calls.size(), grabs);

    // Another user's prompts replace them.
    f.prompts.onFetch = {prompt(QStringLiteral("B"), 11, 0x1800)};
    f.prompts.fetchShortcuts();
    QVERIFY(!f.hotKeys.isRegistered(40, 0x1800));
    QVERIFY(f.hotKeys.isRegistered(11, 0x1800));

    // The session ends: the list is cleared and its hot keys go with it.
    f.prompts.clear();
    // Gives a registration run started by the clearing time to finish. If it fetches, it gets
    // nothing, as clear() also emptied onFetch.
    f.clock.advance(10ms);
    QVERIFY(!f.hotKeys.isRegistered(11, 0x1800));
    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::customShortcut1));
    Q_UNUSED(m);
}

void TstAppModel::customPromptRefusedKeyToast()
{
    Fixture f;
    // The expected text comes from the error type itself, with the same code 10 the fake refuses
    // with.
    const QString refusal = HotkeyError(HotkeyError::registrationFailed, 10).errorDescription();
    f.hotKeys.refused.insert({40, 0x1800}, 10);
    f.prompts.onFetch = {prompt(QStringLiteral("At start"), 40, 0x1800)};
    AppViewModel &m = f.build();
    f.clock.advance(10ms);
    // Found with the account's prompts: told as any refused key, naming the prompt.
    QCOMPARE(f.toastCount(), 1);
    QCOMPARE(f.lastToast(), QStringLiteral("Hotkey error"));
    QCOMPARE(f.lastToastDetail(), QStringLiteral("\u201CAt start\u201D: ") + refusal);

    // Later, once that one has been read, the user saves a prompt on a key the desktop holds: one toast
    // with the reason.
    f.clock.advance(toastStay(ToastType::error, f.lastToast(), f.lastToastDetail()));
    // The first prompt is still in the list and still refused, so the next run meets both refusals
    // and must report only the new one.
    f.prompts.held << prompt(QStringLiteral("Saved"), 11, 0x1800);
    f.hotKeys.refused.insert({11, 0x1800}, 10);
    NotificationCenter::shared().post(QStringLiteral("customShortcutsDidChange"));
    f.clock.advance(10ms);
    // Two in all, not three: a refusal already told is not repeated when the list is registered
    // again.
    QCOMPARE(f.toastCount(), 2);
    QCOMPARE(f.lastToastDetail(), QStringLiteral("\u201CSaved\u201D: ") + refusal);
    // Saving another prompt later does not repeat either.
    f.prompts.held << prompt(QStringLiteral("Fine"), 12, 0x1800);
    NotificationCenter::shared().post(QStringLiteral("customShortcutsDidChange"));
    f.clock.advance(10ms);
    QCOMPARE(f.toastCount(), 2);
    // The two refused prompts before it in the list do not keep this one from getting its key.
    QVERIFY(f.hotKeys.isRegistered(12, 0x1800));
    Q_UNUSED(m);
}

void TstAppModel::customPromptKeyHeldByOurOwn_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("holder");
    QTest::addColumn<QString>("logged"); // prompt names are the user's: private in the log
    const KeyboardShortcut improve = KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement);
    // The name of a built-in action is not private, so the toast and the log both show it.
    QTest::newRow("a built-in action's") << improve.keyCode << improve.modifiers << "Improve Grammar"
                                         << "Improve Grammar";
    // The same combination the test gives to its first prompt, so the holder is another of the
    // user's prompts and its name is hidden in the log.
    QTest::newRow("an earlier prompt's") << 40u << 0x1800u << "First" << "<private>";
}

// Stored from another machine, a prompt's key can be one this machine gives to another action of
// ours: the refusal names that action, never another application.
void TstAppModel::customPromptKeyHeldByOurOwn()
{
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, holder);
    QFETCH(QString, logged);
    Fixture f;
    // First takes slot 1 with its key; Clash, in slot 2, is the one refused in both rows.
    f.prompts.onFetch = {prompt(QStringLiteral("First"), 40, 0x1800), prompt(QStringLiteral("Clash"), keyCode, modifiers)};
    LogCapture logs;
    AppViewModel &m = f.build();
    f.clock.advance(10ms);
    QVERIFY(!f.hotkeyService->isRegistered(HotkeyType::customShortcut2));
    QCOMPARE(f.lastToast(), QStringLiteral("Hotkey error"));
    QCOMPARE(f.lastToastDetail(), QStringLiteral("\u201CClash\u201D: This shortcut is already used by %1.").arg(holder));
    // Narrowed to lines about prompts. The refused prompt's own name is hidden there in both rows;
    // the toast, which only the user sees, shows it.
    const QStringList failures = logs.messages(QStringLiteral("hotkey")).filter(QStringLiteral("custom shortcut"));
    QVERIFY2(failures.contains(QStringLiteral("Failed to register custom shortcut '<private>': This shortcut is already "
                                              "used by %1.").arg(logged)),
             qPrintable(failures.join(u'\n')));
    Q_UNUSED(m);
}

void TstAppModel::ttsAndDictationLeaveTextActionAlone()
{
    Fixture f;
    // Keeps the improvement waiting at 300 ms, so cancelling it by mistake would show in the
    // counter at once.
    f.ai.delay = 1000ms;
    AppViewModel &m = f.build();
    m.handleTextImprovementShortcut();
    f.clock.advance(300ms);
    m.handleTextToSpeechShortcut();
    m.handleSpeechToTextShortcut();
    QCOMPARE(f.ai.cancelled, 0);
    // The request still ends on its original schedule, and the success is younger than 2 s when it
    // is checked.
    f.clock.advance(2000ms);
    QCOMPARE(f.actions(), (QStringList{"improve", "tts", "dictation"}));
    QCOMPARE(m.state(), AppState(AppState::success));
}

void TstAppModel::unavailableScreenActionsLeaveIdle_data()
{
    QTest::addColumn<bool>("screenshot");
    QTest::addColumn<int>("after"); // ms into an improve action: 500 waits for the AI, 1000 is its success
    QTest::addColumn<QString>("action");
    QTest::newRow("screenshot while fixing") << true << 500 << "screenshot";
    QTest::newRow("screenshot after success") << true << 1000 << "screenshot";
    QTest::newRow("extract to-dos while fixing") << false << 500 << "extract_todos";
    QTest::newRow("extract to-dos after success") << false << 1000 << "extract_todos";
}

// Screen actions take over from whatever runs, even when they turn out to be unavailable. With
// nothing to start, the model has to end in idle and not in the state of the action it replaced.
void TstAppModel::unavailableScreenActionsLeaveIdle()
{
    QFETCH(bool, screenshot);
    QFETCH(int, after);
    QFETCH(QString, action);
    Fixture f;
    AppViewModel &m = f.build();
    m.handleTextImprovementShortcut();
    // At 500 ms a request has to be dropped; at 1000 ms a success with a pending reset does. The
    // two rows reach the same end from different starting points.
    f.clock.advance(std::chrono::milliseconds(after));
    QVERIFY(m.state() != AppState(AppState::idle));

    if (screenshot)
        m.handleScreenshotAIShortcut();
    else
        m.handleExtractTodosShortcut();
    // Polls the real event loop without moving the fake clock, so idle cannot come from the 2 s
    // reset.
    QTRY_COMPARE(m.state(), AppState(AppState::idle));
    QVERIFY(!f.indicator.isUp());
    QCOMPARE(f.actions(), (QStringList{"improve", action}));
    f.clock.advance(10s);
    QCOMPARE(m.state(), AppState(AppState::idle));
    // Nothing may be left waiting: neither the replaced run nor its reset still holds a timer.
    QCOMPARE(f.clock.pendingTimers(), 0);
}

void TstAppModel::extractTodos_data()
{
    QTest::addColumn<QString>("selection");
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("stored");   // what the store answers with; -1: as many as given
    QTest::addColumn<bool>("storeFails");
    QTest::addColumn<QString>("toast"); // empty: an error
    QTest::addColumn<QString>("message"); // the error state's message
    // Two words are below the minimum of three, so neither the extractor nor the store is asked.
    QTest::newRow("two words") << "Call Ann" << 1 << -1 << false << "" << "Please select more text to extract tasks from.";
    // Finding nothing is a success with its own toast, not an error, and the store is not called.
    QTest::newRow("nothing found") << "Call Ann today" << 0 << -1 << false << "No actionable tasks found" << "";
    QTest::newRow("one") << "Call Ann today" << 1 << -1 << false << "1 task extracted" << "";
    QTest::newRow("several") << "Call Ann today, then pay" << 3 << -1 << false << "3 tasks extracted" << "";
    // The number in the toast is what the store reports, not what was found: 2 items go in, 0 come
    // back. This still counts as an extraction, so the row expects the Tasks page to be opened.
    QTest::newRow("none stored") << "Call Ann today" << 2 << 0 << false << "0 tasks extracted" << "";
    QTest::newRow("store refuses") << "Call Ann today" << 1 << -1 << true << "" << "Please sign in to use to-dos";
}

void TstAppModel::extractTodos()
{
    QFETCH(QString, selection);
    QFETCH(int, found);
    QFETCH(int, stored);
    QFETCH(bool, storeFails);
    QFETCH(QString, toast);
    QFETCH(QString, message);
    Fixture f;
    // Has to come before build(), which decides from it whether the model gets the to-do services.
    f.todosAvailable = true;
    f.app.text = selection;
    f.app.select(0, int(selection.size()));
    for (int i = 0; i < found; ++i)
        f.extractor.found << ExtractedTodoItem{QStringLiteral("task %1").arg(i), std::nullopt};
    if (stored >= 0)
        f.todos.created = stored;
    if (storeFails)
        f.todos.error = ToDoError::make(ToDoError::notAuthenticated);
    AppViewModel &m = f.build();
    m.handleExtractTodosShortcut();
    f.clock.advance(1500ms);
    // "Call Ann" has two words and is not sent; "Call Ann today" has three and is. The expected
    // calls are derived from this, so the data rows need no column for them.
    const bool asked = countWords(selection) >= 3;
    QCOMPARE(f.extractor.texts, asked ? QStringList{selection} : QStringList{});
    // The store is written to only if the extractor was asked and returned something.
    QCOMPARE(f.todos.calls.size(), asked && found > 0 ? 1 : 0);
    if (!f.todos.calls.isEmpty())
        QCOMPARE(f.todos.calls.first().second, std::optional<QString>(selection));
    if (toast.isEmpty()) {
        QCOMPARE(m.state().kind(), AppState::error);
        QCOMPARE(m.state().message(), message);
        // The sound follows the kind of result, so an extraction that finds nothing plays the
        // success sound.
        QCOMPARE(f.sound.played, QStringList{"Basso"});
    } else {
        QCOMPARE(m.state().kind(), AppState::success);
        QCOMPARE(f.lastToast(), toast);
        QCOMPARE(f.sound.played, QStringList{"Glass"});
    }
    QCOMPARE(f.actions(), QStringList{"extract_todos"});
    // Only stored to-dos open the Tasks page.
    QCOMPARE(f.homeWindow.tasksShown, toast.endsWith("extracted") ? 1 : 0);
    f.clock.advance(10s);
    QCOMPARE(m.state(), AppState(AppState::idle));
}

void TstAppModel::supersededExtractionEndsSilently()
{
    Fixture f;
    f.todosAvailable = true;
    f.app.text = QStringLiteral("Call Ann today");
    f.app.select(0, int(f.app.text.size()));
    f.extractor.found << ExtractedTodoItem{QStringLiteral("Call Ann"), std::nullopt};
    AppViewModel &m = f.build();
    // A newer action while the AI works: the extraction's request is cut short.
    m.handleExtractTodosShortcut();
    // Steps 10 ms at a time, for at most 1 s, until the request starts. The next action then lands
    // inside the 300 ms wait however long the copy took.
    for (int i = 0; i < 100 && f.extractor.texts.isEmpty(); ++i)
        f.clock.advance(10ms);
    QCOMPARE(f.extractor.texts.size(), 1);
    m.handleTextImprovementShortcut();
    // Cut short inside the handler of the new action, before any more time passes.
    QCOMPARE(f.extractor.cancelled, 1);
    f.clock.advance(3s);
    QVERIFY(f.todos.calls.isEmpty());
    QCOMPARE(f.lastToast(), QStringLiteral("Text improved!"));

    // A newer action while the list is written: the write finishes, the old run says nothing.
    f.clock.advance(10s);
    // The improvement replaced the text with its one-word answer, too short to extract from, so
    // the sentence is put back and selected.
    f.app.text = QStringLiteral("Call Ann today");
    f.app.select(0, int(f.app.text.size()));
    // Taken after the first half's toasts, so the check below counts only what the second half
    // adds.
    const int toasts = f.toastCount();
    m.handleExtractTodosShortcut();
    for (int i = 0; i < 100 && f.todos.calls.isEmpty(); ++i)
        f.clock.advance(10ms); // the store has the items; its write takes 200 ms
    QCOMPARE(f.todos.calls.size(), 1);
    m.handleTextImprovementShortcut();
    f.clock.advance(3s);
    // Exactly one more, from the improvement. The finished write adds neither a toast nor, as the
    // last check shows, a visit to the Tasks page.
    QCOMPARE(f.toastCount(), toasts + 1);
    QCOMPARE(f.lastToast(), QStringLiteral("Text improved!"));
    QCOMPARE(f.homeWindow.tasksShown, 0);
}

void TstAppModel::soundOffStillShowsToasts()
{
    Fixture f;
    f.prefs.setBool(QStringLiteral("soundEnabled"), false);
    // The setting only silences: both the success and the error below still show their toasts.
    AppViewModel &m = f.build();
    m.handleTextImprovementShortcut();
    f.clock.advance(1500ms);
    QCOMPARE(f.lastToast(), QStringLiteral("Text improved!"));
    m.showError(AppError::emptyTextError());
    QCOMPARE(f.lastToast(), QStringLiteral("No text selected"));
    QVERIFY(f.sound.played.isEmpty());
}

void TstAppModel::languageCardsMatchTargetByIdAndWritingByValue()
{
    Fixture f;
    AppViewModel &model = f.build();
    LanguageCardsModel cards(&model);
    const QList<Language> &catalogue = availableLanguages();
    // Collects the ids of the chips marked as selected, in the order the cards list them.
    const auto selectedIds = [](const QVariantList &chips) {
        QStringList ids;
        for (const QVariant &c : chips) {
            if (c.toMap().value("isSelected").toBool())
                ids << c.toMap().value("id").toString();
        }
        return ids;
    };

    // A writing language marks its chip only when all three fields match.
    Language renamed = catalogue[2];
    renamed.name = QStringLiteral("Renamed");
    // The renamed entry has the id of a catalogue language but another name, so no chip lights up
    // for it. The count is still 3, because it counts the model's languages and not the marked
    // chips.
    model.setSelectedLanguages({catalogue[0], catalogue[1], renamed});
    QCOMPARE(selectedIds(cards.writingChips()), (QStringList{"en", "en-us"}));
    QCOMPARE(cards.selectedCount(), 3);

    // The translation target marks its chip by id alone.
    model.setTranslationTargetLanguage(renamed);
    QCOMPARE(selectedIds(cards.translationChips()), QStringList{catalogue[2].id});
    QSignalSpy translation(&cards, &LanguageCardsModel::translationChanged);
    // Picks the catalogue entry with the same id as the current target. As the name differs this
    // is a real change: the model takes the catalogue's version and the signal fires once.
    cards.selectTranslationTarget(2);
    QCOMPARE(model.translationTargetLanguage(), catalogue[2]);
    QCOMPARE(f.prefs.stringValue("translationTargetLanguage"), catalogue[2].id);
    QCOMPARE(translation.count(), 1);

    // Removing every language is allowed and stored.
    model.setSelectedLanguages({catalogue[0]});
    cards.toggleLanguage(0);
    QCOMPARE(cards.selectedCount(), 0);
    QVERIFY(selectedIds(cards.writingChips()).isEmpty());
    // An empty list is stored, so the choice of no language survives a restart.
    QCOMPARE(f.prefs.stringArray("selectedLanguages"), QStringList{});
}

// Runs on a QCoreApplication, which gives the hot key tests an event loop without needing a
// display. The moc file is included after it because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(TstAppModel)
#include "tst_appmodel.moc"
