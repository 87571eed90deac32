/*
 * Gives UTC wall time for dates, a separate elapsed count for intervals, and cancellable one-shot
 * callbacks.
 */
#pragma once

#include "platform/Clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <QPointer>

class QTimer;

// Real time: QTimer single shots on the main thread.
class SystemClock : public Clock {
    Q_OBJECT
public:
    SystemClock();
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    qint64 monotonicMs() const override { return m_elapsed.elapsed(); }
    TimerId schedule(Duration delay, QObject *context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

private:
    QElapsedTimer m_elapsed;
    TimerId m_nextId = 1;
    // A timer destroyed along with its context leaves a null QPointer here, which cancel() skips.
    QHash<TimerId, QPointer<QTimer>> m_timers;
};
