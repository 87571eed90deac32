/*
 * Names the analytics events, fills in their properties and hands them to one client. Each track
 * method looks the client up when called, so a change through setClient applies from the next
 * event on.
 */
#include "AnalyticsService.h"

#include "platform/Analytics.h"
#include "platform/Platform.h"

#include <QCoreApplication>
#include <QSysInfo>
#include <QVariantMap>

namespace {
// Not owned: nothing here deletes it, so whoever sets a client keeps it alive while events may be
// sent.
Analytics *g_client = nullptr;
}

void AnalyticsService::setClient(Analytics *client)
{
    g_client = client;
}

Analytics *AnalyticsService::client()
{
    // Null means no override, so setClient(nullptr) goes back to the platform's client.
    return g_client ? g_client : Platform::current().analytics;
}

QString AnalyticsService::appVersion()
{
    const QString v = QCoreApplication::applicationVersion();
    return v.isEmpty() ? QStringLiteral("unknown") : v;
}

void AnalyticsService::trackAppOpened()
{
    client()->capture(QStringLiteral("app_opened"),
                      {{QStringLiteral("app_version"), appVersion()},
                       {QStringLiteral("os_version"), QSysInfo::prettyProductName()}});
}

void AnalyticsService::trackDictationCompleted(qint64 wordCount, double durationSeconds)
{
    // The duration is sent in seconds, fraction included, and the word count as an int.
    client()->capture(QStringLiteral("dictation_completed"),
                      {{QStringLiteral("duration_s"), QVariant(durationSeconds)},
                       {QStringLiteral("word_count"), QVariant::fromValue<int>(int(wordCount))}});
}

void AnalyticsService::trackTTSPlayed(const QString &mode, qint64 wordCount)
{
    client()->capture(QStringLiteral("tts_played"),
                      {{QStringLiteral("mode"), mode},
                       {QStringLiteral("word_count"), QVariant::fromValue<int>(int(wordCount))}});
}
