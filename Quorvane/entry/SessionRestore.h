#pragma once

#include "platform/Clock.h"

class AuthViewModel;

#include <QCoro/QCoroTask>
#include <functional>

// One restore of the stored session: true when a user is signed in again, false when there is no
// session to restore; throws LocalizedError when the attempt failed and is worth repeating.
using RestoreSession = std::function<QCoro::Task<bool>()>;

// Restores with a few spaced attempts: from the second attempt on it first waits delay (a cancelled
// wait goes on all the same). Only a thrown failure is retried. Logs the outcome; never throws.
QCoro::Task<void> restoreSessionWithRetry(RestoreSession restore, Clock *clock, int maxAttempts,
                                          Clock::Duration delay);

// One restore through the account's session owner (shared with any restore in flight). A user
// that the auth view model's own check missed (it could not know then and shows signed out) is
// brought into it by a check of its own. Nothing is restored while a password reset is under way.
QCoro::Task<bool> restoreAccountSession(AuthViewModel *auth);
