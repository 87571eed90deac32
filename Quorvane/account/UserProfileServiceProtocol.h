#pragma once

#include "UserProfile.h"

#include <QCoro/QCoroTask>
#include <optional>

// The profile row of a user. Both calls throw on transport, status and decoding failures.
class UserProfileServiceProtocol {
public:
    virtual ~UserProfileServiceProtocol() = default;
    // None only when the backend says the user has no row.
    virtual QCoro::Task<std::optional<UserProfile>> fetchProfile(QString userId) = 0;
    // Fails when no row matched: an onboarding mark that reached no row was not saved.
    virtual QCoro::Task<void> completeOnboarding(QString userId) = 0;
};
