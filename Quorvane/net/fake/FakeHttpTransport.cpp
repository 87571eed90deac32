/*
 * Answers requests without a network: each is recorded, then given the next scripted answer, the
 * handler's, or a 404. A held request sleeps until the current release token or its own cancel
 * token fires.
 */
#include "FakeHttpTransport.h"

#include <coroutine>

namespace {

// Resumes on the release or on the caller's cancel, whichever comes first.
struct HoldAwaitable {
    // A CancelToken used as a one-shot signal: cancelled here means released.
    CancelToken::Ptr release;
    CancelToken::Ptr cancel;
    QMetaObject::Connection onRelease;
    QMetaObject::Connection onCancel;

    // A token that has already fired would not wake the coroutine, so such a wait never suspends.
    bool await_ready() const { return release->isCancelled() || (cancel && cancel->isCancelled()); }
    void await_suspend(std::coroutine_handle<> h)
    {
        // Both connections are cut before resuming: a second signal would resume the coroutine
        // twice, and resuming may end this awaiter's life.
        auto wake = [this, h] {
            QObject::disconnect(onRelease);
            QObject::disconnect(onCancel);
            h.resume();
        };
        onRelease = QObject::connect(release.get(), &CancelToken::cancelled, wake);
        if (cancel)
            onCancel = QObject::connect(cancel.get(), &CancelToken::cancelled, wake);
    }
    void await_resume() const {}
};

} // namespace

void FakeHttpTransport::release()
{
    // Wakes every held request; later holds wait for the next release.
    CancelToken::Ptr current = std::exchange(m_release, CancelToken::create());
    // The local copy keeps the old token alive while its waiters wake.
    current->cancel();
}

QCoro::Task<HttpResponse> FakeHttpTransport::perform(HttpRequest request, CancelToken::Ptr cancel)
{
    requests.push_back(request);
    Answer answer = NetworkError(NetworkError::connectionLost);
    bool held = false;
    if (!m_script.empty()) {
        answer = std::move(m_script.front().answer);
        held = m_script.front().held;
        m_script.pop_front();
    } else if (handler) {
        answer = handler(request);
    } else {
        answer = HttpResponse{404, {}, QByteArray()};
    }
    if (held) {
        ++m_held;
        // Named: GCC 12 destroys a temporary awaiter twice.
        HoldAwaitable wait{m_release, cancel, {}, {}};
        co_await wait;
        --m_held;
        // Cancel wins if both have happened; the scripted answer is used up either way.
        if (cancel && cancel->isCancelled())
            throw NetworkError(NetworkError::cancelled);
    }
    if (const NetworkError *error = std::get_if<NetworkError>(&answer))
        throw *error;
    co_return std::get<HttpResponse>(answer);
}
