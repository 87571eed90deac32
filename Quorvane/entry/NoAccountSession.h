#pragma once

#include "home/HomeSession.h"

// Stands in until sign-in exists: the check finds no one signed in, so the home window shows its
// sign-in screen.
class NoAccountSession : public HomeSession {
    Q_OBJECT
public:
    using HomeSession::HomeSession;
    AuthState authState() const override { return m_state; }
    std::optional<bool> hasCompletedOnboarding() const override { return std::nullopt; }
    QCoro::Task<void> checkAuthState() override;
    QCoro::Task<void> completeOnboarding() override { co_return; }

private:
    AuthState m_state = AuthState::unknown;
};
