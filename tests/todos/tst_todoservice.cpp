#include "LogCapture.h"
#include "ToDoFixture.h"
#include "todos/DueDateParser.h"

#include <QJsonDocument>
#include <QtTest>

namespace {

// Parsing makes comparisons independent of key order and spacing. A body that is no valid JSON
// comes out as an empty object.
QJsonValue bodyValue(const HttpRequest &r)
{
    const QJsonDocument doc = QJsonDocument::fromJson(r.body);
    return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
}

// Gives "METHOD path?query" with the query percent-decoded, so expectations can be written in
// plain text. The question mark is added even without a query, which is why the expected POST
// targets end in one.
QString targetOf(const HttpRequest &r)
{
    return QString::fromUtf8(r.method) + QLatin1Char(' ') + r.url.path() + QLatin1Char('?') +
           QUrl::fromPercentEncoding(r.url.query(QUrl::FullyEncoded).toUtf8());
}

} // namespace

// A slot ending in _data supplies the rows for the slot of the same name, which Qt Test then calls
// once per row.
class TstToDoService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void timestamps_data();
    void timestamps();
    void rowConversion();
    void unreadableReplies_data();
    void unreadableReplies();
    void dueDateStatus_data();
    void dueDateStatus();
    void requests_data();
    void requests();
    void statuses_data();
    void statuses();
    void createTodosRows();
    void changesApplyOnlyAfterSuccess();
    void reorderBothWays_data();
    void reorderBothWays();
    void newerMoveSupersedesUnsentWrites();
    void fetchWaitsForPositionSaves();
    void fetchAnsweredAfterCreateKeepsIt();
    void latestFetchWins();
    void clearForgetsTheListAndAFetchUnderWay();
    void signedOut();
    void parser_data();
    void parser();
};

void TstToDoService::timestamps_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected"); // invalid: unreadable
    const QDateTime at(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC);
    QTest::newRow("fraction, offset") << "2025-03-01T10:20:30.123+00:00" << at.addMSecs(123);
    // Digits beyond the milliseconds are cut off: .123456 reads as 123 ms.
    QTest::newRow("six digits") << "2025-03-01T10:20:30.123456+00:00" << at.addMSecs(123);
    QTest::newRow("Z") << "2025-03-01T10:20:30Z" << at;
    // 12:20:30 at two hours ahead of UTC is 10:20:30 UTC, the same instant as `at`.
    QTest::newRow("offset") << "2025-03-01T12:20:30+02:00" << at;
    // From here on the forms are refused: a time, a zone and the letter T between date and time
    // are required, and digits must be ASCII even where Unicode classes others as digits.
    QTest::newRow("date only") << "2025-03-01" << QDateTime();
    QTest::newRow("no zone") << "2025-03-01T10:20:30" << QDateTime();
    QTest::newRow("blank") << "2025-03-01 10:20:30Z" << QDateTime();
    QTest::newRow("other digits") << QString::fromUtf8("٢٠٢٥-03-01T10:20:30Z") << QDateTime();
}

void TstToDoService::timestamps()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const std::optional<QDateTime> read = ToDoDates::readTimestamp(text);
    QCOMPARE(read.has_value(), expected.isValid());
    // Comparing milliseconds since the epoch checks the instant and leaves open which time zone
    // the result carries.
    if (read)
        QCOMPARE(read->toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
}

void TstToDoService::rowConversion()
{
    const QDateTime now(QDate(2026, 3, 10), QTime(9, 0), Qt::UTC);
    // The last argument is created_at. A bare date is a valid due date but not a timestamp, so the
    // same string is accepted for one field and refused for the other.
    QJsonObject row = todoRow(todoId(1), QStringLiteral(" Buy milk "), 3, QStringLiteral("2025-03-01"), true,
                              QStringLiteral("2025-03-01"));
    row.insert("extraction_id", "abc");
    // An unreadable completion time becomes empty, unlike created_at, which falls back to `now`.
    // The row stays completed regardless.
    row.insert("completed_at", "garbage");
    row.insert("extra", 5);
    // `now` is passed in, which makes the fallback time predictable. The unknown key "extra" does
    // not disturb the reading.
    const ToDoItem item(ToDoItemDTO::fromJson(row), now);
    QCOMPARE(item.id, QUuid(todoId(1)));
    QCOMPARE(item.text, QStringLiteral(" Buy milk "));
    QVERIFY(item.isCompleted);
    QCOMPARE(item.createdAt, now); // a bare date is no timestamp
    QVERIFY(!item.completedAt);
    QCOMPARE(item.dueDate, std::optional<QDate>(QDate(2025, 3, 1)));
    QVERIFY(!item.extractionId);
    QCOMPARE(item.position, 3);

    // These three changes show the lenient side: a bad id is replaced, a due date with a time part
    // is dropped, and a missing position reads as 0.
    row.insert("id", "not-a-uuid");
    row.insert("due_date", "2025-03-01T00:00:00Z");
    row.remove("position");
    const ToDoItemDTO dto = ToDoItemDTO::fromJson(row);
    const ToDoItem a(dto, now), b(dto, now);
    QVERIFY(!a.id.isNull());
    QVERIFY(a.id != b.id); // a fresh id each time
    QVERIFY(!a.dueDate);
    QCOMPARE(a.position, 0);
}

// These faults make a whole reply unreadable, in contrast to the values that rowConversion sees
// replaced or dropped. The expected reasons name the row and the key.
void TstToDoService::unreadableReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("reason");
    QJsonObject noUser = todoRow(todoId(1), "A");
    noUser.remove("user_id");
    QJsonObject fraction = todoRow(todoId(1), "A");
    fraction.insert("position", 12.5); // QJsonValue(12.5).toInteger() would read 0
    QJsonObject textCompleted = todoRow(todoId(1), "A");
    textCompleted.insert("is_completed", "true");
    // The bad row comes second, after a readable one. Rows are counted from 0, hence "row 1" in
    // the messages.
    const auto reply = [](const QJsonObject &bad) {
        return QJsonDocument(QJsonArray{todoRow(todoId(2), "fine"), bad}).toJson();
    };
    QTest::newRow("missing user_id") << reply(noUser) << "row 1: the key \"user_id\" is missing.";
    QTest::newRow("fractional position") << reply(fraction) << "row 1: \"position\" is not an integer.";
    QTest::newRow("is_completed as text") << reply(textCompleted) << "row 1: \"is_completed\" is not a boolean.";
    QTest::newRow("object") << QByteArray("{}") << "the reply is not a list of rows.";
}

void TstToDoService::unreadableReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, reason);
    ToDoFixture f;
    f.load({todoRow(todoId(9), "kept")});
    // Created after the load, so that the messages checked below stem from the fetch under test.
    LogCapture log;
    f.transport.respond(HttpResponse{200, {}, body});
    // fetchTodos does not throw on an unreadable reply. It logs the reason, keeps the earlier list
    // and ends the loading state.
    QCoro::waitFor(f.service->fetchTodos());
    QVERIFY(log.contains("Failed to fetch to-dos: The data couldn't be read: " + reason));
    QCOMPARE(f.service->todos().size(), 1);
    QVERIFY(!f.service->isLoading());
}

// The rows sit on the borders between statuses. "This week" means up to seven days ahead, not the
// calendar week: day 7 still belongs to it, day 8 does not.
void TstToDoService::dueDateStatus_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<DueDateStatus>("status");
    QTest::newRow("-1") << -1 << DueDateStatus::overdue;
    QTest::newRow("0") << 0 << DueDateStatus::dueToday;
    QTest::newRow("1") << 1 << DueDateStatus::dueTomorrow;
    QTest::newRow("2") << 2 << DueDateStatus::dueThisWeek;
    QTest::newRow("7") << 7 << DueDateStatus::dueThisWeek;
    QTest::newRow("8") << 8 << DueDateStatus::dueLater;
}

void TstToDoService::dueDateStatus()
{
    QFETCH(int, days);
    QFETCH(DueDateStatus, status);
    // The week in which Berlin's clocks go forward; 23:30 local time.
    const QTimeZone berlin("Europe/Berlin");
    // The clocks change on 29 March, so one day in the range has 23 hours. From midnight on the
    // 25th to midnight on 2 April, 8 days on, there are 191 hours; dividing by 24 would give 7 and
    // the wrong status. Counting by date gives 8.
    const QDateTime now(QDate(2026, 3, 25), QTime(23, 30), berlin);
    const QDate today = now.toUTC().toTimeZone(berlin).date();
    ToDoItem item;
    // A default item has no due date, which is a status of its own.
    QCOMPARE(item.dueDateStatus(today), DueDateStatus::noDueDate);
    item.dueDate = QDate(2026, 3, 25).addDays(days);
    QCOMPARE(item.dueDateStatus(today), status);
}

void TstToDoService::requests_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QByteArray>("body"); // compact JSON, or empty
    QTest::addColumn<bool>("prefer");
    // Upper case here, while requests() builds the id from lower case: the service must write ids
    // in capitals in its filters.
    const QString one = QStringLiteral("00000000-0000-0000-0000-0000000000AB");
    QTest::newRow("fetch") << "fetch" << "GET /rest/v1/todos?select=*&order=position.asc,created_at.desc" << QByteArray()
                           << false;
    // The text is sent as typed, with its leading blank and newline. For a single to-do without a
    // date the due_date key is left out altogether.
    QTest::newRow("create undated") << "createTodo"
                                    << "POST /rest/v1/todos?"
                                    << QByteArray(R"([{"is_completed":false,"position":0,"text":" Call Ann\n","user_id":"11111111-2222-3333-4444-555555555555"}])")
                                    << true;
    QTest::newRow("create dated") << "createTodoDated"
                                  << "POST /rest/v1/todos?"
                                  << QByteArray(R"([{"due_date":"2026-01-15","is_completed":false,"position":0,"text":"Pay","user_id":"11111111-2222-3333-4444-555555555555"}])")
                                  << true;
    // The time comes from the fixture's clock, not from the system, so the body can be compared
    // exactly.
    QTest::newRow("complete") << "complete" << "PATCH /rest/v1/todos?id=eq." + one
                              << QByteArray(R"({"completed_at":"2026-03-10T09:00:00Z","is_completed":true})") << false;
    // The null must be sent explicitly: a PATCH changes just the columns it names, so leaving the
    // key out would keep the old completion time.
    QTest::newRow("reopen") << "reopen" << "PATCH /rest/v1/todos?id=eq." + one
                            << QByteArray(R"({"completed_at":null,"is_completed":false})") << false;
    // An edit is trimmed at both ends but keeps inner blanks: "  New  text \n" becomes "New
    // text". Creating does not trim.
    QTest::newRow("text") << "text" << "PATCH /rest/v1/todos?id=eq." + one << QByteArray(R"({"text":"New  text"})") << false;
    QTest::newRow("date") << "date" << "PATCH /rest/v1/todos?id=eq." + one << QByteArray(R"({"due_date":"2026-12-31"})")
                          << false;
    QTest::newRow("no date") << "noDate" << "PATCH /rest/v1/todos?id=eq." + one << QByteArray(R"({"due_date":null})")
                             << false;
    QTest::newRow("delete") << "delete" << "DELETE /rest/v1/todos?id=eq." + one << QByteArray() << false;
    // The filter is on the completed flag, not on a list of ids, so completed rows this client has
    // not fetched are covered as well.
    QTest::newRow("clear") << "clear" << "DELETE /rest/v1/todos?is_completed=eq.true" << QByteArray() << false;
}

// Runs one named operation per row and compares the single request it causes: method, target,
// headers, timeout and body.
void TstToDoService::requests()
{
    QFETCH(QString, operation);
    QFETCH(QString, target);
    QFETCH(QByteArray, body);
    QFETCH(bool, prefer);
    ToDoFixture f;
    const QUuid id(QStringLiteral("00000000-0000-0000-0000-0000000000ab"));
    ToDoItem item;
    item.id = id;
    // A toggle sends the opposite of the item's own state, so a reopen has to start from a
    // completed item.
    item.isCompleted = operation == "reopen";
    // A create fails unless it gets a 201 with a row in it, so POST needs an answer of its own. An
    // empty list with 200 satisfies the other operations.
    f.transport.handler = [](const HttpRequest &r) -> FakeHttpTransport::Answer {
        if (r.method == "POST")
            return HttpResponse::withJson(201, QJsonArray{todoRow(todoId(1), "x")});
        return HttpResponse::withJson(200, QJsonArray{});
    };
    QString error;
    if (operation == "fetch")
        QCoro::waitFor(f.service->fetchTodos());
    else if (operation == "createTodo")
        error = errorOf(f.service->createTodo(QStringLiteral(" Call Ann\n"), std::nullopt));
    else if (operation == "createTodoDated")
        error = errorOf(f.service->createTodo(QStringLiteral("Pay"), QDate(2026, 1, 15)));
    else if (operation == "complete" || operation == "reopen")
        error = errorOf(f.service->toggleCompletion(item));
    else if (operation == "text")
        error = errorOf(f.service->updateTodoText(id, QStringLiteral("  New  text \n")));
    else if (operation == "date")
        error = errorOf(f.service->updateDueDate(id, QDate(2026, 12, 31)));
    else if (operation == "noDate")
        error = errorOf(f.service->updateDueDate(id, std::nullopt));
    else if (operation == "delete")
        error = errorOf(f.service->deleteTodo(id));
    else if (operation == "clear")
        error = errorOf(f.service->deleteCompletedTodos());
    QCOMPARE(error, QString());
    // Exactly one request: no operation may follow up with a fetch.
    QCOMPARE(f.transport.requests.size(), size_t(1));
    const HttpRequest &r = f.transport.lastRequest();
    QCOMPARE(targetOf(r), target);
    QCOMPARE(r.url.host(), QStringLiteral("backend.example.co"));
    QCOMPARE(r.header("Authorization"), QByteArray("Bearer TOKEN"));
    QCOMPARE(r.header("apikey"), QByteArray("PUBLIC"));
    QCOMPARE(r.header("Content-Type"), QByteArray("application/json"));
    // Creates alone ask for the stored rows, which they need for the new list entries. A header
    // that was not set reads as an empty byte array.
    QCOMPARE(r.header("Prefer"), prefer ? QByteArray("return=representation") : QByteArray());
    QCOMPARE(r.timeout, std::chrono::milliseconds(60000));
    if (body.isEmpty())
        QVERIFY(r.body.isEmpty());
    else
        QCOMPARE(bodyValue(r), QJsonDocument::fromJson(body).isArray() ? QJsonValue(QJsonDocument::fromJson(body).array())
                                                                      : QJsonValue(QJsonDocument::fromJson(body).object()));
}

// Which status counts as success depends on the call: a fetch needs 200, a create 201, while
// changes and deletes take 200 or 204. 401 turns into the sign-in message. Other failures carry
// the body or, for a fetch, the status code.
void TstToDoService::statuses_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: success
    const QByteArray refusal = R"({"code":"42501","message":"new row violates row-level security policy"})";
    QTest::newRow("fetch 204") << "fetch" << 204 << QByteArray() << "Server error: Status code: 204";
    QTest::newRow("fetch 500") << "fetch" << 500 << QByteArray("boom") << "Server error: Status code: 500";
    QTest::newRow("fetch 401") << "fetch" << 401 << QByteArray() << "Please sign in to use to-dos";
    QTest::newRow("create 200") << "create" << 200 << QByteArray("[]") << "Server error: Failed to save todo: []";
    QTest::newRow("create 403") << "create" << 403 << refusal << "Server error: Failed to save todo: " + QString::fromUtf8(refusal);
    // The right status is not enough: a created row must come back, and it must be readable.
    QTest::newRow("create 201 empty") << "create" << 201 << QByteArray("[]") << "Server error: Failed to create to-do";
    QTest::newRow("create 201 bad row") << "create" << 201 << QByteArray(R"([{"id":"x"}])")
                                        << "The data couldn't be read: row 0: the key \"user_id\" is missing.";
    QTest::newRow("extracted 200") << "createMany" << 200 << QByteArray("nope") << "Server error: Failed to save todos: nope";
    // These bytes are not valid UTF-8, so there is no text to quote and a fixed phrase takes its
    // place.
    QTest::newRow("extracted not UTF-8") << "createMany" << 500 << QByteArray("\xff\xfe") << "Server error: Failed to save todos: Unknown error";
    QTest::newRow("patch 204") << "text" << 204 << QByteArray() << "";
    QTest::newRow("patch 200") << "text" << 200 << QByteArray("[]") << "";
    QTest::newRow("patch 404") << "text" << 404 << QByteArray("gone") << "Server error: gone";
    QTest::newRow("patch 401") << "text" << 401 << QByteArray() << "Please sign in to use to-dos";
    QTest::newRow("delete 204") << "delete" << 204 << QByteArray() << "";
    QTest::newRow("delete 500") << "delete" << 500 << QByteArray("down") << "Server error: down";
}

void TstToDoService::statuses()
{
    QFETCH(QString, operation);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    ToDoFixture f;
    f.load({todoRow(todoId(1), "kept")});
    // A copy taken before the call, to compare the whole list with afterwards.
    const QList<ToDoItem> before = f.service->todos();
    LogCapture log;
    f.transport.respond(HttpResponse{status, {}, body});
    QString got;
    if (operation == "fetch") {
        // A fetch gives its caller no error, so its failure is looked for in the log.
        QCoro::waitFor(f.service->fetchTodos());
        if (!error.isEmpty())
            QVERIFY(log.contains("Failed to fetch to-dos: " + error));
    } else if (operation == "create") {
        got = errorOf(f.service->createTodo(QStringLiteral("New"), std::nullopt));
    } else if (operation == "createMany") {
        got = errorOf(f.service->createTodos({ExtractedTodoItem{QStringLiteral("New"), std::nullopt}}, std::nullopt));
    } else if (operation == "text") {
        got = errorOf(f.service->updateTodoText(QUuid(todoId(1)), QStringLiteral("Changed")));
    } else if (operation == "delete") {
        got = errorOf(f.service->deleteTodo(QUuid(todoId(1))));
    }
    if (operation != "fetch")
        QCOMPARE(got, error);
    if (!error.isEmpty())
        QCOMPARE(f.service->todos(), before); // a failure changes nothing
    // A refused create logs its status once, with the body masked because it may hold the user's
    // text. The 401 is left out of this check, as it has its own message.
    if (status != 201 && status != 401 && operation.startsWith("create"))
        QCOMPARE(log.count(QStringLiteral("Supabase error (%1): <private>").arg(status)), 1);
    QVERIFY(!f.service->isLoading());
}

// Checks both directions of a batch create: the rows sent, then the order in which the returned
// rows enter the list.
void TstToDoService::createTodosRows()
{
    ToDoFixture f;
    f.load({todoRow(todoId(9), "older")});
    // 600 characters, the first an emoji with a skin tone (two code points and more).
    const QString thumbs = QString::fromUtf8("👍🏽");
    const QString source = thumbs + QString(599, QLatin1Char('x'));
    // Echoes the texts sent, in their order, under new ids, so the list can be compared with the
    // input.
    f.transport.handler = [](const HttpRequest &r) -> FakeHttpTransport::Answer {
        QJsonArray rows;
        int n = 0;
        for (const QJsonValue &v : QJsonDocument::fromJson(r.body).array())
            rows.append(todoRow(todoId(++n), v.toObject().value("text").toString()));
        return HttpResponse::withJson(201, rows);
    };
    const QList<ExtractedTodoItem> items{{QStringLiteral("Call Ann"), QDateTime(QDate(2026, 3, 12), QTime(0, 0))},
                                         {QStringLiteral("Send report"), std::nullopt}};
    const QList<ToDoItem> created = QCoro::waitFor(f.service->createTodos(items, source));
    QCOMPARE(created.size(), 2);
    const QJsonArray sent = QJsonDocument::fromJson(f.transport.lastRequest().body).array();
    const QJsonObject first = sent.at(0).toObject(), second = sent.at(1).toObject();
    QCOMPARE(first.value("due_date").toString(), QStringLiteral("2026-03-12"));
    // A batch writes the missing date as null, unlike a single create, which omits the key. Both
    // rows thus carry the same keys.
    QVERIFY(second.contains("due_date") && second.value("due_date").isNull());
    // The limit of 500 counts characters as a reader sees them: the emoji is one, followed by 499
    // x. It takes 4 UTF-16 units, so cutting at 500 units would leave just 496 x.
    QCOMPARE(first.value("source_text").toString(), thumbs + QString(499, QLatin1Char('x')));
    // One extraction id, in capitals, ties the rows of a call together; the second call below must
    // get a new one.
    const QString extraction = first.value("extraction_id").toString();
    QVERIFY(!QUuid(extraction).isNull());
    QCOMPARE(extraction, extraction.toUpper());
    QCOMPARE(second.value("extraction_id").toString(), extraction);
    // New to-dos stand first, in the reply's order.
    QCOMPARE(f.service->todos().size(), 3);
    QCOMPARE(f.service->todos().at(0).text, QStringLiteral("Call Ann"));
    QCOMPARE(f.service->todos().at(2).text, QStringLiteral("older"));

    QCoro::waitFor(f.service->createTodos(items, std::nullopt));
    const QJsonObject again = QJsonDocument::fromJson(f.transport.lastRequest().body).array().at(0).toObject();
    QVERIFY(again.value("extraction_id").toString() != extraction);
    // Without a source text the key is absent rather than null.
    QVERIFY(!again.contains("source_text"));
}

// The list holds id 1 twice, on purpose, to show how duplicates are treated: a toggle changes the
// first match, a delete removes every match.
void TstToDoService::changesApplyOnlyAfterSuccess()
{
    ToDoFixture f;
    f.load({todoRow(todoId(1), "A"), todoRow(todoId(2), "B", 0, std::nullopt, true), todoRow(todoId(1), "A twin")});
    // Blank text: refused before anything is sent.
    QCOMPARE(errorOf(f.service->updateTodoText(QUuid(todoId(1)), QStringLiteral(" \n\t "))),
             QStringLiteral("To-do text cannot be empty"));
    QVERIFY(f.transport.requests.empty());

    f.transport.respond(HttpResponse{204, {}, {}});
    QCOMPARE(errorOf(f.service->toggleCompletion(f.service->todos().at(0))), QString());
    QVERIFY(f.service->todos().at(0).isCompleted);
    QCOMPARE(f.service->todos().at(0).completedAt, std::optional<QDateTime>(f.clock.now()));
    QVERIFY(!f.service->todos().at(2).isCompleted); // only the first with that id

    // A to-do no longer in the list: the change is still sent, nothing changes here.
    ToDoItem gone;
    gone.id = QUuid(todoId(7));
    f.transport.respond(HttpResponse{204, {}, {}});
    const QList<ToDoItem> before = f.service->todos();
    QCOMPARE(errorOf(f.service->toggleCompletion(gone)), QString());
    // Two requests in total: the toggle before and this one.
    QCOMPARE(f.transport.requests.size(), size_t(2));
    QCOMPARE(f.service->todos(), before);

    f.transport.respond(HttpResponse{204, {}, {}});
    // Both entries with id 1 go, which leaves B. B is completed, so clearing the completed to-dos
    // then empties the list.
    QCOMPARE(errorOf(f.service->deleteTodo(QUuid(todoId(1)))), QString());
    QCOMPARE(f.service->todos().size(), 1); // every entry with that id
    f.transport.respond(HttpResponse{204, {}, {}});
    QCOMPARE(errorOf(f.service->deleteCompletedTodos()), QString());
    QVERIFY(f.service->todos().isEmpty());
}

// `to` is the place to insert at, counted before the row is taken out. C moves from 2 to the end
// of four rows with 4, not 3. Both rows therefore lead to the same order: A, B, D, C.
void TstToDoService::reorderBothWays_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("D onto C") << 3 << 2;
    QTest::newRow("C onto D") << 2 << 4;
}

void TstToDoService::reorderBothWays()
{
    QFETCH(int, from);
    QFETCH(int, to);
    ToDoFixture f;
    // The list's order differs from the Pending order on purpose.
    f.load({todoRow(todoId(4), "D", 1), todoRow(todoId(2), "B", 0, QStringLiteral("2026-05-07")),
            todoRow(todoId(3), "C", 0), todoRow(todoId(1), "A", 0, QStringLiteral("2026-05-05"))});
    LogCapture log;
    f.transport.handler = [](const HttpRequest &) -> FakeHttpTransport::Answer { return HttpResponse{204, {}, {}}; };
    f.service->moveTodo({from}, to);
    QTRY_VERIFY(!f.service->isSavingPositions());
    QStringList order;
    for (const ToDoItem &t : f.service->todos())
        order << t.text + QString::number(t.position);
    QCOMPARE(order, (QStringList{"D2", "B1", "C3", "A0"})); // positions A 0, B 1, D 2, C 3; the list keeps its order
    QStringList sent;
    // One PATCH per pending to-do, sent in the new order, including A and B, whose places did not
    // change. The part after "eq." is the id.
    for (const HttpRequest &r : f.transport.requests)
        sent << targetOf(r).section("eq.", 1) + QLatin1Char('=') + QString::number(bodyValue(r).toObject().value("position").toInt());
    QCOMPARE(sent, (QStringList{todoId(1) + "=0", todoId(2) + "=1", todoId(4) + "=2", todoId(3) + "=3"}));
    QVERIFY(log.contains("Persisted positions for 4 todos"));
}

// Writes go out one after another, so a second move can arrive while the first is still being
// saved. The writes not yet sent must then be dropped, or they could overwrite the newer order.
void TstToDoService::newerMoveSupersedesUnsentWrites()
{
    ToDoFixture f;
    f.load({todoRow(todoId(1), "A", 0), todoRow(todoId(2), "B", 1), todoRow(todoId(3), "C", 2)});
    // The held answer goes to the first request; the handler takes the later ones.
    f.transport.hold(HttpResponse{204, {}, {}});
    f.transport.handler = [](const HttpRequest &) -> FakeHttpTransport::Answer { return HttpResponse{204, {}, {}}; };
    f.service->moveTodo({0}, 3); // B C A
    QCOMPARE(f.transport.heldCount(), 1);
    // Starts from B C A, the order the first move already gave the list although it is not stored
    // yet.
    f.service->moveTodo({0}, 2); // C B A
    f.transport.release();
    QTRY_VERIFY(!f.service->isSavingPositions());
    QStringList sent;
    // Shortens a request to the last digit of the id and the position: "20" is B at 0. The second
    // move then sends C at 0, B at 1 and A at 2.
    for (const HttpRequest &r : f.transport.requests)
        sent << targetOf(r).right(1) + QString::number(bodyValue(r).toObject().value("position").toInt());
    // The first move's first write was on the wire; the rest of it gave way to the second move.
    QCOMPARE(sent, (QStringList{"20", "30", "21", "12"}));
}

// A fetch during a save could read positions that are half old, half new, and undo the move on
// screen. It therefore queues behind the writes.
void TstToDoService::fetchWaitsForPositionSaves()
{
    ToDoFixture f;
    f.load({todoRow(todoId(1), "A", 0), todoRow(todoId(2), "B", 1)});
    f.transport.hold(HttpResponse{204, {}, {}});
    f.transport.handler = [](const HttpRequest &r) -> FakeHttpTransport::Answer {
        if (r.method == "GET")
            return HttpResponse::withJson(200, QJsonArray{todoRow(todoId(2), "B", 0), todoRow(todoId(1), "A", 1)});
        return HttpResponse{204, {}, {}};
    };
    f.service->moveTodo({1}, 0);
    // The task starts running at the call and not at waitFor, so isLoading is already true while
    // the GET is still waiting its turn.
    auto fetch = f.service->fetchTodos();
    QVERIFY(f.service->isLoading());
    QCOMPARE(f.transport.requests.size(), size_t(1)); // the fetch waits
    f.transport.release();
    QCoro::waitFor(std::move(fetch));
    QCOMPARE(f.transport.requests.back().method, QByteArray("GET"));
    // B's write, A's write, then the GET: releasing the first answer lets the second write out
    // before the fetch.
    QCOMPARE(f.transport.requests.size(), size_t(3));
    QVERIFY(!f.service->isLoading());
}

// The fetch was asked before the create and answered after it, so its rows do not include the new
// to-do. Its reply is dropped as a whole, which is why "old" does not appear either.
void TstToDoService::fetchAnsweredAfterCreateKeepsIt()
{
    ToDoFixture f;
    // The order matters: the hold catches the GET, and the 201 queued after it serves the create.
    f.transport.hold(HttpResponse::withJson(200, QJsonArray{todoRow(todoId(1), "old")}));
    auto fetch = f.service->fetchTodos();
    f.transport.respondJson(201, QJsonArray{todoRow(todoId(2), "new")});
    QCOMPARE(errorOf(f.service->createTodo(QStringLiteral("new"), std::nullopt)), QString());
    f.transport.release();
    QCoro::waitFor(std::move(fetch));
    QCOMPARE(f.service->todos().size(), 1);
    QCOMPARE(f.service->todos().first().text, QStringLiteral("new"));
    QVERIFY(!f.service->isLoading());
}

void TstToDoService::latestFetchWins()
{
    ToDoFixture f;
    f.transport.hold(HttpResponse::withJson(200, QJsonArray{todoRow(todoId(1), "first")}));
    auto first = f.service->fetchTodos();
    f.transport.hold(HttpResponse::withJson(200, QJsonArray{todoRow(todoId(2), "second")}));
    auto second = f.service->fetchTodos();
    // Set up once both fetches are under way, so it counts just the end of loading and not its
    // start.
    QSignalSpy loading(f.service.get(), &ToDoService::isLoadingChanged);
    f.transport.release();
    QCoro::waitFor(std::move(first));
    QCoro::waitFor(std::move(second));
    QCOMPARE(f.service->todos().size(), 1);
    QCOMPARE(f.service->todos().first().text, QStringLiteral("second"));
    QCOMPARE(loading.count(), 1); // loading ended once, with the last fetch
    QVERIFY(!f.service->isLoading());
}

// After a sign-out no rows of the old account may appear, whether already listed or still on their
// way.
void TstToDoService::clearForgetsTheListAndAFetchUnderWay()
{
    ToDoFixture f;
    f.load(QJsonArray{todoRow(todoId(1), "mine")});
    QCOMPARE(f.service->todos().size(), 1);
    // The session ends while a fetch of the old account is on its way.
    f.transport.hold(HttpResponse::withJson(200, QJsonArray{todoRow(todoId(2), "still mine")}));
    auto late = f.service->fetchTodos();
    // Watches from after the load, so the one signal counted is the one clear() sends.
    QSignalSpy changed(f.service.get(), &ToDoService::todosChanged);
    f.service->clear();
    QVERIFY(f.service->todos().isEmpty());
    QCOMPARE(changed.count(), 1);
    f.transport.release();
    QCoro::waitFor(std::move(late));
    QVERIFY(f.service->todos().isEmpty());
}

// Goes through three states in turn: no token, a token without a user, and a session whose
// requests all fail to connect.
void TstToDoService::signedOut()
{
    ToDoFixture f;
    f.tokens.currentToken.reset();
    LogCapture log;
    QCoro::waitFor(f.service->fetchTodos());
    QVERIFY(log.contains("Failed to fetch to-dos: Please sign in to use to-dos"));
    QCOMPARE(errorOf(f.service->createTodo(QStringLiteral("x"), std::nullopt)), QStringLiteral("Please sign in to use to-dos"));
    log.clear();
    // Without a token, saving positions stops silently: no error, no request and no "Persisted"
    // message. The log was cleared so that just this call is checked.
    QCoro::waitFor(f.service->persistPositions({QUuid(todoId(1))}));
    QVERIFY(f.transport.requests.empty());
    QVERIFY(log.messages().filter("Persisted").isEmpty());

    // A token but no user in the session: the creates refuse too.
    f.tokens.currentToken = QStringLiteral("TOKEN");
    f.account.signedInUser.reset();
    QCOMPARE(errorOf(f.service->createTodos({ExtractedTodoItem{QStringLiteral("x"), std::nullopt}}, std::nullopt)),
             QStringLiteral("Please sign in to use to-dos"));
    QVERIFY(f.transport.requests.empty());

    // An unreachable backend: every position is tried, every failure ignored.
    User user;
    user.id = QStringLiteral("U");
    f.account.signedInUser = user;
    f.transport.handler = [](const HttpRequest &) -> FakeHttpTransport::Answer { return NetworkError(NetworkError::cannotConnect); };
    QCoro::waitFor(f.service->persistPositions({QUuid(todoId(1)), QUuid(todoId(2))}));
    QCOMPARE(f.transport.requests.size(), size_t(2));
    // The number logged is that of the positions tried, not of those stored: here both writes
    // failed and it still says 2.
    QVERIFY(log.contains("Persisted positions for 2 todos"));
}

// Texts are read day first. Without a year the date is the next one from today on, today included:
// on 10 June 2026, 15/1 has passed and means 2027, while 10/6 stays in 2026.
void TstToDoService::parser_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QDate>("expected"); // invalid: none
    const QDate mid(2026, 6, 10);
    QTest::newRow("15/1 passed") << "15/1" << mid << QDate(2027, 1, 15);
    QTest::newRow("15/1 ahead") << "15/1" << QDate(2026, 1, 3) << QDate(2026, 1, 15);
    QTest::newRow("today") << "10/6" << mid << mid;
    QTest::newRow("zero padded") << "05/07" << mid << QDate(2026, 7, 5);
    QTest::newRow("dashes") << "15-1" << mid << QDate(2027, 1, 15);
    QTest::newRow("past year kept") << "15/1/2020" << mid << QDate(2020, 1, 15);
    // 1999 is not taken as a year, so the text reads as plain 15/1 and moves to the next January.
    QTest::newRow("old year is no year") << "15/1/1999" << mid << QDate(2027, 1, 15);
    QTest::newRow("English month") << "5 March" << mid << QDate(2027, 3, 5);
    QTest::newRow("short English month") << "5 mar" << mid << QDate(2027, 3, 5);
    QTest::newRow("Italian month") << "5 marzo" << mid << QDate(2027, 3, 5);
    QTest::newRow("full month and year") << "5 marzo 2030" << mid << QDate(2030, 3, 5);
    // With a year the month must be written in full; the short form is accepted only without one.
    QTest::newRow("short month and year") << "5 Mar 2030" << mid << QDate();
    // This year and the next are tried. From June 2027 that reaches 29 February 2028, whereas from
    // January 2026 neither 2026 nor 2027 has that day.
    QTest::newRow("29/2 in a leap year") << "29/2" << QDate(2027, 6, 1) << QDate(2028, 2, 29);
    QTest::newRow("29/2 without one") << "29/2" << QDate(2026, 1, 1) << QDate();
    QTest::newRow("31/2") << "31/2" << mid << QDate();
    // The text is not trimmed, so a leading blank is enough to make it unreadable.
    QTest::newRow("blank around") << " 15/1" << mid << QDate();
    QTest::newRow("blanks") << "   " << mid << QDate();
    // There is no month 15, and day and month are not swapped to make it fit.
    QTest::newRow("month first") << "1/15" << mid << QDate();
}

void TstToDoService::parser()
{
    QFETCH(QString, text);
    QFETCH(QDate, today);
    QFETCH(QDate, expected);
    const std::optional<QDate> day = parseDueDateText(text, today);
    // No date is turned into an invalid QDate, which equals the invalid one the rows use for
    // "none".
    QCOMPARE(day.value_or(QDate()), expected);
}

QTEST_GUILESS_MAIN(TstToDoService)
#include "tst_todoservice.moc"
