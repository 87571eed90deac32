#include "HangWatchdog.h"

#include "platform/Log.h"

#include <QAbstractEventDispatcher>
#include <QThread>

#include <glib.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <thread>

// The countdown is a kernel timer the main thread sets when its loop starts working and clears
// before the loop waits: the watchdog's thread sleeps in poll() and wakes only when the timer runs
// out (a hang) or at the end, never for the loop's ordinary short turns.
//
// Under GLib's loop (Qt's default on Linux) the dispatcher's "awake" comes after a turn's work and
// "about to block" right before the next wait, so they frame no work at all: the watchdog wraps the
// loop's poll instead. Other dispatchers fall back on the two signals.
struct HangWatchdog::State {
    std::chrono::milliseconds threshold;
    int timer = -1;       // timerfd, non-blocking: a countdown cleared after poll() saw it is not read
    int stop = -1;        // eventfd
    bool armed = false;   // main thread only
    std::atomic<std::int64_t> armedAtNs{0};
    std::thread thread;
    GMainContext *context = nullptr;
    GPollFunc previousPoll = nullptr;

    static inline State *polled = nullptr; // the one whose poll wrapper is installed

    static std::int64_t nowNs()
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void setTimer(std::chrono::milliseconds after)
    {
        itimerspec spec{};
        spec.it_value.tv_sec = after.count() / 1000;
        spec.it_value.tv_nsec = (after.count() % 1000) * 1000000;
        timerfd_settime(timer, 0, &spec, nullptr);
    }

    void arm()
    {
        if (armed)
            return;
        armed = true;
        armedAtNs.store(nowNs());
        setTimer(threshold);
    }

    void disarm()
    {
        if (!armed)
            return;
        armed = false;
        setTimer(std::chrono::milliseconds(0)); // zero stops it
    }

    // A poll that may wait ends the busy stretch; the loop works from the moment any poll returns.
    static gint watchedPoll(GPollFD *fds, guint count, gint timeout)
    {
        State *state = polled;
        if (timeout != 0)
            state->disarm();
        const gint result = state->previousPoll(fds, count, timeout);
        state->arm();
        return result;
    }

    void run()
    {
        pollfd fds[2] = {{timer, POLLIN, 0}, {stop, POLLIN, 0}};
        for (;;) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            if (fds[1].revents)
                return;
            std::uint64_t expirations = 0;
            if (::read(timer, &expirations, sizeof expirations) != sizeof expirations)
                continue; // cleared meanwhile: the loop paused in time
            const auto busy = (nowNs() - armedAtNs.load()) / 1000000;
            qCWarning(lcGeneral, "App hang: the main loop has been busy for %lld ms", static_cast<long long>(busy));
        }
    }
};

HangWatchdog::HangWatchdog(std::chrono::milliseconds threshold, QObject *parent)
    : QObject(parent), m_state(std::make_shared<State>())
{
    m_state->threshold = std::max(threshold, std::chrono::milliseconds(1));
}

HangWatchdog::~HangWatchdog()
{
    State *state = m_state.get();
    if (state->context) {
        g_main_context_set_poll_func(state->context, state->previousPoll);
        g_main_context_unref(state->context);
        State::polled = nullptr;
    }
    if (state->thread.joinable()) {
        const std::uint64_t one = 1;
        if (::write(state->stop, &one, sizeof one) == sizeof one)
            state->thread.join();
        else
            state->thread.detach(); // never block the exit on it
    }
    if (state->timer >= 0)
        ::close(state->timer);
    if (state->stop >= 0)
        ::close(state->stop);
}

void HangWatchdog::start()
{
    auto *dispatcher = QAbstractEventDispatcher::instance(QThread::currentThread());
    if (!dispatcher || m_state->thread.joinable())
        return;
    State *state = m_state.get();
    state->timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    state->stop = eventfd(0, EFD_CLOEXEC);
    if (state->timer < 0 || state->stop < 0) {
        qCWarning(lcGeneral, "Hang watchdog unavailable: no kernel timer");
        return;
    }
    state->thread = std::thread([state] { state->run(); });
    pthread_setname_np(state->thread.native_handle(), "HangWatchdog");

    // Qt's GLib dispatcher runs the main thread on the default context.
    if (dispatcher->inherits("QEventDispatcherGlib") && !State::polled) {
        state->context = g_main_context_ref(g_main_context_default());
        state->previousPoll = g_main_context_get_poll_func(state->context);
        State::polled = state;
        g_main_context_set_poll_func(state->context, &State::watchedPoll);
        return;
    }
    connect(dispatcher, &QAbstractEventDispatcher::awake, this, [state] { state->arm(); }, Qt::DirectConnection);
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [state] { state->disarm(); },
            Qt::DirectConnection);
}
