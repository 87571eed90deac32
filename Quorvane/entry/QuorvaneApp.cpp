/*
 * Builds the running application around a tray icon and routes input to it. start() creates the
 * menu and tray, ties the icon to the app model's state, test-loads a QML view, then makes the
 * session, the home window controller and the delegate, which is handed the other two, and ends
 * with the launch sequence. Afterwards control comes in three ways: state changes redraw the icon,
 * a chosen menu id goes through menuItemChosen(), and messages from a second start go through
 * handleMessage().
 */
#include "QuorvaneApp.h"

#include "account/AuthViewModel.h"
#include "ai/AIClient.h"
#include "ai/Language.h"
#include "app/AppViewModel.h"
#include "app/LoadingIndicatorController.h"
#include "platform/Clock.h"
#include "entry/AppDelegate.h"
#include "entry/MenuBarMenu.h"
#include "entry/SessionRestore.h"
#include "entry/StartNotice.h"
#include "home/AccountSession.h"
#include "home/HomePages.h"
#include "home/HomeViewModel.h"
#include "home/HomeWindowController.h"
#include "home/MakerWebsite.h"
#include "home/SettingsViewModel.h"
#include "home/UpdaterService.h"
#include "input/HotkeyService.h"
#include "input/KeyboardShortcut.h"
#include "net/QtHttpTransport.h"
#include "onboarding/OnboardingFlowModel.h"
#include "platform/AppWindow.h"
#include "platform/DesktopOpener.h"
#include "platform/InstanceChannel.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "prompts/CustomShortcutServiceProtocol.h"
#include "speech/tts/TTSCoordinator.h"
#include "todos/ToDoService.h"
#include "ui/SystemSymbols.h"
#include "ui/Theme.h"
#include "ui/ToastWindowController.h"
#include "usage/AnalyticsService.h"
#include "usage/UsageStatsService.h"

#include <QApplication>
#include <QCursor>
#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QSystemTrayIcon>

namespace {
// Late enough for the tray host to have embedded the icon: the start itself stays as quick.
constexpr std::chrono::milliseconds kPrepareNoticesAfter{200};
} // namespace

QuorvaneApp::QuorvaneApp(InstanceChannel *instanceChannel, QQmlEngine *engine, QObject *parent)
    : QObject(parent), m_instanceChannel(instanceChannel), m_engine(engine)
{
}

QuorvaneApp::~QuorvaneApp()
{
    // m_homeWindow is set only once start() has got past the QML probe, so after a failed start
    // the app model is left alone. Otherwise it holds this object as its way to the home window,
    // and that pointer must be cleared before the object goes.
    if (m_homeWindow)
        AppViewModel::shared().setHomeWindow(nullptr);
}

// Idle returns a plain name that doesn't pass through symbolName(). updateTrayIcon() compares
// against exactly that string to pick the bundled image, so the two must change together.
QString QuorvaneApp::menuBarSymbolName(const AppState &state)
{
    switch (state.kind()) {
    case AppState::idle:
        return QStringLiteral("MenuBarIcon");
    case AppState::checkingPermissions:
    case AppState::readingText:
        return symbolName("text.magnifyingglass");
    case AppState::fixingGrammar:
        return symbolName("text.cursor");
    case AppState::enhancingText:
        return symbolName("wand.and.sparkles");
    case AppState::translating:
        return symbolName("character.book.closed");
    case AppState::askAIProcessing:
        return symbolName("sparkles");
    case AppState::customShortcutProcessing:
        return symbolName("wand.and.stars");
    case AppState::screenshotCapturing:
        return symbolName("camera.viewfinder");
    case AppState::writingText:
        return symbolName("pencil");
    case AppState::success:
        return symbolName("checkmark.circle.fill");
    case AppState::error:
        return symbolName("exclamationmark.triangle.fill");
    }
    // The switch has no default, so a compiler that warns about unhandled enumerators can point
    // out a new state; a value outside the cases gets the idle image.
    return QStringLiteral("MenuBarIcon");
}

bool QuorvaneApp::start(const QStringList &launchUrls)
{
    const Platform &platform = Platform::current();
    m_menu = std::make_unique<QMenu>();
    m_tray = std::make_unique<QSystemTrayIcon>();
    // The menu is attached before the first updateTrayIcon(), which takes the ink from its palette
    // and falls back to black without one.
    m_tray->setContextMenu(m_menu.get());
    m_tray->setToolTip(QStringLiteral("Quorvane"));

    AppViewModel &model = AppViewModel::shared(); // registers the hot keys
    connect(&model, &AppViewModel::stateChanged, this, &QuorvaneApp::updateTrayIcon);
    // The signal brings only changes made after the connection, so the present state is drawn by
    // hand, before show() needs an icon.
    updateTrayIcon();
    m_tray->show();
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        qCWarning(lcGeneral, "No system tray: the home window is the way into Quorvane");

    // The menu is built when it opens, and again when the prompts change while it is open.
    rebuildMenu();
    connect(m_menu.get(), &QMenu::aboutToShow, this, &QuorvaneApp::rebuildMenu);
    NotificationCenter::shared().observe(QStringLiteral("customShortcutsDidChange"), this,
                                         [this](const QVariantMap &) { rebuildMenu(); });
    // A left click opens the menu too, as tray icons on Linux desktops do.
    connect(m_tray.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is a plain single click; the visibility test keeps it from popping up a menu
        // that is already open.
        if (reason == QSystemTrayIcon::Trigger && !m_menu->isVisible())
            m_menu->popup(QCursor::pos());
    });

    // Warm the QML engine before the first view needs it.
    Theme::prepareEngine(m_engine);
    QQmlComponent probe(m_engine, QUrl(QStringLiteral("qrc:/Quorvane/BootProbe.qml")));
    std::unique_ptr<QObject> probeObject(probe.create());
    // create() gives null when the component could not be loaded or instantiated. The start then
    // ends before the session, the home window and the delegate exist, so homeWindow() and
    // delegate() return null after a false result.
    if (!probeObject) {
        for (const auto &e : probe.errors())
            qCCritical(lcGeneral, "View failed: %s", Log::publicText(e.toString()).constData());
        return false;
    }

    // The notices' first panels cost compiled views, fonts and images (over 10 ms, far more on a
    // busy machine): paid once the tray is up and idle rather than by the first action.
    platform.clock->schedule(kPrepareNoticesAfter, this, [] {
        LoadingIndicatorController::shared().prepare();
        ToastWindowController::shared().prepare();
    });

    AuthViewModel &auth = AuthViewModel::shared();
    // The sign-in screen says it when the start ends signed out; signed in, a window does.
    auth.setSettingsNotice(platform.preferences->unreadableNotice(), [alerts = platform.alerts](const QString &notice) {
        if (alerts)
            alerts->present(StartNotice::settingsUnreadable(notice));
    });
    m_session = std::make_unique<AccountSession>(&auth);
    // Runs when the controller calls it, not here, so the platform and the shared services are
    // looked up at that time. Each call gives a fresh HomeViewModel; the captured this serves only
    // the quit action.
    HomeWindowController::RootFactory makeRoot = [this](HomeTab tab, AppViewModel *app, HomeSession *session) {
        const Platform &p = Platform::current();
        HomeViewModel::Environment env;
        env.session = session;
        env.appViewModel = app;
        env.usageStats = &UsageStatsService::shared();
        env.notifications = &NotificationCenter::shared();
        env.updater = &UpdaterService::shared();
        env.opener = p.opener;
        env.defaults = p.preferences;
        env.makeSettingsViewModel = [] { return makeSettingsViewModel(); };
        env.makePage = makeHomePage;
        env.auth = &AuthViewModel::shared();
        env.makeAuthScreen = [] { return makeAuthScreenModel(&AuthViewModel::shared()); };
        env.makeOnboardingFlow = [](std::function<void()> done) -> std::unique_ptr<QObject> {
            return OnboardingFlowModel::create(std::move(done));
        };
        env.showError = [](const QString &message) { ToastWindowController::shared().show(message, ToastType::error); };
        env.quit = [this] { quit(); };
        return std::make_unique<HomeViewModel>(tab, env);
    };
    m_homeWindow = std::make_unique<HomeWindowController>(platform.windows, &NotificationCenter::shared(), makeRoot);
    HomeWindowController::setShared(m_homeWindow.get());

    AppDelegate::Environment env;
    env.clock = platform.clock;
    env.defaults = platform.preferences;
    env.transport = QtHttpTransport::shared();
    env.systemEvents = platform.systemEvents;
    env.homeWindow = m_homeWindow.get();
    env.appViewModel = &model;
    // The delegate gets the session adapter here, not the AuthViewModel itself; the lambdas below
    // reach that one directly for restore, sign-in and reset links.
    env.authViewModel = m_session.get();
    env.customShortcuts = model.customShortcutService();
    env.toasts = &ToastWindowController::shared();
    env.touchUpdater = [] { UpdaterService::shared(); };
    env.trackAppOpened = [] { AnalyticsService::trackAppOpened(); };
    env.restoreSession = [] { return restoreAccountSession(&AuthViewModel::shared()); };
    env.showSignIn = [] { AuthViewModel::shared().setIsSignUpMode(false); };
    env.handleResetPasswordDeepLink = [](const QString &tokenHash) {
        AuthViewModel::shared().handleResetPasswordDeepLink(tokenHash);
    };
    env.clearTodos = [] { ToDoService::shared().clear(); };
    m_delegate = std::make_unique<AppDelegate>(env);
    connect(qApp, &QCoreApplication::aboutToQuit, m_delegate.get(), &AppDelegate::applicationWillTerminate);

    // Connected only now because handleMessage() uses m_homeWindow and m_delegate without a null
    // test. The channel itself may be null, and then no messages are taken.
    if (m_instanceChannel)
        connect(m_instanceChannel, &InstanceChannel::messageReceived, this, &QuorvaneApp::handleMessage);

    // The handoff is in place before the launch sequence runs, so a request for the tasks page
    // finds it. The links come last, once applicationDidFinishLaunching() has returned.
    model.setHomeWindow(this);
    m_delegate->applicationDidFinishLaunching();
    m_delegate->openURLs(launchUrls);
    return true;
}

void QuorvaneApp::handleMessage(const QString &message)
{
    if (message == activateMessage()) {
        qCInfo(lcGeneral, "Activation requested by a second start");
        activate();
    } else if (message.startsWith(QStringLiteral("open "))) {
        // mid(5) drops the five characters of "open ", so "open abc" hands over "abc" as a list of
        // one link. A message of any other form is ignored.
        m_delegate->openURLs({message.mid(5)});
    }
}

void QuorvaneApp::activate()
{
    // An open window just comes forward, on the page it shows.
    if (AppWindow *window = m_homeWindow->window()) {
        window->showAndActivate();
        return;
    }
    m_delegate->applicationShouldHandleReopen(false);
}

void QuorvaneApp::showHomeWindow(HomeTab tab)
{
    // Both pointers are set before showWindow(), so the controller already has them if it must
    // build the window's root.
    m_homeWindow->appViewModel = &AppViewModel::shared();
    m_homeWindow->authViewModel = m_session.get();
    m_homeWindow->showWindow(tab);
}

// Takes a snapshot of the shortcuts, prompts, languages and reading settings, turns it into items
// and puts these into the existing menu. No inputs are kept between calls, so a change shows at
// the next rebuild.
void QuorvaneApp::rebuildMenu()
{
    AppViewModel &model = AppViewModel::shared();
    MenuBarInputs in;
    Preferences *defaults = Platform::current().preferences;
    for (HotkeyType slot : SettingsViewModel::builtInSlots())
        in.shortcuts.insert(slot, KeyboardShortcut::load(slot, defaults));
    in.shortcutLabel = [](const KeyboardShortcut &shortcut) { return HotkeyService::shared().label(shortcut); };
    if (CustomShortcutServiceProtocol *prompts = model.customShortcutService())
        in.prompts = prompts->shortcuts();
    in.languages = availableLanguages();
    in.selectedLanguages = model.selectedLanguages();
    in.translationTarget = model.translationTargetLanguage();
    TTSCoordinator &reader = TTSCoordinator::shared();
    in.listenMode = reader.currentMode();
    in.listenInLanguage = reader.listenInLanguage();
    realizeMenuBarMenu(m_menu.get(), buildMenuBarMenu(in), [this](const QString &id) { menuItemChosen(id); });
}

// Ids are whole words, or a prefix with a value after it. The number given to mid() is the
// prefix's length with its colon, 7 for "prompt:" and 9 for "language:", so "language:xy" yields
// "xy". A prefix changed in the menu builder must change here too, number included. An unknown id
// does nothing.
void QuorvaneApp::menuItemChosen(const QString &id)
{
    AppViewModel &model = AppViewModel::shared();
    if (id == u"home" || id == u"settings") {
        showHomeWindow(id == u"home" ? HomeTab::home : HomeTab::settings);
    } else if (id == u"improve") {
        model.handleTextImprovementShortcut();
    } else if (id == u"translate") {
        model.handleTranslationShortcut();
    } else if (id == u"enhance") {
        model.handleEnhancementShortcut();
    } else if (id == u"askAI") {
        model.handleAskAIShortcut();
    } else if (id == u"textToSpeech") {
        model.handleTextToSpeechShortcut();
    } else if (id == u"speechToText") {
        model.handleSpeechToTextShortcut();
    } else if (id == u"screenshotAI") {
        model.handleScreenshotAIShortcut();
    } else if (id.startsWith(u"prompt:")) {
        // The prompt is looked up again by its id, so one deleted since the menu was built matches
        // nothing and no action runs.
        const QUuid uuid(id.mid(7));
        if (CustomShortcutServiceProtocol *prompts = model.customShortcutService()) {
            for (const CustomShortcut &prompt : prompts->shortcuts()) {
                if (prompt.id == uuid) {
                    model.handleCustomShortcut(prompt);
                    break;
                }
            }
        }
    } else if (id.startsWith(u"language:")) {
        // An id that find() doesn't know gives an empty result and the choice is dropped; the same
        // goes for the target below.
        if (const auto language = Languages::find(id.mid(9)))
            model.toggleLanguage(*language);
    } else if (id.startsWith(u"target:")) {
        if (const auto language = Languages::find(id.mid(7)))
            model.setTranslationTargetLanguage(*language);
    } else if (id.startsWith(u"listenMode:")) {
        TTSCoordinator::shared().setCurrentModeName(id.mid(11)); // stored as it is set
    } else if (id.startsWith(u"listenIn:")) {
        // Stored first, then published; an empty code is the text's own language.
        TTSCoordinator::shared().setListenInLanguage(id.mid(9));
    } else if (id == u"help") {
        if (DesktopOpener *opener = Platform::current().opener)
            opener->openUrl(makerWebPage(Platform::current().preferences, QStringLiteral("feedbackURL"),
                                         QStringLiteral("/feedback")));
    } else if (id == u"updates") {
        UpdaterService::shared().checkForUpdates();
    } else if (id == u"quit") {
        quit();
    }
}

void QuorvaneApp::quit()
{
    // Quitting makes the application emit aboutToQuit, which start() connected to the delegate's
    // applicationWillTerminate(), so that runs whichever way quit() was reached.
    qApp->quit();
}

void QuorvaneApp::updateTrayIcon()
{
    const QString name = menuBarSymbolName(AppViewModel::shared().state());
    const QColor ink = m_tray->contextMenu() ? m_tray->contextMenu()->palette().color(QPalette::WindowText) : Qt::black;
    // The key joins symbol and ink because the rendered pixmap has the colour in it: "pencil" in
    // opaque black is kept under "pencil/#ff000000". After the menu's text colour changes, the
    // next update forms a new key and renders again.
    const QString key = name + u'/' + ink.name(QColor::HexArgb);
    auto it = m_icons.constFind(key);
    if (it == m_icons.constEnd()) {
        QIcon icon = name == u"MenuBarIcon"
            ? QIcon(QStringLiteral(":/images/MenuBarIcon.svg"))
            : QIcon(QPixmap::fromImage(SystemSymbols::render(name, ink, QSize(44, 44))));
        // insert() returns an iterator to the new entry, so a hit and a miss both leave it at the
        // icon to set.
        it = m_icons.insert(key, icon);
    }
    m_tray->setIcon(*it);
}
