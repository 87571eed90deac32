/*
 * Builds a table of named shots of the program's QML views and puts any one of them on screen over
 * fake services, ready to be grabbed as an image. The functions ending in Shots add entries that
 * hold a size and a build function; nothing in an entry runs until stage() gives it a fresh Scene.
 * The build function makes its fakes inside that Scene, loads a view on the shared QML engine and
 * drives it to the wanted state. Scene::settle() then moves the animation clock by hand until the
 * picture is at rest. Views must be gone before releaseEngine() is called.
 */
#include "Gallery.h"

#include "FakeAuth.h"
#include "PromptsFixture.h"
#include "TTSRig.h"
#include "ToDoFixture.h"
#include "QuickViewTest.h"
#include "account/AuthScreenRules.h"
#include "ai/DictionaryContentModel.h"
#include "ai/DictionaryEntryModals.h"
#include "ai/SharedSettingsService.h"
#include "ai/StyleContentModel.h"
#include "ai/StyleService.h"
#include "app/AppViewModel.h"
#include "app/LanguageCardsModel.h"
#include "home/HomePages.h"
#include "home/HomeSession.h"
#include "home/HomeViewModel.h"
#include "home/SettingsShortcuts.h"
#include "home/SettingsViewModel.h"
#include "home/UpdaterService.h"
#include "input/HotkeyService.h"
#include "input/ShortcutCustomizationModel.h"
#include "input/ShortcutsContentModel.h"
#include "onboarding/OnboardingFlowModel.h"
#include "onboarding/ShortcutsStepModel.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeDesktopOpener.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeMicrophoneAccess.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakeUpdater.h"
#include "app/LoadingIndicatorController.h"
#include "input/AccessibilityService.h"
#include "platform/fake/FakeAppWindow.h"
#include "platform/fake/FakeKeyEvents.h"
#include "platform/fake/FakePasteboard.h"
#include "screenshot/ScreenshotPromptWindowController.h"
#include "speech/stt/MicrophonePermissionWindowController.h"
#include "entry/StartNotice.h"
#include "entry/StartRefusal.h"
#include "speech/stt/STTWindowController.h"
#include "prompts/PromptsContentModel.h"
#include "speech/tts/TTSPlayerPresenter.h"
#include "speech/tts/VoiceContentModel.h"
#include "todos/NotesContentModel.h"
#include "todos/NotesService.h"
#include "todos/ToDoContentModel.h"
#include "ui/Theme.h"
#include "ui/ToastWindowController.h"
#include "usage/UsageStatsService.h"

#include <QAnimationDriver>
#include <QtMath>
#include <QCoreApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtTest>

namespace Gallery {
namespace {

// Drives every animation on virtual time, so a shot shows where each animation ends without waiting.
class JumpDriver : public QAnimationDriver {
public:
    // Animations ask the installed driver for the time, so returning m_time instead of the base
    // class's real elapsed time makes them stand still between calls to jump().
    qint64 elapsed() const override { return m_time; }
    // The time is added before advance(), because advance() makes the running animations read
    // elapsed(). The other way round they would lag one jump behind: the first jump(400) would
    // still show them at 0.
    void jump(qint64 ms)
    {
        m_time += ms;
        advance();
    }

private:
    qint64 m_time = 0;
};

JumpDriver &driver()
{
    // The first call makes and installs the driver, and later calls return the same one, so
    // virtual time runs on from scene to scene and does not start again at 0. It is held by a
    // plain pointer that nothing deletes, so no static destructor uninstalls it while the process
    // is ending.
    static JumpDriver *d = [] {
        auto *made = new JumpDriver;
        made->install();
        return made;
    }();
    return *d;
}

// ---- the home window over fakes ----------------------------------------------------------------

class GallerySession : public HomeSession {
public:
    // The defaults describe a signed-in user who has finished onboarding, which is what the page
    // shots need. signedOut() and the onboarding shots change them, and do so before
    // HomeRig::build() makes the model that reads the session.
    AuthState state = AuthState::authenticated;
    std::optional<bool> onboarded = true;
    AuthState authState() const override { return state; }
    std::optional<bool> hasCompletedOnboarding() const override { return onboarded; }
    // Both tasks finish at once and change nothing, so the state a shot has set stays as it is
    // however often the model asks for a check.
    QCoro::Task<void> checkAuthState() override { co_return; }
    QCoro::Task<void> completeOnboarding() override { co_return; }
};

// Every service the home window's pages read, on fakes and virtual time (today: 10 March 2026).
struct HomeRig {
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC)};
    FakePreferences prefs;
    FakeHotKeys keys;
    // The order of these members matters. They are built from top to bottom and destroyed in
    // reverse, so a service has to stand below the fakes whose addresses it takes, as here with
    // keys and prefs. For the same reason app and home come after the services they are given:
    // they go first while those still exist.
    HotkeyService hotkeys{&keys, &prefs};
    FakeAccessibilityTrust trust;
    FakeAnalytics analytics;
    FakeLoginItem loginItem;
    FakeMicrophoneAccess microphone;
    FakeDesktopOpener opener;
    GallerySession session;
    NotificationCenter notifications;
    // The usage counters get a preference store of their own, so nothing that the settings, notes
    // or word lists write to prefs can turn up among them.
    FakePreferences usageDefaults;
    UsageStatsService usage{&usageDefaults};
    FakeUpdater updater;
    UpdaterService updaterService{&updater, &clock};
    StyleService styles{&prefs};
    SharedSettingsService dictionary{&prefs};
    NotesService notes{&prefs, &clock};
    FakeAuth auth;
    ToDoFixture todos;
    prompts_test::Store prompts;
    QJsonArray promptRows; // what the prompts page's fetches answer
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts{&panels, &clock};
    TTSRig tts;
    // The constructor fills app and build() fills home, so home is null in a `before` step. Such a
    // step may change the fakes but cannot reach a page.
    std::unique_ptr<AppViewModel> app;
    std::unique_ptr<HomeViewModel> home;

    HomeRig()
    {
        // The fake keyboard has to know a label for a key code before a page can show it. Code 40
        // appears as K, and promptShots() uses the same code for its refused key.
        keys.labels = {{40, "K"}, {38, "J"}};
        AppViewModel::Services services;
        services.hotkeyService = &hotkeys;
        AppViewModel::Environment env;
        env.defaults = &prefs;
        env.clock = &clock;
        app = std::make_unique<AppViewModel>(services, env);
        auth.currentUser = QVariantMap{{"email", QStringLiteral("ann.lindqvist@example.com")}};
        // The read-aloud rig is assembled here because makePage() hands out tts.coordinator.get()
        // for the voice page, and playerShots() likewise calls build() before it touches the
        // coordinator.
        tts.build();
    }

    std::unique_ptr<SettingsViewModel> makeSettings()
    {
        // The settings model gets the rig's own fakes and no copies, so what a shot changes on
        // trust, microphone or opener is what the settings page finds.
        SettingsViewModel::Services s;
        s.defaults = &prefs;
        s.hotkeyService = &hotkeys;
        s.accessibilityTrust = &trust;
        s.loginItem = &loginItem;
        s.microphone = &microphone;
        s.opener = &opener;
        return std::make_unique<SettingsViewModel>(s);
    }

    std::unique_ptr<QObject> makeOnboarding(std::function<void()> done)
    {
        // The flow shares trust, clock and the app model with the rest of the rig. That is how a
        // shot steers the permission step: it sets rig.trust before the window is built. app.get()
        // is valid here because the rig's constructor has already made the app model.
        OnboardingFlowModel::Environment env;
        env.analytics = &analytics;
        env.clock = &clock;
        env.trust = &trust;
        env.appViewModel = app.get();
        env.defaultKeys = ShortcutsStepModel::defaultKeysOf(&hotkeys);
        env.defaultTalkKey = QStringLiteral("Right Ctrl");
        return std::make_unique<OnboardingFlowModel>(env, std::move(done));
    }

    // Pages on the rig's services; the extra pages a scene adds come from `pages`.
    std::function<HomePage(HomeTab, const HomePageContext &)> pages;

    HomePage makePage(HomeTab tab, const HomePageContext &context)
    {
        if (pages) {
            HomePage page = pages(tab, context);
            if (!page.view.isEmpty())
                return page;
        }
        switch (tab) {
        case HomeTab::style:
            return HomePage::withModel("StyleContentView", std::make_unique<StyleContentModel>(&styles));
        case HomeTab::dictionary:
            return HomePage::withModel("DictionaryContentView",
                                       std::make_unique<DictionaryContentModel>(&dictionary, &prefs));
        case HomeTab::shortcuts: {
            // The adapter must exist before the model, which takes it as an argument, so it starts
            // without a parent. Making the model its parent afterwards ties their lifetimes: the
            // adapter is deleted with the model. Without that line nothing would own it.
            auto *adapter = new SettingsShortcuts(context.settings);
            auto model = std::make_unique<ShortcutsContentModel>(adapter, &hotkeys, &keys, QStringLiteral("Right Ctrl"));
            adapter->setParent(model.get());
            return HomePage::withModel("ShortcutsContentView", std::move(model));
        }
        case HomeTab::notes:
            return HomePage::withModel("NotesContentView", std::make_unique<NotesContentModel>(&notes, QTimeZone::utc()));
        case HomeTab::todos: {
            ToDoContentModel::Environment env;
            env.service = todos.service.get();
            env.clock = &todos.clock;
            env.zone = QTimeZone::utc();
            env.shortcutCaps = {QStringLiteral("Super"), QStringLiteral("Ctrl"), QStringLiteral("L")};
            env.showError = [](const QString &) {};
            return HomePage::withModel("ToDoContentView", std::make_unique<ToDoContentModel>(env));
        }
        case HomeTab::prompts:
            // The fake HTTP layer is given the same answer three times, and before the model is
            // made, so the fetches the page starts find their rows waiting. promptRows must be
            // filled by then, which is why the prompt shots set it in their `before` step.
            for (int i = 0; i < 3; ++i)
                prompts.http.respond(HttpResponse{200, {}, prompts_test::rows(promptRows)});
            return HomePage::withModel("PromptsContentView",
                                       std::make_unique<PromptsContentModel>(PromptsContentModel::Environment{
                                           &prompts.service, &hotkeys, &keys, &clock, &toasts}));
        case HomeTab::voice:
            return HomePage::withModel("VoiceContentView", std::make_unique<VoiceContentModel>(tts.coordinator.get()));
        case HomeTab::account: {
            // This page is put together by hand because its view takes two objects, the fake auth
            // and the screen model. page.model owns the screen model and the property only points
            // to it, so the model has to be assigned before the properties are written.
            HomePage page;
            page.view = QStringLiteral("AccountContentView");
            page.model = std::make_unique<AuthScreenModel>(&clock, [] {}, [] {});
            page.properties = {{QStringLiteral("auth"), QVariant::fromValue<QObject *>(&auth)},
                               {QStringLiteral("screen"), QVariant::fromValue(page.model.get())}};
            return page;
        }
        case HomeTab::home:
        case HomeTab::settings:
            return makeHomePage(tab, context);
        default:
            return {};
        }
    }

    HomeViewModel &build(HomeTab tab)
    {
        // The factories below capture `this` and are called later by the model, when it needs a
        // page, a settings model or the onboarding flow. The rig must therefore stay at its
        // address for as long as home lives. Calling build() again replaces the model and ends the
        // reference returned before.
        HomeViewModel::Environment e;
        e.session = &session;
        e.appViewModel = app.get();
        e.usageStats = &usage;
        e.notifications = &notifications;
        e.updater = &updaterService;
        e.opener = &opener;
        e.defaults = &prefs;
        e.auth = &auth;
        e.makeAuthScreen = [this] { return std::make_unique<AuthScreenModel>(&clock, [] {}, [] {}); };
        e.makeSettingsViewModel = [this] { return makeSettings(); };
        e.makePage = [this](HomeTab t, const HomePageContext &c) { return makePage(t, c); };
        e.makeOnboardingFlow = [this](std::function<void()> done) { return makeOnboarding(std::move(done)); };
        e.showError = [](const QString &) {};
        home = std::make_unique<HomeViewModel>(tab, e);
        return *home;
    }
    template <class T>
    T *page() const
    {
        // The cast gives null when the page on screen has another model type. The `after` steps
        // mostly use the result without a check, so the type they ask for must match the tab they
        // were registered with. home must have been built already.
        return qobject_cast<T *>(home->ownPageModel());
    }
};

// ---- the table --------------------------------------------------------------------------------

std::vector<Shot> table;

void add(const QString &view, const QString &state, QSize size, std::function<bool(Scene &)> build)
{
    // Only the recipe is stored. The build function runs when stage() is called, long after the
    // registering function has returned, so it must hold copies of what it needs and no references
    // to locals.
    table.push_back({view, state, size, std::move(build)});
}

// A home window shot at both window sizes: `before` sets the rig up before the window shows,
// `after` acts on the page once it is on screen.
void home(const QString &view, const QString &state, HomeTab tab, std::function<void(HomeRig &)> before,
          std::function<void(HomeRig &, Scene &)> after = {})
{
    // One call registers two shots that differ only in size. Each run of the build function makes
    // its own HomeRig, so a word added or a modal opened in one shot cannot show up in the other.
    for (QSize size : {smallest, standard}) {
        add(view, state, size, [=](Scene &scene) {
            HomeRig &rig = scene.make<HomeRig>();
            // `before` has to come ahead of build(), so that the model and its first page are made
            // from the prepared fakes. Data set later would depend on the page noticing the
            // change.
            if (before)
                before(rig);
            HomeViewModel &model = rig.build(tab);
            if (!scene.load("HomeView", {{"home", QVariant::fromValue<QObject *>(&model)}}))
                return false;
            // The first settle() lets the page appear and lay itself out, so that `after` finds
            // its items and models in place. The second one carries the effects of `after`, such
            // as a sheet sliding in, to their end.
            scene.settle();
            if (after) {
                after(rig, scene);
                scene.settle();
            }
            return true;
        });
    }
}

// Tab pressed `times` in the shot's window, as a keyboard user moves on: the control reached is ringed.
// With `from`, once the item of that name holds the keyboard (a sheet gives it to its text a moment after
// it opens).
void pressTab(Scene &scene, int times, const QString &from = {})
{
    // A Tab sent before the expected item has focus would start from somewhere else and ring
    // another control. The item is looked up afresh on each try because it may not exist yet. When
    // the wait runs out, the keys are sent all the same. With `times` at 0 no key is pressed,
    // which the microphone shots use.
    if (!from.isEmpty())
        QTest::qWaitFor([&] {
            QQuickItem *item = scene.item(from);
            return item && item->hasActiveFocus();
        });
    for (int i = 0; i < times; ++i)
        QTest::keyClick(scene.window(), Qt::Key_Tab);
}

// The scrolling areas under `item`, moved to their end (what lies below the window's height).
void scrollToEnd(QQuickItem *item)
{
    if (!item)
        return;
    // The test by class name also accepts types derived from Flickable, such as ListView. The walk
    // stops at the first scrolling area on a branch: areas nested inside it keep their position,
    // while areas on neighbouring branches are moved too.
    if (item->inherits("QQuickFlickable")) {
        // The furthest position is the content height less the visible height: 1500 of content in
        // a height of 600 gives 900. Content of 400 in the same height would give -200, so qMax
        // keeps it at 0.
        item->setProperty("contentY", qMax(0.0, item->property("contentHeight").toReal() - item->height()));
        return;
    }
    for (QQuickItem *child : item->childItems())
        scrollToEnd(child);
}

// The scrolling area under `item` moved so that `target` stands near its top.
void scrollTo(QQuickItem *item, QQuickItem *target)
{
    if (!item || !target)
        return;
    if (item->inherits("QQuickFlickable")) {
        auto *content = qvariant_cast<QQuickItem *>(item->property("contentItem"));
        // The position is measured in the content item, which moves with the scrolling, so the
        // result does not depend on where the area stands now. Taking off 40 leaves some room
        // above the target.
        const qreal y = content ? target->mapToItem(content, QPointF(0, 0)).y() - 40 : 0;
        const qreal end = qMax(0.0, item->property("contentHeight").toReal() - item->height());
        // The limits keep the area from being pushed past its ends. With 1000 of content in a
        // height of 600 the end is 400, so a target at 700 asks for 660 and gets 400, and a target
        // at 10 asks for -30 and gets 0.
        item->setProperty("contentY", qBound(0.0, y, end));
        return;
    }
    for (QQuickItem *child : item->childItems())
        scrollTo(child, target);
}

void signedOut(HomeRig &rig)
{
    // The three values have to agree. The rig starts with a signed-in user, so changing the
    // session state alone would leave that user's e-mail in the fake auth. An empty optional says
    // that the onboarding state is not known, which differs from false.
    rig.session.state = HomeSession::AuthState::unauthenticated;
    rig.session.onboarded = std::nullopt;
    rig.auth.currentUser = {};
}

void setAuth(HomeRig &rig, const QVariantMap &values)
{
    // The map hands out its entries sorted by key and not in the order they were written, so the
    // values given must not depend on one being set before another. The temporary UTF-8 bytes live
    // until the call to set() is over.
    for (auto it = values.begin(); it != values.end(); ++it)
        rig.auth.set(it.key().toUtf8().constData(), it.value());
}

// What a start says when the settings file could not be read (the longest path it may name).
const char *const kSettingsNotice =
    "The settings file could not be read, so it was set aside as "
    "/home/ann.lindqvist/.config/Quorvane/preferences.json.unreadable-20260314T091502 and Quorvane started with "
    "the default settings.";

void signInShots()
{
    // The values are captured by copy, since the shot runs after this function has ended.
    // signedOut() goes first because it clears the user; setAuth() then puts the form into the
    // state that the shot shows.
    const auto auth = [](const QString &state, QVariantMap values) {
        home("signin", state, HomeTab::home, [values](HomeRig &rig) {
            signedOut(rig);
            setAuth(rig, values);
        });
    };
    auth("signin", {});
    auth("typed", {{"email", "ann.lindqvist@example.com"}, {"password", "correct horse"}, {"isFormValid", true}});
    auth("signup", {{"isSignUpMode", true}, {"email", "ann.lindqvist@example.com"}});
    auth("loading", {{"email", "ann.lindqvist@example.com"}, {"password", "correct horse"}, {"isLoading", true}});
    auth("error", {{"showError", true}, {"errorMessage", "Invalid login credentials"}});
    auth("settings-unreadable", {{"showError", true}, {"errorMessage", kSettingsNotice}});
    auth("confirm", {{"isSignUpMode", true}, {"showEmailConfirmationAlert", true}, {"resendCooldownSeconds", 42}});
    auth("reset-verifying", {{"showResetPasswordSheet", true}, {"isVerifyingResetToken", true}});
    auth("reset-form", {{"showResetPasswordSheet", true}, {"resetTokenVerified", true}, {"newPassword", "secret12"}});
    auth("reset-error", {{"showResetPasswordSheet", true}, {"resetTokenError", "This reset link has expired. Request a new one."}});
}

void pageShots()
{
    home("home", "typical", HomeTab::home, {});
    home("home", "end", HomeTab::home, {}, [](HomeRig &, Scene &scene) { scrollToEnd(scene.item("homePage")); });
    home("style", "typical", HomeTab::style, {});
    home("style", "other", HomeTab::style, {}, [](HomeRig &rig, Scene &) { rig.page<StyleContentModel>()->selectContext(3); });
    home("settings", "typical", HomeTab::settings, {});
    home("settings", "end", HomeTab::settings, {}, [](HomeRig &, Scene &scene) { scrollToEnd(scene.item("settingsPage")); });
    // Neither permission granted, and nothing could be opened for either: each row says what to do instead.
    home("settings", "by-hand", HomeTab::settings,
         [](HomeRig &rig) {
             // The flags are set before the page exists, so it opens with both permissions
             // missing. settingsOpen = false makes the attempts to open a system settings program
             // fail, which is what brings up the instructions in the rows.
             rig.trust.trusted = rig.trust.canBeTrustedHere = false;
             rig.microphone.granted = false;
             rig.opener.settingsOpen = false;
         },
         [](HomeRig &rig, Scene &scene) {
             if (SettingsViewModel *settings = rig.home->settingsViewModel()) {
                 settings->openAccessibilitySettings();
                 settings->openMicrophoneSettings();
             }
             // The new text in the rows changes their height, so the layout must come to rest
             // before scrollTo() measures where the accessibility row stands.
             scene.settle();
             scrollTo(scene.item("settingsPage"), scene.item("accessibilityRow"));
         });
    home("account", "typical", HomeTab::account, {});
    home("account", "loading", HomeTab::account, [](HomeRig &rig) { rig.auth.isLoading = true; });

    // Dictionary: empty, a few entries, a long list, both modals in both modes.
    const auto words = [](HomeRig &rig, int n) {
        QStringList list{"Quorvane", "Lindqvist", "Kubernetes", "Göteborg", "PostgREST"};
        // The loop starts at the size of the fixed list. With n = 5 it adds nothing; with n = 60
        // it adds Fachbegriff5 to Fachbegriff59. An n below 5 still gives the five fixed words.
        // The three replacement rules are added after the words in either case.
        for (int i = list.size(); i < n; ++i)
            list << QStringLiteral("Fachbegriff%1").arg(i);
        for (const QString &word : list)
            rig.dictionary.addWord(word);
        rig.dictionary.addReplacement("brb", "be right back");
        rig.dictionary.addReplacement("omw", "on my way");
        rig.dictionary.addReplacement("teh", "the");
    };
    home("dictionary", "empty", HomeTab::dictionary, {});
    home("dictionary", "typical", HomeTab::dictionary, [=](HomeRig &rig) { words(rig, 5); });
    home("dictionary", "long", HomeTab::dictionary, [=](HomeRig &rig) { words(rig, 60); });
    home("dictionary", "add-word", HomeTab::dictionary, [=](HomeRig &rig) { words(rig, 5); },
         [](HomeRig &rig, Scene &) {
             auto *page = rig.page<DictionaryContentModel>();
             page->openAddModal();
             page->addModal()->setWordText("Quorvane");
         });
    home("dictionary", "add-rule", HomeTab::dictionary, [=](HomeRig &rig) { words(rig, 5); },
         [](HomeRig &rig, Scene &) {
             auto *page = rig.page<DictionaryContentModel>();
             page->openAddModal();
             page->addModal()->setIsRule(true);
             page->addModal()->setFromText("brb");
         });
    home("dictionary", "edit-word", HomeTab::dictionary, [=](HomeRig &rig) { words(rig, 5); },
         [](HomeRig &rig, Scene &) { rig.page<DictionaryContentModel>()->editRow(0); });
    home("dictionary", "edit-rule", HomeTab::dictionary, [=](HomeRig &rig) { words(rig, 5); },
         [](HomeRig &rig, Scene &) {
             auto *page = rig.page<DictionaryContentModel>();
             // The last row is taken to be a rule, since words() adds the rules after the words.
             // Five words and three rules make eight rows, so the last index is 7, the value used
             // if the model has no rowCount property.
             page->editRow(page->property("rowCount").isValid() ? page->property("rowCount").toInt() - 1 : 7);
         });
    home("dictionary", "delete", HomeTab::dictionary, [=](HomeRig &rig) { words(rig, 5); },
         [](HomeRig &rig, Scene &) {
             auto *page = rig.page<DictionaryContentModel>();
             // Deleting goes through the edit modal, so the row has to be opened before
             // requestDelete() can be called. The check covers the case where no modal came up.
             page->editRow(0);
             if (page->editModal())
                 page->editModal()->requestDelete();
         });

    // Customize: the cards, and the modal idle and recording.
    home("customize", "typical", HomeTab::shortcuts, {});
    home("customize", "modal-idle", HomeTab::shortcuts, {},
         [](HomeRig &rig, Scene &) { rig.page<ShortcutsContentModel>()->editCard(0); });
    home("customize", "modal-recording", HomeTab::shortcuts, {}, [](HomeRig &rig, Scene &) {
        auto *page = rig.page<ShortcutsContentModel>();
        page->editCard(0);
        // editing() is asked for only after editCard(), which opens the modal. If nothing is being
        // edited the shot simply shows the page as it stands.
        if (auto *editing = page->editing())
            editing->startRecording();
    });

    // Notes: none, a few, a very long one, the add sheet.
    const auto notes = [](HomeRig &rig, bool longOne) {
        rig.notes.addNote("Call the printer about the invoice from March.");
        rig.notes.addNote("Ideas for the team offsite: boat trip, cooking class, or a hike up to the lake.");
        if (longOne) {
            QString text;
            // The sentence has 79 characters, so the loop stops after 64 rounds with 5056 of them,
            // and left(5000) cuts the note to exactly 5000. The cut falls inside a sentence.
            while (text.size() < 5000)
                text += QStringLiteral("The quick brown fox jumps over the lazy dog; pack my box with five dozen jugs. ");
            rig.notes.addNote(text.left(5000));
        }
    };
    home("notes", "empty", HomeTab::notes, {});
    home("notes", "typical", HomeTab::notes, [=](HomeRig &rig) { notes(rig, false); });
    home("notes", "long", HomeTab::notes, [=](HomeRig &rig) { notes(rig, true); });
    home("notes", "add", HomeTab::notes, [=](HomeRig &rig) { notes(rig, false); },
         [](HomeRig &rig, Scene &) { rig.page<NotesContentModel>()->openAddModal(); });
    home("notes", "edit", HomeTab::notes, [=](HomeRig &rig) { notes(rig, true); },
         [](HomeRig &rig, Scene &) { rig.page<NotesContentModel>()->editRow(0); });
}

void onboardingShots()
{
    // The flow at each step; the permission step also waiting and where it cannot be granted.
    const auto step = [](const QString &state, int index, std::function<void(HomeRig &)> setup = {}) {
        home("onboarding", state, HomeTab::home,
             [setup](HomeRig &rig) {
                 // `setup` runs after these defaults, so that a shot can take the trust away
                 // again, as the two extra permission shots do.
                 rig.session.onboarded = false;
                 rig.trust.trusted = true;
                 if (setup)
                     setup(rig);
             },
             [index](HomeRig &rig, Scene &) {
                 auto *flow = qobject_cast<OnboardingFlowModel *>(rig.home->onboardingFlow());
                 // The flow is walked forward one step at a time, as a user would, because the
                 // steps pass through continueFrom(). The loop relies on that call raising
                 // currentStep(), so no step before the wanted one may hold the flow back. For
                 // that reason the shots without trust stop at index 1, the permission step
                 // itself. The condition also covers a flow that is null.
                 while (flow && flow->currentStep() < index)
                     flow->continueFrom(flow->currentStep());
             });
    };
    const QStringList names{"welcome", "permission", "native-language", "translation-target", "try-it",
                            "translate-try-it", "shortcuts"};
    // The number in the name is one more than the index: i = 0 gives "1-welcome" and i = 6 gives
    // "7-shortcuts". The two additional permission shots follow the same rule, with "2-" in the
    // name and index 1.
    for (int i = 0; i < names.size(); ++i)
        step(QStringLiteral("%1-%2").arg(i + 1).arg(names[i]), i);
    step("2-permission-waiting", 1, [](HomeRig &rig) { rig.trust.trusted = false; });
    step("2-permission-unavailable", 1, [](HomeRig &rig) {
        rig.trust.trusted = false;
        rig.trust.canBeTrustedHere = false;
    });
}

// A floating panel at its own size, as its controller asked for it.
void panel(const QString &view, const QString &state, std::function<FakeFloatingPanel::Record(Scene &)> make)
{
    // The empty size tells Scene to take its size from the content. The record is a copy, but
    // objects its properties point to are not, so the `make` functions create their controller and
    // fakes through the scene, which keeps them alive while the view is shown.
    add(view, state, {}, [make](Scene &scene) {
        const FakeFloatingPanel::Record r = make(scene);
        return scene.load(r.view, r.properties, r.size);
    });
}

void noticeShots()
{
    struct Toast {
        const char *state;
        ToastType type;
        const char *text;
        const char *detail;
    };
    // The entries are copied into the build functions because this list is gone once the loop
    // ends. Their text members point to string literals, which last as long as the program does.
    for (const Toast &t :
         {Toast{"success", ToastType::success, "Copied to clipboard", ""},
          Toast{"error", ToastType::error, "Could not reach the AI service. Check your connection.", ""},
          Toast{"error-detail", ToastType::error, "Network error", "The network request timed out."},
          Toast{"error-long-reason", ToastType::error, "Request error",
                "The proxy could not process the request because the selected text contains characters that it does "
                "not accept, such as control characters or unpaired surrogates, or because the request body exceeded "
                "the size the proxy is configured to allow for a single call. Remove unusual characters from the "
                "selection, or select a shorter part of the text, and then try the action again from the same "
                "window."},
          Toast{"error-long-detail", ToastType::error, "Hotkey error",
                "\u201CMake it shout\u201D: Failed to register global hotkey (error 10). It may be in use by another "
                "application."},
          Toast{"info", ToastType::info, "Password updated", ""}}) {
        panel("toast", t.state, [t](Scene &scene) {
            auto &clock = scene.make<FakeClock>();
            auto &panels = scene.make<FakeFloatingPanelFactory>();
            auto &toasts = scene.make<ToastWindowController>(&panels, &clock);
            // show() must come before panels.last(), since it is what asks the factory for the
            // panel. The texts are read as UTF-8 because one of them contains curly quotation
            // marks.
            toasts.show(QString::fromUtf8(t.text), t.type, QString::fromUtf8(t.detail));
            return *panels.last();
        });
    }
}


void taskShots()
{
    // Tasks: none, a typical day, sixty, each filter, and both sheets.
    const auto tasks = [](HomeRig &rig, int n) {
        const QStringList texts{"Send the signed contract to Maria", "Book flights to Lisbon for the conference",
                                "Review pull request #482 before standup", "Buy a birthday present for Jonas",
                                "Renew the car insurance (expires Friday)", "Reply to the landlord about the heating",
                                "Prepare slides for the quarterly review", "Water the plants"};
        const QStringList due{"2026-03-09", "2026-03-10", "2026-03-11", "2026-03-14", "2026-04-02"};
        QJsonArray rows;
        for (int i = 0; i < n; ++i) {
            // Rows with index 2, 5, 8 and so on have no date; the others take one from the list in
            // turn. So row 0 is due on 2026-03-09, row 1 on 2026-03-10, row 2 has no date and row
            // 3 is due on 2026-03-14.
            const std::optional<QString> date = i % 3 == 2 ? std::nullopt : std::optional<QString>(due[i % due.size()]);
            rows.append(todoRow(todoId(i + 1), texts[i % texts.size()] + (i >= texts.size() ? QStringLiteral(" (%1)").arg(i) : QString()),
                                i, date, i % 4 == 3));
        }
        rig.todos.load(rows);
    };
    home("tasks", "empty", HomeTab::todos, {});
    home("tasks", "typical", HomeTab::todos, [=](HomeRig &rig) { tasks(rig, 8); });
    home("tasks", "long", HomeTab::todos, [=](HomeRig &rig) { tasks(rig, 60); });
    for (int filter : {1, 2, 3})
        home("tasks", QStringLiteral("filter%1").arg(filter), HomeTab::todos, [=](HomeRig &rig) { tasks(rig, 8); },
             [filter](HomeRig &rig, Scene &) { rig.page<ToDoContentModel>()->selectFilter(filter); });
    home("tasks", "add", HomeTab::todos, [=](HomeRig &rig) { tasks(rig, 8); },
         [](HomeRig &rig, Scene &) { rig.page<ToDoContentModel>()->openAddModal(); });
    home("tasks", "add-keyboard", HomeTab::todos, [=](HomeRig &rig) { tasks(rig, 8); },
         [](HomeRig &rig, Scene &scene) {
             rig.page<ToDoContentModel>()->openAddModal();
             scene.settle();
             // The Tab waits for the field called taskEditor to have the keyboard, so the single
             // press moves on from the text and not from the page behind the sheet.
             pressTab(scene, 1, QStringLiteral("taskEditor"));
         });
    home("tasks", "edit", HomeTab::todos, [=](HomeRig &rig) { tasks(rig, 8); },
         [](HomeRig &rig, Scene &) { rig.page<ToDoContentModel>()->editTask(todoId(1)); });
}

void promptShots()
{
    // Prompts: none, a few (one with a 20-character name), all ten, the editor's steps and its edit form.
    const auto prompts = [](HomeRig &rig, int n) {
        const QStringList names{"Pirate", "Formal email", "Summarize meeting!!", "Emoji", "Bullet points",
                                "Tweet", "Haiku", "Code review", "ELI5", "Translate DE"};
        QJsonArray list;
        // n may be at most 10, the number of names. The index is written with two digits, 00 to
        // 09, to complete the last group of the id; with a single digit the text would not be a
        // valid UUID and the rows would share the null id. Row 2 gets the 20-character name in
        // place of its entry in the list.
        for (int i = 0; i < n; ++i)
            list.append(prompts_test::row(QUuid(QStringLiteral("{0b7c9a52-3f1e-4d2a-9c8b-5e6f7a8b9c%1}").arg(i, 2, 10, QLatin1Char('0'))).toString(QUuid::WithoutBraces),
                                          i == 2 ? QStringLiteral("Summarize my meeting") : names[i]));
        rig.promptRows = list;
    };
    home("prompts", "empty", HomeTab::prompts, {});
    home("prompts", "typical", HomeTab::prompts, [=](HomeRig &rig) { prompts(rig, 3); });
    home("prompts", "full", HomeTab::prompts, [=](HomeRig &rig) { prompts(rig, 10); });
    for (int step : {0, 1, 2}) {
        home("prompts", QStringLiteral("wizard%1").arg(step + 1), HomeTab::prompts, [=](HomeRig &rig) { prompts(rig, 3); },
             [step](HomeRig &rig, Scene &) {
                 auto *page = rig.page<PromptsContentModel>();
                 page->openNewPrompt();
                 if (auto *editor = page->editor()) {
                     // The fields are set by property name and before next() is called, so that
                     // the later steps are reached with the name and the prompt already filled in.
                     // Step 0 calls next() no times and shows the first page of the wizard, named
                     // wizard1.
                     editor->setProperty("name", QStringLiteral("Summarize my meeting"));
                     editor->setProperty("prompt", QStringLiteral("Summarize this in three bullet points."));
                     for (int i = 0; i < step; ++i)
                         editor->next();
                 }
             });
    }
    home("prompts", "edit", HomeTab::prompts, [=](HomeRig &rig) { prompts(rig, 3); },
         [](HomeRig &rig, Scene &) { rig.page<PromptsContentModel>()->openPrompt(2); });
    // By keyboard: the prompt step with Next ringed, the form with its recorder ringed.
    home("prompts", "wizard2-keyboard", HomeTab::prompts, [=](HomeRig &rig) { prompts(rig, 3); },
         [](HomeRig &rig, Scene &scene) {
             auto *page = rig.page<PromptsContentModel>();
             page->openNewPrompt();
             if (auto *editor = page->editor()) {
                 editor->setProperty("name", QStringLiteral("Summarize my meeting"));
                 editor->setProperty("prompt", QStringLiteral("Summarize this in three bullet points."));
                 editor->next();
             }
             // The step that next() brought in has to be laid out before Tab is pressed, or the
             // focus would move among controls that are about to go.
             scene.settle();
             pressTab(scene, 2);
         });
    home("prompts", "edit-keyboard", HomeTab::prompts, [=](HomeRig &rig) { prompts(rig, 3); },
         [](HomeRig &rig, Scene &scene) {
             rig.page<PromptsContentModel>()->openPrompt(2);
             scene.settle();
             pressTab(scene, 2);
         });
    // The second prompt's key was refused: its card says so next to the badge.
    home("prompts", "refused-key", HomeTab::prompts, [=](HomeRig &rig) { prompts(rig, 3); },
         [](HomeRig &rig, Scene &) {
             // The refusal is put in place first, so that the registration just below runs into
             // it. Slots count from 0, which makes customSlot(1) the second prompt. The catch
             // block is empty on purpose: the failure is the state to be shown, and the page
             // learns of it from the hotkey service.
             rig.keys.refused[{40, 0x1800}] = 10;
             try {
                 rig.hotkeys.registerHotkey(Hotkey::customSlot(1), KeyboardShortcut{40, 0x1800}, [] {});
             } catch (const HotkeyError &) {
             }
         });
}

void voiceShots()
{
    home("voice", "typical", HomeTab::voice, {});
}

// The read-aloud player: nothing read yet, reading, paused, each mode and speed, a translation.
void playerShots()
{
    struct Player {
        const char *state;
        TTSMode mode;
        int speed;
        bool translated;
        bool pause;
        bool start;
    };
    const QList<Player> players{{"idle", TTSMode::full, 1, false, false, false},
                                {"playing", TTSMode::full, 1, false, false, true},
                                {"paused", TTSMode::full, 1, false, true, true},
                                {"summary-fast", TTSMode::summary, 3, false, false, true},
                                {"podcast-slow", TTSMode::podcast, 0, false, false, true},
                                {"translated", TTSMode::full, 4, true, false, true}};
    for (const Player &p : players) {
        add("player", p.state, {}, [p](Scene &scene) {
            TTSRig &rig = scene.make<TTSRig>();
            rig.build();
            if (p.translated) {
                // The answer is replaced before any reading starts, since the text is processed as
                // part of speakSelectedText(). It marks the text as translated from English to
                // German, so the player has a translation to show.
                rig.preprocessor->answer = [](const FakePreprocessor::Call &) {
                    ProcessedText t = ProcessedText::single(
                        QStringLiteral("Die Donaudampfschifffahrtsgesellschaftskapitänsmütze liegt auf dem Tisch."),
                        QStringLiteral("de"), {}, 7, 5);
                    t.sourceLanguage = QStringLiteral("en");
                    t.wasTranslated = true;
                    return t;
                };
            }
            TTSSettings settings;
            settings.defaultMode = p.mode;
            // The mode is set before the reading begins, so that the first text is already handled
            // in the mode the shot asks for.
            rig.coordinator->setSettings(settings);
            auto &player = scene.make<TTSPlayerPresenter>(rig.coordinator.get(), [] {});
            if (p.start) {
                rig.coordinator->speakSelectedText();
                rig.settle();
            }
            player.selectSpeed(p.speed);
            // playPause() is a toggle, so it pauses only what is already playing. The "paused"
            // entry therefore has `start` set as well, and the reading is settled before this
            // point.
            if (p.pause)
                player.playPause();
            rig.settle();
            // The shot has no size of its own, so 352 by 300 is a lower limit and not the final
            // size: content that needs more height makes the window taller.
            return scene.load(QUrl(QStringLiteral("qrc:/Quorvane/TTSPlayerView.qml")),
                              {{"player", QVariant::fromValue<QObject *>(&player)}}, {352, 300});
        });
    }
}

void alertShots()
{
    const auto shot = [](const char *state, const Alert &alert) {
        add("alert", state, {}, [alert](Scene &scene) {
            // A bare QObject fills the dialog's `answer` property. It belongs to the scene and so
            // outlives the view, and no shot presses a button.
            QObject &answer = scene.make<QObject>();
            return scene.load(QUrl(QStringLiteral("qrc:/Quorvane/AlertDialog.qml")),
                              {{"message", alert.message},
                               {"informativeText", alert.informativeText},
                               {"buttons", alert.buttons},
                               {"warning", alert.style != Alert::Style::informational},
                               {"answer", QVariant::fromValue(&answer)}});
        });
    };
    shot("start-refused", StartRefusal::alert(QStringLiteral(
        "The backend settings in /home/user/.config/Quorvane/preferences.json were refused: \"backendURL\" and "
        "\"aiProxyBaseURL\" must both be on this machine or both be https addresses elsewhere. Correct or remove them, "
        "then start Quorvane again.")));
    shot("settings-unreadable", StartNotice::settingsUnreadable(QString::fromUtf8(kSettingsNotice)));
    shot("screen-recording",
         Alert{Alert::Style::warning, QStringLiteral("Screen Recording Permission Required"),
               QStringLiteral("Screenshot AI needs to capture your screen, which this session does not allow. Log in "
                              "to an X11 (Xorg) session and try again."),
               {QStringLiteral("Sign out, then choose an X11 (Xorg) session at sign-in"), QStringLiteral("Cancel")}});
    shot("notice", Alert{Alert::Style::informational, QStringLiteral("Update Available"),
                         QStringLiteral("Quorvane 0.2.0 is available. You have 0.1.0."), {QStringLiteral("OK")}});
    home("settings", "alert", HomeTab::settings, {}, [](HomeRig &rig, Scene &) {
        if (auto *settings = rig.home->settingsViewModel())
            settings->setShowingAlert(true);
    });
}

// The progress pill in each phase, the recording panel, the microphone window.
void panelShots()
{
    const QList<QPair<const char *, AppState>> states{{"checking", AppState::checkingPermissions},
                                                      {"reading", AppState::readingText},
                                                      {"grammar", AppState::fixingGrammar},
                                                      {"translating", AppState::translating},
                                                      {"ask-ai", AppState::askAIProcessing},
                                                      {"writing", AppState::writingText},
                                                      {"success", AppState::success},
                                                      {"error", AppState::makeError("Could not reach the AI service")}};
    for (const auto &[state, appState] : states) {
        panel("pill", state, [appState](Scene &scene) {
            auto &clock = scene.make<FakeClock>();
            auto &panels = scene.make<FakeFloatingPanelFactory>();
            // The controller is kept by the scene although its result is used for one call only: a
            // temporary would be destroyed before the panel it opened is shown.
            scene.make<LoadingIndicatorController>(&panels, &clock).show(appState);
            return *panels.last();
        });
    }
    for (const auto &[state, value, duration] : {std::tuple{"idle", 0, "0:00"}, std::tuple{"recording", 1, "0:42"},
                                                 std::tuple{"transcribing", 2, "1:07"}}) {
        add("recording", state, {}, [value, duration](Scene &scene) {
            return scene.load(QUrl(QStringLiteral("qrc:/Quorvane/STTRecordingView.qml")),
                              {{"sttState", value}, {"durationText", QString::fromLatin1(duration)}},
                              STTWindowController::minimumSize);
        });
    }
    // The window as it opens, after its button found no sound settings program, and that with the
    // commands reached by Tab.
    for (const auto &[state, settingsOpen, tabs] :
         {std::tuple{"window", true, 0}, std::tuple{"by-hand", false, 0}, std::tuple{"by-hand-keyboard", false, 1}}) {
        add("microphone", state, {}, [settingsOpen, tabs](Scene &scene) {
            auto &windows = scene.make<FakeAppWindowFactory>();
            auto &opener = scene.make<FakeDesktopOpener>();
            // The result of opening the settings has to be chosen before openSettingsClicked() is
            // called below, because that call is what turns the window to its instructions.
            opener.settingsOpen = settingsOpen;
            auto &controller = scene.make<MicrophonePermissionWindowController>(&windows, &opener);
            controller.show([] {});
            FakeAppWindow *w = windows.last();
            // Without a window there is nothing to load, so the shot reports failure and stage()
            // returns null.
            if (!w)
                return false;
            if (!settingsOpen)
                controller.openSettingsClicked();
            // A window that fits its content takes the view's size; another keeps the size it asked for.
            const bool loaded = w->options.fitContent
                ? scene.load(w->view, w->properties, w->options.minimumSize)
                : scene.load(w->view, w->properties, w->options.contentSize, w->options.contentSize);
            if (loaded) {
                scene.settle();
                pressTab(scene, tabs);
            }
            return loaded;
        });
    }
}

// The screenshot chat: the question, thinking, an answer, a failure.
struct ChatRig {
    FakeClock clock;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeAccessibilityTrust trust;
    FakeFloatingPanelFactory panels;
    FakeAppWindowFactory windows;
    ToastWindowController toasts{&panels, &clock};
    AccessibilityService clipboard{pasteboard, keys, trust, clock};
    std::unique_ptr<ScreenshotPromptWindowController> chat;

    ChatRig()
    {
        ScreenshotPromptWindowController::Environment env;
        env.windows = &windows;
        env.toasts = &toasts;
        env.clipboard = &clipboard;
        env.clock = &clock;
        // A fixed area stands in for the real screen, so the size and place the controller works
        // out do not vary with the machine that runs the gallery.
        env.availableArea = [] { return std::optional<QRect>(QRect(0, 0, 1600, 1000)); };
        chat = std::make_unique<ScreenshotPromptWindowController>(env);
        QImage image(640, 400, QImage::Format_RGB32);
        image.fill(QColor("#dfe6ee"));
        // The window is opened in the constructor, so even the "question" shot, which does nothing
        // further, finds it in windows.last(). The callbacks are empty: a question stays
        // unanswered, and the chat keeps thinking, until a shot itself calls showResponse() or
        // showError().
        chat->show(image, [](const QString &) {}, [](const QString &) {}, [] {}, [] {});
    }
};

void chatShots()
{
    const auto chat = [](const char *state, std::function<void(ChatRig &)> act) {
        add("chat", state, {}, [act](Scene &scene) {
            ChatRig &rig = scene.make<ChatRig>();
            if (act)
                act(rig);
            // The window is looked up after `act`, because a longer conversation changes its size
            // and the view has to be loaded at the size reached by then. The same size is passed
            // as minimum and as fixed, so the view is not fitted to its content.
            FakeAppWindow *w = rig.windows.last();
            return w && scene.load(w->view, w->properties, w->size(), w->size());
        });
    };
    chat("question", {});
    chat("thinking", [](ChatRig &rig) { rig.chat->ask("What does this error dialog mean?"); });
    chat("answer", [](ChatRig &rig) {
        rig.chat->ask("What does this error dialog mean?");
        rig.chat->showResponse("The dialog says the disk is almost full. Free some space in your home folder, "
                               "for example by emptying the trash, and try the save again.",
                               rig.chat->conversation());
    });
    // Six follow-ups: the window at its full height, the list scrolled to the newest answer.
    chat("long", [](ChatRig &rig) {
        rig.chat->ask("What does this error dialog mean?");
        // Seven answers are shown. The first, at i = 0, belongs to the question asked above; the
        // rounds from i = 1 to 6 send a follow-up first. conversation() is read after the sending,
        // so the answer goes to the conversation as it then stands.
        for (int i = 0; i < 7; ++i) {
            if (i > 0)
                rig.chat->send(QStringLiteral("And what comes after step %1?").arg(i));
            rig.chat->showResponse(QStringLiteral("Step %1: open the Files window, choose the largest folder and move what you "
                                                  "no longer need to the trash; then empty the trash.").arg(i + 1),
                                   rig.chat->conversation());
        }
    });
    chat("error", [](ChatRig &rig) {
        rig.chat->ask("What does this error dialog mean?");
        rig.chat->showError("Could not reach the AI service. Check your connection.", rig.chat->conversation());
    });
}

} // namespace

// ---- Scene --------------------------------------------------------------------------------------

namespace {
std::unique_ptr<QQmlEngine> &sharedEngine()
{
    // The slot is a function-local static, so that engine() and releaseEngine() work on the same
    // pointer and nothing is made before the first use.
    static std::unique_ptr<QQmlEngine> e;
    return e;
}
} // namespace

QQmlEngine &engine()
{
    auto &e = sharedEngine();
    // The engine is made on first use, and again after a release. It is prepared right here,
    // before it is handed out, so no view can load on an engine that lacks the theme.
    if (!e) {
        e = std::make_unique<QQmlEngine>();
        Theme::prepareEngine(e.get());
    }
    return *e;
}

void releaseEngine()
{
    // Calling this while the application object still exists keeps the engine from being destroyed
    // among the statics at exit. Scenes must be gone by then, since their views use the engine.
    // Calling it twice does no harm, as resetting an empty pointer does nothing.
    sharedEngine().reset();
}

Scene::Scene(QSize size) : m_size(size)
{
    // This makes sure the virtual clock is installed before the scene creates a view, so its
    // animations do not begin on real time.
    driver();
}

Scene::~Scene()
{
    // The view goes first, because its bindings point to models held in m_owned. Those are then
    // removed from the back, so what was made last, such as a controller, goes before the fakes it
    // was given. Clearing the container in one go would not promise that order. The final
    // processEvents() deals with events still waiting, so they do not spill into the next scene.
    m_view.reset();
    while (!m_owned.empty())
        m_owned.pop_back();
    QCoreApplication::processEvents();
}

bool Scene::load(const QString &file, const QVariantMap &properties)
{
    return load(QUrl(QStringLiteral("qrc:/Quorvane/%1.qml").arg(file)), properties);
}

bool Scene::load(const QUrl &url, const QVariantMap &properties, QSize minimum, QSize fixed)
{
    // A valid `fixed` size replaces the one given to the constructor. It also keeps the view out
    // of the fitting branch below, where `minimum` would count.
    if (fixed.isValid())
        m_size = fixed;
    m_view = std::make_unique<QQuickView>(&engine(), nullptr);
    // Initial properties are applied while the root object is being created, so they must be set
    // before setSource(). Set afterwards, they would come too late for properties that the view
    // requires.
    m_view->setInitialProperties(properties);
    m_view->setResizeMode(m_size.isEmpty() ? QQuickView::SizeViewToRootObject : QQuickView::SizeRootObjectToView);
    if (!m_size.isEmpty())
        m_view->resize(m_size);
    m_view->setSource(url);
    // A view that failed to compile or to find its properties prints its errors here, and the
    // false return travels through the build function to stage().
    if (m_view->status() != QQuickView::Ready) {
        qWarning() << m_view->errors();
        return false;
    }
    // m_fit remembers that the size comes from the content, since the first fit() stores a real
    // size in m_size and the size would no longer look empty. Until then the view followed the
    // root object; the resize mode is now turned round, so that the root follows the window size
    // which fit() chooses.
    if (m_size.isEmpty()) {
        // The view's own size, at least the panel's, kept up with its content as it lays out (wrapped
        // text learns its height only once it has its width); the root fills the window as a panel's does.
        m_fit = true;
        m_minimum = minimum;
        m_view->setResizeMode(QQuickView::SizeRootObjectToView);
        fit();
    }
    m_view->show();
    return QTest::qWaitForWindowExposed(m_view.get());
}

QQuickItem *Scene::item(const QString &name) const
{
    // The result is null before a view is loaded or when no item has the name. scrollToEnd() and
    // scrollTo() accept that and do nothing.
    return m_view ? QuickViewTest::findIn(m_view->contentItem(), name) : nullptr;
}

void Scene::fit()
{
    QQuickItem *root = m_view ? m_view->rootObject() : nullptr;
    if (!m_fit || !root)
        return;
    // Rounding up keeps a fraction of a pixel from being cut off. The larger value wins in each
    // direction: content of 351.2 by 412 with a minimum of 352 by 300 gives 352 by 412. The window
    // is resized only on a change, so once the content is at rest further calls do nothing.
    const QSize content(qCeil(root->implicitWidth()), qCeil(root->implicitHeight()));
    const QSize size = content.expandedTo(m_minimum);
    if (size != m_view->size()) {
        m_size = size;
        m_view->resize(size);
    }
}

void Scene::settle()
{
    // One pass is not enough, because the end of one animation or layout can start the next.
    // Twelve jumps of 400 ms pass 4.8 seconds of virtual time without sleeping. Inside a pass the
    // order counts: events first, then the animations, then the size, and last the grab, whose
    // layout the next pass measures.
    for (int i = 0; i < 12; ++i) {
        QCoreApplication::processEvents();
        driver().jump(400);
        fit();
        if (m_view)
            m_view->grabWindow(); // polish and sync what changed
    }
}

QImage Scene::grab()
{
    // Settling once more takes in whatever the caller changed on the scene since stage() returned.
    // Without a view the image is null.
    settle();
    return m_view ? m_view->grabWindow() : QImage();
}

QString Shot::sizeName() const
{
    // A size of 800 by 600 gives "800x600"; an empty one gives "panel", because the real size is
    // not known until the content is laid out.
    return size.isEmpty() ? QStringLiteral("panel") : QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QString Shot::name() const
{
    // The toast shot "error" is called "toast-error-panel". View, state and size together must be
    // unique in the table, or two shots would have the same name.
    return QStringLiteral("%1-%2-%3").arg(view, state, sizeName());
}

const std::vector<Shot> &shots()
{
    // The table is filled on the first call, and the order of these calls is the order of the
    // shots. Later calls return the same vector, so references to its entries stay good as long as
    // nothing is added afterwards.
    if (table.empty()) {
        signInShots();
        pageShots();
        taskShots();
        promptShots();
        voiceShots();
        onboardingShots();
        noticeShots();
        playerShots();
        panelShots();
        chatShots();
        alertShots();
    }
    return table;
}

std::unique_ptr<Scene> stage(const Shot &shot)
{
    auto scene = std::make_unique<Scene>(shot.size);
    // A build function that fails, or one that leaves no window, gives null, and the half-made
    // scene is destroyed on return. Otherwise the caller owns the scene and with it the rig, the
    // fakes and the view, so the picture lasts as long as the scene is kept.
    if (!shot.build(*scene) || !scene->window())
        return nullptr;
    scene->settle();
    return scene;
}

} // namespace Gallery
