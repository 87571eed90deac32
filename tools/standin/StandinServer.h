#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// A scripted answer for the next request on one path, used by tests to inject failures.
struct Fault {
    int status = 0;                  // 0: the normal answer (after any hold)
    std::optional<std::string> body; // raw reply body, sent as JSON; with status 0 it is sent as 200
    bool hold = false;               // wait until releaseHeld() (or stop) before answering
    bool drop = false;               // close the connection in the middle of the body: a transport error
    std::vector<std::pair<std::string, std::string>> headers;
    // A chunked 200 reply without Content-Length: dripChunk every dripIntervalMs, dripCount times
    // (0: until the client goes away or the server stops), then body if set.
    std::string dripChunk;
    int dripIntervalMs = 0;
    int dripCount = 0;

    static Fault reply(int status, std::string body = {})
    {
        Fault f;
        f.status = status;
        f.body = std::move(body);
        return f;
    }
    static Fault held()
    {
        Fault f;
        f.hold = true;
        return f;
    }
    static Fault dropped()
    {
        Fault f;
        f.drop = true;
        return f;
    }
    static Fault drip(std::string chunk, int intervalMs, int count)
    {
        Fault f;
        f.dripChunk = std::move(chunk);
        f.dripIntervalMs = intervalMs;
        f.dripCount = count;
        return f;
    }
    static Fault redirect(std::string location, int status = 302)
    {
        // A fresh connection for the follow-up: Qt sometimes fails a redirect that reuses this one.
        Fault f = reply(status);
        f.headers = {{"Location", std::move(location)}, {"Connection", "close"}};
        return f;
    }
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string authorization;
    std::string contentType;
    std::string body;
    std::string query; // the raw query string, without "?"
    std::string apikey;
};

// One request to a general handler (the backend's auth and table endpoints). Header names are
// lower-case; query values are decoded.
struct Call {
    std::string method;
    std::string path;
    std::multimap<std::string, std::string> query;
    std::map<std::string, std::string> headers;
    // The subject of a valid bearer token of ours whose session is alive; none otherwise (no
    // token, the public key as bearer, a bad signature, expired, signed out).
    std::optional<std::string> sub;
    std::optional<std::string> sessionId;
    std::string body;

    std::string header(const std::string &lowerName) const;
    std::optional<std::string> param(const std::string &name) const;
};

// Any status, headers and body: an object, an array, or nothing (204).
struct Answer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string contentType = "application/json";

    static Answer json(int status, const std::string &jsonText) { return Answer{status, {}, jsonText, "application/json"}; }
    static Answer noContent() { return Answer{204, {}, std::string(), std::string()}; }
};

using Handler = std::function<Answer(const Call &)>;

// The local stand-in for the hosted services on 127.0.0.1: the AI proxy (checks the bearer tokens
// it issued: HS256, signed with the secret kept in its SQLite store, and answers deterministically),
// and the backend's auth REST API (/auth/v1) and tables (/rest/v1) through general handlers.
class Server {
public:
    struct Options {
        int port = 0;                          // 0: an ephemeral port
        std::string databasePath = ":memory:"; // SQLite file holding the secret and the users
        std::string secret;                    // empty: the stored one, created on first use
        int keepAliveSeconds = 5;
        bool logRequests = false;              // one stderr line per request (method, path, status)
        int accessTokenSeconds = 3600;         // lifetime of the access tokens the auth API issues
        bool confirmEmail = false;             // sign-up waits for the e-mailed confirmation link
        std::string outboxDir;                 // e-mails are written here, one file each; empty: none
        std::string publicKey;                 // the "apikey" every backend request carries; empty: defaultPublicKey()
        bool fastPasswordHashing = false;      // tests: argon2id at its minimum cost
    };

    // The public key a stand-in accepts unless told otherwise (what "standin key" prints).
    static std::string defaultPublicKey();

    explicit Server(Options options);
    Server() : Server(Options{}) {}
    ~Server();
    Server(const Server &) = delete;
    Server &operator=(const Server &) = delete;

    // Opens the store, binds 127.0.0.1 and serves on a thread of its own. False with error() set
    // when the store cannot be opened or the port is taken.
    bool start();
    // Releases held requests, stops serving and waits for the thread.
    void stop();
    std::string error() const;

    int port() const;
    std::string baseUrl() const; // "http://127.0.0.1:<port>"

    // A token for the user with this e-mail (created when new), valid for the given time.
    std::string mintToken(const std::string &email, std::chrono::seconds validity);

    // Serves method + exact path with handler. The request must carry the public key in "apikey"
    // (401 otherwise) unless requireKey is off (links opened in a browser); scripted faults on the
    // path come first. Register before start().
    void handle(const std::string &method, const std::string &path, Handler handler, bool requireKey = true);
    std::string publicKey() const;
    // The e-mails written so far (also files in outboxDir), oldest first.
    std::vector<std::string> outbox() const;

    // Answers for the next requests on path, used in order before the normal behaviour resumes.
    void script(const std::string &path, std::vector<Fault> faults);
    void clearScripts();
    // Lets every held request answer; later holds wait again.
    void releaseHeld();
    // How many requests are waiting for releaseHeld() right now.
    int heldCount() const;

    std::vector<RecordedRequest> requests() const;
    void clearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace standin
