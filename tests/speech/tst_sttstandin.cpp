// The stand-in's transcription: a spoken phrase recorded as the app records it (AAC in .m4a)
// comes back as words, through the real upload client.
#include "FakeTokenRefresher.h"
#include "TranscriptionOutcome.h"
#include "StandinServer.h"
#include "SttAnswers.h"
#include "net/QtHttpTransport.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/aac/AacFileWriter.h"
#include "platform/linux/flite/FliteVoice.h"
#include "speech/stt/STTError.h"
#include "speech/stt/STTTranscriptionClient.h"

#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

using Outcome = TranscriptionOutcome;

Outcome run(QCoro::Task<QString> task)
{
    return runTranscription(std::move(task), 60s);
}

} // namespace

class TstSttStandin : public QObject {
    Q_OBJECT

    standin::Server m_server;
    // Members are built in the order they are declared, so the session must stay above the
    // transport that takes its address; it is also destroyed after it.
    QNetworkAccessManager m_session;
    QtHttpTransport m_transport{&m_session};
    FakePreferences m_defaults;
    FakeTokenRefresher m_refresher;
    QTemporaryDir m_dir;
    // Gives each recording its own name, take1.m4a first, because the writer refuses a path that
    // already exists.
    int m_files = 0;

    // samples (mono 16-bit) as the recorder writes them: AAC in an .m4a.
    QByteArray m4a(const QByteArray &samples, int rate)
    {
        const QString path = m_dir.filePath(QStringLiteral("take%1.m4a").arg(++m_files));
        // The 3001-byte pieces below cut 16-bit samples in half: the first ends after 1500 samples
        // and one spare byte, which the writer must join to the next piece. Each failure in this
        // function comes back as an empty array.
        AacFileWriter writer(rate);
        if (!writer.isReady() || !writer.open(path))
            return {};
        // In pieces of odd sizes, as an input stream delivers them.
        for (qsizetype at = 0; at < samples.size(); at += 3001)
            writer.write(samples.mid(at, 3001));
        if (!writer.finish())
            return {};
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_server.start());
        m_defaults.setValue(QStringLiteral("aiProxyBaseURL"), QString::fromStdString(m_server.baseUrl()));
    }
    void init()
    {
        // Qt Test calls init() before each test and each data row, so each starts with a newly
        // minted token and an empty request list.
        m_refresher.currentToken = QString::fromStdString(m_server.mintToken("speaker@example.com", 1h));
        m_server.clearRequests();
    }

    void writer_makesMonoAacThatDecodesBack()
    {
        const QByteArray tone = [] {
            QByteArray s(16000 * 2 * 2, Qt::Uninitialized); // 2 s at 16 kHz
            auto *p = reinterpret_cast<qint16 *>(s.data());
            for (int i = 0; i < 32000; ++i)
                p[i] = qint16(8000 * std::sin(2 * M_PI * 440 * i / 16000.0));
            return s;
        }();
        const QByteArray file = m4a(tone, 48000 / 3);
        QVERIFY(!file.isEmpty());
        QVERIFY(file.mid(4, 4) == "ftyp");
        const std::optional<QByteArray> pcm = standin::decodeToSpeechPcm(file);
        QVERIFY(pcm);
        // The lossy codec works in whole frames and may add padding, so the length may differ by
        // less than 6400 bytes, which is 0.2 s at 16 kHz.
        QVERIFY2(std::abs(pcm->size() - tone.size()) < 16000 * 2 / 5, qPrintable(QString::number(pcm->size())));

        // Never over an existing file, never through a link.
        const QString taken = m_dir.filePath(QStringLiteral("taken.m4a"));
        QFile(taken).open(QIODevice::WriteOnly);
        AacFileWriter again(16000);
        QVERIFY(!again.open(taken));
        // The link dangles: its target does not exist, so a plain existence check, which follows
        // links, would find the path free. The target must also still be absent after the refusal.
        const QString link = m_dir.filePath(QStringLiteral("link.m4a"));
        QVERIFY(QFile::link(m_dir.filePath(QStringLiteral("elsewhere.m4a")), link));
        QVERIFY(!again.open(link));
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("elsewhere.m4a"))));
        QVERIFY(again.open(m_dir.filePath(QStringLiteral("fresh.m4a"))));
        // Mask 0x0077 picks the group and other permission bits; none may be set, so the recording
        // is closed to other users.
        QCOMPARE(QFile(m_dir.filePath(QStringLiteral("fresh.m4a"))).permissions() & 0x0077, QFileDevice::Permissions());
    }

    void speech_comesBackAsWords_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<QString>("phrase");
        QTest::newRow("slt") << "slt" << "please call me tomorrow morning";
        QTest::newRow("rms") << "rms" << "please call me tomorrow morning";
    }
    void speech_comesBackAsWords()
    {
        QFETCH(QString, voice);
        QFETCH(QString, phrase);
        const FliteVoice::Wave wave = FliteVoice::render(phrase, 1.0, voice.toLatin1().constData());
        QVERIFY(wave.sampleRate > 0);
        // Halving before doubling keeps the byte count even, so that no sample is split: a rate of
        // 11025 gives 5512 samples, or 11024 bytes.
        QByteArray padded(wave.sampleRate / 2 * 2, '\0'); // half a second of silence each side
        padded = padded + wave.samples + padded;
        STTTranscriptionClient client(&m_transport, &m_refresher, &m_defaults);
        const Outcome out = run(client.transcribe(m4a(padded, wave.sampleRate)));
        QVERIFY2(out.text, qPrintable(out.error));
        QCOMPARE(out.text->toLower(), phrase);
    }

    void silenceAndBadAudio()
    {
        STTTranscriptionClient client(&m_transport, &m_refresher, &m_defaults);
        const Outcome silence = run(client.transcribe(m4a(QByteArray(48000 * 2, '\0'), 48000)));
        // Silence is a success with no words: the optional must hold an empty string, whereas an
        // unset one would mean failure.
        QCOMPARE(silence.text, std::optional<QString>(QString()));

        const Outcome garbage = run(client.transcribe(QByteArray("not audio at all")));
        QCOMPARE(garbage.code, 400);
        QVERIFY(garbage.error.contains(QLatin1String("Invalid audio data")));
    }

    void uploadMustBeTheOneFilePart()
    {
        // Without a valid token nothing is decoded; a form without the "file" part is refused.
        auto post = [this](const QByteArray &auth, const QByteArray &body) {
            HttpRequest r = HttpRequest::post(QUrl(QString::fromStdString(m_server.baseUrl() + "/api/stt-transcribe")));
            if (!auth.isEmpty())
                r.setHeader("Authorization", auth);
            r.setBody(body, "multipart/form-data; boundary=XYZ");
            // Stays 0 when no reply comes before the deadline, which matches none of the expected
            // codes.
            int status = 0;
            bool done = false;
            // The lambda captures nothing because the closure is gone once this statement ends,
            // while the coroutine may still be suspended; its parameters live in the coroutine
            // frame instead.
            [](QtHttpTransport *t, HttpRequest req, int *st, bool *d) -> QCoro::Task<void> {
                const HttpResponse resp = co_await t->send(req);
                *st = resp.status;
                *d = true;
            }(&m_transport, r, &status, &done);
            // The reply arrives through this thread's event loop, so the wait has to keep
            // processing events rather than block.
            QDeadlineTimer deadline(20s);
            while (!done && !deadline.hasExpired())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return status;
        };
        const QByteArray other = "--XYZ\r\nContent-Disposition: form-data; name=\"audio\"; filename=\"audio.m4a\"\r\n"
                                 "Content-Type: audio/m4a\r\n\r\nABC\r\n--XYZ--\r\n";
        const QByteArray bearer = "Bearer " + m_refresher.currentToken->toUtf8();
        QCOMPARE(post(bearer, other), 400);
        // The same undecodable body gets 401 without a token and 400 with one, so the token is
        // checked before the audio.
        QCOMPARE(post(QByteArray(), STTTranscriptionClient::multipartBody("ABC", QStringLiteral("XYZ"))), 401);
        QCOMPARE(post(bearer, STTTranscriptionClient::multipartBody("ABC", QStringLiteral("XYZ"))), 400);
    }
};

QTEST_GUILESS_MAIN(TstSttStandin)
#include "tst_sttstandin.moc"
