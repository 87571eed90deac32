// Real sound: the Linux playback on PulseAudio, heard on the null sink's monitor with parec and
// judged on the recorded samples (non-silent length, zero-crossing frequency), never on wall time.
#include "PcmJudge.h"
#include "TtsAnswers.h"
#include "Waits.h"
#include "platform/linux/FliteSpeechRenderer.h"
#include "platform/linux/QtAudioPlayback.h"
#include "speech/tts/OnDeviceTTSPlaybackHelper.h"

#include <QProcess>
#include <QCoro/QCoroTask>
#include <QSignalSpy>
#include <QtTest>
#include <algorithm>
#include <cmath>

namespace {

QByteArray tone(double seconds, int rate, double frequency = 440.0)
{
    const qsizetype n = qsizetype(seconds * rate);
    QByteArray out(n * 2, Qt::Uninitialized);
    auto *s = reinterpret_cast<qint16 *>(out.data());
    for (qsizetype i = 0; i < n; ++i)
        s[i] = qint16(9000 * std::sin(2 * M_PI * frequency * double(i) / rate));
    return out;
}

// A small ID3v2.3 tag with a title, as editors put in front of an MP3.
QByteArray id3Tag()
{
    const QByteArray text = QByteArray(1, '\0') + "piece";
    const quint32 size = quint32(text.size());
    const QByteArray frame = "TIT2" + QByteArray(1, char((size >> 24) & 0xff)) + char((size >> 16) & 0xff) + char((size >> 8) & 0xff)
            + char(size & 0xff) + QByteArray(2, '\0') + text;
    const quint32 body = quint32(frame.size());
    QByteArray header = "ID3" + QByteArray(1, 3) + QByteArray(1, 0) + QByteArray(1, 0);
    header += char((body >> 21) & 0x7f);
    header += char((body >> 14) & 0x7f);
    header += char((body >> 7) & 0x7f);
    header += char(body & 0x7f);
    return header + frame;
}

} // namespace

using pcm::Heard;
using pcm::Recorder;
using pcm::judge;

class TstAudioDesktop : public QObject {
    Q_OBJECT

    // Plays through the real output and records it; at switchAt seconds, when given, the rate changes.
    Heard playAndHear(QtAudioPlayback &playback, double switchAt = -1, float switchTo = 1.0f)
    {
        Recorder recorder;
        if (!recorder.start())
            return {};
        QSignalSpy finished(&playback, &AudioPlayback::finished);
        if (!playback.play())
            return {};
        bool switched = switchAt < 0;
        QDeadlineTimer deadline(60000);
        while (finished.isEmpty() && !deadline.hasExpired()) {
            finished.wait(20);
            if (!switched && playback.currentTime() >= switchAt) {
                playback.setRate(switchTo);
                switched = true;
            }
        }
        if (finished.isEmpty())
            return {};
        recorder.waitForSoundThenSilence(20000);
        return judge(recorder.stop());
    }

private Q_SLOTS:
    void rates_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("1x") << 1.0f;
        QTest::newRow("2x") << 2.0f;
        QTest::newRow("0.75x") << 0.75f;
    }
    void rates()
    {
        QFETCH(float, rate);
        const double d = 3.0;
        QtAudioPlayback playback;
        QString error;
        QVERIFY2(playback.loadMp3(standin::encodeMp3(tone(d, 16000), 16000), &error), qPrintable(error));
        QVERIFY(std::abs(playback.duration() - d) < 0.1);
        playback.setRate(rate);
        const Heard heard = playAndHear(playback);
        QVERIFY2(std::abs(heard.seconds - d / rate) <= 0.05 * d / rate,
                 qPrintable(QStringLiteral("heard %1 s").arg(heard.seconds)));
        QVERIFY2(std::abs(heard.frequency - 440) <= 0.03 * 440, qPrintable(QStringLiteral("heard %1 Hz").arg(heard.frequency)));
    }

    void joinedPieces_data()
    {
        QTest::addColumn<QByteArray>("mp3");
        QTest::addColumn<double>("seconds");
        const QByteArray two = id3Tag() + standin::encodeMp3(tone(2, 16000), 16000);
        const QByteArray three = id3Tag() + standin::encodeMp3(tone(3, 16000), 16000);
        QTest::newRow("2 s + 3 s, each with ID3 and Info") << two + three << 5.0;
        const QByteArray at16 = standin::encodeMp3(tone(1.5, 16000), 16000, 16000);
        const QByteArray at24 = standin::encodeMp3(tone(2, 24000), 24000, 24000);
        QTest::newRow("16 kHz piece + 24 kHz piece") << at16 + at24 << 3.5;
    }
    void joinedPieces()
    {
        QFETCH(QByteArray, mp3);
        QFETCH(double, seconds);
        QtAudioPlayback playback;
        QString error;
        QVERIFY2(playback.loadMp3(mp3, &error), qPrintable(error));
        QVERIFY2(std::abs(playback.duration() - seconds) <= 0.05 * seconds,
                 qPrintable(QStringLiteral("duration %1 s").arg(playback.duration())));
        const Heard heard = playAndHear(playback);
        QVERIFY2(std::abs(heard.seconds - seconds) <= 0.05 * seconds, qPrintable(QStringLiteral("heard %1 s").arg(heard.seconds)));
        QVERIFY2(std::abs(heard.frequency - 440) <= 0.03 * 440, qPrintable(QStringLiteral("heard %1 Hz").arg(heard.frequency)));
    }

    void rateSwitchedWhilePlaying()
    {
        const double d = 4.0;
        QtAudioPlayback playback;
        QString error;
        QVERIFY(playback.loadMp3(standin::encodeMp3(tone(d, 16000), 16000), &error));
        const Heard heard = playAndHear(playback, 1.0, 2.0f);
        const double expected = 1 + (d - 1) / 2;
        QVERIFY2(std::abs(heard.seconds - expected) <= 0.05 * expected, qPrintable(QStringLiteral("heard %1 s").arg(heard.seconds)));
        QVERIFY2(std::abs(heard.frequency - 440) <= 0.03 * 440, qPrintable(QStringLiteral("heard %1 Hz").arg(heard.frequency)));
    }

    // The sink pulls until it is dropped; after the last sample it gets silence, never a short read:
    // a stream the server has run dry before it is closed leaves the drain that closing asks for
    // unanswered, and PulseAudio's client thread wakes 30 s later to time it out.
    void silenceAfterTheLastSample_data()
    {
        QTest::addColumn<float>("rate");
        QTest::newRow("1x") << 1.0f;
        QTest::newRow("2x") << 2.0f;
    }
    void silenceAfterTheLastSample()
    {
        QFETCH(float, rate);
        const double d = 0.5;
        QtAudioPlayback playback;
        QString error;
        QVERIFY(playback.loadPcm(tone(d, 16000), 16000, &error));
        playback.setRate(rate);
        const qint64 chunk = 320;
        const qint64 total = qint64((d / rate + 1.0) * 16000);
        QByteArray pulled(total * 2, Qt::Uninitialized);
        auto *out = reinterpret_cast<qint16 *>(pulled.data());
        for (qint64 at = 0; at < total; at += chunk)
            QCOMPARE(playback.produce(out + at, std::min(chunk, total - at)), std::min(chunk, total - at));
        const Heard heard = judge(pulled);
        QVERIFY2(std::abs(heard.seconds - d / rate) <= 0.05 * d / rate, qPrintable(QStringLiteral("heard %1 s").arg(heard.seconds)));
        const qint64 tail = total - qint64(0.5 * 16000);
        QVERIFY(std::all_of(out + tail, out + total, [](qint16 v) { return v == 0; }));
    }

    // Samples queued behind the loaded ones play on the same output with nothing between them, also
    // after a pause on the way; the end of each is announced, and then the queued ones are loaded.
    void queuedSamplesFollowWithoutAGap_data()
    {
        QTest::addColumn<float>("rate");
        QTest::addColumn<bool>("pauseOnTheWay");
        QTest::newRow("1x") << 1.0f << false;
        QTest::newRow("2x") << 2.0f << false;
        QTest::newRow("paused and resumed in the first") << 1.0f << true;
    }
    void queuedSamplesFollowWithoutAGap()
    {
        QFETCH(float, rate);
        QFETCH(bool, pauseOnTheWay);
        QtAudioPlayback playback;
        QString error;
        QVERIFY(playback.loadPcm(tone(1.0, 16000), 16000, &error));
        playback.setRate(rate);
        QVERIFY(!playback.queuePcm(tone(1.5, 24000), 24000)); // another rate
        QVERIFY(playback.queuePcm(tone(1.5, 16000), 16000));
        QVERIFY(!playback.queuePcm(tone(1.5, 16000), 16000)); // one at a time
        QCOMPARE(playback.duration(), 1.0);
        QList<double> durations;
        connect(&playback, &AudioPlayback::finished, this, [&] { durations.append(playback.duration()); });
        Recorder recorder;
        QVERIFY(recorder.start());
        QVERIFY(playback.play());
        if (pauseOnTheWay) {
            QTRY_VERIFY_WITH_TIMEOUT(playback.currentTime() >= 0.5, 20000);
            playback.pause();
            QVERIFY(!playback.isPlaying());
            QVERIFY(playback.play());
        }
        QTRY_COMPARE_WITH_TIMEOUT(durations.size(), 2, 30000);
        QCOMPARE(durations, (QList<double>{1.5, 1.5}));
        QVERIFY(!playback.isPlaying());
        QVERIFY(recorder.waitForSoundThenSilence(20000));
        const QByteArray recorded = recorder.stop();
        const Heard heard = judge(recorded);
        const double gap = pcm::longestSilence(recorded);
        const double expected = 2.5 / rate;
        // A stream opened anew, or one that waits for the end to be heard, leaves a quarter of a second
        // at least; a loaded machine may leave the output short of a period or two.
        if (!pauseOnTheWay)
            QVERIFY2(gap < 0.2, qPrintable(QStringLiteral("%1 s of silence").arg(gap)));
        QVERIFY2(std::abs(heard.seconds - gap - expected) <= 0.05 * expected,
                 qPrintable(QStringLiteral("heard %1 s, %2 s of it silent").arg(heard.seconds).arg(gap)));
        const double frequency = heard.frequency * heard.seconds / (heard.seconds - gap);
        QVERIFY2(std::abs(frequency - 440) <= 0.03 * 440, qPrintable(QStringLiteral("heard %1 Hz").arg(frequency)));
    }

    // The on-device voice reads sentence after sentence with only the voice's own pause between them
    // (flite ends and starts each with ~0.2 s of silence), heard as it is with nobody listening on the
    // monitor: a stream opened for each sentence would start only at the idle sink's next period.
    void onDeviceSentencesFollowEachOther()
    {
        const QStringList sentences{QStringLiteral("The quick brown fox jumps over the lazy dog."),
                                    QStringLiteral("Then it ran into the forest and hid."),
                                    QStringLiteral("Nobody saw it again.")};
        FliteSpeechRenderer renderer(QStringLiteral(QUORVANE_MODULE_DIR));
        double spoken = 0; // the sentences as flite renders them, their own pauses included
        for (const QString &sentence : sentences) {
            const SpeechRenderer::Pcm pcm = QCoro::waitFor(renderer.render(sentence, 1.0));
            QVERIFY(pcm.samples.size() / 2 > pcm.sampleRate);
            spoken += double(pcm.samples.size() / 2) / pcm.sampleRate;
        }
        OnDeviceTTSPlaybackHelper helper(&renderer, std::make_unique<QtAudioPlayback>());
        int finished = 0;
        helper.onFinish = [&finished] { ++finished; };
        Recorder recorder;
        QVERIFY(recorder.start(0));
        helper.speak(sentences.join(QLatin1Char(' ')), QStringLiteral("en"), 1.0f);
        QVERIFY(helper.isPlaying());
        WAIT_COMPARE(finished, 1, 60000);
        QVERIFY(recorder.waitForSoundThenSilence(20000));
        const QByteArray recorded = recorder.stop();
        const Heard heard = judge(recorded);
        const double gap = pcm::longestSilence(recorded);
        qInfo("heard %.2f s of %.2f s, longest silence %.2f s", heard.seconds, spoken, gap);
        QVERIFY2(gap < 1.0, qPrintable(QStringLiteral("%1 s of silence between sentences").arg(gap)));
        // All of it, in the time the sentences take.
        QVERIFY2(heard.seconds > spoken - 1.0 && heard.seconds < spoken,
                 qPrintable(QStringLiteral("heard %1 s of %2 s").arg(heard.seconds).arg(spoken)));
        QCOMPARE(helper.progress(), 1.0);
        QVERIFY(!helper.isPlaying());
    }

    void notAudio()
    {
        QtAudioPlayback playback;
        QString error;
        QVERIFY(!playback.loadMp3(QByteArrayLiteral("this is no mp3 at all, just words"), &error));
        QVERIFY(!error.isEmpty());
        QVERIFY(!playback.isLoaded());
    }
};

QTEST_MAIN(TstAudioDesktop)
#include "tst_audio_desktop.moc"
