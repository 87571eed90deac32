/*
 * Brings back a stored session. restoreSessionWithRetry() repeats a restore function that throws
 * LocalizedError, and restoreAccountSession() is one such attempt, which also refreshes an auth
 * view model that had already settled on signed out.
 */
#include "SessionRestore.h"

#include "account/AccountServiceProtocol.h"
#include "account/AuthViewModel.h"
#include "platform/LocalizedError.h"
#include "platform/Log.h"

QCoro::Task<void> restoreSessionWithRetry(RestoreSession restore, Clock *clock, int maxAttempts,
                                          Clock::Duration delay)
{
    bool lastFailed = false;
    // With maxAttempts 3 there are at most three tries with two waits between them; with 0 nothing
    // runs and nothing is logged.
    for (int attempt = 1; attempt <= maxAttempts; ++attempt) {
        if (attempt > 1) {
            try {
                QCoro::Task<void> pause = clock->sleep(delay);
                co_await std::move(pause);
            } catch (const CancelledError &) {
            }
        }
        QString failure;
        bool failed = false;
        bool restored = false;
        try {
            QCoro::Task<bool> once = restore();
            restored = co_await std::move(once);
        } catch (const LocalizedError &e) {
            failure = e.errorDescription();
            failed = true;
        }
        if (!failed) {
            lastFailed = false;
            if (restored)
                qCInfo(lcAuth, "Session restored successfully on attempt %ld", long(attempt));
            else
                qCInfo(lcAuth, "No session to restore (user not logged in)");
            // A plain false ends the loop as well: having no session is an answer, not a failure.
            break;
        }
        lastFailed = true;
        qCCritical(lcAuth, "Session restore attempt %ld/%ld failed: %s", long(attempt), long(maxAttempts),
                   logText(failure).constData());
    }
    if (lastFailed)
        qCCritical(lcAuth, "Session restore failed after %ld attempts - user may need to re-open app", long(maxAttempts));
}

QCoro::Task<bool> restoreAccountSession(AuthViewModel *auth)
{
    if (auth->isResetUnderway()) {
        // The reset sheet stays as it is; the restore after the reset catches up.
        qCInfo(lcAuth, "Session restore skipped during a password reset");
        co_return false;
    }
    QCoro::Task<std::optional<User>> restore = auth->accountService()->restoreSession();
    const std::optional<User> user = co_await std::move(restore);
    // Only a settled signed-out state is checked again; unknown and authenticated are left as they
    // are, and the result is still true for a user.
    if (user && auth->authState() == AuthViewModel::AuthState::unauthenticated) {
        QCoro::Task<void> check = auth->checkAuthState();
        co_await std::move(check);
    }
    co_return user.has_value();
}
