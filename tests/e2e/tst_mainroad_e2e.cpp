// The built application in a real X session: another application holds a selection, a real key
// press of the grabbed combination starts an action, the stand-in answers, and the text that ends
// up in the other application (and on the clipboard) is checked.
#include "DesktopApp.h"
#include "StandinServer.h"
#include "Waits.h"
#include "WatchedProcess.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;

QString clipboardText()
{
    return desktopapp::runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// The sample editor: its text as it last reported it.
struct Editor : WatchedProcess {
    QString text() const
    {
        // A marker rather than an empty string, so "nothing reported yet" can't be taken for an
        // editor whose text is empty.
        if (lines.isEmpty())
            return QStringLiteral("<none>");
        return QJsonDocument::fromJson(lines.last().toUtf8()).object().value(QStringLiteral("text")).toString();
    }
};

} // namespace

class TstMainRoadE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void actions_data();
    void actions();
    void secondShortcutSupersedesDelayedFirst();
    void extractTodosStoresForThisUserOnly();

private:
    // The texts of the to-dos that the stand-in gives this account, in its order.
    QStringList storedTodos(const std::string &email);
    void openEditor(const QString &text);
    void press(const QString &chord);

    QTemporaryDir m_dir;
    standin::Server m_server;
    WatchedProcess m_app;
    // Null between tests: openEditor creates it and cleanup stops and frees it, so no report from
    // an earlier test can satisfy a later wait.
    std::unique_ptr<Editor> m_editor;
};

void TstMainRoadE2E::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    // Signed in as a user would be: the whole session in the keyring, the profile onboarded.
    const QString started = desktopapp::startSignedInApp(m_server, m_app, QStringLiteral("e2e@example.test"),
                                                         m_dir.filePath(QStringLiteral("password")));
    // startSignedInApp returns an empty string on success, otherwise the text shown as the
    // failure.
    QVERIFY2(started.isEmpty(), qPrintable(started));
    WAIT_VERIFY(m_app.saw(QStringLiteral("Screenshot AI hotkey registered in AppViewModel")), kWaitMs);
    QVERIFY(m_app.saw(QStringLiteral("Text improvement hotkey registered in AppViewModel")));
    // The home window takes the focus when it comes up, so an editor activated before that could
    // lose the key presses.
    WAIT_VERIFY(desktopapp::homeWindowUp(m_app), kWaitMs);
}

void TstMainRoadE2E::cleanupTestCase()
{
    m_app.stop();
    m_server.stop();
}

void TstMainRoadE2E::cleanup()
{
    if (QTest::currentTestFailed())
        m_app.printTail("the application");
    if (m_editor)
        m_editor->stop();
    m_editor.reset();
    // Replies a test scripted but didn't use up would otherwise be served to the next one, such as
    // leftovers of the six errors in the "server error" row.
    m_server.clearScripts();
}

void TstMainRoadE2E::openEditor(const QString &text)
{
    m_editor = std::make_unique<Editor>();
    m_editor->watch(QProcess::StandardOutput);
    m_editor->process.start(QStringLiteral(SAMPLE_EDITOR_BIN),
                            {QStringLiteral("--text"), text, QStringLiteral("--clipboard"), QStringLiteral("USER-CLIP")});
    QVERIFY(m_editor->process.waitForStarted(kWaitMs));
    WAIT_COMPARE(m_editor->text(), text, kWaitMs);
    RAN_VERIFY(desktopapp::activateWindow(QStringLiteral("Quorvane sample editor")));
    // The previous row may have left its answer on the clipboard. Waiting for the marker makes a
    // later "USER-CLIP" mean that the application kept or restored it.
    WAIT_COMPARE(clipboardText(), QStringLiteral("USER-CLIP"), kWaitMs);
}

void TstMainRoadE2E::press(const QString &chord)
{
    RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
}

void TstMainRoadE2E::actions_data()
{
    QTest::addColumn<QString>("chord");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<int>("serverErrors");
    QTest::addColumn<QString>("endLine"); // what the app logs when the action is over
    QTest::newRow("improve") << "super+g" << "hello  world i am here" << "Hello world I am here."
                             << "Hello world I am here." << 0 << "Text improvement completed successfully";
    QTest::newRow("translate") << "super+t" << "guten tag" << "[English] guten tag" << "[English] guten tag" << 0
                               << "Translation completed successfully";
    // Text is the same before and after, so only the end line and the untouched clipboard show
    // that the action ran and pasted nothing.
    QTest::newRow("enhance unchanged") << "super+r" << "Hello there." << "Hello there." << "USER-CLIP" << 0
                                       << "Text unchanged - validation returned unchanged";
    QTest::newRow("server error") << "super+g" << "broken i" << "broken i" << "USER-CLIP" << 500 << "Error: ";
}

void TstMainRoadE2E::actions()
{
    QFETCH(QString, chord);
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, clipboard);
    QFETCH(int, serverErrors);
    QFETCH(QString, endLine);
    if (serverErrors) {
        // Six errors in a row, so that the retries meet errors too and not a normal answer. The
        // path belongs to super+g; a row with errors for another chord would need its own path
        // here.
        std::vector<standin::Fault> faults(6, standin::Fault::reply(serverErrors, R"({"error":"boom"})"));
        m_server.script("/api/improve-text", faults);
    }
    openEditor(before);
    // Rows share one log, so an end line from an earlier row must not count. With 1 found here,
    // the wait below needs exactly 2.
    const int endsBefore = m_app.count(endLine);
    press(chord);
    // Server errors are retried with back-offs before the error shows.
    WAIT_COMPARE(m_app.count(endLine), endsBefore + 1, 60000);
    WAIT_COMPARE(m_editor->text(), after, kWaitMs);
    // The answer stays on the clipboard after a success; otherwise the user's clipboard comes back.
    WAIT_COMPARE(clipboardText(), clipboard, kWaitMs);
    // Checked again once the clipboard has settled, to catch a paste that arrives after the first
    // match.
    QCOMPARE(m_editor->text(), after);
}

void TstMainRoadE2E::secondShortcutSupersedesDelayedFirst()
{
    // Only the improve request is held back; the translation started later is answered normally.
    m_server.script("/api/improve-text", {standin::Fault::held()});
    openEditor(QStringLiteral("bonjour i"));
    const int superseded = m_app.count(QStringLiteral("Superseded action ended"));
    const int improved = m_app.count(QStringLiteral("Text improvement completed successfully"));
    press(QStringLiteral("super+g"));
    // The first request must have reached the server before the second chord, or there would be no
    // pending action to supersede.
    WAIT_COMPARE(m_server.heldCount(), 1, kWaitMs);
    press(QStringLiteral("super+t"));
    WAIT_COMPARE(m_editor->text(), QStringLiteral("[English] bonjour i"), kWaitMs);
    WAIT_VERIFY(m_app.count(QStringLiteral("Superseded action ended")) > superseded, kWaitMs);
    // Released only after the translation is in the editor, so the improve answer comes late. The
    // checks below show that it changes neither the text nor the clipboard and logs no completion.
    m_server.releaseHeld();
    WAIT_COMPARE(m_server.heldCount(), 0, kWaitMs);
    WAIT_COMPARE(clipboardText(), QStringLiteral("[English] bonjour i"), kWaitMs);
    QCOMPARE(m_editor->text(), QStringLiteral("[English] bonjour i"));
    QCOMPARE(m_app.count(QStringLiteral("Text improvement completed successfully")), improved);
}

QStringList TstMainRoadE2E::storedTodos(const std::string &email)
{
    QNetworkAccessManager nam;
    QNetworkRequest request(QUrl(QString::fromStdString(m_server.baseUrl()) +
                                 QStringLiteral("/rest/v1/todos?select=text&order=text.asc")));
    request.setRawHeader("apikey", QByteArray::fromStdString(m_server.publicKey()));
    // The token decides whose rows come back: the query itself names no account.
    request.setRawHeader("Authorization", "Bearer " + QByteArray::fromStdString(m_server.mintToken(email, std::chrono::hours(1))));
    // Declared after nam so that it is destroyed first. The manager is the reply's parent and
    // would otherwise delete it before the unique_ptr does.
    std::unique_ptr<QNetworkReply> reply(nam.get(request));
    // Set up before the event loop runs again, so the finished signal can't be missed.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!finished.wait(kWaitMs))
        return {QStringLiteral("<timeout>")};
    QStringList texts;
    for (const QJsonValue &row : QJsonDocument::fromJson(reply->readAll()).array())
        texts << row.toObject().value(QStringLiteral("text")).toString();
    return texts;
}

void TstMainRoadE2E::extractTodosStoresForThisUserOnly()
{
    // Two sentences give two to-dos, and the "2" in the log lines below depends on that.
    const QString sentences = QStringLiteral("Call Ann about the report. Pay the rent by 2026-12-01.");
    openEditor(sentences);
    // Taken before the key press, so that only a later read of the list satisfies the wait below.
    const int pagesRead = m_app.count(QStringLiteral("Fetched 2 to-dos"));
    press(QStringLiteral("super+l"));
    WAIT_VERIFY(m_app.saw(QStringLiteral("Extract To-Dos completed successfully")), kWaitMs);
    QVERIFY(m_app.saw(QStringLiteral("Created 2 to-dos")));
    // The home window comes forward on Tasks, whose page reads the list back.
    WAIT_VERIFY(m_app.count(QStringLiteral("Fetched 2 to-dos")) > pagesRead, kWaitMs);
    QCOMPARE(storedTodos("e2e@example.test"),
             (QStringList{"Call Ann about the report", "Pay the rent by 2026-12-01"}));
    // A second account on the same server sees nothing, which shows the rows were stored under the
    // signed-in user.
    QCOMPARE(storedTodos("someone-else@example.test"), QStringList{});
    QCOMPARE(m_editor->text(), sentences); // nothing is pasted
}

// The test shows no window itself; a QCoreApplication is enough for the event loop that QProcess
// and QNetworkAccessManager need.
QTEST_GUILESS_MAIN(TstMainRoadE2E)
#include "tst_mainroad_e2e.moc"
