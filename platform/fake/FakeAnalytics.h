/*
 * Keeps analytics calls in memory: the latest key, host and identity, a reset count, and the
 * events in call order. reset() forgets the identity but leaves earlier events in place.
 */
#pragma once

#include "platform/Analytics.h"

#include <QList>
#include <QPair>

class FakeAnalytics : public Analytics {
public:
    void setup(const QString &key, const QString &host) override { projectKey = key; this->host = host; }
    void identify(const QString &id, const QVariantMap &) override { identifiedAs = id; }
    void reset() override { identifiedAs.clear(); ++resets; }
    void capture(const QString &event, const QVariantMap &properties) override { events.append({event, properties}); }

    QString projectKey, host, identifiedAs;
    int resets = 0;
    QList<QPair<QString, QVariantMap>> events;
};
