#pragma once

#include "ToDoError.h"
#include "ToDoServiceProtocol.h"
#include "net/Http.h"
#include "net/Postgrest.h"

#include <QObject>
#include <coroutine>
#include <vector>

class Clock;
class AccountServiceProtocol;
class TokenRefresher;

// The signed-in user's to-do list and the one client of the table "todos". Every request carries
// the session owner's access token; the backend's row-level security confines it to that user's
// rows and supplies each new row's id and creation time. Nothing here refreshes or retries.
//
// The list changes only after the backend accepted a change, except for moveTodo, which renumbers
// at once and saves afterwards. Position saves run one at a time: a newer move supersedes the
// unsent writes of an older one, and a fetch waits for them. The reply of a fetch replaces the
// list only when no later fetch started and nothing changed the list since it was sent.
class ToDoService : public QObject, public ToDoServiceProtocol {
    Q_OBJECT
public:
    struct Environment {
        HttpTransport *transport = nullptr;
        QString backendURL;
        QString publicKey;
        TokenRefresher *tokens = nullptr;                // the access token
        const AccountServiceProtocol *account = nullptr; // the signed-in user, for new rows
        Clock *clock = nullptr;
    };

    static constexpr std::chrono::milliseconds requestTimeout{60000};
    static constexpr int sourceTextLimit = 500;

    explicit ToDoService(Environment env, QObject *parent = nullptr);
    ~ToDoService() override;
    static ToDoService &shared();

    const QList<ToDoItem> &todos() const { return m_todos; }
    bool isLoading() const { return m_activeFetches > 0; }
    QList<ToDoItem> pendingTodos() const;
    QList<ToDoItem> completedTodos() const;
    // The pending to-dos in the Tasks page's Pending order: those with a due date by date, then the
    // others by position; ties keep the list's order.
    static QList<ToDoItem> sortedPending(const QList<ToDoItem> &todos);

    // Never throws: a failure is logged and the list stays as it was.
    QCoro::Task<void> fetchTodos();
    // Forgets the list when the session ends; replies and position saves still under way are dropped.
    void clear();
    QCoro::Task<QList<ToDoItem>> createTodos(QList<ExtractedTodoItem> items, std::optional<QString> sourceText) override;
    QCoro::Task<ToDoItem> createTodo(QString text, std::optional<QDate> dueDate);
    QCoro::Task<void> toggleCompletion(ToDoItem item);
    QCoro::Task<void> updateTodoText(QUuid id, QString text);
    QCoro::Task<void> updateDueDate(QUuid id, std::optional<QDate> dueDate);
    QCoro::Task<void> deleteTodo(QUuid id);
    QCoro::Task<void> deleteCompletedTodos();
    // Moves pending to-dos (offsets in the Pending order) before the one at toOffset, renumbers the
    // pending positions 0..n-1 and saves them in the background.
    void moveTodo(const QList<int> &fromOffsets, int toOffset);
    // Saves positions 0..n-1 for ids; never throws, ignores every reply. Returns once this list is
    // handed to the writer (at once when a save is running: it takes the newest list next).
    QCoro::Task<void> persistPositions(QList<QUuid> ids);
    bool isSavingPositions() const { return m_positionWriterRunning; }

Q_SIGNALS:
    void todosChanged();
    void isLoadingChanged();

private:
    struct IdleAwaiter {
        ToDoService *service;
        bool await_ready() const { return !service->m_positionWriterRunning; }
        void await_suspend(std::coroutine_handle<> h) { service->m_idleWaiters.push_back(h); }
        void await_resume() const {}
    };

    QCoro::Task<QString> accessToken();
    // Builds and sends one request; 401 throws notAuthenticated, any other status is returned.
    QCoro::Task<HttpResponse> send(QByteArray method, PostgrestQuery query, QString token,
                                   std::optional<QJsonDocument> body);
    QCoro::Task<void> runPositionWriter();
    QCoro::Task<void> changeRow(QUuid id, QJsonObject changes, QString token);
    QCoro::Task<void> deleteRows(PostgrestQuery query, QString token);
    void changeList(const std::function<void(QList<ToDoItem> &)> &change);
    // Changes the listed item with this id, if there is one.
    void changeItem(QUuid id, const std::function<void(ToDoItem &)> &change);
    QJsonObject newRow(const QString &userId, const QString &text) const;

    Environment m_env;
    PostgrestClient m_tables;
    QList<ToDoItem> m_todos;
    quint64 m_listVersion = 0;
    quint64 m_fetchGeneration = 0;
    int m_activeFetches = 0;

    std::optional<QList<QUuid>> m_pendingPositions;
    quint64 m_positionsGeneration = 0;
    bool m_positionWriterRunning = false;
    std::vector<std::coroutine_handle<>> m_idleWaiters;
};

// The reply text as the errors quote it: the body as UTF-8, or "Unknown error".
QString replyText(const QByteArray &body);
