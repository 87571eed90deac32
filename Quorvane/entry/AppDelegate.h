#pragma once

#include "entry/SessionRestore.h"
#include "platform/Clock.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <functional>

class AppViewModel;
class CustomShortcutServiceProtocol;
class HomeSession;
class HomeWindowController;
class Preferences;
class HttpTransport;
class SystemEvents;
class ToastWindowController;

// The application's side of launching, activation, wake, reopening and deep links: the warm-up
// request, the home window at start, session restores with retry, and the quorvane:// router.
class AppDelegate : public QObject {
    Q_OBJECT
public:
    struct Environment {
        Clock *clock = nullptr;
        Preferences *defaults = nullptr;
        HttpTransport *transport = nullptr; // for the warm-up request
        SystemEvents *systemEvents = nullptr;
        HomeWindowController *homeWindow = nullptr;
        AppViewModel *appViewModel = nullptr;
        HomeSession *authViewModel = nullptr;
        CustomShortcutServiceProtocol *customShortcuts = nullptr;
        ToastWindowController *toasts = nullptr;
        std::function<void()> touchUpdater;
        std::function<void()> trackAppOpened;
        RestoreSession restoreSession;
        // The account's sign-in form: back to sign-in mode; open the password reset for a token hash.
        std::function<void()> showSignIn;
        std::function<void(const QString &)> handleResetPasswordDeepLink;
        // Forgets the to-dos held in memory.
        std::function<void()> clearTodos;
    };

    explicit AppDelegate(Environment env, QObject *parent = nullptr);

    void applicationDidFinishLaunching();
    void applicationDidBecomeActive();
    void systemDidWake();
    // A second start without a link, or a click on the tray icon.
    bool applicationShouldHandleReopen(bool hasVisibleWindows);
    void openURLs(const QStringList &urls);
    void applicationWillTerminate();

    void sendWarmUpPing();
    QCoro::Task<void> restoreSessionWithRetry(int maxAttempts, Clock::Duration delay);
    void handleDeepLink(const QString &url);

    static constexpr Clock::Duration wakeDelay = std::chrono::milliseconds(500);

private:
    void handoverViewModels();
    // Every end of a session (Sign Out, a refused refresh) passes here: the next person at the
    // machine must not see this account's prompts (menu items, hot keys) or to-dos.
    void sessionMayHaveEnded();
    QCoro::Task<void> refreshAfterSessionRestore();

    Environment m_env;
    bool m_signedOut = false;
};
