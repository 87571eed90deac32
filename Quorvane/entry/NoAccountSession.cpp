/*
 * Answers the auth check with unauthenticated in every case and announces it through changed().
 */
#include "NoAccountSession.h"

#include "platform/Log.h"

QCoro::Task<void> NoAccountSession::checkAuthState()
{
    qCInfo(lcAuth, "Checking auth state");
    qCInfo(lcAuth, "No authenticated user");
    m_state = AuthState::unauthenticated;
    Q_EMIT changed();
    co_return;
}
