#include "CrashReports.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Prepared before any crash: a signal handler may not allocate. The report's name without ".new".
char g_reportBase[4000];
constexpr int maxReportTries = 100;
const int g_signals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// Set when a part of the report did not reach the file (a full disk): such a report is removed.
volatile sig_atomic_t g_writeFailed = 0;

void writeText(int fd, const char *text)
{
    size_t left = strlen(text);
    while (left > 0) {
        const ssize_t n = ::write(fd, text, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            g_writeFailed = 1;
            return;
        }
        text += n;
        left -= size_t(n);
    }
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

// base + ("-<n>" when n > 0) + ".new" into out; async-signal-safe.
void reportName(char *out, size_t size, int n)
{
    size_t at = 0;
    const auto put = [&](const char *text) {
        for (; *text && at + 1 < size; ++text)
            out[at++] = *text;
    };
    put(g_reportBase);
    if (n > 0) {
        char digits[12];
        int count = 0;
        for (; n > 0 && count < 11; n /= 10)
            digits[count++] = char('0' + n % 10);
        put("-");
        char number[12];
        for (int i = 0; i < count; ++i)
            number[i] = digits[count - 1 - i];
        number[count] = 0;
        put(number);
    }
    put(".new");
    out[at] = 0;
}

// A name that is taken (a file, or a link someone planted) is never opened: the next free one is.
int openReport(char *path, size_t size)
{
    for (int n = 0; n < maxReportTries; ++n) {
        reportName(path, size, n);
        const int fd = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EEXIST && errno != ELOOP))
            return fd;
    }
    return -1;
}

void onFatalSignal(int sig)
{
    char path[sizeof g_reportBase + 32];
    const int fd = g_reportBase[0] ? openReport(path, sizeof path) : -1;
    if (fd >= 0) {
        writeText(fd, "Quorvane " QUORVANE_VERSION " crashed\nsignal ");
        writeNumber(fd, sig);
        writeText(fd, "\nbacktrace:\n");
        void *frames[64];
        const int count = backtrace(frames, 64);
        backtrace_symbols_fd(frames, count, fd);
        // backtrace_symbols_fd says nothing of its writes: a last line that reaches the disk, synced,
        // tells the report is whole.
        writeText(fd, "end of report\n");
        if (::fsync(fd) != 0)
            g_writeFailed = 1;
        if (::close(fd) != 0 || g_writeFailed)
            ::unlink(path);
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
        QStringLiteral("%1/crash-%2-%3")
            .arg(directory, QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss")))
            .arg(QCoreApplication::applicationPid()));
    if (path.size() >= int(sizeof g_reportBase))
        return;
    memcpy(g_reportBase, path.constData(), path.size() + 1);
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

QString reportPath(int attempt)
{
    char path[sizeof g_reportBase + 32];
    reportName(path, sizeof path, attempt);
    return g_reportBase[0] ? QFile::decodeName(path) : QString();
}

} // namespace CrashReports
