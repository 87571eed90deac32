#pragma once

#include "FakeAccountServices.h"
#include "FakeTokenRefresher.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/fake/FakeClock.h"
#include "todos/ToDoService.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonObject>

// A table row as the backend answers it.
inline QJsonObject todoRow(const QString &id, const QString &text, qint64 position = 0,
                           std::optional<QString> dueDate = std::nullopt, bool completed = false,
                           QString createdAt = QStringLiteral("2026-01-01T08:00:00.000000+00:00"))
{
    // completed_at stays null even for a completed row; a test that needs a completion time
    // inserts it afterwards.
    QJsonObject row{{"id", id},
                    {"user_id", "11111111-2222-3333-4444-555555555555"},
                    {"text", text},
                    {"is_completed", completed},
                    {"created_at", createdAt},
                    {"completed_at", QJsonValue::Null},
                    {"due_date", dueDate ? QJsonValue(*dueDate) : QJsonValue(QJsonValue::Null)},
                    {"source_text", QJsonValue::Null},
                    {"extraction_id", QJsonValue::Null},
                    {"position", position}};
    return row;
}

// "00000000-0000-0000-0000-00000000000n".
inline QString todoId(int n)
{
    // The number is padded to twelve decimal digits: 10 ends in 000000000010.
    return QStringLiteral("00000000-0000-0000-0000-%1").arg(n, 12, 10, QLatin1Char('0'));
}

// The service over a scripted transport, signed in as user U unless told otherwise.
struct ToDoFixture {
    FakeClock clock{QDateTime(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC)};
    FakeHttpTransport transport;
    FakeTokenRefresher tokens;
    FakeAccountService account;
    std::unique_ptr<ToDoService> service;

    ToDoFixture()
    {
        tokens.currentToken = QStringLiteral("TOKEN");
        User user;
        user.id = QStringLiteral("11111111-2222-3333-4444-555555555555");
        account.signedInUser = user;
        ToDoService::Environment env;
        env.transport = &transport;
        env.backendURL = QStringLiteral("https://backend.example.co");
        env.publicKey = QStringLiteral("PUBLIC");
        env.tokens = &tokens;
        env.account = &account;
        env.clock = &clock;
        service = std::make_unique<ToDoService>(env);
    }

    // Fills the list through a fetch.
    void load(const QJsonArray &rows)
    {
        // The answer is queued first, since the fetch takes it while waitFor blocks. Clearing the
        // requests afterwards lets a test count from zero.
        transport.respondJson(200, rows);
        QCoro::waitFor(service->fetchTodos());
        transport.requests.clear();
    }
};

// What a task gave: its error's description, or an empty text.
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    // The task's own result is dropped, so an error with an empty description reads like success.
    try {
        co_await std::move(task);
    } catch (const LocalizedError &e) {
        co_return e.errorDescription();
    } catch (const std::exception &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

template <typename T>
QString errorOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(failureOf<T>(std::move(task)));
}
