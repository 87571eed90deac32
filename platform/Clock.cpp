/*
 * Turns a timer and a cancellation signal into one awaitable delay: whichever fires first disarms
 * the other and resumes the coroutine.
 */
#include "Clock.h"
#include "LocalizedError.h"

#include <coroutine>

namespace {

struct SleepAwaitable {
    Clock *clock;
    Clock::Duration delay;
    CancelToken::Ptr token;
    Clock::TimerId timer = 0;
    QMetaObject::Connection onCancel;
    bool cancelled = false;

    bool await_ready() const { return token && token->isCancelled(); }

    void await_suspend(std::coroutine_handle<> h)
    {
        timer = clock->schedule(delay, nullptr, [this, h] {
            // Must precede the resume, which can run the coroutine to its end and destroy this
            // awaitable along with onCancel.
            QObject::disconnect(onCancel);
            h.resume();
        });
        if (token) {
            onCancel = QObject::connect(token.get(), &CancelToken::cancelled, [this, h] {
                QObject::disconnect(onCancel);
                clock->cancel(timer);
                // Set before resuming, because await_resume() reads it to decide whether to throw.
                cancelled = true;
                h.resume();
            });
        }
    }

    void await_resume()
    {
        if (cancelled)
            throw CancelledError();
    }
};

} // namespace

QCoro::Task<void> Clock::sleep(Duration delay, CancelToken::Ptr token)
{
    // An already cancelled token throws here, before a timer is scheduled.
    CancelToken::throwIfCancelled(token);
    // A named awaitable: GCC 12 destroys a temporary one twice when await_resume throws, which
    // released the token's reference one time too many.
    SleepAwaitable awaitable{this, delay, std::move(token), 0, {}, false};
    co_await awaitable;
}
