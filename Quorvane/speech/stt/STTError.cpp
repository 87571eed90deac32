/*
 * Gives the log its wording of an error, filtered through logText() when server text is quoted.
 */
#include "STTError.h"

#include "platform/Log.h"

QString STTError::logDescription() const
{
    return m_quotesServer ? QString::fromUtf8(logText(m_description)) : m_description;
}
