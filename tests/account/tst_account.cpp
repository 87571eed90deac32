/*
 * Checks how the account types read text, JSON and preferences, without a server. In the table
 * tests a slot ending in _data fills rows, and Qt Test runs the slot of the same name once for
 * each row. The deployment tests set values through FakePreferences, while the
 * serverSettingsAsWritten tests go through a real JSON file, so they also cover how
 * JsonPreferences hands over odd values. Both compare deploymentProblem() with the row's text,
 * where an empty text means the settings are accepted.
 */
#include "account/AuthError.h"
#include "account/BackendSettings.h"
#include "account/Session.h"
#include "account/User.h"
#include "account/UserProfile.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/JsonPreferences.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

class TstAccount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void mapError_data();
    void mapError();
    void userFromBackend();
    void userJsonRoundTrip();
    void profileDecode_data();
    void profileDecode();
    void profileEquality();
    void sessionFromReply();
    void deployment_data();
    void deployment();
    void serverSettingsAsWritten_data();
    void serverSettingsAsWritten();
};

// The rows fix the order in which keywords are tried as well as the keywords: a text that fits two
// cases shows which one must win. Matching ignores letter case.
void TstAccount::mapError_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("description");
    // The values go in the order of the columns above. The case travels as an int, so the enum
    // needs no metatype of its own.
    const auto row = [](const char *name, const char *text, AuthError::Case c, const char *description) {
        QTest::newRow(name) << QString::fromUtf8(text) << int(c) << QString::fromUtf8(description);
    };
    row("credentials, capitals", "INVALID LOGIN CREDENTIALS", AuthError::invalidCredentials, "Invalid email or password");
    row("credentials, other words", "invalid email or password", AuthError::invalidCredentials, "Invalid email or password");
    row("already registered", "User already registered", AuthError::emailAlreadyInUse, "This email is already registered");
    // Holds both "already" and "invalid email"; trying the invalid-email words first would tell
    // the user the wrong thing.
    row("email already beats invalid email", "Email already used; invalid email", AuthError::emailAlreadyInUse,
        "This email is already registered");
    // Needs both words, "weak" and "password", in either order and not side by side.
    row("weak, either order", "Weak choice of PASSWORD", AuthError::weakPassword, "Password must be at least 6 characters");
    row("password should be", "Password should be at least 6 characters.", AuthError::weakPassword,
        "Password must be at least 6 characters");
    // The word "password" alone is not enough. An unknown text is shown to the user unchanged.
    row("password alone", "Password is wrong", AuthError::unknown, "Password is wrong");
    // Also holds "network", yet the email case wins.
    row("invalid email beats network", "Invalid email (network said)", AuthError::invalidEmail,
        "Please enter a valid email address");
    row("email format", "Unable to validate email format", AuthError::invalidEmail, "Please enter a valid email address");
    // Holds both "connection" and "session": network words are tried first, so a dropped line does
    // not read as a signed-out user.
    row("connection beats session", "Connection lost during Session", AuthError::networkError,
        "Network error: Connection lost during Session");
    row("transport text kept", "The network request timed out.", AuthError::networkError,
        "Network error: The network request timed out.");
    row("offline", "You are Offline", AuthError::networkError, "Network error: You are Offline");
    row("expired", "Token has EXPIRED or is invalid", AuthError::sessionExpired,
        "Your session has expired. Please sign in again.");
    row("session", "Auth session missing!", AuthError::sessionExpired, "Your session has expired. Please sign in again.");
    // "Invalid" counts only along with other words, such as "invalid email". A used refresh token
    // therefore stays unknown and keeps the server's text.
    row("invalid alone is unknown", "Invalid Refresh Token: Already Used", AuthError::unknown,
        "Invalid Refresh Token: Already Used");
    row("keychain refusal", "Failed to save to the keyring (error -25293)", AuthError::unknown,
        "Failed to save to the keyring (error -25293)");
}

void TstAccount::mapError()
{
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(QString, description);
    const AuthError e = AuthError::mapError(text);
    QCOMPARE(int(e.errorCase()), expected);
    QCOMPARE(e.errorDescription(), description);
}

// A backend record is stricter than the app's own JSON: its id must be a UUID, which is brought to
// upper case.
void TstAccount::userFromBackend()
{
    const QJsonObject record = QJsonDocument::fromJson(R"({"id":"6f1c2a34-9b1d-4e8a-8f00-0000000000ab",
        "email":"a@example.com","created_at":"2026-03-01T10:00:00.123456Z","aud":"authenticated"})")
                                   .object();
    const std::optional<User> u = User::fromBackend(record);
    QVERIFY(u);
    QCOMPARE(u->id, QStringLiteral("6F1C2A34-9B1D-4E8A-8F00-0000000000AB"));
    QCOMPARE(u->email, std::optional<QString>(QStringLiteral("a@example.com")));
    // QDateTime holds milliseconds, so the fraction .123456 is cut to 123.
    QCOMPARE(u->createdAt, std::optional<QDateTime>(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 0, 123), Qt::UTC)));
    QVERIFY(!User::fromBackend(QJsonObject{{"id", "not-a-uuid"}}));
}

// The app's own stored form takes the id as it stands: "ID" is no UUID and still round-trips.
void TstAccount::userJsonRoundTrip()
{
    User u{QStringLiteral("ID"), std::nullopt, std::nullopt};
    // Absent fields are left out of the object, not written as null.
    QCOMPARE(u.toJson(), (QJsonObject{{"id", "ID"}}));
    QCOMPARE(User::fromJson(u.toJson()), std::optional<User>(u));
    u.email = QStringLiteral("x@y.z");
    u.createdAt = QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QCOMPARE(User::fromJson(u.toJson()), std::optional<User>(u));
    // Without an id there is no user, whatever else the object holds.
    QVERIFY(!User::fromJson(QJsonObject{{"email", "x@y.z"}}));
}

void TstAccount::profileDecode_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("decodes");
    QTest::addColumn<QDateTime>("onboardedAt"); // invalid: none
    QTest::addColumn<QDateTime>("createdAt");
    // Has no braces: row() adds them, so the dates text of a row must begin with its own comma or
    // be empty.
    const QByteArray base = R"("id":"p1","user_id":"u1","has_completed_onboarding":true)";
    const auto row = [&](const char *name, const QByteArray &dates, bool ok, QDateTime on = {}, QDateTime created = {}) {
        QTest::newRow(name) << QByteArray("{" + base + dates + "}") << ok << on << created;
    };
    const QDateTime t(QDate(2026, 2, 3), QTime(4, 5, 6, 789), Qt::UTC);
    // The six-digit fraction 789123 is cut to 789 ms, and "+00:00" and "Z" mean the same, so both
    // columns expect t.
    row("fractions, microseconds", R"(,"onboarded_at":"2026-02-03T04:05:06.789123+00:00","created_at":"2026-02-03T04:05:06.789Z")",
        true, t, t);
    // 06:05:06 at +02:00 is 04:05:06 UTC; the moments are compared, not the written hours.
    row("no fraction, offset", R"(,"onboarded_at":"2026-02-03T06:05:06+02:00")", true,
        QDateTime(QDate(2026, 2, 3), QTime(4, 5, 6), Qt::UTC));
    row("space separator, short offset", R"(,"onboarded_at":"2026-02-03 04:05:06.789+00")", true, t);
    // A null date and a missing one both decode to no value; neither makes the profile fail.
    row("null and missing", R"(,"onboarded_at":null)", true);
    row("extra keys ignored", R"(,"display_name":"x")", true);
    // A date that is present but unreadable rejects the whole profile instead of being dropped.
    row("garbage date", R"(,"onboarded_at":"yesterday")", false);
    row("date only", R"(,"created_at":"2026-02-03")", false);
    row("number date", R"(,"created_at":12)", false);
    // The onboarding flag is required and must be a JSON boolean; the next row shows that the text
    // "true" does not count. These rows skip row() because its base already has the flag.
    QTest::newRow("flag missing") << QByteArray(R"({"id":"p1","user_id":"u1"})") << false << QDateTime() << QDateTime();
    QTest::newRow("flag as text") << QByteArray(R"({"id":"p1","user_id":"u1","has_completed_onboarding":"true"})")
                                  << false << QDateTime() << QDateTime();
    QTest::newRow("id missing") << QByteArray(R"({"user_id":"u1","has_completed_onboarding":false})") << false
                                << QDateTime() << QDateTime();
}

void TstAccount::profileDecode()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, decodes);
    QFETCH(QDateTime, onboardedAt);
    QFETCH(QDateTime, createdAt);
    const std::optional<UserProfile> p = UserProfile::fromJson(QJsonDocument::fromJson(json).object());
    // A row that must not decode ends here: there is no profile whose dates could be compared.
    QCOMPARE(p.has_value(), decodes);
    if (!p)
        return;
    // The table marks "no date" by an invalid QDateTime, which becomes an empty optional here.
    QCOMPARE(p->onboardedAt, onboardedAt.isValid() ? std::optional<QDateTime>(onboardedAt) : std::nullopt);
    QCOMPARE(p->createdAt, createdAt.isValid() ? std::optional<QDateTime>(createdAt) : std::nullopt);
    // What toJson() writes must decode to an equal profile, milliseconds included.
    QCOMPARE(UserProfile::fromJson(p->toJson()), p);
}

void TstAccount::profileEquality()
{
    UserProfile a{QStringLiteral("p"), QStringLiteral("u"), true, std::nullopt, std::nullopt, std::nullopt};
    UserProfile b = a;
    QCOMPARE(a, b);
    // One differing date must make two profiles unequal, even with the same ids and flag.
    b.updatedAt = QDateTime(QDate(2026, 1, 1), QTime(0, 0), Qt::UTC);
    QVERIFY(a != b);
}

void TstAccount::sessionFromReply()
{
    // exp 2000000000 in the token; the reply's own expiry wins over it.
    const QString jwt = QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
                        QString::fromLatin1(QByteArray(R"({"sub":"x","exp":2000000000})")
                                                .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
                        QStringLiteral(".sig");
    // The expiry comes from the middle part of the token, which is base64url without padding; the
    // signature ".sig" is not checked.
    QCOMPARE(jwtExpiry(jwt), qint64(2000000000));
    // A token that is no JWT gives 0, meaning no known expiry.
    QCOMPARE(jwtExpiry(QStringLiteral("opaque")), qint64(0));
    const QJsonObject user{{"id", "6f1c2a34-9b1d-4e8a-8f00-0000000000ab"}};
    QJsonObject reply{{"access_token", jwt}, {"refresh_token", "r"}, {"expires_in", 3600}, {"user", user}};
    // expires_in counts from the time passed in: 1000 + 3600 = 4600, although the token itself
    // says 2000000000.
    QCOMPARE(Session::fromReply(reply, 1000)->expiresAt, qint64(4600));
    // The absolute expires_at wins over expires_in: 5000, not 4600.
    reply.insert("expires_at", 5000);
    QCOMPARE(Session::fromReply(reply, 1000)->expiresAt, qint64(5000));
    reply.remove("expires_at");
    reply.remove("expires_in");
    // With both reply fields gone, the token's own exp is the last source.
    QCOMPARE(Session::fromReply(reply, 1000)->expiresAt, qint64(2000000000));
    // A reply without a refresh token is no session, even with a valid access token.
    reply.remove("refresh_token");
    QVERIFY(!Session::fromReply(reply, 1000));
}

// An unset address falls back to the local default, so a row that sets just one of the two to a
// remote address mixes local and remote.
void TstAccount::deployment_data()
{
    QTest::addColumn<QVariant>("backend"); // invalid: not set
    QTest::addColumn<QVariant>("proxy");
    QTest::addColumn<QString>("problem"); // empty: accepted
    const QString mixed = QStringLiteral("\"backendURL\" and \"aiProxyBaseURL\" must both be on this machine or both be "
                                         "https addresses elsewhere");
    // Both sides fall back to local addresses, which is a matching pair.
    QTest::newRow("defaults") << QVariant() << QVariant() << QString();
    QTest::newRow("both remote") << QVariant("https://p.example.co") << QVariant("https://ai.example.com") << QString();
    QTest::newRow("local backend, remote proxy") << QVariant() << QVariant("https://ai.example.com") << mixed;
    QTest::newRow("remote backend, local proxy") << QVariant("https://p.example.co") << QVariant() << mixed;
    // The names localhost and [::1] count as this machine, and the ports need not agree.
    QTest::newRow("localhost and ::1") << QVariant("http://localhost:9000") << QVariant("http://[::1]:8790") << QString();
    QTest::newRow("plain http elsewhere") << QVariant("http://p.example.co") << QVariant("https://ai.example.com")
                                          << "\"backendURL\" must be an https address, or http on this machine";
    QTest::newRow("loopback look-alike") << QVariant("https://127.0.0.1.example.com") << QVariant("http://127.0.0.1:8790")
                                         << mixed;
    // The request paths are appended to the address.
    const QString backendExtra = QStringLiteral("\"backendURL\" must be an address without a query (?) or a fragment (#)");
    QTest::newRow("backend with a query") << QVariant("http://127.0.0.1:8790/?a=1") << QVariant() << backendExtra;
    // A bare "?" has no content but is refused all the same: a path appended after it would land
    // in the query.
    QTest::newRow("backend with an empty query") << QVariant("https://p.example.co?") << QVariant("https://ai.example.com")
                                                 << backendExtra;
    QTest::newRow("backend with a fragment") << QVariant("http://localhost:8790#x") << QVariant() << backendExtra;
    QTest::newRow("proxy with a query") << QVariant("https://p.example.co") << QVariant("https://ai.example.com/v1?k=2")
                                        << "\"aiProxyBaseURL\" must be an address without a query (?) or a fragment (#)";
    QTest::newRow("backend on port 0") << QVariant("http://127.0.0.1:0") << QVariant() << "\"backendURL\" must not name port 0";
    QTest::newRow("proxy on port 0") << QVariant("https://p.example.co") << QVariant("https://ai.example.com:0")
                                     << "\"aiProxyBaseURL\" must not name port 0";
    // Only a query or fragment is refused; a base path is kept, with or without a closing slash.
    QTest::newRow("a base path is no query") << QVariant("https://p.example.co/base/") << QVariant("https://ai.example.com/v1")
                                             << QString();
    // A setting that is no text would otherwise quietly be the default (local) server.
    QTest::newRow("proxy as a number") << QVariant() << QVariant::fromValue<qint64>(8790)
                                       << "\"aiProxyBaseURL\" must be a text";
    QTest::newRow("backend as a list") << QVariant(QStringList{"https://p.example.co"}) << QVariant("https://ai.example.com")
                                       << "\"backendURL\" must be a text";
}

void TstAccount::deployment()
{
    QFETCH(QVariant, backend);
    QFETCH(QVariant, proxy);
    QFETCH(QString, problem);
    FakePreferences prefs;
    // An invalid variant leaves the key absent, which is not the same as storing an empty value: a
    // blank address is refused, a missing one takes the default.
    if (backend.isValid())
        prefs.setValue(QStringLiteral("backendURL"), backend);
    if (proxy.isValid())
        prefs.setValue(QStringLiteral("aiProxyBaseURL"), proxy);
    const BackendSettings s = BackendSettings::read(&prefs);
    QCOMPARE(s.deploymentProblem().value_or(QString()), problem);
}

void TstAccount::serverSettingsAsWritten_data()
{
    QTest::addColumn<QByteArray>("entries"); // what preferences.json holds besides its braces
    QTest::addColumn<QString>("problem");    // empty: the addresses below are used
    QTest::addColumn<QString>("backend");
    QTest::addColumn<QString>("proxy");
    const QString notBackend = QStringLiteral("\"backendURL\" must be an https address, or http on this machine");
    const QString local = QStringLiteral("http://127.0.0.1:8790");
    // A refused row leaves both addresses empty; the test does not look at them once a problem is
    // expected.
    const auto refused = [](const char *name, const char *entries, const QString &problem) {
        QTest::newRow(name) << QByteArray(entries) << problem << QString() << QString();
    };
    const auto used = [](const char *name, const char *entries, const QString &backend, const QString &proxy) {
        QTest::newRow(name) << QByteArray(entries) << QString() << backend << proxy;
    };
    used("nothing written: the stand-in", "", local, local);
    // Spaces around the address are dropped while its closing slash stays. The proxy uses the
    // typed form, an object with type and value, which reads like plain text.
    used("both https, as written", R"("backendURL": " https://p.example.co/ ", "aiProxyBaseURL": {"type": "string", "value": "https://ai.example.com"})",
         "https://p.example.co/", "https://ai.example.com");
    used("another local port", R"("backendURL": "http://127.0.0.1:9000", "aiProxyBaseURL": "http://localhost:9000")",
         "http://127.0.0.1:9000", "http://localhost:9000");
    // Written, but no usable address: never the default server in its place.
    refused("null", R"("backendURL": null)", "\"backendURL\" must be a text");
    refused("a list of a number", R"("backendURL": [1])", "\"backendURL\" must be a text");
    // A list is refused even when its one element is a good address, so it is not quietly
    // unpacked.
    refused("a list of an address", R"("backendURL": ["https://p.example.co"])", "\"backendURL\" must be a text");
    refused("an object", R"("backendURL": {"url": 1})", "\"backendURL\" must be a text");
    // The typed form is taken only if its value really is text: a number labelled "string" is
    // refused.
    refused("typed text holding a number", R"("backendURL": {"type": "string", "value": 5})", "\"backendURL\" must be a text");
    refused("typed int", R"("backendURL": {"type": "int", "value": "8790"})", "\"backendURL\" must be a text");
    refused("a number", R"("backendURL": 8790)", "\"backendURL\" must be a text");
    refused("true", R"("backendURL": true)", "\"backendURL\" must be a text");
    // Blank is still text, so it gets past the type check and fails as an address, with the other
    // message.
    refused("blank", R"("backendURL": "  ")", notBackend);
    refused("empty", R"("backendURL": "")", notBackend);
    // Without a scheme this is no http address, though host and port are those of the default
    // server.
    refused("no address", R"("backendURL": "127.0.0.1:8790")", notBackend);
    refused("proxy null", R"("aiProxyBaseURL": null)", "\"aiProxyBaseURL\" must be a text");
    // The raw string keeps the backslash, so the file holds a JSON escape that is read as a tab,
    // and a lone tab counts as blank.
    refused("proxy blank", R"("aiProxyBaseURL": "\t")",
            "\"aiProxyBaseURL\" must be an https address, or http on this machine");
    refused("key null", R"("backendPublicKey": null)", "\"backendPublicKey\" must be a text");
    // The key is held to the same rule as the addresses: left out it has a default, written it
    // must be text and not blank.
    refused("key blank", R"("backendPublicKey": " ")", "\"backendPublicKey\" must be the project's public key, not blank");
}

void TstAccount::serverSettingsAsWritten()
{
    QFETCH(QByteArray, entries);
    QFETCH(QString, problem);
    QFETCH(QString, backend);
    QFETCH(QString, proxy);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("{" + entries + "}");
    // Closed before JsonPreferences opens the path, so that the buffered text has reached the
    // disk.
    file.close();
    JsonPreferences prefs(path);
    const BackendSettings s = BackendSettings::read(&prefs);
    QCOMPARE(s.deploymentProblem().value_or(QString()), problem);
    // The addresses mean something only when the settings were accepted.
    if (problem.isEmpty()) {
        QCOMPARE(s.backendURL, backend.trimmed());
        QCOMPARE(s.aiProxyBaseURL, proxy);
    }
}

// Runs with a QCoreApplication, so no display is needed. The moc include below is required because
// the Q_OBJECT class lives in this .cpp file.
QTEST_GUILESS_MAIN(TstAccount)
#include "tst_account.moc"
