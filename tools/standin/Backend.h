#pragma once

#include "StandinServer.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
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

// PostgREST's error object {code, details, hint, message} with its status.
Answer tableError(int status, const char *code, const QString &message, const QJsonValue &details = QJsonValue::Null);
// A table request whose bearer is neither the public key nor a live token of ours: the 401 it gets.
// None when the caller is a signed-in user (Call::sub) or the anonymous role.
std::optional<Answer> refuseBadBearer(const Call &call, const QByteArray &secret);

// Tables of the auth API, user_profiles and custom_shortcuts (idempotent; adds columns to an older users table).
bool createBackendTables(sqlite3 *db);
// A session that exists and was not ended. The caller holds the store's lock.
bool sessionAlive(sqlite3 *db, const std::string &sessionId);
// Registers /auth/v1/*, /rest/v1/user_profiles, /rest/v1/todos, /rest/v1/custom_shortcuts and
// /api/custom-shortcut on server.
void installBackend(Server &server, std::shared_ptr<BackendContext> context);

} // namespace standin
