#pragma once

// The backend's tables, spoken as PostgREST under "<backend>/rest/v1/<table>".
//
// Usage:
//     PostgrestClient tables(transport, backendURL, publicKey);
//     PostgrestQuery q = PostgrestQuery("user_profiles").select().eqId("user_id", userId).single();
//     HttpResponse row = co_await tables.get(q, accessToken, cancel);        // throws PostgrestError
//     co_await tables.patch(PostgrestQuery("user_profiles").eqId("user_id", userId)
//                               .prefer("return=representation"), body, accessToken);
//
// Filters are typed: the column must be a plain identifier and every value is percent-encoded
// whole, so no value can add a filter, an operator or a parameter. Ids are sent upper-case (the
// app's form of a UUID; uuid columns compare them whatever the case).

#include "net/Http.h"

#include <QJsonValue>
#include <QStringList>

class PostgrestQuery {
public:
    explicit PostgrestQuery(QString table);

    PostgrestQuery &select(const QString &columns = QStringLiteral("*"));
    PostgrestQuery &eq(const QString &column, const QString &value);
    // A UUID (or any id) compared in its upper-case form.
    PostgrestQuery &eqId(const QString &column, const QString &id);
    PostgrestQuery &neq(const QString &column, const QString &value);
    PostgrestQuery &gt(const QString &column, const QString &value);
    PostgrestQuery &gte(const QString &column, const QString &value);
    PostgrestQuery &lt(const QString &column, const QString &value);
    PostgrestQuery &lte(const QString &column, const QString &value);
    // column=is.null / is.true / is.false.
    PostgrestQuery &isNull(const QString &column);
    PostgrestQuery &isBool(const QString &column, bool value);
    // column=in.("a","b"): each value quoted, so commas and parentheses stay inside it.
    PostgrestQuery &in(const QString &column, const QStringList &values);
    // A second call adds a tie-breaker: order=a.asc,b.desc.
    PostgrestQuery &order(const QString &column, bool ascending = true);
    PostgrestQuery &limit(int rows);
    // One JSON object back instead of an array; no row or several rows is 406 (PGRST116).
    PostgrestQuery &single();
    // Adds to the "Prefer" header, e.g. "return=representation", "resolution=merge-duplicates".
    PostgrestQuery &prefer(const QString &preference);

    QString table() const { return m_table; }
    bool isSingle() const { return m_single; }
    QStringList preferences() const { return m_prefer; }
    // The encoded query string ("select=%2A&user_id=eq.ABC"), in the order the parts were added.
    QByteArray encodedQuery() const;
    // False when the table or a column was not a plain identifier; such a query is never sent.
    bool isValid() const { return m_valid; }

private:
    PostgrestQuery &filter(const QString &column, const char *op, const QString &value);
    bool checkName(const QString &name);

    QString m_table;
    QList<QPair<QString, QString>> m_params; // decoded key and value
    QStringList m_prefer;
    bool m_single = false;
    bool m_valid = true;
};

// A refused table request: the PostgREST error object {code, message, details, hint} and the status.
class PostgrestError : public LocalizedError {
public:
    int status = 0;
    QString code;    // e.g. "PGRST116" (no single row), "42501" (row-level security)
    QString message;
    QString details;
    QString hint;

    // Reads the error object of a non-2xx reply; a body that is not one gives only the status.
    static PostgrestError fromResponse(const HttpResponse &response);
    // No row for a single-object request.
    bool isNoRows() const { return status == 406 && code == QLatin1String("PGRST116"); }
    // The message, or "Request failed (status N)." when the server gave none.
    QString errorDescription() const override;
};

class PostgrestClient {
public:
    // backendURL: the deployment's base ("https://<project>.example.co"); apiKey: its public key.
    PostgrestClient(HttpTransport *transport, QString backendURL, QString apiKey);

    // "<backend>/rest/v1/<table>?<query>"; none when the query is invalid or the URL policy refuses.
    std::optional<QUrl> url(const PostgrestQuery &query) const;
    // The request as it will be sent: apikey, bearer (the key itself when token is empty),
    // Accept, Prefer, the JSON body. Throws PostgrestError (status 0) for an invalid query and
    // NetworkError(addressRefused) for an address the URL policy refuses.
    HttpRequest buildRequest(const QByteArray &method, const PostgrestQuery &query, const QString &accessToken,
                             const std::optional<QJsonDocument> &body = std::nullopt) const;

    // Each returns the 2xx reply; any other status throws PostgrestError, transport failures NetworkError.
    QCoro::Task<HttpResponse> get(PostgrestQuery query, QString accessToken, CancelToken::Ptr cancel = {});
    QCoro::Task<HttpResponse> insert(PostgrestQuery query, QJsonDocument body, QString accessToken,
                                     CancelToken::Ptr cancel = {});
    QCoro::Task<HttpResponse> patch(PostgrestQuery query, QJsonDocument body, QString accessToken,
                                    CancelToken::Ptr cancel = {});
    QCoro::Task<HttpResponse> remove(PostgrestQuery query, QString accessToken, CancelToken::Ptr cancel = {});
    // Any method; the building blocks of the four above.
    QCoro::Task<HttpResponse> send(QByteArray method, PostgrestQuery query, QString accessToken,
                                   std::optional<QJsonDocument> body, CancelToken::Ptr cancel);

    // The whole-exchange limit of every table request.
    std::chrono::milliseconds timeout = std::chrono::milliseconds(30000);

private:
    HttpTransport *m_transport;
    QString m_backendURL;
    QString m_apiKey;
};
