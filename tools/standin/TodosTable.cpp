// The backend's table "todos" as PostgREST over a table with row-level security answers it:
// select/insert/update/delete only where user_id = auth.uid(), id and created_at filled by the
// server, errors in PostgREST's shape.
#include "TodosTable.h"

#include "Backend.h"
#include "StandinServer.h"
#include "Store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QUuid>

#include <algorithm>
#include <chrono>

namespace standin {

namespace {

using Context = std::shared_ptr<BackendContext>;

// The one list of known columns: keys of a body and names in select, order and filters are checked
// against it, and it is the selection when the query names none. A new column also needs a rule in
// convert(), a kind in kindOf() and a default in the POST branch of handle().
const QStringList &todoColumns()
{
    static const QStringList names{QStringLiteral("id"),           QStringLiteral("user_id"),      QStringLiteral("text"),
                                   QStringLiteral("is_completed"), QStringLiteral("created_at"),   QStringLiteral("completed_at"),
                                   QStringLiteral("due_date"),     QStringLiteral("source_text"),  QStringLiteral("extraction_id"),
                                   QStringLiteral("position")};
    return names;
}

bool isUuidColumn(const QString &c)
{
    return c == QLatin1String("id") || c == QLatin1String("user_id") || c == QLatin1String("extraction_id");
}

// Tells parseFilter() which kind of value a filter on this column is compared with. Dates and
// timestamps count as text.
ColumnKind kindOf(const QString &c)
{
    if (isUuidColumn(c))
        return ColumnKind::uuid;
    if (c == QLatin1String("is_completed"))
        return ColumnKind::boolean;
    if (c == QLatin1String("position"))
        return ColumnKind::integer;
    return ColumnKind::text;
}

// The answer when an insert or update would leave a row with a user_id other than the caller's.
Answer rlsError()
{
    return tableError(403, "42501", QStringLiteral("new row violates row-level security policy for table \"todos\""));
}

// PostgreSQL's text of a timestamptz: microseconds and "+00:00".
QString pgTime(qint64 micros)
{
    // The date and seconds come from the milliseconds, the fraction from the remainder padded to
    // six digits: 1000042 gives "1970-01-01T00:00:01.000042+00:00".
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(micros / 1000, Qt::UTC);
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.")) + QStringLiteral("%1").arg(micros % 1000000, 6, 10, QLatin1Char('0')) +
           QStringLiteral("+00:00");
}

qint64 nowMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// A value as the column stores it, or an error answer.
struct Converted {
    // Meaningful only while error is empty.
    QJsonValue value;
    std::optional<Answer> error;
};

// Checks one value from a body against its column and brings it into the form in which rows are
// stored. The later comparisons rely on that form, since they look at the JSON type or the plain
// text and do not parse again.
Converted convert(const QString &column, const QJsonValue &v)
{
    const auto invalid = [&](const char *type) {
        return Converted{{}, tableError(400, "22P02", QStringLiteral("invalid input syntax for type %1: \"%2\"")
                                                          .arg(QLatin1String(type), v.toVariant().toString()))};
    };
    // Null is settled first, so the checks by type below see only real values. The columns not
    // named here accept it.
    if (v.isNull()) {
        if (column == QLatin1String("text") || column == QLatin1String("user_id") || column == QLatin1String("id") ||
            column == QLatin1String("is_completed") || column == QLatin1String("created_at"))
            return Converted{{}, tableError(400, "23502", QStringLiteral("null value in column \"%1\" of relation \"todos\" violates not-null constraint").arg(column))};
        return Converted{QJsonValue::Null, std::nullopt};
    }
    if (isUuidColumn(column)) {
        // Stores what canonicalUuid() returns, not the text as sent, because handle() compares ids
        // and user ids as plain strings.
        const std::optional<QString> id = v.isString() ? canonicalUuid(v.toString()) : std::nullopt;
        return id ? Converted{*id, std::nullopt} : invalid("uuid");
    }
    if (column == QLatin1String("is_completed"))
        return v.isBool() ? Converted{v, std::nullopt} : invalid("boolean");
    if (column == QLatin1String("position")) {
        // toInteger() returns its default when the number is not whole. With 2.5 the two calls
        // give 0 and 1 and the value is refused; with 0 both give 0 and it passes.
        if (!v.isDouble() || v.toInteger(0) != v.toInteger(1))
            return invalid("integer");
        return Converted{v.toInteger(), std::nullopt};
    }
    if (column == QLatin1String("due_date")) {
        const QDate day = QDate::fromString(v.toString(), Qt::ISODate);
        // The length check refuses text that goes on after yyyy-MM-dd, such as a date followed by
        // a time.
        if (!v.isString() || !day.isValid() || v.toString().size() != 10)
            return Converted{{}, tableError(400, "22007", QStringLiteral("invalid input syntax for type date: \"%1\"").arg(v.toString()))};
        return Converted{day.toString(Qt::ISODate), std::nullopt};
    }
    if (column == QLatin1String("completed_at") || column == QLatin1String("created_at")) {
        const QDateTime t = QDateTime::fromString(v.toString(), Qt::ISODateWithMs);
        if (!v.isString() || !t.isValid())
            return Converted{{}, tableError(400, "22007", QStringLiteral("invalid input syntax for type timestamp with time zone: \"%1\"").arg(v.toString()))};
        // Going through the epoch moves any offset to UTC: "2024-05-01T12:00:00+02:00" is stored
        // as "2024-05-01T10:00:00.000000+00:00". Stored times thus share one layout, and their
        // text order is their time order.
        return Converted{pgTime(t.toMSecsSinceEpoch() * 1000), std::nullopt};
    }
    if (!v.isString())
        return invalid("text");
    return Converted{v, std::nullopt};
}

// The body's columns, as stored, into `row`; the answer for the first unknown or malformed one.
std::optional<Answer> convertInto(const QJsonObject &in, QJsonObject &row)
{
    // Keys missing from the body leave row as it was, which is how the defaults of an insert
    // survive. After an error row may be partly filled, so callers drop it.
    for (auto it = in.begin(); it != in.end(); ++it) {
        if (!todoColumns().contains(it.key()))
            return tableError(400, "PGRST204", QStringLiteral("Could not find the '%1' column of 'todos' in the schema cache").arg(it.key()));
        const Converted c = convert(it.key(), it.value());
        if (c.error)
            return *c.error;
        row.insert(it.key(), c.value);
    }
    return std::nullopt;
}

// PostgreSQL's order: ascending puts nulls last, descending first.
int compareValues(const QJsonValue &a, const QJsonValue &b)
{
    // Null counts as greater than any value. filter() negates the result for a descending order,
    // which moves nulls to the front.
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? 1 : -1);
    // The type of a alone picks the comparison; that works because convert() lets only one type
    // besides null into each column.
    if (a.isDouble())
        return a.toInteger() < b.toInteger() ? -1 : (a.toInteger() > b.toInteger() ? 1 : 0);
    if (a.isBool())
        return int(a.toBool()) - int(b.toBool());
    return a.toString().compare(b.toString());
}

// Answers the requests on the table. Each row is kept whole as JSON text, with id and user_id
// repeated as SQL columns for lookup; filtering, sorting and limiting happen in memory on the rows
// of one user. The methods that touch the database lock dbMutex for their own statement only.
class TodosTable {
public:
    explicit TodosTable(Context c) : ctx(std::move(c)) {}
    Answer handle(const Call &call);

private:
    std::vector<QJsonObject> rowsOf(const std::string &userId);
    void store(const QJsonObject &row);
    void erase(const QString &id);
    std::optional<Answer> filter(const Call &call, std::vector<QJsonObject> &rows, QStringList &selected) const;
    QJsonArray represent(const std::vector<QJsonObject> &rows, const QStringList &selected) const;

    bool exists(const QString &id);

    Context ctx;
};

// Looks through the rows of all users, as the key is unique over the whole table: an id taken by
// another user is a conflict too.
bool TodosTable::exists(const QString &id)
{
    std::lock_guard lock(*ctx->dbMutex);
    Statement s(ctx->db, "SELECT 1 FROM todos WHERE id = ?1");
    s.bind(1, id.toStdString());
    return s.step() == SQLITE_ROW;
}

Answer duplicateKey()
{
    return tableError(409, "23505", QStringLiteral("duplicate key value violates unique constraint \"todos_pkey\""));
}

// Returns the rows in the order of insertion, which the stable sort in filter() keeps for equal
// rows and for queries without an order.
std::vector<QJsonObject> TodosTable::rowsOf(const std::string &userId)
{
    std::vector<QJsonObject> rows;
    std::lock_guard lock(*ctx->dbMutex);
    Statement s(ctx->db, "SELECT row FROM todos WHERE user_id = ?1 COLLATE NOCASE ORDER BY seq");
    s.bind(1, userId);
    while (s.step() == SQLITE_ROW)
        rows.push_back(QJsonDocument::fromJson(QByteArray::fromStdString(s.text(0))).object());
    return rows;
}

// Inserts the row or, when its id is already there, overwrites it. The overwrite leaves seq alone,
// so an updated row keeps its place in rowsOf().
void TodosTable::store(const QJsonObject &row)
{
    std::lock_guard lock(*ctx->dbMutex);
    Statement s(ctx->db, "INSERT INTO todos(id, user_id, row) VALUES(?1, ?2, ?3)"
                         " ON CONFLICT(id) DO UPDATE SET user_id = excluded.user_id, row = excluded.row");
    s.bind(1, row.value(QLatin1String("id")).toString().toStdString());
    s.bind(2, row.value(QLatin1String("user_id")).toString().toStdString());
    s.bind(3, QJsonDocument(row).toJson(QJsonDocument::Compact).toStdString());
    s.step();
}

void TodosTable::erase(const QString &id)
{
    std::lock_guard lock(*ctx->dbMutex);
    Statement s(ctx->db, "DELETE FROM todos WHERE id = ?1");
    s.bind(1, id.toStdString());
    s.step();
}

// Applies the query string to rows in place and puts the columns to return into selected. An
// answer means that the query was refused, and the caller must then use neither. Filters run one
// after the other, so a row has to pass all of them; sorting and the limit wait until the loop is
// done.
std::optional<Answer> TodosTable::filter(const Call &call, std::vector<QJsonObject> &rows, QStringList &selected) const
{
    selected = todoColumns();
    QList<QPair<QString, bool>> order;
    for (const auto &[key, rawValue] : call.query) {
        const QString name = QString::fromStdString(key);
        const QString value = QString::fromStdString(rawValue);
        if (name == QLatin1String("select")) {
            if (value != QLatin1String("*")) {
                selected = value.split(u',', Qt::SkipEmptyParts);
                for (QString &c : selected) {
                    c = c.trimmed();
                    if (!todoColumns().contains(c))
                        return tableError(400, "42703", QStringLiteral("column todos.%1 does not exist").arg(c));
                }
            }
            continue;
        }
        if (name == QLatin1String("order")) {
            for (const QString &term : value.split(u',', Qt::SkipEmptyParts)) {
                const QStringList parts = term.trimmed().split(u'.');
                if (!todoColumns().contains(parts.first()) || parts.size() > 2 ||
                    (parts.size() == 2 && parts.at(1) != QLatin1String("asc") && parts.at(1) != QLatin1String("desc")))
                    return tableError(400, "PGRST100", QStringLiteral("\"failed to parse order (%1)\" (line 1, column 1)").arg(value));
                // The flag is true for ascending, also when no direction is given:
                // "is_completed,position.desc" becomes (is_completed, true) and (position, false).
                order.append({parts.first(), parts.size() == 1 || parts.at(1) == QLatin1String("asc")});
            }
            continue;
        }
        // The limit is applied after sorting, and columns has no effect here. Both must be
        // skipped, or they would be refused below as unknown columns.
        if (name == QLatin1String("limit") || name == QLatin1String("columns"))
            continue;
        if (!todoColumns().contains(name))
            return tableError(400, "42703", QStringLiteral("column todos.%1 does not exist").arg(name));
        // Parsed before the rows are looked at, so a malformed filter is refused even when there
        // are none.
        const std::optional<Filter> f = parseFilter(value, kindOf(name));
        if (!f)
            return tableError(400, "22P02", QStringLiteral("\"failed to parse filter (%1)\" (line 1, column 1)").arg(value));
        std::vector<QJsonObject> kept;
        for (const QJsonObject &row : rows) {
            if (f->passes(row.value(name)))
                kept.push_back(row);
        }
        rows = std::move(kept);
    }
    // The first column that differs decides, and later ones only break ties. Without an order
    // every pair counts as equal and the rows stay as they were.
    std::stable_sort(rows.begin(), rows.end(), [&](const QJsonObject &a, const QJsonObject &b) {
        for (const auto &[column, ascending] : order) {
            int c = compareValues(a.value(column), b.value(column));
            if (!ascending)
                c = -c;
            if (c != 0)
                return c < 0;
        }
        return false;
    });
    if (const std::optional<std::string> limit = call.param("limit")) {
        // Clamped at 0 first, because a negative number would turn into a huge size_t and lift the
        // limit.
        const size_t n = size_t(std::max(0, QString::fromStdString(*limit).toInt()));
        if (rows.size() > n)
            rows.resize(n);
    }
    return std::nullopt;
}

QJsonArray TodosTable::represent(const std::vector<QJsonObject> &rows, const QStringList &selected) const
{
    QJsonArray out;
    for (const QJsonObject &row : rows) {
        QJsonObject o;
        for (const QString &c : selected)
            o.insert(c, row.value(c));
        out.append(o);
    }
    return out;
}

// Checks the token first, then splits. POST builds and stores new rows; the other methods load the
// caller's own rows, narrow them by the query and work on what is left. Rows of other users are
// not loaded, so an update or delete aimed at one matches nothing and reports no error.
Answer TodosTable::handle(const Call &call)
{
    // The public key alone is the anonymous role, which has no grant on the table; a token that is
    // not ours (or no longer valid) is refused.
    if (const std::optional<Answer> refusal = refuseBadBearer(call, ctx->secret))
        return *refusal;
    if (!call.sub)
        return tableError(401, "42501", QStringLiteral("permission denied for table todos"));
    const QString sub = QString::fromStdString(*call.sub);
    const bool representation = call.header("prefer").find("return=representation") != std::string::npos;

    if (call.method == "POST") {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
        if (!doc.isArray() && !doc.isObject())
            return tableError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        const QJsonArray input = doc.isArray() ? doc.array() : QJsonArray{doc.object()};
        // One statement: every row has now() of the one transaction, and nothing is stored when a
        // row fails.
        const qint64 created = nowMicros();
        // The query is read before anything is stored: a refused one stores nothing.
        QStringList selected;
        // With no rows to narrow, filter() runs only for its checks and for the columns it puts
        // into selected.
        std::vector<QJsonObject> none;
        if (std::optional<Answer> refused = filter(call, none, selected))
            return *refused;
        std::vector<QJsonObject> rows;
        // Ids seen earlier in this body. exists() cannot find them, since nothing is stored until
        // every row has passed.
        QSet<QString> ids;
        for (const QJsonValue &v : input) {
            if (!v.isObject())
                return tableError(400, "PGRST102", QStringLiteral("All object keys must match"));
            const QJsonObject in = v.toObject();
            // Starts from the defaults, which convertInto() then overwrites with the columns that
            // were sent.
            QJsonObject row{{QStringLiteral("id"), QUuid::createUuid().toString(QUuid::WithoutBraces)},
                            {QStringLiteral("user_id"), sub},
                            {QStringLiteral("text"), QJsonValue::Null},
                            {QStringLiteral("is_completed"), false},
                            {QStringLiteral("created_at"), pgTime(created)},
                            {QStringLiteral("completed_at"), QJsonValue::Null},
                            {QStringLiteral("due_date"), QJsonValue::Null},
                            {QStringLiteral("source_text"), QJsonValue::Null},
                            {QStringLiteral("extraction_id"), QJsonValue::Null},
                            {QStringLiteral("position"), 0}};
            if (std::optional<Answer> refused = convertInto(in, row))
                return *refused;
            // Still null only when the body left text out; an explicit null was already refused by
            // convert().
            if (row.value(QLatin1String("text")).isNull())
                return tableError(400, "23502", QStringLiteral("null value in column \"text\" of relation \"todos\" violates not-null constraint"));
            // A body without user_id keeps the default and passes; one that names another user is
            // refused.
            if (row.value(QLatin1String("user_id")).toString() != sub)
                return rlsError();
            const QString id = row.value(QLatin1String("id")).toString();
            if (ids.contains(id) || exists(id))
                return duplicateKey();
            ids.insert(id);
            rows.push_back(row);
        }
        for (const QJsonObject &row : rows)
            store(row);
        if (!representation)
            return Answer{201, {}, std::string(), std::string()};
        return json(201, represent(rows, selected));
    }

    // Without a filter in the query this is every row of the caller, and a PATCH or DELETE then
    // changes or removes them all.
    std::vector<QJsonObject> rows = rowsOf(sub.toStdString());
    QStringList selected;
    if (std::optional<Answer> refused = filter(call, rows, selected))
        return *refused;

    if (call.method == "PATCH") {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(call.body));
        if (!doc.isObject())
            return tableError(400, "PGRST102", QStringLiteral("Empty or invalid json"));
        // Starts empty, unlike the row of an insert, so only the columns that were sent are
        // changed.
        QJsonObject changes;
        const QJsonObject in = doc.object();
        if (std::optional<Answer> refused = convertInto(in, changes))
            return *refused;
        if (changes.contains(QLatin1String("user_id")) && changes.value(QLatin1String("user_id")).toString() != sub)
            return rlsError();
        const QString newId = changes.value(QLatin1String("id")).toString();
        // One id cannot go to several rows, so a new id with two matches is a conflict. A single
        // match may keep its own id or take a free one. With no match there is nothing to check.
        if (!newId.isEmpty() && !rows.empty()) {
            const bool sameRow = rows.size() == 1 && rows.front().value(QLatin1String("id")).toString() == newId;
            if (!sameRow && (rows.size() > 1 || exists(newId)))
                return duplicateKey();
        }
        for (QJsonObject &row : rows) {
            const QString oldId = row.value(QLatin1String("id")).toString();
            for (auto it = changes.begin(); it != changes.end(); ++it)
                row.insert(it.key(), it.value());
            // store() goes by id, so without this the row would stay behind under its old id. The
            // renamed row is inserted anew and moves to the end of the order.
            if (oldId != row.value(QLatin1String("id")).toString())
                erase(oldId);
            store(row);
        }
    } else if (call.method == "DELETE") {
        // Only the stored rows go; the copies in rows remain for the representation below.
        for (const QJsonObject &row : rows)
            erase(row.value(QLatin1String("id")).toString());
    } else if (call.method != "GET") {
        return tableError(405, "PGRST117", QStringLiteral("Unsupported HTTP method"));
    }
    // A GET returns its rows whatever the Prefer header says.
    if (call.method != "GET" && !representation)
        return Answer::noContent();
    return json(200, represent(rows, selected));
}

} // namespace

// Must have run before the first request. UNIQUE on id is what the ON CONFLICT(id) in store()
// relies on, and seq records the order of insertion. An existing table is left as it is.
bool createTodosTable(sqlite3 *db)
{
    const char *schema = "CREATE TABLE IF NOT EXISTS todos(seq INTEGER PRIMARY KEY AUTOINCREMENT, id TEXT NOT NULL UNIQUE,"
                         " user_id TEXT NOT NULL COLLATE NOCASE, row TEXT NOT NULL);";
    return sqlite3_exec(db, schema, nullptr, nullptr, nullptr) == SQLITE_OK;
}

void installTodosTable(Server &server, std::shared_ptr<BackendContext> context)
{
    // The four handlers share this one object, and their copies of the pointer keep it and its
    // context alive. Call this before the server starts, as handle() demands.
    auto table = std::make_shared<TodosTable>(std::move(context));
    for (const char *method : {"GET", "POST", "PATCH", "DELETE"})
        server.handle(method, "/rest/v1/todos", [table](const Call &c) { return table->handle(c); });
}

} // namespace standin
