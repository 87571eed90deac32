#include "CrashReports.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Prepared before any crash: a signal handler may not allocate.
char g_reportPath[4096];
const int g_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void writeText(int fd, const char *text)
{
    const ssize_t ignored = ::write(fd, text, strlen(text));
    (void)ignored;
}

void writeNumber(int fd, long value)
{
    char digits[24];
    int n = 0;
    bool negative = value < 0;
    unsigned long v = negative ? -static_cast<unsigned long>(value) : value;
    do {
        digits[n++] = char('0' + v % 10);
        v /= 10;
    } while (v && n < 22);
    if (negative)
        digits[n++] = '-';
    char out[24];
    for (int i = 0; i < n; ++i)
        out[i] = digits[n - 1 - i];
    out[n] = 0;
    writeText(fd, out);
}

void onFatalSignal(int sig)
{
    const int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd >= 0) {
        writeText(fd, "Quorvane " QUORVANE_VERSION " crashed\nsignal ");
        writeNumber(fd, sig);
        writeText(fd, "\nbacktrace:\n");
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        ::close(fd);
    }
    std::signal(sig, SIG_DFL);
    ::raise(sig);
}
} // namespace

namespace CrashReports {

QString defaultDirectory()
{
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    if (state.isEmpty() || !QDir::isAbsolutePath(state))
        state = QDir::homePath() + QStringLiteral("/.local/state");
    return state + QStringLiteral("/quorvane/crashes");
}

void install(const QString &directory)
{
    if (!QDir().mkpath(directory))
        return;
    QFile::setPermissions(directory, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QByteArray path = QFile::encodeName(
        QStringLiteral("%1/crash-%2-%3.new")
            .arg(directory, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
            .arg(QCoreApplication::applicationPid()));
    if (path.size() >= int(sizeof g_reportPath))
        return;
    memcpy(g_reportPath, path.constData(), path.size() + 1);
    // backtrace() loads libgcc on first use, which allocates: do it now rather than in the handler.
    void *frames[2];
    backtrace(frames, 2);
    struct sigaction action {};
    action.sa_handler = onFatalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : g_signals)
        sigaction(sig, &action, nullptr);
}

QStringList takeNewReports(const QString &directory)
{
    QStringList kept;
    QDir dir(directory);
    for (const QString &name : dir.entryList({QStringLiteral("crash-*.new")}, QDir::Files, QDir::Name)) {
        QString seen = name;
        seen.replace(seen.size() - 4, 4, QStringLiteral(".txt"));
        if (dir.rename(name, seen))
            kept << dir.filePath(seen);
    }
    return kept;
}

} // namespace CrashReports
