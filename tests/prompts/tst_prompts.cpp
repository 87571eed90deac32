// The prompt record, the store on a scripted transport, and running a prompt.
#include "LogCapture.h"
#include "PromptsFixture.h"
#include "ui/Theme.h"

#include <QColor>
#include <QtTest>

using namespace prompts_test;

// Drives the prompt code against scripted HTTP replies, so the network is not touched. Qt Test
// calls each slot whose name has a _data twin once per row of that twin. A store test builds its
// own Store, queues the reply first, then starts the call through run() and inspects the recorded
// request, the list held by the service and the posted counter. The order matters: a call takes
// the reply that was queued or held before it began.
class TstPrompts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void rowDecoding_data();
    void rowDecoding();
    void recordEquality();
    void colors_data();
    void colors();

    void requestBodies_data();
    void requestBodies();
    void fetchRequestAndFailures_data();
    void fetchRequestAndFailures();
    void latestFetchWins();
    void clearForgetsTheListAndAFetchUnderWay();
    void createReplies_data();
    void createReplies();
    void createAtTheLimitSendsNothing();
    void notifiesOncePerChange();
    void updateAndDelete_data();
    void updateAndDelete();
    void noTokenSendsNothing();

    void runJudgement_data();
    void runJudgement();
    void runCountsInTheList();
};

// A case is a patch on the stock row: changes overwrite or add keys, removed drops them. The error
// column is matched as a substring, so most failing cases name just the offending key.
void TstPrompts::rowDecoding_data()
{
    QTest::addColumn<QJsonObject>("changes");
    QTest::addColumn<QStringList>("removed");
    QTest::addColumn<QString>("error"); // empty: reads

    QTest::newRow("as stored") << QJsonObject() << QStringList() << "";
    // These three fields are optional, so a row without them still has to decode.
    QTest::newRow("no key code") << QJsonObject() << QStringList{"key_code", "key_modifiers", "last_used_at"} << "";
    QTest::newRow("null key code") << QJsonObject{{"key_code", QJsonValue::Null}} << QStringList() << "";
    // A key the decoder has no use for must not make the row unreadable.
    QTest::newRow("twelfth key") << QJsonObject{{"user_id", "someone"}} << QStringList() << "";
    // The id is compared as a QUuid, so the letter case of the text must not matter.
    QTest::newRow("upper-case id") << QJsonObject{{"id", kId.toUpper()}} << QStringList() << "";
    // 4294967295 is 2^32 - 1, the last value a quint32 holds. One more, tried below, has to fail
    // rather than wrap round to 0.
    QTest::newRow("largest key code") << QJsonObject{{"key_code", 4294967295.0}} << QStringList() << "";
    QTest::newRow("negative key code") << QJsonObject{{"key_code", -1}} << QStringList() << "key_code";
    QTest::newRow("key code past 32 bits") << QJsonObject{{"key_code", 4294967296.0}} << QStringList() << "key_code";
    // A fraction is refused, not truncated to 12.
    QTest::newRow("fractional key code") << QJsonObject{{"key_code", 12.5}} << QStringList() << "key_code";
    QTest::newRow("key code as text") << QJsonObject{{"key_code", "40"}} << QStringList() << "key_code";
    // Unlike the hot key and the last use, the count and both dates are required, and a null date
    // is as bad as a missing one.
    QTest::newRow("no usage count") << QJsonObject() << QStringList{"usage_count"} << "usage_count";
    QTest::newRow("no created_at") << QJsonObject() << QStringList{"created_at"} << "created_at";
    QTest::newRow("null updated_at") << QJsonObject{{"updated_at", QJsonValue::Null}} << QStringList() << "updated_at";
    // A date needs both a time and a zone. Text that cannot be read is quoted in the error,
    // whereas a value of the wrong type, such as the number 5 below, is reported by its key.
    QTest::newRow("calendar day") << QJsonObject{{"created_at", "2025-03-01"}} << QStringList()
                                  << "Cannot decode date: 2025-03-01";
    QTest::newRow("no time zone") << QJsonObject{{"created_at", "2025-03-01T10:20:30"}} << QStringList()
                                  << "Cannot decode date: 2025-03-01T10:20:30";
    QTest::newRow("date as number") << QJsonObject{{"created_at", 5}} << QStringList() << "created_at";
    QTest::newRow("bad id") << QJsonObject{{"id", "not-a-uuid"}} << QStringList() << "id";
}

void TstPrompts::rowDecoding()
{
    QFETCH(QJsonObject, changes);
    QFETCH(QStringList, removed);
    QFETCH(QString, error);
    // Changes go in before removals, so a key named in both columns would end up absent.
    QJsonObject r = row();
    for (auto it = changes.begin(); it != changes.end(); ++it)
        r.insert(it.key(), it.value());
    for (const QString &key : removed)
        r.remove(key);
    // Read as part of a reply: the other row has a fraction only in created_at.
    QJsonObject other = row(QUuid::createUuid().toString(QUuid::WithoutBraces));
    // One unreadable row fails the whole reply: the good row in front of it is not returned, and
    // the exception is what the failing cases look for.
    try {
        const QList<CustomShortcut> list = CustomShortcutRows::decodeRows(rows(QJsonArray{other, r}));
        // Reaching this line means decoding succeeded, which is wrong for a case that names an
        // error.
        QVERIFY2(error.isEmpty(), "read a row that should fail");
        // The patched row was put second, so index 1 is the one under test.
        const CustomShortcut s = list.at(1);
        QCOMPARE(s.id, QUuid::fromString(kId));
        // A missing key gives an undefined JSON value and an explicit null gives a null one.
        // Neither is a double, so both must come out as an empty optional.
        QCOMPARE(s.keyCode.has_value(), r.value("key_code").isDouble());
        // Compared as 64-bit integers, so 4294967295 stays positive on both sides.
        if (s.keyCode)
            QCOMPARE(qint64(*s.keyCode), r.value("key_code").toInteger());
        QCOMPARE(s.keyModifiers.has_value(), r.contains("key_modifiers"));
        // Milliseconds must survive when the text has them, and be zero when it has none, as in
        // updated_at. Both times are read as UTC.
        QCOMPARE(s.createdAt, QDateTime(QDate(2025, 3, 1), QTime(10, 20, 30, 123), Qt::UTC));
        QCOMPARE(s.updatedAt, QDateTime(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC));
        QVERIFY(!s.lastUsedAt);
    } catch (const LocalizedError &e) {
        // A case that should have decoded fails here and prints the reason it did not.
        QVERIFY2(!error.isEmpty(), qPrintable(e.errorDescription()));
        QVERIFY2(e.errorDescription().contains(error), qPrintable(e.errorDescription()));
    }
}

// Equality has to cover the usage fields as well, because other tests compare whole records to
// prove that nothing changed.
void TstPrompts::recordEquality()
{
    const CustomShortcut a = CustomShortcutRows::decodeRow(row());
    CustomShortcut b = a;
    QCOMPARE(a, b);
    b.usageCount += 1;
    QVERIFY(a != b);
    // Restored first, so that the next inequality rests on lastUsedAt alone: it is empty in the
    // stock row and set in b.
    b = a;
    b.lastUsedAt = a.createdAt;
    QVERIFY(a != b);
}

// Lookup is by exact lower-case name, and whatever does not match falls back to orange.
void TstPrompts::colors_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("expected");
    // Taken from the function itself, so the fallback cases check that the result equals the named
    // orange without fixing its components.
    const QColor orange = colorForName(QStringLiteral("orange"));
    QTest::newRow("purple is the brand") << "purple" << Color::named(QStringLiteral("BrandPrimary"));
    QTest::newRow("blue") << "blue" << QColor(0x00, 0x7A, 0xFF);
    QTest::newRow("capitalised") << "Blue" << orange;
    QTest::newRow("shouting") << "PURPLE" << orange;
    QTest::newRow("empty") << "" << orange;
    QTest::newRow("unknown") << "teal" << orange;
}

void TstPrompts::colors()
{
    QFETCH(QString, name);
    QFETCH(QColor, expected);
    QCOMPARE(colorForName(name), expected);
    // Gray must have a colour of its own. Were it to fall through to the fallback, the two would
    // be equal.
    QVERIFY(colorForName(QStringLiteral("gray")) != colorForName(QStringLiteral("orange")));
}

// An invalid QVariant in keyCode stands for a prompt without a hot key. The last two columns give
// what must be on the wire after cutting, not what was passed in.
void TstPrompts::requestBodies_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QVariant>("keyCode");
    QTest::addColumn<QString>("sentName");
    QTest::addColumn<int>("sentPromptLength");

    // In UTF-16 this takes eight units: three surrogate pairs and two joiners.
    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of five code points
    QTest::newRow("no hot key") << "Pirate" << "Talk like a pirate" << QVariant() << "Pirate" << 18;
    QTest::newRow("hot key") << "Pirate" << "Talk like a pirate" << QVariant(40u) << "Pirate" << 18;
    // Nineteen letters and the family make 20 characters, so only xyz is dropped. The kept name is
    // 27 UTF-16 units long, so a cut at 20 units would split the family. The prompt shrinks from
    // 600 to 500.
    QTest::newRow("cut to 20") << QString(19, u'n') + family + "xyz" << QString(600, u'p') << QVariant(40u)
                               << QString(19, u'n') + family << 500;
}

void TstPrompts::requestBodies()
{
    QFETCH(QString, name);
    QFETCH(QString, prompt);
    QFETCH(QVariant, keyCode);
    QFETCH(QString, sentName);
    QFETCH(int, sentPromptLength);
    Store s;
    // The modifiers follow the key code: both are present or both are absent.
    const std::optional<quint32> code = keyCode.isValid() ? std::optional<quint32>(keyCode.toUInt()) : std::nullopt;
    const std::optional<quint32> mods = code ? std::optional<quint32>(0x1800) : std::nullopt;
    // Create expects 201 with the new row in an array. The returned record therefore comes from
    // this scripted row, not from the arguments.
    s.http.respond(HttpResponse{201, {}, rows(QJsonArray{row()})});
    auto created = run(s.service.createShortcut(name, prompt, "sparkles", "purple", code, mods));
    QVERIFY(created->done && created->value);

    // The whole request is checked: address, key, bearer token and timeout. The Prefer header asks
    // the backend to send the inserted row back, which is what create reads its record from.
    const HttpRequest &post = s.http.lastRequest();
    QCOMPARE(post.method, QByteArray("POST"));
    QCOMPARE(post.url.toString(), QStringLiteral("https://backend.example/rest/v1/custom_shortcuts"));
    QCOMPARE(post.header("apikey"), QByteArray("public-key"));
    QCOMPARE(post.header("Authorization"), QByteArray("Bearer token-A"));
    QCOMPARE(post.header("Prefer"), QByteArray("return=representation"));
    QCOMPARE(post.header("Content-Type"), QByteArray("application/json"));
    QCOMPARE(post.timeout, std::chrono::milliseconds(60000));
    const QJsonObject body = QJsonDocument::fromJson(post.body).object();
    QCOMPARE(body.value("name").toString(), sentName);
    QCOMPARE(body.value("prompt").toString().size(), sentPromptLength);
    // Without a hot key both keys are left out of the body altogether.
    QCOMPARE(body.contains("key_code"), code.has_value());
    QCOMPARE(body.contains("key_modifiers"), code.has_value());
    // A create leaves this time out, while the update below sends it.
    QVERIFY(!body.contains("updated_at"));
    if (code)
        QCOMPARE(body.value("key_code").toInteger(), qint64(*code));

    // An update names the row by its upper-case id and never sends an absent hot key as null.
    CustomShortcut edited = *created->value;
    // The long name is put back, so the update has to do its own cutting and cannot lean on what
    // create did.
    edited.name = name;
    edited.keyCode = code;
    edited.keyModifiers = mods;
    // A 204 without a body is enough for an update to succeed.
    s.http.respond(HttpResponse{204, {}, {}});
    QVERIFY(run(s.service.updateShortcut(edited))->value);
    const HttpRequest &patch = s.http.lastRequest();
    QCOMPARE(patch.method, QByteArray("PATCH"));
    // Decoded fully before comparing, so the check does not depend on how the filter is
    // percent-encoded.
    QCOMPARE(patch.url.query(QUrl::FullyDecoded), "id=eq." + kId.toUpper());
    const QJsonObject update = QJsonDocument::fromJson(patch.body).object();
    QCOMPARE(update.value("name").toString(), sentName);
    QCOMPARE(update.contains("key_code"), code.has_value());
    // The record's own updatedAt lies in March 2025, so this time must be set afresh when the
    // update is sent.
    QCOMPARE(update.value("updated_at").toString(), QStringLiteral("2026-01-01T09:00:00Z"));
    // The list holds the record as passed, uncut.
    QCOMPARE(s.service.shortcuts().first().name, name);
}

// The error column is a prefix of the description, because the text after "Network error: "
// depends on the failure underneath.
void TstPrompts::fetchRequestAndFailures_data()
{
    QTest::addColumn<int>("status"); // 0: the network fails
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: succeeds

    QTest::newRow("rows") << 200 << rows(QJsonArray{row()}) << "";
    QTest::newRow("401") << 401 << QByteArray("{}") << "Please sign in to use custom prompts";
    // A fetch needs rows, so the 204 that satisfies an update is an error here.
    QTest::newRow("204") << 204 << QByteArray() << "Server error: Status code: 204";
    // A reply that arrives but cannot be decoded is reported under the same heading as a lost
    // connection.
    QTest::newRow("bad row") << 200 << rows(QJsonArray{QJsonObject{{"id", kId}}}) << "Network error: ";
    QTest::newRow("offline") << 0 << QByteArray() << "Network error: ";
}

void TstPrompts::fetchRequestAndFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    Store s;
    // A list held from before stays when the fetch fails.
    s.http.respond(HttpResponse{200, {}, rows(QJsonArray{row(QUuid::createUuid().toString(QUuid::WithoutBraces), "Old")})});
    // Puts one row named Old in the list. Success must replace it with Pirate and failure must
    // leave it alone.
    run(s.service.fetchShortcuts());
    QCOMPARE(s.service.count(), 1);

    // With status 0 no reply is scripted; the transport reports a failed connection instead.
    if (status)
        s.http.respond(HttpResponse{status, {}, body});
    else
        s.http.fail(NetworkError::cannotConnect);
    // The log and the spy start after the preparing fetch, so its messages and its loading changes
    // are not counted.
    LogCapture log;
    QSignalSpy loading(&s.service, &CustomShortcutService::isLoadingChanged);
    run(s.service.fetchShortcuts());
    const HttpRequest &get = s.http.lastRequest();
    QCOMPARE(get.method, QByteArray("GET"));
    QCOMPARE(get.url.path(), QStringLiteral("/rest/v1/custom_shortcuts"));
    QCOMPARE(get.url.query(QUrl::FullyDecoded), QStringLiteral("select=*&order=created_at.asc"));
    // One change when loading starts and one when it ends, on success and on failure alike.
    QCOMPARE(loading.count(), 2);
    QVERIFY(!s.service.isLoading());
    // A fetch announces nothing through this counter, even when the list it brings differs.
    QCOMPARE(s.posted, 0);
    if (error.isEmpty()) {
        QVERIFY(!s.service.error());
        QCOMPARE(s.service.shortcuts().first().name, QStringLiteral("Pirate"));
        QVERIFY(log.contains("Fetched 1 custom shortcuts"));
    } else {
        QVERIFY(s.service.error());
        QVERIFY2(s.service.error()->errorDescription().startsWith(error), qPrintable(s.service.error()->errorDescription()));
        QCOMPARE(s.service.shortcuts().first().name, QStringLiteral("Old"));
        // Exactly one line in the general category, so a failure is neither swallowed nor logged
        // twice.
        QCOMPARE(log.messages("general").filter("Failed to fetch shortcuts: ").size(), 1);
    }
}

// A fetch's reply may be applied only if nothing newer has happened to the list since it was sent.
// A held reply stays pending until release(), which lets the test decide what overtakes it.
void TstPrompts::latestFetchWins()
{
    Store s;
    // The first fetch is answered after a second one, and after a prompt was created meanwhile.
    s.http.hold(HttpResponse{200, {}, rows(QJsonArray())});
    auto first = run(s.service.fetchShortcuts());
    QVERIFY(s.service.isLoading());
    // This answer goes to the create, while the first fetch is still waiting for its held, empty
    // reply.
    s.http.respond(HttpResponse{201, {}, rows(QJsonArray{row()})});
    QVERIFY(run(s.service.createShortcut("Pirate", "Talk like a pirate", "sparkles", "purple", 40u, 0u))->value);
    s.http.release();
    // Releasing does not finish the task at once; QTRY_VERIFY runs the event loop until it has.
    QTRY_VERIFY(first->done);
    QCOMPARE(s.service.count(), 1); // the prompt just made did not vanish
    // A fetch whose rows are dropped still has to end the loading state.
    QVERIFY(!s.service.isLoading());

    // Now two fetches overlap. The older one brings no rows and the newer one two, so a count of 2
    // shows whose reply was kept; the older winning would give 0.
    s.http.hold(HttpResponse{200, {}, rows(QJsonArray())});
    auto older = run(s.service.fetchShortcuts());
    s.http.hold(HttpResponse{200, {}, rows(QJsonArray{row(), row(QUuid::createUuid().toString(QUuid::WithoutBraces))})});
    auto newer = run(s.service.fetchShortcuts());
    s.http.release();
    QTRY_VERIFY(older->done && newer->done);
    QCOMPARE(s.service.count(), 2);
}

// Ending a session must also cancel the effect of a fetch already sent, or its reply would put the
// old prompts back into the emptied list.
void TstPrompts::clearForgetsTheListAndAFetchUnderWay()
{
    Store s;
    s.http.respond(HttpResponse{200, {}, rows(QJsonArray{row()})});
    auto first = run(s.service.fetchShortcuts());
    QTRY_VERIFY(first->done);
    QCOMPARE(s.service.count(), 1);
    // Observing starts after the first fetch, so the counter begins at zero with one prompt in the
    // list.
    int heard = 0;
    QObject context;
    s.service.observeFetches(&context, [&] { ++heard; });

    // The previous account's fetch is still on its way when the session ends.
    s.http.hold(HttpResponse{200, {}, rows(QJsonArray{row()})});
    auto late = run(s.service.fetchShortcuts());
    s.service.clear();
    QCOMPARE(s.service.count(), 0);
    QCOMPARE(heard, 1); // observers (the app model's hot keys) hear the empty list
    s.http.release();
    QTRY_VERIFY(late->done);
    // The late reply carries a row, yet it neither fills the list nor reaches the observer.
    QCOMPARE(s.service.count(), 0);
    QCOMPARE(heard, 1);
    // Clearing nothing says nothing.
    s.service.clear();
    QCOMPARE(heard, 1);
}

// Only 201 with a readable row counts as created. The other cases fix which status or text turns
// into which message.
void TstPrompts::createReplies_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    const QByteArray oneRow = rows(QJsonArray{row()});
    QTest::newRow("201 with the row") << 201 << oneRow << "";
    // The status alone means the limit here; the body is empty.
    QTest::newRow("409") << 409 << QByteArray() << "Maximum 10 custom prompts allowed";
    // With 400 or 422 the word "Maximum" in the body marks the limit. The match is case-sensitive,
    // so the lower-case reply further down stays a plain server error.
    QTest::newRow("400 from the trigger") << 400 << QByteArray(R"({"code":"P0001","message":"Maximum 10 custom prompts allowed"})")
                                          << "Maximum 10 custom prompts allowed";
    QTest::newRow("422 Maximum") << 422 << QByteArray("Maximum reached") << "Maximum 10 custom prompts allowed";
    QTest::newRow("400 lower-case maximum") << 400 << QByteArray("maximum reached") << "Server error: maximum reached";
    // A 401 is judged before the body is searched, so "Maximum" has no effect.
    QTest::newRow("401") << 401 << QByteArray("Maximum") << "Please sign in to use custom prompts";
    QTest::newRow("201 empty") << 201 << QByteArray("[]") << "Server error: No shortcut returned";
    // Even with a valid row, 200 is refused and the body is quoted in the error.
    QTest::newRow("200 with a row") << 200 << oneRow << "Server error: " + QString::fromUtf8(oneRow);
    // These two bytes are not valid UTF-8, so a fixed text takes the place of the body.
    QTest::newRow("500 not UTF-8") << 500 << QByteArray("\xff\xfe") << "Server error: Unknown error";
    QTest::newRow("201 bad row") << 201 << rows(QJsonArray{QJsonObject{{"id", kId}}}) << "is missing";
}

void TstPrompts::createReplies()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    Store s;
    s.http.respond(HttpResponse{status, {}, body});
    auto created = run(s.service.createShortcut("Pirate", "Talk like a pirate", "sparkles", "purple", 40u, 0u));
    QVERIFY(created->done);
    if (error.isEmpty()) {
        QCOMPARE(created->value->id, QUuid::fromString(kId));
        // The created record joins the list directly, without a fetch, and the change is announced
        // once.
        QCOMPARE(s.service.shortcuts(), QList<CustomShortcut>{*created->value});
        QCOMPARE(s.posted, 1);
    } else {
        QVERIFY2(created->error && created->error->contains(error), qPrintable(created->error.value_or("no error")));
        // No half-made record may remain in the list and no notification may go out.
        QCOMPARE(s.service.count(), 0);
        QCOMPARE(s.posted, 0);
    }
}

// The limit is checked against the list in memory, so the ten rows have to be fetched first.
void TstPrompts::createAtTheLimitSendsNothing()
{
    Store s;
    QJsonArray ten;
    for (int i = 0; i < 10; ++i)
        ten.append(row(QUuid::createUuid().toString(QUuid::WithoutBraces)));
    s.http.respond(HttpResponse{200, {}, rows(ten)});
    run(s.service.fetchShortcuts());
    QCOMPARE(s.service.count(), 10);
    // Both counters are read after the fetch, which itself sent a request. The refusal must come
    // before the session is asked for a token.
    const auto sent = s.http.requests.size();
    const int borrows = s.session.borrows;
    auto created = run(s.service.createShortcut("Eleventh", "Talk like a pirate", "sparkles", "purple", 40u, 0u));
    QCOMPARE(created->error, QStringLiteral("Maximum 10 custom prompts allowed"));
    QCOMPARE(s.http.requests.size(), sent);
    QCOMPARE(s.session.borrows, borrows);
}

// Walks one prompt through its life and follows the counter: create gives 1, update 2, delete 3.
// Runs, fetches and failures leave it as it was.
void TstPrompts::notifiesOncePerChange()
{
    Store s;
    s.http.respond(HttpResponse{201, {}, rows(QJsonArray{row()})});
    const CustomShortcut p = *run(s.service.createShortcut("Pirate", "Talk like a pirate", "sparkles", "purple", 40u, 0u))->value;
    QCOMPARE(s.posted, 1);
    s.http.respond(HttpResponse{200, {}, rows(QJsonArray{row()})});
    run(s.service.updateShortcut(p));
    QCOMPARE(s.posted, 2);
    s.http.respondJson(200, QJsonObject{{"result", "done"}});
    run(s.service.executeShortcut(p, "text", std::nullopt));
    s.http.respond(HttpResponse{200, {}, rows(QJsonArray{row()})});
    run(s.service.fetchShortcuts());
    QCOMPARE(s.posted, 2); // neither a run nor a fetch
    s.http.respond(HttpResponse{204, {}, {}});
    run(s.service.deleteShortcut(p));
    QCOMPARE(s.posted, 3);
    QCOMPARE(s.service.count(), 0);
    // The list is already empty, yet the delete is still sent and the backend's answer decides. An
    // empty body leaves nothing after "Server error: ".
    s.http.respond(HttpResponse{500, {}, {}});
    QCOMPARE(run(s.service.deleteShortcut(p))->error, QStringLiteral("Server error: "));
    QCOMPARE(s.posted, 3);
}

// Both calls share one body and differ by method. An empty array tells an update that no row
// matched, whereas a 204 carries no such evidence and passes.
void TstPrompts::updateAndDelete_data()
{
    QTest::addColumn<QByteArray>("method");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error");

    QTest::newRow("update 200 with the row") << QByteArray("PATCH") << 200 << rows(QJsonArray{row()}) << "";
    QTest::newRow("update 204") << QByteArray("PATCH") << 204 << QByteArray() << "";
    QTest::newRow("update matched no row") << QByteArray("PATCH") << 200 << QByteArray("[]") << "Prompt not found";
    QTest::newRow("update 401") << QByteArray("PATCH") << 401 << QByteArray() << "Please sign in to use custom prompts";
    QTest::newRow("update 500") << QByteArray("PATCH") << 500 << QByteArray("boom") << "Server error: boom";
    // A delete does not look for a row in the reply, so an empty body is fine.
    QTest::newRow("delete 200") << QByteArray("DELETE") << 200 << QByteArray() << "";
    QTest::newRow("delete 403") << QByteArray("DELETE") << 403 << QByteArray("no") << "Server error: no";
}

void TstPrompts::updateAndDelete()
{
    QFETCH(QByteArray, method);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    Store s;
    // Two records with one id: an update replaces the first, a delete removes both.
    s.http.respond(HttpResponse{200, {}, rows(QJsonArray{row(), row(), row(QUuid::createUuid().toString(QUuid::WithoutBraces), "Other")})});
    run(s.service.fetchShortcuts());
    // A copy, so renaming it leaves the list untouched until the update succeeds.
    CustomShortcut edited = s.service.shortcuts().first();
    edited.name = QStringLiteral("Captain");
    s.http.respond(HttpResponse{status, {}, body});
    // The service call runs inside the chosen branch, so only one of the two requests is sent.
    auto done = method == "PATCH" ? run(s.service.updateShortcut(edited)) : run(s.service.deleteShortcut(edited));
    QCOMPARE(s.http.lastRequest().method, method);
    QCOMPARE(s.http.lastRequest().url.query(QUrl::FullyDecoded), "id=eq." + kId.toUpper());
    // Without this header the backend need not return the changed rows, and an update that matched
    // none could not be told apart.
    if (method == "PATCH")
        QCOMPARE(s.http.lastRequest().header("Prefer"), QByteArray("return=representation"));
    QCOMPARE(done->error, error.isEmpty() ? std::nullopt : std::optional<QString>(error));
    // The names in order show the effect: Captain replaces the first Pirate in place, while a
    // delete leaves only Other.
    QStringList names;
    for (const CustomShortcut &p : s.service.shortcuts())
        names << p.name;
    if (!error.isEmpty())
        QCOMPARE(names, (QStringList{"Pirate", "Pirate", "Other"}));
    else if (method == "PATCH")
        QCOMPARE(names, (QStringList{"Captain", "Pirate", "Other"}));
    else
        QCOMPARE(names, QStringList{"Other"});
    QCOMPARE(s.posted, error.isEmpty() ? 1 : 0);
}

// Without a token each call must stop before the transport. The four calls that return a result
// throw, while a fetch has no caller to tell and keeps its error in the service.
void TstPrompts::noTokenSendsNothing()
{
    Store s;
    // Has to come before the first call, as the stock session starts with a token.
    s.session.currentToken.reset();
    CustomShortcut p = CustomShortcutRows::decodeRow(row());
    LogCapture log;
    QCOMPARE(run(s.service.createShortcut("a", "bbbbbbbbbb", "sparkles", "purple", 40u, 0u))->error,
             QStringLiteral("Please sign in to use custom prompts"));
    QCOMPARE(run(s.service.updateShortcut(p))->error, QStringLiteral("Please sign in to use custom prompts"));
    QCOMPARE(run(s.service.deleteShortcut(p))->error, QStringLiteral("Please sign in to use custom prompts"));
    QCOMPARE(run(s.service.executeShortcut(p, "text", std::nullopt))->error,
             QStringLiteral("Please sign in to use custom prompts"));
    run(s.service.fetchShortcuts());
    QCOMPARE(s.service.error()->kind(), CustomShortcutError::unauthorized);
    QVERIFY(log.contains("Failed to fetch shortcuts: Please sign in to use custom prompts"));
    // No reply was scripted either, so the recorded requests are the full evidence that nothing
    // went out.
    QVERIFY(s.http.requests.empty());
}

// The cases pin the order of judgement: first whether the body is a JSON object, then its error
// and code, then the status, and last the result.
void TstPrompts::runJudgement_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome"); // "=text" for a result, else the error's description

    QTest::newRow("result") << 200 << QByteArray(R"({"result":"Arr, matey"})") << "=Arr, matey";
    // An empty string is a valid result. The leading "=" keeps it apart from an error.
    QTest::newRow("empty result") << 200 << QByteArray(R"({"result":""})") << "=";
    // An error that is not a string counts as absent, so the result beside it is used.
    QTest::newRow("numeric error ignored") << 200 << QByteArray(R"({"error":5,"result":"ok"})") << "=ok";
    QTest::newRow("numeric result") << 200 << QByteArray(R"({"result":5})") << "Server error: No result in response";
    QTest::newRow("empty object") << 200 << QByteArray("{}") << "Server error: No result in response";
    QTest::newRow("array") << 200 << QByteArray("[]") << "Server error: Invalid JSON response";
    // The body is judged before the status, so a 401 that is not JSON does not ask the user to
    // sign in.
    QTest::newRow("not JSON, 401") << 401 << QByteArray("nope") << "Server error: Invalid JSON response";
    // A 401 turns into the sign-in message only when the body has an error text, as in the next
    // case.
    QTest::newRow("401 without error") << 401 << QByteArray("{}") << "Server error: Status code: 401";
    QTest::newRow("401 with error") << 401 << QByteArray(R"({"error":"Unauthorized"})") << "Please sign in to use custom prompts";
    QTest::newRow("not found, even on 200") << 200 << QByteArray(R"({"error":"x","code":"SHORTCUT_NOT_FOUND"})") << "Prompt not found";
    QTest::newRow("blocked") << 400 << QByteArray(R"({"error":"x","code":"PROMPT_BLOCKED","suggestion":"Be nicer"})")
                             << "Content blocked: Be nicer";
    // A suggestion that is not a string is replaced by a fixed hint.
    QTest::newRow("blocked, numeric suggestion") << 400 << QByteArray(R"({"error":"x","code":"PROMPT_BLOCKED","suggestion":3})")
                                                 << "Content blocked: Try editing your prompt";
    // An unknown code has no message of its own, so the error text is passed on.
    QTest::newRow("other code") << 500 << QByteArray(R"({"error":"Model down","code":"OTHER"})") << "Server error: Model down";
    // The result is ignored because the status is not a success.
    QTest::newRow("503 without error") << 503 << QByteArray(R"({"result":"x"})") << "Server error: Status code: 503";
}

void TstPrompts::runJudgement()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    Store s;
    s.http.respond(HttpResponse{200, {}, rows(QJsonArray{row()})});
    // The prompt has to be in the list, or there would be no count to check afterwards.
    run(s.service.fetchShortcuts());
    const CustomShortcut p = s.service.shortcuts().first();
    s.http.respond(HttpResponse{status, {}, body});
    auto result = run(s.service.executeShortcut(p, "Hello there", QStringLiteral("English or French")));
    const HttpRequest &post = s.http.lastRequest();
    QCOMPARE(post.url.toString(), QStringLiteral("https://proxy.example/api/custom-shortcut"));
    QCOMPARE(post.timeout, std::chrono::milliseconds(45000));
    // Runs go to a different host than the rows, and the backend's key must not travel there. The
    // bearer token does.
    QVERIFY(!post.hasHeader("apikey"));
    QCOMPARE(post.header("Authorization"), QByteArray("Bearer token-A"));
    // Compares the whole object, so an extra field would fail too. The prompt's own text is not
    // sent, just its id.
    QCOMPARE(QJsonDocument::fromJson(post.body).object(),
             (QJsonObject{{"text", "Hello there"}, {"shortcutId", kId.toUpper()}, {"languages", "English or French"}}));
    if (outcome.startsWith(u'=')) {
        QCOMPARE(result->value, outcome.mid(1));
        // The count is raised in memory, without fetching the row again.
        QCOMPARE(s.service.shortcuts().first().usageCount, p.usageCount + 1);
    } else {
        QCOMPARE(result->error, outcome);
        QCOMPARE(s.service.shortcuts().first(), p); // a failed run changes nothing
    }
}

// Both runs pass the same old copy p. Reaching p.usageCount + 2 shows that the count is added to
// the listed record and not derived from the copy.
void TstPrompts::runCountsInTheList()
{
    Store s;
    s.http.respond(HttpResponse{200, {}, rows(QJsonArray{row()})});
    run(s.service.fetchShortcuts());
    const CustomShortcut p = s.service.shortcuts().first();
    LogCapture log;
    s.http.respondJson(200, QJsonObject{{"result", "one"}});
    run(s.service.executeShortcut(p, "text", std::nullopt));
    // Moves the time between the runs, so lastUsedAt can equal now() only if the second run set it
    // as well.
    s.clock.advance(std::chrono::seconds(5));
    s.http.respondJson(200, QJsonObject{{"result", "two"}});
    QCOMPARE(run(s.service.executeShortcut(p, "text", std::nullopt))->value, QStringLiteral("two"));
    // keys() returns the names sorted. Without languages the field is left out, not sent empty.
    QCOMPARE(QJsonDocument::fromJson(s.http.lastRequest().body).object().keys(), (QStringList{"shortcutId", "text"}));
    QCOMPARE(s.service.shortcuts().first().usageCount, p.usageCount + 2);
    QCOMPARE(s.service.shortcuts().first().lastUsedAt, s.clock.now());
    // Either form of the line is accepted, so the test holds whether the log hides the name or
    // shows it.
    QCOMPARE(log.count("Executed custom shortcut: <private>") + log.count("Executed custom shortcut: Pirate"), 2);

    // A prompt deleted elsewhere still runs; nothing is counted.
    CustomShortcut gone = p;
    // A fresh id matches nothing in the list, while the other fields stay the same.
    gone.id = QUuid::createUuid();
    s.http.respondJson(200, QJsonObject{{"result", "three"}});
    QCOMPARE(run(s.service.executeShortcut(gone, "text", std::nullopt))->value, QStringLiteral("three"));
    QCOMPARE(s.service.shortcuts().first().usageCount, p.usageCount + 2);
}

// A core application is enough, since QColor needs no GUI. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstPrompts)
#include "tst_prompts.moc"
