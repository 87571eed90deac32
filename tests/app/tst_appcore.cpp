/*
 * Checks the wording of errors, the equality of app states, the usage counters and the analytics
 * events. The two error tables park their AppError values in a member list and pass only an index
 * through the Qt Test columns, so a table and its test work as a pair. The counter tests put a
 * UsageStatsService over a fresh FakePreferences and look at its getters and, where storing
 * matters, at the saved values. The analytics test installs a process-wide client, sends events
 * and removes the client before reading what was recorded.
 */
#include "LogCapture.h"
#include "app/AppError.h"
#include "app/AppState.h"
#include "usage/AnalyticsService.h"
#include "usage/UsageStatsService.h"
#include "platform/Log.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakePreferences.h"

#include <QCoreApplication>
#include <QtTest>

namespace {
// A case that carries a payload must not be buildable from the case alone: its description would
// have nothing to read.
template <typename E>
constexpr bool buildableFromCase = requires(typename E::Case c) { E::make(c); } || requires(typename E::Case c) { E(c); };
// Checked at compile time: neither AppError::make(case) nor AppError(case) may compile. Adding
// either one stops the build here. Errors have to come from the named factories such as textRead()
// or api(), which take the payload along. AIClientError does have such a make(), used below for
// cases without a payload.
static_assert(!buildableFromCase<AppError>);
} // namespace

class TstAppCore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void appErrorTexts_data();
    void appErrorTexts();
    void appErrorLogTexts_data();
    void appErrorLogTexts();
    void appStateEquality();
    void usageCountersFirstRun();
    void usageCountersRecord();
    void usageCountersReload();
    void usageCountersStopAtMaximum();
    void analyticsEvents();

private:
    // Filled by whichever table ran last. Qt Test calls a table function right before the rows of
    // its own test, so the indexes always belong to the list as it then stands.
    QList<AppError> m_rows;
};

void TstAppCore::appErrorTexts_data()
{
    // The row's position in m_rows, not the error itself.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("title");
    // Under the title on the toast; none: the description itself.
    QTest::addColumn<QString>("detail");

    // A null QString in the last place means that the toast repeats the description, so leave it
    // null and not "" for that. Where the description opens with the title, as "Network error:
    // offline" does, the detail must be given without it: "offline". For blocked content a bare
    // reason such as "SAFETY" is added to the sentence, but a message that itself begins "Content
    // Blocked" gives way to advice on rephrasing.
    const QList<std::tuple<const char *, AppError, QString, QString, QString>> rows = {
        {"textReadFailed", AppError::textRead(AccessibilityError(AccessibilityError::cannotReadValue)),
         "Unable to read text from the focused field.", "No text selected", QString()},
        {"textWriteFailed", AppError::textWrite(AccessibilityError(AccessibilityError::cannotWriteValue)),
         "Unable to write text to the focused field.", "Cannot write text",
         "The focused field did not take the text. Click into a text field and try again."},
        {"textReadFailed keySimulation", AppError::textRead(AccessibilityError(AccessibilityError::keySimulationFailed)),
         "Keyboard simulation failed: the X server did not take the synthetic key presses. Quorvane needs an X11 "
         "(Xorg) session with the XTEST extension, and a keyboard layout with Ctrl and Shift keys.",
         "No text selected", QString()},
        {"hotkey registration", AppError::hotkey(HotkeyError(HotkeyError::registrationFailed, -9878)),
         "Failed to register global hotkey (error -9878). It may be in use by another application.", "Hotkey error",
         QString()},
        {"hotkey handler", AppError::hotkey(HotkeyError(HotkeyError::handlerInstallFailed, 12)),
         "Failed to install hotkey handler (error 12).", "Hotkey error", QString()},
        {"unknown", AppError::unknownError(QStringLiteral("Boom: x")), "Boom: x", "Something went wrong", QString()},
        {"accessibilityNotEnabled", AppError::accessibilityNotEnabledError(),
         "This session does not allow synthetic key presses. Log in to an X11 (Xorg) session to use the shortcuts.",
         "Accessibility required", QString()},
        {"emptyText", AppError::emptyTextError(), "No text found in the focused field.", "No text selected",
        "Select the text first, then press the shortcut again."},
        {"api badRequest", AppError::api(AIClientError::withMessage(AIClientError::badRequest, QStringLiteral("bad"))),
         "Request error: bad", "Request error", "bad"},
        {"api serverError", AppError::api(AIClientError::withStatus(AIClientError::serverError, 503)),
         "Server error (503). Please try again later.", "Server error",
         "The AI service answered with status 503. Please try again later."},
        {"api unexpectedStatusCode", AppError::api(AIClientError::withStatus(AIClientError::unexpectedStatusCode, 418)),
         "Unexpected response (status 418).", "Unexpected error",
         "The AI service answered with status 418. Please try again later."},
        {"api networkError", AppError::api(AIClientError::withMessage(AIClientError::networkError, QStringLiteral("offline"))),
         "Network error: offline", "Network error", "offline"},
        {"api contentBlocked", AppError::api(AIClientError::withMessage(AIClientError::contentBlocked, QStringLiteral("SAFETY"))),
         "Content was blocked by safety filters: SAFETY", "Content blocked",
         "The AI's safety filters stopped this request. SAFETY"},
        {"api contentBlocked, the proxy's words",
         AppError::api(
             AIClientError::withMessage(AIClientError::contentBlocked, QStringLiteral("Content Blocked: unsafe"))),
         "Content was blocked by safety filters: Content Blocked: unsafe", "Content blocked",
         "The AI's safety filters stopped this request. Try rephrasing the text."},
        {"api networkError, the network layer's words",
         AppError::api(
             AIClientError::withMessage(AIClientError::networkError, QStringLiteral("The network request timed out."))),
         "Network error: The network request timed out.", "Network error", "The network request timed out."},
        {"api inputTooLong", AppError::api(AIClientError::tooLong(12001, 10000)),
         "Text too long (12001 characters). Maximum is 10000 characters.", "Text too long",
         "The selection has 12001 characters; at most 10000 can be sent. Select less text and try again."},
        {"api decodingError", AppError::api(AIClientError::withMessage(AIClientError::decodingError, QStringLiteral("x"))),
         "Failed to parse response: x", "Something went wrong", QString()},
        {"api timeout", AppError::api(AIClientError::withMessage(AIClientError::timeout, QStringLiteral("Try shorter text."))),
         "Request timed out. Try shorter text.", "Request timed out",
         "The AI took too long to answer. Try shorter text."},
        {"api invalidURL", AppError::api(AIClientError::make(AIClientError::invalidURL)), "Invalid API URL configuration.",
         "Something went wrong", QString()},
        {"api invalidResponse", AppError::api(AIClientError::make(AIClientError::invalidResponse)),
         "Received an invalid response from the server.", "Something went wrong", QString()},
        {"api emptyResponse", AppError::api(AIClientError::make(AIClientError::emptyResponse)),
         "The AI returned an empty response. Please try again.", "No response from AI",
         "The AI's answer was empty. Please try again."},
        {"api rateLimited", AppError::api(AIClientError::make(AIClientError::rateLimited)),
         "Too many requests. Please wait a moment and try again.", "Too many requests",
         "Please wait a moment and try again."},
        {"api unauthorized", AppError::api(AIClientError::make(AIClientError::unauthorized)),
         "The AI service refused access. Please sign in again.", "Access refused", "Please sign in again."},
        {"api keyringUnavailable", AppError::api(AIClientError::make(AIClientError::keyringUnavailable)),
         "The keyring is locked or not running. Unlock it, then try again.", "Keyring locked",
         "Unlock the keyring, or start it if it is not running, then try again."},
    };
    // Starts the indexes at 0 again; leftovers from the other table would otherwise shift nothing
    // here but stay in the list as dead entries.
    m_rows.clear();
    for (const auto &[name, err, desc, title, detail] : rows) {
        // The size is read before the append, so it is the index that this error is about to get.
        // Swapping the two statements would point each row at the one after it. isNull() and not
        // isEmpty() is the test, so an empty detail could still be asked for on purpose.
        QTest::newRow(name) << int(m_rows.size()) << desc << title << (detail.isNull() ? desc : detail);
        m_rows.append(err);
    }
}

void TstAppCore::appErrorTexts()
{
    QFETCH(int, index);
    QFETCH(QString, description);
    QFETCH(QString, title);
    // The reference stays good because nothing changes the list while a row is running.
    const AppError &e = m_rows.at(index);
    QCOMPARE(e.errorDescription(), description);
    QCOMPARE(e.toastTitle(), title);
    QFETCH(QString, detail);
    QCOMPARE(e.toastDetail(), detail);
    // Title and detail are shown together, so a detail that opens with the title would read twice.
    // This also guards new rows: a null detail fails here if the description begins with the
    // title, whatever the case of the letters.
    QVERIFY2(!detail.startsWith(title, Qt::CaseInsensitive), "the sentence says the title again");
}

void TstAppCore::appErrorLogTexts_data()
{
    // A network error prints its message in full, while the messages of badRequest and
    // contentBlocked are masked after the fixed words in front. unknownError() cannot tell where
    // its text came from, so a caller may pass a second text for the log; with one argument the
    // text is logged as it is.
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("log");
    // Our own reasons print as they are; what the AI proxy said stays private (it may quote the user).
    const QList<std::tuple<const char *, AppError, QString>> rows = {
        {"hotkey", AppError::hotkey(HotkeyError(HotkeyError::registrationFailed, -9878)),
         "Failed to register global hotkey (error -9878). It may be in use by another application."},
        {"text read", AppError::textRead(AccessibilityError(AccessibilityError::cannotReadValue)),
         "Unable to read text from the focused field."},
        {"network", AppError::api(AIClientError::withMessage(AIClientError::networkError, QStringLiteral("Connection refused"))),
         "Network error: Connection refused"},
        {"server status", AppError::api(AIClientError::withStatus(AIClientError::serverError, 503)),
         "Server error (503). Please try again later."},
        {"proxy's words", AppError::api(AIClientError::withMessage(AIClientError::badRequest, QStringLiteral("about: my secret"))),
         "Request error: <private>"},
        {"proxy's block reason", AppError::api(AIClientError::withMessage(AIClientError::contentBlocked, QStringLiteral("SAFETY"))),
         "Content was blocked by safety filters: <private>"},
        {"unknown, with its own log text", AppError::unknownError(QStringLiteral("Request error: x"), QStringLiteral("Request error: <private>")),
         "Request error: <private>"},
        {"unknown", AppError::unknownError(QStringLiteral("Prompt not found")), "Prompt not found"},
    };
    // The list may still hold the errors of the other table, and the indexes below count from its
    // start.
    m_rows.clear();
    for (const auto &[name, err, log] : rows) {
        QTest::newRow(name) << int(m_rows.size()) << log;
        m_rows.append(err);
    }
}

void TstAppCore::appErrorLogTexts()
{
    QFETCH(int, index);
    QFETCH(QString, log);
    // The expected "<private>" marks are for private logging being off. Checking that first makes
    // a run with it switched on fail here, with a clear cause, rather than on the texts.
    QVERIFY(!Log::privateLoggingEnabled());
    QCOMPARE(m_rows.at(index).logDescription(), log);
}

void TstAppCore::appStateEquality()
{
    // A default-constructed state is idle.
    QVERIFY(AppState(AppState::idle) == AppState());
    QVERIFY(AppState::makeError(QStringLiteral("Network error: x")) == AppState::makeError(QStringLiteral("Network error: x")));
    // Two errors are equal only if their messages are, so a new message counts as a change of
    // state even though the case stays the same.
    QVERIFY(AppState::makeError(QStringLiteral("Network error: x")) != AppState::makeError(QStringLiteral("Network error: y")));
    // The comparison is exact: one trailing space makes a difference.
    QVERIFY(AppState::makeError(QStringLiteral("a")) != AppState::makeError(QStringLiteral("a ")));
    // An error without a message is still an error; the case is compared as well as the text.
    QVERIFY(AppState::makeError(QString()) != AppState(AppState::idle));
    QVERIFY(AppState(AppState::success) != AppState(AppState::idle));
    QVERIFY(AppState(AppState::writingText) == AppState(AppState::writingText));
}

void TstAppCore::usageCountersFirstRun()
{
    FakePreferences prefs;
    // Nothing has been stored yet, and a missing value must read as 0.
    UsageStatsService stats(&prefs);
    QCOMPARE(stats.wordsImproved(), 0);
    QCOMPARE(stats.improvementsCount(), 0);
    QCOMPARE(stats.translationsCount(), 0);
    QCOMPARE(stats.askAICount(), 0);
}

void TstAppCore::usageCountersRecord()
{
    FakePreferences prefs;
    UsageStatsService stats(&prefs);
    // The spy and the log capture are both in place before the first record, so that the counts
    // and lines below cover all four calls.
    QSignalSpy changed(&stats, &UsageStatsService::statsChanged);
    LogCapture logs;
    stats.recordImprovement(12);
    QCOMPARE(stats.wordsImproved(), 12);
    QCOMPARE(stats.improvementsCount(), 1);
    // Read from the preferences right after the call: the total is written on each record, without
    // a separate save step.
    QCOMPARE(prefs.intValue(QStringLiteral("usageStats.wordsImproved")), std::optional<qint64>(12));
    QCOMPARE(prefs.intValue(QStringLiteral("usageStats.improvementsCount")), std::optional<qint64>(1));
    // An enhancement counts as an improvement: it raises the same counter and the same word total.
    // An Ask AI request adds no words.
    stats.recordEnhancement(3);
    stats.recordTranslation(5);
    stats.recordAskAI();
    // The three calls that carry words share one total: 12 + 3 + 5 = 20.
    QCOMPARE(stats.wordsImproved(), 20);
    QCOMPARE(stats.improvementsCount(), 2);
    QCOMPARE(stats.translationsCount(), 1);
    QCOMPARE(stats.askAICount(), 1);
    // One signal per recorded call, although most of the calls change two values.
    QCOMPARE(changed.count(), 4);
    // The totals are those after each addition, running 12, 15, 20, so the order of the lines is
    // checked along with their wording.
    QCOMPARE(logs.messages(QStringLiteral("general")),
             (QStringList{QStringLiteral("Recorded improvement: +12 words, total: 12, count: 1"),
                          QStringLiteral("Recorded enhancement: +3 words, total: 15, count: 2"),
                          QStringLiteral("Recorded translation: +5 words, total: 20, count: 1"),
                          QStringLiteral("Recorded Ask AI request, total: 1")}));
}

void TstAppCore::usageCountersReload()
{
    FakePreferences prefs;
    // Stored before the service is built, because its constructor does the first load.
    prefs.setInt(QStringLiteral("usageStats.wordsImproved"), 100);
    prefs.setInt(QStringLiteral("usageStats.askAICount"), 4);
    prefs.setString(QStringLiteral("usageStats.translationsCount"), QStringLiteral("9")); // wrong type reads as 0
    UsageStatsService stats(&prefs);
    QCOMPARE(stats.wordsImproved(), 100);
    QCOMPARE(stats.askAICount(), 4);
    QCOMPARE(stats.translationsCount(), 0);
    // Written behind the service's back. loadStats() then reads the store again into a service
    // that is already running.
    prefs.setInt(QStringLiteral("usageStats.improvementsCount"), 7);
    stats.loadStats();
    QCOMPARE(stats.improvementsCount(), 7);
}

void TstAppCore::usageCountersStopAtMaximum()
{
    // The largest value a counter can hold. Adding to it in plain qint64 arithmetic would be
    // signed overflow, which is undefined behaviour in C++, so the counters have to stop there.
    constexpr qint64 max = std::numeric_limits<qint64>::max();
    FakePreferences prefs;
    for (const char *key : {"usageStats.wordsImproved", "usageStats.improvementsCount", "usageStats.translationsCount",
                            "usageStats.askAICount"})
        prefs.setInt(QLatin1String(key), max);
    // One below the maximum, unlike the other three. The first recordTranslation() must reach the
    // maximum exactly and the second must leave it there, which tests both sides of the border.
    prefs.setInt(QStringLiteral("usageStats.translationsCount"), max - 1);
    UsageStatsService stats(&prefs);
    stats.recordImprovement(12);
    // The amount can be as large as the total, so this adds the maximum to the maximum. A check
    // that allows only for small steps would not be enough.
    stats.recordEnhancement(max);
    stats.recordTranslation(1);
    stats.recordTranslation(1);
    stats.recordAskAI();
    QCOMPARE(stats.wordsImproved(), max);
    QCOMPARE(stats.improvementsCount(), max);
    QCOMPARE(stats.translationsCount(), max);
    QCOMPARE(stats.askAICount(), max);
    // The saved values must have stopped too; a wrapped number in the preferences would come back
    // as the count on the next load.
    for (const char *key : {"usageStats.wordsImproved", "usageStats.improvementsCount", "usageStats.translationsCount",
                            "usageStats.askAICount"})
        QCOMPARE(prefs.intValue(QLatin1String(key)), std::optional<qint64>(max));
}

void TstAppCore::analyticsEvents()
{
    FakeAnalytics client;
    // The client is static and held by pointer, so it outlives this function unless it is taken
    // out again.
    AnalyticsService::setClient(&client);
    // With no version set, the event must say "unknown" rather than send an empty text.
    QCoreApplication::setApplicationVersion(QString());
    AnalyticsService::trackAppOpened();
    // The version is looked up for each event and not kept from the first, so the second event has
    // to carry the new one.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    AnalyticsService::trackAppOpened();
    AnalyticsService::trackDictationCompleted(7, 2.5);
    AnalyticsService::trackTTSPlayed(QStringLiteral("podcast"), 120);
    // `client` is a local object. Leaving it installed would give later events a dangling pointer.
    // The recorded events stay readable below, since they live in the fake.
    AnalyticsService::setClient(nullptr);

    // Also protects the indexing that follows: QCOMPARE leaves the function on a mismatch.
    QCOMPARE(client.events.size(), 4);
    QCOMPARE(client.events[0].first, QStringLiteral("app_opened"));
    QCOMPARE(client.events[0].second.value(QStringLiteral("app_version")), QVariant(QStringLiteral("unknown")));
    // Only the type is checked, because the value depends on the machine that runs the test.
    QCOMPARE(client.events[0].second.value(QStringLiteral("os_version")).typeId(), QMetaType::QString);
    QCOMPARE(client.events[1].second.value(QStringLiteral("app_version")), QVariant(QStringLiteral("1.2.3")));

    const QVariantMap dictation = client.events[2].second;
    QCOMPARE(client.events[2].first, QStringLiteral("dictation_completed"));
    // QVariantMap returns its keys sorted, so the list is in alphabetical order, not in that of
    // the arguments. Comparing the whole list also rules out extra properties.
    QCOMPARE(dictation.keys(), (QStringList{QStringLiteral("duration_s"), QStringLiteral("word_count")}));
    QCOMPARE(dictation.value(QStringLiteral("duration_s")).typeId(), QMetaType::Double);
    QCOMPARE(dictation.value(QStringLiteral("duration_s")).toDouble(), 2.5);
    QCOMPARE(dictation.value(QStringLiteral("word_count")).typeId(), QMetaType::Int);
    QCOMPARE(dictation.value(QStringLiteral("word_count")).toInt(), 7);

    const QVariantMap tts = client.events[3].second;
    QCOMPARE(client.events[3].first, QStringLiteral("tts_played"));
    QCOMPARE(tts.value(QStringLiteral("mode")), QVariant(QStringLiteral("podcast")));
    QCOMPARE(tts.value(QStringLiteral("word_count")).typeId(), QMetaType::Int);
}

// Makes a QCoreApplication and no GUI, so the tests run without a display. The moc include must
// follow the class, as its generated code needs the definition.
QTEST_GUILESS_MAIN(TstAppCore)
#include "tst_appcore.moc"
