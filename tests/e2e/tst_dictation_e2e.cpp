// Dictation with the built application: the talk key held (or the shortcut pressed twice) while
// flite speaks into the session's FIFO microphone; the stand-in recognises the recording and the
// words land in another application and on the clipboard.
#include "FifoMicrophone.h"
#include "DesktopApp.h"
#include "StandinServer.h"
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
const QString kPhrase = QStringLiteral("please call me tomorrow morning");

QString run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(kWaitMs))
        return QStringLiteral("<timeout>");
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The sample editor: its text as it last reported it.
struct Editor : WatchedProcess {
    QString text() const
    {
        if (lines.isEmpty())
            return QStringLiteral("<none>");
        return QJsonDocument::fromJson(lines.last().toUtf8()).object().value(QStringLiteral("text")).toString();
    }
};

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
        const QString started = desktopapp::startSignedInApp(m_server, m_app, QStringLiteral("dictation@example.test"),
                                                             m_dir.filePath(QStringLiteral("password")));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        QTRY_VERIFY_WITH_TIMEOUT(m_app.count(QStringLiteral("Audio engine warmed up - STT ready for instant recording")) > 0,
                                 kWaitMs);
        QVERIFY(m_app.count(QStringLiteral("STT Fn key monitoring initialized")) > 0);
        QCOMPARE(mic::sourceOutputs(), 0); // prepared, not recording
        // FFmpeg comes with the aac module on the first recording, not at start.
        QVERIFY(m_app.maps(QStringLiteral("libQt6Multimedia")));
        QVERIFY(!m_app.maps(QStringLiteral("libavcodec")));

        m_editor.watch(QProcess::StandardOutput);
        m_editor.process.start(QStringLiteral(SAMPLE_EDITOR_BIN), {QStringLiteral("--text"), QString()});
        QVERIFY(m_editor.process.waitForStarted(kWaitMs));
        QTRY_VERIFY_WITH_TIMEOUT(!m_editor.lines.isEmpty(), kWaitMs);
    }
    void cleanupTestCase()
    {
        m_editor.stop();
        m_app.stop();
        m_server.stop();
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
        run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                                        QStringLiteral("Quorvane sample editor"), QStringLiteral("windowactivate"),
                                        QStringLiteral("--sync")});
        run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("BackSpace")});
        QTRY_COMPARE_WITH_TIMEOUT(m_editor.text(), QString(), kWaitMs);

        const int started = m_app.count(QStringLiteral("Recording started"));
        const int sent = m_app.count(QStringLiteral("bytes to Whisper"));
        const int empty = m_app.count(QStringLiteral("No speech detected"));
        if (hold)
            run(QStringLiteral("xdotool"), {QStringLiteral("keydown"), QStringLiteral("105")});
        else
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+d")});
        QTRY_COMPARE_WITH_TIMEOUT(m_app.count(QStringLiteral("Recording started")), started + 1, kWaitMs);
        QVERIFY(m_app.maps(QStringLiteral("/quorvane/aac.so")));
        QVERIFY(mic::waitUntil([] { return mic::sourceOutputs() == 1; }, kWaitMs));

        mic::Writer writer;
        QVERIFY(writer.start(speak ? mic::spoken(kPhrase) : QByteArray(), 3.0));
        QVERIFY(mic::waitUntil([&] { return writer.finished(); }, 60000));
        QVERIFY(writer.ok());
        if (hold)
            run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("105")});
        else
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+d")});
        QTRY_COMPARE_WITH_TIMEOUT(m_app.count(QStringLiteral("bytes to Whisper")), sent + 1, kWaitMs);
        QVERIFY(mic::waitUntil([] { return mic::sourceOutputs() == 0; }, kWaitMs));

        if (speak) {
            QTRY_COMPARE_WITH_TIMEOUT(m_editor.text().toLower(), kPhrase, 60000);
            QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"),
                                                  QStringLiteral("clipboard")})
                         .toLower(),
                     kPhrase);
        } else {
            QTRY_COMPARE_WITH_TIMEOUT(m_app.count(QStringLiteral("No speech detected")), empty + 1, 60000);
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
