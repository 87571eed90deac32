// Writes on a full disk: a small tmpfs of the test's own, filled up. The process enters a mount
// namespace of its own before anything else (as root, or in a user namespace of its own otherwise),
// so its mounts are seen by nobody else and vanish with it.
#include "LogCapture.h"
#include "platform/LoginItem.h"
#include "platform/linux/CrashReports.h"
#include "platform/linux/JsonPreferences.h"
#include "platform/linux/XdgDesktopIntegration.h"
#include "platform/linux/XdgLoginItem.h"
#include "platform/linux/aac/AacFileWriter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Why this process has no mount namespace of its own; empty when it has one.
QString g_cannotMount;

bool writeProcFile(const char *path, const QByteArray &text)
{
    QFile f(QString::fromLatin1(path));
    return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
}

// Must run while the process has one thread: a user namespace is refused to a threaded process.
QString enterOwnMountNamespace()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(CLONE_NEWNS) != 0) {
        const int plain = errno;
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return QStringLiteral("no mount namespace (%1) and no user namespace (%2) can be made here")
                .arg(QString::fromLocal8Bit(std::strerror(plain)), QString::fromLocal8Bit(std::strerror(errno)));
        // The same ids inside, so files keep the owner the code under test checks for.
        if (!writeProcFile("/proc/self/setgroups", "deny")
            || !writeProcFile("/proc/self/uid_map", QByteArray::number(uid) + ' ' + QByteArray::number(uid) + " 1")
            || !writeProcFile("/proc/self/gid_map", QByteArray::number(gid) + ' ' + QByteArray::number(gid) + " 1"))
            return QStringLiteral("the user namespace's ids cannot be set");
    }
    // Nothing mounted here may reach the system's own mount table.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return QStringLiteral("mounts cannot be made private: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

// A small tmpfs over a temporary directory, filled on request.
class FullDisk {
public:
    FullDisk()
    {
        const QByteArray path = QFile::encodeName(m_dir.path());
        m_mounted = m_dir.isValid() && ::mount("tmpfs", path.constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0700") == 0;
    }
    ~FullDisk()
    {
        if (m_mounted)
            ::umount2(QFile::encodeName(m_dir.path()).constData(), MNT_DETACH);
    }
    bool isMounted() const { return m_mounted; }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }
    QString path() const { return m_dir.path(); }

    // Takes every free block: a write that needs one more fails with ENOSPC.
    bool fill()
    {
        const int fd = ::open(QFile::encodeName(filePath(QStringLiteral(".filler"))).constData(),
                              O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        const QByteArray block(4096, 'f');
        ssize_t n = 0;
        while ((n = ::write(fd, block.constData(), size_t(block.size()))) > 0) {
        }
        const int error = errno;
        ::close(fd);
        return n < 0 && error == ENOSPC;
    }
    void free() { QFile::remove(filePath(QStringLiteral(".filler"))); }

    // Every name in the directory but the filler.
    QStringList entries() const
    {
        QStringList names = QDir(path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        names.removeAll(QStringLiteral(".filler"));
        return names;
    }

private:
    QTemporaryDir m_dir;
    bool m_mounted = false;
};

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.flush();
}

// Settings as a person may have them: typed entries, a hand-written one, one not understood.
const QByteArray kSettings = "{\n"
                             "    \"backendURL\": \"https://backend.example.com\",\n"
                             "    \"bigint\": 12345678901234567890,\n"
                             "    \"soundEnabled\": {\n"
                             "        \"type\": \"bool\",\n"
                             "        \"value\": true\n"
                             "    }\n"
                             "}\n";

} // namespace

class TstFullDisk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void failedWriteLeavesTheFileAsItWas_data();
    void failedWriteLeavesTheFileAsItWas();
    void crashReportThatDoesNotFitIsNotKept();
    void recordingThatDoesNotFitFails();
};

void TstFullDisk::init()
{
    if (!g_cannotMount.isEmpty())
        QSKIP(qPrintable(QStringLiteral("needs a file system of its own to fill: ") + g_cannotMount));
}

void TstFullDisk::failedWriteLeavesTheFileAsItWas_data()
{
    QTest::addColumn<QString>("writer");
    QTest::newRow("preferences") << "preferences";
    QTest::newRow("autostart entry") << "autostart entry";
    QTest::newRow("desktop entry") << "desktop entry";
}

// The file is as it was to the byte, nothing is left beside it, the log says why; once there is
// room again the next write succeeds.
void TstFullDisk::failedWriteLeavesTheFileAsItWas()
{
    QFETCH(QString, writer);
    FullDisk disk;
    QVERIFY2(disk.isMounted(), std::strerror(errno));
    const QString name = writer == u"preferences" ? QStringLiteral("preferences.json") : QStringLiteral("quorvane.desktop");
    const QString path = disk.filePath(name);
    const QByteArray before = writer == u"preferences" ? kSettings : QByteArray("[Desktop Entry]\nExec=/old/quorvane\n");
    QVERIFY(writeFile(path, before));

    // Each writer's one write; it answers whether the file was written.
    std::optional<JsonPreferences> prefs;
    if (writer == u"preferences")
        prefs.emplace(path);
    const auto write = [&]() -> bool {
        if (prefs) {
            prefs->setBool(QStringLiteral("soundEnabled"), false);
            return readFile(path) != before;
        }
        if (writer == u"autostart entry") {
            try {
                XdgLoginItem(disk.path(), QStringLiteral("/usr/bin/quorvane")).registerApp();
                return true;
            } catch (const LoginItemError &e) {
                qWarning("%s", qPrintable(e.errorDescription()));
                return false;
            }
        }
        return XdgDesktopIntegration(disk.path(), QStringLiteral("/usr/bin/quorvane"), [] { return true; })
            .ensureSchemeHandler();
    };

    QVERIFY(disk.fill());
    LogCapture logs;
    QVERIFY(!write());
    QCOMPARE(readFile(path), before);
    QCOMPARE(disk.entries(), QStringList{name});
    const QString log = logs.messages().join(u'\n');
    QVERIFY2(log.contains(QStringLiteral("No space left on device")), qPrintable(log));
    if (prefs)
        QVERIFY2(log.contains(QStringLiteral("Preferences could not be written to ") + path), qPrintable(log));

    disk.free();
    QVERIFY(write());
    QCOMPARE(disk.entries(), QStringList{name});
    if (prefs) {
        JsonPreferences reread(path);
        QCOMPARE(reread.boolValue(QStringLiteral("soundEnabled")), std::optional<bool>(false));
        QVERIFY(readFile(path).contains("\"bigint\": 12345678901234567890,"));
    } else {
        QVERIFY(readFile(path).contains("Exec=/usr/bin/quorvane"));
    }
}

void TstFullDisk::crashReportThatDoesNotFitIsNotKept()
{
    FullDisk disk;
    QVERIFY2(disk.isMounted(), std::strerror(errno));
    const QString reports = disk.filePath(QStringLiteral("crashes"));
    QVERIFY(QDir().mkpath(reports));
    QVERIFY(disk.fill());
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        CrashReports::install(reports);
        ::raise(SIGSEGV);
        ::_exit(4);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV, qPrintable(QString::number(status)));
    // Half a report would be shown at the next start as the crash's whole story.
    QCOMPARE(QDir(reports).entryList(QDir::Files), QStringList());
}

void TstFullDisk::recordingThatDoesNotFitFails()
{
    FullDisk disk;
    QVERIFY2(disk.isMounted(), std::strerror(errno));
    AacFileWriter writer(16000);
    QVERIFY2(writer.isReady(), qPrintable(writer.error()));
    QVERIFY2(writer.open(disk.filePath(QStringLiteral("take.m4a"))), qPrintable(writer.error()));
    QVERIFY(disk.fill());
    QByteArray speech(16000 * 2 * 3, Qt::Uninitialized); // 3 s of a tone
    auto *samples = reinterpret_cast<qint16 *>(speech.data());
    for (int i = 0; i < 16000 * 3; ++i)
        samples[i] = qint16(8000 * std::sin(i * 0.05));
    bool written = true;
    for (qsizetype at = 0; at < speech.size(); at += 4096)
        written = writer.write(speech.mid(at, 4096)) && written;
    written = writer.finish() && written;
    QVERIFY(!written);
    QVERIFY2(writer.error().contains(QStringLiteral("No space left on device")), qPrintable(writer.error()));
}

int main(int argc, char *argv[])
{
    g_cannotMount = enterOwnMountNamespace();
    QCoreApplication app(argc, argv);
    TstFullDisk test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_fulldisk.moc"
