/*
 * Latches cancellation and gives exceptions their text for the user and the log.
 */
#include "CancelToken.h"
#include "LocalizedError.h"

void CancelToken::cancel()
{
    if (m_cancelled)
        return;
    // Set before the signal, so slots already see the token as cancelled and a nested cancel()
    // returns at once.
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
    // Kept in a member because the returned pointer must outlive this call; the next what()
    // replaces it.
    m_what = errorDescription().toUtf8();
    return m_what.constData();
}

QString errorDescriptionOf(const std::exception &e)
{
    if (const auto *le = dynamic_cast<const LocalizedError *>(&e))
        return le->errorDescription();
    return QString::fromUtf8(e.what());
}

QByteArray logDescriptionOf(const std::exception &e)
{
    if (const auto *le = dynamic_cast<const LocalizedError *>(&e))
        return le->logDescription().toUtf8();
    return QByteArray(e.what());
}
