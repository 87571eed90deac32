/*
 * Keeps timers in a multimap sorted by due time in monotonic milliseconds. advance() and runAll()
 * both work through runNextDueBy(), which moves time to one timer's due moment and then calls it.
 * Wall time is the start plus monotonic time plus an offset.
 */
#include "FakeClock.h"

FakeClock::FakeClock(QDateTime start)
    : m_wallBase(std::move(start))
{
}

QDateTime FakeClock::now() const
{
    return m_wallBase.addMSecs(m_monotonic + m_wallOffset);
}

Clock::TimerId FakeClock::schedule(Duration delay, QObject *context, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    // A negative delay counts as due now.
    m_timers.emplace(m_monotonic + std::max<qint64>(0, delay.count()),
                     Entry{id, QPointer<QObject>(context), context != nullptr, std::move(fn)});
    return id;
}

void FakeClock::cancel(TimerId id)
{
    for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
        if (it->second.id == id) {
            m_timers.erase(it);
            return;
        }
    }
}

bool FakeClock::runNextDueBy(qint64 limit)
{
    if (m_timers.empty() || m_timers.begin()->first > limit)
        return false;
    auto it = m_timers.begin();
    m_monotonic = std::max(m_monotonic, it->first);
    // Taken out of the map before the call, because fn may itself schedule or cancel timers.
    Entry e = std::move(it->second);
    m_timers.erase(it);
    // A timer whose context has died is dropped silently; one scheduled without a context still
    // runs.
    if (!e.hasContext || e.context)
        e.fn();
    return true;
}

void FakeClock::advance(Duration d)
{
    const qint64 target = m_monotonic + d.count();
    while (runNextDueBy(target)) {
    }
    m_monotonic = target;
}

void FakeClock::runAll(int maxTimers)
{
    while (maxTimers-- > 0 && runNextDueBy(std::numeric_limits<qint64>::max())) {
    }
}

void FakeClock::setWallTime(const QDateTime &t)
{
    // With 5000 ms elapsed, a wall time of base + 2000 ms gives an offset of -3000.
    m_wallOffset = m_wallBase.msecsTo(t) - m_monotonic;
}

qint64 FakeClock::msUntilNextTimer() const
{
    return m_timers.empty() ? -1 : m_timers.begin()->first - m_monotonic;
}
