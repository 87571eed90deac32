#include "BackendSettings.h"

#include "platform/Preferences.h"

#include <QHostAddress>
#include <QUrl>

const char *BackendSettings::defaultPublicKey()
{
    return "eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJleHAiOjIwODI3NTg0MDAsImlhdCI6MTc2NzIyNTYwMCwiaXNzIjoicXVvcnZhbmUtc3"
           "RhbmRpbiIsInJlZiI6ImxvY2FsIiwicm9sZSI6ImFub24ifQ.1DCMrOD3CNPZiQSg_vsGYnmjRS8HZwgpvt_KuoFga8o";
}

BackendSettings BackendSettings::read(const Preferences *defaults)
{
    QStringList notText;
    const auto text = [defaults, &notText](const char *key, const char *fallback) {
        std::optional<QString> v = defaults ? defaults->stringValue(QString::fromLatin1(key)) : std::nullopt;
        if (!v && defaults && defaults->contains(QString::fromLatin1(key)))
            notText << QString::fromLatin1(key);
        return v && !v->trimmed().isEmpty() ? v->trimmed() : QString::fromLatin1(fallback);
    };
    BackendSettings s{text(backendURLKey, defaultBackendURL), text(publicKeyKey, defaultPublicKey()),
                      text(aiProxyBaseURLKey, defaultAIProxyBaseURL), {}};
    s.notText = notText;
    return s;
}

namespace {
enum class Place { local, remote, unusable };

Place placeOf(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return Place::unusable;
    const QString host = url.host().toLower();
    const QHostAddress address(host);
    const bool loopback = host == QLatin1String("localhost") || (!address.isNull() && address.isLoopback());
    const QString scheme = url.scheme().toLower();
    if (loopback && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
        return Place::local;
    if (scheme == QLatin1String("https"))
        return Place::remote;
    return Place::unusable;
}
} // namespace

std::optional<QString> BackendSettings::deploymentProblem() const
{
    // Its default is another server than the one meant.
    if (!notText.isEmpty())
        return QStringLiteral("\"%1\" must be a text").arg(notText.first());
    const Place backend = placeOf(backendURL);
    const Place proxy = placeOf(aiProxyBaseURL);
    if (backend == Place::unusable)
        return QStringLiteral("\"backendURL\" must be an https address, or http on this machine");
    if (proxy == Place::unusable)
        return QStringLiteral("\"aiProxyBaseURL\" must be an https address, or http on this machine");
    if (backend != proxy)
        return QStringLiteral("\"backendURL\" and \"aiProxyBaseURL\" must both be on this machine or both be "
                              "https addresses elsewhere");
    return std::nullopt;
}
