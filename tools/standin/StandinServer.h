#pragma once

#include <chrono>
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

    static Fault reply(int status, std::string body = {}) { return Fault{status, std::move(body), false, false, {}}; }
    static Fault held() { return Fault{0, std::nullopt, true, false, {}}; }
    static Fault dropped() { return Fault{0, std::nullopt, false, true, {}}; }
    static Fault redirect(std::string location, int status = 302)
    {
        // A fresh connection for the follow-up: Qt sometimes fails a redirect that reuses this one.
        return Fault{status, std::string(), false, false, {{"Location", std::move(location)}, {"Connection", "close"}}};
    }
};

struct RecordedRequest {
    std::string method;
    std::string path;
    std::string authorization;
    std::string contentType;
    std::string body;
};

// The local stand-in for the AI proxy on 127.0.0.1: checks the bearer tokens it issued (HS256,
// signed with the secret kept in its SQLite store) and answers deterministically.
class Server {
public:
    struct Options {
        int port = 0;                          // 0: an ephemeral port
        std::string databasePath = ":memory:"; // SQLite file holding the secret and the users
        std::string secret;                    // empty: the stored one, created on first use
        int keepAliveSeconds = 5;
        bool logRequests = false;              // one stderr line per request (method, path, status)
    };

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
