/*
 * Keeps the signed-in user's prompts in step with the backend table and runs a prompt on a text
 * through the AI proxy. Table calls go through sendTable, which adds the access token and leaves
 * judging the reply to the caller; create, update and delete touch the held list only after the
 * backend has accepted the change, then end in changed(). Fetches may overlap each other and those
 * changes, so two counters decide whether a fetched list may still replace the held one. The
 * coroutines here that change the held list hold a QPointer to the service and test it after the
 * network await, before they use members again.
 */
#include "CustomShortcutService.h"

#include "account/AccountService.h"
#include "account/BackendSettings.h"
#include "account/TokenRefresher.h"
#include "net/Postgrest.h"
#include "net/QtHttpTransport.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/NotificationCenter.h"
#include "platform/Platform.h"
#include "platform/TextCount.h"

#include <QPointer>
#include <QStringDecoder>

namespace {

const QString kTable = QStringLiteral("custom_shortcuts");
const QString kDidChange = QStringLiteral("customShortcutsDidChange");

// An error reply's body as the user may read it: the whole text, or "Unknown error" when it is
// not UTF-8.
QString bodyText(const QByteArray &body)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so hasError() has an answer only after this
    // line.
    const QString text = decoder(body);
    if (decoder.hasError())
        return QStringLiteral("Unknown error");
    return text;
}

// An update or a delete: 200 and 204 are done.
void judgeChange(const HttpResponse &reply)
{
    // Tested first so that an expired or missing sign-in keeps its own kind instead of becoming a
    // server error with the reply's text.
    if (reply.status == 401)
        throw CustomShortcutError(CustomShortcutError::unauthorized);
    if (reply.status != 200 && reply.status != 204)
        throw CustomShortcutError::server(bodyText(reply.body));
}

QString idText(const QUuid &id)
{
    // The table filter and the run request both take their id from here, so the two spell it
    // alike: no braces, upper case.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

} // namespace

CustomShortcutService::CustomShortcutService(HttpTransport *transport, TokenRefresher *session, Clock *clock,
                                             Endpoints endpoints, NotificationCenter *notifications, QObject *parent)
    : QObject(parent), m_transport(transport), m_session(session), m_clock(clock), m_endpoints(std::move(endpoints)),
      m_notifications(notifications),
      m_tables(std::make_unique<PostgrestClient>(transport, m_endpoints.backendURL, m_endpoints.publicKey))
{
    m_tables->timeout = tableTimeout;
}

CustomShortcutService::~CustomShortcutService() = default;

CustomShortcutService &CustomShortcutService::shared()
{
    // Built on the first call and never deleted, so the reference stays valid until the process
    // ends.
    static CustomShortcutService *instance = [] {
        const Platform &p = Platform::current();
        const BackendSettings settings = BackendSettings::read(p.preferences);
        auto *store = new CustomShortcutService(QtHttpTransport::shared(), &AccountService::shared(), p.clock,
                                                Endpoints{settings.backendURL, settings.publicKey, settings.aiProxyBaseURL},
                                                &NotificationCenter::shared());
        // Each account has its own prompts: a sign-in brings that user's.
        connect(&AccountService::shared(), &AccountService::userSignedIn, store, [store] { store->fetchShortcuts(); });
        return store;
    }();
    return *instance;
}

void CustomShortcutService::observeFetches(QObject *context, std::function<void()> fn)
{
    // With context as the receiver Qt drops the connection when context is destroyed, so fn may
    // use it. clear() emits the same signal, so fn must cope with an empty list.
    connect(this, &CustomShortcutService::shortcutsFetched, context, [fn = std::move(fn)] { fn(); });
}

QJsonObject CustomShortcutService::createBody(const QString &name, const QString &prompt, const QString &icon,
                                              const QString &color, std::optional<quint32> keyCode,
                                              std::optional<quint32> keyModifiers)
{
    QJsonObject body{{QStringLiteral("name"), leadingCharacters(name, CustomShortcut::maxNameLength)},
                     {QStringLiteral("prompt"), leadingCharacters(prompt, CustomShortcut::maxPromptLength)},
                     {QStringLiteral("icon"), icon},
                     {QStringLiteral("color"), color}};
    // Absent parts are left out, never null: an update never clears a hot key the row holds.
    if (keyCode)
        body.insert(QStringLiteral("key_code"), qint64(*keyCode));
    // Both numbers are widened to qint64: QJsonValue has no unsigned constructor, and an int could
    // not hold values above 2147483647.
    if (keyModifiers)
        body.insert(QStringLiteral("key_modifiers"), qint64(*keyModifiers));
    return body;
}

QJsonObject CustomShortcutService::updateBody(const CustomShortcut &shortcut, const QDateTime &now)
{
    // An update sends all the editable columns, not just the changed ones. The usage count and
    // last use are not among them, so saving an edit cannot overwrite them in the row.
    QJsonObject body = createBody(shortcut.name, shortcut.prompt, shortcut.icon, shortcut.color, shortcut.keyCode,
                                  shortcut.keyModifiers);
    body.insert(QStringLiteral("updated_at"), CustomShortcutRows::encodeDate(now));
    return body;
}

QCoro::Task<QString> CustomShortcutService::accessToken()
{
    // A keyring that cannot be read throws AuthError as it is: that is not "signed out".
    const std::optional<QString> token = co_await m_session->accessToken();
    // No token and an empty token both count as signed out, and the throw comes before a request
    // is built.
    if (!token || token->isEmpty())
        throw CustomShortcutError(CustomShortcutError::unauthorized);
    co_return QString(*token);
}

// Returns the reply whatever its status; each caller decides which codes mean success. Exceptions
// from the token or the transport pass through to the caller.
QCoro::Task<HttpResponse> CustomShortcutService::sendTable(QByteArray method, PostgrestQuery query,
                                                           std::optional<QJsonObject> body)
{
    const QString token = co_await accessToken();
    std::optional<QJsonDocument> document;
    // Without a body the document stays unset, which is how the fetch and the delete call this.
    if (body)
        document = QJsonDocument(*body);
    HttpRequest request;
    try {
        request = m_tables->buildRequest(method, query, token, document);
    } catch (const std::exception &) {
        // Whatever stops the request from being built is reported as a bad address, and nothing is
        // sent.
        throw CustomShortcutError::server(QStringLiteral("Invalid URL"));
    }
    request.setHeader("Content-Type", QByteArrayLiteral("application/json"));
    request.timeout = tableTimeout;
    HttpResponse reply = co_await m_transport->send(request);
    co_return reply;
}

// For lists that replace the held one, from a fetch or clear(). It does not advance the change
// counter or post the notification; that is left to changed(), which marks a single create, update
// or delete.
void CustomShortcutService::setShortcuts(const QList<CustomShortcut> &list)
{
    m_shortcuts = list;
    Q_EMIT shortcutsChanged();
}

void CustomShortcutService::changed()
{
    // A fetch already under way may carry rows read before this change. Advancing the counter
    // makes it drop them, so a prompt just created does not vanish again.
    ++m_changeGeneration;
    Q_EMIT shortcutsChanged();
    if (m_notifications)
        m_notifications->post(kDidChange);
}

void CustomShortcutService::clear()
{
    // Another account's reply must not land after this.
    ++m_fetchGeneration;
    // Advancing the counters comes before the early return below, so a fetch under way is dropped
    // even when the list is still empty.
    ++m_changeGeneration;
    m_error.reset();
    // With nothing held there is nothing to announce, so observers are not called.
    if (m_shortcuts.isEmpty())
        return;
    setShortcuts({});
    qCInfo(lcGeneral, "Custom shortcuts cleared");
    Q_EMIT shortcutsFetched();
}

QCoro::Task<void> CustomShortcutService::fetchShortcuts()
{
    QPointer<CustomShortcutService> self(this);
    // Each fetch takes a new number. If one takes 1 and a second takes 2 before the first has its
    // reply, the first finds 1 against 2 and is dropped, even if its reply comes last.
    const quint64 generation = ++m_fetchGeneration;
    const quint64 changesAtStart = m_changeGeneration;
    // The signal goes out only when the count leaves 0 here and when it returns to 0 at the end,
    // so overlapping fetches show as one loading period.
    if (m_fetchesInFlight++ == 0)
        Q_EMIT isLoadingChanged();
    m_error.reset();

    // The try block fills one of these two, rows on success or failure otherwise, and the result
    // is applied further down, once the service is known to be alive.
    std::optional<QList<CustomShortcut>> rows;
    std::optional<CustomShortcutError> failure;
    QByteArray failureLog;
    try {
        PostgrestQuery query(kTable);
        query.select().order(QStringLiteral("created_at"));
        const QByteArray method = "GET";
        const std::optional<QJsonObject> noBody;
        const HttpResponse reply = co_await sendTable(method, query, noBody);
        if (reply.status == 401)
            throw CustomShortcutError(CustomShortcutError::unauthorized);
        if (reply.status != 200)
            throw CustomShortcutError::server(QStringLiteral("Status code: %1").arg(reply.status));
        rows = CustomShortcutRows::decodeRows(reply.body);
    } catch (const CustomShortcutError &e) {
        // Keeps the kind, such as unauthorized, which the general handler below would turn into a
        // network error.
        failure = e;
        failureLog = e.logDescription().toUtf8();
    } catch (const std::exception &e) {
        // Other failures, unreadable rows included, are shown as network errors. The log text is
        // taken from the exception itself, because a network error's detail would be logged
        // unmasked.
        failure = CustomShortcutError::network(errorDescriptionOf(e));
        failureLog = logDescriptionOf(e);
    }
    // The service was destroyed during the wait; no member may be touched, the loading count
    // included.
    if (!self)
        co_return;
    // Only the latest fetch speaks, and not over a change made while it was under way.
    const bool current = generation == m_fetchGeneration && changesAtStart == m_changeGeneration;
    if (rows && current) {
        setShortcuts(*rows);
        qCInfo(lcGeneral, "Fetched %ld custom shortcuts", long(rows->size()));
        Q_EMIT shortcutsFetched();
    } else if (failure) {
        qCCritical(lcGeneral, "Failed to fetch shortcuts: %s", failureLog.constData());
        // The held list stays as it was. A newer fetch or clear() has already reset the error, so
        // an older failure is only logged. A prompt changed meanwhile does not hide the failure.
        if (generation == m_fetchGeneration)
            m_error = failure;
    } else {
        qCDebug(lcGeneral, "An older fetch of the custom shortcuts was dropped");
    }
    if (--m_fetchesInFlight == 0)
        Q_EMIT isLoadingChanged();
}

QCoro::Task<CustomShortcut> CustomShortcutService::createShortcut(QString name, QString prompt, QString icon,
                                                                  QString color, std::optional<quint32> keyCode,
                                                                  std::optional<quint32> keyModifiers)
{
    // Saves a request when the held list is already full. Before the first fetch that list is
    // empty, so the backend's own limit, read from the reply below, still counts.
    if (m_shortcuts.size() >= CustomShortcut::maxPerUser)
        throw CustomShortcutError(CustomShortcutError::shortcutLimitReached);
    QPointer<CustomShortcutService> self(this);
    PostgrestQuery query(kTable);
    // Asks for the stored row in the reply; the id used for later updates, deletes and runs comes
    // from it.
    query.prefer(QStringLiteral("return=representation"));
    const QByteArray method = "POST";
    const std::optional<QJsonObject> body = createBody(name, prompt, icon, color, keyCode, keyModifiers);
    const HttpResponse reply = co_await sendTable(method, query, body);
    if (!self)
        throw CancelledError();
    if (reply.status == 401)
        throw CustomShortcutError(CustomShortcutError::unauthorized);
    // A 409, or any other error status whose body contains "Maximum", is read as the limit. A 400
    // with that word gives shortcutLimitReached, a 400 without it a server error. A 401 has been
    // dealt with before.
    if (reply.status == 409 || (reply.status >= 400 && reply.body.contains("Maximum")))
        throw CustomShortcutError(CustomShortcutError::shortcutLimitReached);
    if (reply.status != 201)
        throw CustomShortcutError::server(bodyText(reply.body));
    const QList<CustomShortcut> rows = CustomShortcutRows::decodeRows(reply.body);
    if (rows.isEmpty())
        throw CustomShortcutError::server(QStringLiteral("No shortcut returned"));
    const CustomShortcut created = rows.first();
    // Added at the end, so the other prompts keep their places in the list, and with them their
    // hot key slots.
    m_shortcuts.append(created);
    qCInfo(lcGeneral, "Created custom shortcut: %s", logText(created.name).constData());
    changed();
    co_return CustomShortcut(created);
}

// The prompt is taken by value because the coroutine's frame must own it across the await; a
// reference could outlive the caller's object.
QCoro::Task<void> CustomShortcutService::updateShortcut(CustomShortcut shortcut)
{
    QPointer<CustomShortcutService> self(this);
    PostgrestQuery query(kTable);
    query.eqId(QStringLiteral("id"), idText(shortcut.id)).prefer(QStringLiteral("return=representation"));
    const QByteArray method = "PATCH";
    const std::optional<QJsonObject> body = updateBody(shortcut, m_clock->now());
    const HttpResponse reply = co_await sendTable(method, query, body);
    if (!self)
        throw CancelledError();
    judgeChange(reply);
    // With the rows sent back, none means the prompt is gone (deleted elsewhere, or not ours).
    const std::optional<QJsonDocument> rows = reply.json();
    // Only a 200 with an empty array proves that no row matched. A 204 has no body to tell by and
    // counts as done.
    if (reply.status == 200 && rows && rows->isArray() && rows->array().isEmpty())
        throw CustomShortcutError(CustomShortcutError::shortcutNotFound);
    for (CustomShortcut &held : m_shortcuts) {
        if (held.id == shortcut.id) {
            held = shortcut;
            break;
        }
    }
    qCInfo(lcGeneral, "Updated custom shortcut: %s", logText(shortcut.name).constData());
    // Runs even if the id is not in the held list, since the row in the backend has changed all
    // the same.
    changed();
}

QCoro::Task<void> CustomShortcutService::deleteShortcut(CustomShortcut shortcut)
{
    QPointer<CustomShortcutService> self(this);
    PostgrestQuery query(kTable);
    // No rows are asked for in return, so deleting a prompt that is already gone passes as done
    // instead of ending in shortcutNotFound.
    query.eqId(QStringLiteral("id"), idText(shortcut.id));
    const QByteArray method = "DELETE";
    const std::optional<QJsonObject> noBody;
    const HttpResponse reply = co_await sendTable(method, query, noBody);
    if (!self)
        throw CancelledError();
    judgeChange(reply);
    // The prompts after the removed one move up a place, which also changes the hot key slot that
    // belongs to each.
    m_shortcuts.removeIf([&](const CustomShortcut &held) { return held.id == shortcut.id; });
    qCInfo(lcGeneral, "Deleted custom shortcut: %s", logText(shortcut.name).constData());
    changed();
}

QCoro::Task<QString> CustomShortcutService::executeShortcut(CustomShortcut shortcut, QString text,
                                                            std::optional<QString> languagePhrase,
                                                            CancelToken::Ptr cancel)
{
    QPointer<CustomShortcutService> self(this);
    const QString token = co_await accessToken();
    const std::optional<QUrl> url = Http::endpointURL(m_endpoints.aiProxyBaseURL, QStringLiteral("/api/custom-shortcut"));
    if (!url)
        throw CustomShortcutError::server(QStringLiteral("Invalid URL"));
    HttpRequest request = HttpRequest::post(*url);
    request.setBearer(token);
    request.timeout = runTimeout;
    // The prompt is named by its id alone; its instruction is not sent.
    QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("shortcutId"), idText(shortcut.id)}};
    if (languagePhrase)
        body.insert(QStringLiteral("languages"), *languagePhrase);
    request.setJsonBody(body);
    // The cancel token covers this request only, not the wait for the access token before it.
    const HttpResponse reply = co_await m_transport->send(request, cancel);
    if (!self)
        throw CancelledError();

    const std::optional<QJsonDocument> doc = reply.json();
    // The body is read before the status, so a 502 with an HTML page gives "Invalid JSON
    // response", not "Status code: 502".
    if (!doc || !doc->isObject())
        throw CustomShortcutError::server(QStringLiteral("Invalid JSON response"));
    const QJsonObject answer = doc->object();
    // The "error" member first, then the status, then "result".
    const QJsonValue error = answer.value(QLatin1String("error"));
    // An error text fails the run even under status 200. The two known codes win over the status:
    // a 401 with PROMPT_BLOCKED is reported as blocked. An "error" that is not a string is
    // ignored, and the status decides.
    if (error.isString()) {
        const QJsonValue code = answer.value(QLatin1String("code"));
        if (code.isString() && code.toString() == QLatin1String("SHORTCUT_NOT_FOUND"))
            throw CustomShortcutError(CustomShortcutError::shortcutNotFound);
        if (code.isString() && code.toString() == QLatin1String("PROMPT_BLOCKED")) {
            const QJsonValue suggestion = answer.value(QLatin1String("suggestion"));
            throw CustomShortcutError::blocked(suggestion.isString() ? suggestion.toString()
                                                                     : QStringLiteral("Try editing your prompt"));
        }
        if (reply.status == 401)
            throw CustomShortcutError(CustomShortcutError::unauthorized);
        throw CustomShortcutError::server(error.toString());
    }
    if (reply.status != 200)
        throw CustomShortcutError::server(QStringLiteral("Status code: %1").arg(reply.status));
    const QJsonValue result = answer.value(QLatin1String("result"));
    // An empty string is accepted as a result; only a missing or mistyped one fails.
    if (!result.isString())
        throw CustomShortcutError::server(QStringLiteral("No result in response"));

    // Looked up by id again, as the list may have changed during the run; if the prompt is gone,
    // the result is still returned. The use is counted in the held copy only, without changed(),
    // so no notification is posted and a fetch under way may replace the count with the backend's.
    for (CustomShortcut &held : m_shortcuts) {
        if (held.id == shortcut.id) {
            ++held.usageCount;
            held.lastUsedAt = m_clock->now();
            Q_EMIT shortcutsChanged();
            break;
        }
    }
    qCInfo(lcGeneral, "Executed custom shortcut: %s", logText(shortcut.name).constData());
    co_return result.toString();
}
