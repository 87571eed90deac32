// The built application's session across a locked keyring, in a real desktop session with the
// stand-in's short tokens: a renewal while the keyring is locked cannot be stored; after the
// keyring is unlocked, a window switch restores, and the session goes on renewing.
#include "DesktopApp.h"
#include "KeyringControl.h"
#include "StandinServer.h"
#include "Waits.h"
#include "WatchedProcess.h"

#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

namespace {

constexpr int kWaitMs = 60000;
// Short-lived tokens, renewed at half-life: every 15 s.
constexpr int kTokenSeconds = 30;
const QString kRenewed = QStringLiteral("Token automatically refreshed and saved");

standin::Server::Options shortTokens()
{
    standin::Server::Options options;
    options.accessTokenSeconds = kTokenSeconds;
    options.fastPasswordHashing = true;
    return options;
}

// Gives the focus to the home window (1200x750) among the application's visible windows. Empty when
// it has it, else what failed.
QByteArray activateHomeWindow()
{
    const QString ids = desktopapp::runTool(QStringLiteral("xdotool"),
                                            {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                             QStringLiteral("--name"), QStringLiteral("^Quorvane$")});
    for (const QString &id : ids.split(u'\n', Qt::SkipEmptyParts)) {
        if (!desktopapp::runTool(QStringLiteral("xdotool"), {QStringLiteral("getwindowgeometry"), id})
                 .contains(QStringLiteral("1200x750")))
            continue;
        const tools::Ran activated = tools::run(
            QStringLiteral("xdotool"), {QStringLiteral("windowactivate"), QStringLiteral("--sync"), id}, kWaitMs);
        return activated.ok() ? QByteArray() : activated.failure();
    }
    return "no visible 1200x750 window named Quorvane";
}

} // namespace

class TstSessionE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void lockedKeyringDuringRenewal();

private:
    QTemporaryDir m_dir;
    standin::Server m_server{shortTokens()};
    WatchedProcess m_app;
};

void TstSessionE2E::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    const QString started = desktopapp::startSignedInApp(m_server, m_app, QStringLiteral("session@example.test"),
                                                         m_dir.filePath(QStringLiteral("password")));
    QVERIFY2(started.isEmpty(), qPrintable(started));
    WAIT_VERIFY(m_app.saw(QStringLiteral("User authenticated: ")), kWaitMs);
    WAIT_VERIFY(desktopapp::homeWindowUp(m_app), kWaitMs);
}

void TstSessionE2E::cleanup()
{
    if (QTest::currentTestFailed())
        m_app.printTail("the application", 120);
}

void TstSessionE2E::cleanupTestCase()
{
    m_app.stop();
    m_server.stop();
}

void TstSessionE2E::lockedKeyringDuringRenewal()
{
    QVERIFY(lockDefaultCollection());
    qInfo("keyring locked");
    // The renewal goes through; only its write is refused.
    WAIT_VERIFY(m_app.saw(QStringLiteral("Failed to save refreshed token: ")), kWaitMs);
    QVERIFY(unlockDefaultCollection("quorvane-session"));
    qInfo("keyring unlocked");

    // A window switch: another window takes the focus and keeps it until the application has seen
    // itself inactive, then the home window gets it back.
    QWidget other;
    other.setWindowTitle(QStringLiteral("Some other window"));
    other.resize(300, 200);
    other.show();
    RAN_VERIFY(desktopapp::activateWindow(QStringLiteral("^Some other window$")));
    WAIT_VERIFY(desktopapp::applicationInactive(m_app), kWaitMs);
    const int restoresBefore = m_app.count(QStringLiteral("Attempting to restore session"));
    const QByteArray notActivated = activateHomeWindow();
    QVERIFY2(notActivated.isEmpty(), notActivated.constData());
    WAIT_VERIFY(m_app.count(QStringLiteral("Attempting to restore session")) > restoresBefore, kWaitMs);
    qInfo("restored after the window switch");

    // Two more renewals, each stored, and the user is never signed out.
    const int renewed = m_app.count(kRenewed);
    WAIT_VERIFY(m_app.count(kRenewed) >= renewed + 2, kWaitMs);
    QVERIFY(!m_app.saw(QStringLiteral("Auth tokens are invalid")));
    QVERIFY(!m_app.saw(QStringLiteral("Session ended - signed out")));
    QVERIFY(!m_app.saw(QStringLiteral("Already Used")));
}

QTEST_MAIN(TstSessionE2E)
#include "tst_session_e2e.moc"
