#pragma once

#include <QByteArray>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;

namespace standin {

class Server;

// What the backend's endpoints share with the server that hosts them.
struct BackendContext {
    sqlite3 *db = nullptr;
    std::mutex *dbMutex = nullptr;
    QByteArray secret;
    int accessTokenSeconds = 3600;
    bool confirmEmail = false;
    bool fastPasswordHashing = false;
    std::function<std::string()> baseUrl;
    std::function<void(const std::string &to, const std::string &subject, const std::string &text)> mail;
};

// Tables of the auth API, user_profiles and custom_shortcuts (idempotent; adds columns to an older users table).
bool createBackendTables(sqlite3 *db);
// A session that exists and was not ended. The caller holds the store's lock.
bool sessionAlive(sqlite3 *db, const std::string &sessionId);
// Registers /auth/v1/*, /rest/v1/user_profiles, /rest/v1/todos, /rest/v1/custom_shortcuts and
// /api/custom-shortcut on server.
void installBackend(Server &server, std::shared_ptr<BackendContext> context);

} // namespace standin
