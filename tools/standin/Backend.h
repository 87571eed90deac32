#pragma once

#include "StandinServer.h"

#include <QByteArray>
#include <QJsonValue>
#include <QString>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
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

// A JSON answer: the value compact.
Answer json(int status, const QJsonValue &v);
// PostgREST's error object {code, details, hint, message} with its status.
Answer tableError(int status, const char *code, const QString &message, const QJsonValue &details = QJsonValue::Null);
// A table request whose bearer is neither the public key nor a live token of ours: the 401 it gets.
// None when the caller is a signed-in user (Call::sub) or the anonymous role.
std::optional<Answer> refuseBadBearer(const Call &call, const QByteArray &secret);

// A uuid's text as PostgreSQL prints it (lower case), or none when the text is not a uuid.
std::optional<QString> canonicalUuid(const QString &text);
// A PostgREST filter "op.value" (eq, neq, is) on a column of this kind, read once per request.
enum class ColumnKind { text, uuid, boolean, integer };
struct Filter {
    enum class Op { eq, neq, isNull, isTrue, isFalse };
    Op op = Op::eq;
    ColumnKind kind = ColumnKind::text;
    QString value; // a uuid as PostgreSQL prints it
    bool passes(const QJsonValue &actual) const;
};
// None when PostgREST refuses the filter, whatever the rows: an unknown operator, or a value the
// column's type cannot hold.
std::optional<Filter> parseFilter(const QString &filter, ColumnKind kind);

// Tables of the auth API, user_profiles and custom_shortcuts (idempotent; adds columns to an older users table).
bool createBackendTables(sqlite3 *db);
// A session that exists and was not ended. The caller holds the store's lock.
bool sessionAlive(sqlite3 *db, const std::string &sessionId);
// Registers /auth/v1/*, /rest/v1/user_profiles, /rest/v1/todos, /rest/v1/custom_shortcuts and
// /api/custom-shortcut on server.
void installBackend(Server &server, std::shared_ptr<BackendContext> context);

} // namespace standin
