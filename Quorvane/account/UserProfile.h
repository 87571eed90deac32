#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMetaType>
#include <QString>
#include <optional>

// One row of "user_profiles": whether the user has finished onboarding.
class UserProfile {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString userId MEMBER userId CONSTANT)
    Q_PROPERTY(bool hasCompletedOnboarding MEMBER hasCompletedOnboarding CONSTANT)
public:
    QString id;
    QString userId;
    bool hasCompletedOnboarding = false;
    std::optional<QDateTime> onboardedAt;
    std::optional<QDateTime> createdAt;
    std::optional<QDateTime> updatedAt;

    // "id" (text), "user_id" (text) and "has_completed_onboarding" (Bool)
    // are required; each date may be absent or null, but any other value fails the whole row.
    static std::optional<UserProfile> fromJson(const QJsonObject &row);
    QJsonObject toJson() const;

    bool operator==(const UserProfile &o) const
    {
        return id == o.id && userId == o.userId && hasCompletedOnboarding == o.hasCompletedOnboarding &&
               onboardedAt == o.onboardedAt && createdAt == o.createdAt && updatedAt == o.updatedAt;
    }
    bool operator!=(const UserProfile &o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(UserProfile)
