/*
 * Builds table queries for a PostgREST server and sends them through an HttpTransport.
 * PostgrestQuery gathers parameters in call order and remembers whether a bad name was seen, which
 * surfaces only when a request is built. PostgrestClient turns a valid query into a URL and then a
 * request with its key, token and headers. The four verbs all go through send(), which returns a
 * successful reply and throws any other as a PostgrestError.
 */
#include "Postgrest.h"

#include <QRegularExpression>

PostgrestQuery::PostgrestQuery(QString table) : m_table(std::move(table))
{
    checkName(m_table);
}

// Returns the validity of the whole query, not of this name: one bad name leaves it invalid for
// good, whatever follows. "user_id" passes, "user-id" does not.
bool PostgrestQuery::checkName(const QString &name)
{
    static const QRegularExpression identifier(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!identifier.match(name).hasMatch())
        m_valid = false;
    return m_valid;
}

// The list goes in as given; checkName() takes a single name and would refuse "id,name".
PostgrestQuery &PostgrestQuery::select(const QString &columns)
{
    m_params.append({QStringLiteral("select"), columns});
    return *this;
}

// Column "age" with "gte" and "18" becomes age=gte.18. Each call adds a pair, so gt and lt on one
// column both go out as a range. The value stays raw here and is percent-encoded in
// encodedQuery().
PostgrestQuery &PostgrestQuery::filter(const QString &column, const char *op, const QString &value)
{
    checkName(column);
    m_params.append({column, QLatin1String(op) + QLatin1Char('.') + value});
    return *this;
}

PostgrestQuery &PostgrestQuery::eq(const QString &column, const QString &value)
{
    return filter(column, "eq", value);
}

// Sends the id in upper case whatever case the caller holds: "ab-1" becomes eq.AB-1.
PostgrestQuery &PostgrestQuery::eqId(const QString &column, const QString &id)
{
    return filter(column, "eq", id.toUpper());
}

PostgrestQuery &PostgrestQuery::neq(const QString &column, const QString &value)
{
    return filter(column, "neq", value);
}

PostgrestQuery &PostgrestQuery::gt(const QString &column, const QString &value)
{
    return filter(column, "gt", value);
}

PostgrestQuery &PostgrestQuery::gte(const QString &column, const QString &value)
{
    return filter(column, "gte", value);
}

PostgrestQuery &PostgrestQuery::lt(const QString &column, const QString &value)
{
    return filter(column, "lt", value);
}

PostgrestQuery &PostgrestQuery::lte(const QString &column, const QString &value)
{
    return filter(column, "lte", value);
}

// Uses "is" because an SQL equality with NULL matches no row.
PostgrestQuery &PostgrestQuery::isNull(const QString &column)
{
    return filter(column, "is", QStringLiteral("null"));
}

// Rows where the column is NULL match neither true nor false.
PostgrestQuery &PostgrestQuery::isBool(const QString &column, bool value)
{
    return filter(column, "is", value ? QStringLiteral("true") : QStringLiteral("false"));
}

// Each value is quoted so that commas and parentheses inside it do not split the list: a,b and c
// become in.("a,b","c"). An empty list gives in.().
PostgrestQuery &PostgrestQuery::in(const QString &column, const QStringList &values)
{
    QStringList quoted;
    for (QString v : values) {
        // Backslashes go first; done after the quotes, this would double the backslashes that
        // escape them.
        v.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
        v.replace(QLatin1Char('"'), QLatin1String("\\\""));
        quoted << QLatin1Char('"') + v + QLatin1Char('"');
    }
    return filter(column, "in", QLatin1Char('(') + quoted.join(QLatin1Char(',')) + QLatin1Char(')'));
}

// Call order is sort priority: order("a") and then order("b", false) give order=a.asc,b.desc.
PostgrestQuery &PostgrestQuery::order(const QString &column, bool ascending)
{
    checkName(column);
    const QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    // Later columns break ties: one "order" parameter, comma-separated.
    for (auto &[key, value] : m_params) {
        if (key == QLatin1String("order")) {
            value += QLatin1Char(',') + term;
            return *this;
        }
    }
    m_params.append({QStringLiteral("order"), term});
    return *this;
}

// A negative count becomes 0, which asks for no rows.
PostgrestQuery &PostgrestQuery::limit(int rows)
{
    m_params.append({QStringLiteral("limit"), QString::number(std::max(0, rows))});
    return *this;
}

// Adds no parameter. buildRequest() reads the flag and asks for a bare object instead of an array;
// PostgREST answers with an error unless exactly one row results, and send() throws that.
PostgrestQuery &PostgrestQuery::single()
{
    m_single = true;
    return *this;
}

// Preferences are collected and leave as one comma-separated Prefer header.
PostgrestQuery &PostgrestQuery::prefer(const QString &preference)
{
    m_prefer << preference;
    return *this;
}

QByteArray PostgrestQuery::encodedQuery() const
{
    QByteArray out;
    for (const auto &[key, value] : m_params) {
        if (!out.isEmpty())
            out += '&';
        // Encoding key and value apart keeps an '&' or '=' in a value from ending it: eq.a&b goes
        // out as eq.a%26b.
        out += QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
    }
    return out;
}

// A body that is not a JSON object leaves just the status set, and a missing field becomes an
// empty string, so this also works for errors that come from something other than PostgREST.
PostgrestError PostgrestError::fromResponse(const HttpResponse &response)
{
    PostgrestError e;
    e.status = response.status;
    if (const std::optional<QJsonObject> o = response.jsonObject()) {
        e.code = o->value(QLatin1String("code")).toString();
        e.message = o->value(QLatin1String("message")).toString();
        e.details = o->value(QLatin1String("details")).toString();
        e.hint = o->value(QLatin1String("hint")).toString();
    }
    return e;
}

QString PostgrestError::errorDescription() const
{
    if (!message.isEmpty())
        return message;
    return QStringLiteral("Request failed (status %1).").arg(status);
}

PostgrestClient::PostgrestClient(HttpTransport *transport, QString backendURL, QString apiKey)
    : m_transport(transport), m_backendURL(std::move(backendURL)), m_apiKey(std::move(apiKey))
{
}

// None stands for either an invalid query or an address that endpointURL() did not accept.
std::optional<QUrl> PostgrestClient::url(const PostgrestQuery &query) const
{
    if (!query.isValid())
        return std::nullopt;
    std::optional<QUrl> url = Http::endpointURL(m_backendURL, QStringLiteral("/rest/v1/") + query.table());
    if (!url)
        return std::nullopt;
    const QByteArray q = query.encodedQuery();
    // The query is already percent-encoded and plain ASCII, so Latin-1 loses nothing.
    if (!q.isEmpty())
        url->setQuery(QString::fromLatin1(q), QUrl::StrictMode);
    return url;
}

HttpRequest PostgrestClient::buildRequest(const QByteArray &method, const PostgrestQuery &query,
                                          const QString &accessToken, const std::optional<QJsonDocument> &body) const
{
    // Checked before url(), so that a missing URL below can only mean the address was refused.
    if (!query.isValid()) {
        PostgrestError invalid;
        invalid.message = QStringLiteral("The table request is not valid.");
        throw invalid;
    }
    const std::optional<QUrl> target = url(query);
    if (!target)
        throw NetworkError(NetworkError::addressRefused);
    HttpRequest r;
    r.method = method;
    r.url = *target;
    r.timeout = timeout;
    r.setHeader(QByteArrayLiteral("apikey"), m_apiKey);
    // Without a user's token the API key doubles as the bearer; the apikey header carries it in
    // both cases.
    r.setBearer(accessToken.isEmpty() ? m_apiKey : accessToken);
    r.setHeader(QByteArrayLiteral("Accept"), query.isSingle() ? QByteArrayLiteral("application/vnd.pgrst.object+json")
                                                              : QByteArrayLiteral("application/json"));
    if (!query.preferences().isEmpty())
        r.setHeader(QByteArrayLiteral("Prefer"), query.preferences().join(QLatin1Char(',')));
    if (body)
        r.setBody(body->toJson(QJsonDocument::Compact), QByteArrayLiteral("application/json"));
    return r;
}

QCoro::Task<HttpResponse> PostgrestClient::send(QByteArray method, PostgrestQuery query, QString accessToken,
                                                std::optional<QJsonDocument> body, CancelToken::Ptr cancel)
{
    // Errors thrown while building the request reach the caller when the task is awaited, and
    // nothing is sent. The request lives in the coroutine's frame, so it outlasts the wait.
    const HttpRequest request = buildRequest(method, query, accessToken, body);
    HttpResponse response = co_await m_transport->send(request, cancel);
    if (!response.isSuccess())
        throw PostgrestError::fromResponse(response);
    co_return response;
}

QCoro::Task<HttpResponse> PostgrestClient::get(PostgrestQuery query, QString accessToken, CancelToken::Ptr cancel)
{
    const QByteArray method = "GET";
    const std::optional<QJsonDocument> body;
    co_return co_await send(method, query, accessToken, body, cancel);
}

// PostgREST returns the inserted rows only when asked, for example with
// prefer("return=representation").
QCoro::Task<HttpResponse> PostgrestClient::insert(PostgrestQuery query, QJsonDocument body, QString accessToken,
                                                  CancelToken::Ptr cancel)
{
    const QByteArray method = "POST";
    const std::optional<QJsonDocument> payload(body);
    co_return co_await send(method, query, accessToken, payload, cancel);
}

// The query's filters choose the rows to change; without a filter the update addresses every row
// of the table.
QCoro::Task<HttpResponse> PostgrestClient::patch(PostgrestQuery query, QJsonDocument body, QString accessToken,
                                                 CancelToken::Ptr cancel)
{
    const QByteArray method = "PATCH";
    const std::optional<QJsonDocument> payload(body);
    co_return co_await send(method, query, accessToken, payload, cancel);
}

// As with patch(), the filters choose the rows, and a query without one addresses the whole table.
QCoro::Task<HttpResponse> PostgrestClient::remove(PostgrestQuery query, QString accessToken, CancelToken::Ptr cancel)
{
    const QByteArray method = "DELETE";
    const std::optional<QJsonDocument> body;
    co_return co_await send(method, query, accessToken, body, cancel);
}
