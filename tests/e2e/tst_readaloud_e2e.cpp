// Reading aloud with the built application: the selection of another application, the read-aloud
// hot key, the stand-in's speech, and what the sound server actually plays.
#include "DesktopApp.h"
#include "PcmJudge.h"
#include "StandinServer.h"
#include "TtsAnswers.h"
#include "Waits.h"
#include "WatchedProcess.h"
#include "platform/linux/Mp3Decoder.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;

const QString kText = QStringLiteral("Reading aloud works. The cat sat on the mat.");

} // namespace

class TstReadAloudE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
            QSKIP("needs the desktop session harness");
        const QString started = desktopapp::startSignedInApp(m_server, m_app, QStringLiteral("reader@example.test"),
                                                             m_dir.filePath(QStringLiteral("password")));
        QVERIFY2(started.isEmpty(), qPrintable(started));
        WAIT_VERIFY(m_app.saw(QStringLiteral("TTS hotkey registered in AppViewModel")), kWaitMs);
        // The home window opens (and takes the focus) at start: the editor gets the focus after it.
        WAIT_VERIFY(desktopapp::homeWindowUp(m_app), kWaitMs);
        // flite comes with the flite module on the first on-device reading, not at start.
        QVERIFY(m_app.maps(QStringLiteral("libQt6Multimedia")));
        QVERIFY(!m_app.maps(QStringLiteral("libflite")));

        m_editor.watch(QProcess::StandardOutput);
        m_editor.process.start(QStringLiteral(SAMPLE_EDITOR_BIN), {QStringLiteral("--text"), kText});
        QVERIFY(m_editor.process.waitForStarted(kWaitMs));
        WAIT_VERIFY(!m_editor.lines.isEmpty(), kWaitMs);
        RAN_VERIFY(desktopapp::activateWindow(QStringLiteral("Quorvane sample editor")));
    }
    void cleanup()
    {
        if (QTest::currentTestFailed())
            m_app.printTail("the application");
    }
    void cleanupTestCase()
    {
        m_editor.stop();
        m_app.stop();
        m_server.stop();
    }

    // The cloud voice as the stand-in makes it, and the on-device voice when the proxy keeps failing.
    void readAloud_data()
    {
        QTest::addColumn<int>("failures");
        QTest::newRow("cloud voice") << 0;
        QTest::newRow("three 503 replies: on-device voice") << 3;
    }
    void readAloud()
    {
        QFETCH(int, failures);
        m_server.script("/api/tts-proxy", std::vector<standin::Fault>(size_t(failures), standin::Fault::reply(503, "{}")));
        const int finishedBefore = m_app.count(QStringLiteral("Playback finished"));
        const int fallbacksBefore = m_app.count(QStringLiteral("Primary synthesizer failed, falling back to the on-device voice"));
        // Recorded without asking the sink for short periods, so it runs as it does for a listener.
        pcm::Recorder recorder;
        QVERIFY(recorder.start(0));
        RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("super+p")});
        WAIT_VERIFY(m_app.count(QStringLiteral("Playback finished")) > finishedBefore, 90000);
        QVERIFY(recorder.waitForSoundThenSilence(kWaitMs));
        const QByteArray recorded = recorder.stop();
        const pcm::Heard heard = pcm::judge(recorded);
        QCOMPARE(m_app.count(QStringLiteral("Primary synthesizer failed, falling back to the on-device voice")) - fallbacksBefore,
                 failures ? 1 : 0);
        QCOMPARE(m_app.maps(QStringLiteral("/quorvane/flite.so")), failures > 0);
        if (failures) {
            const double gap = pcm::longestSilence(recorded);
            qInfo("heard %.2f s of the on-device voice, longest silence %.2f s", heard.seconds, gap);
            QVERIFY2(heard.seconds > 1.0, qPrintable(QStringLiteral("heard %1 s").arg(heard.seconds)));
            // The second sentence follows the first with the voice's own pause.
            QVERIFY2(gap < 1.0, qPrintable(QStringLiteral("%1 s of silence between sentences").arg(gap)));
            return;
        }
        // The stand-in's own MP3 of the same text (the default English cloud voice).
        const standin::Reply reply = standin::ttsProxyReply(QJsonObject{{"text", kText},
                                                                        {"voiceId", "en-US-Wavenet-D"},
                                                                        {"languageCode", "en-US"}});
        QByteArray samples;
        QString error;
        QVERIFY(Mp3Decoder::decode(QByteArray::fromBase64(reply.body.value("audioContent").toString().toLatin1()),
                                   &samples, &error));
        const pcm::Heard expected = pcm::judge(samples, Mp3Decoder::outputRate);
        qInfo("heard %.2f s of %.2f s", heard.seconds, expected.seconds);
        QVERIFY2(std::abs(heard.seconds - expected.seconds) <= 0.15 * expected.seconds,
                 qPrintable(QStringLiteral("heard %1 s of %2 s").arg(heard.seconds).arg(expected.seconds)));
    }

private:
    QTemporaryDir m_dir;
    standin::Server m_server;
    WatchedProcess m_app;
    WatchedProcess m_editor;
};

QTEST_GUILESS_MAIN(TstReadAloudE2E)
#include "tst_readaloud_e2e.moc"
