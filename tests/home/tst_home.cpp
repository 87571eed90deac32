// The home window: its pages, what it shows for each account state, page requests, the window
// controller, the settings model, the updater's timing, and the views drawn offscreen.
#include "FakeAccountServices.h"
#include "HomeViewHarness.h"
#include "LogCapture.h"
#include "PaletteCheck.h"
#include "account/AuthScreenRules.h"
#include "account/AuthViewModel.h"
#include "app/AppViewModel.h"
#include "app/LanguageCardsModel.h"
#include "app/AppError.h"
#include "home/AccountSession.h"
#include "ai/DictionaryContentModel.h"
#include "ai/SharedSettingsService.h"
#include "ai/StyleContentModel.h"
#include "ai/StyleService.h"
#include "home/HomePages.h"
#include "home/HomeTab.h"
#include "home/HomeViewModel.h"
#include "home/SettingsShortcuts.h"
#include "input/ShortcutsContentModel.h"
#include "home/HomeWindowController.h"
#include "home/SettingsViewModel.h"
#include "home/UpdaterService.h"
#include "input/HotkeyError.h"
#include "input/AccessibilityService.h"
#include "input/HotkeyService.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeAppWindow.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeDesktopOpener.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakeKeyEvents.h"
#include "platform/fake/FakeLoginItem.h"
#include "platform/fake/FakeMicrophoneAccess.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakeUpdater.h"
#include "platform/linux/JsonPreferences.h"
#include "todos/NotesContentModel.h"
#include "todos/NotesService.h"
#include "speech/stt/MicrophonePermissionWindowController.h"
#include "ui/SystemSymbols.h"
#include "ui/Theme.h"
#include "usage/UsageStatsService.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

// Runs the home window's real models and views on fakes: a test changes a fake (session, clock,
// preferences, key grabs), the model reacts through signals, notifications or direct calls, and
// the test compares the model with what the store and the fakes recorded. HomeFixture supplies the
// environment of HomeViewModel, and HomeViewHarness puts that model's view on screen;
// SettingsFixture and ShortcutsPageFixture cover the settings and shortcut models without a
// window. The models keep pointers into the fixtures, so a fixture is declared before its models,
// and a model before the window that shows it.
Q_DECLARE_METATYPE(HotkeyType)

namespace {
// A session whose state the test sets by hand. Checking it just counts the call, so a test can
// tell "the window asked" from "the answer arrived" and choose when, and with what, set() answers.
class FakeSession : public HomeSession {
public:
    AuthState authState() const override { return state; }
    std::optional<bool> hasCompletedOnboarding() const override { return onboarded; }
    // A QCoro task starts running when it is called, and this one awaits nothing, so the count is
    // already raised when the call returns. Tests read checks straight after start() or
    // showWindow() without turning the event loop.
    QCoro::Task<void> checkAuthState() override
    {
        ++checks;
        co_return;
    }
    // On refusal the state stays as it was and changed() is not emitted. The task carries no
    // result either, so the caller has to look at hasCompletedOnboarding() afterwards to learn
    // that it failed.
    QCoro::Task<void> completeOnboarding() override
    {
        ++completions;
        if (completionSucceeds)
            set(AuthState::authenticated, true);
        co_return;
    }
    // Both values are stored before changed() goes out, so a listener that reads the state and the
    // profile sees a matching pair. The signal is sent even when neither value differs.
    void set(AuthState s, std::optional<bool> done)
    {
        state = s;
        onboarded = done;
        Q_EMIT changed();
    }

    AuthState state = AuthState::unknown;
    // Empty means no profile is known, which is different from a known profile with onboarding
    // unfinished (false).
    std::optional<bool> onboarded;
    bool completionSucceeds = true;
    int checks = 0;
    int completions = 0;
};

// Accepts or refuses a new shortcut per action and keeps a list of the accepted ones. Registering
// does nothing and no key can be pressed here; tests that need a press to reach an action use
// ShortcutsPageFixture with the real service instead.
class FakeHotkeys : public HotkeyServiceProtocol {
public:
    void registerHotkey(HotkeyType, const KeyboardShortcut &, Callback) override {}
    void unregisterHotkey(HotkeyType) override {}
    void updateShortcut(HotkeyType slot, const KeyboardShortcut &shortcut) override
    {
        // Throws before the update is noted, so updates holds accepted changes only and its size
        // can be used to count successes.
        if (refused.contains(slot))
            throw HotkeyError(HotkeyError::registrationFailed, -9878);
        updates << qMakePair(slot, shortcut);
    }
    bool isRegistered(HotkeyType) const override { return true; }

    QList<HotkeyType> refused;
    QList<QPair<HotkeyType, KeyboardShortcut>> updates;
};

// The services a settings model needs, all fakes the test can set before make() and read
// afterwards. The accessibility service is left unset; permissionButtons() fills in its own.
struct SettingsFixture {
    FakePreferences defaults;
    FakeHotkeys hotkeys;
    FakeAccessibilityTrust trust;
    FakeLoginItem loginItem;
    FakeMicrophoneAccess microphone;
    FakeDesktopOpener opener;
    // Counts the models built. Through HomeFixture::env() it shows when the home model creates a
    // page's settings model and when it does without one.
    int made = 0;

    // A given store replaces the fixture's preferences and nothing else, which lets a test run the
    // model over a real preferences file. The model receives raw pointers to the members, so the
    // fixture has to outlive what is returned, and so does the store.
    std::unique_ptr<SettingsViewModel> make(Preferences *store = nullptr)
    {
        ++made;
        SettingsViewModel::Services s;
        s.defaults = store ? store : &defaults;
        s.hotkeyService = &hotkeys;
        s.accessibilityTrust = &trust;
        s.loginItem = &loginItem;
        s.microphone = &microphone;
        s.opener = &opener;
        return std::make_unique<SettingsViewModel>(s);
    }
};

// The Customize page over the real settings model and hot-key service, the eight actions bound as
// the app model binds them; presses go through the fake system.
struct ShortcutsPageFixture {
    // The order of the members matters: the hot-key service takes the addresses of the two above
    // it, and the settings model, adapter and page each build on earlier ones. Destruction runs
    // the other way, so the page goes before the adapter it uses and the service goes before its
    // key system.
    FakePreferences defaults;
    FakeHotKeys keys;
    HotkeyService hotkeys{&keys, &defaults};
    std::unique_ptr<SettingsViewModel> settings;
    std::unique_ptr<SettingsShortcuts> adapter;
    std::unique_ptr<ShortcutsContentModel> page;
    QMap<HotkeyType, int> fired;

    // Saves the stored shortcuts before anything reads them: the registrations and the settings
    // model both load from the same preferences, so keys and cards start out in agreement. An
    // action missing from the map gets its default, as load() returns that for an action with
    // nothing saved.
    explicit ShortcutsPageFixture(const QMap<HotkeyType, KeyboardShortcut> &stored = {})
    {
        for (auto it = stored.begin(); it != stored.end(); ++it)
            KeyboardShortcut::save(it.key(), it.value(), &defaults);
        // The callback copies the action, so each registration raises its own counter however
        // often the loop variable changes. It also holds this, so the fixture must stay in place
        // while the service can call it.
        for (HotkeyType slot : SettingsViewModel::builtInSlots())
            hotkeys.registerHotkey(slot, KeyboardShortcut::load(slot, &defaults), [this, slot] { ++fired[slot]; });
        SettingsViewModel::Services s;
        s.defaults = &defaults;
        s.hotkeyService = &hotkeys;
        settings = std::make_unique<SettingsViewModel>(s);
        adapter = std::make_unique<SettingsShortcuts>(settings.get());
        page = std::make_unique<ShortcutsContentModel>(adapter.get(), &hotkeys, &keys, QString());
    }

    // Gives the action's position in the card table, which is also its position in the page's
    // cards() list. Without a card the result is -1, which is not a valid index for caps() or
    // editCard(), so pass actions that have one.
    int cardIndex(HotkeyType slot) const
    {
        const auto &table = ShortcutsContentModel::cardTable();
        for (int i = 0; i < table.size(); ++i)
            if (table[i].slot == slot)
                return i;
        return -1;
    }
    QStringList caps(HotkeyType slot) const
    {
        return page->cards().at(cardIndex(slot)).toMap().value("caps").toStringList();
    }
    // Each action fires on the key its card shows, and only that action does.
    bool everyCardFires()
    {
        // Goes through the actions one at a time and stops at the first disagreement between what
        // the settings model holds, what the card shows and what a key press does.
        for (HotkeyType slot : SettingsViewModel::builtInSlots()) {
            const KeyboardShortcut shown = settings->shortcut(slot);
            // The caps joined with "+" must equal the service's own label for the model's
            // shortcut: the caps "Super" and "G" have to match "Super+G". This catches a card left
            // with an old key after a refused change.
            if (hotkeys.label(shown) != caps(slot).join(u'+'))
                return false;
            // Cleared for each action, so the comparison below sees this press and none from
            // earlier rounds.
            fired.clear();
            if (!keys.press(shown.keyCode, shown.modifiers))
                return false;
            // Lets a callback that is delivered through the event loop run before the counters are
            // read.
            QCoreApplication::processEvents();
            // Comparing the whole map covers three faults at once: the action did not fire, it
            // fired twice, or another action fired as well. For a press to pass, the map must hold
            // this action with the count 1 and no other entry.
            if (fired != QMap<HotkeyType, int>{{slot, 1}})
                return false;
        }
        return true;
    }
};

// Everything a HomeViewModel is built on. The services take the address of a fake in their
// initialisers, so each fake has to be declared above the service that uses it.
struct HomeFixture {
    FakeSession session;
    NotificationCenter notifications;
    SettingsFixture settings;
    FakePreferences usageDefaults;
    UsageStatsService usage{&usageDefaults};
    FakeClock clock;
    FakeUpdater updater;
    UpdaterService updaterService{&updater, &clock};
    // Shared by the style service, the dictionary service and the Dictionary page. It is separate
    // from settings.defaults and usageDefaults, so a write by one of these pages does not show up
    // in the settings or usage stores that other tests inspect.
    FakePreferences stored;
    StyleService styles{&stored};
    SharedSettingsService dictionary{&stored};

    // Returned by value so that a test can replace entries, such as the session, quit or the
    // onboarding factory, before handing it to the model. The two factories hold this, so the
    // fixture must outlive the model.
    HomeViewModel::Environment env()
    {
        HomeViewModel::Environment e;
        e.session = &session;
        e.usageStats = &usage;
        e.notifications = &notifications;
        e.updater = &updaterService;
        e.opener = &settings.opener;
        e.defaults = &settings.defaults;
        e.makeSettingsViewModel = [this] { return settings.make(); };
        e.makePage = [this](HomeTab tab, const HomePageContext &context) { return makePage(tab, context); };
        return e;
    }
    // The app's pages, with the shared services' pages built on fakes.
    HomePage makePage(HomeTab tab, const HomePageContext &context)
    {
        switch (tab) {
        case HomeTab::style:
            return HomePage::withModel("StyleContentView", std::make_unique<StyleContentModel>(&styles));
        case HomeTab::dictionary:
            return HomePage::withModel("DictionaryContentView",
                                       std::make_unique<DictionaryContentModel>(&dictionary, &stored));
        case HomeTab::shortcuts: {
            // The model takes the adapter as a plain pointer, so the adapter is made first and
            // given to the model as a child once the model exists. A QObject deletes its children
            // after the derived destructor has run, so the adapter lives as long as the model can
            // use it.
            auto *adapter = new SettingsShortcuts(context.settings);
            auto model = std::make_unique<ShortcutsContentModel>(adapter, nullptr, nullptr, QString());
            adapter->setParent(model.get());
            return HomePage::withModel("ShortcutsContentView", std::move(model));
        }
        // These two go through makeHomePage(), the same builder the program code offers, with the
        // context passed on unchanged.
        case HomeTab::home:
        case HomeTab::settings:
            return makeHomePage(tab, context);
        // An empty page for the remaining tabs. The home view then draws comingPage for Notes and
        // Tasks, and pageModel() is null on Notes.
        default:
            return {};
        }
    }
    void signInOnboarded() { session.set(HomeSession::AuthState::authenticated, true); }
};

// Gives null when no item has the name. Tests depend on that both ways: they retry until a page's
// item appears, and they check that the item of a page that was left is gone.
QQuickItem *item(QQuickItem *from, const QString &name)
{
    return QuickViewTest::findIn(from, name);
}

// Wraps any value under the key a page request is read from, wrong types included, so that
// tabRequests_data() can build malformed requests with it.
QVariantMap tabInfo(const QVariant &value)
{
    return {{homeTabUserInfoKey, value}};
}
} // namespace

// Each slot with a _data partner runs once per row, and init() runs before every one of those
// runs. Tests share no fixture: each makes its own, so rows can be run alone or in another order.
class TstHome : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void homeTabs();
    void contentState_data();
    void contentState();
    void tabRequests_data();
    void tabRequests();
    void pagesOwnTheirModels();
    void signOutKeepsTheTab();
    void onboardingCompletion();
    void controller();
    void controllerClamp_data();
    void controllerClamp();
    void settingsDefaults();
    void settingsStoredValues_data();
    void settingsStoredValues();
    void launchAtLogin_data();
    void launchAtLogin();
    void handWrittenPreferencesStayAsWritten_data();
    void handWrittenPreferencesStayAsWritten();
    void shortcutUpdates();
    void resetWithOneFailure();
    void pageRefusedDuplicateKeepsTheOldKey();
    void pageResetLeavesEveryCardFiring_data();
    void pageResetLeavesEveryCardFiring();
    void permissionButtons_data();
    void permissionButtons();
    void findLanguage();
    void updaterTiming();
    void homeViewDrawsTheModel();
    void ctrlQQuits_data();
    void ctrlQQuits();
    void homeWindowIgnoresADarkPalette();
    void settingsRowsFollowOneLayout_data();
    void settingsRowsFollowOneLayout();
    void everyTabShowsItsPage();
    void accountScreens();
};

// Qt Test forgets the pattern when a test function ends, so it has to be set again before each
// one. From then on a warning that names the app's QML resources fails the test, even if its own
// checks pass.
void TstHome::init()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/")));
}

// A title is also the text a tab is looked up by, so each has to lead back to its own tab, and
// each icon name must exist in SystemSymbols. The list fixes the order of the sidebar's tabs as
// well as their wording.
void TstHome::homeTabs()
{
    const QStringList titles{"Home", "Notes", "Tasks", "Style", "Dictionary", "Voice", "Prompts", "Customize", "Account", "Settings"};
    QStringList seen;
    for (HomeTab tab : allHomeTabs()) {
        seen << homeTabTitle(tab);
        QCOMPARE(homeTabFromRawValue(homeTabTitle(tab)), std::optional<HomeTab>(tab));
        QVERIFY2(SystemSymbols::contains(homeTabIcon(tab)), qPrintable(homeTabIcon(tab)));
    }
    QCOMPARE(seen, titles);
    QCOMPARE(homeTabIcon(HomeTab::todos), QStringLiteral("checklist"));
    QCOMPARE(homeTabIcon(HomeTab::dictionary), QStringLiteral("character.book.closed"));
    for (const char *text : {"Shortcuts", "Todos", "home", "", "Settings "})
        QVERIFY2(!homeTabFromRawValue(QString::fromUtf8(text)), text);
}

// The account state decides first: unless it is authenticated the sign-in screen shows, even with
// an onboarded profile left over. Once signed in, a missing profile counts as not onboarded, so
// just an explicit true leads to the main pages.
void TstHome::contentState_data()
{
    QTest::addColumn<int>("auth");
    QTest::addColumn<int>("profile"); // -1 none, 0 not onboarded, 1 onboarded
    QTest::addColumn<int>("expected");
    using A = HomeSession::AuthState;
    using S = HomeContentState;
    QTest::newRow("checking, no profile") << int(A::unknown) << -1 << int(S::signIn);
    QTest::newRow("checking, stale profile") << int(A::unknown) << 1 << int(S::signIn);
    QTest::newRow("signed out") << int(A::unauthenticated) << -1 << int(S::signIn);
    QTest::newRow("signed out, profile left") << int(A::unauthenticated) << 1 << int(S::signIn);
    QTest::newRow("signed in, profile fetch failed") << int(A::authenticated) << -1 << int(S::onboarding);
    QTest::newRow("signed in, not onboarded") << int(A::authenticated) << 0 << int(S::onboarding);
    QTest::newRow("signed in, onboarded") << int(A::authenticated) << 1 << int(S::main);
}

void TstHome::contentState()
{
    QFETCH(int, auth);
    QFETCH(int, profile);
    QFETCH(int, expected);
    // Turns the column into the three profile states: -1 becomes empty, 0 becomes false and 1
    // becomes true.
    const std::optional<bool> onboarded = profile < 0 ? std::nullopt : std::optional<bool>(profile == 1);
    QCOMPARE(int(homeContentState(HomeSession::AuthState(auth), onboarded)), expected);
}

// A request counts when the expected key holds a HomeTab value. Text is refused even if it spells
// the title, and so is the enumerator's number, so senders have to wrap the enum with
// QVariant::fromValue().
void TstHome::tabRequests_data()
{
    QTest::addColumn<QVariantMap>("userInfo");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a tab") << tabInfo(QVariant::fromValue(HomeTab::settings)) << "Settings";
    QTest::newRow("no user info") << QVariantMap() << "Home";
    QTest::newRow("no tab entry") << QVariantMap{{"page", QVariant::fromValue(HomeTab::settings)}} << "Home";
    QTest::newRow("the title as text") << tabInfo(QStringLiteral("Settings")) << "Home";
    QTest::newRow("the case name as text") << tabInfo(QStringLiteral("settings")) << "Home";
    QTest::newRow("the number of the case") << tabInfo(int(HomeTab::settings)) << "Home";
    QTest::newRow("empty value") << tabInfo(QVariant()) << "Home";
}

// The model starts on Home, so the rows that expect "Home" show that a malformed request does not
// lead to another page. The title is read right after post(), which means the notification has to
// be handled within that call.
void TstHome::tabRequests()
{
    QFETCH(QVariantMap, userInfo);
    QFETCH(QString, expected);
    HomeFixture f;
    HomeViewModel home(HomeTab::home, f.env());
    f.notifications.post(homeTabChangeRequested, userInfo);
    QCOMPARE(home.selectedTabTitle(), expected);
}

// Follows the number of settings models built: 0 behind the sign-in screen, 1 when signing in
// shows Settings, 2 when Settings is opened again, 4 after Customize and Tasks, and still 4 after
// Home and Notes, which need none. A model is thus tied to one showing of a page and is not kept
// for the next.
void TstHome::pagesOwnTheirModels()
{
    HomeFixture f;
    // Written behind the usage service's back. The value can reach askAICount() when Home shows
    // and reloads, which is how the test sees that the reload happens.
    f.usageDefaults.setInt("usageStats.askAICount", 3);
    HomeViewModel home(HomeTab::settings, f.env());
    // Nothing is built while the sign-in screen shows, not even the Settings page's model.
    QCOMPARE(f.settings.made, 0);
    QVERIFY(!home.pageModel());
    f.signInOnboarded();
    QCOMPARE(f.settings.made, 1);
    QObject *first = home.pageModel();
    QVERIFY(first);

    home.selectTab("Home");
    QVERIFY(!home.pageModel());
    QCOMPARE(f.usage.askAICount(), 3); // the Home page reloads the counters when it shows
    f.usageDefaults.setInt("usageStats.askAICount", 4);
    home.selectTab("Settings");
    QCOMPARE(f.settings.made, 2);
    home.selectTab("Customize");
    home.selectTab("Tasks");
    QCOMPARE(f.settings.made, 4); // each of the three pages makes its own, every time it shows
    home.selectTab("Home");
    // The store was changed to 4 while another page was up; coming back to Home has to pick that
    // up.
    QCOMPARE(f.usage.askAICount(), 4);
    home.selectTab("Notes");
    QVERIFY(!home.pageModel());
    QCOMPARE(f.settings.made, 4);
}

// Signing out changes what the window shows but not the selected tab, which is why a page request
// made in between can take effect at the next sign-in.
void TstHome::signOutKeepsTheTab()
{
    HomeFixture f;
    HomeViewModel home(HomeTab::account, f.env());
    QSignalSpy states(&home, &HomeViewModel::contentStateChanged);
    home.start();
    // start() asked for a check, but the fake session answers nothing by itself, so the state is
    // still unknown and the sign-in screen stays up.
    QCOMPARE(f.session.checks, 1);
    QCOMPARE(home.contentState(), HomeContentState::signIn);
    f.signInOnboarded();
    QCOMPARE(home.contentState(), HomeContentState::main);
    QVERIFY(home.isAuthenticated());
    f.session.set(HomeSession::AuthState::unauthenticated, std::nullopt);
    QCOMPARE(home.contentState(), HomeContentState::signIn);
    // A request while signed out is kept and shows once the pages are back.
    f.notifications.post(homeTabChangeRequested, tabInfo(QVariant::fromValue(HomeTab::settings)));
    f.signInOnboarded();
    QCOMPARE(home.selectedTabTitle(), QStringLiteral("Settings"));
    // Sign-in to main, back to sign-in, and to main again. The page request posted while signed
    // out changes the tab alone and must not add a fourth signal.
    QCOMPARE(states.count(), 3);
}

// Ends the onboarding twice, first with the backend refusing and then accepting. The refusal has
// to leave the user on the same flow with an error, so that a second attempt is possible; the
// success moves on to the main pages and lets the flow go.
void TstHome::onboardingCompletion()
{
    HomeFixture f;
    HomeViewModel::Environment env = f.env();
    int flows = 0;
    std::function<void()> finish;
    // Keeps the callback the model passes in, so the test can end the flow whenever it likes. A
    // bare QObject is enough as the flow, since the model is not asked to show it here.
    env.makeOnboardingFlow = [&](std::function<void()> done) {
        ++flows;
        finish = std::move(done);
        return std::make_unique<QObject>();
    };
    QStringList errors;
    env.showError = [&](const QString &message) { errors << message; };
    HomeViewModel home(HomeTab::home, env);
    QVERIFY(!home.onboardingFlow());
    f.session.set(HomeSession::AuthState::authenticated, false);
    QCOMPARE(home.contentState(), HomeContentState::onboarding);
    // A QPointer becomes null when its object is deleted, so it can tell the model letting go of
    // the flow, which happens at once, from the deletion, which comes later.
    QPointer<QObject> flow = home.onboardingFlow();
    QVERIFY(flow);
    f.session.completionSucceeds = false;
    finish(); // the flow's end
    QCOMPARE(home.contentState(), HomeContentState::onboarding); // the backend refused: still onboarding
    QCOMPARE(errors, QStringList{"Could not finish setting up. Please try again."});
    f.session.completionSucceeds = true;
    finish();
    QCOMPARE(f.session.completions, 2);
    QCOMPARE(home.contentState(), HomeContentState::main);
    // Still the one message from the refusal: the successful attempt must not report anything.
    QCOMPARE(errors.size(), 1);
    QVERIFY(!home.onboardingFlow());
    QTRY_VERIFY(!flow); // released on a later turn, once its view has let go
    // The retry used the flow that was already there; a refused completion does not build a new
    // one, which would throw away the user's place in it.
    QCOMPARE(flows, 1);
}

// Follows one controller through four stages: no view models yet, first opening, a request while
// the window is open, and a request after it was closed. The counts of windows, roots, centrings
// and notifications tell a reused window from a new one.
void TstHome::controller()
{
    HomeFixture f;
    FakeAppWindowFactory windows;
    int roots = 0;
    // Takes the session from the controller and not from the fixture, so the later checks on
    // f.session also show that authViewModel was passed through to the root model.
    HomeWindowController controller(&windows, &f.notifications, [&](HomeTab tab, AppViewModel *, HomeSession *session) {
        ++roots;
        HomeViewModel::Environment env = f.env();
        env.session = session;
        return std::make_unique<HomeViewModel>(tab, env);
    });

    // Before the view models are handed over: an error line and nothing else.
    LogCapture logs;
    // Counts the notifications sent. Building a window must send none, as its root model gets the
    // tab directly; switching an open window must send exactly one.
    QSignalSpy posted(&f.notifications, &NotificationCenter::posted);
    controller.showWindow(HomeTab::home);
    QVERIFY(logs.contains("HomeWindowController: ViewModels not set"));
    QVERIFY(windows.created.isEmpty());
    QCOMPARE(posted.count(), 0);

    controller.appViewModel = reinterpret_cast<AppViewModel *>(&f); // only handed on, never used here
    controller.authViewModel = &f.session;
    controller.showWindow(HomeTab::home);
    QCOMPARE(windows.created.size(), 1);
    FakeAppWindow *window = windows.last();
    QCOMPARE(window->options.title, QStringLiteral("Quorvane"));
    QCOMPARE(window->options.contentSize, QSize(1200, 750));
    QCOMPARE(window->options.minimumSize, QSize(1200, 600));
    QCOMPARE(window->view, QUrl("qrc:/Quorvane/HomeView.qml"));
    QCOMPARE(window->centerCalls, 1);
    QCOMPARE(window->activateCalls, 1);
    QCOMPARE(f.session.checks, 1); // the root view checks the session when it comes on screen
    QCOMPARE(controller.rootViewModel()->selectedTabTitle(), QStringLiteral("Home"));

    // Open: brought forward and switched through the notification; no second window, not re-centred.
    controller.showWindow(HomeTab::settings);
    QCOMPARE(windows.created.size(), 1);
    // Activated a second time but centred just once, so the window stays where the user moved it.
    QCOMPARE(window->activateCalls, 2);
    QCOMPARE(window->centerCalls, 1);
    QCOMPARE(posted.count(), 1);
    QCOMPARE(posted.first().at(0).toString(), homeTabChangeRequested);
    QCOMPARE(requestedHomeTab(posted.first().at(1).toMap()), std::optional<HomeTab>(HomeTab::settings));
    QCOMPARE(controller.rootViewModel()->selectedTabTitle(), QStringLiteral("Settings"));

    // Closed: forgotten; the next request builds a new, centred window on the asked page.
    window->close();
    QVERIFY(!controller.hasWindow());
    // Closing releases the window with a deferred delete, which waits for the event loop. No loop
    // runs at this point, so the pending deletes are delivered by hand before the guarded pointer
    // is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(windows.created.first().isNull());
    controller.showWindow(HomeTab::todos);
    QCOMPARE(windows.created.size(), 2);
    QCOMPARE(windows.last()->centerCalls, 1);
    // One root model per window: two windows were built, and each asked for a session check when
    // it came up, while the switch to Settings in between did neither.
    QCOMPARE(roots, 2);
    QCOMPARE(controller.rootViewModel()->selectedTabTitle(), QStringLiteral("Tasks"));
    QCOMPARE(f.session.checks, 2);
}

// Width and height are raised to the minimum of 1200 x 600 independently, and there is no upper
// limit here: 1000 x 900 becomes 1200 x 900, and 1500 x 800 passes unchanged.
void TstHome::controllerClamp_data()
{
    QTest::addColumn<QSizeF>("proposed");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("both below") << QSizeF(1000, 500) << QSizeF(1200, 600);
    QTest::newRow("narrow only") << QSizeF(1000, 900) << QSizeF(1200, 900);
    QTest::newRow("low only") << QSizeF(1400, 300) << QSizeF(1400, 600);
    QTest::newRow("above") << QSizeF(1500, 800) << QSizeF(1500, 800);
}

void TstHome::controllerClamp()
{
    QFETCH(QSizeF, proposed);
    QFETCH(QSizeF, expected);
    // The clamp works from the proposed size alone, so no window factory, notification centre or
    // root factory is needed.
    HomeWindowController controller(nullptr, nullptr, {});
    QCOMPARE(controller.windowWillResize(proposed), expected);
}

// An empty store has to give usable values without being filled with them. Were the defaults
// written on opening, a later change of a default could no longer reach users who had never chosen
// a value.
void TstHome::settingsDefaults()
{
    SettingsFixture f;
    auto m = f.make();
    QVERIFY(!m->launchAtLogin());
    QVERIFY(m->soundEnabled());
    QVERIFY(!m->preserveFormattingEnabled());
    for (HotkeyType slot : SettingsViewModel::builtInSlots())
        QCOMPARE(m->shortcut(slot), KeyboardShortcut::defaultShortcut(slot));
    QCOMPARE(m->screenshotAIShortcut(), (KeyboardShortcut{0, 0x1100}));
    QCOMPARE(m->translationTargetLanguage().id, QStringLiteral("en"));
    QCOMPARE(m->translationTargetLanguage().flag, QStringLiteral("🇬🇧"));
    // Building the page stores nothing.
    QVERIFY(f.defaults.keys().isEmpty());
    // Already off: building the page touches no login item.
    QVERIFY(f.loginItem.calls.isEmpty());
    QVERIFY(!m->showingAlert());
    QCOMPARE(m->pushToTalkKeyName(), QStringLiteral("Right Ctrl"));
}

// A value of the wrong type is treated as missing: the text "no" leaves the sound on, because on
// is the default, and is not read as off. Language ids match exactly, so "FR" and "xx" both fall
// back to "en".
void TstHome::settingsStoredValues_data()
{
    QTest::addColumn<QVariantMap>("stored");
    QTest::addColumn<bool>("sound");
    QTest::addColumn<QString>("language");
    QTest::newRow("sound off") << QVariantMap{{"soundEnabled", false}} << false << "en";
    QTest::newRow("sound as text") << QVariantMap{{"soundEnabled", "no"}} << true << "en";
    QTest::newRow("formatting as text") << QVariantMap{{"preserveFormattingEnabled", "yes"}} << true << "en";
    QTest::newRow("known language") << QVariantMap{{"translationTargetLanguage", "fr"}} << true << "fr";
    QTest::newRow("unknown language") << QVariantMap{{"translationTargetLanguage", "xx"}} << true << "en";
    QTest::newRow("language in capitals") << QVariantMap{{"translationTargetLanguage", "FR"}} << true << "en";
    QTest::newRow("language as a number") << QVariantMap{{"translationTargetLanguage", 5}} << true << "en";
}

void TstHome::settingsStoredValues()
{
    QFETCH(QVariantMap, stored);
    QFETCH(bool, sound);
    QFETCH(QString, language);
    SettingsFixture f;
    for (auto it = stored.begin(); it != stored.end(); ++it)
        f.defaults.setValue(it.key(), it.value());
    // Taken after the rows' values are stored, so the comparison further down counts just what
    // building and reading the model wrote.
    const int writes = f.defaults.writeCount;
    auto m = f.make();
    QCOMPARE(m->soundEnabled(), sound);
    // The same for all rows: the one that stores the text "yes" must not turn formatting on.
    QVERIFY(!m->preserveFormattingEnabled());
    QCOMPARE(m->translationTargetLanguage().id, language);
    // Shown, never stored back: a value the page cannot use stays as it was written.
    QCOMPARE(f.defaults.writeCount, writes);
    // The store may keep a value in a normalised form, so the original is put through the same
    // step before comparing.
    for (auto it = stored.begin(); it != stored.end(); ++it)
        QCOMPARE(f.defaults.value(it.key()), Preferences::normalized(it.value()));
}

// stored is the preference and registered is what the system really has, and the two may disagree
// when the page opens. calls lists what reaches the login item over the whole row, the opening
// included. In the last row the opening tries to unregister and fails, the switch shows on, and
// the user's "on" then needs no further call but is stored.
void TstHome::launchAtLogin_data()
{
    QTest::addColumn<bool>("stored");
    QTest::addColumn<bool>("registered");
    QTest::addColumn<bool>("failRegister");
    QTest::addColumn<bool>("failUnregister");
    QTest::addColumn<bool>("switchTo"); // then the user flips the switch to this
    QTest::addColumn<bool>("expected");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("turn on") << false << false << false << false << true << true << QStringList{"register"};
    QTest::newRow("turn off") << true << true << false << false << false << false << QStringList{"unregister"};
    // The refused registration puts the switch back to off, and no unregister follows, since
    // nothing was registered.
    QTest::newRow("refused, switch goes back") << false << false << true << false << true << false << QStringList{"register"};
    // Unregistering fails, so the switch returns to on. Registering would fail too, but putting
    // the switch back must not try it; otherwise the two failures could set each other off without
    // end.
    QTest::newRow("fails both ways, ends") << true << true << true << true << false << true << QStringList{"unregister"};
    // Opening the page never switches it on: a stored "on" whose item is gone follows the system.
    QTest::newRow("item removed outside") << true << false << false << false << false << false << QStringList{};
    // A stored "off" with an item present is applied once.
    QTest::newRow("stale item removed") << false << true << false << false << false << false << QStringList{"unregister"};
    // One that cannot be removed leaves the switch on, and the stored "off" as it is until the user acts.
    QTest::newRow("stale item stays") << false << true << false << true << true << true << QStringList{"unregister"};
}

// The login item is prepared before the model is made, because making the model already compares
// the preference with the system. After the user's change the switch, the preference and the
// system have to agree, in the failing rows as well.
void TstHome::launchAtLogin()
{
    QFETCH(bool, stored);
    QFETCH(bool, registered);
    QFETCH(bool, failRegister);
    QFETCH(bool, failUnregister);
    QFETCH(bool, switchTo);
    QFETCH(bool, expected);
    QFETCH(QStringList, calls);
    SettingsFixture f;
    f.defaults.setBool("launchAtLogin", stored);
    f.loginItem.registered = registered;
    f.loginItem.failRegister = failRegister;
    f.loginItem.failUnregister = failUnregister;
    LogCapture logs;
    auto m = f.make();
    QCOMPARE(f.defaults.value("launchAtLogin"), QVariant(stored)); // opening the page stores nothing
    // This stores a value even if the switch already shows it. In the row whose item was removed
    // outside the switch is off at this point, and the stored true still has to become false
    // without a call to the login item.
    m->setLaunchAtLogin(switchTo);
    QCOMPARE(m->launchAtLogin(), expected);
    QCOMPARE(f.defaults.value("launchAtLogin"), QVariant(expected));
    QCOMPARE(f.loginItem.calls, calls);
    QCOMPARE(f.loginItem.registered, expected);
    // Counted, not just looked for: a second message would mean that putting the switch back had
    // run the failing request again.
    if (failRegister || failUnregister)
        QCOMPARE(logs.count("Failed to update launch at login: <private>"), 1);
    else if (!calls.isEmpty())
        QVERIFY(logs.contains(expected ? "Registered for launch at login" : "Unregistered from launch at login"));
}

// Each file holds something a loader might be tempted to tidy, such as a repeated or unknown
// language, a value of the wrong type, or nothing at all. Opening the app must not write the
// tidied form back, nor fill an empty file with defaults.
void TstHome::handWrittenPreferencesStayAsWritten_data()
{
    // Raw bytes, so that the first comparison covers spacing and order as well as the values.
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("plain values") << QByteArray(R"({
    "selectedLanguages": ["de", "xx", "de"],
    "translationTargetLanguage": "fr",
    "soundEnabled": false,
    "preserveFormattingEnabled": true,
    "launchAtLogin": false,
    "customDictionaryWords": ["teh"],
    "customReplacements": {"teh": "the"},
    "usageStats.wordsImproved": 12
})");
    QTest::newRow("wrong types") << QByteArray(R"({"selectedLanguages": "de", "translationTargetLanguage": 5,
 "soundEnabled": "no", "preserveFormattingEnabled": "yes", "launchAtLogin": 1, "customKeyboardShortcut": "ctrl+g",
 "stylePreferences": 3, "customDictionaryWords": "teh", "customReplacements": ["the"], "lumoret_notes": "a note",
 "dictionaryOnboardingDismissed": "yes", "usageStats.improvementsCount": "many"})");
    // The form with a type beside each value, the same shape that a setting saved by the app gets
    // at the end of the test.
    QTest::newRow("typed values loading tidies") << QByteArray(
        R"({"selectedLanguages":{"type":"array","value":["xx","fr","fr"]},)"
        R"("translationTargetLanguage":{"type":"string","value":"zz"},"lumoret_notes":{"type":"data","value":"W3t9XQ=="}})");
    QTest::newRow("nothing stored") << QByteArray("{}");
}

// A start, every page that loads settings opened, a quit: the file is as it was. Then the user
// changes one setting, and only that entry changes.
void TstHome::handWrittenPreferencesStayAsWritten()
{
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    // An unreadable file gives a text that none of the rows contain, so a lost file fails the
    // comparison and cannot pass for an empty one.
    const auto contents = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    };
    {
        // The block closes the file, which flushes it, before the preferences open the same path.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(file) == file.size());
    }
    {
        // Declared first in the block, so the preferences are destroyed last, after the models
        // that use them. The file is compared once the block has ended, and a write made on the
        // way out, by a model or by the store itself, is caught too.
        JsonPreferences prefs(path);
        FakeClock clock;
        FakeHotKeys keys;
        HotkeyService hotkeys(&keys, &prefs);
        StyleService styles(&prefs);
        AppViewModel::Services services;
        services.hotkeyService = &hotkeys;
        services.styleService = &styles;
        AppViewModel::Environment env;
        env.defaults = &prefs;
        env.clock = &clock;
        AppViewModel app(services, env);
        // Home, Style, Dictionary, Notes, and the three pages over the settings model.
        LanguageCardsModel languages(&app);
        UsageStatsService usage(&prefs);
        StyleContentModel style(&styles);
        SharedSettingsService dictionary(&prefs);
        DictionaryContentModel dictionaryPage(&dictionary, &prefs);
        NotesService notes(&prefs, &clock);
        NotesContentModel notesPage(&notes);
        SettingsFixture f;
        // Each model is dropped as soon as it is built, as happens when the user leaves one page
        // for the next.
        for (int page = 0; page < 3; ++page)
            f.make(&prefs);
    }
    QCOMPARE(contents(), file);

    // The new value is the opposite of what the page shows, so there is a real change in each row:
    // a stored false becomes true, while the text "no" is shown as on and becomes false.
    bool sound = false;
    {
        JsonPreferences prefs(path);
        SettingsFixture f;
        auto settings = f.make(&prefs);
        sound = !settings->soundEnabled();
        settings->setSoundEnabled(sound);
    }
    // Takes the original entries and replaces or adds just soundEnabled, in the typed form, for
    // example type "bool" with the value true. The comparison is by JSON object and not by bytes,
    // because saving may lay the file out anew while the other entries have to keep their exact
    // values.
    QJsonObject expected = QJsonDocument::fromJson(file).object();
    expected.insert(QStringLiteral("soundEnabled"),
                    QJsonObject{{QStringLiteral("type"), QStringLiteral("bool")}, {QStringLiteral("value"), sound}});
    QCOMPARE(QJsonDocument::fromJson(contents()).object(), expected);
}

// First a refused change, then an accepted one. A refusal must leave the model and the store on
// the old shortcut and tell the user; storing it anyway would give a key that does nothing after
// the next start.
void TstHome::shortcutUpdates()
{
    SettingsFixture f;
    const KeyboardShortcut old{6, KeyboardShortcut::controlKey};
    KeyboardShortcut::save(HotkeyType::translation, old, &f.defaults);
    auto m = f.make();
    QCOMPARE(m->translationShortcut(), old);
    // The raw stored bytes, so that the later check fails even if the same shortcut were written
    // again in some other form.
    const QByteArray stored = f.defaults.dataValue("translationKeyboardShortcut").value_or(QByteArray());

    LogCapture logs;
    f.hotkeys.refused = {HotkeyType::translation};
    const KeyboardShortcut wanted{17, KeyboardShortcut::cmdKey};
    m->updateTranslationShortcut(wanted);
    QVERIFY(m->showingAlert());
    QCOMPARE(m->alertTitle(), QStringLiteral("Error"));
    QCOMPARE(m->alertMessage(), QStringLiteral("Failed to register translation shortcut. It may be in use by another app."));
    QVERIFY(m->alertIsError());
    QCOMPARE(m->translationShortcut(), old);
    QCOMPARE(f.defaults.dataValue("translationKeyboardShortcut").value_or(QByteArray()), stored);
    QVERIFY(logs.contains("Failed to update translation shortcut: <private>"));

    // The alert is put away first, so that the check after the next update sees whether that
    // update raised one.
    m->setShowingAlert(false);
    f.hotkeys.refused.clear();
    // The combination that Translate was refused goes to Ask AI. It is free, since the failed
    // update left Translate on its old key.
    m->updateAskAIShortcut(wanted);
    QVERIFY(!m->showingAlert());
    QCOMPARE(m->askAIShortcut(), wanted);
    QCOMPARE(KeyboardShortcut::load(HotkeyType::askAI, &f.defaults), wanted);
    QVERIFY(logs.contains("Ask AI shortcut updated to ⌘T"));
}

// One action that cannot take its default must not stop the others: it keeps its stored key, the
// rest move to theirs, and the alert names the one that failed. The fake service does not look for
// duplicates, so all actions can start on the same key here.
void TstHome::resetWithOneFailure()
{
    SettingsFixture f;
    for (HotkeyType slot : SettingsViewModel::builtInSlots())
        KeyboardShortcut::save(slot, {40, KeyboardShortcut::cmdKey}, &f.defaults);
    auto m = f.make();
    f.hotkeys.refused = {HotkeyType::translation};
    LogCapture logs;
    m->resetShortcutsToDefaults();
    // Seven of the eight actions: the fake notes accepted updates only, and Translate's was
    // refused.
    QCOMPARE(f.hotkeys.updates.size(), 7);
    for (HotkeyType slot : SettingsViewModel::builtInSlots()) {
        const KeyboardShortcut expected = slot == HotkeyType::translation ? KeyboardShortcut{40, KeyboardShortcut::cmdKey}
                                                                          : KeyboardShortcut::defaultShortcut(slot);
        QCOMPARE(m->shortcut(slot), expected);
        QCOMPARE(KeyboardShortcut::load(slot, &f.defaults), expected);
    }
    QCOMPARE(m->alertMessage(), QStringLiteral("Failed to register translation shortcut. It may be in use by another app."));
    // The closing line is logged even though one action kept its old key, so the log alone does
    // not show a complete reset; the alert carries the failure.
    QCOMPARE(logs.messages("hotkey").last(), QStringLiteral("All shortcuts reset to defaults"));
}

// Two ways a recorded key can be refused: another of the app's actions has it, or another program
// does. The message differs, but in both cases the action keeps its old key and that key must
// still fire, which would not hold if the old one were released before the new one was secured.
void TstHome::pageRefusedDuplicateKeepsTheOldKey()
{
    ShortcutsPageFixture f;
    // controlKey is drawn as Super on the cards, as the caps checked below show for Improve
    // Grammar's default; cmdKey gives the combinations named with Ctrl.
    const KeyboardShortcut superT{17, KeyboardShortcut::controlKey};
    // Improve Grammar's card: Translate's Super+T recorded and saved.
    f.page->editCard(f.cardIndex(HotkeyType::textImprovement));
    QVERIFY(f.page->showModal());
    Q_EMIT f.page->editing()->saveRequested(superT);
    QCOMPARE(f.page->alertMessage(), QStringLiteral("This shortcut is already used by Translate Text."));
    QCOMPARE(f.caps(HotkeyType::textImprovement), (QStringList{"Super", "G"}));
    // The store is checked as well as the card, because a wrongly saved shortcut would not show
    // until the next start.
    QCOMPARE(KeyboardShortcut::load(HotkeyType::textImprovement, &f.defaults), KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement));
    QVERIFY(f.everyCardFires());

    // Another program holding the combination keeps the old text, and the old key too.
    f.page->dismissAlert();
    f.page->setShowModal(false);
    // From here on the fake system refuses this exact pair of key and modifiers; the registrations
    // made earlier are not affected.
    f.keys.refused[{40, KeyboardShortcut::controlKey}] = -9878;
    f.page->editCard(f.cardIndex(HotkeyType::textImprovement));
    Q_EMIT f.page->editing()->saveRequested({40, KeyboardShortcut::controlKey});
    QCOMPARE(f.page->alertMessage(), QStringLiteral("Failed to register shortcut. It may be in use by another app."));
    QVERIFY(f.everyCardFires());
}

void TstHome::pageResetLeavesEveryCardFiring_data()
{
    using Stored = QMap<HotkeyType, KeyboardShortcut>;
    QTest::addColumn<Stored>("stored");
    QTest::addColumn<bool>("refuseDefaultOfImprove");
    QTest::addColumn<QString>("alert");
    const KeyboardShortcut ctrlShiftK{40, KeyboardShortcut::cmdKey | KeyboardShortcut::shiftKey};
    const KeyboardShortcut superG{5, KeyboardShortcut::controlKey};
    const KeyboardShortcut superT{17, KeyboardShortcut::controlKey};
    const KeyboardShortcut superK{40, KeyboardShortcut::controlKey};
    // Improve's default, Super+G, is in Translate's hands when the reset starts. Giving out the
    // defaults one by one would collide, so Translate has to let go of it before Improve can take
    // it; afterwards every action is on its default.
    QTest::newRow("a default another action still holds")
        << Stored{{HotkeyType::textImprovement, ctrlShiftK}, {HotkeyType::translation, superG}} << false << QString();
    QTest::newRow("a default another program holds")
        << Stored{{HotkeyType::textImprovement, ctrlShiftK}, {HotkeyType::translation, superG}} << true
        << "Failed to register shortcut. It may be in use by another app.";
    // Translate gets back its default, Super+T, which was Improve's old key, while Improve is
    // refused Super+G. Simply returning Improve to its old key would put two actions on Super+T,
    // so it has to end on some other key that works and that its card shows.
    QTest::newRow("the refused action's old key went to another")
        << Stored{{HotkeyType::textImprovement, superT}, {HotkeyType::translation, superK}} << true
        << "Failed to register shortcut. It may be in use by another app.";
}

// Does not fix which key a refused action ends on; it demands that the cards, the store and the
// keys that fire agree, and that the alert tells of a refusal.
void TstHome::pageResetLeavesEveryCardFiring()
{
    using Stored = QMap<HotkeyType, KeyboardShortcut>;
    QFETCH(Stored, stored);
    QFETCH(bool, refuseDefaultOfImprove);
    QFETCH(QString, alert);
    ShortcutsPageFixture f(stored);
    // Checked before the reset as well, so that a failure afterwards can be put down to the reset.
    QVERIFY(f.everyCardFires());
    // Set after the fixture is built: in one of the rows Translate is given this very combination
    // at the start, and refusing it earlier would spoil the setup.
    if (refuseDefaultOfImprove)
        f.keys.refused[{5, KeyboardShortcut::controlKey}] = -9878;
    f.page->resetToDefaults();
    QCOMPARE(f.page->alertMessage(), alert);
    QVERIFY(f.everyCardFires());
    // What the cards show is what is stored.
    for (HotkeyType slot : SettingsViewModel::builtInSlots())
        QCOMPARE(KeyboardShortcut::load(slot, &f.defaults), f.settings->shortcut(slot));
    // An empty alert means nothing was refused, and then each action has to be on its default, not
    // merely on some key that works.
    if (alert.isEmpty()) {
        for (HotkeyType slot : SettingsViewModel::builtInSlots())
            QCOMPARE(f.settings->shortcut(slot), KeyboardShortcut::defaultShortcut(slot));
    }
}

// Help is expected when no settings program starts. In the last row one would start, but the
// session cannot allow key presses, so the button must not open it and the help shows at once.
void TstHome::permissionButtons_data()
{
    QTest::addColumn<bool>("microphone"); // else accessibility
    QTest::addColumn<bool>("grantable");  // the session can allow key presses at all
    QTest::addColumn<bool>("opens");      // a settings program starts
    QTest::addColumn<int>("openCalls");
    QTest::addColumn<bool>("help");
    QTest::newRow("microphone: sound settings open") << true << true << true << 1 << false;
    QTest::newRow("microphone: no sound settings program") << true << true << false << 1 << true;
    QTest::newRow("accessibility: settings open") << false << true << true << 1 << false;
    QTest::newRow("accessibility: no settings program") << false << true << false << 1 << true;
    // Nothing opened would help, so nothing is opened.
    QTest::newRow("accessibility: session cannot allow key presses") << false << false << true << 0 << true;
}

// A permission's button opens the desktop's settings; where nothing can, its row says what to do
// instead and the log says so. A later press that opens something takes the help away.
void TstHome::permissionButtons()
{
    QFETCH(bool, microphone);
    QFETCH(bool, grantable);
    QFETCH(bool, opens);
    QFETCH(int, openCalls);
    QFETCH(bool, help);
    SettingsFixture f;
    FakeClock clock;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    // The real service on fakes, handed over beside the trust object, so the press passes through
    // the same model code as in the app.
    AccessibilityService accessibility(pasteboard, keys, f.trust, clock);
    f.trust.trusted = false;
    f.trust.canBeTrustedHere = grantable;
    // One column sets the answer for both permissions, since a row presses just one of the two
    // buttons.
    f.trust.openResult = opens;
    f.opener.settingsOpen = opens;
    f.microphone.granted = false;
    SettingsViewModel::Services services;
    services.defaults = &f.defaults;
    services.accessibilityService = &accessibility;
    services.accessibilityTrust = &f.trust;
    services.loginItem = &f.loginItem;
    services.microphone = &f.microphone;
    services.opener = &f.opener;
    SettingsViewModel m(services);
    QSignalSpy changed(&m, &SettingsViewModel::permissionHelpChanged);
    LogCapture logs;

    // The help text is taken from the place that owns it, so the Settings page cannot drift away
    // from the wording used for the same trouble elsewhere.
    const QString expected = !help ? QString()
        : microphone               ? MicrophonePermissionWindowController::byHandHelp()
                                   : AppError::accessibilityNotEnabledError().errorDescription();
    const char *warning = microphone ? "No sound settings program could be opened; the Settings page now says how to "
                                       "choose a microphone by hand"
                                     : "No settings can allow synthetic key presses here; the Settings page now says "
                                       "what is needed";
    const auto press = [&] { microphone ? m.openMicrophoneSettings() : m.openAccessibilitySettings(); };
    press();
    QCOMPARE(microphone ? f.opener.panes.size() : f.trust.openCalls, openCalls);
    QCOMPARE(microphone ? m.microphoneHelp() : m.accessibilityHelp(), expected);
    // The other permission's row must stay without help, whichever button was pressed.
    QCOMPARE(microphone ? m.accessibilityHelp() : m.microphoneHelp(), QString());
    // One press changes the help once at most; when settings opened there was no help before or
    // after, so no signal is due.
    QCOMPARE(changed.size(), help ? 1 : 0);
    QCOMPARE(logs.count(QString::fromUtf8(warning)), help ? 1 : 0);

    // The row whose session cannot allow key presses is left out, because there a second press
    // still opens nothing and the help has to stay.
    if (help && grantable) {
        f.trust.openResult = f.opener.settingsOpen = true;
        press();
        QCOMPARE(microphone ? m.microphoneHelp() : m.accessibilityHelp(), QString());
    }
}

// An id is matched exactly, case included. An unknown id, an empty one and an empty list all give
// null, so callers have to check before they use the result.
void TstHome::findLanguage()
{
    QCOMPARE(findLanguageById(availableLanguages(), "en")->name, QStringLiteral("English"));
    QVERIFY(!findLanguageById(availableLanguages(), "EN"));
    QVERIFY(!findLanguageById(availableLanguages(), ""));
    QVERIFY(!findLanguageById({}, "en"));
}

// The quiet check comes 20 s after the service is made: 5 s + 14.999 s is still too early, and the
// last millisecond sets it off. The user's own check at 5 s neither replaces nor delays it, and
// ten more minutes bring no second one.
void TstHome::updaterTiming()
{
    FakeClock clock;
    FakeUpdater updater;
    UpdaterService service(&updater, &clock);
    clock.advance(5s);
    service.checkForUpdates(); // asked before the quiet check: answered at once
    QCOMPARE(updater.userChecks, 1);
    QCOMPARE(updater.backgroundChecks, 0);
    clock.advance(14999ms);
    QCOMPARE(updater.backgroundChecks, 0);
    clock.advance(1ms);
    QCOMPARE(updater.backgroundChecks, 1);
    clock.advance(10min);
    QCOMPARE(updater.backgroundChecks, 1); // once per launch

    // Gone before the 20 s: no check.
    FakeUpdater second;
    { UpdaterService shortLived(&second, &clock); }
    // The service went at the end of its block, before its 20 s were up. Its timer must have gone
    // with it, as a late callback would reach an object that no longer exists.
    clock.advance(30s);
    QCOMPARE(second.backgroundChecks, 0);
    QVERIFY(!appVersionString().isEmpty());

    // Nothing to check quietly (the package manager's updater): no timer wakes the app at all,
    // and a check the user asks for is still answered.
    FakeClock quietClock;
    FakeUpdater packaged;
    // Set before the service is made, because it is on construction that the service decides
    // whether to start a timer.
    packaged.background = false;
    UpdaterService packagedService(&packaged, &quietClock);
    QCOMPARE(quietClock.pendingTimers(), 0);
    quietClock.advance(30s);
    QCOMPARE(packaged.backgroundChecks, 0);
    packagedService.checkForUpdates();
    QCOMPARE(packaged.userChecks, 1);
}

// Takes the same window under a light palette, a dark one left alone and a dark one with the app's
// own colours forced, then compares the pictures pixel by pixel.
void TstHome::homeWindowIgnoresADarkPalette()
{
    HomeFixture f;
    HomeViewModel home(HomeTab::home, f.env());
    HomeViewHarness window;
    QVERIFY(window.show(&home));
    f.signInOnboarded();
    QTRY_VERIFY(item(window.root(), "homePage"));
    const PaletteCheck::Shots shots = PaletteCheck::shoot([&] { return window.view.grabWindow(); });
    // Two null images compare as equal, so without this a failed grab could pass the last check.
    QVERIFY(!shots.light.isNull());
    QVERIFY(shots.darkPlain != shots.light); // a dark scheme left alone reaches the window's controls
    QVERIFY(shots.darkForced == shots.light);
}

// One walk through the window with real clicks, checking both directions: what the models hold is
// drawn, and what the user presses reaches the right model or fake.
void TstHome::homeViewDrawsTheModel()
{
    HomeFixture f;
    // Set before signing in, as the Settings page reads the permissions when its model is built.
    f.settings.trust.trusted = true;
    f.settings.microphone.granted = false;
    HomeViewModel home(HomeTab::home, f.env());
    HomeViewHarness window;
    QVERIFY(window.show(&home));
    QQuickView &view = window.view;
    QQuickItem *root = view.rootObject();
    QVERIFY(item(root, "signInScreen"));

    f.signInOnboarded();
    QTRY_VERIFY(item(root, "homePage"));
    auto *settingsButton = item(root, "sidebarButton_Settings");
    QVERIFY(settingsButton);
    // A click right of the title, on the row's blank part, still selects it.
    const QPointF blank = settingsButton->mapToScene(QPointF(settingsButton->width() - 8, settingsButton->height() / 2));
    // A real click at a point 8 from the button's right edge, so the test covers the area that
    // takes the mouse and not just the handler.
    QTest::mouseClick(&view, Qt::LeftButton, {}, blank.toPoint());
    QCOMPARE(home.selectedTabTitle(), QStringLiteral("Settings"));
    QQuickItem *page = nullptr;
    // The assignment runs again on every retry, so page is set to the item once it exists and can
    // be used below.
    QTRY_VERIFY((page = item(root, "settingsPage")));
    QTRY_VERIFY(item(page, "versionLine"));
    QCOMPARE(item(page, "versionLine")->property("text").toString(), "Version " + appVersionString());
    // Accessibility granted, microphone not: one "Enabled", one "Grant Access".
    auto *accessibility = item(page, "accessibilityRow");
    auto *microphone = item(page, "microphoneRow");
    QVERIFY(item(accessibility, "enabledLabel")->isVisible());
    QVERIFY(!item(accessibility, "grantAccess")->isVisible());
    auto *grant = item(microphone, "grantAccess");
    QVERIFY(grant->isVisible());
    // Emits the button's signal directly. Where the button sits does not matter here, just what it
    // is connected to.
    QMetaObject::invokeMethod(grant, "clicked");
    QCOMPARE(f.settings.opener.panes, QList<DesktopOpener::SettingsPane>{DesktopOpener::SettingsPane::microphone});
    QVERIFY(!item(page, "microphoneHelp")->isVisible());
    // No sound settings program: the way by hand shows under the row.
    f.settings.opener.settingsOpen = false;
    QMetaObject::invokeMethod(grant, "clicked");
    QTRY_VERIFY(item(page, "microphoneHelp")->isVisible());
    QCOMPARE(item(page, "microphoneHelp")->property("text").toString(), MicrophonePermissionWindowController::byHandHelp());

    // The sound switch writes through the page's model.
    auto *soundRow = item(page, "soundEnabledRow");
    auto *toggle = item(soundRow, "toggle");
    QVERIFY(toggle->property("checked").toBool());
    // Clicks the middle of the switch, mapped to the window's coordinates; the stored value then
    // shows that the way from the mouse through the page's model to the preferences is whole.
    QTest::mouseClick(&view, Qt::LeftButton, {}, toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2)).toPoint());
    QTRY_COMPARE(f.settings.defaults.value("soundEnabled"), QVariant(false));

    // Notices and updates go through the root model.
    QMetaObject::invokeMethod(item(page, "checkNow"), "clicked");
    QCOMPARE(f.updater.userChecks, 1);
    home.openPrivacyPolicy();
    QCOMPARE(f.settings.opener.urls.last(), QUrl("https://quorvane.app/privacy"));

    // A page request arriving as a notification switches the page on screen.
    f.notifications.post(homeTabChangeRequested, tabInfo(QVariant::fromValue(HomeTab::notes)));
    QTRY_VERIFY(item(root, "comingPage"));
    // The old page's item must be gone and not merely hidden, as its model goes with the page.
    QVERIFY(!item(root, "settingsPage"));
}

// The rows with a field matter most: a text field with the keyboard sees the key first and could
// swallow it, and a dialog could keep it from the window's shortcut.
void TstHome::ctrlQQuits_data()
{
    QTest::addColumn<QString>("shows");
    QTest::addColumn<QString>("keyboard"); // the item that has it; empty: none in particular
    QTest::newRow("sign-in screen") << "signInScreen" << "";
    QTest::newRow("onboarding") << "onboardingScreen" << "";
    QTest::newRow("a page") << "homePage" << "";
    QTest::newRow("typing in a page's field") << "dictionaryContentView" << "searchField";
    QTest::newRow("typing in the Add Word dialog") << "dictionaryContentView" << "wordField";
}

// Ctrl+Q in the home window quits as the tray menu's Quit does (the window's root model hands it
// on), whatever the window shows and wherever its keyboard is.
void TstHome::ctrlQQuits()
{
    QFETCH(QString, shows);
    QFETCH(QString, keyboard);
    HomeFixture f;
    HomeViewModel::Environment env = f.env();
    int quits = 0;
    // Counts the requests in place of ending the program, which would take the test down with it.
    env.quit = [&] { ++quits; };
    HomeViewModel home(shows == u"dictionaryContentView" ? HomeTab::dictionary : HomeTab::home, env);
    HomeViewHarness window;
    QVERIFY(window.show(&home));
    // Shortcuts and active focus work in the active window alone, so the keys are held back until
    // the system has made this one active.
    window.view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&window.view));
    // The sign-in row leaves the session as it is. For onboarding the user is signed in with the
    // profile set to false, and for the pages with true.
    if (shows != u"signInScreen")
        f.session.set(HomeSession::AuthState::authenticated, shows != u"onboardingScreen");
    QTRY_VERIFY(window.item(shows));
    // The word field belongs to the Add Word dialog, so the dialog has to be opened first; it is
    // expected to give the field the keyboard itself, while the search field is focused by hand.
    if (keyboard == u"wordField")
        QuickViewTest::click(window.view, window.item("addWordButton"));
    else if (!keyboard.isEmpty())
        window.item(keyboard)->forceActiveFocus();
    // The item is looked up again on each retry, because the dialog's field may not exist yet on
    // the first.
    if (!keyboard.isEmpty())
        QTRY_VERIFY(window.item(keyboard) && window.item(keyboard)->hasActiveFocus());

    QTest::keyClick(&window.view, Qt::Key_Q, Qt::ControlModifier);
    QCOMPARE(quits, 1);
    QTest::keyClick(&window.view, Qt::Key_Q);
    QCOMPARE(quits, 1); // Q alone is a letter
}

// The smallest size is the window's minimum and the default its opening size, the same numbers
// that controller() expects.
void TstHome::settingsRowsFollowOneLayout_data()
{
    QTest::addColumn<QSize>("size");
    QTest::newRow("smallest") << QSize(1200, 600);
    QTest::newRow("default") << QSize(1200, 750);
}

// Every row of the Settings page: its symbol in a frame 24 wide, the title 12 beside it, and its
// control at the card's right edge, whatever the window's size; the name and version 16 beside the logo.
void TstHome::settingsRowsFollowOneLayout()
{
    QFETCH(QSize, size);
    HomeFixture f;
    f.settings.trust.trusted = true;
    f.settings.microphone.granted = false;
    HomeViewModel home(HomeTab::settings, f.env());
    HomeViewHarness window;
    QVERIFY(window.show(&home));
    window.view.resize(size);
    f.signInOnboarded();
    QQuickItem *page = nullptr;
    QTRY_VERIFY((page = item(window.root(), "settingsPage")));
    // Waits for one of the lower rows, so that the page's content is there before its parts are
    // measured.
    QTRY_VERIFY(item(page, "updatesRow"));
    // Grabbing draws a frame, so the layout is settled before the positions are read; the picture
    // itself is not compared.
    const QImage shot = window.view.grabWindow();
    // Saves the picture when the variable names a folder, for looking at by eye. Without it
    // nothing is written.
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty())
        shot.save(QStringLiteral("%1/settings-%2x%3.png").arg(dir).arg(size.width()).arg(size.height()));

    for (const QString name : {"launchAtLoginRow", "soundEnabledRow", "preserveFormattingEnabledRow", "pushToTalkRow",
                               "accessibilityRow", "microphoneRow", "privacyLink", "termsLink", "updatesRow"}) {
        QQuickItem *row = item(page, name);
        QVERIFY2(row, qPrintable(name));
        QQuickItem *icon = item(row, "rowIcon");
        QQuickItem *title = item(row, "rowTitle");
        QQuickItem *controls = item(row, "rowControls");
        QVERIFY2(icon && title && controls, qPrintable(name));
        // Maps an item's own rectangle into the row, so the numbers stay comparable however deeply
        // each row nests its parts.
        const auto inRow = [row](QQuickItem *i) { return i->mapRectToItem(row, QRectF(0, 0, i->width(), i->height())); };
        QCOMPARE(inRow(icon).left(), 16.0);
        QCOMPARE(inRow(icon).width(), 24.0);
        // 52 is the margin of 16, the symbol's frame of 24 and the gap of 12. Half a pixel is
        // allowed for positions that do not fall on whole ones.
        QVERIFY2(qAbs(inRow(title).left() - 52) < 0.5, qPrintable(name + ": title at " + QString::number(inRow(title).left())));
        // An empty group of controls could sit at the right place and pass, so its width is
        // checked too. In a row 800 wide, the controls have to end at 784.
        QVERIFY2(controls->width() > 0 && qAbs(inRow(controls).right() - (row->width() - 16)) < 0.5,
                 qPrintable(name + ": controls end at " + QString::number(inRow(controls).right())));
        // A title whose natural width is greater than the width it was given would be cut off or
        // shortened.
        QVERIFY(title->property("implicitWidth").toReal() <= title->width() + 0.5); // the title shows whole
    }
    const auto inScene = [](QQuickItem *i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
    QVERIFY(item(page, "aboutLogo"));
    const QRectF logo = inScene(item(page, "aboutLogo"));
    QCOMPARE(logo.width(), 48.0);
    for (const QString name : {"productName", "versionLine"}) {
        QVERIFY2(item(page, name), qPrintable(name));
        const qreal left = inScene(item(page, name)).left();
        // The text is measured against the logo's right edge and not the page, so the gap of 16 is
        // checked wherever the window's size puts the group.
        QVERIFY2(qAbs(left - (logo.right() + 16)) < 0.5,
                 qPrintable(QStringLiteral("%1 at %2, the logo ends at %3").arg(name).arg(left).arg(logo.right())));
    }
    QCOMPARE(item(item(page, "pushToTalkRow"), "rowSubtitle")->property("text").toString(),
             QStringLiteral("Hold it to dictate; README says how to change it"));
    // The symbol is the first child of its frame, and the path of its source is the symbol's name
    // after a slash.
    const QUrl privacyIcon = item(item(page, "privacyLink"), "rowIcon")->childItems().first()->property("source").toUrl();
    QCOMPARE(privacyIcon.path(), QStringLiteral("/hand.raised"));
}

// Visits pages of different kinds one after another, so a page that kept the model or properties
// of the one before would fail or raise a QML warning, which init() turns into a failure.
void TstHome::everyTabShowsItsPage()
{
    HomeFixture f;
    HomeViewModel home(HomeTab::style, f.env());
    HomeViewHarness window;
    QVERIFY(window.show(&home));
    QQuickView &view = window.view;
    f.signInOnboarded();
    QQuickItem *root = view.rootObject();
    QTRY_VERIFY(item(root, "styleContentView"));
    // Each page is built with its own model, whatever page came before; two pages still to come
    // in a row each show their own title.
    const QList<QPair<QString, QString>> pages{{"Dictionary", "dictionaryContentView"},
                                               {"Customize", "shortcutsContentView"},
                                               {"Settings", "settingsPage"},
                                               {"Notes", "comingPage"},
                                               {"Tasks", "comingPage"},
                                               {"Style", "styleContentView"},
                                               {"Home", "homePage"}};
    for (const auto &[title, name] : pages) {
        home.selectTab(title);
        QQuickItem *page = nullptr;
        // Notes and Tasks are drawn by the same item name, so the title is compared too; otherwise
        // the Notes page still on screen would pass for Tasks.
        QTRY_VERIFY2((page = item(root, name)) && (name != u"comingPage" || page->property("title") == title),
                     qPrintable(title));
    }
    // The Customize page saves through the page's settings model; a refusal is told by its alert.
    home.selectTab("Customize");
    QVERIFY(qobject_cast<ShortcutsContentModel *>(home.ownPageModel()));
    // A second adapter over the settings model the page uses, so a change made here takes the same
    // path as one made on the page.
    SettingsShortcuts shortcuts(home.settingsViewModel());
    QVERIFY(shortcuts.updateShortcut(HotkeyType::askAI, {40, 0x100}));
    QCOMPARE(home.settingsViewModel()->askAIShortcut(), (KeyboardShortcut{40, 0x100}));
    // Refused from this point on, after Ask AI's change was accepted: the same adapter has to
    // report a success as true and a refusal as false with a text for the alert.
    f.settings.hotkeys.refused << HotkeyType::translation;
    QVERIFY(!shortcuts.updateShortcut(HotkeyType::translation, {41, 0x100}));
    QVERIFY(!shortcuts.alertMessage().isEmpty());
    // Signing out drops the page and its models.
    f.session.set(HomeSession::AuthState::unauthenticated, std::nullopt);
    // The model drops the page at once, while the view follows later, which is why the sign-in
    // screen is waited for and these two are not.
    QVERIFY(!home.ownPageModel());
    QVERIFY(home.pageView().isEmpty());
    QTRY_VERIFY(item(root, "signInScreen"));
}

// The window over the real auth view model (on fake services): the sign-in screen, the account
// page, signing out, and a reset link that would end the signed-in session.
void TstHome::accountScreens()
{
    HomeFixture f;
    FakeAccountService service;
    FakeUserProfileService profiles;
    AuthViewModel auth(&service, &profiles, &f.clock, nullptr);
    // Lets the real auth view model serve as the session the home model expects, so the state
    // changes here come from signing in and out and not from FakeSession::set().
    AccountSession session(&auth);
    HomeViewModel::Environment env = f.env();
    env.session = &session;
    env.auth = &auth;
    env.makeAuthScreen = [&] { return std::make_unique<AuthScreenModel>(&f.clock, [] {}, [] {}); };
    // Replaces the Account page alone and passes the other tabs to the fixture.
    env.makePage = [&](HomeTab tab, const HomePageContext &context) {
        if (tab != HomeTab::account)
            return f.makePage(tab, context);
        HomePage page;
        page.view = "AccountContentView";
        page.model = std::make_unique<AuthScreenModel>(&f.clock, [] {}, [] {});
        // Reads the model's address, so it has to come after the model is made. The page keeps
        // ownership, and the view gets the pointer as a property.
        page.properties = {{"auth", QVariant::fromValue(context.auth)}, {"screen", QVariant::fromValue(page.model.get())}};
        return page;
    };
    HomeViewModel home(HomeTab::account, env);
    HomeViewHarness window;
    QVERIFY(window.show(&home));
    QQuickView &view = window.view;
    QQuickItem *root = view.rootObject();
    // Nobody has asked for the stored session yet, as start() is called further down, so the
    // window opens on the sign-in screen.
    QVERIFY(item(root, "authContentView"));

    // The start-up check finds an onboarded user: the Account page shows.
    service.restoreUser = User{};
    service.restoreUser->id = "U1";
    service.restoreUser->email = "ada@example.com";
    profiles.profile = UserProfile{};
    // The same id as the restored user, so that the profile belongs to the account that comes
    // back.
    profiles.profile->userId = "U1";
    profiles.profile->hasCompletedOnboarding = true;
    home.start();
    QTRY_VERIFY(item(root, "accountContentView"));
    // The user has no more than an id and an address, so the address serves as the title.
    QCOMPARE(item(root, "userTitle")->property("text").toString(), "ada@example.com");

    // A reset link now asks before it ends this session; cancelling keeps everything.
    auth.handleResetPasswordDeepLink(QString(32, u'a'));
    QQuickItem *alert = nullptr;
    QTRY_VERIFY((alert = item(root, "resetLinkSwitchAlert")));
    QVERIFY(alert->isVisible());
    auth.cancelResetLinkAccountSwitch();
    // Cancelling takes the alert off the screen and leaves the account page in place, which shows
    // that the session was not ended while the question was open.
    QTRY_VERIFY(!item(root, "resetLinkSwitchAlert"));
    QVERIFY(item(root, "accountContentView"));

    // Signing out returns to the sign-in screen; the tab is kept for the next sign-in.
    QQuickItem *signOut = item(root, "signOutButton");
    QTest::mouseClick(&view, Qt::LeftButton, {}, signOut->mapToScene(QPointF(signOut->width() / 2, signOut->height() / 2)).toPoint());
    QTRY_VERIFY(item(root, "authContentView"));
    QCOMPARE(home.selectedTabTitle(), QStringLiteral("Account"));
    // The account page's model is gone by the time the sign-in screen shows, so nothing of the
    // signed-out user's page is kept, although the tab is.
    QVERIFY(!home.ownPageModel());
}

QTEST_MAIN(TstHome)
#include "tst_home.moc"
