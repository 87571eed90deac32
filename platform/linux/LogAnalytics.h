#pragma once

#include "platform/Analytics.h"

// No analytics service is chosen yet: events go to the debug log (names and property keys with
// their values; callers never pass user text).
class LogAnalytics : public Analytics {
public:
    void setup(const QString &projectKey, const QString &host) override;
    void identify(const QString &distinctId, const QVariantMap &properties) override;
    void reset() override;
    void capture(const QString &event, const QVariantMap &properties) override;
};
