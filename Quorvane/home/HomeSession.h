#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <optional>

// What the home window needs of the account: whether someone is signed in, whether their
// profile says onboarding is done, the session check and the end of onboarding.
class HomeSession : public QObject {
    Q_OBJECT
public:
    enum class AuthState { unknown, authenticated, unauthenticated };

    using QObject::QObject;
    virtual AuthState authState() const = 0;
    // The profile's hasCompletedOnboarding; none while there is no profile.
    virtual std::optional<bool> hasCompletedOnboarding() const = 0;
    // Both never throw; failures are the account's to log.
    virtual QCoro::Task<void> checkAuthState() = 0;
    virtual QCoro::Task<void> completeOnboarding() = 0;

Q_SIGNALS:
    // authState or the profile changed.
    void changed();
};
