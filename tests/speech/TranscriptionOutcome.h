/*
 * Drives a transcription coroutine to its end by turning the event loop, and hands back its text
 * or its error as plain values that a test can compare.
 */
#pragma once

// What a transcription call ended with, run to its end on the event loop.
#include "platform/LocalizedError.h"
#include "speech/stt/STTError.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QDeadlineTimer>
#include <chrono>
#include <memory>
#include <optional>

struct TranscriptionOutcome {
    bool done = false;
    std::optional<QString> text;
    int code = 0;
    QString error;
};

inline TranscriptionOutcome runTranscription(QCoro::Task<QString> task, std::chrono::milliseconds limit)
{
    // Shared with the coroutine through its by-value parameter, so one still suspended when the
    // limit passes keeps a valid place to write; the caller then gets a copy with done still
    // false.
    auto out = std::make_shared<TranscriptionOutcome>();
    [](QCoro::Task<QString> t, std::shared_ptr<TranscriptionOutcome> o) -> QCoro::Task<void> {
        try {
            o->text = co_await t;
        } catch (const STTError &e) {
            o->code = e.code();
            o->error = e.errorDescription();
        } catch (const LocalizedError &e) {
            o->error = e.errorDescription();
        }
        o->done = true;
    }(std::move(task), out);
    QDeadlineTimer deadline(limit);
    while (!out->done && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return *out;
}
