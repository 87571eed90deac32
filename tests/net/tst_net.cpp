// The HTTP layer against the in-process stand-in over loopback (on the network session, and on
// connections of its own with the owners checked), the reply reader on raw bytes, and the table
// helper on the fake transport.
#include "ForeignListener.h"
#include "StandinServer.h"
#include "Waits.h"
#include "net/Http.h"
#include "net/LocalHttp.h"
#include "net/Postgrest.h"
#include "net/QtHttpTransport.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/fake/FakeLocalListeners.h"
#include "platform/linux/ProcNetListeners.h"

#include <QCoro/QCoroTask>
#include <QNetworkAccessManager>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// What came of one request. attempt() fills exactly one of the three, so a Result without either
// error has a response.
struct Result {
    std::optional<HttpResponse> response;
    std::optional<NetworkError> networkError;
    std::optional<PostgrestError> tableError;
};

// Turns the two thrown error types into values, so a test can compare a failure like an answer. An
// exception of another type still passes through. The task is taken by value because it must live
// in this coroutine's frame across the suspension.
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

// Blocks the test but keeps an event loop turning until the task ends. Sockets and servers living
// on this thread, such as KeepAliveServer below, go on working meanwhile.
Result run(QCoro::Task<HttpResponse> task)
{
    return QCoro::waitFor(attempt(std::move(task)));
}

// One line of text for any outcome, so data rows can hold the expected result as a string, such as
// "status 503" or an error's own text. The errors are looked at first; the response is read
// without a check, which holds because attempt() leaves it empty only when it has caught an error.
QString describe(const Result &r)
{
    if (r.networkError)
        return r.networkError->errorDescription();
    if (r.tableError)
        return QStringLiteral("table: ") + r.tableError->errorDescription();
    return QStringLiteral("status %1").arg(r.response->status);
}

} // namespace

// Qt Test runs the private slots in the order declared here, takes a slot's rows from the slot of
// the same name ending in _data, and calls init() before each row.
class TstNet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase_data();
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
    void connectionOfAnotherUserGetsNothing_data();
    void connectionOfAnotherUserGetsNothing();
    void oneConnectionPerRequest();
    void replyReader_data();
    void replyReader();

    void tableRequests_data();
    void tableRequests();
    void tableErrors_data();
    void tableErrors();
    void fakeHoldAndCancel();

private:
    // Declared ahead of the transports on purpose: members are destroyed in reverse order, so the
    // transports go before the network manager and the listeners whose raw pointers they were
    // given.
    std::unique_ptr<standin::Server> m_server;
    // A second server on its own port, hence another origin. Redirects point at it, and it must
    // never see a request.
    std::unique_ptr<standin::Server> m_other;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    ProcNetListeners m_listeners;
    std::unique_ptr<QtHttpTransport> m_onSession;
    std::unique_ptr<QtHttpTransport> m_onOwnConnections;
    QtHttpTransport *m_transport = nullptr; // the one of this run
};

// Every test on both ways a request travels.
void TstNet::initTestCase_data()
{
    // Rows added here are global: each test function runs once for each of them, multiplied with
    // its own rows. limits() with its 9 rows therefore runs 18 times. Tests read the value with
    // QFETCH_GLOBAL.
    QTest::addColumn<bool>("ownConnections");
    QTest::newRow("network session") << false;
    QTest::newRow("own connections, owners checked") << true;
}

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
    m_onSession = std::make_unique<QtHttpTransport>(m_nam.get());
    m_onOwnConnections = std::make_unique<QtHttpTransport>(m_nam.get());
    // The one difference between the two transports. Given listeners, a transport makes its own
    // connections for plain http on this machine and asks who holds the far end; without them it
    // goes through the network session.
    m_onOwnConnections->setLocalListeners(&m_listeners);
}

void TstNet::cleanupTestCase()
{
    m_server->stop();
    m_other->stop();
}

// Gives each row a quiet server. Replies still held for an earlier row, such as the one
// cancelMidRequest() leaves behind, are let go and waited for before scripts and records are
// cleared, so tests can count requests from zero.
void TstNet::init()
{
    QFETCH_GLOBAL(bool, ownConnections);
    m_transport = ownConnections ? m_onOwnConnections.get() : m_onSession.get();
    m_server->releaseHeld();
    QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 0, 10000);
    m_server->clearScripts();
    m_server->clearRequests();
    m_other->clearRequests();
}

void TstNet::urlPolicy_data()
{
    // The rule behind the rows: https to any named host, plain http only to this machine, nothing
    // else.
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("allowed");
    QTest::newRow("https") << "https://api.example.com/rest/v1/x" << true;
    QTest::newRow("https, upper-case scheme") << "HTTPS://api.example.com" << true;
    QTest::newRow("http elsewhere") << "http://api.example.com" << false;
    QTest::newRow("http localhost") << "http://localhost:8790/a" << true;
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8790" << true;
    QTest::newRow("http 127.1.2.3") << "http://127.1.2.3" << true;
    QTest::newRow("http ::1") << "http://[::1]:9000" << true;
    // Begins with the digits of a loopback address but is an ordinary DNS name, which may resolve
    // anywhere. A comparison by prefix would let it through.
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
    // The answer is queued for refused addresses too, so a count of 0 requests below comes from
    // the refusal and not from a fake with nothing to say.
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
        // Lower-cased first, so a word is found however the text writes it. Note that the text for
        // invalidReply may not itself contain "invalid".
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
    // The host is asked about in lower case, so LOCALHOST becomes localhost:9000.
    QTest::newRow("another user's, by name") << "http://LOCALHOST:9000" << int(Owner::another) << "localhost:9000" << foreign;
    // The brackets belong to the URL, not to the address: [::1] is asked about as ::1, which with
    // its port reads ::1:9000.
    QTest::newRow("another user's, IPv6") << "http://[::1]:9000" << int(Owner::another) << "::1:9000" << foreign;
    QTest::newRow("another user's, default port") << "http://127.0.0.2/x" << int(Owner::another) << "127.0.0.2:80" << foreign;
    // With no listener there is nobody to connect to, so the text is that of a refused connection.
    // That lets connectionRefused() expect the same words on both ways of sending.
    QTest::newRow("nobody: as a refused connection")
        << "http://127.0.0.1:8790" << int(Owner::nobody) << "127.0.0.1:8790"
        << NetworkError(NetworkError::cannotConnect).errorDescription();
    QTest::newRow("owner unreadable") << "http://127.0.0.1:8790" << int(Owner::unknown) << "127.0.0.1:8790"
                                      << NetworkError(NetworkError::uncheckedLocalServer).errorDescription();
    // A certificate proves an https server, here or elsewhere.
    QTest::newRow("https here") << "https://127.0.0.1:8790" << int(Owner::another) << "" << "status 200";
    // For both https rows the owner is set to another user, yet the request goes through and the
    // listeners are not asked at all.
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
    // Gives the request something worth withholding; the count of recorded requests below shows
    // whether it was handed over.
    request.setBearer(QStringLiteral("secret-token"));
    const Result r = run(fake.send(request));
    QCOMPARE(describe(r), outcome);
    QCOMPARE(listeners.asked, asked.isEmpty() ? QStringList() : QStringList{asked});
    QCOMPARE(fake.requests.size(), outcome.startsWith(QLatin1String("status")) ? size_t(1) : size_t(0));
    // Asked again at the next request: the port may have changed hands.
    run(fake.send(request));
    // Two sends, two questions: an answer kept from the first request would leave this at 1.
    QCOMPARE(listeners.asked.size(), asked.isEmpty() ? 0 : 2);
}

void TstNet::limits_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("timeoutMs");
    QTest::addColumn<int>("capBytes");
    QTest::addColumn<QString>("outcome");

    // 1048576 bytes, the cap for all rows below.
    const int big = 1 << 20;
    QTest::newRow("answer") << "ok" << 30000 << big << "status 200";
    // The transport does not judge status codes: a 503 comes back as a response. Turning it into
    // an error is left to the table helper, see tableErrors().
    QTest::newRow("server error is an answer") << "503" << 30000 << big << "status 503";
    // A byte every 40 ms, 40 times, takes about 1600 ms against a limit of 300. Since bytes keep
    // arriving, a limit on silence alone would never fire; this one must cover the whole request.
    QTest::newRow("slow drip past the limit") << "drip:x:40:40" << 300 << big << "The network request timed out.";
    // A count of 0 means without end, so only the time limit can finish this request.
    QTest::newRow("endless drip") << "drip:x:40:0" << 300 << big << "The network request timed out.";
    QTest::newRow("drip within the limit") << "drip:x:5:4" << 30000 << big << "status 200";
    QTest::newRow("over-size, announced") << "big:2000000" << 30000 << big << "The network reply was too large.";
    // No length is announced here, so the cap has to be applied while reading. 16 chunks of 65536
    // bytes are exactly 1048576, and the 17th goes over.
    QTest::newRow("over-size, chunked") << "drip:chunk:0:40" << 30000 << big << "The network reply was too large.";
    // The cap is inclusive: a body of just that size is accepted, one byte more would not be.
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
    // The fault column is a small language, taken apart here: a word, then arguments after colons.
    // "drip:x:40:40" gives the chunk x, a pause of 40 and a count of 40. A word not listed, such
    // as "ok", falls through to a plain 200.
    standin::Fault f;
    if (fault == QLatin1String("503")) {
        f = standin::Fault::reply(503, R"({"message":"down"})");
    } else if (fault.startsWith(QLatin1String("drip:"))) {
        const QStringList p = fault.split(u':');
        // The word "chunk" stands for 64 KiB of x, which would be unwieldy in a row; other text is
        // sent as it is.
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

    // The script is stored under the path alone, while the request adds a query. Query and body
    // also contain "token", so the check below catches an error text that quotes any part of the
    // request.
    HttpRequest request = HttpRequest::post(QUrl(QString::fromStdString(m_server->baseUrl() + path + "?grant_type=refresh_token")));
    request.setJsonBody(QJsonObject{{QStringLiteral("refresh_token"), QStringLiteral("abc")}});
    request.timeout = std::chrono::milliseconds(timeoutMs);
    request.maxReplyBytes = capBytes;
    const Result r = run(m_transport->send(request));
    QCOMPARE(describe(r), outcome);
    QVERIFY(!describe(r).contains(QLatin1String("token")));
    // Of the "big" rows only the one at the cap gets a response. Its body must be complete, not
    // cut short to fit.
    if (r.response && fault.startsWith(QLatin1String("big:")))
        QCOMPARE(r.response->body.size(), qsizetype(capBytes));
}

void TstNet::cancelMidRequest()
{
    m_server->script("/api/warm-up", {standin::Fault::held()});
    auto cancel = CancelToken::create();
    HttpRequest request = HttpRequest::post(QUrl(QString::fromStdString(m_server->baseUrl() + "/api/warm-up")));
    // A QCoro task starts running when it is created, not when it is awaited, so the request is
    // already under way while the next line waits.
    auto task = attempt(m_transport->send(request, cancel));
    // Once the server holds the request, it has certainly arrived. Cancelling earlier could hit it
    // before it was sent, which is the second case below.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 1, 10000);
    cancel->cancel();
    const Result r = QCoro::waitFor(std::move(task));
    QCOMPARE(describe(r), QStringLiteral("The network request was cancelled."));

    // Already cancelled: nothing is sent.
    m_server->clearRequests();
    // A token stays cancelled, so using it again is enough. The records were cleared just before
    // because the first request did reach the server.
    const Result again = run(m_transport->send(request, cancel));
    QCOMPARE(again.networkError->kind(), NetworkError::cancelled);
    QVERIFY(m_server->requests().empty());
}

void TstNet::connectionRefused()
{
    // A port that was just free: nothing listens there.
    standin::Server gone;
    // Started just to be given a port; the address is read while the server still runs, then the
    // server is stopped.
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
    // 307 tells the client to repeat the same method and body, so following it to another origin
    // would hand over the bearer as well. One redirect is scripted: the followed request goes to
    // the same path again and gets the ordinary answer.
    m_server->script("/api/warm-up", {standin::Fault::redirect(target, 307)});
    HttpRequest request = HttpRequest::post(QUrl(QString::fromStdString(m_server->baseUrl() + "/api/warm-up")));
    request.setBearer(QStringLiteral("secret-token"));
    request.setJsonBody(QJsonObject{});
    const Result r = run(m_transport->send(request));
    // Holds for both rows: in the first the target is m_server itself, in the second the redirect
    // must stop here.
    QVERIFY(m_other->requests().empty());
    // A redirect not followed is no failure. The caller gets the 307 as the response.
    QCOMPARE(describe(r), sameOrigin ? QStringLiteral("status 200") : QStringLiteral("status 307"));
}

void TstNet::requestParts()
{
    // Method, headers and a raw body with its content type arrive as sent; reply headers come back.
    m_server->script("/auth/v1/user", {standin::Fault::reply(201, R"({"id":1})")});
    HttpRequest request = HttpRequest::put(QUrl(QString::fromStdString(m_server->baseUrl() + "/auth/v1/user")));
    request.setHeader("apikey", QByteArrayLiteral("public-key"));
    // Six bytes: 0x89, P, N, G, CR, LF. The first is not valid UTF-8 and the last two are a line
    // end, so a detour through text or any line handling would change them.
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

namespace {

// The port was this user's when asked; the connection then made is judged by the kernel's tables.
class PortChangedHands : public LocalListeners {
public:
    // Lets the check before connecting pass, which leaves the check of the finished connection as
    // the one under test.
    Answer ownerOf(const QString &, quint16) override { return {Owner::self, -1}; }
    Answer ownerOfConnection(const QString &local, quint16 localPort, const QString &peer, quint16 peerPort) override
    {
        return tables.ownerOfConnection(local, localPort, peer, peerPort);
    }
    ProcNetListeners tables;
};

// Answers every request head with an empty 200 and keeps the connection; counts connections.
class KeepAliveServer : public QObject {
public:
    KeepAliveServer()
    {
        // No port is given, so the system picks a free one; url() reads it back.
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket *socket = server.nextPendingConnection();
            ++opened;
            // One buffer for each connection, owned by the handler that captures it. A head may
            // arrive in pieces, and the part received so far has to survive until the next
            // readyRead.
            auto received = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, this, [this] { ++closed; });
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, received] {
                *received += socket->readAll();
                qsizetype end = 0;
                // A loop, because one read may bring several heads or none complete. Only heads
                // are taken out: a request's body stays in the buffer and stands before the next
                // head on the same connection, as in "{}POST". The test reads the heads' text only
                // where each connection carries one request.
                while ((end = received->indexOf("\r\n\r\n")) >= 0) {
                    heads << received->left(end);
                    received->remove(0, end + 4);
                    // HTTP/1.1 without "Connection: close" offers to keep the connection, so
                    // closing it is left to the client.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n{}");
                }
            });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/api/x").arg(server.serverPort()); }

    QTcpServer server;
    int opened = 0;
    int closed = 0;
    // Without the blank line that ends them, so the last header of a head has no line end after
    // it.
    QList<QByteArray> heads;
};

} // namespace

void TstNet::connectionOfAnotherUserGetsNothing_data()
{
    QTest::addColumn<bool>("anotherUser"); // else: the holder cannot be read
    QTest::newRow("held by another user") << true;
    QTest::newRow("holder unreadable") << false;
}

// Whoever listened when asked, a connection whose far end is not this user's gets not a byte.
void TstNet::connectionOfAnotherUserGetsNothing()
{
    QFETCH_GLOBAL(bool, ownConnections);
    QFETCH(bool, anotherUser);
    if (!ownConnections)
        QSKIP("the network session's connections are not checked");
    if (anotherUser && !ForeignListener::possible())
        QSKIP("needs root to listen as another user");
    ForeignListener foreign;
    PortChangedHands changedHands;
    FakeLocalListeners unreadable;
    // A transport of its own, since the listeners are swapped and the shared one must stay as it
    // is. It is declared after the listeners, which therefore outlive it.
    QtHttpTransport transport(m_nam.get());
    QString url;
    if (anotherUser) {
        QVERIFY(foreign.start());
        transport.setLocalListeners(&changedHands);
        url = QStringLiteral("http://127.0.0.1:%1/auth/v1/token?grant_type=password").arg(foreign.port());
    } else {
        const quint16 port = quint16(m_server->port());
        // Stored under the server's port, as the far end of the connection. The server is a real
        // one, so its request list can prove that nothing arrived.
        unreadable.connections.insert(port, {LocalListeners::Owner::unknown, -1});
        transport.setLocalListeners(&unreadable);
        url = QString::fromStdString(m_server->baseUrl()) + QStringLiteral("/auth/v1/token?grant_type=password");
    }
    HttpRequest request = HttpRequest::post(QUrl(url));
    request.setBearer(QStringLiteral("secret-token"));
    request.setJsonBody(QJsonObject{{QStringLiteral("password"), QStringLiteral("secret-password")}});
    const Result r = run(transport.send(request));
    // The two cases must stay apart: a holder known to be someone else, and a holder that could
    // not be found out.
    QCOMPARE(describe(r), NetworkError(anotherUser ? NetworkError::foreignLocalServer : NetworkError::uncheckedLocalServer)
                              .errorDescription());
    if (anotherUser) {
        // Connected, then not a byte. The listener reads each connection to its end before it takes
        // the next, so a last connection of the test's own shows all the refused one carried.
        QTcpSocket last;
        last.connectToHost(QHostAddress::LocalHost, foreign.port());
        QVERIFY(last.waitForConnected(30000));
        last.write("!");
        // Closes after the pending "!" has been written, so the mark is not lost.
        last.disconnectFromHost();
        WAIT_VERIFY(foreign.received().endsWith('!'), 30000);
        // Each connection leaves a "+" and then its bytes. The first "+" is the refused connection
        // and the second is the test's own with its "!". Anything sent on the refused one would
        // stand between the two.
        QCOMPARE(foreign.received(), QByteArray("++!"));
    } else
        QVERIFY(m_server->requests().empty());
}

// Each request opens its connection and closes it after the reply, however willing the server is
// to keep it: nothing made before a later request's checks can carry that request.
void TstNet::oneConnectionPerRequest()
{
    QFETCH_GLOBAL(bool, ownConnections);
    KeepAliveServer server;
    for (int i = 0; i < 3; ++i) {
        HttpRequest request = HttpRequest::post(QUrl(server.url()));
        // An empty object is the two bytes {}, hence the Content-Length: 2 looked for below.
        request.setJsonBody(QJsonObject{});
        QCOMPARE(describe(run(m_transport->send(request))), QStringLiteral("status 200"));
    }
    QCOMPARE(server.heads.size(), 3);
    if (!ownConnections) {
        QCOMPARE(server.opened, 1); // the session keeps it for the next request
        return;
    }
    QCOMPARE(server.opened, 3);
    // Polled, because the server hears of the last close through the event loop, possibly after
    // the client already has its reply.
    QTRY_COMPARE_WITH_TIMEOUT(server.closed, 3, 10000);
    for (const QByteArray &head : server.heads) {
        // The request line carries the path alone, not the full URL.
        QVERIFY2(head.startsWith("POST /api/x HTTP/1.1\r\n"), head.constData());
        // The port belongs in Host because it is not the default 80.
        QVERIFY2(head.contains(QByteArray("\r\nHost: 127.0.0.1:") + QByteArray::number(server.server.serverPort()) + "\r\n"),
                 head.constData());
        // No line end is asked for after "close", as this may be the last header and the blank
        // line has been cut off.
        QVERIFY2(head.contains("\r\nConnection: close"), head.constData());
        QVERIFY2(head.contains("\r\nContent-Length: 2"), head.constData());
    }
}

void TstNet::replyReader_data()
{
    QTest::addColumn<QByteArray>("bytes"); // all the server sends before it closes the connection
    QTest::addColumn<bool>("toHead");
    QTest::addColumn<int>("cap");
    QTest::addColumn<QString>("outcome"); // "status body", or the failure

    const QString invalid = NetworkError(NetworkError::invalidReply).errorDescription();
    const QString tooLarge = NetworkError(NetworkError::replyTooLarge).errorDescription();
    const QString lost = NetworkError(NetworkError::connectionLost).errorDescription();
    // Cap and HEAD come last here so that most rows can leave them out; the columns themselves are
    // in a different order.
    const auto row = [](const char *name, const QByteArray &bytes, const QString &outcome, int cap = 1024, bool toHead = false) {
        QTest::newRow(name) << bytes << toHead << cap << outcome;
    };
    row("by length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", "200 hello");
    row("bytes after the reply ignored", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhiHTTP/1.1 200", "200 hi");
    // Chunk sizes are hexadecimal: A is 10, the length of ", world! !". The extension after the
    // semicolon and the trailer after the last chunk are read past and leave no trace in the body.
    row("by chunks, extension and trailer",
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;x=1\r\nhello\r\nA\r\n, world! !\r\n0\r\nT: t\r\n\r\n",
        "200 hello, world! !");
    // Chunked wins. Going by the length of 90 would wait for bytes that never come and end as a
    // lost connection.
    row("chunks over a length", "HTTP/1.1 200 OK\r\nContent-Length: 90\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
        "200 ok");
    // With neither a length nor chunks, the close is what ends the body. Here it means success,
    // unlike in the "cut" rows below.
    row("to the close", "HTTP/1.0 200 OK\r\nX: y\r\n\r\nthe rest", "200 the rest");
    row("interim replies skipped",
        "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 102 Processing\r\nX: y\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok",
        "201 ok");
    row("bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", "200 ok");
    // A repeated length is accepted if the values agree; "lengths disagree" below is the other
    // half of the rule.
    row("repeated equal lengths", "HTTP/1.1 200 OK\r\nContent-Length: 2, 2\r\n\r\nok", "200 ok");
    // The outcome ends in a space because it is always status, space, body, and this body is
    // empty.
    row("no reason", "HTTP/1.1 404\r\nContent-Length: 0\r\n\r\n", "404 ");
    // After HEAD the length tells what a GET would have returned. Waiting for those 100 bytes
    // would end as a lost connection.
    row("no body after HEAD", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "200 ", 1024, true);
    row("no body with 204", "HTTP/1.1 204 No Content\r\nContent-Length: 3\r\n\r\n", "204 ");
    // Only the body counts toward the cap: four bytes fit into 4 although size lines and line ends
    // add more on the wire.
    row("exactly the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nfour\r\n0\r\n\r\n", "200 four", 4);

    row("not HTTP", "SSH-2.0-OpenSSH_9.2\r\n\r\n", invalid);
    row("status of two digits", "HTTP/1.1 20 OK\r\n\r\n", invalid);
    // 101 is not skipped like the other 1xx replies: what follows it would no longer be HTTP, and
    // no upgrade is asked for.
    row("switching protocols", "HTTP/1.1 101 Switching Protocols\r\n\r\n", invalid);
    row("folded header", "HTTP/1.1 200 OK\r\nX: a\r\n b\r\nContent-Length: 0\r\n\r\n", invalid);
    row("space before the colon", "HTTP/1.1 200 OK\r\nContent-Length : 0\r\n\r\n", invalid);
    row("lengths disagree", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nok", invalid);
    row("negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", invalid);
    // Common number parsers accept a 0x prefix in base 16, but a chunk size may have hex digits
    // only.
    row("chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n0x2\r\nok\r\n0\r\n\r\n", invalid);
    // After the two bytes "ok" a line end must follow; "ay" stands there instead.
    row("chunk longer than said", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nokay\r\n0\r\n\r\n", invalid);
    // The head never ends and is longer than the limit by the status line and "X: ". Without a
    // limit the reader would go on storing it, and this row would end as a lost connection.
    row("endless head", "HTTP/1.1 200 OK\r\nX: " + QByteArray(Http1ReplyReader::maxHeadBytes, 'a'), invalid);
    row("announced over the cap", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello", tooLarge, 4);
    // The first chunk fits, 3 of 4, and the second makes 5. The sum is what is held against the
    // cap, not each chunk.
    row("chunk over the cap", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n2\r\nde\r\n", tooLarge, 4);
    row("to the close, over the cap", "HTTP/1.1 200 OK\r\n\r\nhello", tooLarge, 4);
    // Three of five bytes is a failure; the part received is not passed off as the body.
    row("cut in the body", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhel", lost);
    row("cut in the head", "HTTP/1.1 200 OK\r\nContent-Le", lost);
    // The chunk is whole, but without the closing chunk of size 0 nobody can tell whether more was
    // to come.
    row("cut between chunks", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n", lost);
    row("closed without a word", "", lost);
}

void TstNet::replyReader()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, toHead);
    QFETCH(int, cap);
    QFETCH(QString, outcome);
    // As it comes, and one byte at a time.
    for (const bool byteByByte : {false, true}) {
        // A fresh reader for each pass, as it keeps its state between calls.
        Http1ReplyReader reader(toHead, cap);
        if (byteByByte) {
            // Splits the input at each possible place, such as between CR and LF or inside a chunk
            // size. Feeding goes on after the reply is complete or refused, so the reader must
            // keep its verdict when more bytes come.
            for (qsizetype i = 0; i < bytes.size(); ++i)
                reader.feed(QByteArrayView(bytes).sliced(i, 1));
        } else {
            reader.feed(bytes);
        }
        // Must follow the last byte: for a body without a length this completes the reply, for an
        // unfinished one it means the connection was lost.
        reader.closed();
        const QString got = reader.state() == Http1ReplyReader::State::done
                                ? QString::number(reader.response().status) + u' ' + QString::fromLatin1(reader.response().body)
                                : NetworkError(reader.failure()).errorDescription();
        QCOMPARE(got, outcome);
    }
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
    // select() without arguments asks for all columns, which is the * encoded as %2A. The test
    // passes the id in lower case.
    QTest::newRow("profile fetch: id upper-cased, one object")
        << "fetch" << "GET" << base + "user_profiles?select=%2A&user_id=eq.0A1B2C3D-0000-4000-8000-00000000ABCD"
        << "application/vnd.pgrst.object+json" << "" << "";
    QTest::newRow("onboarding update: representation, JSON body")
        << "patch" << "PATCH" << base + "user_profiles?user_id=eq.0A1B2C3D-0000-4000-8000-00000000ABCD"
        << "application/json" << "return=representation" << R"({"has_completed_onboarding":true})";
    // The value is "a&user_id=eq.x,b) +%". Left as it is, its & would begin a second filter on
    // user_id and its + could be read as a space; encoded they are %26 and %2B, and the percent
    // sign itself is %25.
    QTest::newRow("hostile value stays one value")
        << "hostile" << "GET" << base + "todos?title=eq.a%26user_id%3Deq.x%2Cb%29%20%2B%25" << "application/json" << ""
        << "";
    // Decoded, the list reads ("a,b","c\""). The quotes keep the comma in a,b from splitting one
    // value into two, and a quote inside a value gets a backslash.
    QTest::newRow("in list quoted, order, limit")
        << "list" << "GET" << base + "todos?id=in.%28%22a%2Cb%22%2C%22c%5C%22%22%29&order=created_at.desc&limit=5"
        << "application/json" << "" << "";
    // Both preferences go into one header, joined by a comma, in the order they were added.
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
    // The address ends in a slash here while the expected URLs have a single one before rest, so
    // the client must not double it.
    PostgrestClient tables(&fake, QStringLiteral("https://proj.example.co/"), QStringLiteral("public-key"));
    const QString id = QStringLiteral("0a1b2c3d-0000-4000-8000-00000000abcd");
    const QString token = QStringLiteral("access-token");
    Result r;
    if (op == QLatin1String("fetch")) {
        // single() is what changes the Accept header to the one-object type; the other calls ask
        // for plain JSON.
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
    // Checked before the request is looked at, so a refused query shows its error text.
    QVERIFY2(r.response, qPrintable(describe(r)));
    QCOMPARE(int(fake.requests.size()), 1);
    const HttpRequest &sent = fake.lastRequest();
    QCOMPARE(QString::fromLatin1(sent.method), method);
    QCOMPARE(QString::fromLatin1(sent.url.toEncoded()), url);
    QCOMPARE(sent.header("apikey"), QByteArrayLiteral("public-key"));
    QCOMPARE(sent.header("authorization"), QByteArrayLiteral("Bearer access-token"));
    QCOMPARE(QString::fromLatin1(sent.header("Accept")), accept);
    // A header that was not set reads as empty and so equals the "" in the row.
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

    // The database's own message becomes the description, and this code is what isNoRows() has to
    // recognise.
    QTest::newRow("no row for a single object")
        << 406
        << QByteArray(R"({"code":"PGRST116","details":"The result contains 0 rows","hint":null,"message":"JSON object requested, multiple (or no) rows returned"})")
        << "PGRST116" << "JSON object requested, multiple (or no) rows returned" << true;
    QTest::newRow("row-level security") << 403
                                        << QByteArray(R"({"code":"42501","details":null,"hint":null,"message":"new row violates row-level security policy"})")
                                        << "42501" << "new row violates row-level security policy" << false;
    // Without JSON there is no code, and the text is built from the status, so the page's HTML
    // never reaches the user.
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
    // The fake transport delivered an ordinary response; it is the client that turns the failing
    // status into an error.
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
    // Status 0 marks an error raised before there was any reply.
    QCOMPARE(bad.tableError->status, 0);
    // Still the one request from above: the refused query did not reach the transport.
    QCOMPARE(int(fake.requests.size()), 1);
}

void TstNet::fakeHoldAndCancel()
{
    FakeHttpTransport fake;
    fake.hold(HttpResponse{204, {}, {}});
    fake.hold(HttpResponse{204, {}, {}});
    const QUrl url(QStringLiteral("https://x.example.com/"));
    // Both sends start at once and each takes one held reply, so both are waiting before anything
    // is released.
    auto released = attempt(fake.send(HttpRequest::get(url)));
    auto cancel = CancelToken::create();
    auto cancelled = attempt(fake.send(HttpRequest::get(url), cancel));
    QCOMPARE(fake.heldCount(), 2);
    // Cancelling comes before the release. The other way round, the second request could already
    // have its 204.
    cancel->cancel();
    fake.release();
    QCOMPARE(describe(QCoro::waitFor(std::move(released))), QStringLiteral("status 204"));
    QCOMPARE(describe(QCoro::waitFor(std::move(cancelled))), QStringLiteral("The network request was cancelled."));
    // The cancelled request must give up its place as well, or the count would stay at 1.
    QCOMPARE(fake.heldCount(), 0);
}

// Starts a QCoreApplication: the event loop is needed, a display is not. The moc file is included
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_GUILESS_MAIN(TstNet)
#include "tst_net.moc"
