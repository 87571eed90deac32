#include "StandinServer.h"

#include "AiAnswers.h"
#include "Backend.h"
#include "Jwt.h"
#include "Store.h"
#include "SttAnswers.h"
#include "TtsAnswers.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUuid>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace standin {

namespace {

using Operation = std::function<Reply(const QJsonObject &)>;

void setJson(httplib::Response &res, int status, const QJsonObject &body)
{
    res.status = status;
    res.set_content(QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

} // namespace

// State behind Server, reached both from the caller's threads and from the HTTP library's worker
// threads.
struct Server::Impl {
    Options options;
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::string error;

    // Taken around each use of db while requests are served, and lent to the backend through
    // BackendContext. It is not recursive, so a method that locks it must not be called with it
    // already held.
    std::mutex dbMutex;
    // Null until openStore() runs; start() and mintToken() test it to open the store on first
    // need.
    sqlite3 *db = nullptr;
    QByteArray secret;

    // Guards the members from releaseGeneration down to mails, and is the mutex that released
    // waits on.
    mutable std::mutex mutex;
    std::condition_variable released;
    // Counts calls of releaseHeld(). A waiting request compares it with the value it saw on
    // arrival.
    quint64 releaseGeneration = 0;
    int held = 0;
    bool stopping = false;
    // Faults still to come for each exact request path, in the order they will be used.
    std::map<std::string, std::deque<Fault>> scripts;
    std::vector<RecordedRequest> recorded;
    std::vector<std::string> mails;
    bool backendInstalled = false;
    // Method, path, handler and whether the "apikey" header is required. Filled by
    // Server::handle() and read by start(), without a lock.
    std::vector<std::tuple<std::string, std::string, Handler, bool>> handlers;

    bool openStore();
    bool userExists(const std::string &id);
    std::string userIdFor(const std::string &email);
    bool authorized(const httplib::Request &req);
    std::optional<Fault> nextFault(const std::string &path);
    void waitUntilReleased();
    void drip(httplib::Response &res, const Fault &fault);
    void handle(const httplib::Request &req, httplib::Response &res, const Operation &op, bool needsToken);
    void record(const httplib::Request &req);
    // Answers with the next scripted fault for the path; false when there is none to apply.
    bool applyFault(const httplib::Request &req, httplib::Response &res);
    void dispatch(const httplib::Request &req, httplib::Response &res, const Handler &handler, bool requireKey);
    // An upload of one recording as multipart form data.
    void transcribe(const httplib::Request &req, httplib::Response &res);
    std::optional<QJsonObject> verifiedClaims(const httplib::Request &req);
    std::string publicKey() const { return options.publicKey.empty() ? Server::defaultPublicKey() : options.publicKey; }
    void mail(const std::string &to, const std::string &subject, const std::string &text);
    // Registers a POST route whose JSON object body is passed to op. An empty op makes the route
    // answer a plain ok without reading the body.
    void route(const char *path, Operation op, bool needsToken = true)
    {
        http.Post(path, [this, op = std::move(op), needsToken](const httplib::Request &req, httplib::Response &res) {
            handle(req, res, op, needsToken);
        });
    }
};

// Opens or creates the database, then settles the signing secret: one given in the options wins
// and is not stored, otherwise the stored one is used, otherwise a new one is made and stored.
// Keeping it in the store lets tokens outlive a restart on the same database file.
bool Server::Impl::openStore()
{
    if (sqlite3_open_v2(options.databasePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and the message is read from
        // it; a null handle means it could not allocate one.
        error = "cannot open " + options.databasePath + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        return false;
    }
    const char *schema = "CREATE TABLE IF NOT EXISTS config(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "CREATE TABLE IF NOT EXISTS users(id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE,"
                         " created_at INTEGER NOT NULL);";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK || !createBackendTables(db)) {
        error = std::string("cannot create the tables: ") + sqlite3_errmsg(db);
        return false;
    }
    if (!options.secret.empty()) {
        secret = QByteArray::fromStdString(options.secret);
        return true;
    }
    Statement read(db, "SELECT value FROM config WHERE key = 'jwt_secret'");
    if (read.ok() && read.step() == SQLITE_ROW)
        secret = QByteArray::fromStdString(read.text(0));
    if (secret.isEmpty()) {
        QByteArray random(32, Qt::Uninitialized);
        // Fills the 32 bytes as 8 words of 4 bytes. The hex form below is 64 plain characters,
        // which fit a TEXT column unchanged.
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(random.data()), random.size() / 4);
        secret = random.toHex();
        Statement write(db, "INSERT OR REPLACE INTO config(key, value) VALUES('jwt_secret', ?1)");
        write.bind(1, secret.toStdString());
        if (!write.ok() || write.step() != SQLITE_DONE) {
            error = std::string("cannot store the signing secret: ") + sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

bool Server::Impl::userExists(const std::string &id)
{
    std::lock_guard lock(dbMutex);
    Statement s(db, "SELECT 1 FROM users WHERE id = ?1");
    s.bind(1, id);
    return s.ok() && s.step() == SQLITE_ROW;
}

// Returns the id for an email, adding a user on first sight. One lock spans the lookup and the
// insert, so two threads asking for the same new email cannot both find it missing.
std::string Server::Impl::userIdFor(const std::string &email)
{
    std::lock_guard lock(dbMutex);
    {
        Statement s(db, "SELECT id FROM users WHERE email = ?1");
        s.bind(1, email);
        if (s.ok() && s.step() == SQLITE_ROW)
            return s.text(0);
    }
    // QUuid writes lower-case hex, which is why the "sub" claim is lowered before it is compared
    // with stored ids.
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    Statement insert(db, "INSERT INTO users(id, email, created_at) VALUES(?1, ?2, ?3)");
    insert.bind(1, id);
    insert.bind(2, email);
    insert.bind(3, QDateTime::currentSecsSinceEpoch());
    insert.step();
    return id;
}

// Gives the claims only if the signature and expiry hold, the user still exists and any session
// named in the token is alive. A deleted user's token therefore stops working before it expires.
std::optional<QJsonObject> Server::Impl::verifiedClaims(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    static const std::string prefix = "Bearer ";
    // Also false for a header shorter than the prefix, so the substr below always starts within
    // the string.
    if (header.compare(0, prefix.size(), prefix) != 0)
        return std::nullopt;
    const auto claims = jwt::verify(QByteArray::fromStdString(header.substr(prefix.size())), secret,
                                    QDateTime::currentSecsSinceEpoch());
    // userExists takes and drops dbMutex itself; the session check locks it again afterwards,
    // because holding it across both would deadlock.
    if (!claims || !userExists(claims->value(QLatin1String("sub")).toString().toLower().toStdString()))
        return std::nullopt;
    // Tokens of a signed-in session die with it; tokens minted for the run command carry none.
    const QJsonValue session = claims->value(QLatin1String("session_id"));
    if (session.isString()) {
        std::lock_guard lock(dbMutex);
        if (!sessionAlive(db, session.toString().toStdString()))
            return std::nullopt;
    }
    return claims;
}

bool Server::Impl::authorized(const httplib::Request &req)
{
    return verifiedClaims(req).has_value();
}

// Takes the next fault off the path's queue, so each one serves a single request. With two queued,
// the third request is answered normally.
std::optional<Fault> Server::Impl::nextFault(const std::string &path)
{
    std::lock_guard lock(mutex);
    auto it = scripts.find(path);
    if (it == scripts.end() || it->second.empty())
        return std::nullopt;
    Fault f = std::move(it->second.front());
    it->second.pop_front();
    return f;
}

// Blocks the worker thread until the next releaseHeld() or stop(). A request that arrives at
// generation 3 goes on once the counter is 4; one arriving after that reads 4 and waits for 5, so
// a release never lets later requests through.
void Server::Impl::waitUntilReleased()
{
    std::unique_lock lock(mutex);
    const quint64 generation = releaseGeneration;
    ++held;
    released.wait(lock, [&] { return stopping || releaseGeneration != generation; });
    --held;
}

// Sends a chunk at each interval, then the optional body. With dripCount 3, three calls each wait
// and write a chunk, and the fourth writes the body and ends the response. A dripCount of 0 goes
// on until the client leaves or the server stops.
void Server::Impl::drip(httplib::Response &res, const Fault &fault)
{
    res.status = 200;
    // The library calls the provider again and again after this method has returned, so the count
    // lives on the heap and the fault is captured by value.
    auto sent = std::make_shared<int>(0);
    res.set_chunked_content_provider("application/json", [this, fault, sent](size_t, httplib::DataSink &sink) {
        if (fault.dripCount > 0 && *sent >= fault.dripCount) {
            if (fault.body && !sink.write(fault.body->data(), fault.body->size()))
                return false;
            sink.done();
            return true;
        }
        {
            // Waits on the condition variable instead of sleeping, so stop() cuts the interval
            // short. releaseHeld() also wakes it, but the predicate sends it back to waiting. The
            // lock ends before the write, so a slow client does not block other requests.
            std::unique_lock lock(mutex);
            if (released.wait_for(lock, std::chrono::milliseconds(fault.dripIntervalMs), [&] { return stopping; }))
                return false;
        }
        ++*sent;
        return sink.write(fault.dripChunk.data(), fault.dripChunk.size());
    });
}

void Server::Impl::record(const httplib::Request &req)
{
    // The query is kept as it was sent, still percent-encoded: "/a?x=1%202" gives "x=1%202".
    const auto q = req.target.find('?');
    std::lock_guard lock(mutex);
    // Filled by position, so the order here has to follow the fields of RecordedRequest.
    recorded.push_back({req.method, req.path, req.get_header_value("Authorization"), req.get_header_value("Content-Type"),
                        req.body, q == std::string::npos ? std::string() : req.target.substr(q + 1),
                        req.get_header_value("apikey")});
}

bool Server::Impl::applyFault(const httplib::Request &req, httplib::Response &res)
{
    // The fault is used up even if none of its fields leads to an answer. One that only holds
    // delays the request and then returns false, so the normal reply follows.
    if (const std::optional<Fault> fault = nextFault(req.path)) {
        // Holding comes first and combines with what follows. Of the others one applies, in this
        // order: drip, drop, then status or body.
        if (fault->hold)
            waitUntilReleased();
        if (!fault->dripChunk.empty()) {
            drip(res, *fault);
            return true;
        }
        if (fault->drop) {
            // Half of the promised body, then the connection closes.
            res.set_content_provider(16, "application/json", [](size_t, size_t, httplib::DataSink &sink) {
                // Writes 10 of the 16 bytes announced as the length; returning false then makes
                // the library give up the connection.
                sink.write("{\"result\":", 10);
                return false;
            });
            return true;
        }
        // A body without a status is sent as 200, and a status without a body gets an empty one.
        if (fault->status != 0 || fault->body) {
            res.status = fault->status != 0 ? fault->status : 200;
            for (const auto &[name, value] : fault->headers)
                res.set_header(name, value);
            res.set_content(fault->body.value_or(std::string()), "application/json");
            return true;
        }
    }
    return false;
}

// Serves the JSON operations set up by route(). Recording and faults come before the token check,
// so refused requests show up in requests() too, and a fault can be scripted without a valid
// token.
void Server::Impl::handle(const httplib::Request &req, httplib::Response &res, const Operation &op, bool needsToken)
{
    record(req);
    if (applyFault(req, res))
        return;
    if (needsToken && !authorized(req)) {
        setJson(res, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Unauthorized")}});
        return;
    }
    // Comes before parsing, so such a route accepts an empty or malformed body.
    if (!op) {
        setJson(res, 200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
        return;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(req.body), &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        setJson(res, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("Invalid JSON body")}});
        return;
    }
    const Reply reply = op(doc.object());
    setJson(res, reply.status, reply.body);
}

// Follows the same order as handle(), but reads a multipart form: the part must be called "file"
// and carry exactly the expected name and type, or the answer is 400.
void Server::Impl::transcribe(const httplib::Request &req, httplib::Response &res)
{
    record(req);
    if (applyFault(req, res))
        return;
    if (!authorized(req)) {
        setJson(res, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Unauthorized")}});
        return;
    }
    if (!req.is_multipart_form_data() || !req.has_file("file")) {
        setJson(res, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("No audio file provided")}});
        return;
    }
    const httplib::MultipartFormData file = req.get_file_value("file");
    if (file.filename != "audio.m4a" || file.content_type != "audio/m4a") {
        setJson(res, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("Expected audio.m4a as audio/m4a")}});
        return;
    }
    const Reply reply = sttTranscribeReply(file.content);
    setJson(res, reply.status, reply.body);
}

// Serves the handlers added through Server::handle(), turning the library's request into a Call
// and the returned Answer into a response.
void Server::Impl::dispatch(const httplib::Request &req, httplib::Response &res, const Handler &handler, bool requireKey)
{
    record(req);
    if (applyFault(req, res))
        return;
    auto answer = [&res](const Answer &a) {
        res.status = a.status;
        for (const auto &[name, value] : a.headers)
            res.set_header(name, value);
        // Status 204 means no content, so neither a body nor a content type is set.
        if (a.status != 204)
            res.set_content(a.body, a.contentType.empty() ? "application/json" : a.contentType.c_str());
    };
    // The key is compared as text and not verified as a token, so an expiry inside it plays no
    // part here.
    if (requireKey && req.get_header_value("apikey") != publicKey()) {
        answer(Answer::json(401, R"({"message":"Invalid API key","hint":"Double check your Supabase `anon` or `service_role` API key."})"));
        return;
    }
    Call call;
    call.method = req.method;
    call.path = req.path;
    for (const auto &[k, v] : req.params)
        call.query.emplace(k, v);
    // Names are lowered because clients may send any case, and Call::header() looks them up
    // exactly. When a header is repeated, the last one visited stays.
    for (const auto &[k, v] : req.headers)
        call.headers[QByteArray::fromStdString(k).toLower().toStdString()] = v;
    call.body = req.body;
    // A missing or invalid token is not refused here: sub and sessionId stay as Call sets them up,
    // and the handler decides what that means.
    if (const std::optional<QJsonObject> claims = verifiedClaims(req)) {
        call.sub = claims->value(QLatin1String("sub")).toString().toLower().toStdString();
        if (claims->value(QLatin1String("session_id")).isString())
            call.sessionId = claims->value(QLatin1String("session_id")).toString().toStdString();
    }
    answer(handler(call));
}

// Keeps the letter in memory for outbox() and, if a directory is set, writes it there as a file.
// The lock is held throughout, so each letter gets its own number: the third of a run ends in
// "-0003.eml".
void Server::Impl::mail(const std::string &to, const std::string &subject, const std::string &text)
{
    const std::string message = "To: " + to + "\nSubject: " + subject + "\n\n" + text + "\n";
    std::lock_guard lock(mutex);
    mails.push_back(message);
    if (options.outboxDir.empty())
        return;
    QDir().mkpath(QString::fromStdString(options.outboxDir));
    // Time first, so names sort in sending order across runs and never overwrite an earlier letter.
    const QString name = QStringLiteral("%1/%2-%3.eml")
                             .arg(QString::fromStdString(options.outboxDir))
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(mails.size(), 4, 10, QLatin1Char('0'));
    // A letter cut short by a full disk would hold half a link: it is not left in the outbox.
    const QByteArray bytes = QByteArray::fromStdString(message);
    QFile file(name);
    // The flush belongs to the test, since buffered bytes may fail only when they reach the disk.
    // On failure the letter still stays in mails.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        std::fprintf(stderr, "standin: the letter to the outbox could not be written: %s\n", qPrintable(file.errorString()));
        if (file.isOpen())
            file.remove();
    }
}

std::string Call::header(const std::string &lowerName) const
{
    const auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
}

std::optional<std::string> Call::param(const std::string &name) const
{
    const auto it = query.find(name);
    if (it == query.end())
        return std::nullopt;
    return it->second;
}

// The claims and the signing text are constants, so each call returns the same string. That text
// is separate from the store's secret, which signs user tokens.
std::string Server::defaultPublicKey()
{
    // Public by nature (every client ships it); fixed, so the app's default setting matches any
    // stand-in. Shaped like the hosted backend's key: a token for the "anon" role.
    const QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("quorvane-standin")},
                             {QStringLiteral("ref"), QStringLiteral("local")},
                             {QStringLiteral("role"), QStringLiteral("anon")},
                             {QStringLiteral("iat"), 1767225600},
                             {QStringLiteral("exp"), 2082758400}};
    return jwt::sign(claims, QByteArrayLiteral("quorvane-standin-public")).toStdString();
}

std::string Server::publicKey() const
{
    return d->publicKey();
}

std::vector<std::string> Server::outbox() const
{
    std::lock_guard lock(d->mutex);
    return d->mails;
}

// Only notes the handler; start() registers it with the HTTP library, so one added later is not
// served by the run in progress.
void Server::handle(const std::string &method, const std::string &path, Handler handler, bool requireKey)
{
    d->handlers.emplace_back(method, path, std::move(handler), requireKey);
}

Server::Server(Options options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
}

// Stopping joins the server thread first, because requests still being served use the database
// that is closed next.
Server::~Server()
{
    stop();
    if (d->db)
        sqlite3_close(d->db);
}

// Opens the store, registers the routes, binds the port and starts the listening thread. On false,
// error() tells why.
bool Server::start()
{
    if (!d->db && !d->openStore())
        return false;
    d->http.set_keep_alive_timeout(d->options.keepAliveSeconds);
    // 32 MiB, or 33554432 bytes; the library refuses larger bodies before a handler sees them.
    d->http.set_payload_max_length(32 * 1024 * 1024);
    if (d->options.logRequests) {
        d->http.set_logger([](const httplib::Request &req, const httplib::Response &res) {
            std::fprintf(stderr, "standin: %s %s %d\n", req.method.c_str(), req.path.c_str(), res.status);
        });
    }
    // The port is ours alone: the library's default also sets SO_REUSEPORT, with which another program
    // of the same user already listening there would share our port and take some of our clients.
    d->http.set_socket_options([](socket_t sock) {
        int yes = 1;
        // SO_REUSEADDR still lets a restart bind a port whose old connections are lingering in
        // TIME_WAIT.
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof(yes));
    });
    d->route("/api/improve-text", improveReply);
    d->route("/api/translate-text", translateReply);
    d->route("/api/enhance-text", enhanceReply);
    d->route("/api/ask-ai", askReply);
    d->route("/api/ask-ai-vision", askVisionReply);
    d->route("/api/extract-todos", extractTodosReply);
    d->route("/api/tts-preprocess", ttsPreprocessReply);
    d->route("/api/tts-proxy", ttsProxyReply);
    // No operation and no token: a signed-out client can call it too.
    d->route("/api/warm-up", nullptr, false);
    d->http.Post("/api/stt-transcribe", [this](const httplib::Request &req, httplib::Response &res) { d->transcribe(req, res); });

    // Copies the database handle and the secret, so it has to be built after openStore(). The base
    // URL is passed as a function because the port is not known until the bind below.
    BackendContext context{d->db, &d->dbMutex, d->secret, d->options.accessTokenSeconds, d->options.confirmEmail,
                           d->options.fastPasswordHashing, [this] { return baseUrl(); },
                           [this](const std::string &to, const std::string &subject, const std::string &text) {
                               d->mail(to, subject, text);
                           }};
    // Installs the backend once, so another start() does not add its handlers a second time. It
    // comes before the loop because installBackend can add handlers through the server it is
    // given.
    if (!d->backendInstalled) {
        d->backendInstalled = true;
        installBackend(*this, std::make_shared<BackendContext>(std::move(context)));
    }
    for (const auto &[method, path, handler, requireKey] : d->handlers) {
        // Copies the handler and the flag into the closure, which the library keeps for as long as
        // the route exists.
        auto serve = [this, handler = handler, requireKey = requireKey](const httplib::Request &req, httplib::Response &res) {
            d->dispatch(req, res, handler, requireKey);
        };
        if (method == "GET")
            d->http.Get(path, serve);
        else if (method == "POST")
            d->http.Post(path, serve);
        else if (method == "PUT")
            d->http.Put(path, serve);
        else if (method == "PATCH")
            d->http.Patch(path, serve);
        else if (method == "DELETE")
            d->http.Delete(path, serve);
    }

    // Port 0 asks the system for a free one, which port() and baseUrl() then report. A failed bind
    // leaves the port at zero or below, which the check after it catches.
    if (d->options.port == 0) {
        d->port = d->http.bind_to_any_port("127.0.0.1");
    } else if (d->http.bind_to_port("127.0.0.1", d->options.port)) {
        d->port = d->options.port;
    }
    if (d->port <= 0) {
        d->error = "cannot listen on 127.0.0.1:" + std::to_string(d->options.port);
        return false;
    }
    // The bind was done on the calling thread, so start() itself can report a taken port; only
    // accepting runs in the new thread.
    d->thread = std::thread([this] { d->http.listen_after_bind(); });
    // A stop() that comes before the thread is listening would find nothing to stop and leave the
    // thread in accept() for good.
    for (int i = 0; i < 10000 && !d->http.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

// Ends the server and waits for its thread. Can be called again, as the destructor does, since an
// already joined thread is skipped.
void Server::stop()
{
    {
        std::lock_guard lock(d->mutex);
        // Set under the lock so that a waiter cannot check the flag, miss the notification and
        // then sleep on.
        d->stopping = true;
    }
    // Comes before the join: held and dripping requests occupy worker threads, which have to
    // finish before listening returns.
    d->released.notify_all();
    d->http.stop();
    if (d->thread.joinable())
        d->thread.join();
}

std::string Server::error() const
{
    return d->error;
}

int Server::port() const
{
    return d->port;
}

std::string Server::baseUrl() const
{
    return "http://127.0.0.1:" + std::to_string(d->port);
}

// Makes a token for the email, creating the user if needed, and works before start() because it
// opens the store itself. Returns an empty string if that fails, with the reason in error(). It
// names no session, so signing out does not end it.
std::string Server::mintToken(const std::string &email, std::chrono::seconds validity)
{
    if (!d->db && !d->openStore())
        return {};
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    const QJsonObject claims{{QStringLiteral("sub"), QString::fromStdString(d->userIdFor(email))},
                             {QStringLiteral("email"), QString::fromStdString(email)},
                             {QStringLiteral("aud"), QStringLiteral("authenticated")},
                             {QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("iss"), QStringLiteral("quorvane-standin")},
                             {QStringLiteral("iat"), now},
                             {QStringLiteral("exp"), now + qint64(validity.count())}};
    return jwt::sign(claims, d->secret).toStdString();
}

// Appends to faults already queued for the path. The path must equal the request's path without
// its query.
void Server::script(const std::string &path, std::vector<Fault> faults)
{
    std::lock_guard lock(d->mutex);
    auto &queue = d->scripts[path];
    for (Fault &f : faults)
        queue.push_back(std::move(f));
}

// Drops only faults not yet taken; a request already held or dripping has its own copy and carries
// on.
void Server::clearScripts()
{
    std::lock_guard lock(d->mutex);
    d->scripts.clear();
}

// Lets go all requests waiting at this moment. One that has not begun to wait is unaffected, so
// check heldCount() first when a particular request must be released.
void Server::releaseHeld()
{
    {
        std::lock_guard lock(d->mutex);
        ++d->releaseGeneration;
    }
    d->released.notify_all();
}

int Server::heldCount() const
{
    std::lock_guard lock(d->mutex);
    return d->held;
}

// Returns a copy, which stays unchanged while further requests arrive.
std::vector<RecordedRequest> Server::requests() const
{
    std::lock_guard lock(d->mutex);
    return d->recorded;
}

void Server::clearRequests()
{
    std::lock_guard lock(d->mutex);
    d->recorded.clear();
}

} // namespace standin
