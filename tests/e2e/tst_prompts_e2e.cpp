// A custom prompt end to end: made in the account while the built application runs, fetched when
// the application is brought forward, fired by its own hot key in another application, and its
// answer pasted over the text.
#include "StandinServer.h"
#include "DesktopApp.h"
#include "Waits.h"
#include "WatchedProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;

} // namespace

class TstPromptsE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void promptMadeWhileRunningFiresFromItsHotKey();

private:
    QTemporaryDir m_dir;
    standin::Server m_server;
    WatchedProcess m_app;
    WatchedProcess m_editor;
};

void TstPromptsE2E::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    const QString started = desktopapp::startSignedInApp(m_server, m_app, QStringLiteral("prompts@example.test"),
                                                         m_dir.filePath(QStringLiteral("password")));
    QVERIFY2(started.isEmpty(), qPrintable(started));
    // The first registration finds no prompts in the account.
    WAIT_VERIFY(m_app.saw(QStringLiteral("Fetched 0 custom shortcuts")), kWaitMs);
    // The home window takes the focus when it comes up, and each activation fetches the prompts
    // again: the prompt is made, and the editor gets the focus, once those fetches are over.
    WAIT_VERIFY(desktopapp::homeWindowUp(m_app)
                    && m_app.count(QStringLiteral("Custom shortcuts refreshed"))
                           >= m_app.count(QStringLiteral("Application became active")),
                kWaitMs);
}

void TstPromptsE2E::cleanup()
{
    if (QTest::currentTestFailed())
        m_app.printTail("the application");
}

void TstPromptsE2E::cleanupTestCase()
{
    m_editor.stop();
    m_app.stop();
    m_server.stop();
}

void TstPromptsE2E::promptMadeWhileRunningFiresFromItsHotKey()
{
    // Another client of the same account makes the prompt: Super+Alt+K (K is key code 40; the stored
    // Control is Super, Option is Alt).
    const QString token = QString::fromStdString(m_server.mintToken("prompts@example.test", std::chrono::minutes(10)));
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QString::fromStdString(m_server.baseUrl()) + QStringLiteral("/rest/v1/custom_shortcuts")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
    request.setRawHeader("apikey", QByteArray::fromStdString(m_server.publicKey()));
    request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    const QJsonObject prompt{{"name", "Pirate"}, {"prompt", "Talk like a pirate"}, {"icon", "sparkles"},
                             {"color", "purple"}, {"key_code", 40}, {"key_modifiers", 0x1800}};
    std::unique_ptr<QNetworkReply> reply(nam.post(request, QJsonDocument(prompt).toJson()));
    WAIT_VERIFY(reply->isFinished(), kWaitMs);
    QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);

    // The sample editor takes the focus from the home window (and keeps it until the application has
    // seen itself inactive); a second start brings Quorvane forward, and coming forward fetches the
    // account's prompts again.
    m_editor.watch(QProcess::StandardOutput);
    m_editor.process.start(QStringLiteral(SAMPLE_EDITOR_BIN), {QStringLiteral("--text"), QStringLiteral("hello there")});
    QVERIFY(m_editor.process.waitForStarted(kWaitMs));
    const QString editorWindow = QStringLiteral("Quorvane sample editor");
    RAN_VERIFY(desktopapp::activateWindow(editorWindow));
    WAIT_VERIFY(desktopapp::applicationInactive(m_app), kWaitMs);
    const int registered = m_app.count(QStringLiteral("Custom shortcut '"));
    RUN_VERIFY(QStringLiteral(QUORVANE_BIN), {}, kWaitMs);
    WAIT_VERIFY(m_app.count(QStringLiteral("Custom shortcut '")) > registered, kWaitMs);
    QCOMPARE(m_app.count(QStringLiteral("Failed to register custom shortcut")), 0);

    RAN_VERIFY(desktopapp::activateWindow(editorWindow));
    const int done = m_app.count(QStringLiteral("Custom shortcut completed successfully"));
    RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+alt+k")});
    WAIT_COMPARE(m_app.count(QStringLiteral("Custom shortcut completed successfully")), done + 1, kWaitMs);
    const auto editorText = [&] {
        return m_editor.lines.isEmpty()
                   ? QString()
                   : QJsonDocument::fromJson(m_editor.lines.last().toUtf8()).object().value("text").toString();
    };
    WAIT_COMPARE(editorText(), QStringLiteral("[Pirate] hello there"), kWaitMs);
}

QTEST_GUILESS_MAIN(TstPromptsE2E)
#include "tst_prompts_e2e.moc"
