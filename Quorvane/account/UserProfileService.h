#pragma once

#include "UserProfileServiceProtocol.h"

class Clock;
class PostgrestClient;
class TokenRefresher;

// Reads and marks the user's "user_profiles" row as the signed-in user (the session owner's token).
class UserProfileService final : public UserProfileServiceProtocol {
public:
    UserProfileService(PostgrestClient *tables, TokenRefresher *session, Clock *clock);
    static UserProfileService &shared();

    QCoro::Task<std::optional<UserProfile>> fetchProfile(QString userId) override;
    QCoro::Task<void> completeOnboarding(QString userId) override;

    // The PATCH body: exactly has_completed_onboarding, onboarded_at and updated_at.
    static QJsonObject onboardingUpdate(const QDateTime &onboardedAt, const QDateTime &updatedAt);

private:
    QCoro::Task<QString> token();

    PostgrestClient *m_tables;
    TokenRefresher *m_session;
    Clock *m_clock;
};
