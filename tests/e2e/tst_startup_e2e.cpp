// How the built application starts in sessions that are not what it needs: no X11 display, no
// usable private directory for its one-copy-per-user channel, server settings written by hand
// that it must not replace with its own default, and a stored session that must reach no other server.
// A start that gives up with a display says why in a window as well, and ends (status 1) once that
// window is closed.
#include "ForeignListener.h"
#include "Tools.h"
#include "Waits.h"
#include "account/TokenStore.h"
#include "platform/linux/SecretServiceStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kWaitMs = 60000;

// The application with its standard output and error together, read as they arrive.
struct App {
    QProcess process;
    QByteArray output;

    explicit App(const QProcessEnvironment &env)
    {
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.setProcessEnvironment(env);
        QObject::connect(&process, &QProcess::readyRead, [this] { output += process.readAll(); });
        process.start(QStringLiteral(QUORVANE_BIN), {});
    }
    ~App()
    {
        if (process.state() != QProcess::NotRunning) {
            process.terminate();
            if (!process.waitForFinished(kWaitMs))
                process.kill();
            process.waitForFinished(kWaitMs);
        }
    }
    bool saw(const char *text) const { return output.contains(text); }
    bool finished() const { return process.state() == QProcess::NotRunning; }

    // The refused start's window, as soon as it shows; empty when the app ended without one.
    QString refusalWindow()
    {
        QStringList ids;
        const bool settled = QTest::qWaitFor(
            [&] {
                ids = tools::run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                             QStringLiteral("--name"), QStringLiteral("^Quorvane cannot start$")})
                          .lines();
                return !ids.isEmpty() || finished();
            },
            kWaitMs);
        return settled ? ids.value(0) : QString();
    }
    // Closed as a user would: Return presses its one button.
    static void close(const QString &window)
    {
        RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), window,
                                               QStringLiteral("key"), QStringLiteral("Return")});
    }
};

// Makes path something this user must not trust as a private directory.
bool makeHostile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::getuid() == 0)
        return ::mkdir(native.constData(), 0700) == 0 && ::chown(native.constData(), 65534, 65534) == 0;
    return QFile::link(QStringLiteral("/"), path);
}

} // namespace

class TstStartupE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void withoutDisplay_data();
    void withoutDisplay();
    void oneCopy_data();
    void oneCopy();
    void handWrittenServerSettings_data();
    void handWrittenServerSettings();
    void storedSessionReachesNoOtherServer_data();
    void storedSessionReachesNoOtherServer();
};

void TstStartupE2E::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
}

void TstStartupE2E::withoutDisplay_data()
{
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("wayland");
    QTest::addColumn<QString>("reason");
    QTest::newRow("no display") << QString() << QString() << "no display is set";
    QTest::newRow("a display that cannot be opened") << ":4242" << QString() << "cannot be opened";
    QTest::newRow("Wayland without XWayland") << QString() << "wayland-0" << "Wayland session offers no X11 display";
}

void TstStartupE2E::withoutDisplay()
{
    QFETCH(QString, display);
    QFETCH(QString, wayland);
    QFETCH(QString, reason);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(QLatin1String(name));
    if (!display.isEmpty())
        env.insert(QStringLiteral("DISPLAY"), display);
    if (!wayland.isEmpty())
        env.insert(QStringLiteral("WAYLAND_DISPLAY"), wayland);
    App app(env);
    QVERIFY(app.process.waitForFinished(kWaitMs));
    QCOMPARE(app.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(app.process.exitCode(), 1);
    QVERIFY2(app.saw("Quorvane needs an X11 session: ") && app.saw(reason.toUtf8().constData()), app.output.constData());
}

void TstStartupE2E::oneCopy_data()
{
    QTest::addColumn<bool>("hostileTemporary");
    QTest::addColumn<bool>("hostileCache");
    QTest::newRow("runtime directory unset") << false << false;
    QTest::newRow("runtime directory unset, temporary place taken by another") << true << false;
    QTest::newRow("no private place at all") << true << true;
}

// Two starts with the same environment, XDG_RUNTIME_DIR unset: one copy runs.
void TstStartupE2E::oneCopy()
{
    QFETCH(bool, hostileTemporary);
    QFETCH(bool, hostileCache);
    QTemporaryDir dir;
    const QString temporary = dir.filePath(QStringLiteral("tmp"));
    const QString cache = dir.filePath(QStringLiteral("cache"));
    QVERIFY(QDir().mkpath(temporary) && QDir().mkpath(cache + QStringLiteral("/Quorvane")));
    if (hostileTemporary)
        QVERIFY(makeHostile(temporary + QStringLiteral("/quorvane-%1").arg(::getuid())));
    if (hostileCache)
        QVERIFY(makeHostile(cache + QStringLiteral("/Quorvane/instance")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.insert(QStringLiteral("TMPDIR"), temporary);
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cache);

    App first(env);
    if (hostileCache) {
        const QString window = first.refusalWindow();
        QVERIFY2(!window.isEmpty(), first.output.constData());
        QVERIFY(!first.finished()); // it waits for the user
        App::close(window);
        WAIT_VERIFY2(first.finished(), first.output, kWaitMs);
        QCOMPARE(first.process.exitCode(), 1);
        QVERIFY2(first.saw("found no private directory to make sure only one copy runs"), first.output.constData());
        return;
    }
    WAIT_VERIFY2(first.saw("started") || first.finished(), first.output, kWaitMs);
    QVERIFY2(!first.finished(), first.output.constData());

    App second(env);
    WAIT_VERIFY2(second.finished(), second.output, kWaitMs);
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), 0);
    WAIT_VERIFY2(first.saw("Activation requested by a second start"), first.output, kWaitMs);
    QVERIFY(!first.finished());
}

void TstStartupE2E::handWrittenServerSettings_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::addColumn<QString>("reason");
    // Read as written: an https proxy with the local backend is a mixed pair.
    QTest::newRow("a text") << QByteArray(R"({"aiProxyBaseURL": "https://ai.example.com"})")
                            << "\"backendURL\" and \"aiProxyBaseURL\" must both be on this machine";
    QTest::newRow("a number") << QByteArray(R"({"aiProxyBaseURL": 8790})") << "\"aiProxyBaseURL\" must be a text";
    // Written but no address: the default server in its place would get the stored session.
    QTest::newRow("null") << QByteArray(R"({"backendURL": null})") << "\"backendURL\" must be a text";
    QTest::newRow("a list of a number") << QByteArray(R"({"backendURL": [1]})") << "\"backendURL\" must be a text";
    QTest::newRow("an object") << QByteArray(R"({"backendURL": {"url": 1}})") << "\"backendURL\" must be a text";
    QTest::newRow("typed text holding a number") << QByteArray(R"({"backendURL": {"type": "string", "value": 5}})")
                                                 << "\"backendURL\" must be a text";
    QTest::newRow("blank") << QByteArray(R"({"backendURL": "  "})")
                           << "\"backendURL\" must be an https address, or http on this machine";
    QTest::newRow("a query") << QByteArray(R"({"backendURL": "http://127.0.0.1:8790?x=1"})")
                             << "\"backendURL\" must be an address without a query (?) or a fragment (#)";
    QTest::newRow("port 0") << QByteArray(R"({"backendURL": "http://127.0.0.1:0"})")
                            << "\"backendURL\" must not name port 0";
    QTest::newRow("proxy null") << QByteArray(R"({"aiProxyBaseURL": null})") << "\"aiProxyBaseURL\" must be a text";
}

void TstStartupE2E::handWrittenServerSettings()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, reason);
    QTemporaryDir config;
    QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("Quorvane"))));
    const QString path = config.filePath(QStringLiteral("Quorvane/preferences.json"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(settings) == settings.size());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    App app(env);
    const QString window = app.refusalWindow();
    QVERIFY2(!window.isEmpty(), app.output.constData());
    App::close(window);
    WAIT_VERIFY2(app.finished(), app.output, kWaitMs);
    QCOMPARE(app.process.exitCode(), 1);
    QVERIFY2(app.saw("the backend settings were refused: ") && app.saw(reason.toUtf8().constData()),
             app.output.constData());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), settings); // left as written
}

void TstStartupE2E::storedSessionReachesNoOtherServer_data()
{
    QTest::addColumn<QString>("storedFor"); // "listener": the listener's address; else that address
    QTest::addColumn<bool>("unreadable");   // one byte of the settings file is not UTF-8
    QTest::addColumn<QString>("said");
    QTest::newRow("another user's server at the configured address")
        << "listener" << false << "the server listening there belongs to another user (uid 65534)";
    QTest::newRow("session of another backend") << "https://p.example.co" << false << "Stored session not used: ";
    QTest::newRow("settings file unreadable") << "listener" << true << "Stored session not used: ";
}

// The app configured for (or falling back to) a server another user runs on this machine, with a
// stored session: not a byte of the session reaches that server.
void TstStartupE2E::storedSessionReachesNoOtherServer()
{
    QFETCH(QString, storedFor);
    QFETCH(bool, unreadable);
    QFETCH(QString, said);
    if (!ForeignListener::possible())
        QSKIP("needs root to listen as another user");
    ForeignListener foreign;
    QVERIFY(foreign.start());
    const QString address = QStringLiteral("http://127.0.0.1:%1").arg(foreign.port());

    SecretServiceStore secrets;
    TokenStore tokens(&secrets);
    tokens.bindToBackend(storedFor == QLatin1String("listener") ? address : storedFor);
    const QByteArray claims = QByteArray(R"({"sub":"s","exp":4102444800,"iss":")") + address.toUtf8() + "/auth/v1\"}";
    tokens.saveSession(QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
                           QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                           QStringLiteral(".sig"),
                       QStringLiteral("stored-refresh-token"));

    QTemporaryDir config;
    QVERIFY(QDir().mkpath(config.filePath(QStringLiteral("Quorvane"))));
    QByteArray settings = QByteArray(R"({"backendURL": ")") + address.toUtf8() + R"(", "aiProxyBaseURL": ")"
                          + address.toUtf8() + "\"";
    if (unreadable)
        settings += ", \"selectedLanguages\": [\"de\xff\"]";
    settings += "}";
    {
        QFile f(config.filePath(QStringLiteral("Quorvane/preferences.json")));
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(settings) == settings.size());
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    App app(env);
    WAIT_VERIFY2(app.saw(said.toUtf8().constData()) || app.finished(), app.output, kWaitMs);
    WAIT_VERIFY2(app.saw("Quorvane launched") || app.finished(), app.output, kWaitMs);
    QVERIFY2(!app.finished(), app.output.constData());
    // Not even the warm-up ping, nor a connection that a later request could find open: every
    // request goes through the owner check.
    // The listener reads each connection to its end before it takes the next: a last one of the
    // test's own shows everything that came before it.
    QTcpSocket last;
    last.connectToHost(QHostAddress::LocalHost, foreign.port());
    QVERIFY(last.waitForConnected(kWaitMs));
    last.write("!");
    last.disconnectFromHost();
    WAIT_VERIFY(foreign.received().endsWith('!'), kWaitMs);
    const QByteArray received = foreign.received();
    QVERIFY2(received == "+!", received.constData());
    tokens.clearAuthData();
}

QTEST_GUILESS_MAIN(TstStartupE2E)
#include "tst_startup_e2e.moc"
