// The user's prompts as the hosted backend keeps them, with the rules of docs/DEPLOYMENT.md: each
// user sees, changes and deletes only their own rows, the backend fills id, usage_count and the
// dates, and an eleventh prompt is refused. The AI proxy's prompt runner answers from the same rows.
#include "CustomShortcutsTable.h"

#include "AiAnswers.h"
#include "StandinServer.h"
#include "Store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUuid>
#include <cmath>

namespace standin {

namespace {

// The insert path compares with >=, so ten rows can be stored and the eleventh is refused. The
// refusal text in insert spells out the number 10 itself, so changing the limit means changing
// both.
constexpr int kMaxPerUser = 10;
// An instruction holding this is refused by the runner, so the refusal can be seen and tested.
const QString kBlockedMarker = QStringLiteral("[blocked]");

using Context = std::shared_ptr<BackendContext>;

// Answers two cases alike: an anonymous POST, and a body whose user_id is not the caller's own.
Answer policyRefusal()
{
    return tableError(403, "42501", QStringLiteral("new row violates row-level security policy for table \"custom_shortcuts\""));
}

// PostgREST's form of a timestamptz: "2026-01-02T03:04:05.678+00:00".
QString tableTime(const QDateTime &t)
{
    // Converting to UTC first is what makes the fixed +00:00 suffix true. The text has a fixed
    // width for four-digit years, so comparing two of them as strings also orders them by time,
    // which the ORDER BY created_at in rowsOf relies on.
    return t.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + QStringLiteral("+00:00");
}

// The order here must match the column list of kSelect, because rowFrom pairs names with result
// columns by index. The same list is the default selection and the set of names a select parameter
// may use.
const QStringList &shortcutColumns()
{
    static const QStringList c{QStringLiteral("id"), QStringLiteral("user_id"), QStringLiteral("name"),
                               QStringLiteral("prompt"), QStringLiteral("icon"), QStringLiteral("color"),
                               QStringLiteral("key_code"), QStringLiteral("key_modifiers"), QStringLiteral("usage_count"),
                               QStringLiteral("last_used_at"), QStringLiteral("created_at"), QStringLiteral("updated_at")};
    return c;
}

// What a client may write; the rest the backend fills.
const QStringList &writable()
{
    // user_id is listed so that a client may send it, but insert and PATCH accept it only when it
    // equals the caller's id. Keys outside this list, such as id or usage_count, are refused with
    // PGRST204 rather than ignored.
    static const QStringList c{QStringLiteral("name"), QStringLiteral("prompt"), QStringLiteral("icon"),
                               QStringLiteral("color"), QStringLiteral("key_code"), QStringLiteral("key_modifiers"),
                               QStringLiteral("updated_at"), QStringLiteral("user_id")};
    return c;
}

// Expects a statement prepared from kSelect and standing on a row.
QJsonObject rowFrom(const Statement &s)
{
    QJsonObject o;
    for (int i = 0; i < shortcutColumns().size(); ++i) {
        const QString &c = shortcutColumns()[i];
        // The null test comes first so that an unset key_code, or last_used_at before the first
        // run, reaches the client as JSON null and not as 0 or an empty string.
        if (s.isNull(i))
            o.insert(c, QJsonValue::Null);
        else if (c == QLatin1String("key_code") || c == QLatin1String("key_modifiers") || c == QLatin1String("usage_count"))
            o.insert(c, s.integer(i));
        else
            o.insert(c, QString::fromStdString(s.text(i)));
    }
    return o;
}

constexpr const char *kSelect = "SELECT id, user_id, name, prompt, icon, color, key_code, key_modifiers, usage_count,"
                                " last_used_at, created_at, updated_at FROM custom_shortcuts";

// Checks a written value against its column; the refusal when it does not fit.
std::optional<Answer> checkValue(const QString &column, const QJsonValue &v)
{
    // The two nullable columns are also the two numeric ones, so this flag picks the number check
    // further down as well.
    const bool nullable = column == QLatin1String("key_code") || column == QLatin1String("key_modifiers");
    if (v.isNull()) {
        if (nullable)
            return std::nullopt;
        return tableError(400, "23502", QStringLiteral("null value in column \"%1\" of relation \"custom_shortcuts\" violates not-null constraint").arg(column));
    }
    if (nullable) {
        // Whole numbers from 0 to 4294967295 pass, the range of an unsigned 32-bit value. For
        // example 65 is accepted, while 3.5 fails because it truncates to 3, and the string "65"
        // fails because it is not a JSON number.
        const double d = v.toDouble(-1);
        if (!v.isDouble() || std::trunc(d) != d || d < 0 || d > 4294967295.0)
            return tableError(400, "22P02", QStringLiteral("invalid input syntax for type bigint"));
        return std::nullopt;
    }
    if (!v.isString())
        return tableError(400, "22P02", QStringLiteral("invalid input syntax for type text"));
    // The text is only parsed to see that it is a valid date; the parsed value is dropped.
    if (column == QLatin1String("updated_at") && !QDateTime::fromString(v.toString(), Qt::ISODateWithMs).isValid())
        return tableError(400, "22007", QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"").arg(v.toString()));
    return std::nullopt;
}

// Serves the table endpoint through rows, which hands POST to insert, and the prompt runner
// through run. All of them read through rowsOf, which limits every read to one user. The object
// must be owned by a shared_ptr before install is called, since shared_from_this needs an owner.
class Table : public std::enable_shared_from_this<Table> {
public:
    explicit Table(Context c) : ctx(std::move(c)) {}
    void install(Server &server);

private:
    Answer rows(const Call &call);
    Answer insert(const Call &call, const std::string &user);
    Answer run(const Call &call);
    std::vector<QJsonObject> rowsOf(const std::string &user);

    Context ctx;
};

// Takes the store's lock itself. The mutex is not recursive, so a caller that already holds it
// would deadlock; insert, rows and run call this only outside their own locked sections.
std::vector<QJsonObject> Table::rowsOf(const std::string &user)
{
    std::vector<QJsonObject> out;
    std::lock_guard lock(*ctx->dbMutex);
    // Rows created within the same millisecond share a created_at, so seq settles their order by
    // insertion.
    const std::string sql = std::string(kSelect) + " WHERE user_id = ?1 COLLATE NOCASE ORDER BY created_at, seq";
    Statement s(ctx->db, sql.c_str());
    s.bind(1, user);
    while (s.step() == SQLITE_ROW)
        out.push_back(rowFrom(s));
    return out;
}

// Checks run from the outside in: JSON shape, unknown keys, owner, then values, and last the
// per-user limit under the lock. A refusal at any of these points leaves the table unchanged.
Answer Table::insert(const Call &call, const std::string &user)
{
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
    if (!doc.isObject())
        return tableError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
    const QJsonObject body = doc.object();
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (!writable().contains(it.key()))
            return tableError(400, "PGRST204", QStringLiteral("Could not find the '%1' column of 'custom_shortcuts' in the schema cache").arg(it.key()));
    }
    // A missing user_id is fine, as the row is stored under the caller's id in any case. A null or
    // a number turns into an empty string here and so does not match a signed-in user's id.
    const QJsonValue owner = body.value(QLatin1String("user_id"));
    if (!owner.isUndefined() && owner.toString().compare(QString::fromStdString(user), Qt::CaseInsensitive) != 0)
        return policyRefusal();
    // A missing required column is checked as if it were null, which yields the not-null refusal.
    // With the body {"name":"A"}, name passes and the answer is error 23502 for prompt. Missing
    // optional columns are skipped.
    for (const char *c : {"name", "prompt", "icon", "color", "key_code", "key_modifiers", "updated_at"}) {
        const QJsonValue v = body.value(QLatin1String(c));
        const bool required = QByteArray(c) == "name" || QByteArray(c) == "prompt" || QByteArray(c) == "icon";
        if (v.isUndefined() && !required)
            continue;
        if (const auto refusal = checkValue(QLatin1String(c), v.isUndefined() ? QJsonValue(QJsonValue::Null) : v))
            return *refusal;
    }
    // One timestamp is bound to both created_at and updated_at, so a new row starts with the two
    // equal.
    const QString now = tableTime(QDateTime::currentDateTimeUtc());
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        std::lock_guard lock(*ctx->dbMutex);
        // The count and the insert under one lock: the per-user limit holds against racing inserts.
        Statement count(ctx->db, "SELECT COUNT(*) FROM custom_shortcuts WHERE user_id = ?1 COLLATE NOCASE");
        count.bind(1, user);
        // A count query that returns no row is refused the same way, so nothing is inserted
        // without a known count.
        if (count.step() != SQLITE_ROW || count.integer(0) >= kMaxPerUser)
            return tableError(400, "P0001", QStringLiteral("Maximum 10 custom prompts allowed"));
        Statement s(ctx->db, "INSERT INTO custom_shortcuts(id, user_id, name, prompt, icon, color, key_code, key_modifiers,"
                             " usage_count, created_at, updated_at) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, 0, ?9, ?9)");
        s.bind(1, id.toStdString());
        s.bind(2, user);
        s.bind(3, body.value(QLatin1String("name")).toString().toStdString());
        s.bind(4, body.value(QLatin1String("prompt")).toString().toStdString());
        s.bind(5, body.value(QLatin1String("icon")).toString().toStdString());
        // The default applies only when color is absent, because an explicit null was already
        // refused by checkValue.
        s.bind(6, body.value(QLatin1String("color")).toString(QStringLiteral("orange")).toStdString());
        // Parameters 7 and 8 are key_code and key_modifiers. A missing or null value is stored as
        // NULL, and the cast to qint64 loses nothing because checkValue admitted only whole
        // numbers in range.
        int i = 7;
        for (const char *c : {"key_code", "key_modifiers"}) {
            const QJsonValue v = body.value(QLatin1String(c));
            if (v.isDouble())
                s.bind(i, qint64(v.toDouble()));
            else
                s.bindNull(i);
            ++i;
        }
        s.bind(9, now.toStdString());
        s.step();
    }
    // Without this preference the client gets a bare 201 and no row. The lock's scope has ended by
    // now, which the rowsOf call below needs.
    if (call.header("prefer").find("return=representation") == std::string::npos)
        return Answer{201, {}, std::string(), std::string()};
    // Reading the row back, instead of echoing the body, gives the client the values the backend
    // filled in. If the row was deleted in the meantime, the answer is an empty array.
    for (const QJsonObject &row : rowsOf(user)) {
        if (row.value(QLatin1String("id")).toString() == id)
            return json(201, QJsonArray{row});
    }
    return json(201, QJsonArray());
}

// GET, PATCH and DELETE share one path: load the caller's rows, narrow them by the query, validate
// everything, write if asked, then answer with the rows that are left. Because the writes go only
// to rows loaded for the caller, ownership needs no second check in the UPDATE and DELETE
// statements.
Answer Table::rows(const Call &call)
{
    if (const auto refusal = refuseBadBearer(call, ctx->secret))
        return *refusal;
    // Row-level security: the anonymous role has no rows and may not insert.
    if (call.method == "POST")
        return call.sub ? insert(call, *call.sub) : policyRefusal();
    // An anonymous caller goes on with an empty set, so the query is still validated but no row
    // can be read or changed.
    std::vector<QJsonObject> rows = call.sub ? rowsOf(*call.sub) : std::vector<QJsonObject>();

    QStringList selected = shortcutColumns();
    bool descending = false;
    // Several id filters combine as AND, since each one narrows what the previous one left. With
    // no id filter, PATCH and DELETE apply to all of the caller's rows.
    for (const auto &[key, rawValue] : call.query) {
        const QString name = QString::fromStdString(key);
        const QString value = QString::fromStdString(rawValue);
        if (name == QLatin1String("select")) {
            if (value != QLatin1String("*"))
                selected = value.split(u',', Qt::SkipEmptyParts);
            continue;
        }
        if (name == QLatin1String("order")) {
            // rowsOf already returns the oldest first, so only the direction is noted here and the
            // list is reversed after the loop.
            descending = value.endsWith(QLatin1String(".desc"));
            continue;
        }
        // Any parameter other than select and order is read as a filter on a column of that name.
        if (name != QLatin1String("id"))
            return tableError(400, "42703", QStringLiteral("column custom_shortcuts.%1 does not exist").arg(name));
        if (!value.startsWith(QLatin1String("eq.")))
            return tableError(400, "PGRST100", QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(value));
        // Dropping the first three characters removes "eq.", so "eq.AB12" matches a row whose id
        // is "ab12".
        std::vector<QJsonObject> kept;
        for (const QJsonObject &row : rows) {
            if (row.value(QLatin1String("id")).toString().compare(value.mid(3), Qt::CaseInsensitive) == 0)
                kept.push_back(row);
        }
        rows = std::move(kept);
    }
    // This runs before any write, so a request with an unknown column in select is refused without
    // having changed a row.
    for (const QString &c : selected) {
        if (!shortcutColumns().contains(c.trimmed()))
            return tableError(400, "42703", QStringLiteral("column custom_shortcuts.%1 does not exist").arg(c));
    }
    if (descending)
        std::reverse(rows.begin(), rows.end());

    // The whole change set is checked before the first row is written, so a bad value in one
    // column does not leave some rows updated.
    if (call.method == "PATCH") {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
        if (!doc.isObject())
            return tableError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        const QJsonObject changes = doc.object();
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (!writable().contains(it.key()))
                return tableError(400, "PGRST204", QStringLiteral("Could not find the '%1' column of 'custom_shortcuts' in the schema cache").arg(it.key()));
            // Naming the caller's own id is allowed but has no effect; the owner of a row never
            // changes here.
            if (it.key() == QLatin1String("user_id")) {
                if (it.value().toString().compare(QString::fromStdString(call.sub.value_or("")), Qt::CaseInsensitive) != 0)
                    return policyRefusal();
                continue;
            }
            if (const auto refusal = checkValue(it.key(), it.value()))
                return *refusal;
        }
        std::lock_guard lock(*ctx->dbMutex);
        // The rows are edited in place by reference, so the representation returned below carries
        // the new values.
        for (QJsonObject &row : rows) {
            for (auto it = changes.begin(); it != changes.end(); ++it) {
                if (it.key() != QLatin1String("user_id"))
                    row.insert(it.key(), it.value());
            }
            // A date sent by the client wins; otherwise the row gets the current time.
            if (!changes.contains(QLatin1String("updated_at")))
                row.insert(QStringLiteral("updated_at"), tableTime(QDateTime::currentDateTimeUtc()));
            // Every writable column but user_id is set, with untouched ones written back from the
            // loaded row. Leaving usage_count and last_used_at out keeps a PATCH from resetting
            // them.
            Statement s(ctx->db, "UPDATE custom_shortcuts SET name = ?2, prompt = ?3, icon = ?4, color = ?5, key_code = ?6,"
                                 " key_modifiers = ?7, updated_at = ?8 WHERE id = ?1");
            s.bind(1, row.value(QLatin1String("id")).toString().toStdString());
            // The first loop fills parameters 2 to 5 and leaves i at 6, where the key columns
            // continue. The order of both loops must follow the SET list.
            int i = 2;
            for (const char *c : {"name", "prompt", "icon", "color"})
                s.bind(i++, row.value(QLatin1String(c)).toString().toStdString());
            for (const char *c : {"key_code", "key_modifiers"}) {
                const QJsonValue v = row.value(QLatin1String(c));
                if (v.isDouble())
                    s.bind(i, qint64(v.toDouble()));
                else
                    s.bindNull(i);
                ++i;
            }
            s.bind(8, row.value(QLatin1String("updated_at")).toString().toStdString());
            s.step();
        }
    } else if (call.method == "DELETE") {
        std::lock_guard lock(*ctx->dbMutex);
        // Only the stored rows go; the list itself stays, so a client that asked for the
        // representation receives what was deleted.
        for (const QJsonObject &row : rows) {
            Statement s(ctx->db, "DELETE FROM custom_shortcuts WHERE id = ?1");
            s.bind(1, row.value(QLatin1String("id")).toString().toStdString());
            s.step();
        }
    }
    if (call.method != "GET" && call.header("prefer").find("return=representation") == std::string::npos)
        return Answer::noContent();

    QJsonArray out;
    for (const QJsonObject &row : rows) {
        QJsonObject o;
        // Names are trimmed here as in the check above, so "id, name" with a space selects both
        // columns.
        for (const QString &c : selected)
            o.insert(c.trimmed(), row.value(c.trimmed()));
        out.append(o);
    }
    return json(200, out);
}

// Looks the prompt up among the caller's own rows only, so another user's id gives the same 404 as
// an id that does not exist. The result is a fixed form built from the row's name and the text,
// with no model involved.
Answer Table::run(const Call &call)
{
    // Turns the Reply that the shared error helpers return into the Answer that the server
    // expects.
    const auto reply = [](const Reply &r) { return json(r.status, r.body); };
    if (!call.sub)
        return reply(error(401, QStringLiteral("Unauthorized")));
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
    if (!doc.isObject())
        return reply(error(400, QStringLiteral("Invalid JSON body")));
    const QJsonObject body = doc.object();
    if (const auto missing = requireStrings(body, {"text", "shortcutId"}))
        return reply(*missing);
    const QString wanted = body.value(QLatin1String("shortcutId")).toString();
    for (const QJsonObject &row : rowsOf(*call.sub)) {
        if (row.value(QLatin1String("id")).toString().compare(wanted, Qt::CaseInsensitive) != 0)
            continue;
        // The marker counts in any letter case, and the test comes before the update, so a refused
        // run does not raise usage_count.
        if (row.value(QLatin1String("prompt")).toString().contains(kBlockedMarker, Qt::CaseInsensitive)) {
            return json(400, QJsonObject{{QStringLiteral("error"), QStringLiteral("This prompt was blocked")},
                                         {QStringLiteral("code"), QStringLiteral("PROMPT_BLOCKED")},
                                         {QStringLiteral("suggestion"), QStringLiteral("Remove \"%1\" from your prompt").arg(kBlockedMarker)}});
        }
        {
            std::lock_guard lock(*ctx->dbMutex);
            // The database adds to its own current value instead of writing back the count loaded
            // earlier, so two runs at the same time both count.
            Statement s(ctx->db, "UPDATE custom_shortcuts SET usage_count = usage_count + 1, last_used_at = ?2 WHERE id = ?1");
            s.bind(1, row.value(QLatin1String("id")).toString().toStdString());
            s.bind(2, tableTime(QDateTime::currentDateTimeUtc()).toStdString());
            s.step();
        }
        const QString text = body.value(QLatin1String("text")).toString();
        // For a prompt named Formal and the text "hi", the result is "[Formal] hi".
        return json(200, QJsonObject{{QStringLiteral("result"),
                                      QStringLiteral("[%1] %2").arg(row.value(QLatin1String("name")).toString(), text)}});
    }
    return json(404, QJsonObject{{QStringLiteral("error"), QStringLiteral("Shortcut not found")},
                                 {QStringLiteral("code"), QStringLiteral("SHORTCUT_NOT_FOUND")}});
}

void Table::install(Server &server)
{
    // Each handler captures its own copy of this pointer, so the table lives as long as a handler
    // does, even after installCustomShortcuts has dropped its reference.
    std::shared_ptr<Table> self = shared_from_this();
    for (const char *method : {"GET", "POST", "PATCH", "DELETE"})
        server.handle(method, "/rest/v1/custom_shortcuts", [self](const Call &c) { return self->rows(c); });
    // The AI proxy takes the bearer token alone, no public key.
    server.handle("POST", "/api/custom-shortcut", [self](const Call &c) { return self->run(c); }, false);
}

} // namespace

// Can be run at every start: an existing table is left as it is, which also means that a column
// added to this schema will not appear in an older database.
bool createCustomShortcutTables(sqlite3 *db)
{
    // seq records insertion order for sorting and is never sent to clients. NOCASE on id makes ids
    // that differ only in letter case collide, and lets the WHERE id = ?1 clauses match in any
    // case. Only key_code, key_modifiers and last_used_at may be NULL, in line with checkValue.
    const char *schema = "CREATE TABLE IF NOT EXISTS custom_shortcuts(seq INTEGER PRIMARY KEY AUTOINCREMENT,"
                         " id TEXT NOT NULL UNIQUE COLLATE NOCASE, user_id TEXT NOT NULL COLLATE NOCASE, name TEXT NOT NULL,"
                         " prompt TEXT NOT NULL, icon TEXT NOT NULL, color TEXT NOT NULL, key_code INTEGER, key_modifiers INTEGER,"
                         " usage_count INTEGER NOT NULL DEFAULT 0, last_used_at TEXT, created_at TEXT NOT NULL,"
                         " updated_at TEXT NOT NULL);";
    return sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// The tables from createCustomShortcutTables must exist before the first request arrives, since
// the handlers do not create them.
void installCustomShortcuts(Server &server, std::shared_ptr<BackendContext> context)
{
    auto table = std::make_shared<Table>(std::move(context));
    table->install(server);
}

} // namespace standin
