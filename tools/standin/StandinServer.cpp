#include "StandinServer.h"

#include "AiAnswers.h"
#include "Jwt.h"
#include "TtsAnswers.h"

#include <httplib.h>
#include <sqlite3.h>

#include <QDateTime>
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

// A prepared statement that finalises itself.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    bool ok() const { return m_stmt != nullptr; }
    void bind(int i, const std::string &text) { sqlite3_bind_text(m_stmt, i, text.c_str(), int(text.size()), SQLITE_TRANSIENT); }
    void bind(int i, qint64 v) { sqlite3_bind_int64(m_stmt, i, v); }
    int step() { return sqlite3_step(m_stmt); }
    std::string text(int col) const
    {
        const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
        return p ? std::string(p) : std::string();
    }

private:
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace

struct Server::Impl {
    Options options;
    httplib::Server http;
    std::thread thread;
    int port = 0;
    std::string error;

    std::mutex dbMutex;
    sqlite3 *db = nullptr;
    QByteArray secret;

    mutable std::mutex mutex;
    std::condition_variable released;
    quint64 releaseGeneration = 0;
    int held = 0;
    bool stopping = false;
    std::map<std::string, std::deque<Fault>> scripts;
    std::vector<RecordedRequest> recorded;

    bool openStore();
    bool userExists(const std::string &id);
    std::string userIdFor(const std::string &email);
    bool authorized(const httplib::Request &req);
    std::optional<Fault> nextFault(const std::string &path);
    void waitUntilReleased();
    void handle(const httplib::Request &req, httplib::Response &res, const Operation &op, bool needsToken);
    void route(const char *path, Operation op, bool needsToken = true)
    {
        http.Post(path, [this, op = std::move(op), needsToken](const httplib::Request &req, httplib::Response &res) {
            handle(req, res, op, needsToken);
        });
    }
};

bool Server::Impl::openStore()
{
    if (sqlite3_open_v2(options.databasePath.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr)
        != SQLITE_OK) {
        error = "cannot open " + options.databasePath + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
        return false;
    }
    const char *schema = "CREATE TABLE IF NOT EXISTS config(key TEXT PRIMARY KEY, value TEXT NOT NULL);"
                         "CREATE TABLE IF NOT EXISTS users(id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE,"
                         " created_at INTEGER NOT NULL);";
    if (sqlite3_exec(db, schema, nullptr, nullptr, nullptr) != SQLITE_OK) {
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

std::string Server::Impl::userIdFor(const std::string &email)
{
    std::lock_guard lock(dbMutex);
    {
        Statement s(db, "SELECT id FROM users WHERE email = ?1");
        s.bind(1, email);
        if (s.ok() && s.step() == SQLITE_ROW)
            return s.text(0);
    }
    const std::string id = QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
    Statement insert(db, "INSERT INTO users(id, email, created_at) VALUES(?1, ?2, ?3)");
    insert.bind(1, id);
    insert.bind(2, email);
    insert.bind(3, QDateTime::currentSecsSinceEpoch());
    insert.step();
    return id;
}

bool Server::Impl::authorized(const httplib::Request &req)
{
    const std::string header = req.get_header_value("Authorization");
    static const std::string prefix = "Bearer ";
    if (header.compare(0, prefix.size(), prefix) != 0)
        return false;
    const auto claims = jwt::verify(QByteArray::fromStdString(header.substr(prefix.size())), secret,
                                    QDateTime::currentSecsSinceEpoch());
    return claims && userExists(claims->value(QLatin1String("sub")).toString().toStdString());
}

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

void Server::Impl::waitUntilReleased()
{
    std::unique_lock lock(mutex);
    const quint64 generation = releaseGeneration;
    ++held;
    released.wait(lock, [&] { return stopping || releaseGeneration != generation; });
    --held;
}

void Server::Impl::handle(const httplib::Request &req, httplib::Response &res, const Operation &op, bool needsToken)
{
    {
        std::lock_guard lock(mutex);
        recorded.push_back({req.method, req.path, req.get_header_value("Authorization"),
                            req.get_header_value("Content-Type"), req.body});
    }
    if (const std::optional<Fault> fault = nextFault(req.path)) {
        if (fault->hold)
            waitUntilReleased();
        if (fault->drop) {
            // Half of the promised body, then the connection closes.
            res.set_content_provider(16, "application/json", [](size_t, size_t, httplib::DataSink &sink) {
                sink.write("{\"result\":", 10);
                return false;
            });
            return;
        }
        if (fault->status != 0 || fault->body) {
            res.status = fault->status != 0 ? fault->status : 200;
            for (const auto &[name, value] : fault->headers)
                res.set_header(name, value);
            res.set_content(fault->body.value_or(std::string()), "application/json");
            return;
        }
    }
    if (needsToken && !authorized(req)) {
        setJson(res, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("Unauthorized")}});
        return;
    }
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

Server::Server(Options options) : d(std::make_unique<Impl>())
{
    d->options = std::move(options);
}

Server::~Server()
{
    stop();
    if (d->db)
        sqlite3_close(d->db);
}

bool Server::start()
{
    if (!d->db && !d->openStore())
        return false;
    d->http.set_keep_alive_timeout(d->options.keepAliveSeconds);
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
    d->route("/api/warm-up", nullptr, false);

    if (d->options.port == 0) {
        d->port = d->http.bind_to_any_port("127.0.0.1");
    } else if (d->http.bind_to_port("127.0.0.1", d->options.port)) {
        d->port = d->options.port;
    }
    if (d->port <= 0) {
        d->error = "cannot listen on 127.0.0.1:" + std::to_string(d->options.port);
        return false;
    }
    d->thread = std::thread([this] { d->http.listen_after_bind(); });
    return true;
}

void Server::stop()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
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

void Server::script(const std::string &path, std::vector<Fault> faults)
{
    std::lock_guard lock(d->mutex);
    auto &queue = d->scripts[path];
    for (Fault &f : faults)
        queue.push_back(std::move(f));
}

void Server::clearScripts()
{
    std::lock_guard lock(d->mutex);
    d->scripts.clear();
}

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
