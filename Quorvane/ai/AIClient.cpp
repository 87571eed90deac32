/*
 * Sends text, prompts and images to the backend's AI endpoints and turns the JSON replies into
 * results or an AIClientError. Each operation checks its input and gives runPipeline() a path and
 * a body builder; the pipeline gets the token, waits for a send slot, builds the request and has
 * performRequest() send it, with retries. A reply reader then looks for an error in the body,
 * since a reply with status 200 can carry one. Usage is recorded only after the reply has been
 * read. Calls on one client share m_lastRequestTime, which spaces their starts.
 */
#include "AIClient.h"

#include "account/AuthError.h"
#include "account/TokenRefresher.h"
#include "account/TokenStore.h"
#include "ai/SharedSettingsService.h"
#include "usage/UsageStatsService.h"
#include "net/QtHttpTransport.h"
#include "platform/Clock.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <QUrl>
#include <cmath>

using namespace std::chrono_literals;

namespace {

// The text and prompt limits are compared with what countCharacters() returns, not with bytes.
constexpr int kTextLimit = 30000;
constexpr int kPromptMin = 3;
constexpr int kPromptLimit = 5000;
// 10 * 1024 * 1024 bytes, measured on the raw image before Base64 makes it larger.
constexpr qint64 kImageLimit = 10485760;
// The least gap between the send slots of two calls, and also the pause before a retry after a
// transport failure.
constexpr std::chrono::milliseconds kPacing = 500ms;


// For log lines only; in the request body a missing style leaves the key out.
QByteArray styleName(std::optional<WritingStyle> style)
{
    return style ? WritingStyles::rawValue(*style).toUtf8() : QByteArrayLiteral("default");
}

// The first n user-perceived characters.
QString prefixCharacters(const QString &text, int n)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype end = 0;
    for (int i = 0; i < n; ++i) {
        // Cutting at grapheme boundaries keeps surrogate pairs and combining marks whole. With n =
        // 2, an "e" with a combining accent followed by "xy" gives boundaries 2 and 3, so three
        // code units are kept. At the end of the text the finder returns -1 and the whole text
        // stays.
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            break;
        end = next;
    }
    return text.left(end);
}

// A JSON number that is a whole value in int range.
std::optional<int> integerValue(const QJsonValue &v)
{
    if (!v.isDouble())
        return std::nullopt;
    const double d = v.toDouble();
    // The range is checked before the cast because converting a double that does not fit into int
    // is undefined. 3.0 passes; 3.5 is refused.
    if (std::trunc(d) != d || d < double(std::numeric_limits<int>::min()) || d > double(std::numeric_limits<int>::max()))
        return std::nullopt;
    return int(d);
}

std::optional<QString> stringValue(const QJsonObject &o, const char *key)
{
    const QJsonValue v = o.value(QLatin1String(key));
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

// Valid JSON that is not an object, such as an array, fails as well. The body itself is not logged
// here.
QJsonObject parseObject(const QByteArray &data, const char *failureLog)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qCCritical(lcAI, "%s", failureLog);
        throw AIClientError::withMessage(AIClientError::decodingError, QStringLiteral("Invalid JSON response"));
    }
    return doc.object();
}

// The "error" rules shared by improve, translate and enhance.
void throwTextError(const QJsonObject &o, const char *errorLog)
{
    // An "error" that is missing or not text counts as no error, and the caller goes on to read
    // the result.
    const std::optional<QString> error = stringValue(o, "error");
    if (!error)
        return;
    // errorLog is the format string itself, so callers must pass a text with exactly one %s.
    qCCritical(lcAI, errorLog, logText(*error).constData());
    // The server's error is recognised by its wording, in any letter case. The first phrase that
    // matches wins, so the order of the tests matters when a message contains two of them.
    const QString lower = error->toLower();
    if (lower.contains(QLatin1String("unauthorized")))
        throw AIClientError::make(AIClientError::unauthorized);
    if (lower.contains(QLatin1String("rate limit")))
        throw AIClientError::make(AIClientError::rateLimited);
    if (lower.contains(QLatin1String("content blocked")))
        throw AIClientError::withMessage(AIClientError::contentBlocked, *error);
    // A count that is missing or no whole number is reported as 0, and a missing limit as 30000.
    if (lower.contains(QLatin1String("input too long")))
        throw AIClientError::tooLong(integerValue(o.value(QLatin1String("characterCount"))).value_or(0),
                                     integerValue(o.value(QLatin1String("limit"))).value_or(kTextLimit));
    throw AIClientError::withMessage(AIClientError::badRequest, *error);
}

// Does not throw: a body that is not JSON or has no "error" text still gives a message to show.
QString badRequestMessage(const QByteArray &data)
{
    const QJsonDocument doc = QJsonDocument::fromJson(data);
    if (doc.isObject()) {
        if (const std::optional<QString> e = stringValue(doc.object(), "error"))
            return *e;
    }
    return QStringLiteral("Unknown error");
}

std::optional<QDateTime> parseDay(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}$"));
    // The pattern insists on two-digit months and days; the QDate check below then refuses days
    // that do not exist, such as a month of 13.
    if (!pattern.match(text).hasMatch())
        return std::nullopt;
    const QDate day = QDate::fromString(text, QStringLiteral("yyyy-MM-dd"));
    if (!day.isValid())
        return std::nullopt;
    // startOfDay() gives the first valid moment of the day, which matters in time zones where a
    // clock change skips midnight.
    return day.startOfDay(Qt::LocalTime);
}

std::optional<ExtractedTodoItem> parseTodoItem(const QJsonObject &o)
{
    const std::optional<QString> text = stringValue(o, "text");
    // An item without text is useless and is refused, whereas an unreadable due date costs only
    // the date.
    if (!text || text->isEmpty())
        return std::nullopt;
    ExtractedTodoItem item{*text, std::nullopt};
    if (const std::optional<QString> due = stringValue(o, "due_date"))
        item.dueDate = parseDay(*due);
    return item;
}

// Both bounds are inclusive: 3 and 5000 characters pass, 2 and 5001 throw.
void checkPrompt(int characters)
{
    if (characters < kPromptMin) {
        qCCritical(lcAI, "Prompt too short: %ld characters", long(characters));
        throw AIClientError::withMessage(AIClientError::badRequest, QStringLiteral("Prompt too short (minimum 3 characters)"));
    }
    if (characters > kPromptLimit) {
        qCCritical(lcAI, "Prompt too long: %ld characters", long(characters));
        throw AIClientError::tooLong(characters, kPromptLimit);
    }
}

void checkTextLength(int characters)
{
    // Exactly 30000 characters still pass, and so does an empty text.
    if (characters > kTextLimit) {
        qCCritical(lcAI, "Input too long: %ld characters", long(characters));
        throw AIClientError::tooLong(characters, kTextLimit);
    }
}

} // namespace

// Gathers the process-wide services. The constructor takes them as a value instead of looking them
// up, so a client can also be given others.
AIClient::Environment AIClient::Environment::current()
{
    const Platform &p = Platform::current();
    Environment env;
    env.clock = p.clock;
    env.defaults = p.preferences;
    env.usage = &UsageStatsService::shared();
    return env;
}

AIClient::AIClient(TokenStoreProtocol *tokenStore, HttpTransport *transport,
                   TokenRefreshHandler tokenRefreshHandler, Environment env, QObject *parent)
    : QObject(parent),
      m_tokenStore(tokenStore),
      m_transport(transport),
      m_tokenRefreshHandler(std::move(tokenRefreshHandler)),
      m_env(env)
{
}

namespace {
AIClient::TokenRefreshHandler handlerFor(TokenRefresher *refresher)
{
    // An empty handler makes performRequest() treat a 401 as final. The lambda below holds the
    // bare pointer, so the refresher must outlive the client.
    if (!refresher)
        return {};
    return [refresher] { return refresher->refreshToken(); };
}

// The session owner's token in memory, not a secret-store read per request.
void lendSessionToken(AIClient &client, TokenRefresher *refresher)
{
    // Without a refresher no provider is set, and accessToken() reads the token store instead.
    if (refresher)
        client.setAccessTokenProvider([refresher] { return refresher->accessToken(); });
}
} // namespace

std::unique_ptr<AIClient> AIClient::makeSharedClient(TokenRefresher *refresher)
{
    auto client = std::make_unique<AIClient>(&TokenStore::shared(), QtHttpTransport::shared(),
                                             handlerFor(refresher), Environment::current());
    lendSessionToken(*client, refresher);
    return client;
}

std::unique_ptr<AIClient> AIClient::makeExtractionClient(TokenStoreProtocol *tokenStore,
                                                         TokenRefresher *refresher)
{
    auto client = std::make_unique<AIClient>(tokenStore, QtHttpTransport::shared(), handlerFor(refresher),
                                             Environment::current());
    // With a refresher, the token comes from it and tokenStore is not read for requests; the store
    // serves only when refresher is null.
    lendSessionToken(*client, refresher);
    return client;
}

// ---- pipeline ----------------------------------------------------------------------------------

QCoro::Task<QString> AIClient::accessToken()
{
    std::optional<QString> token;
    // The provider takes precedence, and a failure in it is not followed by an attempt on the
    // token store.
    if (m_accessTokenProvider) {
        try {
            token = co_await m_accessTokenProvider();
        } catch (const AuthError &e) {
            // Kept apart from unauthorized, so a locked keyring does not send a signed-in user to
            // the login.
            if (e.errorCase() == AuthError::keyringUnavailable) {
                qCCritical(lcAI, "Keyring unavailable - cannot read the auth token");
                throw AIClientError::make(AIClientError::keyringUnavailable);
            }
            // Any other AuthError means that the session could not be checked now, so it is
            // reported as a network error with its own message.
            qCCritical(lcAI, "Session check failed: %s", logText(e.errorDescription()).constData());
            throw AIClientError::withMessage(AIClientError::networkError, e.message());
        }
    } else {
        try {
            token = m_tokenStore->retrieve(QString::fromLatin1(TokenStore::accessTokenAccount));
        } catch (const TokenStoreError &e) {
            // Locked or stopped: the user is still signed in, the token just cannot be read now.
            if (e.errorCase() == TokenStoreError::retrieveFailed) {
                qCCritical(lcAI, "Keyring unavailable - cannot read the auth token");
                throw AIClientError::make(AIClientError::keyringUnavailable);
            }
        }
    }
    // Several cases meet here: nobody is signed in, the store holds a pair that is not the bound
    // backend's, or the store failed with an error other than retrieveFailed. All of them ask for
    // a new sign-in.
    if (!token) {
        qCCritical(lcAI, "No auth token - user not logged in");
        throw AIClientError::make(AIClientError::unauthorized);
    }
    co_return QString(*token);
}

QCoro::Task<void> AIClient::waitForRateLimit(CancelToken::Ptr cancel)
{
    // One reservation: the next slot is taken before sleeping, so overlapping calls queue up.
    // Monotonic time, so a wall clock set back cannot stretch the wait.
    const qint64 now = m_env.clock->monotonicMs();
    // With the last slot at 900 and now at 1000, the slot is 1400 and the call waits 400 ms. A
    // second call at the same moment gets 1900 and waits 900 ms. The first call ever, or one after
    // a long pause, goes at once.
    const qint64 slot = m_lastRequestTime ? std::max(now, *m_lastRequestTime + kPacing.count()) : now;
    // This must happen before the co_await: other calls run while this one sleeps, and would
    // otherwise compute the same slot.
    m_lastRequestTime = slot;
    if (slot > now) {
        try {
            co_await m_env.clock->sleep(std::chrono::milliseconds(slot - now), cancel);
        } catch (const CancelledError &) {
            // Pacing ignores cancellation; the send that follows is cut short instead.
        }
    }
}

namespace {
QString endpointText(const Preferences *defaults, const QString &path)
{
    QString base = QString::fromLatin1(AIClient::defaultBaseURL);
    if (defaults) {
        const QString key = QString::fromLatin1(AIClient::baseURLKey);
        // A stored text wins over the default, which serves only when the preference has no entry
        // at all.
        if (const std::optional<QString> configured = defaults->stringValue(key))
            base = configured->trimmed();
        else if (defaults->holdsEntry(key))
            base.clear(); // a value that is no address: no request, rather than one to the default server
    }
    // The paths begin with "/", so a slash left on the base would be doubled.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}
} // namespace

std::optional<QUrl> AIClient::endpointURL(const Preferences *defaults, const QString &path)
{
    return Http::endpointURL(endpointText(defaults, path), QString());
}

AIClient::Request AIClient::buildRequest(const QString &path, const QJsonObject &body,
                                         std::chrono::milliseconds timeout, const QString &token) const
{
    // The address is read from the preferences for each request, so a changed setting applies from
    // the next call on.
    const std::optional<QUrl> url = endpointURL(m_env.defaults, path);
    if (!url) {
        qCCritical(lcAI, "Invalid URL: %s", logText(endpointText(m_env.defaults, path)).constData());
        throw AIClientError::make(AIClientError::invalidURL);
    }

    HttpRequest request = HttpRequest::post(*url);
    request.setJsonBody(body);
    request.setBearer(token);
    // The whole exchange, not only the time between bytes; tests shorten it.
    request.timeout = m_env.timeoutOverride.count() > 0 ? m_env.timeoutOverride : timeout;
    // A reply over this cap fails in the transport, and send() marks that as final, because a
    // repeat would be just as large.
    request.maxReplyBytes = maxReplyBytes;
    return request;
}

QCoro::Task<QByteArray> AIClient::runPipeline(QString path, std::function<QJsonObject()> makeBody,
                                              std::chrono::milliseconds timeout, int maxRetries,
                                              CancelToken::Ptr cancel)
{
    // The token comes first, so a call that has none fails without taking a send slot.
    const QString token = co_await accessToken();
    co_await waitForRateLimit(cancel);
    // makeBody() runs once, after the waits, so dictionary changes made meanwhile are included. It
    // refers to the caller's locals, which stay alive because the caller is suspended until this
    // pipeline ends. Retries resend the finished request.
    Request request = buildRequest(path, makeBody(), timeout, token);
    co_return co_await performRequest(std::move(request), maxRetries, cancel);
}

// The outcome of one send as data, so performRequest() can choose between retry and failure in one
// place. status and data are filled only when a reply arrived; errorDescription only when
// transportFailed is set.
struct AIClient::SendResult {
    bool transportFailed = false;
    bool finalFailure = false; // refused by our own checks (reply cap, local server): again would be the same
    bool isHttp = false;
    int status = 0;
    QByteArray data;
    QString errorDescription;
};

QCoro::Task<AIClient::SendResult> AIClient::send(HttpRequest request, CancelToken::Ptr cancel)
{
    SendResult out;
    if (!m_transport) {
        // A missing transport looks like an ordinary network failure, so callers need no separate
        // case for it.
        out.transportFailed = true;
        out.errorDescription = NetworkError(NetworkError::unavailable).errorDescription();
        co_return out;
    }
    try {
        const HttpResponse response = co_await m_transport->send(request, cancel);
        // A status outside 100 to 599 is no HTTP answer; performRequest() reports it as
        // invalidResponse and does not retry.
        out.isHttp = response.status >= 100 && response.status <= 599;
        out.status = response.status;
        // Only NetworkError is turned into a result below; other exceptions leave through the
        // caller.
        out.data = response.body;
    } catch (const NetworkError &e) {
        out.transportFailed = true;
        out.finalFailure = e.kind() == NetworkError::replyTooLarge || e.kind() == NetworkError::foreignLocalServer
                           || e.kind() == NetworkError::uncheckedLocalServer;
        out.errorDescription = e.errorDescription();
    }
    co_return out;
}

// Makes up to maxRetries + 1 attempts, so 2 allows three. Each pass of the loop returns the body,
// throws, goes on after a back-off, or reaches the bottom with failure set. Lost connections, 429
// and 5xx are tried again; other refusals are final.
QCoro::Task<QByteArray> AIClient::performRequest(Request request, int maxRetries, CancelToken::Ptr cancel)
{
    std::optional<QString> lastTransportError;
    for (int attempt = 0; attempt <= maxRetries; ++attempt) {
        qCDebug(lcAI, "API request attempt %ld", long(attempt + 1));
        std::optional<QString> failure; // a transport error, or an interrupted back-off
        bool urlLoadingFailure = true;

        const SendResult r = co_await send(request, cancel);
        // Tested before transportFailed, which is set as well in this case; the other way round
        // the request would be repeated in vain.
        if (r.finalFailure) {
            qCCritical(lcAI, "Network error: %s", r.errorDescription.toUtf8().constData());
            throw AIClientError::withMessage(AIClientError::networkError, r.errorDescription);
        } else if (r.transportFailed) {
            failure = r.errorDescription;
        } else if (!r.isHttp) {
            throw AIClientError::make(AIClientError::invalidResponse);
        } else if (r.status == 200) {
            // 200 is the only status taken as success; another 2xx such as 204 ends as
            // unexpectedStatusCode.
            co_return r.data;
        } else if (r.status == 400) {
            throw AIClientError::withMessage(AIClientError::badRequest, badRequestMessage(r.data));
        } else if (r.status == 401) {
            // A refresh is tried only on the first attempt, so a server that keeps answering 401
            // cannot cause a loop of renewals. The resend happens within this attempt and does not
            // use up a retry.
            if (attempt == 0 && m_tokenRefreshHandler) {
                const std::optional<QString> fresh = co_await m_tokenRefreshHandler();
                if (fresh) {
                    qCInfo(lcAI, "Token refreshed, retrying request");
                    HttpRequest copy = request;
                    copy.setBearer(*fresh);
                    const SendResult resent = co_await send(copy, cancel);
                    if (resent.finalFailure)
                        throw AIClientError::withMessage(AIClientError::networkError, resent.errorDescription);
                    if (resent.transportFailed)
                        failure = resent.errorDescription;
                    else if (resent.isHttp && resent.status == 200)
                        co_return resent.data;
                }
            }
            // failure is set here only if the resend was lost in transport. Otherwise there was no
            // handler, no new token, this was a later attempt, or the resend did not bring a 200.
            if (!failure) {
                qCCritical(lcAI, "Unauthorized - user needs to log in again");
                throw AIClientError::make(AIClientError::unauthorized);
            }
        } else if (r.status == 429 || (r.status >= 500 && r.status <= 599)) {
            const bool limited = r.status == 429;
            if (limited)
                qCCritical(lcAI, "Rate limited, attempt %ld", long(attempt + 1));
            else
                qCCritical(lcAI, "Server error %ld, attempt %ld", long(r.status), long(attempt + 1));
            // The last attempt throws at once, as a wait would have nothing to follow it.
            if (attempt >= maxRetries) {
                if (limited)
                    throw AIClientError::make(AIClientError::rateLimited);
                throw AIClientError::withStatus(AIClientError::serverError, r.status);
            }
            try {
                // The wait after a 429 grows with the attempts, 2000 ms and then 4000 ms; a server
                // error waits 1000 ms each time.
                co_await m_env.clock->sleep(limited ? std::chrono::milliseconds((attempt + 1) * 2000) : 1000ms, cancel);
                // Goes straight to the next attempt, past the pause at the bottom, so the two
                // waits do not add up.
                continue;
            } catch (const LocalizedError &e) {
                failure = e.errorDescription();
                // Changes only the log line below: the wait was interrupted, the network did not
                // fail.
                urlLoadingFailure = false;
            }
        } else {
            throw AIClientError::withStatus(AIClientError::unexpectedStatusCode, r.status);
        }

        // failure holds a value here, since every branch that leaves it empty has returned, thrown
        // or continued. The dereferences below depend on that, so a new branch must keep to it.
        lastTransportError = failure;
        // The network layer's own words, never the user's: printed as they are.
        if (urlLoadingFailure)
            qCCritical(lcAI, "Network error: %s", failure->toUtf8().constData());
        else
            qCCritical(lcAI, "Unexpected error: %s", failure->toUtf8().constData());
        // There is no pause after the last attempt. A cancel during this one is not caught, so it
        // ends the whole call, unlike a cancel during the pacing wait.
        if (attempt < maxRetries)
            co_await m_env.clock->sleep(kPacing, cancel);
    }
    // After at least one pass the last failure is known; the fallback text would need a negative
    // maxRetries.
    throw AIClientError::withMessage(AIClientError::networkError,
                                     lastTransportError.value_or(QStringLiteral("Unknown network error")));
}

// ---- reply readers -----------------------------------------------------------------------------

QString AIClient::parseTextResponse(const QByteArray &data)
{
    const QJsonObject o = parseObject(data, "Failed to parse response as JSON");
    throwTextError(o, "Edge function error: %s");
    // An empty text is still a result; only a missing or non-text "result" counts as an empty
    // response.
    const std::optional<QString> result = stringValue(o, "result");
    if (!result) {
        qCCritical(lcAI, "No result in response");
        throw AIClientError::make(AIClientError::emptyResponse);
    }
    return *result;
}

EnhanceResult AIClient::parseEnhanceResponse(const QByteArray &data)
{
    const QJsonObject o = parseObject(data, "Failed to parse enhance response as JSON");
    throwTextError(o, "Enhance text error: %s");
    const std::optional<QString> result = stringValue(o, "result");
    if (!result) {
        qCCritical(lcAI, "No result in enhance response");
        throw AIClientError::make(AIClientError::emptyResponse);
    }
    EnhanceResult out;
    out.result = *result;
    const QJsonValue unchanged = o.value(QLatin1String("unchanged"));
    // Anything but a JSON true counts as changed, and enhance() then records the use.
    out.unchanged = unchanged.isBool() && unchanged.toBool();
    out.reason = stringValue(o, "reason");
    if (out.unchanged)
        qCInfo(lcAI, "Enhance response: unchanged=true, reason=%s",
               out.reason ? logText(*out.reason).constData() : "none");
    return out;
}

AskAIResult AIClient::parseAskAIResponse(const QByteArray &data)
{
    const QJsonObject o = parseObject(data, "Failed to parse Ask AI response as JSON");
    // Not throwTextError(), because these endpoints follow other rules: there is a timeout case,
    // no length case, and a blocked or timed-out request shows the server's suggestion instead of
    // its error text.
    if (const std::optional<QString> error = stringValue(o, "error")) {
        qCCritical(lcAI, "Ask AI error: %s", logText(*error).constData());
        const QString lower = error->toLower();
        if (lower.contains(QLatin1String("unauthorized")))
            throw AIClientError::make(AIClientError::unauthorized);
        if (lower.contains(QLatin1String("rate limit")))
            throw AIClientError::make(AIClientError::rateLimited);
        if (lower.contains(QLatin1String("content blocked")))
            throw AIClientError::withMessage(AIClientError::contentBlocked,
                                             stringValue(o, "suggestion").value_or(QStringLiteral("Try rephrasing your request.")));
        // "Request timed out" does not contain "timeout", so it needs its own test, which is exact
        // and case-sensitive.
        if (lower.contains(QLatin1String("timeout")) || *error == QLatin1String("Request timed out"))
            throw AIClientError::withMessage(AIClientError::timeout,
                                             stringValue(o, "suggestion").value_or(QStringLiteral("Try a simpler prompt.")));
        throw AIClientError::withMessage(AIClientError::badRequest, *error);
    }
    const std::optional<QString> result = stringValue(o, "result");
    if (!result) {
        qCCritical(lcAI, "No result in Ask AI response");
        throw AIClientError::make(AIClientError::emptyResponse);
    }
    // The intent is optional; its absence does not fail the reply.
    return AskAIResult{*result, stringValue(o, "intent")};
}

QList<ExtractedTodoItem> AIClient::parseExtractTodosResponse(const QByteArray &data)
{
    // This decoded text serves the logs only; the JSON parser below gets the original bytes.
    const QString raw = data.isValidUtf8() ? QString::fromUtf8(data) : QStringLiteral("unable to decode");
    // The reply quotes the user's text: its size always, the excerpt only with private logging on.
    qCInfo(lcAI, "Extract-todos raw response (%ld bytes): %s", long(data.size()),
           logText(prefixCharacters(raw, 500)).constData());

    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        qCCritical(lcAI, "Failed to parse extract-todos response as JSON. Raw: %s",
                   logText(prefixCharacters(raw, 200)).constData());
        throw AIClientError::withMessage(AIClientError::decodingError, QStringLiteral("Invalid JSON response"));
    }
    const QJsonObject o = doc.object();
    if (const std::optional<QString> error = stringValue(o, "error")) {
        qCCritical(lcAI, "Extract-todos error: %s", logText(*error).constData());
        const QString lower = error->toLower();
        if (lower.contains(QLatin1String("unauthorized")))
            throw AIClientError::make(AIClientError::unauthorized);
        if (lower.contains(QLatin1String("rate limit")))
            throw AIClientError::make(AIClientError::rateLimited);
        // Other errors, blocked content and overlong input included, keep the server's words under
        // badRequest.
        throw AIClientError::withMessage(AIClientError::badRequest, *error);
    }

    const QJsonValue todos = o.value(QLatin1String("todos"));
    if (todos.isArray()) {
        const QJsonArray array = todos.toArray();
        // Two list forms are accepted: objects with a text and perhaps a due date, or plain
        // strings. An empty array satisfies both tests and returns an empty list; a mixed array
        // satisfies neither and falls through to the log line at the end.
        const bool allObjects = std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isObject(); });
        const bool allStrings = std::all_of(array.begin(), array.end(), [](const QJsonValue &v) { return v.isString(); });
        QList<ExtractedTodoItem> items;
        if (allObjects) {
            for (const QJsonValue &v : array) {
                // Items without text are skipped and the rest kept: two objects of which one has
                // an empty text give one item.
                if (std::optional<ExtractedTodoItem> item = parseTodoItem(v.toObject()))
                    items.append(*item);
            }
            return items;
        }
        if (allStrings) {
            for (const QJsonValue &v : array) {
                if (!v.toString().isEmpty())
                    items.append(ExtractedTodoItem{v.toString(), std::nullopt});
            }
            return items;
        }
    }
    // A reply without a usable list is logged but does not throw, so the caller sees it as no
    // tasks found.
    qCCritical(lcAI, "No todos array in response");
    return {};
}

// ---- operations --------------------------------------------------------------------------------

void AIClient::addTextOptions(QJsonObject &body, std::optional<WritingStyle> style) const
{
    if (style)
        body.insert(QStringLiteral("style"), WritingStyles::rawValue(*style));
    // A client without preferences still works; its requests just carry no dictionary.
    if (!m_env.defaults)
        return;
    // Read at every request, so a change in the Dictionary tab applies to the next one.
    const SharedSettingsService dictionary(m_env.defaults);
    const QStringList words = dictionary.customDictionaryWords();
    // Empty collections are left out of the body instead of being sent as empty values.
    if (!words.isEmpty())
        body.insert(QStringLiteral("customWords"), QJsonArray::fromStringList(words));
    const QMap<QString, QString> replacements = dictionary.customReplacements();
    if (!replacements.isEmpty()) {
        QJsonObject map;
        for (auto it = replacements.begin(); it != replacements.end(); ++it)
            map.insert(it.key(), it.value());
        body.insert(QStringLiteral("customReplacements"), map);
    }
}

// The parameters are taken by value so that they live in the coroutine's frame across the awaits;
// makeBody refers to them. The other operations rely on the same.
QCoro::Task<QString> AIClient::improveText(QString text, QString language, std::optional<WritingStyle> style,
                                           CancelToken::Ptr cancel)
{
    const int characters = countCharacters(text);
    qCInfo(lcAI, "Starting text improvement for %ld characters in %s, style: %s", long(characters),
           logText(language).constData(), styleName(style).constData());
    // Runs before anything is awaited, so a text that is too long costs no token lookup, no slot
    // and no request.
    checkTextLength(characters);
    // Named arguments: GCC 12 destroys some temporaries passed to a coroutine twice.
    const QString path = QStringLiteral("/api/improve-text");
    const std::function<QJsonObject()> makeBody = [&] {
        QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("languages"), language}};
        addTextOptions(body, style);
        return body;
    };
    const QByteArray data = co_await runPipeline(path, makeBody, requestTimeout, 2, cancel);
    const QString result = parseTextResponse(data);
    // Counts the words the user sent, not those of the result. A failed request or an unusable
    // reply throws before this point and is not counted.
    if (m_env.usage)
        m_env.usage->recordImprovement(countWords(text));
    qCInfo(lcAI, "Text improvement completed successfully");
    co_return result;
}

QCoro::Task<QString> AIClient::translate(QString text, QString targetLanguage, std::optional<WritingStyle> style,
                                         CancelToken::Ptr cancel)
{
    const int characters = countCharacters(text);
    qCInfo(lcAI, "Starting translation for %ld characters to %s, style: %s", long(characters),
           logText(targetLanguage).constData(), styleName(style).constData());
    checkTextLength(characters);
    // Named arguments: GCC 12 destroys some temporaries passed to a coroutine twice.
    const QString path = QStringLiteral("/api/translate-text");
    const std::function<QJsonObject()> makeBody = [&] {
        // This endpoint takes the language under "targetLanguage", while improve and enhance send
        // it as "languages".
        QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("targetLanguage"), targetLanguage}};
        addTextOptions(body, style);
        return body;
    };
    const QByteArray data = co_await runPipeline(path, makeBody, requestTimeout, 2, cancel);
    const QString result = parseTextResponse(data);
    if (m_env.usage)
        m_env.usage->recordTranslation(countWords(text));
    qCInfo(lcAI, "Translation completed successfully");
    co_return result;
}

QCoro::Task<EnhanceResult> AIClient::enhance(QString text, QString language, std::optional<WritingStyle> style,
                                             CancelToken::Ptr cancel)
{
    const int characters = countCharacters(text);
    qCInfo(lcAI, "Starting text enhancement for %ld characters in %s, style: %s", long(characters),
           logText(language).constData(), styleName(style).constData());
    checkTextLength(characters);
    // Named arguments: GCC 12 destroys some temporaries passed to a coroutine twice.
    const QString path = QStringLiteral("/api/enhance-text");
    const std::function<QJsonObject()> makeBody = [&] {
        QJsonObject body{{QStringLiteral("text"), text}, {QStringLiteral("languages"), language}};
        addTextOptions(body, style);
        return body;
    };
    const QByteArray data = co_await runPipeline(path, makeBody, requestTimeout, 2, cancel);
    const EnhanceResult result = parseEnhanceResponse(data);
    // A text that the server left as it was does not count as an enhancement.
    if (!result.unchanged && m_env.usage)
        m_env.usage->recordEnhancement(countWords(text));
    qCInfo(lcAI, "Text enhancement completed successfully, unchanged: %s", result.unchanged ? "true" : "false");
    co_return result;
}

QCoro::Task<AskAIResult> AIClient::askAI(QString prompt, std::optional<QString> contextText, QString language,
                                         QString appCategory, QString platform, CancelToken::Ptr cancel)
{
    const int characters = countCharacters(prompt);
    qCInfo(lcAI, "Starting Ask AI for %ld characters, app: %s, platform: %s", long(characters),
           logText(appCategory).constData(), logText(platform).constData());
    checkPrompt(characters);
    // Named arguments: GCC 12 destroys some temporaries passed to a coroutine twice.
    const QString path = QStringLiteral("/api/ask-ai");
    const std::function<QJsonObject()> makeBody = [&] {
        QJsonObject body{{QStringLiteral("prompt"), prompt},
                         {QStringLiteral("language"), language},
                         {QStringLiteral("appCategory"), appCategory},
                         {QStringLiteral("platform"), platform}};
        // Without a context the key is absent; an empty context is still sent, as an empty text.
        if (contextText)
            body.insert(QStringLiteral("contextText"), *contextText);
        return body;
    };
    // One retry instead of two, and a timeout of its own; the text operations use requestTimeout.
    const QByteArray data = co_await runPipeline(path, makeBody, askAITimeout, 1, cancel);
    const AskAIResult result = parseAskAIResponse(data);
    if (m_env.usage)
        m_env.usage->recordAskAI();
    // Here the words of the answer are counted, and only for the log; recordAskAI() takes no
    // count.
    const int words = countWords(result.result);
    qCInfo(lcAI, "Ask AI output: %ld words", long(words));
    qCInfo(lcAI, "Ask AI completed successfully, intent: %s, output words: %ld",
           result.intent ? logText(*result.intent).constData() : "unknown", long(words));
    co_return result;
}

QCoro::Task<AskAIResult> AIClient::askAIVision(QString prompt, QByteArray image, QString mimeType,
                                               QString language, QString platform, CancelToken::Ptr cancel)
{
    const int characters = countCharacters(prompt);
    qCInfo(lcAI, "Starting Ask AI with Image for %ld characters, image size: %ld bytes", long(characters),
           long(image.size()));
    checkPrompt(characters);
    // Checked before the image is encoded. Base64 turns 3 bytes into 4 characters, so an image of
    // exactly 10485760 bytes passes and takes 13981016 characters in the body.
    if (image.size() > kImageLimit) {
        qCCritical(lcAI, "Image too large: %ld bytes", long(image.size()));
        throw AIClientError::withMessage(AIClientError::badRequest, QStringLiteral("Image too large (maximum 10MB)"));
    }
    // Named arguments: GCC 12 destroys some temporaries passed to a coroutine twice.
    const QString path = QStringLiteral("/api/ask-ai-vision");
    const std::function<QJsonObject()> makeBody = [&] {
        // JSON cannot carry raw bytes, hence Base64. Encoding takes place once per call, because
        // retries reuse the built request.
        const QJsonObject imageObject{{QStringLiteral("data"), QString::fromLatin1(image.toBase64())},
                                      {QStringLiteral("mimeType"), mimeType}};
        return QJsonObject{{QStringLiteral("prompt"), prompt},
                           {QStringLiteral("image"), imageObject},
                           {QStringLiteral("language"), language},
                           {QStringLiteral("platform"), platform}};
    };
    const QByteArray data = co_await runPipeline(path, makeBody, requestTimeout, 1, cancel);
    const AskAIResult result = parseAskAIResponse(data);
    if (m_env.usage)
        m_env.usage->recordAskAI();
    const int words = countWords(result.result);
    qCInfo(lcAI, "Ask AI Vision output: %ld words", long(words));
    qCInfo(lcAI, "Ask AI with Image completed successfully, output words: %ld", long(words));
    co_return result;
}

QCoro::Task<QList<ExtractedTodoItem>> AIClient::extractTodos(QString text, CancelToken::Ptr cancel)
{
    const int characters = countCharacters(text);
    qCInfo(lcAI, "Starting to-do extraction for %ld characters", long(characters));
    const int words = countWords(text);
    // Two words fail and three pass. The word count is kept for the usage record below.
    if (words <= 2) {
        qCCritical(lcAI, "Text too short for extraction: %ld words", long(words));
        throw AIClientError::withMessage(AIClientError::badRequest, QStringLiteral("Text too short (minimum 3 words)"));
    }
    checkTextLength(characters);
    // Named arguments: GCC 12 destroys some temporaries passed to a coroutine twice.
    const QString path = QStringLiteral("/api/extract-todos");
    const std::function<QJsonObject()> makeBody = [&] { return QJsonObject{{QStringLiteral("text"), text}}; };
    const QByteArray data = co_await runPipeline(path, makeBody, requestTimeout, 2, cancel);
    const QList<ExtractedTodoItem> items = parseExtractTodosResponse(data);
    // An extraction is recorded as an improvement with the words of the input, even when no task
    // was found.
    if (m_env.usage)
        m_env.usage->recordImprovement(words);
    qCInfo(lcAI, "To-do extraction completed: %ld tasks found", long(items.size()));
    co_return items;
}
