// The HTTP layer against the in-process stand-in over loopback, and the table helper on the fake transport.
#include "StandinServer.h"
#include "net/Http.h"
#include "net/Postgrest.h"
#include "net/QtHttpTransport.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/fake/FakeLocalListeners.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

struct Result {
    std::optional<HttpResponse> response;
    std::optional<NetworkError> networkError;
    std::optional<PostgrestError> tableError;
};

QCoro::Task<Result> attempt(QCoro::Task<HttpResponse> task)
{
    Result out;
    try {
        out.response = co_await std::move(task);
    } catch (const NetworkError &e) {
        out.networkError = e;
    } catch (const PostgrestError &e) {
        out.tableError = e;
    }
    co_return out;
}

Result run(QCoro::Task<HttpResponse> task)
{
    return QCoro::waitFor(attempt(std::move(task)));
}

QString describe(const Result &r)
{
    if (r.networkError)
        return r.networkError->errorDescription();
    if (r.tableError)
        return QStringLiteral("table: ") + r.tableError->errorDescription();
    return QStringLiteral("status %1").arg(r.response->status);
}

} // namespace

class TstNet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void urlPolicy_data();
    void urlPolicy();
    void errorTextsNameTheNetworkOnly();
    void localServerOfAnotherUserGetsNothing_data();
    void localServerOfAnotherUserGetsNothing();
    void limits_data();
    void limits();
    void cancelMidRequest();
    void connectionRefused();
    void redirects_data();
    void redirects();
    void requestParts();

    void tableRequests_data();
    void tableRequests();
    void tableErrors_data();
    void tableErrors();
    void fakeHoldAndCancel();

private:
    std::unique_ptr<standin::Server> m_server;
    std::unique_ptr<standin::Server> m_other;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::unique_ptr<QtHttpTransport> m_transport;
};

void TstNet::initTestCase()
{
    standin::Server::Options options;
    options.secret = "test-secret";
    options.keepAliveSeconds = 1;
    m_server = std::make_unique<standin::Server>(options);
    QVERIFY2(m_server->start(), m_server->error().c_str());
    m_other = std::make_unique<standin::Server>(options);
    QVERIFY2(m_other->start(), m_other->error().c_str());
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_transport = std::make_unique<QtHttpTransport>(m_nam.get());
}

void TstNet::cleanupTestCase()
{
    m_server->stop();
    m_other->stop();
}

void TstNet::init()
{
    m_server->releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 0, 10000);
    m_server->clearScripts();
    m_server->clearRequests();
    m_other->clearRequests();
}

void TstNet::urlPolicy_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example.com/rest/v1/x" << true;
    QTest::newRow("https, upper-case scheme") << "HTTPS://api.example.com" << true;
    QTest::newRow("http elsewhere") << "http://api.example.com" << false;
    QTest::newRow("http localhost") << "http://localhost:8790/a" << true;
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8790" << true;
    QTest::newRow("http 127.1.2.3") << "http://127.1.2.3" << true;
    QTest::newRow("http ::1") << "http://[::1]:9000" << true;
    QTest::newRow("http loopback-looking name") << "http://127.0.0.1.example.com" << false;
    QTest::newRow("http private address") << "http://192.168.1.5" << false;
    QTest::newRow("http any address") << "http://0.0.0.0:8790" << false;
    QTest::newRow("ftp") << "ftp://api.example.com" << false;
    QTest::newRow("file") << "file:///etc/passwd" << false;
    QTest::newRow("no host") << "https://" << false;
    QTest::newRow("empty") << "" << false;
}

void TstNet::urlPolicy()
{
    QFETCH(QString, url);
    QFETCH(bool, allowed);
    QCOMPARE(Http::isAllowedURL(QUrl(url, QUrl::StrictMode)), allowed);

    // A refused address is never handed to the transport.
    FakeHttpTransport fake;
    fake.respond(HttpResponse{200, {}, {}});
    const Result r = run(fake.send(HttpRequest::get(QUrl(url))));
    QCOMPARE(fake.requests.size(), allowed ? size_t(1) : size_t(0));
    if (!allowed)
        QCOMPARE(r.networkError->kind(), NetworkError::addressRefused);
}

void TstNet::errorTextsNameTheNetworkOnly()
{
    // The account's error mapping reads "network" as a transport failure and "token"/"invalid" as a
    // refused session: our texts must say the first and never the second.
    for (int k = NetworkError::timedOut; k <= NetworkError::uncheckedLocalServer; ++k) {
        const QString text = NetworkError(NetworkError::Kind(k)).errorDescription().toLower();
        QVERIFY2(text.contains(QLatin1String("network")), qPrintable(text));
        for (const char *word : {"invalid", "expired", "unauthorized", "jwt", "token"})
            QVERIFY2(!text.contains(QLatin1String(word)), qPrintable(text));
    }
}

void TstNet::localServerOfAnotherUserGetsNothing_data()
{
    using Owner = LocalListeners::Owner;
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("owner"); // of whatever listens on the URL's port
    QTest::addColumn<QString>("asked"); // empty: not asked
    QTest::addColumn<QString>("outcome");
    const QString foreign = NetworkError(NetworkError::foreignLocalServer).errorDescription();
    QTest::newRow("ours") << "http://127.0.0.1:8790/api/x" << int(Owner::self) << "127.0.0.1:8790" << "status 200";
    QTest::newRow("another user's") << "http://127.0.0.1:8790/api/x" << int(Owner::another) << "127.0.0.1:8790" << foreign;
    QTest::newRow("another user's, by name") << "http://LOCALHOST:9000" << int(Owner::another) << "localhost:9000" << foreign;
    QTest::newRow("another user's, IPv6") << "http://[::1]:9000" << int(Owner::another) << "::1:9000" << foreign;
    QTest::newRow("another user's, default port") << "http://127.0.0.2/x" << int(Owner::another) << "127.0.0.2:80" << foreign;
    QTest::newRow("nobody: as a refused connection")
        << "http://127.0.0.1:8790" << int(Owner::nobody) << "127.0.0.1:8790"
        << NetworkError(NetworkError::cannotConnect).errorDescription();
    QTest::newRow("owner unreadable") << "http://127.0.0.1:8790" << int(Owner::unknown) << "127.0.0.1:8790"
                                      << NetworkError(NetworkError::uncheckedLocalServer).errorDescription();
    // A certificate proves an https server, here or elsewhere.
    QTest::newRow("https here") << "https://127.0.0.1:8790" << int(Owner::another) << "" << "status 200";
    QTest::newRow("https elsewhere") << "https://p.example.co" << int(Owner::another) << "" << "status 200";
}

void TstNet::localServerOfAnotherUserGetsNothing()
{
    QFETCH(QString, url);
    QFETCH(int, owner);
    QFETCH(QString, asked);
    QFETCH(QString, outcome);
    FakeLocalListeners listeners;
    const quint16 port = quint16(QUrl(url).port(url.startsWith(QLatin1String("https")) ? 443 : 80));
    listeners.answers.insert(port, {LocalListeners::Owner(owner), 65534});
    FakeHttpTransport fake;
    fake.setLocalListeners(&listeners);
    fake.respond(HttpResponse{200, {}, {}});
    HttpRequest request = HttpRequest::post(QUrl(url));
    request.setBearer(QStringLiteral("secret-token"));
    const Result r = run(fake.send(request));
    QCOMPARE(describe(r), outcome);
    QCOMPARE(listeners.asked, asked.isEmpty() ? QStringList() : QStringList{asked});
    QCOMPARE(fake.requests.size(), outcome.startsWith(QLatin1String("status")) ? size_t(1) : size_t(0));
    // Asked again at the next request: the port may have changed hands.
    run(fake.send(request));
    QCOMPARE(listeners.asked.size(), asked.isEmpty() ? 0 : 2);
}

void TstNet::limits_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("capBytes");
    QTest::addColumn<QString>("outcome");

    const int big = 1 << 20;
    QTest::newRow("answer") << "ok" << 30000 << big << "status 200";
    QTest::newRow("server error is an answer") << "503" << 30000 << big << "status 503";
    QTest::newRow("slow drip past the limit") << "drip:x:40:40" << 300 << big << "The network request timed out.";
    QTest::newRow("endless drip") << "drip:x:40:0" << 300 << big << "The network request timed out.";
    QTest::newRow("drip within the limit") << "drip:x:5:4" << 30000 << big << "status 200";
    QTest::newRow("over-size, announced") << "big:2000000" << 30000 << big << "The network reply was too large.";
    QTest::newRow("over-size, chunked") << "drip:chunk:0:40" << 30000 << big << "The network reply was too large.";
    QTest::newRow("exactly the cap") << "big:1048576" << 30000 << big << "status 200";
    QTest::newRow("connection dropped mid-body") << "drop" << 30000 << big << "The network connection was lost.";
}

void TstNet::limits()
{
    QFETCH(QString, fault);
    QFETCH(int, timeoutMs);
    QFETCH(int, capBytes);
    QFETCH(QString, outcome);

    // A path with "token" in it: no failure text may echo it.
    const std::string path = "/auth/v1/token";
    standin::Fault f;
    if (fault == QLatin1String("503")) {
        f = standin::Fault::reply(503, R"({"message":"down"})");
    } else if (fault.startsWith(QLatin1String("drip:"))) {
        const QStringList p = fault.split(u':');
        const std::string chunk = p[1] == QLatin1String("chunk") ? std::string(64 * 1024, 'x') : p[1].toStdString();
        f = standin::Fault::drip(chunk, p[2].toInt(), p[3].toInt());
    } else if (fault.startsWith(QLatin1String("big:"))) {
        f = standin::Fault::reply(200, std::string(fault.section(u':', 1).toInt(), 'x'));
    } else if (fault == QLatin1String("drop")) {
        f = standin::Fault::dropped();
    } else {
        f = standin::Fault::reply(200, R"({"ok":true})");
    }
    m_server->script(path, {f});

    HttpRequest request = HttpRequest::post(QUrl(QString::fromStdString(m_server->baseUrl() + path + "?grant_type=refresh_token")));
    request.setJsonBody(QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("abc")}});
    request.timeout = std::chrono::milliseconds(timeoutMs);
    request.maxReplyBytes = capBytes;
    const Result r = run(m_transport->send(request));
    QCOMPARE(describe(r), outcome);
    QVERIFY(!describe(r).contains(QLatin1String("token")));
    if (r.response && fault.startsWith(QLatin1String("big:")))
        QCOMPARE(r.response->body.size(), qsizetype(capBytes));
}

void TstNet::cancelMidRequest()
{
    m_server->script("/api/warm-up", {standin::Fault::held()});
    auto cancel = CancelToken::create();
    HttpRequest request = HttpRequest::post(QUrl(QString::fromStdString(m_server->baseUrl() + "/api/warm-up")));
    auto task = attempt(m_transport->send(request, cancel));
    QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 1, 10000);
    cancel->cancel();
    const Result r = QCoro::waitFor(std::move(task));
    QCOMPARE(describe(r), QStringLiteral("The network request was cancelled."));

    // Already cancelled: nothing is sent.
    m_server->clearRequests();
    const Result again = run(m_transport->send(request, cancel));
    QCOMPARE(again.networkError->kind(), NetworkError::cancelled);
    QVERIFY(m_server->requests().empty());
}

void TstNet::connectionRefused()
{
    // A port that was just free: nothing listens there.
    standin::Server gone;
    QVERIFY(gone.start());
    const std::string url = gone.baseUrl() + "/auth/v1/token";
    gone.stop();
    const Result r = run(m_transport->send(HttpRequest::get(QUrl(QString::fromStdString(url)))));
    QCOMPARE(describe(r), QStringLiteral("The network connection to the server could not be made."));
}

void TstNet::redirects_data()
{
    QTest::addColumn<bool>("sameOrigin");
    QTest::newRow("same origin: followed") << true;
    QTest::newRow("other origin: not followed") << false;
}

void TstNet::redirects()
{
    QFETCH(bool, sameOrigin);
    const std::string target = sameOrigin ? m_server->baseUrl() + "/api/warm-up"
                                          : "http://localhost:" + std::to_string(m_other->port()) + "/api/warm-up";
    m_server->script("/api/warm-up", {standin::Fault::redirect(target, 307)});
    HttpRequest request = HttpRequest::post(QUrl(QString::fromStdString(m_server->baseUrl() + "/api/warm-up")));
    request.setBearer(QStringLiteral("secret-token"));
    request.setJsonBody(QJsonObject{});
    const Result r = run(m_transport->send(request));
    QVERIFY(m_other->requests().empty());
    QCOMPARE(describe(r), sameOrigin ? QStringLiteral("status 200") : QStringLiteral("status 307"));
}

void TstNet::requestParts()
{
    // Method, headers and a raw body with its content type arrive as sent; reply headers come back.
    m_server->script("/auth/v1/user", {standin::Fault::reply(201, R"({"id":1})")});
    HttpRequest request = HttpRequest::put(QUrl(QString::fromStdString(m_server->baseUrl() + "/auth/v1/user")));
    request.setHeader("apikey", QByteArrayLiteral("public-key"));
    request.setBody(QByteArrayLiteral("\x89PNG\r\n"), "image/png");
    request.setBearer(QStringLiteral("t1"));
    request.setBearer(QStringLiteral("t2")); // replaces, never doubles
    const Result r = run(m_transport->send(request));
    QCOMPARE(describe(r), QStringLiteral("status 201"));
    QCOMPARE(r.response->header("content-type"), QByteArrayLiteral("application/json"));
    QCOMPARE(r.response->jsonObject()->value(QLatin1String("id")).toInt(), 1);
    const auto sent = m_server->requests();
    QCOMPARE(int(sent.size()), 1);
    QCOMPARE(QString::fromStdString(sent[0].method), QStringLiteral("PUT"));
    QCOMPARE(QString::fromStdString(sent[0].authorization), QStringLiteral("Bearer t2"));
    QCOMPARE(QString::fromStdString(sent[0].contentType), QStringLiteral("image/png"));
    QCOMPARE(QByteArray::fromStdString(sent[0].body), QByteArrayLiteral("\x89PNG\r\n"));
}

// ---- the table helper ---------------------------------------------------------------------------

void TstNet::tableRequests_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("accept");
    QTest::addColumn<QString>("prefer");
    QTest::addColumn<QString>("body");

    const QString base = QStringLiteral("https://proj.example.co/rest/v1/");
    QTest::newRow("profile fetch: id upper-cased, one object")
        << "fetch" << "GET" << base + "user_profiles?select=%2A&user_id=eq.0A1B2C3D-0000-4000-8000-00000000ABCD"
        << "application/vnd.pgrst.object+json" << "" << "";
    QTest::newRow("onboarding update: representation, JSON body")
        << "patch" << "PATCH" << base + "user_profiles?user_id=eq.0A1B2C3D-0000-4000-8000-00000000ABCD"
        << "application/json" << "return=representation" << R"({"has_completed_onboarding":true})";
    QTest::newRow("hostile value stays one value")
        << "hostile" << "GET" << base + "todos?title=eq.a%26user_id%3Deq.x%2Cb%29%20%2B%25" << "application/json" << ""
        << "";
    QTest::newRow("in list quoted, order, limit")
        << "list" << "GET" << base + "todos?id=in.%28%22a%2Cb%22%2C%22c%5C%22%22%29&order=created_at.desc&limit=5"
        << "application/json" << "" << "";
    QTest::newRow("insert with two preferences")
        << "insert" << "POST" << base + "todos" << "application/json" << "return=representation,resolution=merge-duplicates"
        << R"([{"title":"x"}])";
}

void TstNet::tableRequests()
{
    QFETCH(QString, op);
    QFETCH(QString, method);
    QFETCH(QString, url);
    QFETCH(QString, accept);
    QFETCH(QString, prefer);
    QFETCH(QString, body);

    FakeHttpTransport fake;
    fake.respondJson(200, QJsonArray{});
    PostgrestClient tables(&fake, QStringLiteral("https://proj.example.co/"), QStringLiteral("public-key"));
    const QString id = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");
    const QString token = QStringLiteral("access-token");
    Result r;
    if (op == QLatin1String("fetch")) {
        r = run(tables.get(PostgrestQuery(QStringLiteral("user_profiles")).select().eqId(QStringLiteral("user_id"), id).single(), token));
    } else if (op == QLatin1String("patch")) {
        const QJsonDocument doc(QJsonObject{{QStringLiteral("has_completed_onboarding"), true}});
        r = run(tables.patch(PostgrestQuery(QStringLiteral("user_profiles")).eqId(QStringLiteral("user_id"), id).prefer(QStringLiteral("return=representation")),
                             doc, token));
    } else if (op == QLatin1String("hostile")) {
        r = run(tables.get(PostgrestQuery(QStringLiteral("todos")).eq(QStringLiteral("title"), QStringLiteral("a&user_id=eq.x,b) +%")), token));
    } else if (op == QLatin1String("list")) {
        r = run(tables.get(PostgrestQuery(QStringLiteral("todos"))
                               .in(QStringLiteral("id"), {QStringLiteral("a,b"), QStringLiteral("c\"")})
                               .order(QStringLiteral("created_at"), false)
                               .limit(5),
                           token));
    } else {
        const QJsonDocument doc(QJsonArray{QJsonObject{{QStringLiteral("title"), QStringLiteral("x")}}});
        r = run(tables.insert(PostgrestQuery(QStringLiteral("todos"))
                                  .prefer(QStringLiteral("return=representation"))
                                  .prefer(QStringLiteral("resolution=merge-duplicates")),
                              doc, token));
    }
    QVERIFY2(r.response, qPrintable(describe(r)));
    QCOMPARE(int(fake.requests.size()), 1);
    const HttpRequest &sent = fake.lastRequest();
    QCOMPARE(QString::fromLatin1(sent.method), method);
    QCOMPARE(QString::fromLatin1(sent.url.toEncoded()), url);
    QCOMPARE(sent.header("apikey"), QByteArrayLiteral("public-key"));
    QCOMPARE(sent.header("authorization"), QByteArrayLiteral("Bearer access-token"));
    QCOMPARE(QString::fromLatin1(sent.header("Accept")), accept);
    QCOMPARE(QString::fromLatin1(sent.header("Prefer")), prefer);
    QCOMPARE(QString::fromUtf8(sent.body), body);
    if (!body.isEmpty())
        QCOMPARE(sent.header("Content-Type"), QByteArrayLiteral("application/json"));
}

void TstNet::tableErrors_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("description");
    QTest::addColumn<bool>("noRows");

    QTest::newRow("no row for a single object")
        << 406
        << QByteArray(R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,"message":"JSON object requested, multiple (or no) rows returned"})")
        << "PGRST116" << "JSON object requested, multiple (or no) rows returned" << true;
    QTest::newRow("row-level security") << 403
                                        << QByteArray(R"({"code":"42501","details":null,"hint":null,"message":"new row violates row-level security policy"})")
                                        << "42501" << "new row violates row-level security policy" << false;
    QTest::newRow("gateway page, not JSON") << 502 << QByteArray("<html>bad gateway</html>") << "" << "Request failed (status 502)." << false;
}

void TstNet::tableErrors()
{
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    QFETCH(QString, code);
    QFETCH(QString, description);
    QFETCH(bool, noRows);

    FakeHttpTransport fake;
    fake.respond(HttpResponse{status, {}, reply});
    PostgrestClient tables(&fake, QStringLiteral("http://127.0.0.1:8790"), QStringLiteral("k"));
    const Result r = run(tables.get(PostgrestQuery(QStringLiteral("user_profiles")).select().single(), QString()));
    QVERIFY(r.tableError);
    QCOMPARE(r.tableError->status, status);
    QCOMPARE(r.tableError->code, code);
    QCOMPARE(r.tableError->errorDescription(), description);
    QCOMPARE(r.tableError->isNoRows(), noRows);
    // Without a session the public key is the bearer, as the hosted backend expects.
    QCOMPARE(fake.lastRequest().header("Authorization"), QByteArrayLiteral("Bearer k"));

    // A column that is not a plain name never leaves the machine.
    const Result bad = run(tables.get(PostgrestQuery(QStringLiteral("user_profiles")).eq(QStringLiteral("user_id;x"), QStringLiteral("1")), QString()));
    QVERIFY(bad.tableError);
    QCOMPARE(bad.tableError->status, 0);
    QCOMPARE(int(fake.requests.size()), 1);
}

void TstNet::fakeHoldAndCancel()
{
    FakeHttpTransport fake;
    fake.hold(HttpResponse{204, {}, {}});
    fake.hold(HttpResponse{204, {}, {}});
    const QUrl url(QStringLiteral("https://x.example.com/"));
    auto released = attempt(fake.send(HttpRequest::get(url)));
    auto cancel = CancelToken::create();
    auto cancelled = attempt(fake.send(HttpRequest::get(url), cancel));
    QCOMPARE(fake.heldCount(), 2);
    cancel->cancel();
    fake.release();
    QCOMPARE(describe(QCoro::waitFor(std::move(released))), QStringLiteral("status 204"));
    QCOMPARE(describe(QCoro::waitFor(std::move(cancelled))), QStringLiteral("The network request was cancelled."));
    QCOMPARE(fake.heldCount(), 0);
}

QTEST_GUILESS_MAIN(TstNet)
#include "tst_net.moc"
