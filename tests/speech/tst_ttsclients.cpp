// The preprocessing client and the cloud voice against the in-process stand-in, on virtual time.
#include "FakeTokenStore.h"
#include "LogCapture.h"
#include "StandinServer.h"
#include "ai/AIClient.h"
#include "net/QtHttpTransport.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakePreferences.h"
#include "speech/tts/CloudTTSProvider.h"
#include "speech/tts/TTSPreprocessor.h"

#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// What run() saw of a task. Once done is set, a value, a TTSError or the text of another standard
// exception has been stored; with done still false the time ran out and the rest is empty.
template <typename T>
struct Outcome {
    bool done = false;
    std::optional<T> value;
    std::optional<TTSError> error;
    QString other;
};

// One flag is a single visible character made of two code points, four UTF-16 units in all. 50000
// flags therefore measure 200000 in QString::size(), which shows whether the limit counts visible
// characters or units.
QString flags(int n)
{
    QString s;
    for (int i = 0; i < n; ++i)
        s += QStringLiteral("🇮🇹");
    return s;
}

} // namespace

class TstTtsClients : public QObject {
    Q_OBJECT

    standin::Server m_server;
    FakeClock m_clock;
    FakePreferences m_defaults;
    QNetworkAccessManager m_session;
    QtHttpTransport m_transport{&m_session};
    FakeTokenStore m_tokenStore;
    // Milliseconds of each clock jump run() made, in order; cloud_retries() compares them with the
    // expected back-off.
    QList<qint64> m_waits;

    // Runs the task to its end; short clock timers (retry waits) are advanced and recorded.
    template <typename T>
    Outcome<T> run(QCoro::Task<T> task)
    {
        // Shared with the coroutine, so the result still has a home if run() gives up at its
        // deadline and returns first.
        auto out = std::make_shared<Outcome<T>>();
        [](QCoro::Task<T> t, std::shared_ptr<Outcome<T>> o) -> QCoro::Task<void> {
            try {
                o->value = co_await t;
            } catch (const TTSError &e) {
                o->error = e;
            } catch (const std::exception &e) {
                o->other = QString::fromUtf8(e.what());
            }
            // Set after the try block, so a failed task ends the loop below as well as a
            // successful one.
            o->done = true;
        }(std::move(task), out);
        QDeadlineTimer deadline(30s);
        while (!out->done && !deadline.hasExpired()) {
            // Real network events get up to 20 ms before the fake clock is looked at, so the
            // client can react to a reply and start its retry timer.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            const qint64 next = m_clock.msUntilNextTimer();
            // Only timers due within 5000 ms are jumped to. A longer one would otherwise expire at
            // once while a real reply is still on its way.
            if (next >= 0 && next <= 5000) {
                m_waits.append(next);
                m_clock.advance(std::chrono::milliseconds(next));
            }
        }
        return *out;
    }

    TTSPreprocessor preprocessor() { return TTSPreprocessor(&m_transport, &m_tokenStore, {&m_clock, &m_defaults}); }
    CloudTTSProvider cloud() { return CloudTTSProvider(&m_tokenStore, &m_transport, {&m_clock, &m_defaults}); }
    QJsonObject lastBody() const
    {
        // Call this only after the server has recorded a request, because back() on an empty list
        // is undefined.
        return QJsonDocument::fromJson(QByteArray::fromStdString(m_server.requests().back().body)).object();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_server.start());
        m_defaults.setString(QStringLiteral("aiProxyBaseURL"), QString::fromStdString(m_server.baseUrl()));
    }
    void init()
    {
        // Rows change the token, the unavailable flag and the scripted answers, so all are put
        // back here before the next row; leftovers would change its result.
        m_tokenStore.token = QString::fromStdString(m_server.mintToken("reader@example.com", 1h));
        m_tokenStore.unavailable = false;
        m_server.clearScripts();
        m_server.clearRequests();
        m_waits.clear();
    }

    void preprocess_sizesAndTokens_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("tokenStore");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("error");
        // The limit is inclusive: 50000 flags go out in one request, while 50001 are refused
        // before any request is made.
        QTest::newRow("50000 flags") << flags(50000) << "token" << 1 << "";
        QTest::newRow("50001 flags") << flags(50001) << "token" << 0 << "Text too long (50001 characters). Maximum is 50000.";
        // The store is unavailable here too, yet the blank text is what gets reported, so the text
        // is checked before the token is read.
        QTest::newRow("blank") << " \n\t " << "unavailable" << 0 << "No text to speak";
        QTest::newRow("signed out") << "Hi." << "none" << 0 << "Please log in to use text-to-speech";
        QTest::newRow("secret store unavailable") << "Hi." << "unavailable" << 0
                                                  << "Failed to process text: The secret store is unavailable";
    }
    void preprocess_sizesAndTokens()
    {
        QFETCH(QString, text);
        QFETCH(QString, tokenStore);
        QFETCH(int, requests);
        QFETCH(QString, error);
        if (tokenStore == QLatin1String("none"))
            m_tokenStore.token.reset();
        m_tokenStore.unavailable = tokenStore == QLatin1String("unavailable");
        TTSPreprocessor client = preprocessor();
        const auto out = run(client.preprocess(text, TTSTextSource::selection, TTSMode::full, std::nullopt));
        QVERIFY(out.done);
        QCOMPARE(int(m_server.requests().size()), requests);
        QCOMPARE(out.error ? out.error->errorDescription() : QString(), error);
        // A missing target leaves the key out of the JSON rather than sending null. lastBody()
        // needs a recorded request, hence the condition.
        if (requests)
            QVERIFY(!lastBody().contains(QLatin1String("targetLanguage")));
    }

    void preprocess_replies_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("error");
        // The error text alone would lead to the too-long message, as in the next row; the code
        // field takes precedence over it.
        QTest::newRow("podcast code wins") << 400 << R"({"code":"PODCAST_TEXT_TOO_SHORT","error":"too long"})"
                                           << "Text is too short for podcast format";
        // The reply gives no numbers, so the count shown is 0 and the maximum is 50000.
        QTest::newRow("too long without numbers") << 400 << R"({"error":"Text too long"})"
                                                  << "Text too long (0 characters). Maximum is 50000.";
        QTest::newRow("400 not JSON") << 400 << "oops" << "Failed to process text: Unknown error";
        QTest::newRow("401") << 401 << "{}" << "Please log in to use text-to-speech";
        QTest::newRow("504") << 504 << "{}" << "Text processing timed out";
        QTest::newRow("500") << 500 << "{}" << "Failed to process text: Server error (500)";
        QTest::newRow("404") << 404 << "{}" << "Failed to process text: Unexpected error (404)";
        // Status 200 is not enough: a body without segments is a failure that carries the body's
        // own error text.
        QTest::newRow("200 without segments") << 200 << R"({"error":"model busy"})" << "Failed to process text: model busy";
    }
    void preprocess_replies()
    {
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, error);
        m_server.script(TTSPreprocessor::path, {standin::Fault::reply(status, body.toStdString())});
        TTSPreprocessor client = preprocessor();
        const auto out = run(client.preprocess(QStringLiteral("Hi."), TTSTextSource::selection, TTSMode::full, std::nullopt));
        QVERIFY(out.error);
        QCOMPARE(out.error->errorDescription(), error);
    }

    // The stand-in's deterministic answers, through the real client.
    void preprocess_standin_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("speech");
        QTest::addColumn<QString>("language");
        QTest::newRow("full collapses spaces") << "  The cat   is here.\n\nIt is the best. " << int(TTSMode::full) << ""
                                               << "The cat is here. It is the best." << "en";
        QTest::newRow("summary keeps two sentences") << "Il gatto è qui. Non è per me. Una terza." << int(TTSMode::summary)
                                                     << "" << "Il gatto è qui. Non è per me." << "it";
        QTest::newRow("kana is Japanese") << "これはペンです。" << int(TTSMode::full) << "" << "これはペンです。" << "ja";
        QTest::newRow("Han is Chinese") << "这是一个测试。" << int(TTSMode::full) << "" << "这是一个测试。" << "zh";
        QTest::newRow("translated") << "The cat is here." << int(TTSMode::full) << "de" << "[de] The cat is here." << "de";
    }
    void preprocess_standin()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        QFETCH(QString, target);
        QFETCH(QString, speech);
        QFETCH(QString, language);
        TTSPreprocessor client = preprocessor();
        // Mode travels through the data table as an int and is cast back here; an empty target
        // column becomes nullopt, meaning no translation.
        const auto out = run(client.preprocess(text, TTSTextSource::selection, TTSMode(mode),
                                               target.isEmpty() ? std::nullopt : std::optional<QString>(target)));
        QVERIFY2(out.value, qPrintable(out.error ? out.error->errorDescription() : out.other));
        QCOMPARE(out.value->speechText, speech);
        QCOMPARE(out.value->detectedLanguage, language);
        // The original keeps its outer spaces and line breaks, although the speech text has them
        // collapsed.
        QCOMPARE(out.value->originalText, text);
        QCOMPARE(out.value->wasTranslated, !target.isEmpty());
        if (!target.isEmpty())
            QCOMPARE(out.value->sourceLanguage, QStringLiteral("en"));
    }

    void preprocess_standinPodcast()
    {
        TTSPreprocessor client = preprocessor();
        const auto shortOne = run(client.preprocess(QStringLiteral("Too short. Really."), TTSTextSource::selection,
                                                    TTSMode::podcast, std::nullopt));
        QCOMPARE(shortOne.error, TTSError(TTSError::podcastTextTooShort));
        QString text;
        // Twenty sentences of 42 or 43 characters make 850 in all, enough for a podcast, and each
        // becomes one turn. The first two turns go to speakers 1 and 0.
        for (int i = 0; i < 20; ++i)
            text += QStringLiteral("This is sentence %1 of the long text here. ").arg(i);
        const auto out = run(client.preprocess(text, TTSTextSource::selection, TTSMode::podcast, std::nullopt));
        QVERIFY(out.value && out.value->dialogueTurns);
        QCOMPARE(out.value->dialogueTurns->size(), 20);
        QCOMPARE(out.value->dialogueTurns->at(0).speaker, 1);
        QCOMPARE(out.value->dialogueTurns->at(1).speaker, 0);
        QCOMPARE(out.value->dialogueTurns->at(1).tone, DialogueTone::excited);
    }

    void cloud_retries_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<QList<qint64>>("waits");
        QTest::addColumn<QString>("error");
        // Three attempts are the limit: waits of 1000 and 2000 ms lie between them, and the third
        // 429 is reported with no further wait.
        QTest::newRow("three 429") << QList<int>{429, 429, 429} << QList<qint64>{1000, 2000}
                                   << "Speech synthesis failed (429): Rate limited";
        QTest::newRow("503 then audio") << QList<int>{503} << QList<qint64>{1000} << "";
        // -1 scripts a dropped connection. It is retried after 500 ms, not the 2000 ms that a
        // second 429 gets, and still uses up an attempt, so the 503 is final.
        QTest::newRow("429, dropped, 503") << QList<int>{429, -1, 503} << QList<qint64>{1000, 500}
                                           << "Speech synthesis failed (503): Server error";
        // Unlike 429 and 503, a 400 ends the call at once, so no wait is recorded.
        QTest::newRow("400 not JSON, no retry") << QList<int>{400} << QList<qint64>{} << "Speech synthesis failed (400): Unknown error";
        QTest::newRow("404 with message") << QList<int>{404} << QList<qint64>{} << "Speech synthesis failed (404): gone";
    }
    void cloud_retries()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(QList<qint64>, waits);
        QFETCH(QString, error);
        std::vector<standin::Fault> faults;
        for (int s : statuses)
            faults.push_back(s < 0 ? standin::Fault::dropped()
                                   : standin::Fault::reply(s, s == 404 ? R"({"error":{"message":"gone"}})" : "oops"));
        m_server.script(CloudTTSProvider::path, faults);
        CloudTTSProvider provider = cloud();
        const ProcessedText text = ProcessedText::single(QStringLiteral("Hello."), QStringLiteral("en"), {}, 1, 1);
        const auto out = run(provider.synthesize(text, TTSVoice::cloudVoices().at(2)));
        QCOMPARE(out.error ? out.error->errorDescription() : QString(), error);
        QCOMPARE(m_waits, waits);
        if (error.isEmpty())
            QVERIFY(out.value && out.value->size() > 1000);
    }

    void cloud_refusesWithoutRequest()
    {
        CloudTTSProvider provider = cloud();
        const ProcessedText text = ProcessedText::single(QStringLiteral("Hello."), QStringLiteral("en"), {}, 1, 1);
        // The token is valid here, so the refusal comes from the voice alone, and the error
        // carries its id.
        auto out = run(provider.synthesize(text, TTSVoice::onDeviceVoices().first()));
        QCOMPARE(out.error, TTSError(TTSError::voiceNotAvailable, TTSVoice::onDeviceVoices().first().id));
        m_tokenStore.unavailable = true;
        out = run(provider.synthesize(text, TTSVoice::cloudVoices().first()));
        QCOMPARE(out.error, TTSError(TTSError::synthesisProviderUnavailable));
        QCOMPARE(int(m_server.requests().size()), 0);
    }

    void standinProxy_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("speech") << QByteArray(R"({"text":"Hello there.","voiceId":"en-US-Wavenet-D","languageCode":"en-US","speakingRate":1,"pitch":0})") << 200;
        QTest::newRow("unknown voice") << QByteArray(R"({"text":"Hi","voiceId":"xx-Wavenet-Z","languageCode":"xx"})") << 400;
        QTest::newRow("empty text") << QByteArray(R"({"text":"","voiceId":"en-US-Wavenet-D","languageCode":"en-US"})") << 400;
        QTest::newRow("bad body") << QByteArray("{not json") << 400;
    }
    void standinProxy()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QNetworkRequest request(QUrl(QString::fromStdString(m_server.baseUrl()) + QStringLiteral("/api/tts-proxy")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        request.setRawHeader("Authorization", "Bearer " + m_tokenStore.token->toUtf8());
        // The caller owns the reply that post() returns; the smart pointer frees it even when a
        // failed check returns early.
        std::unique_ptr<QNetworkReply> reply(m_session.post(request, body));
        QTRY_VERIFY_WITH_TIMEOUT(reply->isFinished(), 30000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), status);
        const QJsonObject o = QJsonDocument::fromJson(reply->readAll()).object();
        if (status == 200) {
            // The audio travels as base64 text inside the JSON and has to be decoded before its
            // size means anything.
            const QByteArray mp3 = QByteArray::fromBase64(o.value("audioContent").toString().toLatin1());
            QVERIFY(mp3.size() > 1000);
            QVERIFY(mp3.mid(0, 400).contains("Info")); // the first frame carries the length
        } else if (body.contains("xx-Wavenet-Z")) {
            // Only this row checks the message; the other two 400 rows check just the status.
            QCOMPARE(o.value("error").toObject().value("message").toString(), QStringLiteral("Unknown voice: xx-Wavenet-Z"));
        }
    }
};

QTEST_GUILESS_MAIN(TstTtsClients)
#include "tst_ttsclients.moc"
