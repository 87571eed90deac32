// The stand-in's own behaviour: its deterministic answers (the reply shapes of the AI proxy),
// its tokens, and its store.
#include "AiAnswers.h"
#include "LogCapture.h"
#include "Jwt.h"
#include "StandinServer.h"

#include <QBuffer>
#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// A vision request body carrying a PNG of `width` x `height` in one colour.
QByteArray visionBody(int width, int height, QRgb colour)
{
    // Format_RGB32 ignores the alpha byte, so callers can pass a plain 0xRRGGBB value such as
    // 0x3366cc. PNG is lossless, so the size and the colour that the reply names are exactly those
    // put in here; a lossy format could shift the colour and break the expected text.
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    // QImage::save() writes to a device that is already open, and the bytes land in `png` through
    // the buffer.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // The body is spliced together as text. That works without escaping because the base64
    // alphabet has no quote or backslash that could end the JSON string early.
    return QByteArray(R"({"prompt":"What is it?","image":{"data":")") + png.toBase64()
           + R"(","mimeType":"image/png"},"language":"English","platform":"macos"})";
}

QJsonObject json(const char *text)
{
    // Text that does not parse, or is not an object, gives an empty object and no error, so a typo
    // in a literal shows up only later as a failed comparison.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

// Status 0 means that no HTTP answer arrived, a value that no real reply carries.
struct HttpAnswer {
    int status = 0;
    QByteArray body;
};

HttpAnswer post(QNetworkAccessManager &nam, const QString &url, const QByteArray &body, const QString &token = {})
{
    QNetworkRequest request{QUrl(url)};
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    // Without a token the header is left out altogether rather than sent as an empty "Bearer ".
    // The 401 check in the store test depends on that.
    if (!token.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
    // QNetworkAccessManager leaves deleting the reply to the caller, so the unique_ptr owns it and
    // frees it on both return paths.
    std::unique_ptr<QNetworkReply> reply(nam.post(request, body));
    // The spy's wait() runs the event loop, which the request needs to make progress. The
    // isFinished() test comes first because a reply that is already done would not signal again,
    // and the wait would then sit out its full ten seconds.
    QSignalSpy finished(reply.get(), &QNetworkReply::finished);
    if (!reply->isFinished() && !finished.wait(10000))
        return {};
    // The body is read for error statuses too, since the tests compare the JSON of a 401. If the
    // connection itself failed there is no status attribute, and toInt() on the invalid variant
    // gives 0, the same as after a timeout.
    return {reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()};
}

} // namespace

// Qt Test pairs each slot with the one of the same name plus "_data" and runs the test once per
// row, so renaming one of a pair without the other leaves the test without its columns.
// storeKeepsSecretAndUsers() has no table and runs once.
class TstStandin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void improveText_data();
    void improveText();
    void answers_data();
    void answers();
    void replacementRulesAreAppliedOrRefused_data();
    void replacementRulesAreAppliedOrRefused();
    void colourNames_data();
    void colourNames();
    void tokens_data();
    void tokens();
    void storeKeepsSecretAndUsers();
};

void TstStandin::improveText_data()
{
    // The replacements travel as a QVariantMap because QFETCH is a macro: the comma in
    // QMap<QString, QString> would split its type argument in two. improveText() converts the map
    // before the call.
    QTest::addColumn<QString>("input");
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QVariantMap>("replacements");
    QTest::addColumn<QString>("output");

    // Four fixes meet in this row: runs of spaces shrink to one, the first letter becomes a
    // capital, a lone "i" and the one in "i'm" become "I", and a full stop closes the text.
    QTest::newRow("all fixes") << "hello  world, i think i'm   right" << QStringList() << QVariantMap()
                               << "Hello world, I think I'm right.";
    QTest::newRow("already fine") << "Hello world." << QStringList() << QVariantMap() << "Hello world.";
    QTest::newRow("question kept") << "is it?" << QStringList() << QVariantMap() << "Is it?";
    // The "i" in "i.e." must not be taken for the pronoun. The full stop goes in front of the
    // trailing newline, not after it.
    QTest::newRow("i.e. untouched, trailing newline kept") << "it works, i.e. fine\n" << QStringList() << QVariantMap()
                                                           << "It works, i.e. fine.\n";
    // The listed word is "iphone" but the text has "iPhone", so the match disregards case and the
    // text keeps its own spelling, even at the start where a capital would otherwise go.
    QTest::newRow("custom word protected") << "iPhone is mine" << QStringList{"iphone"} << QVariantMap() << "iPhone is mine.";
    // "teh" inside "tehran" stays. The replacement gives "the", and the capital is put on
    // afterwards, hence "The".
    QTest::newRow("replacement, whole words only") << "teh tehran trip" << QStringList() << QVariantMap{{"teh", "the"}}
                                                   << "The tehran trip.";
    QTest::newRow("empty") << "" << QStringList() << QVariantMap() << "";
    // The rules make a single pass over the original text: "a" becomes "b b" and "b" becomes "c
    // c", while the "b b" just written is not looked at again. Applying the rules one after the
    // other would carry both on towards "d d".
    QTest::newRow("chained rules apply once") << "a and b" << QStringList()
                                              << QVariantMap{{"a", "b b"}, {"b", "c c"}, {"c", "d d"}}
                                              << "B b and c c.";
    // The value contains its own key, so replacing until nothing matches would never end. One pass
    // gives "go go" and stops.
    QTest::newRow("a rule keeps its own key") << "go now" << QStringList() << QVariantMap{{"go", "go go"}}
                                              << "Go go now.";
    // Both keys match at "New York". The map sorts "new" ahead of "new york", so taking the rules
    // in map order would give "old York"; the longer key has to be tried first. The later "new"
    // still falls to the short rule.
    QTest::newRow("longest rule first, any case") << "New York is new" << QStringList()
                                                  << QVariantMap{{"new", "old"}, {"new york", "NYC"}}
                                                  << "NYC is old.";
}

void TstStandin::improveText()
{
    QFETCH(QString, input);
    QFETCH(QStringList, words);
    QFETCH(QVariantMap, replacements);
    QFETCH(QString, output);
    QMap<QString, QString> map;
    for (auto it = replacements.begin(); it != replacements.end(); ++it)
        map.insert(it.key(), it.value().toString());
    // The fallback text keeps a missing answer apart from an empty one. The "empty" row expects an
    // empty string, so falling back to "" would let a refusal pass there.
    QCOMPARE(standin::improveText(input, words, map).value_or(QStringLiteral("<no answer>")), output);
}

void TstStandin::answers_data()
{
    // `reply` is the expected JSON as text. answers() parses it before comparing, so key order and
    // spacing in these literals do not matter, but a missing or extra key does.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("reply");

    QTest::newRow("improve") << "improve" << QByteArray(R"({"text":"hi  there","languages":"English"})") << 200
                             << QByteArray(R"({"result":"Hi there."})");
    QTest::newRow("improve without languages") << "improve" << QByteArray(R"({"text":"hi"})") << 400
                                               << QByteArray(R"({"error":"Missing required field: languages"})");
    // One character over the limit. The refusal comes with status 200, so a client has to look for
    // "error" in the body and cannot go by the status alone.
    QTest::newRow("improve too long") << "improve"
                                      << QByteArray(R"({"text":")") + QByteArray(30001, 'a') + R"(","languages":"English"})"
                                      << 200 << QByteArray(R"({"error":"Input too long","characterCount":30001,"limit":30000})");
    // The input is 15000 times "a ", exactly 30000 characters, so it passes the input limit. Each
    // "a" then grows to 50 characters, which would make an answer of about 15000 x 51 = 765000;
    // the answer has a bound of its own, and this one is refused with 400.
    QTest::newRow("improve, answer bounded")
        << "improve"
        << QByteArray(R"({"text":")") + QByteArray("a ").repeated(15000)
               + R"(","languages":"English","customReplacements":{"a":")" + QByteArray(50, 'x') + R"("}})"
        << 400 << QByteArray(R"({"error":"Answer too long"})");
    // The same growth through the other operation, so the bound has to hold on both paths that
    // apply replacements.
    QTest::newRow("enhance, answer bounded")
        << "enhance"
        << QByteArray(R"({"text":")") + QByteArray("a ").repeated(15000)
               + R"(","languages":"English","customReplacements":{"a":")" + QByteArray(50, 'x') + R"("}})"
        << 400 << QByteArray(R"({"error":"Answer too long"})");
    QTest::newRow("translate") << "translate" << QByteArray(R"({"text":"Hello","targetLanguage":"German"})") << 200
                               << QByteArray(R"({"result":"[German] Hello"})");
    // "unchanged" is true when the corrected text equals the input, and then a reason comes with
    // it. The next row changes "fine" to "Fine." and expects no "reason" key at all.
    QTest::newRow("enhance unchanged") << "enhance" << QByteArray(R"({"text":"Fine.","languages":"English"})") << 200
                                       << QByteArray(R"({"result":"Fine.","unchanged":true,"reason":"The text is already clear and correct."})");
    QTest::newRow("enhance changed") << "enhance" << QByteArray(R"({"text":"fine","languages":"English"})") << 200
                                     << QByteArray(R"({"result":"Fine.","unchanged":false})");
    // "Dear Ann" has 8 characters, and the reply gives that count without quoting the context. The
    // literal needs the x delimiter because the text contains a closing bracket followed by a
    // quote, which would end a plain raw string. The \n in it is a JSON escape, not a line break
    // in the source.
    QTest::newRow("ask, with context") << "ask"
                                       << QByteArray(R"({"prompt":"Write a thank-you note","language":"English",)"
                                                     R"("appCategory":"email","platform":"macos","contextText":"Dear Ann"})")
                                       << 200
                                       << QByteArray(R"x({"result":"Here is your text: Write a thank-you note\n\n(with 8 characters of context)",)x"
                                                     R"("intent":"compose"})");
    QTest::newRow("ask, prompt too short") << "ask"
                                           << QByteArray(R"({"prompt":"hi","language":"English","appCategory":"other","platform":"macos"})")
                                           << 400 << QByteArray(R"({"error":"Prompt too short"})");
    QTest::newRow("vision") << "vision" << visionBody(3, 2, 0x3366cc) << 200
                            << QByteArray(R"({"result":"The image is 3x2 pixels; its dominant colour is #3366cc (blue). You asked: What is it?",)"
                                          R"("intent":"describe"})");
    // Red, green and blue are equal here, so there is no hue to name and the answer falls to grey.
    QTest::newRow("vision, grey") << "vision" << visionBody(1, 1, 0x7f7f7f) << 200
                                  << QByteArray(R"({"result":"The image is 1x1 pixels; its dominant colour is #7f7f7f (grey). You asked: What is it?",)"
                                                R"("intent":"describe"})");
    // The data is made of legal base64 characters but does not hold an image, while "@" in the
    // next row is outside the base64 alphabet. Both failures must give the same error.
    QTest::newRow("vision, data that is no image")
        << "vision"
        << QByteArray(R"({"prompt":"What is it?","image":{"data":"AAEC","mimeType":"image/png"},)"
                      R"("language":"English","platform":"macos"})")
        << 400 << QByteArray(R"({"error":"Invalid image data"})");
    QTest::newRow("vision, bad image") << "vision"
                                       << QByteArray(R"({"prompt":"What is it?","image":{"data":"@@@","mimeType":"image/png"},)"
                                                     R"("language":"English","platform":"macos"})")
                                       << 400 << QByteArray(R"({"error":"Invalid image data"})");
    // The text is cut at "!", "." and the line break, and the closing mark is dropped from each
    // item. A date inside an item is copied to "due_date" and also stays in the text; an item
    // without one has no "due_date" key rather than a null.
    QTest::newRow("extract") << "extract" << QByteArray(R"({"text":"Send the deck by 2026-02-01! Call mum.\nWater plants"})")
                             << 200
                             << QByteArray(R"({"todos":[{"text":"Send the deck by 2026-02-01","due_date":"2026-02-01"},)"
                                           R"({"text":"Call mum"},{"text":"Water plants"}]})");
}

void TstStandin::answers()
{
    QFETCH(QString, op);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QByteArray, reply);
    const QJsonObject request = QJsonDocument::fromJson(body).object();
    // The last branch takes whatever is left, so a new row with a misspelt `op` is sent to
    // extractTodosReply() and fails on its reply, not on its name.
    standin::Reply r;
    if (op == QLatin1String("improve"))
        r = standin::improveReply(request);
    else if (op == QLatin1String("translate"))
        r = standin::translateReply(request);
    else if (op == QLatin1String("enhance"))
        r = standin::enhanceReply(request);
    else if (op == QLatin1String("ask"))
        r = standin::askReply(request);
    else if (op == QLatin1String("vision"))
        r = standin::askVisionReply(request);
    else
        r = standin::extractTodosReply(request);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body, QJsonDocument::fromJson(reply).object());
}

// Rules that the stand-in will not apply are refused in so many words, never ignored; the rules
// (part of the request body) never reach the log.
void TstStandin::replacementRulesAreAppliedOrRefused_data()
{
    // `rules` is how many replacements to send and `keyLength` how long to make their keys, so
    // that the limit on the count and the limit on the total length can be hit separately.
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("rules");
    QTest::addColumn<int>("keyLength");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer");

    // The counts come from kReplacementLimit, but the messages below spell out 500 and 501, so a
    // change of the constant means editing those texts as well.
    QTest::newRow("at the limit, applied") << "improve" << standin::kReplacementLimit << 8 << 200 << "Replaced now.";
    QTest::newRow("one too many") << "improve" << standin::kReplacementLimit + 1 << 8 << 400
                                  << "Too many replacement rules: 501. Maximum is 500.";
    QTest::newRow("twenty thousand") << "enhance" << 20000 << 8 << 400
                                     << "Too many replacement rules: 20000. Maximum is 500.";
    // 400 rules are within the count limit, but at 400 characters each the keys add up to 160000,
    // so the length check is the one that refuses.
    QTest::newRow("keys too long for one pattern") << "improve" << 400 << 400 << 400 << "Replacement rules too long";
}

void TstStandin::replacementRulesAreAppliedOrRefused()
{
    QFETCH(QString, op);
    QFETCH(int, rules);
    QFETCH(int, keyLength);
    QFETCH(int, status);
    QFETCH(QString, answer);
    QJsonObject map;
    // "rulekey" is 7 characters and the number is padded with zeros to fill the rest, so keyLength
    // 400 gives keys of exactly 400. With keyLength 8 the width is 1, a minimum: rule 12 becomes
    // "rulekey12", one longer. The number keeps the keys distinct, so the map really holds `rules`
    // entries.
    for (int i = 0; i < rules; ++i)
        map.insert(QStringLiteral("rulekey%1").arg(i, keyLength - 7, 10, QLatin1Char('0')), QStringLiteral("x"));
    // Giving one existing key a different value leaves the count as it is. The other rules yield
    // "x", so "Replaced now." can come only from the right rule being applied.
    const QString first = map.begin().key();
    map.insert(first, QStringLiteral("replaced"));
    const QJsonObject body{{QStringLiteral("text"), first + QStringLiteral(" now")},
                           {QStringLiteral("languages"), QStringLiteral("English")},
                           {QStringLiteral("customReplacements"), map}};
    // The capture has to exist before the call, or messages logged during it would be missed.
    LogCapture log;
    const standin::Reply r = op == QLatin1String("improve") ? standin::improveReply(body) : standin::enhanceReply(body);
    QCOMPARE(r.status, status);
    QCOMPARE(r.body.value(status == 200 ? QLatin1String("result") : QLatin1String("error")).toString(), answer);
    // Every key, and the text itself, contains "rulekey", so one search covers both. It runs for
    // refused requests too, where an error message might be tempted to quote a rule.
    QVERIFY(!log.messages().join(u'\n').contains(QLatin1String("rulekey")));
}

void TstStandin::colourNames_data()
{
    QTest::addColumn<QString>("colour");
    QTest::addColumn<QString>("name");
    // Besides the pure colours, the rows hold cases near a border: #101010 is not quite black,
    // #8a8478 has a slight tint but counts as grey, #f00a00 is a little off pure red, and #8b4513
    // is a dark orange that must be called brown.
    const QList<std::pair<const char *, const char *>> rows{
        {"#000000", "black"}, {"#101010", "black"},  {"#ffffff", "white"},  {"#808080", "grey"},   {"#8a8478", "grey"},
        {"#ff0000", "red"},   {"#f00a00", "red"},    {"#ffc0cb", "pink"},   {"#ffa500", "orange"}, {"#8b4513", "brown"},
        {"#ffff00", "yellow"}, {"#00ff00", "green"}, {"#008000", "green"},  {"#00ffff", "cyan"},   {"#0000ff", "blue"},
        {"#3366cc", "blue"},  {"#7f00ff", "purple"}, {"#ff00ff", "magenta"},
    };
    for (const auto &[colour, name] : rows)
        QTest::newRow(colour) << QString::fromLatin1(colour) << QString::fromLatin1(name);
}

void TstStandin::colourNames()
{
    QFETCH(QString, colour);
    QFETCH(QString, name);
    QCOMPARE(standin::colourName(QColor(colour)), name);
}

void TstStandin::tokens_data()
{
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<bool>("valid");

    const QByteArray secret = "s3cret";
    // The expiry is 100 seconds after the time that tokens() passes as now, so this token is still
    // good.
    const QByteArray good = standin::jwt::sign(json(R"({"sub":"u1","exp":1800000100})"), secret);
    QTest::newRow("valid") << good << true;
    // The expiry equals that time exactly. A token is already invalid in its expiry second, so
    // verify() needs the expiry to be later than now.
    QTest::newRow("expired") << standin::jwt::sign(json(R"({"sub":"u1","exp":1800000000})"), secret) << false;
    QTest::newRow("no expiry") << standin::jwt::sign(json(R"({"sub":"u1"})"), secret) << false;
    QTest::newRow("other secret") << standin::jwt::sign(json(R"({"sub":"u1","exp":1800000100})"), "other") << false;
    // A token is header, payload and signature joined by dots. The next two rows reuse pieces of
    // the valid one, so that they fail for the changed piece and not for something else.
    QList<QByteArray> parts = good.split('.');
    // JWT parts use the URL alphabet without "=" padding. This payload is well formed and expires
    // far later, so the old signature no longer matching is the one reason left to refuse it.
    const QByteArray forged = QJsonDocument(json(R"({"sub":"admin","exp":1900000000})")).toJson(QJsonDocument::Compact)
                                  .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QTest::newRow("payload swapped") << parts[0] + '.' + forged + '.' + parts[2] << false;
    // The header claims that no signature is needed, and the signature part is empty. The payload
    // is the valid one, so accepting this token would mean that the header had been allowed to
    // choose the check.
    const QByteArray none = QByteArray(R"({"alg":"none"})").toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    QTest::newRow("alg none") << none + '.' + parts[1] + '.' << false;
    QTest::newRow("garbage") << QByteArray("abc") << false;
}

void TstStandin::tokens()
{
    QFETCH(QByteArray, token);
    QFETCH(bool, valid);
    // The current time is an argument, so the rows give the same result on whatever day the tests
    // run.
    QCOMPARE(standin::jwt::verify(token, "s3cret", 1'800'000'000).has_value(), valid);
}

void TstStandin::storeKeepsSecretAndUsers()
{
    // Declared before the servers so that it is destroyed after them; the database file is then no
    // longer in use when its directory is removed.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    standin::Server::Options options;
    options.databasePath = dir.filePath(QStringLiteral("standin.sqlite")).toStdString();
    options.keepAliveSeconds = 1;

    QString token;
    {
        // This server mints a token without being started and is gone at the end of the block. The
        // second one opens the same file and can accept the token only if the signing secret and
        // the user were stored there, not just held in memory.
        standin::Server minting(options);
        token = QString::fromStdString(minting.mintToken("you@localhost", 1h));
        QVERIFY(!token.isEmpty());
    }
    standin::Server server(options);
    QVERIFY2(server.start(), server.error().c_str());
    const QString base = QString::fromStdString(server.baseUrl());
    const QByteArray body = R"({"text":"hi","languages":"English"})";
    QNetworkAccessManager nam;

    HttpAnswer a = post(nam, base + "/api/improve-text", body, token);
    QCOMPARE(a.status, 200);
    // Compared byte for byte, unlike in answers(), so the compact form sent over HTTP is part of
    // the check.
    QCOMPARE(a.body, QByteArray(R"({"result":"Hi."})"));
    a = post(nam, base + "/api/improve-text", body);
    QCOMPARE(a.status, 401);
    QCOMPARE(a.body, QByteArray(R"({"error":"Unauthorized"})"));
    // The token is valid here, so the 400 is about the body and not about access.
    a = post(nam, base + "/api/improve-text", "not json", token);
    QCOMPARE(a.status, 400);
    // Warming up needs neither a token nor a body.
    a = post(nam, base + "/api/warm-up", QByteArray());
    QCOMPARE(a.status, 200);
    server.stop();
}

// The guiless main makes a QCoreApplication, so no display is needed; drawing into a QImage works
// without one. The moc include below is required because the class with Q_OBJECT is defined in a
// .cpp file.
QTEST_GUILESS_MAIN(TstStandin)
#include "tst_standin.moc"
