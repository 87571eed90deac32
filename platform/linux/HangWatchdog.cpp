#include "HangWatchdog.h"

#include "platform/Log.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <condition_variable>
#include <mutex>
#include <thread>

struct HangWatchdog::State {
    std::mutex mutex;
    std::condition_variable wake;
    std::chrono::milliseconds threshold;
    bool armed = false;
    bool sleeping = true; // the watchdog thread waits without a deadline
    bool stop = false;
    quint64 generation = 0;
    std::chrono::steady_clock::time_point armedAt;
    std::thread thread;

    void run()
    {
        std::unique_lock lock(mutex);
        quint64 reported = 0;
        while (!stop) {
            if (!armed) {
                sleeping = true;
                wake.wait(lock, [this] { return stop || armed; });
                sleeping = false;
                continue;
            }
            const quint64 watched = generation;
            const auto deadline = armedAt + threshold;
            wake.wait_until(lock, deadline, [this] { return stop; });
            if (stop)
                break;
            if (armed && generation == watched && std::chrono::steady_clock::now() >= deadline
                && reported != watched) {
                reported = watched;
                const auto busy = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - armedAt);
                qCWarning(lcGeneral, "App hang: the main loop has been busy for %lld ms",
                          static_cast<long long>(busy.count()));
            }
            // Disarmed meanwhile: go back to waiting without a deadline.
        }
    }
};

HangWatchdog::HangWatchdog(std::chrono::milliseconds threshold, QObject *parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->threshold = threshold;
}

HangWatchdog::~HangWatchdog()
{
    {
        std::lock_guard lock(m_state->mutex);
        m_state->stop = true;
    }
    m_state->wake.notify_all();
    if (m_state->thread.joinable())
        m_state->thread.join();
}

void HangWatchdog::start()
{
    auto *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher || m_state->thread.joinable())
        return;
    State *state = m_state.get();
    state->thread = std::thread([state] { state->run(); });
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [state] {
        std::unique_lock lock(state->mutex);
        if (state->armed)
            return;
        state->armed = true;
        ++state->generation;
        state->armedAt = std::chrono::steady_clock::now();
        const bool notify = state->sleeping;
        lock.unlock();
        if (notify)
            state->wake.notify_one();
    }, Qt::DirectConnection);
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [state] {
        std::lock_guard lock(state->mutex);
        state->armed = false;
    }, Qt::DirectConnection);
}
