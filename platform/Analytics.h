#pragma once

#include <QString>
#include <QVariantMap>

// Product analytics client. No service is chosen for this product, so the Linux client only
// writes events to the debug log; it never carries user text.
class Analytics {
public:
    virtual ~Analytics() = default;
    virtual void setup(const QString &projectKey, const QString &host) = 0;
    virtual void identify(const QString &distinctId, const QVariantMap &properties = {}) = 0;
    virtual void reset() = 0;
    virtual void capture(const QString &event, const QVariantMap &properties = {}) = 0;
};
