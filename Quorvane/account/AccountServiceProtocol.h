#pragma once

#include "User.h"

#include <QCoro/QCoroTask>
#include <optional>

// The account operations the auth view model calls. Failures are AuthError.
class AccountServiceProtocol {
public:
    virtual ~AccountServiceProtocol() = default;
    virtual QCoro::Task<User> signUp(QString email, QString password) = 0;
    virtual QCoro::Task<User> signIn(QString email, QString password) = 0;
    // Always ends signed out in this process; throws when the stored tokens could not be removed.
    virtual QCoro::Task<void> signOut() = 0;
    // The stored session's user, or none when there is no session or the backend refused it (then
    // the tokens are gone). Throws AuthError (networkError, keyringUnavailable) when that cannot be
    // known now: the tokens are kept for a later attempt. Concurrent calls share one restore.
    virtual QCoro::Task<std::optional<User>> restoreSession() = 0;
    virtual QCoro::Task<void> resetPassword(QString email) = 0;
    virtual QCoro::Task<void> resendConfirmation(QString email) = 0;
    // Opens the recovery session a reset link stands for. It is kept apart from the signed-in
    // session: nothing is stored and nobody is signed in by it.
    virtual QCoro::Task<User> verifyRecoveryToken(QString tokenHash) = 0;
    // Sets the password of the recovery session's user, then drops that session.
    virtual QCoro::Task<void> updatePassword(QString newPassword) = 0;
    // The reset is over: the recovery session is dropped.
    virtual void endRecovery() = 0;
    virtual std::optional<User> currentUser() const = 0;
    // What the user is told when the last restore found a stored session it would not use (issued
    // by another server than the configured backend); none otherwise.
    virtual std::optional<QString> storedSessionNotUsed() const { return std::nullopt; }
};

inline constexpr const char *storedSessionNotUsedText =
    "Your saved sign-in may belong to another server, so it was not sent to this one. Please sign in again.";
