#pragma once

#include "CustomShortcutError.h"
#include "CustomShortcutServiceProtocol.h"

#include <QObject>
#include <chrono>

class Clock;
class HttpTransport;
class NotificationCenter;
class PostgrestClient;
class PostgrestQuery;
class TokenRefresher;
struct HttpRequest;
struct HttpResponse;

// The user's prompts: the one reader and writer of the backend's "custom_shortcuts" table, and the
// runner of a prompt through the AI proxy's "/api/custom-shortcut". Every view and the app model
// read the list held here. After each successful create, update and delete it posts
// "customShortcutsDidChange"; a fetch that replaced the list emits shortcutsFetched.
class CustomShortcutService : public QObject, public CustomShortcutServiceProtocol {
    Q_OBJECT
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(int count READ count NOTIFY shortcutsChanged)
public:
    struct Endpoints {
        QString backendURL;
        QString publicKey;
        QString aiProxyBaseURL;
    };
    static constexpr std::chrono::milliseconds tableTimeout{60000};
    static constexpr std::chrono::milliseconds runTimeout{45000};

    CustomShortcutService(HttpTransport *transport, TokenRefresher *session, Clock *clock, Endpoints endpoints,
                          NotificationCenter *notifications, QObject *parent = nullptr);
    ~CustomShortcutService() override;
    static CustomShortcutService &shared();

    QList<CustomShortcut> shortcuts() const override { return m_shortcuts; }
    int count() const { return int(m_shortcuts.size()); }
    bool isLoading() const { return m_fetchesInFlight > 0; }
    // The failure of the last fetch, cleared when a fetch starts.
    std::optional<CustomShortcutError> error() const { return m_error; }

    // Never throws: the outcome is the list, error and isLoading.
    QCoro::Task<void> fetchShortcuts() override;
    // Returns the row as the backend stored it. Throws CustomShortcutError, NetworkError, AuthError
    // (the keyring cannot be read) or CustomShortcutDecodingError.
    QCoro::Task<CustomShortcut> createShortcut(QString name, QString prompt, QString icon, QString color,
                                               std::optional<quint32> keyCode, std::optional<quint32> keyModifiers);
    QCoro::Task<void> updateShortcut(CustomShortcut shortcut);
    QCoro::Task<void> deleteShortcut(CustomShortcut shortcut);
    QCoro::Task<QString> executeShortcut(CustomShortcut shortcut, QString text, std::optional<QString> languagePhrase,
                                         CancelToken::Ptr cancel = {}) override;
    void observeFetches(QObject *context, std::function<void()> fn) override;
    void clear() override;

    // The request bodies, exactly as sent (names and prompts cut to their limits).
    static QJsonObject createBody(const QString &name, const QString &prompt, const QString &icon, const QString &color,
                                  std::optional<quint32> keyCode, std::optional<quint32> keyModifiers);
    static QJsonObject updateBody(const CustomShortcut &shortcut, const QDateTime &now);

Q_SIGNALS:
    void shortcutsChanged();
    // A fetch replaced the list.
    void shortcutsFetched();
    void isLoadingChanged();

private:
    QCoro::Task<QString> accessToken();
    QCoro::Task<HttpResponse> sendTable(QByteArray method, PostgrestQuery query, std::optional<QJsonObject> body);
    void setShortcuts(const QList<CustomShortcut> &list);
    void changed();

    HttpTransport *m_transport;
    TokenRefresher *m_session;
    Clock *m_clock;
    Endpoints m_endpoints;
    NotificationCenter *m_notifications;
    std::unique_ptr<PostgrestClient> m_tables;

    QList<CustomShortcut> m_shortcuts;
    std::optional<CustomShortcutError> m_error;
    int m_fetchesInFlight = 0;
    // A fetch's reply is taken only when no later fetch started and nothing changed since it was sent.
    quint64 m_fetchGeneration = 0;
    quint64 m_changeGeneration = 0;
};
