#pragma once

#include "home/HomeSession.h"

class AuthViewModel;

// The home window's account: the shared auth view model seen as what the window needs of it.
class AccountSession : public HomeSession {
    Q_OBJECT
public:
    explicit AccountSession(AuthViewModel *auth, QObject *parent = nullptr);
    AuthState authState() const override;
    std::optional<bool> hasCompletedOnboarding() const override;
    QCoro::Task<void> checkAuthState() override;
    QCoro::Task<void> completeOnboarding() override;
    AuthViewModel *auth() const { return m_auth; }

private:
    AuthViewModel *m_auth;
};
