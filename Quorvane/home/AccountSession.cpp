/*
 * Presents the auth view model as a HomeSession and keeps no account state of its own: reads are
 * translated on each call, the two tasks are forwarded, and both of the model's signals come out
 * as changed().
 */
#include "AccountSession.h"

#include "account/AuthViewModel.h"

AccountSession::AccountSession(AuthViewModel *auth, QObject *parent) : HomeSession(parent), m_auth(auth)
{
    connect(auth, &AuthViewModel::authStateChanged, this, &HomeSession::changed);
    connect(auth, &AuthViewModel::userProfileChanged, this, &HomeSession::changed);
}

HomeSession::AuthState AccountSession::authState() const
{
    switch (m_auth->authState()) {
    case AuthViewModel::AuthState::authenticated:
        return AuthState::authenticated;
    case AuthViewModel::AuthState::unauthenticated:
        return AuthState::unauthenticated;
    case AuthViewModel::AuthState::unknown:
        break;
    }
    return AuthState::unknown;
}

std::optional<bool> AccountSession::hasCompletedOnboarding() const
{
    // A missing profile is not the same as onboarding not done, so it gives nullopt, not false.
    if (const std::optional<UserProfile> profile = m_auth->userProfile())
        return profile->hasCompletedOnboarding;
    return std::nullopt;
}

QCoro::Task<void> AccountSession::checkAuthState()
{
    // The pointer is copied first, so nothing after the await reads this object.
    AuthViewModel *auth = m_auth;
    QCoro::Task<void> check = auth->checkAuthState();
    co_await std::move(check);
}

QCoro::Task<void> AccountSession::completeOnboarding()
{
    AuthViewModel *auth = m_auth;
    QCoro::Task<void> completion = auth->completeOnboarding();
    co_await std::move(completion);
}
