#pragma once

#include <QString>

class Analytics;

// The product-analytics events with fixed property sets. Sends through the shared client,
// or the one given to setClient (tests).
class AnalyticsService {
public:
    static void trackAppOpened();
    static void trackDictationCompleted(qint64 wordCount, double durationSeconds);
    static void trackTTSPlayed(const QString &mode, qint64 wordCount);

    // The application's version for "app_opened": "unknown" when none is set.
    static QString appVersion();
    static void setClient(Analytics *client);

private:
    static Analytics *client();
};
