// Composition root: builds the real platform, installs it, and starts the application.
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/linux/JsonPreferences.h"
#include "platform/linux/LocalInstanceChannel.h"
#include "platform/linux/LogAnalytics.h"
#include "platform/linux/ProcNetListeners.h"
#include "platform/linux/QtSystemSound.h"
#include "platform/linux/QtAudioPlayback.h"
#include "platform/linux/FliteSpeechRenderer.h"
#include "platform/linux/QuickFloatingPanel.h"
#include "platform/linux/SecretServiceStore.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11WindowPing.h"
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11PushToTalk.h"
#include "platform/linux/X11Session.h"
#include "platform/linux/CrashReports.h"
#include "platform/linux/HangWatchdog.h"
#include "platform/linux/LinuxDesktopOpener.h"
#include "platform/linux/LinuxSystemEvents.h"
#include "platform/linux/PackageManagerUpdater.h"
#include "platform/linux/QtMicrophoneAccess.h"
#include "platform/linux/QtAudioRecorder.h"
#include "platform/linux/QuickAppWindow.h"
#include "platform/linux/XdgDesktopIntegration.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/linux/QuickAlertPresenter.h"
#include "platform/linux/QuickRegionOverlay.h"
#include "platform/linux/X11ScreenCapturePermission.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "entry/QuorvaneApp.h"
#include "entry/StartRefusal.h"
#include "account/BackendSettings.h"
#include "ui/LightPalette.h"
#include "ui/Theme.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QQmlApplicationEngine>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QQuickStyle>

#include <cstdio>
#include <string_view>

namespace {

struct CommandLine {
    QCommandLineParser parser;
    QCommandLineOption smoke{QStringLiteral("smoke"), QStringLiteral("Start, load the views, and exit.")};

    CommandLine()
    {
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(smoke);
        parser.addPositionalArgument(QStringLiteral("url"), QStringLiteral("A quorvane:// link to open."),
                                     QStringLiteral("[url]"));
    }
};

void setIdentity()
{
    QCoreApplication::setApplicationName(QStringLiteral("Quorvane"));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(QUORVANE_VERSION));
}

bool onlyAsksForInformation(int argc, char *argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--version" || arg == "-v" || arg == "--help" || arg == "-h" || arg == "--help-all" || arg == "-?")
            return true;
    }
    return false;
}

// The start gives up (its reason already printed): the reason shows in a window too, for a start
// from the desktop's menu has no terminal. A smoke run is a check, not a user: it only prints.
// The status stays 1 whichever way the window is closed.
int refuseStart(const QString &reason, bool window = true)
{
    if (!window)
        return 1;
    QQmlEngine engine;
    Theme::prepareEngine(&engine);
    QuickAlertPresenter alerts(&engine, QUrl(QStringLiteral("qrc:/Quorvane/AlertDialog.qml")));
    // Queued: a window that failed to load answers before the loop runs.
    QCoro::connect(StartRefusal::show(alerts, reason), qApp, [] {
        QMetaObject::invokeMethod(qApp, [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    });
    QCoreApplication::exec();
    return 1;
}

} // namespace

int main(int argc, char *argv[])
{
    // --version and --help answer without a display: package checks and scripts ask them anywhere.
    if (onlyAsksForInformation(argc, argv)) {
        setIdentity();
        QCoreApplication core(argc, argv);
        CommandLine commandLine;
        commandLine.parser.process(core); // prints and exits
        return 0;
    }
    // Qt would abort on its own without a display; say what is needed instead.
    if (const QString problem = x11SessionProblem(); !problem.isEmpty()) {
        std::fprintf(stderr, "Quorvane needs an X11 session: %s.\n", qPrintable(problem));
        return 1;
    }
    setIdentity();
    QApplication::setQuitOnLastWindowClosed(false);
    // The panels are small and flat: the software scene graph draws them without starting OpenGL,
    // which would cost ~100 MB and most of the first panel's time. QT_QUICK_BACKEND still wins.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    LightPalette::force();

    CommandLine commandLine;
    QCommandLineParser &parser = commandLine.parser;
    const QCommandLineOption &smoke = commandLine.smoke;
    parser.process(app);
    const QStringList launchUrls = parser.positionalArguments();

    // One copy per user: a second start hands its link (or a plain "come forward") to the running
    // one, then leaves. A link travels as one bounded line of text, never through a shell.
    LocalInstanceChannel instanceChannel;
    const InstanceChannel::Role role = parser.isSet(smoke) ? InstanceChannel::Role::Primary : instanceChannel.start();
    if (role == InstanceChannel::Role::Secondary) {
        QStringList messages;
        for (const QString &url : launchUrls)
            messages << QuorvaneApp::openMessage(url);
        if (messages.isEmpty())
            messages << QuorvaneApp::activateMessage();
        for (const QString &message : messages) {
            if (!InstanceChannel::isValidMessage(message)) {
                qCWarning(lcGeneral, "Link not forwarded: it is longer than a message may be or spans lines");
                continue;
            }
            if (!instanceChannel.sendToPrimary(message)) {
                qCWarning(lcGeneral, "Quorvane is already running but did not answer");
                return refuseStart(QStringLiteral("Quorvane is already running but did not answer. Quit it, or end its "
                                                  "process if it does not respond, then start Quorvane again."));
            }
        }
        return 0;
    }
    if (role == InstanceChannel::Role::Unavailable) {
        // Without a private place there is no telling whether a copy already runs.
        const QString directories = LocalInstanceChannel::defaultDirectories().join(QStringLiteral(", "));
        qCCritical(lcGeneral, "Quorvane found no private directory to make sure only one copy runs (%s); "
                              "not starting. Make one of them a directory of this user only.",
                   qPrintable(directories));
        return refuseStart(QStringLiteral("Quorvane found no private directory to make sure only one copy runs "
                                          "(%1). Make one of them a directory of this user only, then start Quorvane "
                                          "again.")
                               .arg(directories));
    }

    const QString crashDirectory = CrashReports::defaultDirectory();
    if (!parser.isSet(smoke)) {
        for (const QString &report : CrashReports::takeNewReports(crashDirectory))
            qCWarning(lcGeneral, "Quorvane crashed in an earlier run; the report is kept at %s",
                      Log::publicText(report).constData());
        CrashReports::install(crashDirectory);
    }

    static JsonPreferences preferences(JsonPreferences::defaultFilePath());
    static SystemClock clock;
    static LogAnalytics analytics;
    static SecretServiceStore secureStore;
    static X11HotKeys hotKeys;
    static X11PushToTalk pushToTalk(&preferences);
    Platform platform;
    platform.preferences = &preferences;
    platform.clock = &clock;
    platform.analytics = &analytics;
    platform.secureStore = &secureStore;
    secureStore.warmUp();
    platform.instanceChannel = &instanceChannel;
    static X11Pasteboard pasteboard(&clock);
    static X11KeyEvents keyEvents;
    static X11WindowPing windowPing;
    static X11AccessibilityTrust accessibilityTrust;
    static X11ActiveWindow activeWindow;
    platform.activeWindow = &activeWindow;
    platform.pasteboard = &pasteboard;
    platform.keyEvents = &keyEvents;
    platform.windowPing = &windowPing;
    platform.accessibilityTrust = &accessibilityTrust;
    platform.hotKeys = &hotKeys;
    platform.pushToTalk = &pushToTalk;
    static QtSystemSound systemSound;
    platform.systemSound = &systemSound;
    static QtAudioPlaybackFactory audio;
    static FliteSpeechRenderer speechRenderer;
    platform.audio = &audio;
    platform.speechRenderer = &speechRenderer;
    // Toasts and the indicator centre on the screen of platform.activeWindow (set above when there is one).
    static QuickFloatingPanelFactory panels(platform.activeWindow);
    platform.panels = &panels;
    // One QML engine for every view of ours: the home window and the floating panels. Reachable
    // until exit on purpose: views still alive at static destruction need it.
    static QQmlEngine *engine = new QQmlEngine;
    panels.setEngine(engine);
    static QuickAppWindowFactory windows(engine);
    platform.windows = &windows;
    static XdgLoginItem loginItem;
    platform.loginItem = &loginItem;
    static LinuxDesktopOpener opener;
    platform.opener = &opener;
    static QtMicrophoneAccess microphone;
    platform.microphone = &microphone;
    // Dictation's recordings stay in the private directory that guards the single instance.
    static QtAudioRecorderFactory audioRecorders(instanceChannel.directory());
    platform.audioRecorders = &audioRecorders;
    static LinuxSystemEvents systemEvents;
    platform.systemEvents = &systemEvents;
    static PackageManagerUpdater updater;
    platform.updater = &updater;
    static X11ScreenGrabber screenGrabber(&clock);
    platform.screenGrabber = &screenGrabber;
    static QuickRegionOverlayFactory overlays(engine, &clock);
    platform.overlays = &overlays;
    static X11ScreenCapturePermission screenCapture;
    platform.screenCapture = &screenCapture;
    static QuickAlertPresenter alerts(engine, QUrl(QStringLiteral("qrc:/Quorvane/AlertDialog.qml")));
    platform.alerts = &alerts;
    static ProcNetListeners localListeners;
    platform.localListeners = &localListeners;
    Platform::install(platform);
    Log::setPrivateLoggingEnabled(preferences.boolValue(QStringLiteral("privateLoggingEnabled"), false));

    // The account and the AI proxy must be one deployment, or a token would reach the wrong server.
    if (const std::optional<QString> problem = BackendSettings::read(&preferences).deploymentProblem()) {
        qCCritical(lcGeneral, "Backend settings refused: %s", qPrintable(*problem));
        std::fprintf(stderr, "quorvane: the backend settings were refused: %s\n", qPrintable(*problem));
        return refuseStart(QStringLiteral("The backend settings in %1 were refused: %2. Correct or remove them, then "
                                          "start Quorvane again.")
                               .arg(QDir::toNativeSeparators(preferences.filePath()), *problem),
                           !parser.isSet(smoke));
    }

    if (parser.isSet(smoke)) {
        registerThemeFonts();
        QQmlApplicationEngine engine;
        engine.load(QUrl(QStringLiteral("qrc:/Quorvane/BootProbe.qml")));
        qCInfo(lcGeneral, "Quorvane %s started", QUORVANE_VERSION);
        return engine.rootObjects().isEmpty() ? 1 : 0;
    }

    XdgDesktopIntegration().ensureSchemeHandler();
    HangWatchdog watchdog;
    watchdog.start();

    QuorvaneApp quorvane(&instanceChannel, engine);
    if (!quorvane.start(launchUrls))
        return 1;
    qCInfo(lcGeneral, "Quorvane %s started", QUORVANE_VERSION);
    return app.exec();
}
