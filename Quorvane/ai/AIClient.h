#pragma once

#include "ai/AIClientError.h"
#include "ai/WritingStyle.h"
#include "net/Http.h"

#include "platform/CancelToken.h"
#include "platform/TextCount.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QCoro/QCoroTask>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Clock;
class TokenStoreProtocol;
class Preferences;
class TokenRefresher;
class UsageStatsService;

struct EnhanceResult {
    QString result;
    bool unchanged = false;
    std::optional<QString> reason;
};

struct AskAIResult {
    QString result;
    std::optional<QString> intent;
};

// A to-do found by the AI proxy, on its way to the to-do list.
struct ExtractedTodoItem {
    QString text;
    std::optional<QDateTime> dueDate; // local midnight of the day the reply named

    bool operator==(const ExtractedTodoItem &o) const { return text == o.text && dueDate == o.dueDate; }
};


// What the app model calls on its shared client. Extract to-dos runs on a client of its own.
class AIClientProtocol {
public:
    virtual ~AIClientProtocol() = default;
    virtual QCoro::Task<QString> improveText(QString text, QString language, std::optional<WritingStyle> style,
                                             CancelToken::Ptr cancel = {}) = 0;
    virtual QCoro::Task<QString> translate(QString text, QString targetLanguage, std::optional<WritingStyle> style,
                                           CancelToken::Ptr cancel = {}) = 0;
    virtual QCoro::Task<EnhanceResult> enhance(QString text, QString language, std::optional<WritingStyle> style,
                                               CancelToken::Ptr cancel = {}) = 0;
    virtual QCoro::Task<AskAIResult> askAI(QString prompt, std::optional<QString> contextText, QString language,
                                           QString appCategory, QString platform, CancelToken::Ptr cancel = {}) = 0;
    virtual QCoro::Task<AskAIResult> askAIVision(QString prompt, QByteArray image, QString mimeType, QString language,
                                                 QString platform, CancelToken::Ptr cancel = {}) = 0;
};

// The client of the AI proxy service. Runs on the main thread; every wait goes through the Clock.
// The client must outlive the calls made on it (its owner keeps it for the whole call).
class AIClient final : public QObject, public AIClientProtocol {
    Q_OBJECT
public:
    using TokenRefreshHandler = std::function<QCoro::Task<std::optional<QString>>()>;
    // Lends the session's access token (none: nobody signed in); throws AuthError when it cannot
    // be known now. Without one the client reads the token store at each request.
    using AccessTokenProvider = std::function<QCoro::Task<std::optional<QString>>()>;

    // What the client needs of the rest of the system besides its three construction arguments.
    struct Environment {
        Clock *clock = nullptr;
        Preferences *defaults = nullptr;      // base URL setting and the custom dictionary
        UsageStatsService *usage = nullptr;
        // Tests shorten the transfer time-outs; zero keeps the real ones.
        std::chrono::milliseconds timeoutOverride{0};

        // Built from the installed platform and the shared counters.
        static Environment current();
    };

    // The user defaults key holding the proxy's base URL, and its default: the local stand-in.
    static constexpr const char *baseURLKey = "aiProxyBaseURL";
    static constexpr const char *defaultBaseURL = "http://127.0.0.1:8790";

    AIClient(TokenStoreProtocol *tokenStore, HttpTransport *transport,
             TokenRefreshHandler tokenRefreshHandler, Environment env, QObject *parent = nullptr);

    // The app model's shared client: shared token store, shared transport, a handler that asks the
    // refresher (none when refresher is null).
    static std::unique_ptr<AIClient> makeSharedClient(TokenRefresher *refresher);
    // A fresh, unpaced client for one to-do extraction.
    static std::unique_ptr<AIClient> makeExtractionClient(TokenStoreProtocol *tokenStore,
                                                          TokenRefresher *refresher);
    // The proxy's URL for path from the base URL setting; none when it cannot be formed or is not
    // https (plain http is accepted only for a server on this machine).
    static std::optional<QUrl> endpointURL(const Preferences *defaults, const QString &path);
    // The whole-exchange limit of each send: 60 s, 45 s for ask AI.
    static constexpr std::chrono::milliseconds requestTimeout{60000};
    static constexpr std::chrono::milliseconds askAITimeout{45000};
    // Far above any real answer (a 30,000-character text), far below what hurts.
    static constexpr qint64 maxReplyBytes = 4 * 1024 * 1024;

    QCoro::Task<QString> improveText(QString text, QString language, std::optional<WritingStyle> style,
                                     CancelToken::Ptr cancel = {}) override;
    QCoro::Task<QString> translate(QString text, QString targetLanguage, std::optional<WritingStyle> style,
                                   CancelToken::Ptr cancel = {}) override;
    QCoro::Task<EnhanceResult> enhance(QString text, QString language, std::optional<WritingStyle> style,
                                       CancelToken::Ptr cancel = {}) override;
    QCoro::Task<AskAIResult> askAI(QString prompt, std::optional<QString> contextText, QString language,
                                   QString appCategory, QString platform, CancelToken::Ptr cancel = {}) override;
    QCoro::Task<AskAIResult> askAIVision(QString prompt, QByteArray image, QString mimeType, QString language,
                                         QString platform, CancelToken::Ptr cancel = {}) override;
    QCoro::Task<QList<ExtractedTodoItem>> extractTodos(QString text, CancelToken::Ptr cancel = {});

    // A request ready to send: the envelope plus its JSON body.
    using Request = HttpRequest;

    // Waits for this client's next request slot (at least 0.5 s after the previous one).
    QCoro::Task<void> waitForRateLimit(CancelToken::Ptr cancel = {});
    // Sends with retries, back-off and one token refresh; returns the body of a 200 reply.
    QCoro::Task<QByteArray> performRequest(Request request, int maxRetries, CancelToken::Ptr cancel = {});

    // Reply readers (a 200 reply's body).
    static QString parseTextResponse(const QByteArray &data);
    static EnhanceResult parseEnhanceResponse(const QByteArray &data);
    static AskAIResult parseAskAIResponse(const QByteArray &data);
    static QList<ExtractedTodoItem> parseExtractTodosResponse(const QByteArray &data);

    bool hasTokenRefreshHandler() const { return bool(m_tokenRefreshHandler); }
    void setAccessTokenProvider(AccessTokenProvider provider) { m_accessTokenProvider = std::move(provider); }
    bool hasAccessTokenProvider() const { return bool(m_accessTokenProvider); }
    HttpTransport *transport() const { return m_transport; }
    TokenStoreProtocol *tokenStore() const { return m_tokenStore; }

private:
    struct SendResult;
    QCoro::Task<SendResult> send(HttpRequest request, CancelToken::Ptr cancel);
    // The access token to send; throws unauthorized when nobody is signed in, keyringUnavailable
    // when the token store cannot be read.
    QCoro::Task<QString> accessToken();
    Request buildRequest(const QString &path, const QJsonObject &body, std::chrono::milliseconds timeout,
                         const QString &token) const;
    void addTextOptions(QJsonObject &body, std::optional<WritingStyle> style) const;
    // Token read, pacing, building (the body is made after pacing) and the send loop.
    QCoro::Task<QByteArray> runPipeline(QString path, std::function<QJsonObject()> makeBody,
                                        std::chrono::milliseconds timeout, int maxRetries, CancelToken::Ptr cancel);

    TokenStoreProtocol *m_tokenStore;
    HttpTransport *m_transport;
    TokenRefreshHandler m_tokenRefreshHandler;
    AccessTokenProvider m_accessTokenProvider;
    Environment m_env;
    // Monotonic time of the last reserved request slot; none until the first request.
    std::optional<qint64> m_lastRequestTime;
};
