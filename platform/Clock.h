#pragma once

#include "CancelToken.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>

// Time as the system sees it. Every delay (back-offs, fades, auto resets, restores) goes through
// here so tests run them on virtual time.
class Clock : public QObject {
    Q_OBJECT
public:
    using TimerId = quint64;
    using Duration = std::chrono::milliseconds;

    virtual QDateTime now() const = 0;     // wall clock
    virtual qint64 monotonicMs() const = 0; // never goes back

    // Runs fn once after delay on the main thread, unless cancelled first or context is destroyed.
    virtual TimerId schedule(Duration delay, QObject *context, std::function<void()> fn) = 0;
    virtual void cancel(TimerId id) = 0;

    // Suspends the calling coroutine for delay; throws CancelledError when token fires first
    // (or was already cancelled). The event loop keeps running meanwhile.
    QCoro::Task<void> sleep(Duration delay, CancelToken::Ptr token = {});
};
