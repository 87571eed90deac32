#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

// One operation in flight at a time: the first caller runs it, later callers await its outcome.
//     if (flight.inFlight()) { auto joined = flight.join(); co_return co_await joined; }
//     flight.begin(); ... flight.finish(value) / flight.fail(std::current_exception())
// Waiters resume in order, inside finish()/fail(), after the flight is already closed.
template <typename T>
class SingleFlight {
    struct State {
        std::vector<std::coroutine_handle<>> waiters;
        std::optional<T> value;
        std::exception_ptr error;
        bool done = false;
    };

public:
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        T await_resume()
        {
            if (state->error)
                std::rethrow_exception(state->error);
            return *state->value;
        }
    };

    bool inFlight() const { return bool(m_state); }
    void begin() { m_state = std::make_shared<State>(); }
    Awaiter join() const { return Awaiter{m_state}; }

    void finish(T value)
    {
        std::shared_ptr<State> s = std::exchange(m_state, nullptr);
        s->value = std::move(value);
        release(s);
    }
    void fail(std::exception_ptr error)
    {
        std::shared_ptr<State> s = std::exchange(m_state, nullptr);
        s->error = std::move(error);
        release(s);
    }

private:
    static void release(const std::shared_ptr<State> &s)
    {
        s->done = true;
        for (std::coroutine_handle<> h : std::exchange(s->waiters, {}))
            h.resume();
    }

    std::shared_ptr<State> m_state;
};
