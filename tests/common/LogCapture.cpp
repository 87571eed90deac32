/*
 * Collects Qt's log messages in one list for the whole process, under a mutex since any thread may
 * log, and passes them on to the handler installed before.
 */
#include "LogCapture.h"

#include <QMutex>

namespace {
QMutex g_mutex;
QList<LogCapture::Line> g_lines;
QtMessageHandler g_previous = nullptr;
} // namespace

LogCapture::LogCapture()
{
    // Held across the swap: a message logged meanwhile waits in handler until g_previous is set.
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
    m_previous = qInstallMessageHandler(&LogCapture::handler);
    g_previous = m_previous;
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

void LogCapture::handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines.append({QString::fromUtf8(ctx.category ? ctx.category : ""), type, msg});
    }
    if (g_previous)
        g_previous(type, ctx, msg);
}

QList<LogCapture::Line> LogCapture::lines() const
{
    QMutexLocker lock(&g_mutex);
    return g_lines;
}

QStringList LogCapture::messages(const QString &category) const
{
    QStringList out;
    for (const Line &l : lines()) {
        // The dot must match too: "keychain" takes "app.keychain", but neither "app.mykeychain"
        // nor a bare "keychain".
        if (category.isEmpty() || l.category.endsWith(u'.' + category))
            out << l.message;
    }
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&g_mutex);
    g_lines.clear();
}
