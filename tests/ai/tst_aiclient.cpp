// The AI proxy client against the in-process stand-in over loopback HTTP, on virtual time.
#include "FakeTokenRefresher.h"
#include "FakeTokenStore.h"
#include "LogCapture.h"
#include "StandinServer.h"
#include "ai/AIClient.h"
#include "net/QtHttpTransport.h"
#include "net/fake/FakeHttpTransport.h"
#include "usage/UsageStatsService.h"
#include "platform/Log.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeLocalListeners.h"
#include "platform/fake/FakePreferences.h"

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// PNG keeps pixels without loss, so the exact colours painted here are what the server decodes;
// the vision rows that name a colour such as #ff0000 depend on that.
QByteArray pngOf(const QImage &image)
{
    QByteArray out;
    // QBuffer writes straight into out through the pointer, so out has to be declared before the
    // buffer and already holds the encoded bytes when save() returns.
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

// The default image of start(). Its 2x2 size and pure red fill are spelled out in the vision
// answer expected by standinAnswers_data, and requestBodies_data encodes it a second time, so two
// calls have to yield the same bytes.
QByteArray redPng()
{
    QImage image(2, 2, QImage::Format_RGB32);
    image.fill(QColor(0xff, 0, 0));
    return pngOf(image);
}

// What one operation call ended with.
struct Outcome {
    // Set last by capture(), after the other fields; until then an empty errorText() says nothing
    // about success, so tests settle before they read the rest.
    bool done = false;
    // Stays an invalid QVariant unless the call returned a result, so isValid() is the test for
    // success. An empty to-do list still makes it valid, because it then holds an empty
    // QVariantList.
    QVariant value;
    std::optional<AIClientError> error;
    bool cancelled = false;
    // The what() text of an exception that is neither of the two expected types. It reaches
    // errorText(), so a row that expects success or a certain message fails and shows the text.
    QString otherError;

    // Empty means that no failure was captured. capture() runs one handler at most, so the order
    // of the checks hides nothing. The word "cancelled" is the value that cancellation_data
    // compares with.
    QString errorText() const
    {
        if (error)
            return error->errorDescription();
        if (cancelled)
            return QStringLiteral("cancelled");
        return otherError;
    }
};

// The overloads bring the different result types to one comparable form. They must stand above
// capture(): its toVariant call depends on the template argument, and ordinary name lookup there
// sees only what was declared before the template.
QVariant toVariant(const QString &s)
{
    return s;
}

QVariant toVariant(const EnhanceResult &r)
{
    // An absent reason becomes an invalid QVariant, which does not compare equal to an empty
    // string, so the tables can tell "no reason" from "reason is empty".
    return QVariantMap{{"result", r.result}, {"unchanged", r.unchanged}, {"reason", r.reason ? QVariant(*r.reason) : QVariant()}};
}

QVariant toVariant(const AskAIResult &r)
{
    return QVariantMap{{"result", r.result}, {"intent", r.intent ? QVariant(*r.intent) : QVariant()}};
}

// Builds the expected form of one extracted item. A due date stands for the start of that day in
// local time, so 2026-03-04 is compared as a date and time. startOfDay gives the first valid
// moment of the day, which is later than 00:00 where a clock change skips midnight.
QVariant todo(const QString &text, std::optional<QDate> due = std::nullopt)
{
    return QVariantMap{{"text", text}, {"dueDate", due ? QVariant(due->startOfDay(Qt::LocalTime)) : QVariant()}};
}

QVariant toVariant(const QList<ExtractedTodoItem> &items)
{
    QVariantList out;
    for (const ExtractedTodoItem &i : items)
        out << QVariantMap{{"text", i.text}, {"dueDate", i.dueDate ? QVariant(*i.dueDate) : QVariant()}};
    return out;
}

// Both parameters are taken by value so that they live in the coroutine frame across each
// suspension. QCoro tasks start eagerly: calling this runs the operation up to its first
// suspension, which is why tests can look at pending clock timers right after start(), before the
// event loop has run.
template <typename T>
QCoro::Task<void> capture(QCoro::Task<T> task, std::shared_ptr<Outcome> out)
{
    // The handlers are tried from top to bottom, so the general std::exception one stands last and
    // the specific types reach their own fields. What is caught here does not leave the task; the
    // test sees it only through the Outcome.
    try {
        out->value = toVariant(co_await std::move(task));
    } catch (const AIClientError &e) {
        out->error = e;
    } catch (const CancelledError &) {
        out->cancelled = true;
    } catch (const std::exception &e) {
        out->otherError = QString::fromUtf8(e.what());
    }
    // Reached after a result and after a caught exception alike. settle() polls this flag, so a
    // path that skipped it would run into the 30 second limit there.
    out->done = true;
}

// Faults written as text in tables: "ok" (the normal answer), "NNN" or "NNN:body", "drop", "hold".
std::vector<standin::Fault> faultsFrom(const QStringList &specs)
{
    // The order is kept, as each entry is meant for one request: the rows of statusTable_data
    // expect as many sends as they list faults.
    std::vector<standin::Fault> out;
    for (const QString &s : specs) {
        // In the last branch section(':', 1) returns everything after the first colon, further
        // colons included: 400:{"error":"Text is empty"} gives status 400 and the body
        // {"error":"Text is empty"}. A bare "429" gives an empty body. A misspelt word ends there
        // too and becomes status 0, since toInt() fails.
        if (s == QLatin1String("ok"))
            out.push_back(standin::Fault{});
        else if (s == QLatin1String("drop"))
            out.push_back(standin::Fault::dropped());
        else if (s == QLatin1String("hold"))
            out.push_back(standin::Fault::held());
        else
            out.push_back(standin::Fault::reply(s.section(u':', 0, 0).toInt(), s.section(u':', 1).toStdString()));
    }
    return out;
}

// Tests for a subsequence of whole strings: other lines may stand in between, but the order
// counts. With lines A, X, B, expecting A, B holds and expecting B, A does not. An empty
// expectation holds for whatever was logged.
bool containsInOrder(const QStringList &all, const QStringList &expected)
{
    qsizetype from = 0;
    for (const QString &e : expected) {
        from = all.indexOf(e, from);
        if (from < 0)
            return false;
        // Stepping past the match makes repeated expectations need separate lines: three equal
        // "Network error" entries are satisfied only by three logged lines, not by one found three
        // times.
        ++from;
    }
    return true;
}

// The prefix tests let variants such as "improve-nostyle" and "ask-emptycontext" share the
// endpoint of their base operation. A name that matches nothing falls through to the to-do path;
// start() is the place that stops on an unknown name.
QString pathOf(const QString &op)
{
    if (op.startsWith(QLatin1String("improve")))
        return QStringLiteral("/api/improve-text");
    if (op == QLatin1String("translate"))
        return QStringLiteral("/api/translate-text");
    if (op == QLatin1String("enhance"))
        return QStringLiteral("/api/enhance-text");
    if (op.startsWith(QLatin1String("ask")))
        return QStringLiteral("/api/ask-ai");
    if (op == QLatin1String("vision"))
        return QStringLiteral("/api/ask-ai-vision");
    return QStringLiteral("/api/extract-todos");
}

// Inputs that pass the client's own checks: the prompt has the 3 characters that asking needs and
// the to-do text the 3 words that extraction needs. The double space in the general text shows in
// requestBodies whether the input goes out untouched.
QString defaultInput(const QString &op)
{
    if (op.startsWith(QLatin1String("ask")) || op == QLatin1String("vision"))
        return QStringLiteral("What is this?");
    if (op == QLatin1String("extract"))
        return QStringLiteral("Call Bob on 2026-03-04. Buy milk today.");
    return QStringLiteral("hello  world, i think");
}

} // namespace

// Fixture of the tests. init() builds new fakes and a new client for each test, while the two
// servers run for the whole program. start() launches an operation and hands back its Outcome,
// settle() drives the event loop and the fake clock until a condition holds, and requestsTo()
// shows what reached the server. Qt Test pairs each slot with its _data slot by name, so the two
// must be renamed together.
class TstAiClient : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void countWordsTable_data();
    void countWordsTable();
    void inputLimits_data();
    void inputLimits();
    void noTokenSendsNothing_data();
    void noTokenSendsNothing();
    void requestBodies_data();
    void requestBodies();
    void standinAnswers_data();
    void standinAnswers();
    void visionAnswersFromPixels_data();
    void visionAnswersFromPixels();
    void textReplies_data();
    void textReplies();
    void enhanceReplies_data();
    void enhanceReplies();
    void askReplies_data();
    void askReplies();
    void extractReplies_data();
    void extractReplies();
    void statusTable_data();
    void statusTable();
    void unauthorizedTable_data();
    void unauthorizedTable();
    void pacing();
    void pacingReservesOverlappingSlots();
    void cancellation_data();
    void cancellation();
    void transferTimeoutIsTransportError();
    void wholeExchangeLimits_data();
    void wholeExchangeLimits();
    void timeoutPerOperation_data();
    void timeoutPerOperation();
    void baseURL_data();
    void baseURL();
    void invalidBaseURLRefusedAfterPacing();
    void answerThatIsNotHttpIsFinal_data();
    void answerThatIsNotHttpIsFinal();
    void redirects_data();
    void redirects();
    void localServerOfAnotherUserIsFinal();

private:
    std::unique_ptr<AIClient> makeClient(bool withHandler = true, std::chrono::milliseconds timeout = 0ms);
    std::shared_ptr<Outcome> start(const QString &op, std::optional<QString> input = std::nullopt,
                                   CancelToken::Ptr cancel = {}, AIClient *client = nullptr,
                                   QByteArray image = redPng());
    // Runs the event loop until done() holds; pending virtual-time waits are recorded and skipped
    // when advanceClock is set.
    void settle(const std::function<bool()> &done, bool advanceClock = true);
    void settle(const std::shared_ptr<Outcome> &o) { settle([o] { return o->done; }); }
    std::vector<standin::RecordedRequest> requestsTo(const QString &path) const;
    // Words are left out, so one successful operation adds exactly one, as statusTable relies on.
    // An enhance answer marked unchanged adds nothing, see standinAnswers_data.
    qint64 countersTotal() const
    {
        return m_usage->improvementsCount() + m_usage->translationsCount() + m_usage->askAICount();
    }

    std::unique_ptr<standin::Server> m_server;
    std::unique_ptr<standin::Server> m_otherServer;
    // Minted by m_server itself for two different subjects, so it can accept both and the
    // Authorization header of a recorded request shows which one was sent.
    QString m_token;
    QString m_freshToken;

    // The client is given raw pointers to the clock, preferences, usage service, token store and
    // transport, so these are declared before it and, as members are destroyed in reverse order,
    // outlive it.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakePreferences> m_prefs;
    std::unique_ptr<UsageStatsService> m_usage;
    std::unique_ptr<FakeTokenStore> m_tokenStore;
    std::unique_ptr<FakeTokenRefresher> m_refresher;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    std::unique_ptr<QtHttpTransport> m_transport;
    std::unique_ptr<AIClient> m_client;
    std::unique_ptr<LogCapture> m_log;
    // One task for each start(), kept until cleanup(). The results are not read from here but from
    // the shared Outcome.
    std::vector<QCoro::Task<void>> m_tasks;
    // Lengths in milliseconds, in order, of the virtual waits that settle() skipped. Time a test
    // moves itself with m_clock->advance() is not in it: pacing() advances 200 and then finds only
    // the remaining 300 here.
    QList<qint64> m_waits;
    QTimer m_heartbeat;
};

void TstAiClient::initTestCase()
{
    standin::Server::Options options;
    options.secret = "test-secret";
    options.keepAliveSeconds = 1;
    m_server = std::make_unique<standin::Server>(options);
    // A failed check in initTestCase makes Qt Test skip the test functions, so without a running
    // server there is one clear error instead of a failure for each row.
    QVERIFY2(m_server->start(), m_server->error().c_str());
    m_otherServer = std::make_unique<standin::Server>(options);
    QVERIFY2(m_otherServer->start(), m_otherServer->error().c_str());
    m_token = QString::fromStdString(m_server->mintToken("tester@localhost", 1h));
    m_freshToken = QString::fromStdString(m_server->mintToken("renewed@localhost", 1h));
    // Wakes the event loop now and then so a stuck call is noticed.
    m_heartbeat.start(50);
}

void TstAiClient::cleanupTestCase()
{
    m_server->stop();
    m_otherServer->stop();
}

// The servers outlive the tests, so what they recorded and were told to do has to be cleared, or
// the request counts would include earlier rows. The objects are built in the order of their
// dependencies, and makeClient() comes once the pointers it copies are set.
void TstAiClient::init()
{
    m_server->clearScripts();
    m_server->clearRequests();
    m_otherServer->clearRequests();
    m_clock = std::make_unique<FakeClock>();
    m_prefs = std::make_unique<FakePreferences>();
    m_prefs->setString(QString::fromLatin1(AIClient::baseURLKey), QString::fromStdString(m_server->baseUrl()));
    m_usage = std::make_unique<UsageStatsService>(m_prefs.get());
    m_tokenStore = std::make_unique<FakeTokenStore>();
    m_tokenStore->token = m_token;
    m_refresher = std::make_unique<FakeTokenRefresher>();
    m_refresher->nextToken = m_freshToken;
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_transport = std::make_unique<QtHttpTransport>(m_nam.get());
    m_client = makeClient();
    m_waits.clear();
    // Private text is masked in the log from here on; tests that compare such text, for example a
    // reason or an error from the server, switch it on themselves.
    Log::setPrivateLoggingEnabled(false);
    m_log = std::make_unique<LogCapture>();
}

// Qt Test runs this after a failed test too, so a test that stops before its own releaseHeld()
// still lets the held requests go. They must end before the scripts are cleared and the objects
// behind the client are taken down.
void TstAiClient::cleanup()
{
    m_server->releaseHeld();
    // Held requests end on the stand-in's threads; the next test must not see them.
    QTRY_COMPARE_WITH_TIMEOUT(m_server->heldCount(), 0, 10000);
    m_server->clearScripts();
    // Every call has ended by now; its task frames are gone or finishing.
    m_tasks.clear();
    m_log.reset();
    // Taken down from the user to the used: the client works on the transport's pointer and the
    // transport on the network manager's.
    m_client.reset();
    m_transport.reset();
    m_nam.reset();
    Log::setPrivateLoggingEnabled(false);
}

// Reads the current members, so a test that wants another time-out or no refresh handler calls
// this again and replaces m_client. The pointers are copied into the client, which therefore must
// not outlive the fakes of the same test.
std::unique_ptr<AIClient> TstAiClient::makeClient(bool withHandler, std::chrono::milliseconds timeout)
{
    AIClient::Environment env;
    env.clock = m_clock.get();
    env.defaults = m_prefs.get();
    env.usage = m_usage.get();
    env.timeoutOverride = timeout;
    // Stays empty when withHandler is false, which the client takes as having no way to refresh:
    // the "no handler" row expects no refresh and an unauthorized error.
    AIClient::TokenRefreshHandler handler;
    // The lambda keeps the refresher's pointer, not its token, so a change to
    // m_refresher->nextToken after this point still counts. r is read when the lambda is made;
    // replacing m_refresher later would leave it pointing at the old object.
    if (withHandler)
        handler = [r = m_refresher.get()] { return r->refreshToken(); };
    return std::make_unique<AIClient>(m_tokenStore.get(), m_transport.get(), handler, env);
}

// Maps an operation name from the tables to a client call with fixed language, style and platform
// arguments, and returns at once with an Outcome that fills in later. The operation has by then
// run to its first suspension, so a request script must be set before this call. A null client
// means the fixture's own.
std::shared_ptr<Outcome> TstAiClient::start(const QString &op, std::optional<QString> input, CancelToken::Ptr cancel,
                                            AIClient *client, QByteArray image)
{
    AIClient *c = client ? client : m_client.get();
    // Only a missing input takes the default; an empty string that is passed explicitly is sent as
    // it is.
    const QString in = input.value_or(defaultInput(op));
    const QString english = QStringLiteral("English");
    // Shared by the caller and the coroutine frame, so it stays valid whichever of them ends
    // first.
    auto out = std::make_shared<Outcome>();
    if (op == QLatin1String("improve"))
        m_tasks.push_back(capture(c->improveText(in, english, WritingStyle::formal, cancel), out));
    else if (op == QLatin1String("improve-nostyle"))
        m_tasks.push_back(capture(c->improveText(in, english, std::nullopt, cancel), out));
    else if (op == QLatin1String("translate"))
        m_tasks.push_back(capture(c->translate(in, QStringLiteral("French"), std::nullopt, cancel), out));
    else if (op == QLatin1String("enhance"))
        m_tasks.push_back(capture(c->enhance(in, english, WritingStyle::casual, cancel), out));
    else if (op == QLatin1String("ask"))
        m_tasks.push_back(capture(c->askAI(in, std::nullopt, english, QStringLiteral("other"), QStringLiteral("macos"), cancel), out));
    else if (op == QLatin1String("ask-emptycontext"))
        m_tasks.push_back(capture(c->askAI(in, QString(), english, QStringLiteral("email"), QStringLiteral("macos"), cancel), out));
    else if (op == QLatin1String("vision"))
        m_tasks.push_back(capture(c->askAIVision(in, image, QStringLiteral("image/png"), english, QStringLiteral("macos"), cancel), out));
    else if (op == QLatin1String("extract"))
        m_tasks.push_back(capture(c->extractTodos(in, cancel), out));
    else
        qFatal("unknown operation %s", qPrintable(op));
    return out;
}

// Each round does one of two things. If the fake clock has a waiter, time jumps straight to it and
// the length is recorded; otherwise real events, such as network traffic, are processed. Back-off
// and pacing thus cost no real time, while transfers do. With advanceClock false the waiters are
// left alone, so a test can catch a call in the middle of its wait.
void TstAiClient::settle(const std::function<bool()> &done, bool advanceClock)
{
    // Measured in real time, unaffected by the fake clock. Running out aborts the whole program
    // through qFatal, not just the current test.
    QDeadlineTimer deadline(30000);
    while (!done()) {
        if (deadline.hasExpired())
            qFatal("a call against the stand-in never finished");
        if (advanceClock && m_clock->pendingTimers() > 0) {
            // The distance from the current virtual time to the nearest waiter, which is less than
            // the full length of a wait that is already partly over.
            const qint64 ms = m_clock->msUntilNextTimer();
            m_waits << ms;
            m_clock->advance(std::chrono::milliseconds(ms));
        } else {
            // This blocks until some event arrives. The 50 ms heartbeat guarantees one, so done()
            // and the deadline are looked at again even if the network stays silent.
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        }
    }
}

// Requests to m_server whose path matches exactly, as copies in recorded order; sent[1] is
// therefore the second send. Requests to m_otherServer have to be looked up there.
std::vector<standin::RecordedRequest> TstAiClient::requestsTo(const QString &path) const
{
    std::vector<standin::RecordedRequest> out;
    for (const auto &r : m_server->requests()) {
        if (QString::fromStdString(r.path) == path)
            out.push_back(r);
    }
    return out;
}

// ---- words and input limits --------------------------------------------------------------------

void TstAiClient::countWordsTable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("words");
    QTest::newRow("empty") << QString() << 0;
    QTest::newRow("only whitespace") << QStringLiteral(" \t\n\r ") << 0;
    // Runs of white space and padding make no empty words: cutting at each blank would give seven
    // parts here, four of them empty.
    QTest::newRow("tab and line feed, padded") << QStringLiteral("  one\ttwo\nthree  ") << 3;
    QTest::newRow("comma and space") << QStringLiteral("hello, world") << 2;
    QTest::newRow("hyphenated") << QStringLiteral("well-known") << 1;
    // This row and the next two fix what counts as white space: the no-break space, the line
    // separator and the ideographic space divide words, the zero-width space does not. A count
    // that split at ASCII blanks only would return 1 for this text.
    QTest::newRow("no-break space") << QStringLiteral("a\u00A0b") << 2;
    QTest::newRow("line separator, ideographic space") << QStringLiteral("a\u2028b\u3000c") << 3;
    QTest::newRow("zero-width space is no whitespace") << QStringLiteral("a\u200Bb") << 1;
}

void TstAiClient::countWordsTable()
{
    QFETCH(QString, text);
    QFETCH(int, words);
    QCOMPARE(countWords(text), words);
}

void TstAiClient::inputLimits_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("imageSize");
    QTest::addColumn<QString>("error"); // empty: sent

    const QString tooLong30001 = QStringLiteral("Text too long (30001 characters). Maximum is 30000 characters.");
    QTest::newRow("improve 30000") << "improve" << QString(30000, u'a') << 0 << QString();
    QTest::newRow("improve 30001") << "improve" << QString(30001, u'a') << 0 << tooLong30001;
    // The limit counts what a reader sees as one character. This emoji with its skin tone is two
    // code points and four UTF-16 units, so the text has 120000 units but 30000 characters and is
    // still sent; a check on size() would refuse it.
    QTest::newRow("improve 30000 graphemes of 4 units") << "improve" << QStringLiteral("👍🏽").repeated(30000) << 0 << QString();
    QTest::newRow("translate 30001") << "translate" << QString(30001, u'a') << 0 << tooLong30001;
    QTest::newRow("enhance 30001") << "enhance" << QString(30001, u'a') << 0 << tooLong30001;
    const QString tooShort = QStringLiteral("Request error: Prompt too short (minimum 3 characters)");
    QTest::newRow("ask 2") << "ask" << "ab" << 0 << tooShort;
    // Blanks count towards the minimum: two spaces and a letter are 3 characters, so the prompt is
    // not trimmed before the check.
    QTest::newRow("ask two spaces and a letter") << "ask" << "  a" << 0 << QString();
    QTest::newRow("ask 5000") << "ask" << QString(5000, u'q') << 0 << QString();
    QTest::newRow("ask 5001") << "ask" << QString(5001, u'q') << 0
                              << QStringLiteral("Text too long (5001 characters). Maximum is 5000 characters.");
    // 10485760 is 10 * 1024 * 1024, and the limit itself is still allowed; the next row adds one
    // byte and is refused.
    QTest::newRow("vision image 10 MB") << "vision" << "Describe it" << 10485760 << QString();
    QTest::newRow("vision image 10 MB + 1") << "vision" << "Describe it" << 10485761
                                            << QStringLiteral("Request error: Image too large (maximum 10MB)");
    // Both checks would fail here, and the message shows that the prompt is looked at before the
    // image.
    QTest::newRow("vision short prompt before large image") << "vision" << "ab" << 10485761 << tooShort;
    // Hyphens do not divide words, so the single space makes this 2 words although the text is
    // long.
    QTest::newRow("extract 2 words") << "extract" << QStringLiteral("Call Bobby-the-builder-tomorrow-please") << 0
                                     << QStringLiteral("Request error: Text too short (minimum 3 words)");
    QTest::newRow("extract 3 words") << "extract" << "Call Bob today" << 0 << QString();
    // "ab " has 3 characters, so 10001 copies make 30003, the last blank included. The 10001 words
    // pass the minimum, which leaves the length as the only reason to refuse.
    QTest::newRow("extract 30003") << "extract" << QStringLiteral("ab ").repeated(10001) << 0
                                   << QStringLiteral("Text too long (30003 characters). Maximum is 30000 characters.");
}

// The exact limits pass and one more fails, before anything goes out: a refused row must show
// neither a request nor a read of the token store.
void TstAiClient::inputLimits()
{
    QFETCH(QString, op);
    QFETCH(QString, input);
    QFETCH(int, imageSize);
    QFETCH(QString, error);

    // A real image, padded to the size (readers stop at its end).
    QByteArray image = redPng();
    // Rows without an image size would give a negative count; the lower bound of 0 leaves the
    // small PNG as it is for them. Only the vision operation uses the image at all.
    image.append(QByteArray(std::max<qsizetype>(0, imageSize - image.size()), 'x'));
    auto o = start(op, input, {}, nullptr, image);
    settle(o);
    QCOMPARE(o->errorText(), error);
    QCOMPARE(int(requestsTo(pathOf(op)).size()), error.isEmpty() ? 1 : 0);
    // A failed check comes before the token is read.
    QCOMPARE(m_tokenStore->reads, error.isEmpty() ? 1 : 0);
}

void TstAiClient::noTokenSendsNothing_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<bool>("readFails");
    QTest::newRow("improve, no token") << "improve" << false;
    QTest::newRow("ask, store cannot be read") << "ask" << true;
    QTest::newRow("extract, no token") << "extract" << false;
}

// Covers a store without a token and a store that cannot be read. The token is removed in both
// rows, so only the unavailable flag makes the difference in message and log line.
void TstAiClient::noTokenSendsNothing()
{
    QFETCH(QString, op);
    QFETCH(bool, readFails);
    m_tokenStore->token.reset();
    m_tokenStore->unavailable = readFails;

    auto o = start(op);
    settle(o);
    // A keyring that cannot be read is its own message, never "not logged in".
    QCOMPARE(o->errorText(), AIClientError::make(readFails ? AIClientError::keyringUnavailable : AIClientError::unauthorized)
                                 .errorDescription());
    QCOMPARE(m_tokenStore->lastAccount, QStringLiteral("supabase-access-token"));
    QCOMPARE(m_log->contains(QStringLiteral("No auth token - user not logged in")), !readFails);
    QCOMPARE(m_log->contains(QStringLiteral("Keyring unavailable - cannot read the auth token")), readFails);
    QVERIFY(m_server->requests().empty());

    // Nothing was paced: the next call goes out at once.
    m_tokenStore->unavailable = false;
    m_tokenStore->token = m_token;
    auto next = start(op);
    settle(next);
    QVERIFY(next->value.isValid());
    // The list spans both calls, so its being empty proves that the failed call took no pacing
    // slot. A call refused for its address does take one, see invalidBaseURLRefusedAfterPacing.
    QCOMPARE(m_waits, QList<qint64>());
}

// ---- bodies and answers --------------------------------------------------------------------------

void TstAiClient::requestBodies_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QVariantMap>("replacements");
    QTest::addColumn<QByteArray>("body");

    const QStringList none;
    QTest::newRow("improve with style and dictionary")
        << "improve" << QStringList{"Quorvane"} << QVariantMap{{"teh", "the"}}
        << QByteArray(R"({"text":"hello  world, i think","languages":"English","style":"formal",)"
                      R"("customWords":["Quorvane"],"customReplacements":{"teh":"the"}})");
    QTest::newRow("improve without style, empty dictionary")
        << "improve-nostyle" << none << QVariantMap() << QByteArray(R"({"text":"hello  world, i think","languages":"English"})");
    QTest::newRow("translate") << "translate" << QStringList{"Quorvane", "Qt"} << QVariantMap()
                               << QByteArray(R"({"text":"hello  world, i think","targetLanguage":"French","customWords":["Quorvane","Qt"]})");
    QTest::newRow("enhance") << "enhance" << none << QVariantMap{{"brb", "be right back"}}
                             << QByteArray(R"({"text":"hello  world, i think","languages":"English","style":"casual",)"
                                           R"("customReplacements":{"brb":"be right back"}})");
    QTest::newRow("ask without context") << "ask" << QStringList{"Quorvane"} << QVariantMap()
                                         << QByteArray(R"({"prompt":"What is this?","language":"English","appCategory":"other","platform":"macos"})");
    // An empty context differs from no context: the key is sent with an empty string here, while
    // the row above, with no context, has no such key.
    QTest::newRow("ask with empty context")
        << "ask-emptycontext" << none << QVariantMap()
        << QByteArray(R"({"prompt":"What is this?","language":"English","appCategory":"email","platform":"macos","contextText":""})");
    QTest::newRow("vision") << "vision" << none << QVariantMap()
                            << QByteArray(R"({"prompt":"What is this?","image":{"data":")" + redPng().toBase64()
                                          + R"(","mimeType":"image/png"},"language":"English","platform":"macos"})");
    QTest::newRow("extract") << "extract" << QStringList{"Quorvane"} << QVariantMap()
                             << QByteArray(R"({"text":"Call Bob on 2026-03-04. Buy milk today."})");
}

void TstAiClient::requestBodies()
{
    QFETCH(QString, op);
    QFETCH(QStringList, words);
    QFETCH(QVariantMap, replacements);
    QFETCH(QByteArray, body);
    // An empty column leaves the preference unset, so those rows check the client with the key
    // absent, not with an empty list stored.
    if (!words.isEmpty())
        m_prefs->setStringArray(QStringLiteral("customDictionaryWords"), words);
    if (!replacements.isEmpty())
        m_prefs->setValue(QStringLiteral("customReplacements"), replacements);

    auto o = start(op);
    settle(o);
    QVERIFY2(o->value.isValid(), qPrintable(o->errorText()));
    const auto sent = requestsTo(pathOf(op));
    QCOMPARE(int(sent.size()), 1);
    QCOMPARE(QString::fromStdString(sent[0].method), QStringLiteral("POST"));
    QCOMPARE(QString::fromStdString(sent[0].contentType), QStringLiteral("application/json"));
    QCOMPARE(QString::fromStdString(sent[0].authorization), QStringLiteral("Bearer ") + m_token);
    const QByteArray raw = QByteArray::fromStdString(sent[0].body);
    // JSON strings escape a line feed, so a raw one in the body could come only from indented
    // output.
    QVERIFY2(!raw.contains('\n'), "compact JSON");
    // Compared as parsed objects, so neither the order of the keys nor the spacing in the table
    // matters.
    QCOMPARE(QJsonDocument::fromJson(raw).object(), QJsonDocument::fromJson(body).object());
}

// The expected values pin down the counters as well as the text. Words are counted from the input:
// "Hello there" adds 2, although the answer "[French] Hello there" has 3.
void TstAiClient::standinAnswers_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QList<qint64>>("counters"); // words, improvements, translations, ask AI

    QTest::newRow("improve") << "improve" << "hello  world, i think" << QVariant("Hello world, I think.")
                             << QList<qint64>{4, 1, 0, 0};
    QTest::newRow("translate") << "translate" << "Hello there" << QVariant("[French] Hello there")
                               << QList<qint64>{2, 0, 1, 0};
    // An answer marked unchanged is a success that counts nothing, neither words nor an
    // improvement.
    QTest::newRow("enhance, nothing to change")
        << "enhance" << "Hello world."
        << toVariant(EnhanceResult{"Hello world.", true, QStringLiteral("The text is already clear and correct.")})
        << QList<qint64>{0, 0, 0, 0};
    QTest::newRow("enhance, changed") << "enhance" << "hello world" << toVariant(EnhanceResult{"Hello world.", false, std::nullopt})
                                      << QList<qint64>{2, 1, 0, 0};
    QTest::newRow("ask") << "ask" << "What is this?" << toVariant(AskAIResult{"You asked: What is this?", QStringLiteral("question")})
                         << QList<qint64>{0, 0, 0, 1};
    QTest::newRow("vision") << "vision" << "Describe it"
                            << toVariant(AskAIResult{"The image is 2x2 pixels; its dominant colour is #ff0000 (red). You asked: Describe it",
                                                     QStringLiteral("describe")})
                            << QList<qint64>{0, 0, 0, 1};
    // Extraction counts as one improvement and adds the words of its input: 4 in the first
    // sentence, the date being one of them, and 3 in the second, so 7. "today" is not turned into
    // a due date.
    QTest::newRow("extract") << "extract" << "Call Bob on 2026-03-04. Buy milk today."
                             << QVariant(QVariantList{todo("Call Bob on 2026-03-04", QDate(2026, 3, 4)), todo("Buy milk today")})
                             << QList<qint64>{7, 1, 0, 0};
}

void TstAiClient::standinAnswers()
{
    QFETCH(QString, op);
    QFETCH(QString, input);
    QFETCH(QVariant, expected);
    QFETCH(QList<qint64>, counters);

    auto o = start(op, input);
    settle(o);
    QVERIFY2(o->done && !o->error, qPrintable(o->errorText()));
    QCOMPARE(o->value, expected);
    // The extra parentheses keep the preprocessor from splitting the braced list at its commas
    // into more macro arguments than QCOMPARE takes.
    QCOMPARE((QList<qint64>{m_usage->wordsImproved(), m_usage->improvementsCount(), m_usage->translationsCount(),
                            m_usage->askAICount()}),
             counters);
}

void TstAiClient::visionAnswersFromPixels_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");

    // Of the 1200 pixels the red block covers 30 * 25 = 750, the blue one 10 * 5 = 50, and 400
    // stay white, so red is the dominant colour by count.
    QImage blocks(40, 30, QImage::Format_RGB32);
    blocks.fill(Qt::white);
    {
        // The inner scope ends the painter, and with it the painting on the image, before the
        // image is encoded.
        QPainter p(&blocks);
        p.fillRect(0, 0, 30, 25, QColor(0xff, 0, 0));
        p.fillRect(30, 0, 10, 5, QColor(0, 0, 0xff));
    }
    QTest::newRow("red block beside white and blue")
        << pngOf(blocks) << "The image is 40x30 pixels; its dominant colour is #ff0000 (red). You asked: What colour?" << QString();

    // Shades of one colour outnumber any single exact colour: the quantised bucket wins, reported by its mean.
    QImage shades(7, 1, QImage::Format_RGB32);
    // Two green, two blue and three different reds. No single red occurs twice, but together they
    // are 3 against 2 and 2. Their mean is (250+240+230)/3 = 240 for red and (10+0+20)/3 = 10 for
    // green, hence #f00a00. The missing alpha does not matter in Format_RGB32.
    const QRgb row[] = {0x00ff00, 0x00ff00, 0x0000ff, 0x0000ff, 0xfa0a00, 0xf00000, 0xe61400};
    for (int x = 0; x < 7; ++x)
        shades.setPixel(x, 0, row[x]);
    QTest::newRow("quantised shades") << pngOf(shades)
                                      << "The image is 7x1 pixels; its dominant colour is #f00a00 (red). You asked: What colour?"
                                      << QString();

    const QString invalid = QStringLiteral("Request error: Invalid image data");
    QTest::newRow("bytes that are no image") << QByteArray(64, 'x') << QString() << invalid;
    // The first 40 bytes hold the 8-byte PNG signature and the 25-byte header chunk, 33 in sum, so
    // the size can still be read but no pixel data is left.
    QTest::newRow("truncated PNG") << pngOf(blocks).left(40) << QString() << invalid;
}

// A request is expected in the invalid rows too: the client checks only the size of an image, and
// it is the server that finds the bytes undecodable. Its refusal is final, so there is no second
// send.
void TstAiClient::visionAnswersFromPixels()
{
    QFETCH(QByteArray, image);
    QFETCH(QString, result);
    QFETCH(QString, error);

    auto o = start(QStringLiteral("vision"), QStringLiteral("What colour?"), {}, nullptr, image);
    settle(o);
    QCOMPARE(o->errorText(), error);
    if (error.isEmpty())
        QCOMPARE(o->value, toVariant(AskAIResult{result, QStringLiteral("describe")}));
    QCOMPARE(int(requestsTo(QStringLiteral("/api/ask-ai-vision")).size()), 1);
}

// ---- reply readers -------------------------------------------------------------------------------

void TstAiClient::textReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QString>("error");

    const QString blocked = QStringLiteral("Content was blocked by safety filters: ");
    const QString invalidJson = QStringLiteral("Failed to parse response: Invalid JSON response");
    const QString empty = AIClientError::make(AIClientError::emptyResponse).errorDescription();
    const QString unauthorized = AIClientError::make(AIClientError::unauthorized).errorDescription();
    const QString rateLimited = AIClientError::make(AIClientError::rateLimited).errorDescription();
    QTest::newRow("result") << QByteArray(R"({"result":"Fixed."})") << "Fixed." << QString();
    // An empty string is a result like any other; only a null or absent one, in the last two rows,
    // is the empty-response error.
    QTest::newRow("empty result") << QByteArray(R"({"result":""})") << "" << QString();
    QTest::newRow("unauthorized, any case") << QByteArray(R"({"error":"UnAuthorized request"})") << "" << unauthorized;
    // The text matches two rules, and the rate limit has to win, so the order in which the reader
    // tries its rules is part of the behaviour.
    QTest::newRow("rate limit before content blocked") << QByteArray(R"({"error":"rate limit; content blocked"})") << "" << rateLimited;
    // The rule matches in any case, but the message repeats the server's text as it was written.
    QTest::newRow("content blocked keeps case") << QByteArray(R"({"error":"Content Blocked: SAFETY"})") << ""
                                                << blocked + "Content Blocked: SAFETY";
    // Without numbers in the reply the count is reported as 0 and the limit as 30000.
    QTest::newRow("input too long, bare") << QByteArray(R"({"error":"Input too long"})") << ""
                                          << QStringLiteral("Text too long (0 characters). Maximum is 30000 characters.");
    QTest::newRow("input too long, with numbers")
        << QByteArray(R"({"error":"input too long","characterCount":40000,"limit":35000})") << ""
        << QStringLiteral("Text too long (40000 characters). Maximum is 35000 characters.");
    // The two numbers are read separately: 12.5 is no integer, so the limit falls back to 30000
    // while the count of 40000 is kept.
    QTest::newRow("input too long, limit not an integer")
        << QByteArray(R"({"error":"input too long","characterCount":40000,"limit":12.5})") << ""
        << QStringLiteral("Text too long (40000 characters). Maximum is 30000 characters.");
    QTest::newRow("other error") << QByteArray(R"({"error":"Something odd"})") << "" << "Request error: Something odd";
    QTest::newRow("error wins over result") << QByteArray(R"({"error":"Bad","result":"x"})") << "" << "Request error: Bad";
    QTest::newRow("non-string error ignored") << QByteArray(R"({"error":5,"result":"x"})") << "x" << QString();
    // Valid JSON, but the reader needs an object at the top, so an array is reported in the same
    // way as text that is no JSON.
    QTest::newRow("array") << QByteArray("[1,2]") << "" << invalidJson;
    QTest::newRow("plain text") << QByteArray("Internal oops") << "" << invalidJson;
    QTest::newRow("null result") << QByteArray(R"({"result":null})") << "" << empty;
    QTest::newRow("no result") << QByteArray("{}") << "" << empty;
}

void TstAiClient::textReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, result);
    QFETCH(QString, error);
    try {
        QCOMPARE(AIClient::parseTextResponse(body), result);
        // Reached only if nothing was thrown. Error rows leave result empty, so a reader that
        // wrongly returned an empty string would pass the comparison above; this check is what
        // fails it.
        QVERIFY(error.isEmpty());
    } catch (const AIClientError &e) {
        QCOMPARE(e.errorDescription(), error);
    }
}

void TstAiClient::enhanceReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("log");

    QTest::newRow("unchanged, no reason") << QByteArray(R"({"result":"Same.","unchanged":true})")
                                          << toVariant(EnhanceResult{"Same.", true, std::nullopt}) << QString()
                                          << "Enhance response: unchanged=true, reason=none";
    QTest::newRow("unchanged with reason") << QByteArray(R"({"result":"Same.","unchanged":true,"reason":"Fine"})")
                                           << toVariant(EnhanceResult{"Same.", true, QStringLiteral("Fine")}) << QString()
                                           << "Enhance response: unchanged=true, reason=Fine";
    // Only a JSON boolean counts for the flag; the string "true" leaves it false, and the text is
    // then treated as changed.
    QTest::newRow("unchanged as a string is false") << QByteArray(R"({"result":"Better.","unchanged":"true"})")
                                                    << toVariant(EnhanceResult{"Better.", false, std::nullopt}) << QString()
                                                    << QString();
    QTest::newRow("content blocked") << QByteArray(R"({"error":"Content blocked"})") << QVariant()
                                     << "Content was blocked by safety filters: Content blocked" << "Enhance text error: Content blocked";
    QTest::newRow("no result") << QByteArray(R"({"unchanged":true})") << QVariant()
                               << AIClientError::make(AIClientError::emptyResponse).errorDescription() << "No result in enhance response";
    QTest::newRow("not JSON") << QByteArray("nope") << QVariant() << "Failed to parse response: Invalid JSON response"
                              << "Failed to parse enhance response as JSON";
}

void TstAiClient::enhanceReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QVariant, expected);
    QFETCH(QString, error);
    QFETCH(QString, log);
    // The expected lines contain the server's reason and error text, which are private and would
    // be masked otherwise.
    Log::setPrivateLoggingEnabled(true);
    try {
        QCOMPARE(toVariant(AIClient::parseEnhanceResponse(body)), expected);
        QVERIFY(error.isEmpty());
    } catch (const AIClientError &e) {
        QCOMPARE(e.errorDescription(), error);
    }
    // An empty log column means that the row makes no claim about the log, not that nothing may be
    // logged.
    if (!log.isEmpty())
        QVERIFY2(m_log->contains(log), qPrintable(m_log->messages().join(u'\n')));
}

void TstAiClient::askReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("error");

    const QString timedOut = QStringLiteral("Request timed out. ");
    QTest::newRow("result and intent") << QByteArray(R"({"result":"Hi","intent":"reply"})")
                                       << toVariant(AskAIResult{"Hi", QStringLiteral("reply")}) << QString();
    QTest::newRow("no intent") << QByteArray(R"({"result":"Hi","intent":3})") << toVariant(AskAIResult{"Hi", std::nullopt}) << QString();
    QTest::newRow("empty result") << QByteArray(R"({"result":""})") << toVariant(AskAIResult{"", std::nullopt}) << QString();
    // The full sentence is recognised in exactly this spelling. The next row, in lower case,
    // contains "timed out" but not "timeout" and falls through to the general error, while
    // "timeout" itself is found in any case.
    QTest::newRow("exactly Request timed out") << QByteArray(R"({"error":"Request timed out"})") << QVariant()
                                               << timedOut + "Try a simpler prompt.";
    QTest::newRow("lower-case timed out") << QByteArray(R"({"error":"request timed out"})") << QVariant()
                                          << "Request error: request timed out";
    QTest::newRow("timeout, any case") << QByteArray(R"({"error":"Upstream TimeOut"})") << QVariant()
                                       << timedOut + "Try a simpler prompt.";
    QTest::newRow("timeout with suggestion") << QByteArray(R"({"error":"timeout","suggestion":"Shorter."})") << QVariant()
                                             << timedOut + "Shorter.";
    // Here the suggestion, or a fixed hint when there is none, takes the place of the server's
    // error text, unlike textReplies_data, where the message repeats that text.
    QTest::newRow("content blocked with suggestion") << QByteArray(R"({"error":"Content blocked","suggestion":"Be kind."})")
                                                     << QVariant() << "Content was blocked by safety filters: Be kind.";
    QTest::newRow("content blocked without") << QByteArray(R"({"error":"content blocked"})") << QVariant()
                                             << "Content was blocked by safety filters: Try rephrasing your request.";
    // The text operations turn this error into a length message; the reader for asking passes it
    // on as a general request error.
    QTest::newRow("input too long has no rule") << QByteArray(R"({"error":"Input too long"})") << QVariant()
                                                << "Request error: Input too long";
    QTest::newRow("unauthorized") << QByteArray(R"({"error":"Unauthorized"})") << QVariant()
                                  << AIClientError::make(AIClientError::unauthorized).errorDescription();
    QTest::newRow("rate limit") << QByteArray(R"({"error":"Rate limit hit"})") << QVariant()
                                << AIClientError::make(AIClientError::rateLimited).errorDescription();
    QTest::newRow("non-string error ignored") << QByteArray(R"({"error":7,"result":"ok"})")
                                              << toVariant(AskAIResult{"ok", std::nullopt}) << QString();
    QTest::newRow("no result") << QByteArray(R"({"intent":"x"})") << QVariant()
                               << AIClientError::make(AIClientError::emptyResponse).errorDescription();
    QTest::newRow("array") << QByteArray("[]") << QVariant() << "Failed to parse response: Invalid JSON response";
}

void TstAiClient::askReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(QVariant, expected);
    QFETCH(QString, error);
    try {
        QCOMPARE(toVariant(AIClient::parseAskAIResponse(body)), expected);
        QVERIFY(error.isEmpty());
    } catch (const AIClientError &e) {
        QCOMPARE(e.errorDescription(), error);
    }
}

void TstAiClient::extractReplies_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("privateLogging");
    QTest::addColumn<QVariant>("expected");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QStringList>("logs");

    const QString noArray = QStringLiteral("No todos array in response");
    // Only the first entry has usable text. The second has an empty one and the third only a date,
    // and both are dropped without failing the reply.
    const QByteArray objects = R"({"todos":[{"text":"Call Bob","due_date":"2026-03-04"},{"text":""},{"due_date":"2026-03-05"}]})";
    QTest::newRow("objects, unusable ones dropped")
        << objects << true << QVariant(QVariantList{todo("Call Bob", QDate(2026, 3, 4))}) << QString()
        << QStringList{QStringLiteral("Extract-todos raw response (%1 bytes): %2").arg(objects.size()).arg(QString::fromUtf8(objects))};
    // The same reply with private logging off: the byte count stays readable and only the excerpt
    // is replaced.
    QTest::newRow("excerpt private by default")
        << objects << false << QVariant(QVariantList{todo("Call Bob", QDate(2026, 3, 4))}) << QString()
        << QStringList{QStringLiteral("Extract-todos raw response (%1 bytes): <private>").arg(objects.size())};
    // A timestamp, a date without leading zeros, month 13 and a number are each refused as a due
    // date, but the items stay, just without one.
    QTest::newRow("dates must be whole days")
        << QByteArray(R"({"todos":[{"text":"A","due_date":"2026-03-04T10:00:00Z"},{"text":"B","due_date":"2026-3-4"},)"
                      R"({"text":"C","due_date":"2026-13-01"},{"text":"D","due_date":5}]})")
        << true << QVariant(QVariantList{todo("A"), todo("B"), todo("C"), todo("D")}) << QString() << QStringList();
    QTest::newRow("text of spaces counts") << QByteArray(R"({"todos":[{"text":"  "}]})") << true
                                           << QVariant(QVariantList{todo("  ")}) << QString() << QStringList();
    QTest::newRow("strings, empty dropped") << QByteArray(R"({"todos":["a","","b"]})") << true
                                            << QVariant(QVariantList{todo("a"), todo("b")}) << QString() << QStringList();
    QTest::newRow("empty array") << QByteArray(R"({"todos":[]})") << true << QVariant(QVariantList()) << QString() << QStringList();
    // A list must be all strings or all objects. A mixed one is not read in part: it gives no
    // items and the same log line as a missing array, and still no error.
    QTest::newRow("mixed kinds") << QByteArray(R"({"todos":["a",{"text":"b"}]})") << true << QVariant(QVariantList())
                                 << QString() << QStringList{noArray};
    QTest::newRow("missing") << QByteArray("{}") << true << QVariant(QVariantList()) << QString() << QStringList{noArray};
    QTest::newRow("not an array") << QByteArray(R"({"todos":"a"})") << true << QVariant(QVariantList()) << QString()
                                  << QStringList{noArray};
    QTest::newRow("unauthorized") << QByteArray(R"({"error":"unauthorized"})") << true << QVariant()
                                  << AIClientError::make(AIClientError::unauthorized).errorDescription()
                                  << QStringList{"Extract-todos error: unauthorized"};
    QTest::newRow("rate limit") << QByteArray(R"({"error":"Rate limit"})") << true << QVariant()
                                << AIClientError::make(AIClientError::rateLimited).errorDescription() << QStringList();
    QTest::newRow("other error") << QByteArray(R"({"error":"Content blocked"})") << true << QVariant()
                                 << "Request error: Content blocked" << QStringList();
    // The byte 0xff cannot occur in UTF-8, so the log has no text to quote and says so in both
    // lines, while the caller gets the usual JSON error.
    QTest::newRow("not UTF-8, not JSON")
        << QByteArray("\xff\xfe") << true << QVariant() << "Failed to parse response: Invalid JSON response"
        << QStringList{"Extract-todos raw response (2 bytes): unable to decode",
                       "Failed to parse extract-todos response as JSON. Raw: unable to decode"};
}

void TstAiClient::extractReplies()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, privateLogging);
    QFETCH(QVariant, expected);
    QFETCH(QString, error);
    QFETCH(QStringList, logs);
    Log::setPrivateLoggingEnabled(privateLogging);
    try {
        QCOMPARE(toVariant(AIClient::parseExtractTodosResponse(body)), expected);
        QVERIFY(error.isEmpty());
    } catch (const AIClientError &e) {
        QCOMPARE(e.errorDescription(), error);
    }
    QVERIFY2(containsInOrder(m_log->messages(QStringLiteral("gemini")), logs), qPrintable(m_log->messages().join(u'\n')));
    // Rows without expected lines must not log the missing-array message either; for the empty
    // array this tells "no to-dos" from "no list".
    if (logs.isEmpty())
        QVERIFY(!m_log->contains(QStringLiteral("No todos array in response")));
}

// ---- the send loop -------------------------------------------------------------------------------

void TstAiClient::statusTable_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("error"); // empty: success; ending in '*': a prefix
    QTest::addColumn<QList<qint64>>("waits");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QStringList>("logs");

    using W = QList<qint64>;
    const QString unknown = QStringLiteral("Request error: Unknown error");
    QTest::newRow("200") << "improve" << QStringList{"ok"} << QString() << W{} << 1 << QStringList{"API request attempt 1"};
    QTest::newRow("400 with error") << "improve" << QStringList{R"(400:{"error":"Text is empty"})"}
                                    << "Request error: Text is empty" << W{} << 1 << QStringList();
    QTest::newRow("400 empty body") << "improve" << QStringList{"400"} << unknown << W{} << 1 << QStringList();
    QTest::newRow("400 not JSON") << "translate" << QStringList{"400:oops"} << unknown << W{} << 1 << QStringList();
    QTest::newRow("400 error is a number") << "ask" << QStringList{R"(400:{"error":5})"} << unknown << W{} << 1 << QStringList();
    // A success status other than 200 is no answer to read; it ends the call at once with the
    // status in the message.
    QTest::newRow("204") << "improve" << QStringList{"204"} << "Unexpected response (status 204)." << W{} << 1 << QStringList();
    QTest::newRow("404") << "extract" << QStringList{"404"} << "Unexpected response (status 404)." << W{} << 1 << QStringList();
    QTest::newRow("413") << "vision" << QStringList{"413"} << "Unexpected response (status 413)." << W{} << 1 << QStringList();
    // The wait after a 429 doubles, 2000 and then 4000 ms. The third refusal is the last attempt
    // and is followed by no wait, so 3 sends make 2 waits.
    QTest::newRow("429 x3, improve")
        << "improve" << QStringList{"429", "429", "429"} << AIClientError::make(AIClientError::rateLimited).errorDescription()
        << W{2000, 4000} << 3
        << QStringList{"API request attempt 1", "Rate limited, attempt 1", "API request attempt 2", "Rate limited, attempt 2",
                       "API request attempt 3", "Rate limited, attempt 3"};
    // Asking gets 2 attempts where the text operations get 3; the vision row further down shows
    // the same limit.
    QTest::newRow("429 x2, ask") << "ask" << QStringList{"429", "429"}
                                 << AIClientError::make(AIClientError::rateLimited).errorDescription() << W{2000} << 2
                                 << QStringList{"Rate limited, attempt 1", "Rate limited, attempt 2"};
    // Server errors wait a constant 1000 ms, lost connections a constant 500 ms in the rows below;
    // neither grows with the attempt.
    QTest::newRow("503 x3, translate")
        << "translate" << QStringList{"503", "503", "503"} << "Server error (503). Please try again later." << W{1000, 1000} << 3
        << QStringList{"Server error 503, attempt 1", "Server error 503, attempt 2", "Server error 503, attempt 3"};
    QTest::newRow("500 then 200") << "enhance" << QStringList{"500", "ok"} << QString() << W{1000} << 2 << QStringList();
    QTest::newRow("transport x3") << "extract" << QStringList{"drop", "drop", "drop"} << "Network error: *" << W{500, 500} << 3
                                  << QStringList{"Network error: The network connection was lost.", "Network error: The network connection was lost.",
                                                 "Network error: The network connection was lost."};
    QTest::newRow("transport x2, vision") << "vision" << QStringList{"drop", "drop"} << "Network error: *" << W{500} << 2
                                          << QStringList();
    QTest::newRow("transport then 200") << "improve" << QStringList{"drop", "ok"} << QString() << W{500} << 2 << QStringList();
}

void TstAiClient::statusTable()
{
    QFETCH(QString, op);
    QFETCH(QStringList, faults);
    QFETCH(QString, error);
    QFETCH(QList<qint64>, waits);
    QFETCH(int, sends);
    QFETCH(QStringList, logs);
    // Has to come before start(), which may hand the request to the network before it returns.
    m_server->script(pathOf(op).toStdString(), faultsFrom(faults));

    auto o = start(op);
    settle(o);
    // The star form checks a prefix and also that some text follows it, because the wording after
    // "Network error: " is not fixed by those rows.
    if (error.endsWith(u'*'))
        QVERIFY2(o->errorText().startsWith(error.chopped(1)) && o->errorText().size() > error.size(), qPrintable(o->errorText()));
    else
        QCOMPARE(o->errorText(), error);
    QCOMPARE(m_waits, waits);
    QCOMPARE(int(requestsTo(pathOf(op)).size()), sends);
    QVERIFY2(containsInOrder(m_log->messages(QStringLiteral("gemini")), logs), qPrintable(m_log->messages().join(u'\n')));
    // A success counts once however many attempts it took, and a failed call not at all.
    QCOMPARE(countersTotal(), error.isEmpty() ? 1 : 0);
}

void TstAiClient::unauthorizedTable_data()
{
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("handler");  // "none", "empty" (returns none), "token"
    QTest::addColumn<QString>("stored");   // the stored token: "valid" or "stale"
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("sentWith"); // per send: "stored" or "fresh"
    QTest::addColumn<int>("refreshes");
    QTest::addColumn<QList<qint64>>("waits");

    using W = QList<qint64>;
    QTest::newRow("refresh, resend 200") << QStringList{"401", "ok"} << "token" << "valid" << true
                                         << QStringList{"stored", "fresh"} << 1 << W{};
    QTest::newRow("refresh, resend 401") << QStringList{"401", "401"} << "token" << "valid" << false
                                         << QStringList{"stored", "fresh"} << 1 << W{};
    // The resend after a refresh gets no back-off: a 429 or a 500 there ends the call as
    // unauthorized, with no wait and no third send.
    QTest::newRow("refresh, resend 429") << QStringList{"401", "429"} << "token" << "valid" << false
                                         << QStringList{"stored", "fresh"} << 1 << W{};
    QTest::newRow("refresh, resend 500") << QStringList{"401", "500"} << "token" << "valid" << false
                                         << QStringList{"stored", "fresh"} << 1 << W{};
    QTest::newRow("no handler") << QStringList{"401"} << "none" << "valid" << false << QStringList{"stored"} << 0 << W{};
    QTest::newRow("handler gives none") << QStringList{"401"} << "empty" << "valid" << false << QStringList{"stored"} << 1 << W{};
    // The refresh belongs to the first attempt. A 401 that arrives on the second one is final, and
    // the handler is not called.
    QTest::newRow("transport, then 401") << QStringList{"drop", "401"} << "token" << "valid" << false
                                         << QStringList{"stored", "stored"} << 0 << W{500};
    // A lost connection on the resend returns to the normal loop: 500 ms of back-off, then a new
    // attempt that carries the stored token again, not the fresh one.
    QTest::newRow("refresh, resend transport, retry with stored token")
        << QStringList{"401", "drop", "ok"} << "token" << "valid" << true << QStringList{"stored", "fresh", "stored"} << 1 << W{500};
    // Nothing is scripted here; the server itself refuses the made-up token and accepts the minted
    // one, so the path is tested without forced replies.
    QTest::newRow("stale stored token renewed by the stand-in's own 401")
        << QStringList() << "token" << "stale" << true << QStringList{"stored", "fresh"} << 1 << W{};
}

void TstAiClient::unauthorizedTable()
{
    QFETCH(QStringList, faults);
    QFETCH(QString, handler);
    QFETCH(QString, stored);
    QFETCH(bool, ok);
    QFETCH(QStringList, sentWith);
    QFETCH(int, refreshes);
    QFETCH(QList<qint64>, waits);

    const QString storedToken = stored == QLatin1String("valid") ? m_token : QStringLiteral("stale.token.value");
    m_tokenStore->token = storedToken;
    if (handler == QLatin1String("empty"))
        m_refresher->nextToken.reset();
    // Built again because the client from init() has a handler. The stored token and the refresher
    // are reached through pointers, so their changes above would have taken effect without this.
    m_client = makeClient(handler != QLatin1String("none"));
    m_server->script("/api/improve-text", faultsFrom(faults));

    auto o = start(QStringLiteral("improve"));
    settle(o);
    QCOMPARE(o->errorText(), ok ? QString() : AIClientError::make(AIClientError::unauthorized).errorDescription());
    QCOMPARE(m_refresher->calls, refreshes);
    QCOMPARE(m_waits, waits);
    QStringList auths;
    for (const auto &r : requestsTo(QStringLiteral("/api/improve-text"))) {
        const QString a = QString::fromStdString(r.authorization);
        // A header that matches neither token is listed as it is, so a failing comparison shows
        // what was sent.
        auths << (a == QStringLiteral("Bearer ") + storedToken ? "stored" : a == QStringLiteral("Bearer ") + m_freshToken ? "fresh" : a);
    }
    QCOMPARE(auths, sentWith);
    const QStringList lines = m_log->messages(QStringLiteral("gemini"));
    QCOMPARE(lines.contains(QStringLiteral("Token refreshed, retrying request")), refreshes == 1 && handler == QLatin1String("token"));
    QCOMPARE(lines.contains(QStringLiteral("Unauthorized - user needs to log in again")), !ok);
    // The resend after a refresh is no attempt of its own.
    QCOMPARE(int(lines.filter(QStringLiteral("API request attempt")).size()), int(sentWith.size()) - (refreshes == 1 && handler == QLatin1String("token") ? 1 : 0));
}

// ---- pacing --------------------------------------------------------------------------------------

void TstAiClient::pacing()
{
    auto first = start(QStringLiteral("improve"));
    settle(first);
    QCOMPARE(m_waits, QList<qint64>());

    // Calls of one client are kept 500 ms apart. The transfer took no virtual time, so after this
    // step 200 of the 500 are over and the next call has 300 left.
    m_clock->advance(200ms);
    auto second = start(QStringLiteral("translate"));
    // Can be read before any event is processed, because the task has already run up to its pacing
    // wait.
    QCOMPARE(m_clock->msUntilNextTimer(), 300);
    QVERIFY(requestsTo(QStringLiteral("/api/translate-text")).empty());
    settle(second);
    QCOMPARE(m_waits, QList<qint64>{300});

    // After a quiet spell, no wait; a wall clock set back changes nothing.
    m_waits.clear();
    m_clock->advance(2s);
    // Sets the wall clock back an hour while the steady time stays 2 s ahead. Pacing that measured
    // by wall time would see a negative gap and wait here.
    m_clock->setWallTime(m_clock->now().addSecs(-3600));
    auto third = start(QStringLiteral("improve"));
    settle(third);
    QCOMPARE(m_waits, QList<qint64>());
    auto fourth = start(QStringLiteral("improve"));
    // The third call ended at the same virtual time at which it began, so the full 500 ms are due
    // again.
    QCOMPARE(m_clock->msUntilNextTimer(), 500);
    settle(fourth);

    // A client of its own (the extraction flow's) is not paced against this one.
    auto other = makeClient();
    // The outcome is settled before the function ends, since this client is local and must outlive
    // its call.
    auto extraction = start(QStringLiteral("extract"), std::nullopt, {}, other.get());
    QCOMPARE(m_clock->pendingTimers(), 0);
    settle(extraction);
    QVERIFY(extraction->value.isValid());
}

void TstAiClient::pacingReservesOverlappingSlots()
{
    auto a = start(QStringLiteral("improve"));
    auto b = start(QStringLiteral("improve"));
    auto c = start(QStringLiteral("improve"));
    // a goes at once, b takes the slot 0.5 s later, c the one after it.
    QCOMPARE(m_clock->pendingTimers(), 2);
    QCOMPARE(m_clock->msUntilNextTimer(), 500);
    m_clock->advance(500ms);
    QCOMPARE(m_clock->msUntilNextTimer(), 500);
    settle([&] { return a->done && b->done && c->done; });
    // Only the wait of c is listed, as the first 500 ms were advanced by the test itself.
    QCOMPARE(m_waits, QList<qint64>{500});
    QCOMPARE(int(requestsTo(QStringLiteral("/api/improve-text")).size()), 3);
}

// ---- cancellation, time-outs, base URL, redirects ------------------------------------------------

void TstAiClient::cancellation_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<QStringList>("faults");
    QTest::addColumn<QString>("cancelWhen"); // "sending" (held at the stand-in) or "backingOff"
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("sends");
    QTest::addColumn<QStringList>("logs");

    QTest::newRow("mid-request") << "improve" << QStringList{"hold"} << "sending" << "cancelled" << 1
                                 << QStringList{"Network error: The network request was cancelled."};
    QTest::newRow("during back-off") << "improve" << QStringList{"429"} << "backingOff" << "cancelled" << 1
                                     << QStringList{"Rate limited, attempt 1", "Unexpected error: The operation was cancelled."};
    // Asking has 2 attempts, and the 503 uses up the first. A cancellation during the last one is
    // reported as its network error, whereas in the first row, with attempts left, the call ends
    // as cancelled.
    QTest::newRow("last attempt ends as a network error")
        << "ask" << QStringList{"503", "hold"} << "sending" << "Network error: The network request was cancelled." << 2
        << QStringList{"Server error 503, attempt 1", "Network error: The network request was cancelled."};
}

void TstAiClient::cancellation()
{
    QFETCH(QString, op);
    QFETCH(QStringList, faults);
    QFETCH(QString, cancelWhen);
    QFETCH(QString, error);
    QFETCH(int, sends);
    QFETCH(QStringList, logs);
    Log::setPrivateLoggingEnabled(true);
    m_server->script(pathOf(op).toStdString(), faultsFrom(faults));

    auto token = CancelToken::create();
    auto o = start(op, std::nullopt, token);
    // Waits until the request is really held at the server, so the cancellation hits a transfer in
    // progress. In the row with a 503 first, this also skips the back-off before the second send.
    if (cancelWhen == QLatin1String("sending"))
        settle([&] { return m_server->heldCount() == 1 && int(requestsTo(pathOf(op)).size()) == sends; });
    else
        settle([&] { return m_clock->pendingTimers() == 1; }, false);
    token->cancel();
    settle(o);
    // Released only after the call has ended, so the outcome cannot come from an answer of the
    // server.
    m_server->releaseHeld();

    QCOMPARE(o->errorText(), error);
    QCOMPARE(int(requestsTo(pathOf(op)).size()), sends);
    QVERIFY2(containsInOrder(m_log->messages(QStringLiteral("gemini")), logs), qPrintable(m_log->messages().join(u'\n')));
    QCOMPARE(countersTotal(), 0);
}

void TstAiClient::transferTimeoutIsTransportError()
{
    // A real transfer time-out, shortened: the stand-in holds every request until released.
    Log::setPrivateLoggingEnabled(true);
    m_client = makeClient(true, 100ms);
    m_server->script("/api/improve-text", faultsFrom({"hold", "hold", "hold"}));

    auto o = start(QStringLiteral("improve"));
    // The 100 ms limit runs in real time, three times over, while the two back-offs between the
    // attempts pass on the fake clock.
    settle(o);
    m_server->releaseHeld();
    QCOMPARE(o->errorText(), QStringLiteral("Network error: The network request timed out."));
    QCOMPARE(m_waits, (QList<qint64>{500, 500}));
    QCOMPARE(int(requestsTo(QStringLiteral("/api/improve-text")).size()), 3);
    QCOMPARE(m_log->count(QStringLiteral("Network error: The network request timed out.")), 3);
}

void TstAiClient::wholeExchangeLimits_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("error");
    QTest::addColumn<int>("attempts");

    QTest::newRow("slow drip past the time-out") << "slow" << "Network error: The network request timed out." << 3;
    QTest::newRow("endless drip") << "endless" << "Network error: The network request timed out." << 3;
    // Our own cap refuses it: the same answer would come again, so it is not asked for again.
    QTest::newRow("over-size body") << "oversize" << "Network error: The network reply was too large." << 1;
}

void TstAiClient::wholeExchangeLimits()
{
    // Bytes keep coming, so an idle time-out never fires: only the bound on the whole exchange
    // (shortened here) or the size cap ends these.
    QFETCH(QString, fault);
    QFETCH(QString, error);
    QFETCH(int, attempts);
    std::vector<standin::Fault> faults;
    for (int i = 0; i < 3; ++i) {
        if (fault == QLatin1String("slow")) {
            // A valid answer after 2 s of leading blanks.
            standin::Fault f = standin::Fault::drip(" ", 40, 50);
            f.body = R"({"result":"late"})";
            faults.push_back(f);
        } else if (fault == QLatin1String("endless")) {
            faults.push_back(standin::Fault::drip(" ", 40, 0));
        } else {
            // Well-formed JSON of more than twice the limit, so nothing but its size can be the
            // reason for refusing it.
            faults.push_back(standin::Fault::reply(200, R"({"result":")" + std::string(2 * AIClient::maxReplyBytes, 'x') + R"("})"));
        }
    }
    m_server->script("/api/improve-text", faults);
    Log::setPrivateLoggingEnabled(true);
    // The over-size row gets no shortened limit, so a slow transfer of the large body cannot end
    // as a time-out before the size cap acts.
    m_client = makeClient(true, fault == QLatin1String("oversize") ? 0ms : 300ms);

    auto o = start(QStringLiteral("improve"));
    settle(o);
    QCOMPARE(o->errorText(), error);
    QVERIFY(!o->value.isValid()); // nothing to paste
    QCOMPARE(int(requestsTo(QStringLiteral("/api/improve-text")).size()), attempts);
    QCOMPARE(countersTotal(), 0);
    QVERIFY(!m_log->messages().join(u'\n').contains(QLatin1String("completed successfully")));
}

void TstAiClient::timeoutPerOperation_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<qint64>("timeoutMs");
    QTest::newRow("improve") << "improve" << qint64(60000);
    QTest::newRow("translate") << "translate" << qint64(60000);
    QTest::newRow("enhance") << "enhance" << qint64(60000);
    QTest::newRow("ask AI") << "ask" << qint64(45000);
    QTest::newRow("ask AI about an image") << "vision" << qint64(60000);
    QTest::newRow("extract to-dos") << "extract" << qint64(60000);
}

void TstAiClient::timeoutPerOperation()
{
    QFETCH(QString, op);
    QFETCH(qint64, timeoutMs);
    FakeHttpTransport fake;
    // A 400 is final, as statusTable_data shows, so one scripted answer suffices and lastRequest()
    // is the only request.
    fake.respond(HttpResponse{400, {}, QByteArrayLiteral(R"({"error":"stop here"})")});
    AIClient::Environment env;
    env.clock = m_clock.get();
    env.defaults = m_prefs.get();
    AIClient client(m_tokenStore.get(), &fake, {}, env);

    auto o = start(op, std::nullopt, {}, &client);
    settle(o);
    QCOMPARE(int(fake.requests.size()), 1);
    QCOMPARE(qint64(fake.lastRequest().timeout.count()), timeoutMs);
    QCOMPARE(fake.lastRequest().maxReplyBytes, AIClient::maxReplyBytes);
    // Comparing with the constant, as the line above does, would pass for whatever value it has;
    // this holds the constant itself between 1 MiB and 16 MiB.
    QVERIFY(fake.lastRequest().maxReplyBytes >= 1024 * 1024 && fake.lastRequest().maxReplyBytes <= 16 * 1024 * 1024);
}

void TstAiClient::answerThatIsNotHttpIsFinal_data()
{
    QTest::addColumn<int>("status");
    QTest::newRow("no status") << 0;
    QTest::newRow("below 100") << 99;
    QTest::newRow("above 599") << 600;
}

void TstAiClient::answerThatIsNotHttpIsFinal()
{
    QFETCH(int, status);
    FakeHttpTransport fake;
    // The body would be a good result with status 200, so only the status can make the client
    // refuse it. One request means that the call is not tried again.
    fake.respond(HttpResponse{status, {}, QByteArrayLiteral(R"({"result":"never pasted"})")});
    AIClient::Environment env;
    env.clock = m_clock.get();
    env.defaults = m_prefs.get();
    AIClient client(m_tokenStore.get(), &fake, {}, env);

    auto o = start(QStringLiteral("improve"), std::nullopt, {}, &client);
    settle(o);
    QCOMPARE(o->errorText(), AIClientError::make(AIClientError::invalidResponse).errorDescription());
    QVERIFY(!o->value.isValid());
    QCOMPARE(int(fake.requests.size()), 1);
}

void TstAiClient::baseURL_data()
{
    QTest::addColumn<QVariant>("setting");
    QTest::addColumn<QString>("url"); // empty: refused

    QTest::newRow("absent: the local stand-in") << QVariant() << "http://127.0.0.1:8790/api/improve-text";
    // The slash at the end of the setting and the one that starts the path are merged into one.
    // The next row adds that blanks around the value are cut off and a path of its own is kept.
    QTest::newRow("https, trailing slash") << QVariant("https://ai.example.com/") << "https://ai.example.com/api/improve-text";
    QTest::newRow("https with a path") << QVariant(" https://ai.example.com/proxy ") << "https://ai.example.com/proxy/api/improve-text";
    QTest::newRow("http elsewhere") << QVariant("http://ai.example.com") << QString();
    QTest::newRow("http, loopback name") << QVariant("http://localhost:9000") << "http://localhost:9000/api/improve-text";
    QTest::newRow("http, IPv6 loopback") << QVariant("http://[::1]:9000") << "http://[::1]:9000/api/improve-text";
    // Begins like the loopback address but is a name under example.com, so the whole host must be
    // compared, not its beginning.
    QTest::newRow("http, loopback-looking host") << QVariant("http://127.0.0.1.example.com") << QString();
    QTest::newRow("other scheme") << QVariant("ftp://ai.example.com") << QString();
    QTest::newRow("no host") << QVariant("https://") << QString();
    // Stored but empty is refused, while an absent setting gives the default server; the two are
    // not the same.
    QTest::newRow("empty") << QVariant("") << QString();
    // A value that is no address is never taken for the default server.
    QTest::newRow("wrong type") << QVariant(true) << QString();
    QTest::newRow("a number") << QVariant::fromValue<qint64>(8790) << QString();
    QTest::newRow("an entry the store cannot read (null)") << QVariant::fromValue(nullptr) << QString();
}

void TstAiClient::baseURL()
{
    QFETCH(QVariant, setting);
    QFETCH(QString, url);
    FakePreferences prefs;
    // The tables carry two special values: a null stands for an entry that exists but cannot be
    // read, and an invalid QVariant for no entry, in which case nothing is stored.
    if (setting.typeId() == QMetaType::Nullptr)
        prefs.setUnreadable(QString::fromLatin1(AIClient::baseURLKey));
    else if (setting.isValid())
        prefs.setValue(QString::fromLatin1(AIClient::baseURLKey), setting);
    const std::optional<QUrl> formed = AIClient::endpointURL(&prefs, QStringLiteral("/api/improve-text"));
    QCOMPARE(formed ? formed->toString() : QString(), url);
}

void TstAiClient::invalidBaseURLRefusedAfterPacing()
{
    m_prefs->setString(QString::fromLatin1(AIClient::baseURLKey), QStringLiteral("http://ai.example.com"));
    // The log line names the refused address, which is private text.
    Log::setPrivateLoggingEnabled(true);
    auto refused = start(QStringLiteral("improve"));
    settle(refused);
    QCOMPARE(refused->errorText(), AIClientError::make(AIClientError::invalidURL).errorDescription());
    QVERIFY(m_log->contains(QStringLiteral("Invalid URL: http://ai.example.com/api/improve-text")));
    QVERIFY(m_server->requests().empty());

    // The refused call had already taken its slot.
    m_prefs->setString(QString::fromLatin1(AIClient::baseURLKey), QString::fromStdString(m_server->baseUrl()));
    auto next = start(QStringLiteral("improve"));
    settle(next);
    // The refused call had no wait of its own, so the single entry is that of the second call: a
    // full 500 ms, because no virtual time passed in between.
    QCOMPARE(m_waits, QList<qint64>{500});
}

void TstAiClient::redirects_data()
{
    QTest::addColumn<bool>("sameOrigin");
    QTest::newRow("same origin: followed") << true;
    QTest::newRow("other origin: not followed") << false;
}

void TstAiClient::redirects()
{
    QFETCH(bool, sameOrigin);
    // The other target differs in port and in host name. A 307 asks the client to repeat the same
    // method and body, so following it would hand over the text as well.
    const std::string target = sameOrigin ? m_server->baseUrl() + "/api/improve-text"
                                          : "http://localhost:" + std::to_string(m_otherServer->port()) + "/api/improve-text";
    m_server->script("/api/improve-text", {standin::Fault::redirect(target, 307)});

    auto o = start(QStringLiteral("improve"));
    settle(o);
    QVERIFY(m_otherServer->requests().empty());
    const auto sent = requestsTo(QStringLiteral("/api/improve-text"));
    if (sameOrigin) {
        QVERIFY2(o->value.isValid(), qPrintable(o->errorText()));
        QCOMPARE(int(sent.size()), 2);
        // On the same origin the token goes along with the second send, which gets the server's
        // normal answer because only one redirect was scripted.
        QCOMPARE(QString::fromStdString(sent[1].authorization), QStringLiteral("Bearer ") + m_token);
    } else {
        // A redirect that is not followed is treated as an unexpected status and ends the call
        // without another attempt.
        QCOMPARE(o->errorText(), QStringLiteral("Unexpected response (status 307)."));
        QCOMPARE(int(sent.size()), 1);
    }
}

// The token and the text never reach another user's server on this machine, and retrying cannot help.
void TstAiClient::localServerOfAnotherUserIsFinal()
{
    FakeLocalListeners listeners;
    const quint16 port = quint16(QUrl(QString::fromStdString(m_server->baseUrl())).port());
    // Tells the transport that the server on this port belongs to another user with uid 65534,
    // although it is really the test's own and would have answered.
    listeners.answers.insert(port, {LocalListeners::Owner::another, 65534});
    m_transport->setLocalListeners(&listeners);
    const auto refused = start(QStringLiteral("improve"));
    settle(refused);
    QCOMPARE(refused->errorText(),
             QStringLiteral("Network error: ") + NetworkError(NetworkError::foreignLocalServer).errorDescription());
    QVERIFY(m_server->requests().empty());
    // One question for one call: the refusal is not retried, unlike the lost connections in
    // statusTable_data, which are network errors too.
    QCOMPARE(listeners.asked.size(), 1);
    QVERIFY(m_log->contains(QStringLiteral("Not sending to 127.0.0.1:%1: the server listening there belongs to another "
                                           "user (uid 65534)").arg(port)));
}

// A core application is enough: the images are filled, painted and encoded in memory, with no
// window system and no fonts.
QTEST_GUILESS_MAIN(TstAiClient)
#include "tst_aiclient.moc"
