/*
 * Reacts to application events by pinging the server, opening the home window, restoring the
 * session and routing links. Everything it touches comes in through the Environment, where most
 * entries are optional and checked before use. Launch connects the activation and wake signals;
 * both lead to restoreSessionWithRetry(), which then refreshes the custom shortcuts. Session
 * changes take a separate path that clears the account's data on sign-out.
 */
#include "AppDelegate.h"

#include "ai/AIClient.h"
#include "entry/DeepLink.h"
#include "home/HomeSession.h"
#include "home/HomeWindowController.h"
#include "net/Http.h"
#include "platform/Log.h"
#include "platform/SystemEvents.h"
#include "prompts/CustomShortcutServiceProtocol.h"
#include "ui/ToastWindowController.h"

#include <QTimer>

AppDelegate::AppDelegate(Environment env, QObject *parent) : QObject(parent), m_env(std::move(env))
{
    // Reads m_env, since env has been moved from by now. Connecting only when the session object
    // exists is also what lets sessionMayHaveEnded() use it unchecked.
    if (m_env.authViewModel)
        connect(m_env.authViewModel, &HomeSession::changed, this, &AppDelegate::sessionMayHaveEnded);
}

void AppDelegate::sessionMayHaveEnded()
{
    const bool signedOut = m_env.authViewModel->authState() == HomeSession::AuthState::unauthenticated;
    // The session signal can arrive without a change of sign-in state, so only a flip gets past
    // here. m_signedOut starts as false: a first report of "unauthenticated" clears the data, a
    // second one in a row does nothing, and signing in arms it again.
    if (signedOut == m_signedOut)
        return;
    m_signedOut = signedOut;
    if (!signedOut)
        return;
    if (m_env.customShortcuts)
        m_env.customShortcuts->clear();
    if (m_env.clearTodos)
        m_env.clearTodos();
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_env.trackAppOpened)
        m_env.trackAppOpened();
    qCInfo(lcGeneral, "Quorvane launched");
    if (m_env.touchUpdater)
        m_env.touchUpdater();
    sendWarmUpPing();
    handoverViewModels();
    // Waits for the event loop, so the window opens after this method has returned and with the
    // view models already handed over.
    QTimer::singleShot(0, this, [this] {
        if (m_env.homeWindow)
            m_env.homeWindow->showWindow(HomeTab::home);
    });
    if (m_env.systemEvents) {
        connect(m_env.systemEvents, &SystemEvents::applicationDidBecomeActive, this,
                &AppDelegate::applicationDidBecomeActive);
        connect(m_env.systemEvents, &SystemEvents::systemDidWake, this, &AppDelegate::systemDidWake);
    }
}

// Runs before each showWindow() here, so the window has its models by the time it appears.
void AppDelegate::handoverViewModels()
{
    if (!m_env.homeWindow)
        return;
    m_env.homeWindow->appViewModel = m_env.appViewModel;
    m_env.homeWindow->authViewModel = m_env.authViewModel;
}

void AppDelegate::applicationDidBecomeActive()
{
    // The returned task is dropped on purpose here and in the wake handler: a QCoro task starts at
    // once and runs on without its handle.
    restoreSessionWithRetry(2, std::chrono::milliseconds(500));
}

void AppDelegate::systemDidWake()
{
    qCInfo(lcAuth, "System woke from sleep - refreshing session with retry");
    // Waking waits 500 ms before the first try, then asks for more attempts and a longer delay
    // than activation does: 3 and 1500 ms against 2 and 500 ms.
    m_env.clock->schedule(wakeDelay, this, [this] { restoreSessionWithRetry(3, std::chrono::milliseconds(1500)); });
}

bool AppDelegate::applicationShouldHandleReopen(bool hasVisibleWindows)
{
    if (hasVisibleWindows)
        return true;
    handoverViewModels();
    if (m_env.homeWindow)
        m_env.homeWindow->showWindow(HomeTab::home);
    return true;
}

void AppDelegate::openURLs(const QStringList &urls)
{
    for (const QString &url : urls)
        handleDeepLink(url);
}

void AppDelegate::applicationWillTerminate()
{
    qCInfo(lcGeneral, "Quorvane terminating");
}

namespace {
// The URL is taken by value so that it lives in the coroutine's frame; the caller's copy is gone
// while the request is still running. The transport is a plain pointer and has to outlive the
// request.
QCoro::Task<void> warmUp(HttpTransport *transport, QUrl url)
{
    // No body and no token: it only wakes the proxy. It goes through the same owner checks as every
    // request: a connection it opened to another user's server must not be there for the next one.
    HttpRequest request = HttpRequest::post(url);
    request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    request.timeout = std::chrono::seconds(10);
    try {
        // Any HTTP answer, even an error status, means the proxy is awake.
        co_await transport->send(request);
        qCDebug(lcGeneral, "API warmed up");
    } catch (const NetworkError &e) {
        qCDebug(lcGeneral, "Warm-up ping failed (non-critical): %s", Log::publicText(e.errorDescription()).constData());
    }
}
} // namespace

void AppDelegate::sendWarmUpPing()
{
    if (!m_env.transport)
        return;
    const std::optional<QUrl> url = AIClient::endpointURL(m_env.defaults, QStringLiteral("/api/warm-up"));
    if (!url)
        return;
    warmUp(m_env.transport, *url);
}

QCoro::Task<void> AppDelegate::restoreSessionWithRetry(int maxAttempts, Clock::Duration delay)
{
    if (m_env.restoreSession) {
        // The leading :: picks the free function; without it the name would resolve to this
        // member.
        QCoro::Task<void> run = ::restoreSessionWithRetry(m_env.restoreSession, m_env.clock, maxAttempts, delay);
        co_await std::move(run);
    }
    // Runs even when there is no restore hook. It is not awaited, so this task can finish before
    // the shortcuts have arrived.
    refreshAfterSessionRestore();
}

QCoro::Task<void> AppDelegate::refreshAfterSessionRestore()
{
    if (!m_env.customShortcuts)
        co_return;
    QCoro::Task<void> fetch = m_env.customShortcuts->fetchShortcuts();
    co_await std::move(fetch);
    qCDebug(lcGeneral, "Custom shortcuts refreshed");
}

void AppDelegate::handleDeepLink(const QString &url)
{
    const DeepLink link = parseDeepLink(url);
    // Foreign links leave before the log line, so nothing of them is recorded.
    if (link.kind == DeepLink::Kind::foreign)
        return;
    // Scheme and host only: the query of a reset link carries a token hash. A host we do not know
    // is outside text, private like any other.
    qCInfo(lcGeneral, "Received deep link: %s",
           link.kind == DeepLink::Kind::unknownHost ? logText(link.loggable).constData()
                                                    : Log::publicText(link.loggable).constData());
    switch (link.kind) {
    case DeepLink::Kind::emailConfirmed:
        qCInfo(lcGeneral, "Email confirmed, switching to sign in mode");
        // The form is switched first, so the window opens on sign-in and the toast comes last.
        if (m_env.showSignIn)
            m_env.showSignIn();
        handoverViewModels();
        if (m_env.homeWindow)
            m_env.homeWindow->showWindow(HomeTab::home);
        if (m_env.toasts)
            m_env.toasts->show(QStringLiteral("Email confirmed! Please sign in."), ToastType::success);
        break;
    case DeepLink::Kind::resetPassword:
    case DeepLink::Kind::missingTokenHash:
        qCInfo(lcGeneral, "Handling reset password deep link");
        if (link.kind == DeepLink::Kind::missingTokenHash) {
            qCCritical(lcGeneral, "Reset password deep link missing token_hash");
            // Without a token hash the link ends here: no window opens and no reset starts.
            break;
        }
        handoverViewModels();
        if (m_env.homeWindow)
            m_env.homeWindow->showWindow(HomeTab::home);
        if (m_env.handleResetPasswordDeepLink)
            m_env.handleResetPasswordDeepLink(link.tokenHash);
        break;
    case DeepLink::Kind::unknownHost:
        qCCritical(lcGeneral, "Unknown deep link host: %s",
                   link.host == u"nil" ? "nil" : logText(link.host).constData());
        break;
    case DeepLink::Kind::foreign:
        break;
    }
}
