/*
 * Exercises the Linux platform layer against real files, sockets, threads and child processes,
 * with a fake clock where time matters. Most tests build their own temporary directory, put files,
 * links or sockets in it, start the object under test on that path and then check both its answers
 * and what is left on disk. Channels and watchdogs are checked through signals and captured log
 * lines, which arrive only while the event loop turns or another thread runs, so those checks wait
 * with a time limit. Tests that crash a process or change user do so in a forked child and read
 * its exit status. A few need root and skip themselves without it. Process-wide state is touched
 * in two places, the environment and the shared notification centre, and each test puts back or
 * drops what it added.
 */
#include "platform/CancelToken.h"
#include "platform/LocalizedError.h"
#include "ForeignListener.h"
#include "LogCapture.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/CrashReports.h"
#include "platform/linux/HangWatchdog.h"
#include "platform/linux/JsonPreferences.h"
#include "platform/linux/LocalInstanceChannel.h"
#include "platform/linux/ProcNetListeners.h"
#include "platform/linux/SystemClock.h"

#include <QAbstractEventDispatcher>
#include <QCoro/QCoroTask>
#include <QLocalSocket>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {
// The kernel's socket tables as a little-endian machine prints them; this user is uid 1000.
// Ports: 0x1E5A 7770, 0x2328 9000, 0x2710 10000, 0x2AF8 11000, 0x2EE0 12000.
const char *const kTcpTable =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1E5A 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 11 1 0 100 0 0 10 0\n"
    "   1: 0100007F:2328 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 12 1 0 100 0 0 10 0\n"
    "   2: 00000000:2710 00000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 13 1 0 100 0 0 10 0\n"
    "   3: 0100007F:D431 0100007F:2EE0 01 00000000:00000000 00:00000000 00000000 65534        0 14 1 0 20 4 30 10 -1\n";
const char *const kTcp6Table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 00000000000000000000000001000000:2328 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 21 1 0 100 0 0 10 0\n"
    "   1: 00000000000000000000000000000000:2AF8 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 22 1 0 100 0 0 10 0\n"
    "   2: 0000000000000000FFFF00000100007F:2EE0 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000 65534        0 23 1 0 100 0 0 10 0\n"
    "   3: 00000000000000000000000001000000:1E5A 00000000000000000000000000000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0 24 1 0 100 0 0 10 0\n";
// Connections seen from both ends (our uid 1000): 40000 -> 9000 and ::1 40003 -> 9000 held by 65534,
// 40001 -> 7770 by us on a dual-stack socket, and 40002 -> 8000 closed (time-wait, no owner).
const char *const kTcpConnections =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:9C40 0100007F:2328 01 00000000:00000000 00:00000000 00000000  1000        0 31 1 0 20 4 30 10 -1\n"
    "   1: 0100007F:2328 0100007F:9C40 01 00000000:00000000 00:00000000 00000000 65534        0 32 1 0 20 4 30 10 -1\n"
    "   2: 0100007F:9C41 0100007F:1E5A 01 00000000:00000000 00:00000000 00000000  1000        0 33 1 0 20 4 30 10 -1\n"
    "   3: 0100007F:1F40 0100007F:9C42 06 00000000:00000000 03:00001770 00000000     0        0 0 3 0000000000000000\n";
// Row 0 is the server's end of 40001 -> 7770, whose client end stands in the IPv4 table: a
// dual-stack socket lists its IPv4 connections here in mapped form. The far end of one connection
// can therefore be in the other table. Rows 1 and 2 are both ends of the ::1 connection, with
// different owners.
const char *const kTcp6Connections =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:1E5A 0000000000000000FFFF00000100007F:9C41 01 00000000:00000000 00:00000000 00000000  1000        0 41 1 0 20 4 30 10 -1\n"
    "   1: 00000000000000000000000001000000:2328 00000000000000000000000001000000:9C43 01 00000000:00000000 00:00000000 00000000 65534        0 42 1 0 20 4 30 10 -1\n"
    "   2: 00000000000000000000000001000000:9C43 00000000000000000000000001000000:2328 01 00000000:00000000 00:00000000 00000000  1000        0 43 1 0 20 4 30 10 -1\n";

// A listening socket on 127.0.0.1 (port 0: any); -1 when it cannot be had.
int listenOn(quint16 port, quint16 *bound)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // The order counts: SO_REUSEADDR has to be set before bind, or bind fails with EADDRINUSE
    // while an accepted connection still uses the port, as in connectionKeptByAnotherUser. The
    // closing getsockname overwrites address with the port the kernel chose, so a request for port
    // 0 also reports a real number.
    if (fd < 0 || ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0
        || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        // On failure the caller's port variable is left untouched, so the return value has to be
        // checked before it is used.
        return -1;
    }
    *bound = ntohs(address.sin_port);
    return fd;
}

// A connection from us to 127.0.0.1:port; -1 when refused. Our own port goes to ourPort.
int connectTo(quint16 port, quint16 *ourPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t length = sizeof address;
    // connect returns once the kernel has queued the connection on the listener, which may be
    // before the server accepts it. getsockname then tells which local port was picked, the half
    // of the pair a socket table lookup needs.
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    *ourPort = ntohs(address.sin_port);
    return fd;
}

} // namespace

// The slots keep no members, so nothing passes from one test to the next through this object. A
// slot ending in _data fills the table for the slot of the same name, which then runs once per row
// with a fresh directory, clock or channel.
class TstPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void secondInstanceDeliversToFirst();
    void startsWithOtherEnvironmentsFindTheFirst_data();
    void startsWithOtherEnvironmentsFindTheFirst();
    void crashReportNeverFollowsAPlantedName();
    void instanceChannelRejectsBadInput_data();
    void instanceChannelRejectsBadInput();
    void staleSocketIsReplaced();
    void otherUsersAreRefused();
    void privateDirectory_data();
    void privateDirectory();
    void defaultDirectoryWithoutRuntimeDir();
    void instanceChannelFindsAPrivatePlace_data();
    void instanceChannelFindsAPrivatePlace();
    void preferencesRoundTrip_data();
    void preferencesRoundTrip();
    void preferencesWrongTypedReadsAreAbsent();
    void preferencesUnreadableFileIsKeptAside_data();
    void preferencesUnreadableFileIsKeptAside();
    void preferencesKeepWhatTheyDoNotUnderstand_data();
    void preferencesKeepWhatTheyDoNotUnderstand();
    void preferencesFileThatCannotBeSetAside_data();
    void preferencesFileThatCannotBeSetAside();
    void preferencesRemove();
    void preferencesWrittenByHand_data();
    void preferencesWrittenByHand();
    void fakeClockRunsTimersInOrder();
    void sleepOnVirtualTime();
    void sleepCancelled();
    void sleepAlreadyCancelled();
    void sleepKeepsTokenReferences();
    void systemClockFires();
    void hangWatchdog();
    void localListenersFromTheSocketTables_data();
    void localListenersFromTheSocketTables();
    void localListenersOfThisMachine();
    void localConnectionsFromTheSocketTables_data();
    void localConnectionsFromTheSocketTables();
    void connectionKeptByAnotherUser();
    void notificationCenterDeliversByName();
};

namespace {
// A QVERIFY that fails in here records the failure and returns from this helper alone; the calling
// test goes on. The bytes reach the file when f is destroyed, so the file is complete by the time
// the caller opens it.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    QCOMPARE(f.write(bytes), bytes.size());
}

// The marker text keeps a file that cannot be opened apart from an empty one, and shows up in the
// message when a comparison fails.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Text that does not parse gives an empty object. Numbers pass through Qt's JSON types, so a whole
// number beyond 64 bits loses digits here; tests that care about the exact text compare the bytes
// from readFile as well.
QJsonObject readJsonObject(const QString &path)
{
    return QJsonDocument::fromJson(readFile(path)).object();
}

// A directory nobody may change: read-only for a user, immutable for root (who ignores permissions).
bool makeUnchangeable(const QString &dir, bool on)
{
    // Mode 0500 takes away the write permission that creating, renaming or deleting a name in the
    // directory needs, while files in it can still be read. Root is not stopped by mode bits,
    // hence the other route below.
    if (::getuid() != 0)
        return ::chmod(QFile::encodeName(dir).constData(), on ? 0500 : 0700) == 0;
    const int fd = ::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    // The flags are read first so that setting or clearing the immutable bit leaves the others as
    // they were. A file system without such flags refuses the ioctl; the result is then false and
    // the caller skips its test.
    int flags = 0;
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}
} // namespace

void TstPlatform::preferencesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("bool false") << QVariant(false);
    QTest::newRow("bool true") << QVariant(true);
    QTest::newRow("int") << QVariant::fromValue<qint64>(42);
    // This is 2^53 + 1, the first whole number a double cannot hold: stored through a double it
    // would come back as 9007199254740992.
    QTest::newRow("big int") << QVariant::fromValue<qint64>(9007199254740993LL);
    QTest::newRow("double") << QVariant(2.5);
    QTest::newRow("string") << QVariant(QStringLiteral("héllo"));
    // Text has to keep its type even when it spells another type's value; likewise the one-element
    // list below must not turn into a plain string.
    QTest::newRow("string that looks like bool") << QVariant(QStringLiteral("true"));
    QTest::newRow("empty array") << QVariant(QStringList{});
    QTest::newRow("one-element array") << QVariant(QStringList{QStringLiteral("en")});
    QTest::newRow("array") << QVariant(QStringList{QStringLiteral("en"), QStringLiteral("de")});
    QTest::newRow("map") << QVariant::fromValue(Preferences::StringMap{{QStringLiteral("teh"), QStringLiteral("the")}});
    QTest::newRow("empty map") << QVariant::fromValue(Preferences::StringMap{});
    // The explicit length, 13 characters of text plus two bytes, keeps the zero byte from ending
    // the array early. Neither that byte nor 0xff can stand raw in a JSON string, so the store has
    // to encode data to get it through the file.
    QTest::newRow("data") << QVariant(QByteArray("{\"keyCode\":5}\x00\xff", 15));
    QTest::newRow("empty data") << QVariant(QByteArray());
}

void TstPlatform::preferencesRoundTrip()
{
    QFETCH(QVariant, value);
    QTemporaryDir dir;
    // Nothing has created the directory sub, so the first save must make it. Closing the scope
    // below before the reload means the value can come back only from the file.
    const QString path = dir.filePath(QStringLiteral("sub/prefs.json"));
    {
        JsonPreferences p(path);
        p.setValue(QStringLiteral("k"), value);
    }
    JsonPreferences reloaded(path);
    const QVariant back = reloaded.value(QStringLiteral("k"));
    // The types are compared on their own because QVariant treats numbers of different types as
    // equal: 42 saved as an integer and read back as 42.0 would pass the next check. normalized()
    // gives the form in which the store holds the value.
    QCOMPARE(back.typeId(), Preferences::normalized(value).typeId());
    QCOMPARE(back, Preferences::normalized(value));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions{});
}

void TstPlatform::preferencesWrongTypedReadsAreAbsent()
{
    FakePreferences p;
    // A value of another type reads as absent and not as converted: the text "true" is no bool,
    // and a default given with the read takes over, as it does for a missing key. The one
    // conversion seen here is from a whole number to a double, 3 to 3.0.
    p.setString(QStringLiteral("soundEnabled"), QStringLiteral("true"));
    p.setInt(QStringLiteral("n"), 3);
    p.setStringArray(QStringLiteral("a"), {QStringLiteral("x")});
    QCOMPARE(p.boolValue(QStringLiteral("soundEnabled")), std::nullopt);
    QCOMPARE(p.boolValue(QStringLiteral("soundEnabled"), true), true);
    QCOMPARE(p.stringValue(QStringLiteral("n")), std::nullopt);
    QCOMPARE(p.doubleValue(QStringLiteral("n")), std::optional<double>(3.0));
    QCOMPARE(p.stringValue(QStringLiteral("a")), std::nullopt);
    QCOMPARE(p.stringArray(QStringLiteral("a")), std::optional<QStringList>(QStringList{QStringLiteral("x")}));
    QCOMPARE(p.intValue(QStringLiteral("missing"), 7), 7);
}

void TstPlatform::preferencesUnreadableFileIsKeptAside_data()
{
    QTest::addColumn<QString>("kind"); // what stands at the settings file's name
    QTest::addColumn<QString>("reason");
    QTest::newRow("not JSON") << "file" << "unterminated object";
    // Opening a FIFO for reading would wait for a writer forever: no log, no window.
    QTest::newRow("FIFO") << "fifo" << "not a regular file";
    QTest::newRow("directory") << "directory" << "a directory, not a file";
}

void TstPlatform::preferencesUnreadableFileIsKeptAside()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    const QByteArray native = QFile::encodeName(path);
    if (kind == u"fifo") {
        QCOMPARE(::mkfifo(native.constData(), 0600), 0);
    } else if (kind == u"directory") {
        // The entry inside keeps the directory from being empty, so it could not be dropped with a
        // plain rmdir; it has to be moved with what it holds.
        QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
    } else {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    struct stat before = {};
    // stat looks at the name without opening it, so it does not block on the FIFO. The inode
    // number noted here shows later that the object was renamed, since a copy would have another
    // one.
    QCOMPARE(::stat(native.constData(), &before), 0);
    // The capture has to exist before the store, because the constructor reads the file, moves it
    // aside and logs the reason.
    LogCapture logs;
    JsonPreferences p(path);
    QVERIFY(!p.quarantinedPath().isEmpty());
    struct stat aside = {};
    QCOMPARE(::stat(QFile::encodeName(p.quarantinedPath()).constData(), &aside), 0);
    QCOMPARE(aside.st_ino, before.st_ino); // the very file, moved
    // Contents are compared for the plain file alone: opening the FIFO for reading would wait for
    // a writer, and a directory has no bytes to read.
    if (kind == u"file")
        QCOMPARE(readFile(p.quarantinedPath()), QByteArray("{ not json"));
    QVERIFY(p.keys().isEmpty());
    const QString log = logs.messages(QStringLiteral("general")).join(u'\n');
    QVERIFY2(log.contains(QStringLiteral("could not be read (")) && log.contains(reason), qPrintable(log));
    QVERIFY2(log.contains(QStringLiteral("moved aside to ") + p.quarantinedPath()), qPrintable(log));
    QCOMPARE(p.unreadableNotice(), QStringLiteral("The settings file could not be read, so it was set aside as %1 "
                                                  "and Quorvane started with the default settings.")
                                       .arg(p.quarantinedPath()));

    // The move freed the name, so this save writes an ordinary settings file there. The next start
    // reads it and has nothing to report: the notice belongs to the start that set the file aside.
    p.setBool(QStringLiteral("soundEnabled"), false);
    JsonPreferences again(path);
    QCOMPARE(again.boolValue(QStringLiteral("soundEnabled")), std::optional<bool>(false));
    QVERIFY(again.quarantinedPath().isEmpty());
    QCOMPARE(again.unreadableNotice(), QString());
}

void TstPlatform::preferencesKeepWhatTheyDoNotUnderstand_data()
{
    // Each entry is raw JSON text, pasted into the file as it stands. "readable" says whether the
    // store can offer it as a value; an entry it cannot read must still survive a save.
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("readable");
    QTest::newRow("unknown type") << QByteArray(R"({"type":"colour","value":"#ff8800"})") << false;
    QTest::newRow("wrong-typed value") << QByteArray(R"({"type":"int","value":true})") << false;
    QTest::newRow("map holding a number") << QByteArray(R"({"type":"map","value":{"a":"b","c":1}})") << false;
    QTest::newRow("not a typed entry") << QByteArray(R"([1,2,{"x":null}])") << false;
    QTest::newRow("unknown key") << QByteArray(R"({"type":"string","value":"from a newer version"})") << true;
    // Beyond a double's precision: QJsonDocument would write 12345678901234567000.
    QTest::newRow("whole number beyond a double") << QByteArray("12345678901234567890") << true;
    QTest::newRow("unknown type of such a number") << QByteArray(R"({"type":"big","value":-98765432109876543210})")
                                                   << false;
    // Parsing and printing these numbers again would change them, 1.10 to 1.1 and 2e3 to 2000 for
    // instance, so the row passes only if the original text is kept.
    QTest::newRow("numbers as written") << QByteArray("[1.10, 2e3, 0.30000000000000000001]") << false;
    QTest::newRow("map with escapes and spacing") << QByteArray(R"({ "\u00e9\"" :)" "\t" R"("a\/b" })") << true;
}

void TstPlatform::preferencesKeepWhatTheyDoNotUnderstand()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, readable);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    writeFile(path, R"({"soundEnabled":{"type":"bool","value":true},"futureSetting":)" + entry + "}");
    // The entry is wrapped in an array because it may be a bare number, and taking element 0 works
    // for any kind of value.
    const QJsonValue original = QJsonDocument::fromJson("[" + entry + "]").array().at(0);
    {
        JsonPreferences p(path); // a start
        // The two questions differ on purpose: contains() is true when there is a value to read,
        // holdsEntry() when the file has something under the key. For the unknown type "colour"
        // the first is false and the second true.
        QCOMPARE(p.contains(QStringLiteral("futureSetting")), readable);
        QVERIFY(p.holdsEntry(QStringLiteral("futureSetting"))); // written, even when not understood
        p.setBool(QStringLiteral("soundEnabled"), false); // and a save
    }
    // This compares parsed values, so two spellings of one number would pass; the byte check below
    // is the stricter one.
    QCOMPARE(readJsonObject(path).value(QStringLiteral("futureSetting")), original);
    // Byte for byte, unless it is a typed entry the store reads: that one is its own to lay out.
    if (!readable || !entry.startsWith(R"({"type")"))
        QVERIFY2(readFile(path).contains("\"futureSetting\": " + entry + ",\n"), readFile(path).constData());
    JsonPreferences again(path);
    QCOMPARE(again.boolValue(QStringLiteral("soundEnabled")), std::optional<bool>(false));

    // Setting the key replaces what was kept; removing it drops it.
    again.setString(QStringLiteral("futureSetting"), QStringLiteral("now"));
    QCOMPARE(JsonPreferences(path).stringValue(QStringLiteral("futureSetting")), std::optional<QString>(QStringLiteral("now")));
    // The setString above has replaced the entry with a typed one, so the file is written again to
    // test removal on the original text. The store has to forget the kept text as well, or its
    // save would put the entry back.
    writeFile(path, R"({"futureSetting":)" + entry + "}");
    JsonPreferences third(path);
    third.remove(QStringLiteral("futureSetting"));
    QVERIFY(!readJsonObject(path).contains(QStringLiteral("futureSetting")));
    QVERIFY(!third.holdsEntry(QStringLiteral("futureSetting")));
}

void TstPlatform::preferencesFileThatCannotBeSetAside_data()
{
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("name taken") << "name taken";
    QTest::newRow("read-only directory") << "read-only directory";
}

void TstPlatform::preferencesFileThatCannotBeSetAside()
{
    QFETCH(QString, obstacle);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    const QByteArray broken("{\"soundEnabled\": {\"type\":\"bool\",\"value\":fals");
    writeFile(path, broken);
    QStringList taken;
    if (obstacle == QLatin1String("name taken")) {
        // Every name the file could be moved to in the next seconds.
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Seven names, one for each second from one before now to five after: at 12:00:00 their
        // endings run from T115959 to T120005. Whichever second the store starts in within that
        // span, its first choice of name is taken.
        for (int s = -1; s <= 5; ++s) {
            taken << path + QStringLiteral(".unreadable-") + now.addSecs(s).toString(QStringLiteral("yyyyMMddTHHmmss"));
            writeFile(taken.last(), "someone else's");
        }
    } else if (!makeUnchangeable(dir.path(), true)) {
        // Skipping is right here because on such a file system the obstacle cannot be made, so
        // nothing would be tested.
        QSKIP("cannot make a directory unchangeable here");
    }
    // The guard is declared after dir and so runs before dir's destructor, also when a check fails
    // and returns early. Otherwise the temporary directory could not delete its contents.
    const auto restore = qScopeGuard([&] { makeUnchangeable(dir.path(), false); });

    LogCapture logs;
    JsonPreferences p(path);
    // A save straight after a failed read is the dangerous moment: it could replace a file whose
    // contents have been kept nowhere else.
    p.setBool(QStringLiteral("soundEnabled"), false); // the start-up save
    const QString log = logs.messages(QStringLiteral("general")).join(u'\n');
    for (const QString &name : taken)
        QCOMPARE(readFile(name), QByteArray("someone else's"));
    if (obstacle == QLatin1String("name taken")) {
        // With its first names taken, the store must find yet another one and leave the broken
        // text there whole. Saving then works as usual, since the settings file's own name is
        // free.
        QVERIFY(!taken.contains(p.quarantinedPath()));
        QCOMPARE(readFile(p.quarantinedPath()), broken);
        QVERIFY2(log.contains(QStringLiteral("moved aside to ") + p.quarantinedPath()), qPrintable(log));
        QCOMPARE(JsonPreferences(path).boolValue(QStringLiteral("soundEnabled")), std::optional<bool>(false));
    } else {
        QVERIFY(p.quarantinedPath().isEmpty());
        // Nothing could be moved, so the store stops writing for its lifetime. The broken file
        // stays byte for byte, and the changed setting lives in memory only.
        QVERIFY(p.savingDisabled());
        QCOMPARE(p.unreadableNotice(), QStringLiteral("The settings file %1 could not be read, so Quorvane started with "
                                                      "the default settings. It was left as it is, and settings changed "
                                                      "now are not saved.")
                                           .arg(path));
        QCOMPARE(readFile(path), broken);
        QVERIFY2(log.contains(QStringLiteral("could not be moved aside")), qPrintable(log));
        QVERIFY2(log.contains(QStringLiteral("left untouched")), qPrintable(log));
        QVERIFY2(!log.contains(QStringLiteral("moved aside to")), qPrintable(log));
        QCOMPARE(p.boolValue(QStringLiteral("soundEnabled")), std::optional<bool>(false)); // for this session
    }
    // The logged reason has to be a real one. Asking for the last error when no call has failed
    // would give this empty phrase.
    QVERIFY2(!log.contains(QStringLiteral("no error occurred")), qPrintable(log));
}

void TstPlatform::preferencesRemove()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    JsonPreferences p(path);
    // The spy is attached before the first change. Setting the key and removing it must each
    // signal once, hence 2, and the fresh store below shows that the removal reached the file too.
    QSignalSpy changed(&p, &Preferences::valueChanged);
    p.setInt(QStringLiteral("a"), 1);
    p.remove(QStringLiteral("a"));
    QCOMPARE(changed.count(), 2);
    QVERIFY(!JsonPreferences(path).contains(QStringLiteral("a")));
}

// Values as a person writes them in the file: read as the setting when of its type, otherwise
// reported (once) and read as absent; either way the file keeps them as written until the setting
// is set, which writes the typed form.
void TstPlatform::preferencesWrittenByHand_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("read"); // the typed read the setting makes
    // An invalid QVariant stands for "absent", so one column covers both outcomes, and "found" is
    // filled only for rows that expect a report.
    QTest::addColumn<QVariant>("expected"); // invalid: the value is of the wrong type
    QTest::addColumn<QString>("found");     // then, the type the report names
    const auto map = QVariant::fromValue(Preferences::StringMap{{QStringLiteral("teh"), QStringLiteral("the")}});
    QTest::newRow("text") << QByteArray(R"("https://ai.example.com")") << "string" << QVariant("https://ai.example.com")
                          << QString();
    QTest::newRow("empty text") << QByteArray(R"("")") << "string" << QVariant("") << QString();
    QTest::newRow("true") << QByteArray("true") << "bool" << QVariant(true) << QString();
    QTest::newRow("false") << QByteArray("false") << "bool" << QVariant(false) << QString();
    QTest::newRow("whole number") << QByteArray("135") << "int" << QVariant::fromValue<qint64>(135) << QString();
    QTest::newRow("negative number") << QByteArray("-3") << "int" << QVariant::fromValue<qint64>(-3) << QString();
    // A whole number serves a double setting, 2 read as 2.0, but the reverse is refused further
    // down: 2.5 asked for as an int is absent and not cut to 2.
    QTest::newRow("whole number as a double") << QByteArray("2") << "double" << QVariant(2.0) << QString();
    QTest::newRow("fraction") << QByteArray("2.5") << "double" << QVariant(2.5) << QString();
    QTest::newRow("array") << QByteArray(R"(["en","de"])") << "array"
                           << QVariant(QStringList{QStringLiteral("en"), QStringLiteral("de")}) << QString();
    QTest::newRow("empty array") << QByteArray("[]") << "array" << QVariant(QStringList{}) << QString();
    QTest::newRow("map") << QByteArray(R"({"teh":"the"})") << "map" << map << QString();
    QTest::newRow("empty map") << QByteArray("{}") << "map" << QVariant::fromValue(Preferences::StringMap{})
                               << QString();
    QTest::newRow("number for a text") << QByteArray("8790") << "string" << QVariant() << "int";
    QTest::newRow("text for a bool") << QByteArray(R"("true")") << "bool" << QVariant() << "string";
    QTest::newRow("number for a bool") << QByteArray("1") << "bool" << QVariant() << "int";
    QTest::newRow("fraction for an int") << QByteArray("2.5") << "int" << QVariant() << "double";
    QTest::newRow("text for an int") << QByteArray(R"("135")") << "int" << QVariant() << "string";
    QTest::newRow("array for a text") << QByteArray(R"(["https://ai.example.com"])") << "string" << QVariant()
                                      << "array";
    QTest::newRow("map for an array") << QByteArray(R"({"a":"b"})") << "array" << QVariant() << "map";
    QTest::newRow("text for data") << QByteArray(R"("e30=")") << "data" << QVariant() << "string";
    // A typed int whose value is the text "5" counts as a proper int, so the report says int
    // although the JSON holds a string there.
    QTest::newRow("typed int for a text") << QByteArray(R"({"type":"int","value":"5"})") << "string" << QVariant()
                                          << "int";
}

void TstPlatform::preferencesWrittenByHand()
{
    QFETCH(QByteArray, entry);
    QFETCH(QString, read);
    QFETCH(QVariant, expected);
    QFETCH(QString, found);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    writeFile(path, R"({"soundEnabled":{"type":"bool","value":true},"setting":)" + entry + "}");
    const QJsonValue original = QJsonDocument::fromJson("[" + entry + "]").array().at(0);
    const QString key = QStringLiteral("setting");

    LogCapture logs;
    JsonPreferences p(path);
    // Turns each typed optional into a QVariant, invalid when empty, so that every row can be
    // compared with "expected" in one line. The value is wrapped with the getter's own type, which
    // keeps an int apart from a double until QVariant compares them.
    const auto readBack = [&]() -> QVariant {
        if (read == u"string")
            return p.stringValue(key) ? QVariant(*p.stringValue(key)) : QVariant();
        if (read == u"bool")
            return p.boolValue(key) ? QVariant(*p.boolValue(key)) : QVariant();
        if (read == u"int")
            return p.intValue(key) ? QVariant::fromValue(*p.intValue(key)) : QVariant();
        if (read == u"double")
            return p.doubleValue(key) ? QVariant(*p.doubleValue(key)) : QVariant();
        if (read == u"array")
            return p.stringArray(key) ? QVariant(*p.stringArray(key)) : QVariant();
        if (read == u"map")
            return p.stringMap(key) ? QVariant::fromValue(*p.stringMap(key)) : QVariant();
        return p.dataValue(key) ? QVariant(*p.dataValue(key)) : QVariant();
    };
    QCOMPARE(readBack(), expected);
    readBack(); // read again, as the app does at every action
    // On a row of the wrong type each readBack() makes one failing read, so two reads have
    // happened by now, and exactly one report may stand in the log.
    const QStringList reports = logs.messages(QStringLiteral("general")).filter(QStringLiteral("setting holds"));
    if (expected.isValid()) {
        QVERIFY2(reports.isEmpty(), qPrintable(reports.join(u'\n')));
    } else {
        QCOMPARE(reports, QStringList{QStringLiteral("Preferences: setting holds a value of type %1 where one of type %2 "
                                                     "is expected; it is ignored and kept as it is")
                                          .arg(found, read)});
    }

    p.setBool(QStringLiteral("soundEnabled"), false); // a save of another setting
    QCOMPARE(readJsonObject(path).value(key), original);
    // The comma and newline in the searched text mean that the entry is not the last one in the
    // saved file, although it was last in the input: the save puts "setting" before
    // "soundEnabled".
    if (!entry.startsWith(R"({"type")")) // a typed entry the store reads is its own to lay out
        QVERIFY2(readFile(path).contains("\"setting\": " + entry + ",\n"), readFile(path).constData());
    // A reload must give the same value as the running store, so keeping the original text and
    // keeping the parsed value cannot drift apart.
    QCOMPARE(JsonPreferences(path).value(key), p.value(key));
    if (expected.isValid()) {
        // Set by the app: the typed form from then on.
        p.setValue(key, expected);
        const QJsonValue written = readJsonObject(path).value(key);
        // Setting the very value that was read still rewrites the entry: a hand-written 135
        // becomes an object whose type field says int.
        QCOMPARE(written.toObject().value(QStringLiteral("type")).toString(), Preferences::typeName(expected));
        QCOMPARE(JsonPreferences(path).value(key), Preferences::normalized(expected));
    }
}

void TstPlatform::fakeClockRunsTimersInOrder()
{
    FakeClock clock;
    QStringList order;
    const QDateTime start = clock.now();
    // Timers are added out of order on purpose: b is due at 2000, a at 500. What decides is the
    // due time and not the order of the calls.
    clock.schedule(2000ms, nullptr, [&] { order << QStringLiteral("b"); });
    clock.schedule(500ms, nullptr, [&] {
        order << QStringLiteral("a");
        // During a callback the clock must show that timer's due time, 500, and not the 1999 being
        // advanced to. The timer added here is therefore due at 600 and still runs within the same
        // advance, between a and b.
        QCOMPARE(clock.monotonicMs(), 500);
        clock.schedule(100ms, nullptr, [&] { order << QStringLiteral("a2"); });
    });
    const auto cancelled = clock.schedule(1000ms, nullptr, [&] { order << QStringLiteral("x"); });
    auto *ctx = new QObject;
    // The context object is deleted before its timer is due at 700, and that alone must drop the
    // timer: the callback may refer to what died with the object.
    clock.schedule(700ms, ctx, [&] { order << QStringLiteral("ctx"); });
    delete ctx;
    clock.cancel(cancelled);

    // Stopping 1 ms short shows that b is not early. The cancelled timer at 1000 and the one whose
    // context is gone lie inside this span, and neither leaves a trace.
    clock.advance(1999ms);
    QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("a2")}));
    clock.advance(1ms);
    QCOMPARE(order.last(), QStringLiteral("b"));
    QCOMPARE(clock.now(), start.addMSecs(2000));
    QCOMPARE(clock.pendingTimers(), 0);
}

// The coroutine runs at once up to its first wait, so the timer is already set when the call
// returns. clock and events are used again after resuming and must outlive it. token is taken by
// value, so the coroutine's frame holds a reference of its own, which the use_count checks take
// into account.
static QCoro::Task<int> sleeper(Clock &clock, CancelToken::Ptr token, QStringList *events)
{
    try {
        // A cancelled sleep ends by throwing CancelledError, so the line after it is reached only
        // when the full time has passed.
        co_await clock.sleep(2000ms, token);
        *events << QStringLiteral("woke");
        co_return 1;
    } catch (const CancelledError &) {
        *events << QStringLiteral("cancelled");
        co_return 0;
    }
}

void TstPlatform::sleepOnVirtualTime()
{
    FakeClock clock;
    QStringList events;
    auto task = sleeper(clock, CancelToken::create(), &events);
    // advance() resumes the sleeper before it returns, so the result can be checked without an
    // event loop: at 1999 nothing, one more millisecond and it has woken.
    clock.advance(1999ms);
    QVERIFY(events.isEmpty());
    clock.advance(1ms);
    QCOMPARE(events, QStringList{QStringLiteral("woke")});
}

void TstPlatform::sleepCancelled()
{
    FakeClock clock;
    QStringList events;
    auto token = CancelToken::create();
    auto task = sleeper(clock, token, &events);
    clock.advance(500ms);
    // Cancelling resumes the sleeper inside this call. Its timer must go as well; left behind, it
    // would fire at 2000 during the later advance and resume a coroutine that has already
    // finished.
    token->cancel();
    QCOMPARE(events, QStringList{QStringLiteral("cancelled")});
    QCOMPARE(clock.pendingTimers(), 0);
    clock.advance(5000ms);
    QCOMPARE(events.size(), 1);
    // The cancelled sleep gave back exactly the references it took.
    task = QCoro::Task<int>();
    // Dropping the task on the line before frees the coroutine's frame and its copy of the token.
    // What remains is the local variable, so a count above 1 would mean that the sleep still holds
    // a reference.
    QCOMPARE(token.use_count(), 1L);
}

void TstPlatform::sleepKeepsTokenReferences()
{
    FakeClock clock;
    QStringList events;
    auto token = CancelToken::create();
    {
        auto task = sleeper(clock, token, &events);
        // Both ways out of a sleep are checked for leaked references: this one wakes normally, the
        // next is cancelled. The inner scopes end each task before the counts are read.
        clock.advance(2000ms);
    }
    auto cancelled = CancelToken::create();
    {
        auto task = sleeper(clock, cancelled, &events);
        cancelled->cancel();
    }
    QCOMPARE(events, (QStringList{QStringLiteral("woke"), QStringLiteral("cancelled")}));
    QCOMPARE(token.use_count(), 1);
    QCOMPARE(cancelled.use_count(), 1);
}

void TstPlatform::sleepAlreadyCancelled()
{
    FakeClock clock;
    QStringList events;
    auto token = CancelToken::create();
    token->cancel();
    auto task = sleeper(clock, token, &events);
    // With the token cancelled beforehand the sleep must not set a timer at all: the event is
    // there before any time has passed, and no timer is pending.
    QCOMPARE(events, QStringList{QStringLiteral("cancelled")});
    QCOMPARE(clock.pendingTimers(), 0);
}

void TstPlatform::systemClockFires()
{
    SystemClock clock;
    bool fired = false, cancelledFired = false;
    clock.schedule(1ms, nullptr, [&] { fired = true; });
    // Cancelled before the event loop has run, so this timer had no chance to fire first. The wait
    // below turns the loop and ends as soon as the other timer has fired, well before its limit of
    // ten seconds.
    clock.cancel(clock.schedule(1ms, nullptr, [&] { cancelledFired = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
    QVERIFY(!cancelledFired);
    QVERIFY(clock.monotonicMs() >= 0);
}

namespace {
// The /proc entry of this process's thread with that name, or empty.
QString threadNamed(const QByteArray &name)
{
    // Linux keeps one directory per thread here, with the thread's name in comm, followed by a
    // newline that is trimmed. The kernel cuts names to 15 characters; "HangWatchdog" has 12, and
    // a longer name would not match. A thread that ends during the search fails to open and is
    // passed over.
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString &tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            return tasks.filePath(tid);
    }
    return {};
}

// Its state letter (R, S, ...) and its context switches so far.
QPair<char, qint64> threadActivity(const QString &task)
{
    QFile stat(task + QStringLiteral("/stat")), status(task + QStringLiteral("/status"));
    if (!stat.open(QIODevice::ReadOnly) || !status.open(QIODevice::ReadOnly))
        return {'?', -1};
    const QByteArray s = stat.readAll();
    // The name in the stat line may itself contain spaces or brackets, so the state is found from
    // the last closing bracket, two characters on. In "123 (HangWatchdog) S 1" the bracket is at
    // 17 and the S at 19.
    const qsizetype close = s.lastIndexOf(')');
    qint64 switches = 0;
    // Both kinds of switch are added up. A thread that was woken has to be switched out again, so
    // the sum grows even if the thread is back asleep when it is looked at.
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("voluntary_ctxt_switches:") || line.startsWith("nonvoluntary_ctxt_switches:"))
            switches += line.mid(line.indexOf(':') + 1).trimmed().toLongLong();
    }
    return {close > 0 && close + 2 < s.size() ? s.at(close + 2) : '?', switches};
}
} // namespace

void TstPlatform::hangWatchdog()
{
    LogCapture log;
    // Counts the reports so far from the captured log; matching on the start of the text leaves
    // the measured time out of it.
    const auto hangs = [&] {
        int n = 0;
        for (const QString &m : log.messages(QStringLiteral("general")))
            n += m.startsWith(QStringLiteral("App hang: the main loop has been busy for"));
        return n;
    };
    QEventLoop loop;
    {
        // Short turns of the loop, each after a wait, never wake the watchdog's thread.
        HangWatchdog watchdog;
        watchdog.start();
        const QString task = threadNamed("HangWatchdog");
        QVERIFY(!task.isEmpty());
        // The baseline is taken once the thread is asleep, since the switches of its own start-up
        // would otherwise be counted as wake-ups.
        QTRY_COMPARE_WITH_TIMEOUT(threadActivity(task).first, 'S', 10000);
        const qint64 before = threadActivity(task).second;
        int turns = 0;
        // The function passes itself on to the next timer and captures locals by reference, so it
        // has to live until exec() returns. The fiftieth call quits instead of setting another
        // timer, so none is left over.
        std::function<void()> turn = [&] {
            if (++turns == 50)
                loop.quit();
            else
                QTimer::singleShot(1ms, &loop, turn);
        };
        QTimer::singleShot(1ms, &loop, turn);
        loop.exec();
        QCOMPARE(turns, 50);
        // An unchanged count after 50 turns means that the thread slept through them all; merely
        // looking idle at both ends would not show that.
        QCOMPARE(threadActivity(task).second, before);
    }
    QVERIFY(threadNamed("HangWatchdog").isEmpty()); // its thread ends with it
    QCOMPARE(hangs(), 0);

    // A turn longer than the threshold is reported once; after the loop has waited (for the
    // 100 ms timer), the next long turn is a hang of its own. Each turn stays busy until its
    // report is in, bounded by a deadline.
    HangWatchdog watchdog(20ms);
    watchdog.start();
    // Keeps this thread from returning to the event loop while it reads the log, so the report it
    // waits for has to be written by the watchdog's own thread. The ten seconds keep a watchdog
    // that never reports from hanging the test.
    const auto busyUntil = [&](int reports) {
        const QDeadlineTimer bound(10s);
        while (hangs() < reports && !bound.hasExpired()) {
        }
    };
    QTimer::singleShot(0, &loop, [&] {
        busyUntil(1);
        // This timer is set at the end of the first busy turn, so the loop truly waits about 100
        // ms before the second. Without that pause the two could pass for one long hang.
        QTimer::singleShot(100ms, &loop, [&] {
            busyUntil(2);
            loop.quit();
        });
    });
    loop.exec();
    QCOMPARE(hangs(), 2);
}

void TstPlatform::notificationCenterDeliversByName()
{
    // The centre is shared by the whole process, so an observer left behind would be called by
    // later tests with references to dead locals. Tying it to ctx ends it with the scope.
    NotificationCenter &nc = NotificationCenter::shared();
    QVariantMap got;
    int calls = 0;
    {
        QObject ctx;
        nc.observe(QStringLiteral("homeTabChangeRequested"), &ctx, [&](const QVariantMap &m) {
            got = m;
            ++calls;
        });
        nc.post(QStringLiteral("customShortcutsDidChange"));
        nc.post(QStringLiteral("homeTabChangeRequested"), {{QStringLiteral("tab"), QStringLiteral("todos")}});
    }
    // Posted after ctx is gone, this must reach nobody. Together with the post under another name
    // it is why calls stays at 1, and got still holds the earlier payload.
    nc.post(QStringLiteral("homeTabChangeRequested"));
    QCOMPARE(calls, 1);
    QCOMPARE(got.value(QStringLiteral("tab")).toString(), QStringLiteral("todos"));
}

namespace {
// lstat describes a symbolic link itself and not its target, so a link cannot pass for the
// directory behind it. For a name that does not exist the zeroed struct gives mode 0.
mode_t modeOf(const QString &path)
{
    struct stat st = {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}
} // namespace

void TstPlatform::secondInstanceDeliversToFirst()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane"));
    // Creating a channel claims nothing; the order of the two start() calls decides who is
    // primary.
    LocalInstanceChannel first(path), second(path);
    QCOMPARE(first.start(), InstanceChannel::Role::Primary);
    QCOMPARE(modeOf(path), mode_t(0700));
    QCOMPARE(second.start(), InstanceChannel::Role::Secondary);

    QSignalSpy received(&first, &InstanceChannel::messageReceived);
    QVERIFY(second.sendToPrimary(QStringLiteral("activate")));
    QVERIFY(second.sendToPrimary(QStringLiteral("héllo ✓")));
    // Both channels live in this thread, so the first one reads its socket only when the event
    // loop turns, which this waiting check makes happen.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 2, 30000);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("activate"));
    QCOMPARE(received.at(1).at(0).toString(), QStringLiteral("héllo ✓"));

    // Messages the channel refuses to send at all.
    QVERIFY(!second.sendToPrimary(QStringLiteral("two\nlines")));
    // A newline ends each message and counts towards the limit: as many characters as the limit
    // plus the newline are one byte over, and one character less fits exactly. A newline inside
    // the text is refused because it would arrive as two messages.
    QVERIFY(!second.sendToPrimary(QString(InstanceChannel::maxMessageBytes, u'x')));
    QVERIFY(second.sendToPrimary(QString(InstanceChannel::maxMessageBytes - 1, u'x')));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 3, 30000);
}

// XDG_RUNTIME_DIR set for one start and unset for another (with /run/user/<uid> missing): the two
// lists of places differ in their first entry, and whichever starts second brings the first forward.
void TstPlatform::startsWithOtherEnvironmentsFindTheFirst_data()
{
    QTest::addColumn<bool>("runtimeDirFirst");
    QTest::newRow("set, then unset") << true;
    QTest::newRow("unset, then set") << false;
}

void TstPlatform::startsWithOtherEnvironmentsFindTheFirst()
{
    QFETCH(bool, runtimeDirFirst);
    QTemporaryDir dir;
    // The runtime and tmp parents exist, run/user/1000 does not. The list without a runtime
    // directory therefore cannot use its first place and falls back to the one under tmp.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("runtime"))) && QDir().mkpath(dir.filePath(QStringLiteral("tmp"))));
    const QString tmp = dir.filePath(QStringLiteral("tmp/quorvane"));
    const QStringList withRuntimeDir{dir.filePath(QStringLiteral("runtime/quorvane")), tmp};
    const QStringList without{dir.filePath(QStringLiteral("run/user/1000/quorvane")), tmp};

    LocalInstanceChannel first(runtimeDirFirst ? withRuntimeDir : without);
    LocalInstanceChannel second(runtimeDirFirst ? without : withRuntimeDir);
    QCOMPARE(first.start(), InstanceChannel::Role::Primary);
    // When the runtime directory was set, the first instance sits in a place that the second's
    // list does not name. The tmp place is the one both lists share, so the second has to learn of
    // the first through it.
    QCOMPARE(first.directory(), runtimeDirFirst ? withRuntimeDir.at(0) : tmp);
    QCOMPARE(second.start(), InstanceChannel::Role::Secondary);
    QSignalSpy received(&first, &InstanceChannel::messageReceived);
    QVERIFY(second.sendToPrimary(QStringLiteral("activate")));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 30000);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("activate"));
}

void TstPlatform::instanceChannelRejectsBadInput_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<bool>("dropped");
    const int max = InstanceChannel::maxMessageBytes;
    QTest::newRow("two lines") << QByteArray("a\nb\n") << QStringList{"a", "b"} << false;
    // Limit minus one characters plus the newline fill the limit exactly and are delivered; the
    // next row has one more and costs the sender its connection.
    QTest::newRow("longest line") << QByteArray(max - 1, 'x') + '\n' << QStringList{QString(max - 1, u'x')} << false;
    QTest::newRow("one byte too long") << QByteArray(max, 'x') + '\n' << QStringList{} << true;
    // No newline ever comes, so the primary has to give up on the length alone and not collect
    // bytes until a line is complete.
    QTest::newRow("endless line") << QByteArray(4 * max, 'x') << QStringList{} << true;
    // What was complete before the bad part is still delivered: dropping a connection must not
    // throw away lines already received whole.
    QTest::newRow("good line, then an endless one") << QByteArray("ok\n") + QByteArray(2 * max, 'y') << QStringList{"ok"}
                                                    << true;
    QTest::newRow("not UTF-8") << QByteArray("bad \xff\xfe\n") << QStringList{} << true;
}

void TstPlatform::instanceChannelRejectsBadInput()
{
    QFETCH(QByteArray, payload);
    QFETCH(QStringList, expected);
    QFETCH(bool, dropped);

    QTemporaryDir dir;
    LocalInstanceChannel primary(dir.filePath(QStringLiteral("q")));
    QCOMPARE(primary.start(), InstanceChannel::Role::Primary);
    QStringList received;
    connect(&primary, &InstanceChannel::messageReceived, this, [&](const QString &m) { received << m; });

    QLocalSocket raw;
    // A bare socket is used because sendToPrimary would refuse most of these payloads itself, and
    // the receiving side would go untested.
    raw.connectToServer(primary.socketPath());
    QVERIFY(raw.waitForConnected(30000));
    raw.write(payload);
    raw.flush();
    // When a drop is expected, the closed connection is the sign that the primary has dealt with
    // the payload; there may be no message to wait for. The list is compared after that, so a line
    // wrongly delivered would show.
    if (dropped)
        QTRY_COMPARE_WITH_TIMEOUT(raw.state(), QLocalSocket::UnconnectedState, 30000);
    else
        QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size(), 30000);
    QCOMPARE(received, expected);

    // The primary keeps serving well-behaved senders.
    LocalInstanceChannel sender(dir.filePath(QStringLiteral("q")));
    // This channel was never started: sending needs only the path. One more message than before
    // must arrive, so dropping one sender has not stopped the primary from listening.
    QVERIFY(sender.sendToPrimary(QStringLiteral("after")));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), expected.size() + 1, 30000);
    QCOMPARE(received.last(), QStringLiteral("after"));
}

void TstPlatform::staleSocketIsReplaced()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane"));
    LocalInstanceChannel channel(path);
    // The directory has to exist before a socket can be bound in it, and start() has not run yet
    // to create it.
    QVERIFY(LocalInstanceChannel::preparePrivateDirectory(path));
    // What a crashed instance leaves behind: a bound socket nobody listens on, and its lock file.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    // A socket path has a small fixed space in the struct; qstrncpy cuts to it and always adds the
    // ending zero. Binding creates the name on disk, and closing the descriptor does not remove
    // it, so later connects are refused.
    qstrncpy(address.sun_path, QFile::encodeName(channel.socketPath()).constData(), sizeof address.sun_path);
    QCOMPARE(::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    ::close(fd);
    // The file exists but nobody holds a lock on it. Its mere presence must not be taken for a
    // running instance, or the app could not start again after a crash.
    QFile lock(path + QStringLiteral("/instance.lock"));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.close();

    QCOMPARE(channel.start(), InstanceChannel::Role::Primary);
    QSignalSpy received(&channel, &InstanceChannel::messageReceived);
    // A second start must now find a live primary, which shows that the old socket was replaced by
    // one that listens and not just removed.
    LocalInstanceChannel second(path);
    QCOMPARE(second.start(), InstanceChannel::Role::Secondary);
    QVERIFY(second.sendToPrimary(QStringLiteral("activate")));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 30000);
}

void TstPlatform::otherUsersAreRefused()
{
    if (::getuid() != 0)
        QSKIP("needs root to connect as another user");
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q"));
    LocalInstanceChannel primary(path);
    QCOMPARE(primary.start(), InstanceChannel::Role::Primary);
    QSignalSpy received(&primary, &InstanceChannel::messageReceived);
    // Open the way in, so that only the peer check stands between the other user and the primary.
    QVERIFY(::chmod(QFile::encodeName(dir.path()).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(path).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(primary.socketPath()).constData(), 0777) == 0);

    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(primary.socketPath()).constData(), sizeof address.sun_path);
    // The address is filled in before the fork, so the child needs nothing but system calls. It
    // leaves with _exit, which skips destructors; otherwise the child's copy of dir would delete
    // the directory the parent is using.
    const pid_t child = ::fork();
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group. Exit codes 2, 3 and 4 tell which step failed.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(2);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
            ::_exit(3);
        const char line[] = "activate\n";
        ::_exit(::write(fd, line, sizeof line - 1) == ssize_t(sizeof line - 1) ? 0 : 4);
    }
    int status = -1;
    // The parent can block here although the primary's event loop is standing still: the kernel
    // queues the connection and the nine bytes by itself.
    QCOMPARE(::waitpid(child, &status, 0), child);
    QCOMPARE(WEXITSTATUS(status), 0); // it got in and wrote

    LocalInstanceChannel sender(path);
    // The foreign line was queued first. Once this later message has arrived and is the only one
    // received, the earlier one was refused and is not merely late.
    QVERIFY(sender.sendToPrimary(QStringLiteral("after")));
    QTRY_VERIFY_WITH_TIMEOUT(!received.isEmpty(), 30000);
    QCOMPARE(received.size(), 1);
    QCOMPARE(received.at(0).at(0).toString(), QStringLiteral("after"));
}

void TstPlatform::privateDirectory_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("missing: created") << "none" << true;
    QTest::newRow("ours, too open: tightened") << "open" << true;
    QTest::newRow("symbolic link") << "link" << false;
    QTest::newRow("a file") << "file" << false;
    QTest::newRow("another user's") << "foreign" << false;
}

void TstPlatform::privateDirectory()
{
    QFETCH(QString, setup);
    QFETCH(bool, trusted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("quorvane"));
    const QByteArray native = QFile::encodeName(path);
    if (setup == QLatin1String("open")) {
        // The umask strips bits from the mode given to mkdir, so the wide mode is set with a
        // separate chmod.
        QVERIFY(::mkdir(native.constData(), 0755) == 0 && ::chmod(native.constData(), 0777) == 0);
    } else if (setup == QLatin1String("link")) {
        // The link leads to a directory of our own, so a check that followed it would find nothing
        // wrong. The link itself has to be what is refused.
        QVERIFY(QDir().mkdir(dir.filePath(QStringLiteral("elsewhere"))));
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("elsewhere")), path));
    } else if (setup == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (setup == QLatin1String("foreign")) {
        if (::getuid() != 0)
            QSKIP("needs root to give a directory to another user");
        QVERIFY(::mkdir(native.constData(), 0700) == 0 && ::chown(native.constData(), 65534, 65534) == 0);
    }
    QCOMPARE(LocalInstanceChannel::preparePrivateDirectory(path), trusted);
    LocalInstanceChannel channel(path);
    // The check and start() must agree: with this one place on offer, a refused directory leaves
    // the channel unavailable. An accepted one ends with mode 0700, however open it was before.
    QCOMPARE(channel.start() == InstanceChannel::Role::Unavailable, !trusted);
    if (trusted)
        QCOMPARE(modeOf(path), mode_t(0700));
}

void TstPlatform::defaultDirectoryWithoutRuntimeDir()
{
    const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedCache = qgetenv("XDG_CACHE_HOME");
    const auto restore = qScopeGuard([&] {
        qputenv("XDG_RUNTIME_DIR", saved);
        qputenv("XDG_CACHE_HOME", savedCache);
    });
    // None of these places has to exist, since the function only puts names together; whether one
    // can be used is decided at start().
    qputenv("XDG_RUNTIME_DIR", "/run/user/4242");
    qputenv("XDG_CACHE_HOME", "/home/someone/.cache");
    // The temporary directory is shared by the machine's users, so the user id in the name keeps
    // their places apart.
    const QString temporary = QDir::tempPath() + QStringLiteral("/quorvane-%1").arg(::getuid());
    QCOMPARE(LocalInstanceChannel::defaultDirectories(),
             (QStringList{QStringLiteral("/run/user/4242/quorvane"), temporary,
                          QStringLiteral("/home/someone/.cache/Quorvane/instance")}));
    // With both variables unset, the list keeps its order and length: the first entry falls back
    // to /run/user/<uid> and the last to .cache in the home directory.
    qunsetenv("XDG_RUNTIME_DIR");
    qunsetenv("XDG_CACHE_HOME");
    QCOMPARE(LocalInstanceChannel::defaultDirectories(),
             (QStringList{QStringLiteral("/run/user/%1/quorvane").arg(::getuid()), temporary,
                          QDir::homePath() + QStringLiteral("/.cache/Quorvane/instance")}));
}

void TstPlatform::instanceChannelFindsAPrivatePlace_data()
{
    QTest::addColumn<QString>("hostile");
    QTest::newRow("symbolic link") << "link";
    QTest::newRow("a file") << "file";
    QTest::newRow("another user's directory") << "foreign";
    QTest::newRow("in a directory others may change") << "open parent";
}

namespace {
// A socket listening at path, as someone waiting for our starts would hold it; -1 when it cannot be.
int listenAt(const QString &path)
{
    // Non-blocking, so that the accept loop in connectionsBeforeProbe ends when the queue is empty
    // instead of waiting for another connection.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// How many connections reached the listener before a probe of ours: a local connect is queued
// at once, in order, so nothing needs waiting for.
int connectionsBeforeProbe(int listener, const QString &path)
{
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    // Our own connection goes in last and marks the end of the queue. That it succeeds also proves
    // the listener was reachable, so a count of 0 means that nobody tried.
    if (::connect(probe, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(probe);
        return -1;
    }
    int accepted = 0;
    // Takes every queued connection, the probe among them, hence the minus one: after two earlier
    // connects three are accepted and 2 is returned.
    for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0; ++accepted)
        ::close(fd);
    ::close(probe);
    return accepted - 1;
}
} // namespace

void TstPlatform::instanceChannelFindsAPrivatePlace()
{
    QFETCH(QString, hostile);
    QTemporaryDir dir;
    QString first = dir.filePath(QStringLiteral("quorvane"));
    const QByteArray native = QFile::encodeName(first);
    if (hostile == QLatin1String("link")) {
        QVERIFY(::mkdir(QFile::encodeName(dir.filePath(QStringLiteral("theirs"))).constData(), 0700) == 0);
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("theirs")), first));
    } else if (hostile == QLatin1String("file")) {
        QFile f(first);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (hostile == QLatin1String("foreign")) {
        if (::getuid() != 0)
            QSKIP("needs root to give a directory to another user");
        QVERIFY(::mkdir(native.constData(), 0700) == 0 && ::chown(native.constData(), 65534, 65534) == 0);
    } else {
        // The directory inside is ours with mode 0700, but its parent is open to everyone and has
        // no sticky bit, so another user could rename it and put their own in its place. Looking
        // at the directory alone would miss that.
        const QString shared = dir.filePath(QStringLiteral("shared"));
        QVERIFY(::mkdir(QFile::encodeName(shared).constData(), 0777) == 0
                && ::chmod(QFile::encodeName(shared).constData(), 0777) == 0);
        first = shared + QStringLiteral("/quorvane");
        QVERIFY(::mkdir(QFile::encodeName(first).constData(), 0700) == 0);
    }
    // Someone listens in the place that cannot be trusted (it answers as this user: root, or a
    // link into a directory of ours): no start may connect to it.
    const QString planted = first + QStringLiteral("/instance.sock");
    // Where a plain file stands in the way, no path can exist beneath it, so there is nothing to
    // listen on, and -1 switches off the later count.
    const int listener = hostile == QLatin1String("file") ? -1 : listenAt(planted);
    if (hostile != QLatin1String("file"))
        QVERIFY(listener >= 0);
    const auto closeListener = qScopeGuard([listener] {
        if (listener >= 0)
            ::close(listener);
    });
    // The second place's parent exists but the place itself does not, so the primary has to create
    // it. Both channels get the same list and must skip the first place alike, or they would not
    // meet.
    const QStringList places{first, dir.filePath(QStringLiteral("cache/instance"))};
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("cache"))));

    LocalInstanceChannel primary(places), second(places);
    QCOMPARE(primary.start(), InstanceChannel::Role::Primary);
    QCOMPARE(primary.directory(), places.at(1));
    QCOMPARE(second.start(), InstanceChannel::Role::Secondary);
    QSignalSpy received(&primary, &InstanceChannel::messageReceived);
    QVERIFY(second.sendToPrimary(QStringLiteral("activate")));
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 30000);

    // With no place to be had, there is no channel (and the app refuses to start).
    LocalInstanceChannel nowhere(QStringList{first});
    QCOMPARE(nowhere.start(), InstanceChannel::Role::Unavailable);
    // This comes after the starts above, so one count covers them all, including the channel that
    // had nowhere else to go.
    if (listener >= 0)
        QCOMPARE(connectionsBeforeProbe(listener, planted), 0);
}

// Someone who can write the reports directory plants a link (and a file) at the names the
// handler will use: the report goes to the next free name, and the link's target stays as it was.
void TstPlatform::crashReportNeverFollowsAPlantedName()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString reports = dir.filePath(QStringLiteral("crashes"));
    const QString victim = dir.filePath(QStringLiteral("victim"));
    {
        QFile f(victim);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("precious\n");
    }
    // The crash happens in a child so that the handler and the signal take down that process and
    // not the test run.
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        // The test never makes the reports directory, so install() has to come before the links
        // are planted in it.
        CrashReports::install(reports);
        // Names 0 and 1 are links to the victim file and name 2 is an ordinary file, so the first
        // free name is 3. Overwriting any of them would show, either in the victim or in the
        // missing report.
        const bool planted = QFile::link(victim, CrashReports::reportPath(0))
                             && QFile::link(victim, CrashReports::reportPath(1));
        QFile taken(CrashReports::reportPath(2));
        if (!planted || !taken.open(QIODevice::WriteOnly))
            ::_exit(3);
        taken.write("someone else's\n");
        // Closed by hand, because death by a signal runs no destructors and the buffered text
        // would be lost.
        taken.close();
        ::raise(SIGSEGV);
        ::_exit(4);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    // After writing its report the handler must let the signal end the process, so that the parent
    // sees a real crash. An exit code of 4 would mean that raise() came back.
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGSEGV, qPrintable(QString::number(status)));

    QFile target(victim);
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), QByteArray("precious\n"));
    const QStringList written = QDir(reports).entryList({QStringLiteral("crash-*-3.new")}, QDir::Files);
    QCOMPARE(written.size(), 1);
    QFile report(QDir(reports).filePath(written.first()));
    QVERIFY(report.open(QIODevice::ReadOnly));
    QVERIFY(report.readAll().contains("crashed\nsignal 11"));
    // The listing above also returns links that lead to files, so this makes sure that the report
    // is a file of its own.
    QFileInfo info(report);
    QVERIFY(!info.isSymLink());
}

void TstPlatform::localListenersFromTheSocketTables_data()
{
    using Owner = LocalListeners::Owner;
    QTest::addColumn<QString>("tables"); // "both", "no tcp6" (a kernel without IPv6), "no tcp", "bad row"
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("owner");
    QTest::addColumn<qint64>("uid");
    // The user id stays at -1 unless the owner is somebody else: for our own, unknown or unowned
    // ports no id is reported.
    const auto row = [](const char *name, const char *tables, const char *host, int port, Owner owner, qint64 uid = -1) {
        QTest::newRow(name) << QString::fromLatin1(tables) << QString::fromLatin1(host) << port << int(owner) << uid;
    };
    row("ours", "both", "127.0.0.1", 7770, Owner::self);
    row("ours in both families", "both", "localhost", 7770, Owner::self);
    row("another's on the exact address", "both", "127.0.0.1", 9000, Owner::another, 65534);
    row("ours on ::1 alone", "both", "::1", 9000, Owner::self);
    row("localhost reaches both", "both", "localhost", 9000, Owner::another, 65534);
    row("another's on 0.0.0.0", "both", "127.0.0.5", 10000, Owner::another, 65534);
    row("an IPv4 wildcard takes no IPv6", "both", "::1", 10000, Owner::nobody);
    // The listener on the IPv6 wildcard is counted for IPv4 as well, as a dual-stack socket takes
    // both. The row before shows that the reverse does not hold.
    row("another's on the IPv6 wildcard", "both", "127.0.0.1", 11000, Owner::another, 65534);
    row("another's on a mapped address", "both", "127.0.0.1", 12000, Owner::another, 65534);
    // 54321 is 0xD431, the local port of the table's last row. That row is in state 01, an
    // established connection, while listeners are in state 0A.
    row("a connection is no listener", "both", "127.0.0.1", 54321, Owner::nobody);
    row("nobody", "both", "127.0.0.1", 13000, Owner::nobody);
    // For an address that is not of this machine the answer is "unknown" and not "nobody": the
    // local tables say nothing about it.
    row("not this machine", "both", "192.168.1.5", 7770, Owner::unknown);
    row("without IPv6", "no tcp6", "localhost", 7770, Owner::self);
    row("no table", "no tcp", "127.0.0.1", 7770, Owner::unknown);
    // The row for 7770 is intact and would give "self", but one unreadable row makes the whole
    // table doubtful, so no owner is named.
    row("a row it cannot read", "bad row", "127.0.0.1", 7770, Owner::unknown);
}

void TstPlatform::localListenersFromTheSocketTables()
{
    QFETCH(QString, tables);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(int, owner);
    QFETCH(qint64, uid);
    QTemporaryDir dir;
    QByteArray tcp(kTcpTable);
    if (tables == QLatin1String("bad row"))
        tcp += "   4: 0100007F:XYZ 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000 0 15 1\n";
    if (tables != QLatin1String("no tcp"))
        writeFile(dir.filePath(QStringLiteral("tcp")), tcp);
    if (tables != QLatin1String("no tcp6"))
        writeFile(dir.filePath(QStringLiteral("tcp6")), kTcp6Table);
    // The user id is passed in, so the result does not depend on who runs the test, and the
    // directory stands in for /proc/net.
    ProcNetListeners listeners(dir.path(), 1000);
    const LocalListeners::Answer answer = listeners.ownerOf(host, quint16(port));
    QCOMPARE(int(answer.owner), owner);
    QCOMPARE(answer.uid, uid);
}

// The real tables: our own listener, a port let go, and (as root) another user's listener.
void TstPlatform::localListenersOfThisMachine()
{
    ProcNetListeners listeners;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port was left at zero, so the kernel picks a free port and getsockname reports which.
    QVERIFY(fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0 && ::listen(fd, 1) == 0
            && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0);
    const quint16 ours = ntohs(address.sin_port);
    QCOMPARE(int(listeners.ownerOf(QStringLiteral("127.0.0.1"), ours).owner), int(LocalListeners::Owner::self));
    ::close(fd);
    // The listener had no connections, so its row disappears with the close, and the answer
    // follows at once. This shows that the table is read anew for each question.
    QCOMPARE(int(listeners.ownerOf(QStringLiteral("127.0.0.1"), ours).owner), int(LocalListeners::Owner::nobody));

    if (!ForeignListener::possible())
        QSKIP("needs root to listen as another user");
    ForeignListener foreign;
    QVERIFY(foreign.start());
    const LocalListeners::Answer answer = listeners.ownerOf(QStringLiteral("localhost"), foreign.port());
    QCOMPARE(int(answer.owner), int(LocalListeners::Owner::another));
    QCOMPARE(answer.uid, qint64(ForeignListener::uid));
}

void TstPlatform::localConnectionsFromTheSocketTables_data()
{
    using Owner = LocalListeners::Owner;
    QTest::addColumn<QString>("local"); // our side, "address port"
    QTest::addColumn<QString>("peer");  // the server's
    QTest::addColumn<bool>("readable");
    QTest::addColumn<int>("owner");
    QTest::addColumn<qint64>("uid");
    const auto row = [](const char *name, const char *local, const char *peer, Owner owner, qint64 uid = -1,
                        bool readable = true) {
        QTest::newRow(name) << local << peer << readable << int(owner) << uid;
    };
    // The question is who holds the far end. Its row has the peer as local address, here port 9000
    // with user 65534; the client's own row, with user 1000, must not be taken for it.
    row("held by another user", "127.0.0.1 40000", "127.0.0.1 9000", Owner::another, 65534);
    row("ours, on a dual-stack socket", "127.0.0.1 40001", "127.0.0.1 7770", Owner::self);
    row("another's, over IPv6", "::1 40003", "::1 9000", Owner::another, 65534);
    row("our own side is not the far end", "127.0.0.1 9000", "127.0.0.1 40000", Owner::self);
    // The row left for this pair shows user 0, but a time-wait entry has no owning process, so it
    // must not be reported as root's.
    row("only a time-wait left", "127.0.0.1 40002", "127.0.0.1 8000", Owner::nobody);
    row("no such connection", "127.0.0.1 40009", "127.0.0.1 9000", Owner::nobody);
    // Host names are not looked up for connections: the tables hold addresses, and a name could
    // mean several.
    row("not an address", "127.0.0.1 40000", "localhost 9000", Owner::unknown);
    row("a row it cannot read", "127.0.0.1 40000", "127.0.0.1 9000", Owner::unknown, -1, false);
}

void TstPlatform::localConnectionsFromTheSocketTables()
{
    QFETCH(QString, local);
    QFETCH(QString, peer);
    QFETCH(bool, readable);
    QFETCH(int, owner);
    QFETCH(qint64, uid);
    QTemporaryDir dir;
    QByteArray tcp(kTcpConnections);
    if (!readable)
        tcp += "   4: 0100007F:9C44 0100007F:ZZZZ 01 00000000:00000000 00:00000000 00000000  1000 0 35 1\n";
    writeFile(dir.filePath(QStringLiteral("tcp")), tcp);
    writeFile(dir.filePath(QStringLiteral("tcp6")), kTcp6Connections);
    ProcNetListeners listeners(dir.path(), 1000);
    // Address and port are separated by a space because an IPv6 address such as ::1 is itself full
    // of colons.
    const QStringList l = local.split(u' ');
    const QStringList p = peer.split(u' ');
    const LocalListeners::Answer answer =
        listeners.ownerOfConnection(l[0], quint16(l[1].toUInt()), p[0], quint16(p[1].toUInt()));
    QCOMPARE(int(answer.owner), owner);
    QCOMPARE(answer.uid, uid);
}

// Another user answers on a port, stops listening and keeps the connection; our server takes the
// port. Who listens is now us; the connection made before still leads to the other user.
void TstPlatform::connectionKeptByAnotherUser()
{
    if (!ForeignListener::possible())
        QSKIP("needs root to listen as another user");
    using Owner = LocalListeners::Owner;
    ProcNetListeners listeners;
    const QString loopback = QStringLiteral("127.0.0.1");
    ForeignListener foreign(ForeignListener::Mode::keepingConnections);
    QVERIFY(foreign.start());
    quint16 ourPort = 0;
    const int connection = connectTo(foreign.port(), &ourPort);
    QVERIFY(connection >= 0);
    // connect succeeds as soon as the kernel has queued the connection, so the test waits for the
    // other side's sign that it holds the socket before asking who owns it.
    QTRY_COMPARE_WITH_TIMEOUT(foreign.received(), QByteArray("+"), 30000); // accepted
    QCOMPARE(int(listeners.ownerOfConnection(loopback, ourPort, loopback, foreign.port()).owner), int(Owner::another));

    QVERIFY(foreign.closeListener());
    quint16 port = 0;
    // Takes the very port the other user has just let go, while their accepted connection on it is
    // still open. That makes the listener and the old connection's far end belong to different
    // users under one port number.
    const int ours = listenOn(foreign.port(), &port);
    QVERIFY2(ours >= 0, strerror(errno));
    QCOMPARE(int(listeners.ownerOf(loopback, port).owner), int(Owner::self));
    // The question is about the pair of ports and not about the port alone, so the answer stays
    // with the other user although ownerOf, asked just before, names us.
    const LocalListeners::Answer kept = listeners.ownerOfConnection(loopback, ourPort, loopback, port);
    QCOMPARE(int(kept.owner), int(Owner::another));
    QCOMPARE(kept.uid, qint64(ForeignListener::uid));

    // A new connection reaches our server.
    quint16 newPort = 0;
    // Our server never calls accept, so this connection stays in its queue, and it must still be
    // counted as ours.
    const int fresh = connectTo(port, &newPort);
    QVERIFY(fresh >= 0);
    QCOMPARE(int(listeners.ownerOfConnection(loopback, newPort, loopback, port).owner), int(Owner::self));
    for (const int fd : {connection, ours, fresh})
        ::close(fd);
}

// Starts a QCoreApplication without any graphical part: the sockets, timers and waiting checks
// need its event loop, but no display.
QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
