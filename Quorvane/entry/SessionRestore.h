#pragma once

#include "platform/Clock.h"

#include <QCoro/QCoroTask>
#include <functional>

// One restore of the stored session: true when a user is signed in again, false when there is no
// session to restore; throws LocalizedError when the attempt failed and is worth repeating.
using RestoreSession = std::function<QCoro::Task<bool>()>;

// Restores with a few spaced attempts: from the second attempt on it first waits delay (a cancelled
// wait goes on all the same). Only a thrown failure is retried. Logs the outcome; never throws.
QCoro::Task<void> restoreSessionWithRetry(RestoreSession restore, Clock *clock, int maxAttempts,
                                          Clock::Duration delay);
