#include "ToDoService.h"

#include "account/AccountServiceProtocol.h"
#include "account/TokenRefresher.h"
#include "platform/Clock.h"
#include "platform/LocalizedError.h"
#include "platform/Log.h"
#include "platform/TextCount.h"

#include <QPointer>
#include <QTimer>
#include <algorithm>

namespace {
const QString kTable = QStringLiteral("todos");
const QString kId = QStringLiteral("id");
// 16 MiB, set by send() on each request as the most it will take in as a reply.
constexpr qint64 kMaxReplyBytes = 16 * 1024 * 1024;

// For PATCH and DELETE, which may answer with a body (200) or without one (204). Inserts are
// checked against 201 and fetches against 200 by their own callers.
bool accepted(int status)
{
    return status == 200 || status == 204;
}

} // namespace

// fromUtf8 would silently put replacement characters in place of broken bytes, so the body is
// checked first. An empty body is valid and gives an empty text.
QString replyText(const QByteArray &body)
{
    if (!body.isValidUtf8())
        return QStringLiteral("Unknown error");
    return QString::fromUtf8(body);
}

// m_tables is built from m_env because env has already been moved from. This needs m_env to be
// declared before m_tables, as members are initialised in the order of their declaration.
ToDoService::ToDoService(Environment env, QObject *parent)
    : QObject(parent), m_env(std::move(env)), m_tables(m_env.transport, m_env.backendURL, m_env.publicKey)
{
    m_tables.timeout = requestTimeout;
}

ToDoService::~ToDoService() = default;

QList<ToDoItem> ToDoService::pendingTodos() const
{
    QList<ToDoItem> out;
    std::copy_if(m_todos.begin(), m_todos.end(), std::back_inserter(out), [](const ToDoItem &t) { return !t.isCompleted; });
    return out;
}

QList<ToDoItem> ToDoService::completedTodos() const
{
    QList<ToDoItem> out;
    std::copy_if(m_todos.begin(), m_todos.end(), std::back_inserter(out), [](const ToDoItem &t) { return t.isCompleted; });
    return out;
}

// Dated items come first by day, then undated ones by position; a dated item's position plays no
// part. Undated A at position 1, B due 5 March, undated C at position 0 and D due 3 March come out
// as D, B, C, A. The sorts are stable, so ties keep their order in the given list.
QList<ToDoItem> ToDoService::sortedPending(const QList<ToDoItem> &todos)
{
    QList<ToDoItem> dated, undated;
    for (const ToDoItem &t : todos) {
        if (t.isCompleted)
            continue;
        (t.dueDate ? dated : undated) << t;
    }
    std::stable_sort(dated.begin(), dated.end(), [](const ToDoItem &a, const ToDoItem &b) { return *a.dueDate < *b.dueDate; });
    std::stable_sort(undated.begin(), undated.end(), [](const ToDoItem &a, const ToDoItem &b) { return a.position < b.position; });
    return dated + undated;
}

// The version rises before the signal, so a slot that runs at once sees the new list and the new
// number together. It counts calls, not differences: a change that alters nothing still raises it.
void ToDoService::changeList(const std::function<void(QList<ToDoItem> &)> &change)
{
    change(m_todos);
    ++m_listVersion;
    Q_EMIT todosChanged();
}

// The item may have left the list while its request ran, for example through clear(). Then nothing
// happens: no new version and no signal.
void ToDoService::changeItem(QUuid id, const std::function<void(ToDoItem &)> &change)
{
    const auto found = std::find_if(m_todos.begin(), m_todos.end(), [&](const ToDoItem &t) { return t.id == id; });
    if (found == m_todos.end())
        return;
    const qsizetype index = found - m_todos.begin();
    changeList([&](QList<ToDoItem> &list) { change(list[index]); });
}

// No token, an empty token and a failed read all end in the same notAuthenticated error, so
// callers need not tell them apart.
QCoro::Task<QString> ToDoService::accessToken()
{
    std::optional<QString> token;
    try {
        token = co_await m_env.tokens->accessToken();
    } catch (const std::exception &) {
        // A secret store that cannot be read counts as signed out here.
    }
    if (!token || token->isEmpty())
        throw ToDoError::make(ToDoError::notAuthenticated);
    co_return QString(*token);
}

// The arguments are taken by value so that they live in the coroutine's own frame while the
// request is under way. Of the statuses only 401 is judged here; the others go back to the caller,
// since what counts as success depends on the method.
QCoro::Task<HttpResponse> ToDoService::send(QByteArray method, PostgrestQuery query, QString token,
                                            std::optional<QJsonDocument> body)
{
    if (!m_tables.url(query))
        throw ToDoError::server(QStringLiteral("Invalid URL"));
    HttpRequest request = m_tables.buildRequest(method, query, token, body);
    request.maxReplyBytes = kMaxReplyBytes;
    if (!body)
        request.setHeader(QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/json"));
    HttpResponse response = co_await m_env.transport->send(request);
    if (response.status == 401)
        throw ToDoError::make(ToDoError::notAuthenticated);
    co_return response;
}

// The id and creation time are not sent; createTodo and createTodos take them from the stored row
// in the reply. With position 0 and a place at the front of the list, a new undated item sorts
// ahead of older ones at position 0.
QJsonObject ToDoService::newRow(const QString &userId, const QString &text) const
{
    return QJsonObject{{QStringLiteral("user_id"), userId},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("is_completed"), false},
                       {QStringLiteral("position"), 0}};
}

// Raising the fetch generation makes a fetch under way drop its reply. The list version alone
// would not do, because a fetch still waiting for its token reads the version later. Emptying the
// pending positions and raising their generation stops the position writer before its next row.
void ToDoService::clear()
{
    ++m_fetchGeneration;
    m_pendingPositions.reset();
    ++m_positionsGeneration;
    changeList([](QList<ToDoItem> &list) { list.clear(); });
}

// Does not pass failures on: they are logged and the list stays as it was. When fetches overlap,
// only the newest may replace the list.
QCoro::Task<void> ToDoService::fetchTodos()
{
    QPointer<ToDoService> self(this);
    const quint64 generation = ++m_fetchGeneration;
    // The signal goes out only when the count leaves or reaches zero. Two overlapping fetches
    // count 1, 2, 1, 0 and signal twice, at the first start and the last end.
    if (m_activeFetches++ == 0)
        Q_EMIT isLoadingChanged();
    // Position saves go first, so the reply carries them.
    IdleAwaiter idle{this};
    co_await idle;
    if (!self)
        co_return;
    try {
        const QString token = co_await accessToken();
        // Read just before the request goes out. If it is 4 here and a toggle makes it 5 before
        // the reply is in, the reply may predate the toggle and is dropped below.
        const quint64 version = m_listVersion;
        PostgrestQuery query(kTable);
        query.select().order(QStringLiteral("position")).order(QStringLiteral("created_at"), false);
        const QByteArray method = "GET";
        const std::optional<QJsonDocument> noBody;
        const HttpResponse reply = co_await send(method, query, token, noBody);
        if (!self)
            co_return;
        if (reply.status != 200)
            throw ToDoError::server(QStringLiteral("Status code: %1").arg(reply.status));
        const QList<ToDoItemDTO> rows = ToDoItemDTO::listFromJson(reply.body);
        const QDateTime now = m_env.clock->now();
        QList<ToDoItem> items;
        for (const ToDoItemDTO &row : rows)
            items << ToDoItem(row, now);
        // The generation catches a newer fetch or a clear(); the version catches local edits made
        // during the request.
        if (generation == m_fetchGeneration && version == m_listVersion) {
            changeList([&](QList<ToDoItem> &list) { list = items; });
            qCInfo(lcGeneral, "Fetched %ld to-dos", long(items.size()));
        } else {
            qCDebug(lcGeneral, "Outdated to-do fetch reply dropped");
        }
    } catch (const std::exception &e) {
        if (self)
            qCCritical(lcGeneral, "Failed to fetch to-dos: %s", logDescriptionOf(e).constData());
    }
    if (!self)
        co_return;
    // Reached after success, failure and a dropped reply alike, so the count started above is
    // always balanced while the service lives.
    if (--m_activeFetches == 0)
        Q_EMIT isLoadingChanged();
}

// Stores all items with one request, under one shared extraction id, so a refused request adds
// none of them to the list.
QCoro::Task<QList<ToDoItem>> ToDoService::createTodos(QList<ExtractedTodoItem> items, std::optional<QString> sourceText)
{
    QPointer<ToDoService> self(this);
    const QString token = co_await accessToken();
    const std::optional<User> user = m_env.account ? m_env.account->currentUser() : std::nullopt;
    if (!user)
        throw ToDoError::make(ToDoError::notAuthenticated);
    qCInfo(lcGeneral, "Creating %ld todos", long(items.size()));
    const QString extractionId = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    QJsonArray rows;
    for (const ExtractedTodoItem &item : items) {
        QJsonObject row = newRow(user->id, item.text);
        row.insert(QStringLiteral("extraction_id"), extractionId);
        if (sourceText)
            row.insert(QStringLiteral("source_text"), leadingCharacters(*sourceText, sourceTextLimit));
        // A missing date is written as null instead of leaving the key out, because PostgREST
        // expects the rows of one bulk insert to have the same keys.
        row.insert(QStringLiteral("due_date"), item.dueDate ? QJsonValue(ToDoDates::writeDay(item.dueDate->date()))
                                                            : QJsonValue(QJsonValue::Null));
        rows.append(row);
    }
    PostgrestQuery query(kTable);
    // Asks the server to send back the stored rows, which carry the ids and creation times the
    // list needs.
    query.prefer(QStringLiteral("return=representation"));
    const QByteArray method = "POST";
    const std::optional<QJsonDocument> body(QJsonDocument{rows});
    const HttpResponse reply = co_await send(method, query, token, body);
    // There is no list left to add to, so the caller gets a cancellation instead of a result.
    if (!self)
        throw CancelledError();
    if (reply.status != 201) {
        // The log gets the reply through logText(), while the error thrown next carries it
        // unchanged for the user's message.
        qCCritical(lcGeneral, "Supabase error (%ld): %s", long(reply.status), logText(replyText(reply.body)).constData());
        throw ToDoError::server(QStringLiteral("Failed to save todos: "), replyText(reply.body));
    }
    const QList<ToDoItemDTO> stored = ToDoItemDTO::listFromJson(reply.body);
    const QDateTime now = m_env.clock->now();
    QList<ToDoItem> created;
    for (const ToDoItemDTO &row : stored)
        created << ToDoItem(row, now);
    // New items go in front in the order of the reply: A and B added to a list of C give A, B, C.
    changeList([&](QList<ToDoItem> &list) { list = created + list; });
    qCInfo(lcGeneral, "Created %ld to-dos", long(created.size()));
    co_return created;
}

QCoro::Task<ToDoItem> ToDoService::createTodo(QString text, std::optional<QDate> dueDate)
{
    QPointer<ToDoService> self(this);
    const QString token = co_await accessToken();
    const std::optional<User> user = m_env.account ? m_env.account->currentUser() : std::nullopt;
    if (!user)
        throw ToDoError::make(ToDoError::notAuthenticated);
    // A single row has no others to match, so due_date is simply left out when there is none,
    // unlike in createTodos.
    QJsonObject row = newRow(user->id, text);
    if (dueDate)
        row.insert(QStringLiteral("due_date"), ToDoDates::writeDay(*dueDate));
    PostgrestQuery query(kTable);
    query.prefer(QStringLiteral("return=representation"));
    const QByteArray method = "POST";
    const std::optional<QJsonDocument> body(QJsonDocument{QJsonArray{row}});
    const HttpResponse reply = co_await send(method, query, token, body);
    if (!self)
        throw CancelledError();
    if (reply.status != 201) {
        qCCritical(lcGeneral, "Supabase error (%ld): %s", long(reply.status), logText(replyText(reply.body)).constData());
        throw ToDoError::server(QStringLiteral("Failed to save todo: "), replyText(reply.body));
    }
    const QList<ToDoItemDTO> stored = ToDoItemDTO::listFromJson(reply.body);
    // An accepted insert may still come back without a row, and first() must not be called on an
    // empty list.
    if (stored.isEmpty())
        throw ToDoError::server(QStringLiteral("Failed to create to-do"));
    const ToDoItem created(stored.first(), m_env.clock->now());
    changeList([&](QList<ToDoItem> &list) { list.prepend(created); });
    qCInfo(lcGeneral, "Created to-do with due date: %s", dueDate ? "true" : "false");
    co_return ToDoItem(created);
}

// Only the keys in changes are written; the other columns keep their values. It throws on refusal,
// which is what keeps callers from changing the local item. The error has no words of our own, so
// the user reads "Server error: " and the reply.
QCoro::Task<void> ToDoService::changeRow(QUuid id, QJsonObject changes, QString token)
{
    PostgrestQuery query(kTable);
    query.eqId(kId, id.toString(QUuid::WithoutBraces));
    const QByteArray method = "PATCH";
    const std::optional<QJsonDocument> body(QJsonDocument{changes});
    const HttpResponse reply = co_await send(method, query, token, body);
    if (!accepted(reply.status))
        throw ToDoError::server(QString(), replyText(reply.body));
}

// The query must arrive with its filter set: the filter alone decides which rows go.
QCoro::Task<void> ToDoService::deleteRows(PostgrestQuery query, QString token)
{
    const QByteArray method = "DELETE";
    const std::optional<QJsonDocument> noBody;
    const HttpResponse reply = co_await send(method, query, token, noBody);
    if (!accepted(reply.status))
        throw ToDoError::server(QString(), replyText(reply.body));
}

QCoro::Task<void> ToDoService::toggleCompletion(ToDoItem item)
{
    QPointer<ToDoService> self(this);
    const QString token = co_await accessToken();
    // Taken once from the caller's copy and used for both the request and the local item, so the
    // two agree even if the list changes in between.
    const bool completed = !item.isCompleted;
    // Reopening an item must send completed_at as null, or the old completion time would stay in
    // the row.
    const QJsonObject changes{{QStringLiteral("is_completed"), completed},
                              {QStringLiteral("completed_at"), completed ? QJsonValue(ToDoDates::writeTimestamp(m_env.clock->now()))
                                                                         : QJsonValue(QJsonValue::Null)}};
    co_await changeRow(item.id, changes, token);
    if (!self)
        co_return;
    const QDateTime now = m_env.clock->now();
    changeItem(item.id, [&](ToDoItem &t) {
        t.isCompleted = completed;
        t.completedAt = completed ? std::optional<QDateTime>(now) : std::nullopt;
    });
    qCInfo(lcGeneral, "Toggled to-do completion: %s...", logText(leadingCharacters(item.text, 30)).constData());
}

QCoro::Task<void> ToDoService::updateTodoText(QUuid id, QString text)
{
    QPointer<ToDoService> self(this);
    // Trimming comes before the check, so text of blanks alone is refused without a request. The
    // trimmed text is what both the server and the list get.
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw ToDoError::make(ToDoError::emptyText);
    const QString token = co_await accessToken();
    const QJsonObject changes{{QStringLiteral("text"), trimmed}};
    co_await changeRow(id, changes, token);
    if (!self)
        co_return;
    changeItem(id, [&](ToDoItem &t) { t.text = trimmed; });
    qCInfo(lcGeneral, "Updated to-do text");
}

QCoro::Task<void> ToDoService::updateDueDate(QUuid id, std::optional<QDate> dueDate)
{
    QPointer<ToDoService> self(this);
    const QString token = co_await accessToken();
    // No date is sent as an explicit null, which clears the column; leaving the key out would keep
    // the old date.
    const QJsonObject changes{{QStringLiteral("due_date"), dueDate ? QJsonValue(ToDoDates::writeDay(*dueDate))
                                                                   : QJsonValue(QJsonValue::Null)}};
    co_await changeRow(id, changes, token);
    if (!self)
        co_return;
    changeItem(id, [&](ToDoItem &t) { t.dueDate = dueDate; });
    qCInfo(lcGeneral, "Updated to-do due date");
}

QCoro::Task<void> ToDoService::deleteTodo(QUuid id)
{
    QPointer<ToDoService> self(this);
    const QString token = co_await accessToken();
    PostgrestQuery query(kTable);
    query.eqId(kId, id.toString(QUuid::WithoutBraces));
    co_await deleteRows(query, token);
    if (!self)
        co_return;
    // If the item is already gone nothing is removed, but the version still rises, so a fetch
    // under way drops its reply.
    changeList([&](QList<ToDoItem> &list) { list.removeIf([&](const ToDoItem &t) { return t.id == id; }); });
    qCInfo(lcGeneral, "Deleted to-do");
}

QCoro::Task<void> ToDoService::deleteCompletedTodos()
{
    QPointer<ToDoService> self(this);
    const QString token = co_await accessToken();
    PostgrestQuery query(kTable);
    // The server selects by its own flag, so completed rows that the local list does not hold are
    // deleted too.
    query.eq(QStringLiteral("is_completed"), QStringLiteral("true"));
    co_await deleteRows(query, token);
    if (!self)
        co_return;
    changeList([](QList<ToDoItem> &list) { list.removeIf([](const ToDoItem &t) { return t.isCompleted; }); });
    qCInfo(lcGeneral, "Deleted completed to-dos");
}

// Offsets refer to the order of sortedPending, and toOffset to that order before anything is taken
// out. Moving offset 0 to 3 in A, B, C, D leaves B, C, D; two of these stood before 3, so A goes
// in at 2 and the result is B, C, A, D. Offsets that match no item are ignored, and the target is
// clamped to the list.
void ToDoService::moveTodo(const QList<int> &fromOffsets, int toOffset)
{
    const QList<ToDoItem> pending = sortedPending(m_todos);
    const int count = int(pending.size());
    const int destination = std::clamp(toOffset, 0, count);
    QList<ToDoItem> moving, staying;
    int insertAt = 0;
    for (int i = 0; i < count; ++i) {
        if (fromOffsets.contains(i)) {
            moving << pending.at(i);
        } else {
            staying << pending.at(i);
            if (i < destination)
                ++insertAt;
        }
    }
    QList<ToDoItem> moved = staying;
    for (int i = 0; i < moving.size(); ++i)
        moved.insert(insertAt + i, moving.at(i));

    QList<QUuid> ids;
    for (const ToDoItem &t : moved)
        ids << t.id;
    // Pending items are numbered 0, 1, 2 and so on, dated ones included; completed items keep
    // their positions. The list itself is not rearranged, since sortedPending reads the order from
    // the positions.
    changeList([&](QList<ToDoItem> &list) {
        for (int k = 0; k < ids.size(); ++k) {
            const auto found = std::find_if(list.begin(), list.end(), [&](const ToDoItem &t) { return t.id == ids.at(k); });
            if (found != list.end())
                found->position = k;
        }
    });
    // The task is not awaited: a QCoro task starts at once and runs on after its handle is
    // dropped, so the move shows before it is saved.
    persistPositions(ids);
}

// Only the newest order is kept. If two more orders arrive while the first is being written, the
// second is replaced by the third and never sent.
QCoro::Task<void> ToDoService::persistPositions(QList<QUuid> ids)
{
    m_pendingPositions = ids;
    ++m_positionsGeneration;
    if (m_positionWriterRunning)
        co_return; // the running writer takes the newest list next
    co_await runPositionWriter();
}

QCoro::Task<void> ToDoService::runPositionWriter()
{
    QPointer<ToDoService> self(this);
    // Set before the first wait, so that a call arriving meanwhile leaves its order for this loop
    // and does not start a second writer.
    m_positionWriterRunning = true;
    while (m_pendingPositions) {
        // Taking the order empties the slot, so the loop ends unless another one arrives during
        // the saves. No wait lies between this and reading the generation, so the two belong
        // together.
        const QList<QUuid> ids = *std::exchange(m_pendingPositions, std::nullopt);
        const quint64 generation = m_positionsGeneration;
        std::optional<QString> token;
        try {
            token = co_await accessToken();
        } catch (const std::exception &) {
        }
        if (!self)
            co_return;
        if (!token)
            continue; // signed out: nothing to save, nothing to say
        const QString bearer = *token;
        bool superseded = false;
        // One request per row, in sequence, with the same numbers moveTodo gave the local items.
        // If a new order arrives after two of five rows, the other three are skipped and the loop
        // starts on the new order.
        for (int k = 0; k < ids.size(); ++k) {
            if (generation != m_positionsGeneration) {
                superseded = true; // a newer order replaces what is left of this one
                break;
            }
            PostgrestQuery query(kTable);
            query.eqId(kId, ids.at(k).toString(QUuid::WithoutBraces));
            const QByteArray method = "PATCH";
            const std::optional<QJsonDocument> body(QJsonDocument{QJsonObject{{QStringLiteral("position"), k}}});
            try {
                co_await send(method, query, bearer, body);
            } catch (const std::exception &) {
                // Replies and failures alike are ignored: the local order stands.
            }
            if (!self)
                co_return;
        }
        if (!superseded)
            qCInfo(lcGeneral, "Persisted positions for %ld todos", long(ids.size()));
    }
    // Cleared before the waiting fetches are resumed, so that a move made from then on starts a
    // writer of its own.
    m_positionWriterRunning = false;
    // Fetches that waited for the saves go on from the event loop, not inside this frame.
    for (std::coroutine_handle<> waiter : std::exchange(m_idleWaiters, {}))
        QTimer::singleShot(0, this, [waiter] { waiter.resume(); });
}
