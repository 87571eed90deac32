// Real sound: the Linux recorder on PulseAudio, fed a spoken phrase through the session's FIFO
// microphone, and the file it makes heard back by the stand-in's recogniser. The recorder loads the
// build's aac module (QUORVANE_MODULE_DIR).
#include "FifoMicrophone.h"
#include "SttAnswers.h"
#include "Waits.h"
#include "platform/linux/QtAudioRecorder.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Runs the real recorder through two cases: a whole dictation, and a start whose encoder module is
// absent. Both count the capture streams open on the microphone to learn when recording has really
// begun or ended, because the sound server handles streams in its own time. The finished file is
// then judged from its bytes alone by the probe, the decoder and the recogniser, without asking
// the recorder.
class TstSttDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        // Skipping in initTestCase skips the whole class: without the harness there is no FIFO to
        // speak into, and the stream counts below would mean nothing.
        if (qEnvironmentVariableIsEmpty("QUORVANE_E2E_MIC_FIFO"))
            QSKIP("needs the desktop session harness with audio");
    }

    void recorder_writesMonoAacOfWhatWasSaid()
    {
        const QString phrase = QStringLiteral("please call me tomorrow morning");
        QTemporaryDir dir;
        QtAudioRecorder recorder(QStringLiteral(QUORVANE_MODULE_DIR));
        QCOMPARE(recorder.preparedFormat().channelCount, 1);
        QVERIFY(recorder.preparedFormat().sampleRate > 0);
        QCOMPARE(recorder.inputFormat().sampleRate, recorder.preparedFormat().sampleRate);
        QCOMPARE(mic::sourceOutputs(), 0); // prepared, but the microphone stays closed

        const QString path = dir.filePath(QStringLiteral("stt_TEST.m4a"));
        recorder.start(path);
        WAIT_COMPARE(mic::sourceOutputs(), 1, 20000);
        mic::Writer writer;
        QVERIFY(writer.start(mic::spoken(phrase), 3.0));
        // Stopping before the writer is through would cut the phrase short, and the recogniser
        // would hear fewer words.
        WAIT_VERIFY(writer.finished(), 60000);
        QVERIFY(writer.ok());
        recorder.stop();
        WAIT_COMPARE(mic::sourceOutputs(), 0, 20000);

        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The mask keeps just the read bits of group and others, and comparing it with an empty
        // set demands that neither is set.
        QCOMPARE(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
        const QByteArray m4a = file.readAll();
        const std::optional<standin::AudioInfo> info = standin::probeAudio(m4a);
        QVERIFY(info);
        QCOMPARE(info->codec, std::string("aac"));
        QCOMPARE(info->channels, 1);
        const std::optional<QByteArray> pcm = standin::decodeToSpeechPcm(m4a);
        QVERIFY(pcm);
        const std::optional<std::string> words = standin::recognizeSpeech(*pcm);
        QVERIFY(words);
        QCOMPARE(QString::fromStdString(*words).toLower(), phrase);

        // The recorder is ready again at once.
        const QString next = dir.filePath(QStringLiteral("stt_NEXT.m4a"));
        recorder.start(next);
        WAIT_COMPARE(mic::sourceOutputs(), 1, 20000);
        recorder.stop();
        WAIT_COMPARE(mic::sourceOutputs(), 0, 20000);
        QVERIFY(QFile::exists(next));
    }

    void recorder_withoutItsEncoderModule_failsToStartAndLeavesNothingOpen()
    {
        QTemporaryDir dir;
        const QString modules = dir.filePath(QStringLiteral("missing"));
        QtAudioRecorder recorder(modules);
        // Building the recorder succeeds without the module, which start loads, so a format is
        // already known here.
        QVERIFY(recorder.preparedFormat().sampleRate > 0);
        const QString path = dir.filePath(QStringLiteral("stt_TEST.m4a"));
        // Every start tries the module again, and fails the same way.
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString error;
            try {
                recorder.start(path);
            } catch (const AudioRecorder::Error &e) {
                // The string stays empty if start does not throw, so the prefix check below also
                // catches a start that wrongly succeeds.
                error = QString::fromStdString(e.what());
            }
            QVERIFY2(error.startsWith(QLatin1String("the AAC encoder could not be loaded: ")), qPrintable(error));
            QVERIFY2(error.contains(modules + QStringLiteral("/aac.so")), qPrintable(error));
            QVERIFY(!QFile::exists(path));
            WAIT_COMPARE(mic::sourceOutputs(), 0, 20000);
        }
    }
};

QTEST_MAIN(TstSttDesktop)
#include "tst_stt_desktop.moc"
