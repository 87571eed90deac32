#include "StandinClient.h"
#include "net/QtHttpTransport.h"
#include "platform/fake/FakeClock.h"
#include "todos/ToDoService.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUuid>
#include <QNetworkAccessManager>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Turns a LocalizedError into its text and drops the task's value. A task that finishes gives an
// empty string, which the tests compare with QString() to mean success; an exception of another
// type passes through.
template <typename T>
QCoro::Task<QString> failureOf(QCoro::Task<T> task)
{
    try {
        co_await std::move(task);
    } catch (const LocalizedError &e) {
        co_return e.errorDescription();
    }
    co_return QString();
}

// Blocks until the task ends while the event loop keeps running, so network replies can still
// arrive during the wait.
template <typename T>
QString errorOf(QCoro::Task<T> task)
{
    return QCoro::waitFor(failureOf<T>(std::move(task)));
}

} // namespace

class TstToDosStandin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyCallRoundTrips();
    void usersSeeOnlyTheirOwnRows();
    void refusedRequestsChangeNothing();

private:
    // A raw request to the todos table as `client`'s user.
    HttpResponse table(const Client &client, const QByteArray &method, const QString &query, const QJsonArray &body = {});

    // Members are destroyed in reverse order: the transport goes before the network manager whose
    // raw pointer it was given, and the server goes last.
    std::unique_ptr<standin::Server> m_server;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::unique_ptr<QtHttpTransport> m_transport;
};

void TstToDosStandin::initTestCase()
{
    standin::Server::Options options;
    options.secret = "todos-test-secret";
    options.keepAliveSeconds = 1;
    m_server = std::make_unique<standin::Server>(options);
    // If the start fails, the macro returns here with m_transport still null, and Qt Test runs
    // none of the test functions that would use it. cleanupTestCase still runs, and m_server is
    // already set for it.
    QVERIFY2(m_server->start(), m_server->error().c_str());
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_transport = std::make_unique<QtHttpTransport>(m_nam.get());
}

void TstToDosStandin::cleanupTestCase()
{
    m_server->stop();
}

void TstToDosStandin::everyCallRoundTrips()
{
    Client a(m_transport.get(), *m_server, "a@localhost");
    // 600 characters, chosen to exceed the 500 that are kept of a source text.
    const QString source = QString(600, QLatin1Char('s'));
    const QList<ToDoItem> extracted = QCoro::waitFor(a.service->createTodos(
        {{QStringLiteral("Call Ann"), QDateTime(QDate(2026, 3, 12), QTime(0, 0))}, {QStringLiteral("Send report"), std::nullopt}},
        source));
    QCOMPARE(extracted.size(), 2);
    // The first operand matters: two empty optionals would also compare equal.
    QVERIFY(extracted.at(0).extractionId && extracted.at(0).extractionId == extracted.at(1).extractionId);
    QCOMPARE(extracted.at(0).sourceText->size(), 500);
    QCOMPARE(extracted.at(0).dueDate, std::optional<QDate>(QDate(2026, 3, 12)));
    // The server's timestamp, with its microseconds, reads as a time.
    QVERIFY(qAbs(extracted.at(0).createdAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);

    const ToDoItem typed = QCoro::waitFor(a.service->createTodo(QStringLiteral("Buy milk"), QDate(2026, 1, 15)));
    QCOMPARE(errorOf(a.service->updateTodoText(typed.id, QStringLiteral(" Buy oat milk "))), QString());
    QCOMPARE(errorOf(a.service->updateDueDate(typed.id, std::nullopt)), QString());
    // The to-do typed last stands first in the list, so index 0 is the milk and index 1 the first
    // extracted one.
    QCOMPARE(errorOf(a.service->toggleCompletion(a.service->todos().at(1))), QString()); // "Call Ann"
    // Indices count pending to-dos. "Call Ann" is completed by now, which leaves the milk at 0 and
    // the report at 1.
    a.service->moveTodo({1}, 0); // Send report before Buy oat milk
    // moveTodo returns before its positions are stored; fetching from the second client without
    // this wait could read the old order.
    QTRY_VERIFY(!a.service->isSavingPositions());

    // What a fresh fetch (a restart) reads back.
    Client again(m_transport.get(), *m_server, "a@localhost");
    QCoro::waitFor(again.service->fetchTodos());
    QCOMPARE(again.texts().size(), 3);
    const QList<ToDoItem> pending = ToDoService::sortedPending(again.service->todos());
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending.at(0).text, QStringLiteral("Send report"));
    QCOMPARE(pending.at(1).text, QStringLiteral("Buy oat milk"));
    QVERIFY(!pending.at(1).dueDate);
    const auto done = std::find_if(again.service->todos().begin(), again.service->todos().end(),
                                   [](const ToDoItem &t) { return t.isCompleted; });
    QCOMPARE(done->text, QStringLiteral("Call Ann"));
    QVERIFY(done->completedAt);

    // One completed row and one pending row go, which leaves the milk. `pending` is a copy, so its
    // id stays usable after the service's list has changed.
    QCOMPARE(errorOf(again.service->deleteCompletedTodos()), QString());
    QCOMPARE(errorOf(again.service->deleteTodo(pending.at(0).id)), QString());
    QCoro::waitFor(a.service->fetchTodos());
    QCOMPARE(a.texts(), QStringList{"Buy oat milk"});
}

void TstToDosStandin::usersSeeOnlyTheirOwnRows()
{
    Client a(m_transport.get(), *m_server, "owner@localhost");
    Client b(m_transport.get(), *m_server, "other@localhost");
    const ToDoItem mine = QCoro::waitFor(a.service->createTodo(QStringLiteral("Mine"), std::nullopt));
    QCoro::waitFor(a.service->createTodo(QStringLiteral("Mine too"), std::nullopt));

    QCoro::waitFor(b.service->fetchTodos());
    QVERIFY(b.service->todos().isEmpty());
    // Changes and deletes of A's rows reach nothing.
    ToDoItem foreign = mine;
    // An update or delete whose filter matches no row is no error, so B is told of success. Only
    // A's fetch further down shows that the rows are untouched.
    QCOMPARE(errorOf(b.service->toggleCompletion(foreign)), QString());
    QCOMPARE(errorOf(b.service->updateTodoText(mine.id, QStringLiteral("Hacked"))), QString());
    QCOMPARE(errorOf(b.service->deleteTodo(mine.id)), QString());
    QCOMPARE(errorOf(b.service->deleteCompletedTodos()), QString());
    // B posting A's user id is refused.
    b.account.signedInUser = a.account.signedInUser;
    // B still sends its own token; just the user id in the new row is A's. The refusal therefore
    // comes from the server's check of the row.
    const QString refused = errorOf(b.service->createTodo(QStringLiteral("Planted"), std::nullopt));
    QVERIFY2(refused.startsWith("Server error: Failed to save todo: "), qPrintable(refused));
    QVERIFY(refused.contains("row-level security"));

    QCoro::waitFor(a.service->fetchTodos());
    QCOMPARE(a.texts().size(), 2);
    QVERIFY(a.texts().contains("Mine"));
    QVERIFY(std::none_of(a.service->todos().begin(), a.service->todos().end(), [](const ToDoItem &t) { return t.isCompleted; }));

    // Without a token of ours the table answers nothing.
    b.tokens.currentToken = QStringLiteral("not-a-token");
    // A token that is present but unknown ends in the same message as having no token.
    QCOMPARE(errorOf(b.service->createTodo(QStringLiteral("x"), std::nullopt)), QStringLiteral("Please sign in to use to-dos"));
}

// Goes round the service so that a test can send queries the service would not build. The query is
// appended as given, the body is used for POST alone, and the client must hold a token because it
// is dereferenced.
HttpResponse TstToDosStandin::table(const Client &client, const QByteArray &method, const QString &query,
                                    const QJsonArray &body)
{
    HttpRequest r = HttpRequest::get(QUrl(QString::fromStdString(m_server->baseUrl()) + QStringLiteral("/rest/v1/todos?") + query));
    r.method = method;
    r.setHeader("apikey", QString::fromStdString(m_server->publicKey()));
    r.setBearer(*client.tokens.currentToken);
    r.setHeader("Prefer", QByteArrayLiteral("return=representation"));
    if (method == "POST")
        r.setJsonBody(body);
    return QCoro::waitFor(m_transport->send(r));
}

void TstToDosStandin::refusedRequestsChangeNothing()
{
    Client a(m_transport.get(), *m_server, "refused@localhost");
    const QString user = a.account.signedInUser->id;
    // A filter PostgreSQL cannot read is refused even when no row would be compared with it.
    QCOMPARE(table(a, "GET", QStringLiteral("select=*&id=eq.garbage")).status, 400);
    QCOMPARE(table(a, "GET", QStringLiteral("select=*&text=zz.x")).status, 400);
    QCOMPARE(table(a, "GET", QStringLiteral("select=*&is_completed=eq.maybe")).status, 400);

    // The text is a marker: if a refused insert were stored after all, this row would turn up in
    // the final count.
    const QJsonObject row{{"user_id", user}, {"text", "kept?"}};
    // A query refused after the insert would have stored it anyway.
    QCOMPARE(table(a, "POST", QStringLiteral("select=bogus"), {row}).status, 400);
    // One id twice in a batch: the second would have overwritten the first.
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject first = row, second = row;
    first["id"] = id;
    second["id"] = id;
    second["text"] = "second";
    // The whole batch is refused, so the first row must not stay behind either.
    QCOMPARE(table(a, "POST", QStringLiteral("select=*"), {first, second}).status, 409);

    const HttpResponse rows = table(a, "GET", QStringLiteral("select=*"));
    QCOMPARE(rows.status, 200);
    // The status is compared first because a body that is not a JSON array would also count as 0
    // rows here.
    QCOMPARE(QJsonDocument::fromJson(rows.body).array().size(), 0);
}

QTEST_GUILESS_MAIN(TstToDosStandin)
#include "tst_todos_standin.moc"
