// The dictation upload: the multipart bytes, the reply table and the one renewal after a 401.
#include "FakeTokenRefresher.h"
#include "TranscriptionOutcome.h"
#include "LogCapture.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/fake/FakePreferences.h"
#include "speech/stt/STTError.h"
#include "speech/stt/STTTranscriptionClient.h"

#include <QDeadlineTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Renewal hands out the next token and makes it the current one, as the session owner does.
class RenewingRefresher : public FakeTokenRefresher {
public:
    // Stores the new token as well as returning it, so the repeated request carries it whichever
    // way the client picks it up. The count lets a test prove that one call renews at most once.
    QCoro::Task<std::optional<QString>> refreshToken() override
    {
        ++calls;
        currentToken = nextToken;
        co_return std::optional<QString>(nextToken);
    }
};

using Outcome = TranscriptionOutcome;

// Ten seconds of real time is a ceiling, not a wait: the loop ends as soon as the coroutine does,
// and past the limit the outcome comes back with done false.
Outcome run(QCoro::Task<QString> task)
{
    return runTranscription(std::move(task), 10s);
}

} // namespace

// A test queues the replies it needs on the fake transport, runs one transcription to its end and
// then reads the outcome beside the requests the transport recorded. The transport is built anew
// each time, while the session, the preferences and the boundary counter are members that init has
// to set back.
class TstSttClient : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeHttpTransport> m_transport;
    RenewingRefresher m_session;
    FakePreferences m_defaults;
    int m_boundaries = 0;

    // Replaces the random boundary with a counted one, starting 00000001 for the first request and
    // 00000002 for the second, so that bodies can be compared byte by byte and a reused boundary
    // shows. Each has the 36 characters of a real one as long as the counter stays below 10. The
    // supplier captures this, so the client must not outlive the test object.
    STTTranscriptionClient client()
    {
        return STTTranscriptionClient(m_transport.get(), &m_session, &m_defaults, [this] {
            return QStringLiteral("0000000%1-AAAA-BBBB-CCCC-DDDDEEEEFFFF").arg(++m_boundaries);
        });
    }

private Q_SLOTS:
    void init()
    {
        m_transport = std::make_unique<FakeHttpTransport>();
        m_session.currentToken = QStringLiteral("first-token");
        m_session.nextToken = QStringLiteral("second-token");
        // Qt Test calls init before each data row too; without resetting both counters they would
        // run on from row to row, and the golden boundary would not start at 1.
        m_session.calls = 0;
        m_boundaries = 0;
        m_defaults.setValue(QStringLiteral("aiProxyBaseURL"), QStringLiteral("https://proxy.example.com"));
    }

    void request_isTheGoldenForm()
    {
        m_transport->respondJson(200, QJsonObject{{QStringLiteral("text"), QStringLiteral("hello")}});
        STTTranscriptionClient c = client();
        const Outcome out = run(c.transcribe(QByteArrayLiteral("ABC")));
        QCOMPARE(out.text, std::optional<QString>(QStringLiteral("hello")));
        QCOMPARE(int(m_transport->requests.size()), 1);
        const HttpRequest &r = m_transport->lastRequest();
        QCOMPARE(r.method, QByteArray("POST"));
        QCOMPARE(r.url, QUrl(QStringLiteral("https://proxy.example.com/api/stt-transcribe")));
        QCOMPARE(r.header("Authorization"), QByteArray("Bearer first-token"));
        QCOMPARE(r.header("Content-Type"),
                 QByteArray("multipart/form-data; boundary=00000001-AAAA-BBBB-CCCC-DDDDEEEEFFFF"));
        QCOMPARE(r.timeout, 60000ms);
        const QByteArray golden = "--00000001-AAAA-BBBB-CCCC-DDDDEEEEFFFF\r\n"
                                  "Content-Disposition: form-data; name=\"file\"; filename=\"audio.m4a\"\r\n"
                                  "Content-Type: audio/m4a\r\n"
                                  "\r\n"
                                  "ABC\r\n"
                                  "--00000001-AAAA-BBBB-CCCC-DDDDEEEEFFFF--\r\n";
        QCOMPARE(r.body, golden);
        // The 178 bytes around the audio are 40 for the opening boundary line, 67 and 25 for the
        // two headers, 2 for the blank line, 2 for the line break after the data and 42 for the
        // closing boundary. A boundary of another length would change this sum.
        QCOMPARE(r.body.size(), 3 + 178);
        // A real boundary is a fresh upper-case UUID each time.
        const QString b = STTTranscriptionClient::newBoundary();
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"))
                    .match(b)
                    .hasMatch());
        QVERIFY(b != STTTranscriptionClient::newBoundary());
    }

    void replies_data()
    {
        // Each reply: "status body", or "drop" for a connection that ends without an answer.
        QTest::addColumn<QStringList>("replies");
        // A null QString() means that no text may come back, whereas "" is a transcription that
        // happens to be empty and still succeeds.
        QTest::addColumn<QString>("text");
        // The code tells failures apart: -1 for a 200 whose body holds no string under text, the
        // HTTP status for a refused request, and 0 for a dropped connection, which is told by its
        // message alone.
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("renewals");
        QTest::newRow("text") << QStringList{"200 {\"text\":\"hi there\"}"} << "hi there" << 0 << "" << 0;
        QTest::newRow("spaces kept") << QStringList{"200 {\"text\":\"   \"}"} << "   " << 0 << "" << 0;
        QTest::newRow("empty text") << QStringList{"200 {\"text\":\"\",\"extra\":1}"} << "" << 0 << "" << 0;
        QTest::newRow("no text key") << QStringList{"200 {\"words\":\"x\"}"} << QString() << -1
                                     << "Invalid response from server" << 0;
        QTest::newRow("number text") << QStringList{"200 {\"text\":5}"} << QString() << -1
                                     << "Invalid response from server" << 0;
        QTest::newRow("not json") << QStringList{"200 <html>"} << QString() << -1 << "Invalid response from server" << 0;
        QTest::newRow("500 text") << QStringList{"500 model overloaded"} << QString() << 500
                                  << "Transcription failed: model overloaded" << 0;
        QTest::newRow("500 not utf-8") << QStringList{"500 <bytes ff fe>"} << QString() << 500
                                       << "Transcription failed: Unknown error" << 0;
        QTest::newRow("400") << QStringList{"400 {\"error\":\"Invalid audio data\"}"} << QString() << 400
                             << "Transcription failed: {\"error\":\"Invalid audio data\"}" << 0;
        QTest::newRow("401 then 200") << QStringList{"401 {}", "200 {\"text\":\"again\"}"} << "again" << 0 << "" << 1;
        QTest::newRow("401 twice") << QStringList{"401 {\"error\":\"Unauthorized\"}", "401 {\"error\":\"Unauthorized\"}"}
                                   << QString() << 401 << "Session expired. Please restart the app." << 1;
        // What the second attempt meets does not matter: a 500 or a lost connection after a
        // renewal is reported as the same expired session as a second 401.
        QTest::newRow("401 then 500") << QStringList{"401 {}", "500 down"} << QString() << 401
                                      << "Session expired. Please restart the app." << 1;
        QTest::newRow("401 then dropped") << QStringList{"401 {}", "drop"} << QString() << 401
                                          << "Session expired. Please restart the app." << 1;
        QTest::newRow("dropped") << QStringList{"drop"} << QString() << 0 << "The network connection was lost." << 0;
    }
    void replies()
    {
        QFETCH(QStringList, replies);
        QFETCH(QString, text);
        QFETCH(int, code);
        QFETCH(QString, error);
        QFETCH(int, renewals);
        for (const QString &reply : replies) {
            if (reply == QLatin1String("drop")) {
                m_transport->fail(NetworkError::connectionLost);
                continue;
            }
            HttpResponse response;
            // The split is at the first space only: "500 model overloaded" gives 500 and the body
            // "model overloaded", with further spaces kept. The raw bytes ff fe cannot travel in a
            // QString, hence the marker replaced below.
            response.status = reply.section(u' ', 0, 0).toInt();
            response.body = reply.section(u' ', 1).toUtf8();
            if (response.body == "<bytes ff fe>")
                response.body = QByteArray("\xff\xfe");
            m_transport->respond(response);
        }
        LogCapture log;
        STTTranscriptionClient c = client();
        const Outcome out = run(c.transcribe(QByteArrayLiteral("audio")));
        QVERIFY(out.done);
        QCOMPARE(out.text.has_value(), !text.isNull());
        if (out.text)
            QCOMPARE(*out.text, text);
        QCOMPARE(out.code, code);
        QCOMPARE(out.error, error);
        QCOMPARE(m_session.calls, renewals);
        QCOMPARE(int(m_transport->requests.size()), int(replies.size())); // at most two requests
        if (renewals) {
            QVERIFY(log.contains(QStringLiteral("STT auth failed, refreshing session and retrying...")));
            const HttpRequest &first = m_transport->requests.front();
            const HttpRequest &second = m_transport->requests.back();
            QCOMPARE(second.header("Authorization"), QByteArray("Bearer second-token"));
            // The retry builds its body again with the next boundary instead of resending the
            // first. 00000001 and 00000002 are equally long, so the sizes agree while header and
            // bytes differ.
            QVERIFY(first.header("Content-Type") != second.header("Content-Type"));
            QCOMPARE(first.body.size(), second.body.size());
            QVERIFY(first.body != second.body);
        }
        // The server's reply text stays out of the log; the status alone is legible.
        if (replies.size() == 2 && replies.last().startsWith(QLatin1String("401")))
            QVERIFY(log.contains(QStringLiteral("STT API error 401: <private>")));
    }

    void refusedRenewal_sendsOnce()
    {
        HttpResponse refused;
        refused.status = 401;
        m_transport->respond(refused);
        // The renewal fails (the server cannot be reached) and the old token stays.
        class Unrenewable : public FakeTokenRefresher {
        public:
            QCoro::Task<std::optional<QString>> refreshToken() override
            {
                ++calls;
                co_return std::nullopt;
            }
        } session;
        session.currentToken = QStringLiteral("first-token");
        STTTranscriptionClient c(m_transport.get(), &session, &m_defaults);
        const Outcome out = run(c.transcribe(QByteArrayLiteral("audio")));
        QCOMPARE(out.code, 401);
        QCOMPARE(out.error, QStringLiteral("Session expired. Please restart the app."));
        QCOMPARE(session.calls, 1);
        QCOMPARE(int(m_transport->requests.size()), 1); // the recording is not uploaded again
    }

    void signedOut_sendsNothing_data()
    {
        QTest::addColumn<bool>("storeUnreadable");
        QTest::newRow("no token") << false;
        QTest::newRow("token cannot be known") << true;
    }
    void signedOut_sendsNothing()
    {
        QFETCH(bool, storeUnreadable);
        class ThrowingRefresher : public FakeTokenRefresher {
        public:
            QCoro::Task<std::optional<QString>> accessToken() override
            {
                throw std::runtime_error("keyring locked");
                // Never reached, but the co_return makes this function a coroutine: the exception
                // is then stored in the task and rises where the client awaits it, instead of
                // leaving accessToken at the call.
                co_return std::nullopt;
            }
        } throwing;
        m_session.currentToken.reset();
        // The cast gives both branches of the conditional a common type, as pointers to two
        // sibling classes have none.
        STTTranscriptionClient c(m_transport.get(), storeUnreadable ? static_cast<TokenRefresher *>(&throwing) : &m_session,
                                 &m_defaults);
        const Outcome out = run(c.transcribe(QByteArrayLiteral("audio")));
        // The client makes up this 401 itself, as no request went out, and its wording differs
        // from that of an expired session.
        QCOMPARE(out.code, 401);
        QCOMPARE(out.error, QStringLiteral("Not authenticated"));
        QVERIFY(m_transport->requests.empty());
    }
};

QTEST_GUILESS_MAIN(TstSttClient)
#include "tst_sttclient.moc"
