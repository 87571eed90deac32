/*
 * Runs each delayed callback on its own single-shot QTimer, kept by id until it fires or is
 * cancelled.
 */
#include "SystemClock.h"

#include <QTimer>

SystemClock::SystemClock()
{
    m_elapsed.start();
}

Clock::TimerId SystemClock::schedule(Duration delay, QObject *context, std::function<void()> fn)
{
    const TimerId id = m_nextId++;
    // Destroying the context deletes the timer with it, so fn cannot run on a dead object.
    auto *timer = new QTimer(context ? context : this);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    connect(timer, &QTimer::timeout, this, [this, id, timer, fn = std::move(fn)] {
        m_timers.remove(id);
        timer->deleteLater();
        fn();
    });
    m_timers.insert(id, timer);
    timer->start(int(std::max<qint64>(0, delay.count())));
    return id;
}

void SystemClock::cancel(TimerId id)
{
    if (QPointer<QTimer> t = m_timers.take(id)) {
        t->stop();
        t->deleteLater();
    }
}
