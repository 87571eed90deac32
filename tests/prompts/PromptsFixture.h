/*
 * Runs the real CustomShortcutService against fakes for network, session and clock. A test scripts
 * a response on Store's http, with a body built by row() and rows(), then calls the service and
 * may hand the returned task to run(), which gives back a shared Result to inspect. The response
 * has to be scripted before the call, because the request can go out at once.
 */
#pragma once

// A prompt store on a scripted transport, rows as the backend sends them, and a way to keep what
// an awaited operation gave.
#include "FakeTokenRefresher.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeClock.h"
#include "prompts/CustomShortcutService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <memory>

namespace prompts_test {

inline const QString kId = QStringLiteral("0b7c9a52-3f1e-4d2a-9c8b-5e6f7a8b9c0d");

// The two timestamps differ on purpose in form: one has microseconds and a numeric offset, the
// other whole seconds and a Z, so decoding a row has to take both.
inline QJsonObject row(const QString &id = kId, const QString &name = QStringLiteral("Pirate"))
{
    return QJsonObject{{"id", id},
                       {"name", name},
                       {"prompt", "Talk like a pirate"},
                       {"icon", "sparkles"},
                       {"color", "purple"},
                       {"key_code", 40},
                       {"key_modifiers", 0x1800},
                       {"usage_count", 3},
                       {"last_used_at", QJsonValue::Null},
                       {"created_at", "2025-03-01T10:20:30.123456+00:00"},
                       {"updated_at", "2025-03-01T10:20:30Z"}};
}

inline QByteArray rows(const QJsonArray &a)
{
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// What an awaited operation gave: its value, or the description of what it threw.
template <typename T>
struct Result {
    // Set last, after value or error, so a test that waits for it finds the outcome in place.
    bool done = false;
    std::optional<T> value;
    std::optional<QString> error;
};

// Task and result are taken by value: the coroutine's frame then keeps both alive after the caller
// has returned. An exception that is not a LocalizedError leaves done false.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Result<T>> out)
{
    try {
        out->value = co_await std::move(task);
    } catch (const LocalizedError &e) {
        out->error = e.errorDescription();
    }
    out->done = true;
}

// There is no value to keep from a void task, so true marks success.
inline QCoro::Task<void> captureVoid(QCoro::Task<void> task, std::shared_ptr<Result<bool>> out)
{
    try {
        co_await std::move(task);
        out->value = true;
    } catch (const LocalizedError &e) {
        out->error = e.errorDescription();
    }
    out->done = true;
}

// The task from capture is dropped here; QCoro starts a coroutine at once and lets it run on
// without its handle.
template <typename T>
std::shared_ptr<Result<T>> run(QCoro::Task<T> task)
{
    auto out = std::make_shared<Result<T>>();
    capture<T>(std::move(task), out);
    return out;
}

// Chosen over the template for void tasks, whose Result could not hold an optional of void.
inline std::shared_ptr<Result<bool>> run(QCoro::Task<void> task)
{
    auto out = std::make_shared<Result<bool>>();
    captureVoid(std::move(task), out);
    return out;
}

// The service keeps pointers to the members above it, so they must stay declared first: they are
// then built before it and destroyed after it.
struct Store {
    FakeHttpTransport http;
    FakeTokenRefresher session;
    FakeClock clock;
    NotificationCenter notifications;
    CustomShortcutService service;
    int posted = 0;

    Store()
        : service(&http, &session, &clock,
                  {QStringLiteral("https://backend.example"), QStringLiteral("public-key"), QStringLiteral("https://proxy.example")},
                  &notifications)
    {
        session.currentToken = QStringLiteral("token-A");
        QObject::connect(&notifications, &NotificationCenter::posted, [this](const QString &name, const QVariantMap &) {
            if (name == QLatin1String("customShortcutsDidChange"))
                ++posted;
        });
    }

    // The store holds these rows, as a fetch brings them.
    void fill(const QJsonArray &list)
    {
        http.respond(HttpResponse{200, {}, rows(list)});
        run(service.fetchShortcuts());
    }
    // Fresh ids keep the rows apart, but they share row()'s key 40 with 0x1800; fill(2) gives P0
    // and P1.
    void fill(int n)
    {
        QJsonArray list;
        for (int i = 0; i < n; ++i)
            list.append(row(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("P%1").arg(i)));
        fill(list);
    }
};

} // namespace prompts_test
