// The built application started while the keyring daemon of this desktop session is stopped
// (SIGSTOP): a text action ends with the keyring's message, after at most one wait for the store,
// and the text stays as it was.
#include "DesktopApp.h"
#include "KeyringControl.h"
#include "StandinServer.h"
#include "Waits.h"
#include "WatchedProcess.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

namespace {
// Runs one improve action against an application that found the secret service frozen, and judges
// it by the application's log lines and by the text the sample editor reports. initTestCase builds
// that state in a fixed order: server, preferences, account, stopped daemon, application. The test
// then compares log counts and editor text around a single key press, and cleanupTestCase lets the
// daemon run again.
constexpr int kWaitMs = 60000;
const QString keyringText = QStringLiteral("The keyring is locked or not running. Unlock it, then try again.");
const QString storeWait = QStringLiteral("Secret service did not answer in time");
} // namespace

class TstKeyringE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void actionEndsWithTheKeyringMessage();

private:
    QTemporaryDir m_dir;
    standin::Server m_server;
    WatchedProcess m_app;
    WatchedProcess m_editor;
    // Stays 0 until the daemon is found, so cleanupTestCase sends no signal after a skipped
    // set-up; kill() with pid 0 would reach the test's own process group.
    pid_t m_daemon = 0;
};

void TstKeyringE2E::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    QVERIFY2(m_server.start(), m_server.error().c_str());
    const QString backend = QString::fromStdString(m_server.baseUrl());
    JsonPreferences prefs(JsonPreferences::defaultFilePath());
    prefs.setString(QStringLiteral("aiProxyBaseURL"), backend);
    prefs.setString(QStringLiteral("backendURL"), backend);
    QVERIFY(desktopapp::provisionSignedInUser(QStringLiteral(PROVISION_BIN), backend, QStringLiteral("keyring@example.test"),
                                              m_dir.filePath(QStringLiteral("password"))));
    // The daemon this session started, stopped before the application reads its session.
    m_daemon = secretServicePid();
    QVERIFY(m_daemon > 0);
    // Provisioning is done by now, so only the application meets the stopped daemon. A stopped
    // process keeps its connections open, so requests to it hang instead of failing at once.
    QCOMPARE(::kill(m_daemon, SIGSTOP), 0);
    m_app.startApplication(QStringLiteral(QUORVANE_BIN));
    QVERIFY(m_app.process.waitForStarted(kWaitMs));
    WAIT_VERIFY(m_app.saw(QStringLiteral("Text improvement hotkey registered in AppViewModel")), kWaitMs);
    WAIT_VERIFY(desktopapp::homeWindowUp(m_app), kWaitMs);
}

void TstKeyringE2E::cleanupTestCase()
{
    if (m_daemon > 0)
        ::kill(m_daemon, SIGCONT);
    m_editor.stop();
    m_app.stop();
    m_server.stop();
}

void TstKeyringE2E::cleanup()
{
    if (QTest::currentTestFailed())
        m_app.printTail("the application");
}

void TstKeyringE2E::actionEndsWithTheKeyringMessage()
{
    // The double space and the lower-case "i" are there to be corrected, so unchanged text means
    // nothing was pasted.
    const QString text = QStringLiteral("hello  world i am here");
    m_editor.watch(QProcess::StandardOutput);
    m_editor.process.start(QStringLiteral(SAMPLE_EDITOR_BIN), {QStringLiteral("--text"), text});
    QVERIFY(m_editor.process.waitForStarted(kWaitMs));
    const auto editorText = [&] {
        return m_editor.lines.isEmpty()
                   ? QString()
                   : QJsonDocument::fromJson(m_editor.lines.last().toUtf8()).object().value(QStringLiteral("text")).toString();
    };
    WAIT_COMPARE(editorText(), text, kWaitMs);
    RAN_VERIFY(desktopapp::activateWindow(QStringLiteral("Quorvane sample editor")));

    // Startup may already have logged such waits. With 2 before the key press, 3 afterwards passes
    // and 4 fails.
    const int waitsBefore = m_app.count(storeWait);
    RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+g")});
    WAIT_VERIFY(m_app.saw(keyringText), kWaitMs);
    QVERIFY(m_app.count(storeWait) - waitsBefore <= 1);
    QVERIFY(!m_app.saw(QStringLiteral("Unable to read text from the focused field")));
    QCOMPARE(editorText(), text);
}

QTEST_GUILESS_MAIN(TstKeyringE2E)
#include "tst_keyring_e2e.moc"
