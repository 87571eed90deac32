// Dictation with the built application: the talk key held (or the shortcut pressed twice) while
// flite speaks into the session's FIFO microphone; the stand-in recognises the recording and the
// words land in another application and on the clipboard. A tap of the talk key sends nothing, even
// the first one of a run, handled late behind the encoder module's slow first load.
#include "FifoMicrophone.h"
#include "DesktopApp.h"
#include "StandinServer.h"
#include "Waits.h"
#include "WatchedProcess.h"
#include "platform/linux/LocalInstanceChannel.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;
// How much longer the application's first load of the encoder module takes.
constexpr int kSlowLoadMs = 600;
const QString kPhrase = QStringLiteral("please call me tomorrow morning");

// The sample editor: its text as it last reported it.
struct Editor : WatchedProcess {
    QString text() const
    {
        if (lines.isEmpty())
            return QStringLiteral("<none>");
        return QJsonDocument::fromJson(lines.last().toUtf8()).object().value(QStringLiteral("text")).toString();
    }
};

int transcriptionRequests(const standin::Server &server)
{
    int n = 0;
    for (const standin::RecordedRequest &r : server.requests())
        n += r.path == "/api/stt-transcribe" ? 1 : 0;
    return n;
}

int leftoverRecordings()
{
    int n = 0;
    for (const QString &dir : LocalInstanceChannel::defaultDirectories())
        n += int(QDir(dir).entryList({QStringLiteral("stt_*.m4a")}, QDir::Files).size());
    return n;
}

} // namespace

class TstDictationE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("QUORVANE_E2E_MIC_FIFO"))
            QSKIP("needs the desktop session harness with audio");
        // The first recording's load of the encoder module is slow, as on a cold disk or a busy machine.
        qputenv("LD_AUDIT", SLOW_LOAD_AUDIT);
        qputenv("QUORVANE_SLOW_LOAD", "/quorvane/aac.so");
        qputenv("QUORVANE_SLOW_LOAD_MS", QByteArray::number(kSlowLoadMs));
        const QString started = desktopapp::startSignedInApp(m_server, m_app, QStringLiteral("dictation@example.test"),
                                                             m_dir.filePath(QStringLiteral("password")));
        qunsetenv("LD_AUDIT");
        qunsetenv("QUORVANE_SLOW_LOAD");
        qunsetenv("QUORVANE_SLOW_LOAD_MS");
        QVERIFY2(started.isEmpty(), qPrintable(started));
        WAIT_VERIFY(m_app.saw(QStringLiteral("Audio engine warmed up - STT ready for instant recording")), kWaitMs);
        QVERIFY(m_app.count(QStringLiteral("STT Fn key monitoring initialized")) > 0);
        QCOMPARE(mic::sourceOutputs(), 0); // prepared, not recording
        // FFmpeg comes with the aac module on the first recording, not at start.
        QVERIFY(m_app.maps(QStringLiteral("libQt6Multimedia")));
        QVERIFY(!m_app.maps(QStringLiteral("libavcodec")));
        // The home window takes the focus at start: the editor gets it after that.
        WAIT_VERIFY(desktopapp::homeWindowUp(m_app), kWaitMs);

        m_editor.watch(QProcess::StandardOutput);
        m_editor.process.start(QStringLiteral(SAMPLE_EDITOR_BIN), {QStringLiteral("--text"), QString()});
        QVERIFY(m_editor.process.waitForStarted(kWaitMs));
        WAIT_VERIFY(!m_editor.lines.isEmpty(), kWaitMs);
    }
    void cleanupTestCase()
    {
        m_editor.stop();
        m_app.stop();
        m_server.stop();
    }

    // The first input after the start: a tap of the talk key (Right Ctrl as half of a shortcut),
    // released while the recording it started still loads the encoder module on the main thread.
    void firstTapAfterStartSendsNothing()
    {
        QCOMPARE(m_app.count(QStringLiteral("Recording started")), 0);
        RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("105"), QStringLiteral("keyup"),
                                               QStringLiteral("105")});
        WAIT_VERIFY(m_app.saw(QStringLiteral("Fn key released")), kWaitMs);
        if (!m_app.saw(QStringLiteral("Fn key released too quickly")))
            m_app.printTail("the application");
        QVERIFY2(m_app.saw(QStringLiteral("Fn key released too quickly")), "the tap was taken for a hold");
        WAIT_VERIFY(m_app.saw(QStringLiteral("Fn key tapped - recording discarded")), kWaitMs);
        QCOMPARE(m_app.count(QStringLiteral("Recording started")), 1);

        // The release really waited: the module's load held the main thread longer than any hold's minimum.
        const QRegularExpression loadedIn(QStringLiteral("AAC encoder module loaded in (\\d+) ms"));
        qint64 loadMs = -1;
        for (const QString &line : std::as_const(m_app.lines))
            if (const auto match = loadedIn.match(line); match.hasMatch())
                loadMs = match.captured(1).toLongLong();
        QVERIFY2(loadMs >= kSlowLoadMs, qPrintable(QStringLiteral("module loaded in %1 ms").arg(loadMs)));

        // The microphone closed, nothing went to the transcription route, and no failure was shown.
        WAIT_COMPARE(mic::sourceOutputs(), 0, kWaitMs);
        QCOMPARE(m_app.count(QStringLiteral("bytes to Whisper")), 0);
        QCOMPARE(transcriptionRequests(m_server), 0);
        for (const char *failure : {"Transcription failed", "No speech detected", "Failed to start recording"})
            QCOMPARE(m_app.count(QLatin1String(failure)), 0);
        QCOMPARE(leftoverRecordings(), 0);
    }

    void dictate_data()
    {
        QTest::addColumn<bool>("hold");    // the talk key, else the shortcut twice
        QTest::addColumn<bool>("speak");   // the phrase, else silence
        QTest::newRow("hold the talk key") << true << true;
        QTest::newRow("shortcut twice") << false << true;
        QTest::newRow("silence") << true << false;
    }
    void dictate()
    {
        QFETCH(bool, hold);
        QFETCH(bool, speak);
        // An empty editor with the focus.
        RAN_VERIFY(desktopapp::activateWindow(QStringLiteral("Quorvane sample editor")));
        RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        WAIT_COMPARE(m_editor.text(), QString(), kWaitMs);

        const int started = m_app.count(QStringLiteral("Recording started"));
        const int sent = m_app.count(QStringLiteral("bytes to Whisper"));
        const int empty = m_app.count(QStringLiteral("No speech detected"));
        const QStringList toggle = hold ? QStringList{QStringLiteral("keydown"), QStringLiteral("105")}
                                        : QStringList{QStringLiteral("key"), QStringLiteral("super+d")};
        RUN_VERIFY(QStringLiteral("xdotool"), toggle);
        WAIT_COMPARE(m_app.count(QStringLiteral("Recording started")), started + 1, kWaitMs);
        QVERIFY(m_app.maps(QStringLiteral("/quorvane/aac.so")));
        WAIT_COMPARE(mic::sourceOutputs(), 1, kWaitMs);

        mic::Writer writer;
        QVERIFY(writer.start(speak ? mic::spoken(kPhrase) : QByteArray(), 3.0));
        WAIT_VERIFY(writer.finished(), 60000);
        QVERIFY(writer.ok());
        RUN_VERIFY(QStringLiteral("xdotool"), hold ? QStringList{QStringLiteral("keyup"), QStringLiteral("105")} : toggle);
        WAIT_COMPARE(m_app.count(QStringLiteral("bytes to Whisper")), sent + 1, kWaitMs);
        WAIT_COMPARE(mic::sourceOutputs(), 0, kWaitMs);

        if (speak) {
            WAIT_COMPARE(m_editor.text().toLower(), kPhrase, 60000);
            QCOMPARE(desktopapp::runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                                   QStringLiteral("clipboard")})
                         .toLower(),
                     kPhrase);
        } else {
            WAIT_COMPARE(m_app.count(QStringLiteral("No speech detected")), empty + 1, 60000);
            QCOMPARE(m_editor.text(), QString());
        }
        QCOMPARE(leftoverRecordings(), 0);
    }

private:
    QTemporaryDir m_dir;
    standin::Server m_server;
    WatchedProcess m_app;
    Editor m_editor;
};

QTEST_GUILESS_MAIN(TstDictationE2E)
#include "tst_dictation_e2e.moc"
