/*
 * Reads the two server addresses and the public key from the preferences, then judges whether they
 * can be used together. Reading reports no failure itself: entries that are not text are noted in
 * notText, and deploymentProblem looks at that list before any address. Each address is then
 * sorted as local or remote, and the pair passes only when both fall in the same place.
 */
#include "BackendSettings.h"

#include "platform/Preferences.h"

#include <QHostAddress>
#include <QUrl>
#include <variant>

const char *BackendSettings::defaultPublicKey()
{
    return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjIwODI3NTg0MDAsImlhdCI6MTc2NzIyNTYwMCwiaXNzIjoicXVvcnZhbmUtc3"
           "RhbmRpbiIsInJlZiI6ImxvY2FsIiwicm9sZSI6ImFub24ifQ.1DCMrOD3CNPZiQSg_vsGYnmjRS8HZwgpvt_KuoFga8o";
}

BackendSettings BackendSettings::read(const Preferences *defaults)
{
    QStringList notText;
    const auto text = [defaults, &notText](const char *key, const char *fallback) {
        const QString name = QString::fromLatin1(key);
        // Only an absent entry, or null preferences, gives the fallback. A blank entry stays
        // blank, so deploymentProblem refuses it instead of the default server being used
        // unnoticed.
        if (!defaults || !defaults->holdsEntry(name))
            return QString::fromLatin1(fallback);
        const std::optional<QString> v = defaults->stringValue(name);
        if (!v)
            notText << name;
        // An unreadable entry becomes empty too; its name in notText is what tells it from a blank
        // one.
        return v.value_or(QString()).trimmed();
    };
    BackendSettings s{text(backendURLKey, defaultBackendURL), text(publicKeyKey, defaultPublicKey()),
                      text(aiProxyBaseURLKey, defaultAIProxyBaseURL), {}};
    s.notText = notText;
    return s;
}

namespace {
enum class Place { local, remote, unusable };

Place placeOf(const QUrl &url)
{
    if (!url.isValid() || url.host().isEmpty())
        return Place::unusable;
    const QString host = url.host().toLower();
    const QHostAddress address(host);
    const bool loopback = host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    const QString scheme = url.scheme().toLower();
    // Tested before the https rule, so https on localhost is local and cannot be paired with a
    // remote server.
    if (loopback && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return Place::local;
    if (scheme == QLatin1String("https"))
        return Place::remote;
    return Place::unusable;
}

// Where the address is, or why it cannot be used.
std::variant<Place, QString> checkAddress(const char *key, const QString &text)
{
    // Strict parsing makes a malformed address invalid instead of repairing it; placeOf then finds
    // it unusable, as it does a blank one without a host.
    const QUrl url(text, QUrl::StrictMode);
    const Place place = placeOf(url);
    if (place == Place::unusable)
        return QStringLiteral("\"%1\" must be an https address, or http on this machine").arg(QLatin1String(key));
    // Request paths are appended to the address: after a query or a fragment they would not be paths.
    if (url.hasQuery() || url.hasFragment())
        return QStringLiteral("\"%1\" must be an address without a query (?) or a fragment (#)").arg(QLatin1String(key));
    // No server listens on port 0: every request would fail, blaming the server.
    if (url.port() == 0)
        return QStringLiteral("\"%1\" must not name port 0").arg(QLatin1String(key));
    return place;
}
} // namespace

std::optional<QString> BackendSettings::deploymentProblem() const
{
    // Its default is another server than the one meant.
    if (!notText.isEmpty())
        return QStringLiteral("\"%1\" must be a text").arg(notText.first());
    const std::variant<Place, QString> backendPlace = checkAddress(backendURLKey, backendURL);
    if (const QString *problem = std::get_if<QString>(&backendPlace))
        return *problem;
    const std::variant<Place, QString> proxyPlace = checkAddress(aiProxyBaseURLKey, aiProxyBaseURL);
    if (const QString *problem = std::get_if<QString>(&proxyPlace))
        return *problem;
    // Both variants hold a Place here, as a problem text has already been returned, so std::get
    // cannot throw.
    const Place backend = std::get<Place>(backendPlace);
    const Place proxy = std::get<Place>(proxyPlace);
    if (publicKey.isEmpty())
        return QStringLiteral("\"backendPublicKey\" must be the project's public key, not blank");
    if (backend != proxy)
        return QStringLiteral("\"backendURL\" and \"aiProxyBaseURL\" must both be on this machine or both be "
                              "https addresses elsewhere");
    return std::nullopt;
}
