#include "CancelToken.h"
#include "LocalizedError.h"

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

void CancelToken::throwIfCancelled() const
{
    if (m_cancelled)
        throw CancelledError();
}

void CancelToken::throwIfCancelled(const Ptr &token)
{
    if (token)
        token->throwIfCancelled();
}

const char *LocalizedError::what() const noexcept
{
    m_what = errorDescription().toUtf8();
    return m_what.constData();
}
