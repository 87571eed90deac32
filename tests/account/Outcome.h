/*
 * Starts a coroutine without waiting and lets a test look at its result later: start() hands out a
 * shared Outcome that captureInto() fills as the task ends.
 */
#pragma once

#include "account/AuthError.h"

#include <QCoro/QCoroTask>
#include <memory>
#include <optional>

// Runs a task to its end (fakes answer at once unless a gate holds them) and keeps what it gave.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::optional<AuthError> authError;
    std::optional<QString> otherError;
};

template <>
struct Outcome<void> {
    bool done = false;
    std::optional<AuthError> authError;
    std::optional<QString> otherError;
};

template <typename T>
QCoro::Task<void> captureInto(QCoro::Task<T> task, std::shared_ptr<Outcome<T>> out)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            out->value = co_await std::move(task);
    } catch (const AuthError &e) {
        out->authError = e;
    } catch (const std::exception &e) {
        out->otherError = AuthError::describe(e);
    }
    // Set last, on success and after either catch, so done means the other fields are final.
    out->done = true;
}

template <typename T>
std::shared_ptr<Outcome<T>> start(QCoro::Task<T> task)
{
    auto out = std::make_shared<Outcome<T>>();
    // The returned task is dropped: the coroutine runs on, and its own copy of out keeps the
    // result alive.
    captureInto<T>(std::move(task), out);
    return out;
}
