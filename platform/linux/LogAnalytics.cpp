/*
 * Turns each analytics call into one debug message and keeps no state, so the calls may come in
 * any order.
 */
#include "LogAnalytics.h"
#include "platform/Log.h"

#include <QJsonDocument>
#include <QJsonObject>

void LogAnalytics::setup(const QString &projectKey, const QString &host)
{
    qCDebug(lcGeneral, "Analytics: configured (%s)", projectKey.isEmpty() ? "disabled" : "log only");
}

void LogAnalytics::identify(const QString &distinctId, const QVariantMap &)
{
    qCDebug(lcGeneral, "Analytics: identify %s", logText(distinctId).constData());
}

void LogAnalytics::reset()
{
    qCDebug(lcGeneral, "Analytics: reset");
}

void LogAnalytics::capture(const QString &event, const QVariantMap &properties)
{
    // The temporary JSON bytes live until the whole statement ends, so the pointer stays valid.
    qCDebug(lcGeneral, "Analytics: %s %s", qPrintable(event),
            QJsonDocument(QJsonObject::fromVariantMap(properties)).toJson(QJsonDocument::Compact).constData());
}
