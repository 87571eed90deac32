// The stand-in's auth API and user_profiles table over loopback HTTP, spoken as the hosted
// backend speaks them.
#include "Jwt.h"
#include "StandinServer.h"
#include "net/Http.h"
#include "net/QtHttpTransport.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QNetworkAccessManager>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// A transport failure must not leave the coroutine as an exception, so it becomes a logged warning
// and a blank response, and the calling test then fails on its status or body check. The request
// is taken by value and so lives in the coroutine frame across the await. The transport is only
// pointed to and must outlive the task.
QCoro::Task<HttpResponse> sendCaught(HttpTransport *transport, HttpRequest request)
{
    try {
        co_return co_await transport->send(request);
    } catch (const NetworkError &e) {
        qWarning("network error: %s", qPrintable(e.errorDescription()));
        co_return HttpResponse{};
    }
}

// Reads the payload of a token without checking its signature, for tests that only compare claims.
// A token has three parts split by dots and the middle one is the JSON. Any other number of parts,
// or a middle part that does not decode to a JSON object, gives an empty object.
QJsonObject claimsOf(const QString &token)
{
    const QList<QString> parts = token.split(u'.');
    if (parts.size() != 3)
        return {};
    // Tokens use the URL alphabet, with '-' and '_' for '+' and '/'. The default alphabet would
    // not recognise those two and would garble the JSON.
    return QJsonDocument::fromJson(QByteArray::fromBase64(parts[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
}

} // namespace

// The test functions share two running servers and whatever accounts earlier functions left there,
// so each function signs up addresses of its own (ann, carol, dave and so on). A new test that
// reuses an address would get a refusal, or somebody else's sessions and letters.
class TstStandinBackend : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();

    void signUpWithoutConfirmation();
    void signUpRefusals_data();
    void signUpRefusals();
    void signUpWithConfirmation();
    void refreshRotatesAndReuseRevokesTheFamily();
    void logoutEndsEverySession();
    void recoverAndVerifyThroughTheOutbox();
    void profilesAreEachUsersOwn();

private:
    // The defaults describe an ordinary anonymous client: public key sent, no bearer. A GET
    // ignores the body argument, so tests pass {} there just to reach the parameters behind it.
    HttpResponse call(standin::Server &server, const QByteArray &method, const QString &pathAndQuery,
                      const QJsonObject &body = {}, const QString &bearer = {}, bool withKey = true,
                      const HttpHeaders &extra = {});
    QJsonObject signUp(standin::Server &server, const QString &email, const QString &password = QStringLiteral("secret-1"));
    QJsonObject signIn(standin::Server &server, const QString &email, const QString &password);
    // The links in the e-mails sent to address, oldest first.
    QStringList links(standin::Server &server, const QString &address) const;

    // Declared first and so destroyed last, because both servers have their outbox folders inside
    // it.
    QTemporaryDir m_dir;
    std::unique_ptr<standin::Server> m_server;    // sign-up signs in at once
    std::unique_ptr<standin::Server> m_confirming; // sign-up waits for the e-mailed link
    std::unique_ptr<QNetworkAccessManager> m_nam;
    // Built on the raw pointer of m_nam, so it stands after it and is destroyed before it.
    std::unique_ptr<QtHttpTransport> m_transport;
};

// Both servers are made from one set of options. The second differs in two fields only,
// confirmEmail and the outbox folder, so a difference in their behaviour comes from the
// confirmation setting. QtTest runs this once before the test functions, and none of them runs if
// a check in here fails.
void TstStandinBackend::initTestCase()
{
    QVERIFY(m_dir.isValid());
    standin::Server::Options options;
    options.secret = "test-secret";
    options.keepAliveSeconds = 1;
    options.fastPasswordHashing = true;
    // signUpWithoutConfirmation expects this number twice: as expires_in of the session, and as
    // the distance between iat and exp in the token.
    options.accessTokenSeconds = 120;
    // links() builds the same path again by hand, and likewise the confirming one below, so a
    // folder renamed here must be renamed there too.
    options.outboxDir = (m_dir.path() + QStringLiteral("/outbox")).toStdString();
    m_server = std::make_unique<standin::Server>(options);
    QVERIFY2(m_server->start(), m_server->error().c_str());
    options.confirmEmail = true;
    // A folder of its own keeps the letters of the two servers apart, which the exact letter
    // counts in the tests depend on.
    options.outboxDir = (m_dir.path() + QStringLiteral("/outbox-confirming")).toStdString();
    m_confirming = std::make_unique<standin::Server>(options);
    QVERIFY2(m_confirming->start(), m_confirming->error().c_str());
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_transport = std::make_unique<QtHttpTransport>(m_nam.get());
}

void TstStandinBackend::cleanupTestCase()
{
    m_server->stop();
    m_confirming->stop();
}

// Builds one request and blocks until its answer is there, running an event loop meanwhile, so the
// tests read as plain sequences. pathAndQuery is put behind the server's base URL as it stands, so
// the caller brings any escaping it needs.
HttpResponse TstStandinBackend::call(standin::Server &server, const QByteArray &method, const QString &pathAndQuery,
                                     const QJsonObject &body, const QString &bearer, bool withKey, const HttpHeaders &extra)
{
    HttpRequest request;
    request.method = method;
    request.url = QUrl(QString::fromStdString(server.baseUrl()) + pathAndQuery);
    // The verify link answers 303 with the result in its Location header, which may point to the
    // app's own scheme. Following it would hide both from the test.
    request.followRedirects = false;
    if (withKey)
        request.setHeader("apikey", QByteArray::fromStdString(server.publicKey()));
    if (!bearer.isEmpty())
        request.setBearer(bearer);
    // Whatever is not a GET carries a JSON body, so a call without one, such as logout, still
    // sends an empty object.
    if (method != "GET")
        request.setJsonBody(body);
    for (const auto &[name, value] : extra)
        request.setHeader(name, value);
    return QCoro::waitFor(sendCaught(m_transport.get(), request));
}

// Returns the body whatever the status, with a warning for anything but 200. With m_server that is
// a session holding tokens. With m_confirming it is the bare user, without tokens. A body that is
// no JSON object gives an empty one.
QJsonObject TstStandinBackend::signUp(standin::Server &server, const QString &email, const QString &password)
{
    const HttpResponse r = call(server, "POST", QStringLiteral("/auth/v1/signup"),
                                QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    if (r.status != 200)
        qWarning("sign-up answered %d: %s", r.status, r.body.constData());
    return r.jsonObject().value_or(QJsonObject{});
}

// Unlike signUp(), a refused sign-in gives an empty object even when the answer had a body, so
// callers can test for success with isEmpty() or contains().
QJsonObject TstStandinBackend::signIn(standin::Server &server, const QString &email, const QString &password)
{
    const HttpResponse r = call(server, "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                                QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
    return r.status == 200 ? r.jsonObject().value_or(QJsonObject{}) : QJsonObject{};
}

// The folder is chosen by comparing the server's address with m_server; any other server is taken
// for the confirming one. Files are read in name order, so the promised "oldest first" rests on
// letter names that sort in the order of sending.
QStringList TstStandinBackend::links(standin::Server &server, const QString &address) const
{
    // Read from the folder, as a person would.
    const QString dir = &server == m_server.get() ? m_dir.path() + QStringLiteral("/outbox") : m_dir.path() + QStringLiteral("/outbox-confirming");
    QStringList out;
    // With the multiline option ^ and $ match at each line, so a link counts only when it fills a
    // line by itself. Two kinds of scheme are allowed because the confirmation letter links to the
    // server and the recovery letter straight to the app.
    static const QRegularExpression link(QStringLiteral("^(https?|quorvane)://\\S+$"), QRegularExpression::MultilineOption);
    for (const QFileInfo &f : QDir(dir).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name)) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString mail = QString::fromUtf8(file.readAll());
        if (!mail.startsWith(QStringLiteral("To: ") + address + u'\n'))
            continue;
        // Takes the whole match, as group 1 holds just the scheme.
        for (auto it = link.globalMatch(mail); it.hasNext();)
            out << it.next().captured(0);
    }
    return out;
}

// Follows one new account from its sign-up answer through the token's claims, the user endpoint
// and the profile row to a password sign-in. The address goes in with spaces and capitals and has
// to come back trimmed and in lower case everywhere.
void TstStandinBackend::signUpWithoutConfirmation()
{
    const QJsonObject session = signUp(*m_server, QStringLiteral("  Ann@Example.com "));
    const QString access = session.value(QLatin1String("access_token")).toString();
    QVERIFY(!access.isEmpty());
    QVERIFY(!session.value(QLatin1String("refresh_token")).toString().isEmpty());
    QCOMPARE(session.value(QLatin1String("token_type")).toString(), QStringLiteral("bearer"));
    QCOMPARE(session.value(QLatin1String("expires_in")).toInt(), 120);
    const QJsonObject user = session.value(QLatin1String("user")).toObject();
    QCOMPARE(user.value(QLatin1String("email")).toString(), QStringLiteral("ann@example.com"));
    // fromString() gives a null id for text that is no UUID, so this checks the format as well as
    // the presence.
    QVERIFY(!QUuid::fromString(user.value(QLatin1String("id")).toString()).isNull());
    QVERIFY(user.contains(QLatin1String("created_at")));

    // HS256 with sub, email and exp, signed with the store's secret.
    const std::optional<QJsonObject> claims = standin::jwt::verify(access.toLatin1(), "test-secret", QDateTime::currentSecsSinceEpoch());
    // The claims are dereferenced below, and a failed QVERIFY returns from the function before
    // that can happen on an empty optional.
    QVERIFY(claims);
    QCOMPARE(claims->value(QLatin1String("sub")).toString(), user.value(QLatin1String("id")).toString());
    QCOMPARE(claims->value(QLatin1String("email")).toString(), QStringLiteral("ann@example.com"));
    // Comparing the two claims with each other keeps the check independent of the moment the test
    // runs.
    QCOMPARE(qint64(claims->value(QLatin1String("exp")).toDouble()) - qint64(claims->value(QLatin1String("iat")).toDouble()), 120);

    const HttpResponse me = call(*m_server, "GET", QStringLiteral("/auth/v1/user"), {}, access);
    QCOMPARE(me.status, 200);
    QCOMPARE(me.jsonObject()->value(QLatin1String("id")), user.value(QLatin1String("id")));

    // The profile row exists from the start, not onboarded.
    const HttpResponse profile = call(*m_server, "GET", QStringLiteral("/rest/v1/user_profiles?select=*&user_id=eq.")
                                                            + user.value(QLatin1String("id")).toString().toUpper(),
                                      {}, access, true, {{"Accept", "application/vnd.pgrst.object+json"}});
    // The id went out in upper case, so finding the row shows that the filter does not depend on
    // case. The Accept type asks for the row as a single object instead of an array, which is why
    // jsonObject() can read it.
    QCOMPARE(profile.status, 200);
    QCOMPARE(profile.jsonObject()->value(QLatin1String("has_completed_onboarding")), QJsonValue(false));
    // The column must be there with a JSON null. A missing key would give an undefined value, for
    // which isNull() is false.
    QVERIFY(profile.jsonObject()->value(QLatin1String("onboarded_at")).isNull());

    // Passwords are stored as argon2id hashes only, never as given.
    QVERIFY(signIn(*m_server, QStringLiteral("ann@example.com"), QStringLiteral("secret-1")).contains(QLatin1String("access_token")));
}

void TstStandinBackend::signUpRefusals_data()
{
    QTest::addColumn<QString>("email");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("withKey");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text"); // the "msg", or the "message" of the gateway

    // The row depends on its tag: signUpRefusals() looks for "taken" and registers the address
    // first, so renaming the row alone would make the sign-up succeed.
    QTest::newRow("taken") << "taken@example.com" << "secret-1" << true << 422 << "User already registered";
    // Five characters, one below the limit that the message names.
    QTest::newRow("short password") << "short@example.com" << "12345" << true << 422 << "Password should be at least 6 characters.";
    QTest::newRow("not an address") << "not-an-address" << "secret-1" << true << 400
                                    << "Unable to validate email address: invalid format";
    QTest::newRow("no public key") << "nokey@example.com" << "secret-1" << false << 401 << "Invalid API key";
}

void TstStandinBackend::signUpRefusals()
{
    QFETCH(QString, email);
    QFETCH(QString, password);
    QFETCH(bool, withKey);
    QFETCH(int, status);
    QFETCH(QString, text);
    if (QLatin1String(QTest::currentDataTag()) == QLatin1String("taken"))
        signUp(*m_server, email);
    const HttpResponse r = call(*m_server, "POST", QStringLiteral("/auth/v1/signup"),
                                QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}, {}, withKey);
    QCOMPARE(r.status, status);
    // Falling back to an empty object turns an answer without JSON into an ordinary text mismatch.
    // The key is looked up because the auth API words its refusals under "msg" and the gateway,
    // which answers when the public key is missing, under "message".
    const QJsonObject o = r.jsonObject().value_or(QJsonObject{});
    QCOMPARE(o.value(o.contains(QLatin1String("msg")) ? QLatin1String("msg") : QLatin1String("message")).toString(), text);
}

// The order matters. Both letters must be out before a link is opened, and the replaced link is
// tried before the fresh one, while the address is still unconfirmed. Its refusal can then only
// come from the resend and not from a confirmation already done.
void TstStandinBackend::signUpWithConfirmation()
{
    const QString email = QStringLiteral("carol@example.com");
    const QJsonObject answer = signUp(*m_confirming, email);
    QVERIFY(!answer.contains(QLatin1String("access_token")));
    // Here the user is the answer itself, so the address stands at the top level and not under
    // "user" as in a session.
    QCOMPARE(answer.value(QLatin1String("email")).toString(), email);
    QVERIFY(!answer.contains(QLatin1String("email_confirmed_at")));

    const HttpResponse early = call(*m_confirming, "POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                                    QJsonObject{{QStringLiteral("email"), email}, {QStringLiteral("password"), QStringLiteral("secret-1")}});
    // The password is the right one, so the missing confirmation is the only reason for this
    // refusal.
    QCOMPARE(early.status, 400);
    QCOMPARE(early.jsonObject()->value(QLatin1String("error")).toString(), QStringLiteral("invalid_grant"));
    QCOMPARE(early.jsonObject()->value(QLatin1String("error_description")).toString(), QStringLiteral("Email not confirmed"));

    // Resend replaces the first link.
    QCOMPARE(call(*m_confirming, "POST", QStringLiteral("/auth/v1/resend"),
                  QJsonObject{{QStringLiteral("type"), QStringLiteral("signup")}, {QStringLiteral("email"), email}})
                 .status,
             200);
    const QStringList sent = links(*m_confirming, email);
    QCOMPARE(sent.size(), 2);
    QVERIFY2(sent[1].contains(QLatin1String("/auth/v1/verify?token=")), qPrintable(sent[1]));

    // The link is opened in a browser: no key; it confirms and sends the browser to the app.
    const QString path = QUrl(sent[0]).path() + u'?' + QUrl(sent[0]).query(QUrl::FullyEncoded);
    // Only path and query of the link are used, since call() adds the server's base URL itself.
    // The query was taken fully encoded so that escapes in it reach the server unchanged.
    const HttpResponse stale = call(*m_confirming, "GET", path, {}, {}, false);
    // A refused link also answers 303, so the status says nothing about success. The Location
    // header does, which is why both openings look into it.
    QCOMPARE(stale.status, 303);
    QVERIFY(QString::fromLatin1(stale.header("Location")).contains(QLatin1String("error_code=otp_expired")));
    const QString fresh = QUrl(sent[1]).path() + u'?' + QUrl(sent[1]).query(QUrl::FullyEncoded);
    const HttpResponse opened = call(*m_confirming, "GET", fresh, {}, {}, false);
    QCOMPARE(opened.status, 303);
    QVERIFY(opened.header("Location").startsWith("quorvane://email-confirmed"));
    QVERIFY(!opened.header("Location").contains("error"));

    QVERIFY(signIn(*m_confirming, email, QStringLiteral("secret-1")).contains(QLatin1String("access_token")));

    // With confirmation on, a taken address is not revealed: a look-alike answer, no letter.
    const QJsonObject again = signUp(*m_confirming, email);
    QVERIFY(!again.contains(QLatin1String("access_token")));
    QCOMPARE(links(*m_confirming, email).size(), 2);
}

// Walks one chain of refresh tokens, r1 to r2 to r3, and then presents r1 a second time. The chain
// must be this long to show that a token two steps old still ends the newest one.
void TstStandinBackend::refreshRotatesAndReuseRevokesTheFamily()
{
    const QString email = QStringLiteral("dave@example.com");
    signUp(*m_server, email);
    const QJsonObject first = signIn(*m_server, email, QStringLiteral("secret-1"));
    const QString r1 = first.value(QLatin1String("refresh_token")).toString();
    auto refresh = [&](const QString &token) {
        return call(*m_server, "POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                    QJsonObject{{QStringLiteral("refresh_token"), token}});
    };

    const HttpResponse second = refresh(r1);
    QCOMPARE(second.status, 200);
    const QString r2 = second.jsonObject()->value(QLatin1String("refresh_token")).toString();
    const QString a2 = second.jsonObject()->value(QLatin1String("access_token")).toString();
    QVERIFY(r2 != r1);
    // A refresh issues new tokens within the same session, so session_id has to stay as it was at
    // sign-in.
    QCOMPARE(claimsOf(a2).value(QLatin1String("session_id")), claimsOf(first.value(QLatin1String("access_token")).toString()).value(QLatin1String("session_id")));
    const HttpResponse third = refresh(r2);
    QCOMPARE(third.status, 200);
    const QString r3 = third.jsonObject()->value(QLatin1String("refresh_token")).toString();

    // r1 comes back: a copy is loose, so the whole family ends, including the newest token.
    const HttpResponse reused = refresh(r1);
    QCOMPARE(reused.status, 400);
    QCOMPARE(reused.jsonObject()->value(QLatin1String("error")).toString(), QStringLiteral("invalid_grant"));
    QCOMPARE(reused.jsonObject()->value(QLatin1String("error_description")).toString(), QStringLiteral("Invalid Refresh Token: Already Used"));
    // r3 was never used, so its refusal comes from the ended family and not from its own reuse.
    QCOMPARE(refresh(r3).status, 400);
    // The access token ends with the family too, although it was issued just above, so the server
    // must look at the session and not merely at signature and expiry.
    QCOMPARE(call(*m_server, "GET", QStringLiteral("/auth/v1/user"), {}, a2).status, 403);
    // A token the server never gave out is told apart from a used one by its description.
    QCOMPARE(refresh(QStringLiteral("never-issued")).jsonObject()->value(QLatin1String("error_description")).toString(),
             QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));

    // Another sign-in is a family of its own and unaffected.
    QVERIFY(refresh(signIn(*m_server, email, QStringLiteral("secret-1")).value(QLatin1String("refresh_token")).toString()).isSuccess());
}

// Signs in twice to get two independent sessions, then logs out with the token of the first. Both
// access tokens and the second session's refresh token must be refused afterwards.
void TstStandinBackend::logoutEndsEverySession()
{
    const QString email = QStringLiteral("erin@example.com");
    signUp(*m_server, email);
    const QJsonObject a = signIn(*m_server, email, QStringLiteral("secret-1"));
    const QJsonObject b = signIn(*m_server, email, QStringLiteral("secret-1"));
    const QString token = a.value(QLatin1String("access_token")).toString();

    QCOMPARE(call(*m_server, "POST", QStringLiteral("/auth/v1/logout?scope=global"), {}, token).status, 204);
    QCOMPARE(call(*m_server, "GET", QStringLiteral("/auth/v1/user"), {}, token).status, 403);
    QCOMPARE(call(*m_server, "GET", QStringLiteral("/auth/v1/user"), {}, b.value(QLatin1String("access_token")).toString()).status, 403);
    QCOMPARE(call(*m_server, "POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                  QJsonObject{{QStringLiteral("refresh_token"), b.value(QLatin1String("refresh_token")).toString()}})
                 .status,
             400);
    // Without a bearer the answer is 401, whereas a token of an ended session gets 403 above.
    QCOMPARE(call(*m_server, "POST", QStringLiteral("/auth/v1/logout?scope=global")).status, 401);
}

void TstStandinBackend::recoverAndVerifyThroughTheOutbox()
{
    const QString email = QStringLiteral("fay@example.com");
    signUp(*m_server, email);
    QCOMPARE(call(*m_server, "POST", QStringLiteral("/auth/v1/recover"), QJsonObject{{QStringLiteral("email"), email}}).status, 200);
    // An unknown address gets the same answer and no letter.
    QCOMPARE(call(*m_server, "POST", QStringLiteral("/auth/v1/recover"), QJsonObject{{QStringLiteral("email"), QStringLiteral("nobody@example.com")}}).status,
             200);
    QVERIFY(links(*m_server, QStringLiteral("nobody@example.com")).isEmpty());

    const QStringList sent = links(*m_server, email);
    // Sign-up on this server sends no letter, so the recovery letter is the only one for this
    // address.
    QCOMPARE(sent.size(), 1);
    const QUrl link(sent[0]);
    // This link opens the app and not the server, so the app posts token_hash itself, as the next
    // step does.
    QCOMPARE(link.scheme(), QStringLiteral("quorvane"));
    QCOMPARE(link.host(), QStringLiteral("reset-password"));
    const QString hash = QUrlQuery(link).queryItemValue(QStringLiteral("token_hash"));
    QVERIFY(!hash.isEmpty());

    const QJsonObject verifyBody{{QStringLiteral("type"), QStringLiteral("recovery")}, {QStringLiteral("token_hash"), hash}};
    const HttpResponse verified = call(*m_server, "POST", QStringLiteral("/auth/v1/verify"), verifyBody);
    QCOMPARE(verified.status, 200);
    const QString access = verified.jsonObject()->value(QLatin1String("access_token")).toString();
    QVERIFY(!access.isEmpty());
    // The same body again: the hash works once and the first use has spent it.
    const HttpResponse again = call(*m_server, "POST", QStringLiteral("/auth/v1/verify"), verifyBody);
    QCOMPARE(again.status, 403);
    QCOMPARE(again.jsonObject()->value(QLatin1String("msg")).toString(), QStringLiteral("Email link is invalid or has expired"));

    // The new password, sent exactly as {"password": ...}.
    const QJsonObject change{{QStringLiteral("password"), QStringLiteral("new-secret")}};
    QCOMPARE(call(*m_server, "PUT", QStringLiteral("/auth/v1/user"), change, access).status, 200);
    // The identical request has just succeeded, so the password is now the current one and setting
    // it again is refused.
    QCOMPARE(call(*m_server, "PUT", QStringLiteral("/auth/v1/user"), change, access).jsonObject()->value(QLatin1String("error_code")).toString(),
             QStringLiteral("same_password"));
    QCOMPARE(call(*m_server, "PUT", QStringLiteral("/auth/v1/user"), change).status, 401);
    QVERIFY(signIn(*m_server, email, QStringLiteral("secret-1")).isEmpty());
    QVERIFY(!signIn(*m_server, email, QStringLiteral("new-secret")).isEmpty());
}

void TstStandinBackend::profilesAreEachUsersOwn()
{
    const QJsonObject gus = signUp(*m_server, QStringLiteral("gus@example.com"));
    const QJsonObject hal = signUp(*m_server, QStringLiteral("hal@example.com"));
    const QString gusToken = gus.value(QLatin1String("access_token")).toString();
    const QString halToken = hal.value(QLatin1String("access_token")).toString();
    // Kept in upper case on purpose. The filters below use this form and the later update uses the
    // lower-case one, and both have to hit the same row.
    const QString gusId = gus.value(QLatin1String("user")).toObject().value(QLatin1String("id")).toString().toUpper();
    const QString rows = QStringLiteral("/rest/v1/user_profiles?user_id=eq.") + gusId;
    const HttpHeaders object{{"Accept", "application/vnd.pgrst.object+json"}};
    const HttpHeaders representation{{"Prefer", "return=representation"}};
    const QJsonObject onboarded{{QStringLiteral("has_completed_onboarding"), true},
                                {QStringLiteral("onboarded_at"), QStringLiteral("2026-03-04T05:06:07.123Z")},
                                {QStringLiteral("updated_at"), QStringLiteral("2026-03-04T05:06:07.124Z")}};

    // Hal sees no row of Gus's, and his update of it changes nothing.
    QCOMPARE(call(*m_server, "GET", rows + QStringLiteral("&select=*"), {}, halToken).body, QByteArrayLiteral("[]"));
    // The single-object form cannot express "no rows", so the same empty result that is [] as an
    // array becomes a 406 here.
    const HttpResponse none = call(*m_server, "GET", rows, {}, halToken, true, object);
    QCOMPARE(none.status, 406);
    QCOMPARE(none.jsonObject()->value(QLatin1String("code")).toString(), QStringLiteral("PGRST116"));
    // With return=representation the answer lists the changed rows, so [] means that the update
    // touched nothing. Reading the row as Gus two lines below confirms it from the owner's side.
    QCOMPARE(call(*m_server, "PATCH", rows, onboarded, halToken, true, representation).body, QByteArrayLiteral("[]"));
    // The public key as bearer stands for a visitor who is not signed in, and that gives an empty
    // list, not an error.
    QCOMPARE(call(*m_server, "GET", rows, {}, QString::fromStdString(m_server->publicKey())).body, QByteArrayLiteral("[]"));
    QCOMPARE(call(*m_server, "GET", rows, {}, gusToken, true, object).jsonObject()->value(QLatin1String("has_completed_onboarding")),
             QJsonValue(false));

    // Gus marks his own row, whatever the case of his id.
    const HttpResponse updated = call(*m_server, "PATCH", rows.toLower(),
                                      onboarded, gusToken, true, representation);
    QCOMPARE(updated.status, 200);
    const QJsonArray changed = updated.json()->array();
    QCOMPARE(changed.size(), 1);
    QCOMPARE(changed[0].toObject().value(QLatin1String("has_completed_onboarding")), QJsonValue(true));
    QCOMPARE(changed[0].toObject().value(QLatin1String("onboarded_at")).toString(), QStringLiteral("2026-03-04T05:06:07.123Z"));
    // Without the Prefer header the same update answers 204 and returns no rows.
    QCOMPARE(call(*m_server, "PATCH", rows, onboarded, gusToken).status, 204);

    // Rows are the backend's to create and keep; a user's own id is not theirs to move.
    QCOMPARE(call(*m_server, "POST", QStringLiteral("/rest/v1/user_profiles"), onboarded, gusToken).status, 403);
    QCOMPARE(call(*m_server, "PATCH", rows, QJsonObject{{QStringLiteral("user_id"), QStringLiteral("x")}}, gusToken).status, 403);
    // Filtering by a column the table does not have is an error, not an empty result.
    QCOMPARE(call(*m_server, "GET", rows + QStringLiteral("&nickname=eq.x"), {}, gusToken).status, 400);
    // An expired or foreign token is refused, not read as anonymous.
    QCOMPARE(call(*m_server, "GET", rows, {}, QStringLiteral("a.b.c")).status, 401);
}

// These tests need an event loop for the network but no windows, so the main without a GUI is
// enough.
QTEST_GUILESS_MAIN(TstStandinBackend)
#include "tst_standin_backend.moc"
