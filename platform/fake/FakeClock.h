#pragma once

#include "platform/Clock.h"

#include <QPointer>
#include <map>

// Virtual time: nothing happens until the test advances it. Timers due within an advance run in
// order of their due time (then of scheduling), each seeing now() at its own due time.
class FakeClock : public Clock {
    Q_OBJECT
public:
    explicit FakeClock(QDateTime start = QDateTime(QDate(2026, 1, 1), QTime(9, 0), Qt::UTC));

    QDateTime now() const override;
    qint64 monotonicMs() const override { return m_monotonic; }
    TimerId schedule(Duration delay, QObject *context, std::function<void()> fn) override;
    void cancel(TimerId id) override;

    void advance(Duration d);
    // Advances to each next timer until none is left (bounded, to stop runaway rescheduling).
    void runAll(int maxTimers = 10000);
    // Moves the wall clock alone (e.g. backwards); monotonic time is untouched.
    void setWallTime(const QDateTime &t);

    int pendingTimers() const { return int(m_timers.size()); }
    // Delay until the next timer, or -1 when none.
    qint64 msUntilNextTimer() const;

private:
    struct Entry {
        TimerId id;
        QPointer<QObject> context;
        bool hasContext;
        std::function<void()> fn;
    };
    bool runNextDueBy(qint64 limit);

    QDateTime m_wallBase;
    qint64 m_wallOffset = 0;
    qint64 m_monotonic = 0;
    TimerId m_nextId = 1;
    std::multimap<qint64, Entry> m_timers;
};
