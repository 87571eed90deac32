// The real account client against the in-process stand-in over HTTP, and its requests as sent.
#include "FakeTokenRefresher.h"
#include "ForeignListener.h"
#include "LogCapture.h"
#include "account/AccountService.h"
#include "account/BackendSettings.h"
#include "account/AuthApiClient.h"
#include "account/TokenStore.h"
#include "account/UserProfileService.h"
#include "ai/AIClient.h"
#include "usage/UsageStatsService.h"
#include "net/Postgrest.h"
#include "net/QtHttpTransport.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakeSecureStore.h"
#include "platform/linux/ProcNetListeners.h"
#include "StandinServer.h"

#include <QDir>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <QCoro/QCoroTask>

using namespace std::chrono_literals;

namespace {
// The service part of the key that stored() looks up. It must equal the name the account code
// writes under, or the lookups come back empty.
const QString kService = QStringLiteral("rez.uroridezev.adu");

// How a call ended, as plain values a test can compare. Exactly one of value and error is set;
// errorCase stays -1 unless an AuthError was thrown.
template <typename T>
struct Result {
    std::optional<T> value;
    std::optional<QString> error;
    int errorCase = -1;
};

// Turns a thrown error into a Result inside the coroutine, so a refused call does not end the test
// by an exception. AuthError is caught first to keep its case; other exceptions leave only a text.
template <typename T>
QCoro::Task<Result<T>> attempt(QCoro::Task<T> task)
{
    Result<T> r;
    try {
        r.value = co_await std::move(task);
    } catch (const AuthError &e) {
        r.error = e.errorDescription();
        r.errorCase = e.errorCase();
    } catch (const std::exception &e) {
        r.error = AuthError::describe(e);
    }
    co_return r;
}

// The same for tasks without a result: value is true on success, because there is no optional of
// void to fill.
QCoro::Task<Result<bool>> attemptVoid(QCoro::Task<void> task)
{
    Result<bool> r;
    try {
        co_await std::move(task);
        r.value = true;
    } catch (const AuthError &e) {
        r.error = e.errorDescription();
        r.errorCase = e.errorCase();
    } catch (const std::exception &e) {
        r.error = AuthError::describe(e);
    }
    co_return r;
}

// Blocks the test until the task ends, but runs an event loop meanwhile, which the network replies
// and the coroutine need to make progress.
template <typename T>
Result<T> run(QCoro::Task<T> task)
{
    return QCoro::waitFor(attempt<T>(std::move(task)));
}
Result<bool> runVoid(QCoro::Task<void> task)
{
    return QCoro::waitFor(attemptVoid(std::move(task)));
}

// One app's worth of account objects over one secret store.
struct Account {
    // Each object gets pointers to the ones before it. The transport, clock and store belong to
    // the test and must outlive the Account.
    Account(HttpTransport *transport, const QString &backend, const QString &key, Clock *clock, FakeSecureStore *store)
        : tokenStore(store), api(transport, backend, key, clock), service(&tokenStore, &api, clock),
          tables(transport, backend, key), profiles(&tables, &service, clock)
    {
    }
    // The order of these members matters: service points at tokenStore and api, and profiles at
    // tables and service. They are built from top to bottom and destroyed in reverse, so no object
    // outlives one it points to.
    TokenStore tokenStore;
    AuthApiClient api;
    AccountService service;
    PostgrestClient tables;
    UserProfileService profiles;
};
} // namespace

class TstAccountHttp : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void signUpProfileAndOnboarding();
    void secondUserSeesNoRowOfTheFirst();
    void signInRestoreRefreshSignOut();
    void refusedRefreshSignsOutCleanly();
    void outageKeepsTokens();
    void confirmationAndResend();
    void recoveryLinkAndNewPassword();
    void proxyRefusalRenewsOnceAndResends();
    void connectionKeptByAnotherUserGetsNothing();
    void requestsAsSent();
    void profileRequestsAsSent();

private:
    // Builds a fresh client over the shared store, clock and transport; an empty backend means
    // m_server.
    std::unique_ptr<Account> account(const QString &backend = {});
    // Reads the store's items directly, so it adds nothing to the recorded store calls. A missing
    // entry gives an empty string.
    QString stored(const QString &account) const
    {
        return QString::fromUtf8(m_store->items.value(FakeSecureStore::key(kService, account)));
    }
    QString linkToken(const QString &dir, const QString &address, const QString &host) const;

    // Declared first and so destroyed last: both servers write their mail below this directory.
    QTemporaryDir m_dir;
    std::unique_ptr<standin::Server> m_server;
    std::unique_ptr<standin::Server> m_confirming;
    std::unique_ptr<QNetworkAccessManager> m_nam;
    // Holds a plain pointer to m_nam and is declared after it, so it is destroyed first.
    std::unique_ptr<QtHttpTransport> m_transport;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeSecureStore> m_store;
    // Makes each address new: the servers run through all tests and remember earlier users, so a
    // repeated address would be refused as already registered.
    int m_users = 0;
};

void TstAccountHttp::initTestCase()
{
    QVERIFY(m_dir.isValid());
    standin::Server::Options options;
    options.secret = "account-test-secret";
    options.keepAliveSeconds = 1;
    options.fastPasswordHashing = true;
    // Each server gets its own outbox, so the mail of one is not found when a test searches the
    // other's.
    options.outboxDir = (m_dir.path() + QStringLiteral("/outbox")).toStdString();
    m_server = std::make_unique<standin::Server>(options);
    QVERIFY2(m_server->start(), m_server->error().c_str());
    // The second server differs from the first in two options only: it wants the address confirmed
    // before a sign-in, and it has another outbox.
    options.confirmEmail = true;
    options.outboxDir = (m_dir.path() + QStringLiteral("/outbox-confirming")).toStdString();
    m_confirming = std::make_unique<standin::Server>(options);
    QVERIFY2(m_confirming->start(), m_confirming->error().c_str());
    m_nam = std::make_unique<QNetworkAccessManager>();
    m_transport = std::make_unique<QtHttpTransport>(m_nam.get());
}

void TstAccountHttp::cleanupTestCase()
{
    m_server->stop();
    m_confirming->stop();
}

void TstAccountHttp::init()
{
    // Virtual time from the real now: the stand-in judges expiry by its own clock.
    m_clock = std::make_unique<FakeClock>(QDateTime::currentDateTimeUtc());
    // A new empty store for each test means that nobody is signed in at its start.
    m_store = std::make_unique<FakeSecureStore>();
    // A scripted fault that one test set and did not use up must not hit the next one.
    m_server->clearScripts();
}

void TstAccountHttp::cleanup()
{
    // The Account objects are locals of the test function and are gone by now, so none still
    // points at the store.
    m_store.reset();
}

// Calling this twice in a test plays a second run of the app: the new objects know nothing in
// memory, but find what the first left in m_store. The key is that of m_server even when another
// backend is given.
std::unique_ptr<Account> TstAccountHttp::account(const QString &backend)
{
    return std::make_unique<Account>(m_transport.get(),
                                     backend.isEmpty() ? QString::fromStdString(m_server->baseUrl()) : backend,
                                     QString::fromStdString(m_server->publicKey()), m_clock.get(), m_store.get());
}

// Finds the token in the newest mail to address whose link has the given host; a null string means
// there was none.
QString TstAccountHttp::linkToken(const QString &dir, const QString &address, const QString &host) const
{
    static const QRegularExpression link(QStringLiteral("quorvane://(\\S+)\\?token_hash=([A-Za-z0-9_-]+)"));
    QString token;
    // QDir::Time sorts newest first and Reversed turns that round, so the oldest mail comes first
    // and a later match overwrites an earlier one.
    for (const QFileInfo &f : QDir(dir).entryInfoList({QStringLiteral("*.eml")}, QDir::Files, QDir::Time | QDir::Reversed)) {
        QFile file(f.filePath());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString mail = QString::fromUtf8(file.readAll());
        // The line break is part of the comparison, so a longer address that begins with the same
        // text does not match. The To line must open the mail.
        if (!mail.startsWith(QStringLiteral("To: ") + address + u'\n'))
            continue;
        const QRegularExpressionMatch m = link.match(mail);
        if (m.hasMatch() && m.captured(1) == host)
            token = m.captured(2);
    }
    return token;
}

void TstAccountHttp::signUpProfileAndOnboarding()
{
    auto a = account();
    const QString email = QStringLiteral("first-%1@example.test").arg(++m_users);
    const auto user = run(a->service.signUp(email, QStringLiteral("secret1")));
    QVERIFY2(user.value, qPrintable(user.error.value_or(QString())));
    // The id equals its own upper-case form, so the service hands out ids already in upper case.
    QCOMPARE(user.value->id, user.value->id.toUpper());
    QCOMPARE(user.value->email, std::optional<QString>(email));
    QVERIFY(!stored(QStringLiteral("supabase-access-token")).isEmpty());
    QVERIFY(!stored(QStringLiteral("supabase-refresh-token")).isEmpty());

    // The row exists from sign-up, not onboarded; marking it sticks.
    const auto before = run(a->profiles.fetchProfile(user.value->id));
    // There are two levels here: the outer value says the request succeeded, the inner one that a
    // row was found. Both must hold before the profile is read.
    QVERIFY2(before.value && *before.value, qPrintable(before.error.value_or(QStringLiteral("no row"))));
    QVERIFY(!(*before.value)->hasCompletedOnboarding);
    // The row may keep the id in another letter case than the service does, so it is raised before
    // comparing.
    QCOMPARE((*before.value)->userId.toUpper(), user.value->id);
    QVERIFY(runVoid(a->profiles.completeOnboarding(user.value->id)).value);
    const auto after = run(a->profiles.fetchProfile(user.value->id));
    QVERIFY((*after.value)->hasCompletedOnboarding);
    QVERIFY((*after.value)->onboardedAt);

    // The same address again is refused in the user's words.
    auto b = account();
    const auto again = run(b->service.signUp(email, QStringLiteral("secret1")));
    QCOMPARE(again.errorCase, int(AuthError::emailAlreadyInUse));
}

void TstAccountHttp::secondUserSeesNoRowOfTheFirst()
{
    auto a = account();
    const auto first = run(a->service.signUp(QStringLiteral("owner-%1@example.test").arg(++m_users), QStringLiteral("secret1")));
    QVERIFY(first.value);
    FakeSecureStore otherStore;
    // Swaps the contents and not the pointer: accounts hold the address of *m_store, so B starts
    // from an empty store in that same object while A's tokens are put aside.
    std::swap(*m_store, otherStore);
    auto b = account();
    const auto second = run(b->service.signUp(QStringLiteral("other-%1@example.test").arg(++m_users), QStringLiteral("secret2")));
    QVERIFY(second.value);
    // B asks for A's row with B's token: no row, and marking it changes nothing.
    const auto peek = run(b->profiles.fetchProfile(first.value->id));
    // The request itself succeeds. A foreign row looks like a missing one: a value that holds an
    // empty optional, not an error.
    QVERIFY2(peek.value, qPrintable(peek.error.value_or(QString())));
    QVERIFY(!*peek.value);
    const auto mark = runVoid(b->profiles.completeOnboarding(first.value->id));
    // An update that reached no row must count as a failure, or B would believe it had been saved.
    QVERIFY(mark.error);
    // Puts A's tokens back before A asks again.
    std::swap(*m_store, otherStore);
    // Asked as the owner, since B could not see the row even if its update had gone through.
    const auto own = run(a->profiles.fetchProfile(first.value->id));
    QVERIFY(!(*own.value)->hasCompletedOnboarding);
}

void TstAccountHttp::signInRestoreRefreshSignOut()
{
    const QString email = QStringLiteral("cycle-%1@example.test").arg(++m_users);
    {
        // Lives in its own block, so nothing held in memory is left when b starts from the store.
        auto a = account();
        QVERIFY(run(a->service.signUp(email, QStringLiteral("secret1"))).value);
        QCOMPARE(run(a->service.signIn(email, QStringLiteral("wrong-password"))).errorCase, int(AuthError::invalidCredentials));
        QVERIFY(run(a->service.signIn(email, QStringLiteral("secret1"))).value);
    }
    // A new process restores from the store with one GET /user.
    auto b = account();
    // Read before the restore, to show afterwards that a token still valid is kept and not
    // renewed.
    const QString access = stored(QStringLiteral("supabase-access-token"));
    const auto restored = run(b->service.restoreSession());
    QVERIFY(restored.value && *restored.value);
    QCOMPARE((*restored.value)->email, std::optional<QString>(email));
    QCOMPARE(stored(QStringLiteral("supabase-access-token")), access);
    // A forced renewal rotates both tokens and writes them through.
    const QString refresh = stored(QStringLiteral("supabase-refresh-token"));
    const auto renewed = run(b->service.refreshToken());
    // The outer value means that nothing was thrown, the inner one that there is a token; hence
    // the double dereference below.
    QVERIFY(renewed.value && *renewed.value);
    QCOMPARE(**renewed.value, stored(QStringLiteral("supabase-access-token")));
    // A refresh token serves once, so the stored one must have been replaced. Keeping the old one
    // would make the next renewal fail.
    QVERIFY(stored(QStringLiteral("supabase-refresh-token")) != refresh);
    // Sign-out ends the session on the server too.
    const QString lastAccess = stored(QStringLiteral("supabase-access-token"));
    // The access token was copied just before, because sign-out empties the store.
    QVERIFY(runVoid(b->service.signOut()).value);
    QVERIFY(m_store->items.isEmpty());
    auto c = account();
    // Goes to the API directly and not through the service, so the server itself judges the old
    // token. It must refuse it although its lifetime has not run out.
    QCOMPARE(run(c->api.getUser(lastAccess)).error.has_value(), true);
}

void TstAccountHttp::refusedRefreshSignsOutCleanly()
{
    auto a = account();
    QVERIFY(run(a->service.signUp(QStringLiteral("refused-%1@example.test").arg(++m_users), QStringLiteral("secret1"))).value);
    // Kept before the renewal below, which uses it up on the server.
    const QString spent = stored(QStringLiteral("supabase-refresh-token"));
    QVERIFY(run(a->service.refreshToken()).value);
    // Another process left the spent refresh token and a refused access token behind.
    m_store->items.insert(FakeSecureStore::key(kService, QStringLiteral("supabase-access-token")), "not-a-token");
    // With this pair neither way is left: the access token is no token at all, and the refresh
    // token has been taken once.
    m_store->items.insert(FakeSecureStore::key(kService, QStringLiteral("supabase-refresh-token")), spent.toUtf8());
    auto b = account();
    const auto restored = run(b->service.restoreSession());
    QVERIFY2(restored.value, qPrintable(restored.error.value_or(QString())));
    // This ends as "nobody is signed in" and not as an error: the outer value is set, the inner
    // one empty.
    QVERIFY(!*restored.value);
    // The refused tokens are removed, so the next start does not try them again.
    QVERIFY(m_store->items.isEmpty());
}

void TstAccountHttp::outageKeepsTokens()
{
    auto a = account();
    QVERIFY(run(a->service.signUp(QStringLiteral("outage-%1@example.test").arg(++m_users), QStringLiteral("secret1"))).value);
    // A copy of the whole store, so that a removed, changed or added entry would show in the later
    // comparison.
    const auto itemsBefore = m_store->items;
    // Nothing listens there any more.
    standin::Server gone;
    // Started only to get a real address that was free, then stopped, so connecting to it is
    // refused.
    QVERIFY(gone.start());
    const QString deadURL = QString::fromStdString(gone.baseUrl());
    gone.stop();
    auto b = account(deadURL);
    const auto restored = run(b->service.restoreSession());
    // Restore reports the outage instead of calling the user signed out, since an unreachable
    // server says nothing about the tokens.
    QCOMPARE(restored.errorCase, int(AuthError::networkError));
    QVERIFY(restored.error->contains(QStringLiteral("network")));
    QCOMPARE(m_store->items, itemsBefore);
    // A 503 on the refresh grant keeps them too.
    m_server->script("/auth/v1/token", {standin::Fault::reply(503)});
    auto c = account();
    // Here the renewal does not throw: it returns an empty optional, meaning no new token.
    // Contrast the refused refresh in refusedRefreshSignsOutCleanly, which clears the store.
    QVERIFY(!run(c->service.refreshToken()).value->has_value());
    QCOMPARE(m_store->items, itemsBefore);
}

void TstAccountHttp::confirmationAndResend()
{
    // Built by hand because account() passes m_server's key, while this test talks to the server
    // that wants confirmation.
    Account a(m_transport.get(), QString::fromStdString(m_confirming->baseUrl()),
              QString::fromStdString(m_confirming->publicKey()), m_clock.get(), m_store.get());
    const QString email = QStringLiteral("confirm-%1@example.test").arg(++m_users);
    const auto out = run(a.service.signUp(email, QStringLiteral("secret1")));
    // The sign-up did reach the server, but without a session there is no user to return, so the
    // service reports it as an error whose text tells the user what to do.
    QCOMPARE(out.errorCase, int(AuthError::unknown));
    QCOMPARE(*out.error, QStringLiteral("Please check your email to confirm your account"));
    QVERIFY(m_store->items.isEmpty());
    QVERIFY(runVoid(a.service.resendConfirmation(email)).value);
    // The right password is refused as long as the address is unconfirmed.
    const auto early = run(a.service.signIn(email, QStringLiteral("secret1")));
    QVERIFY(early.error);
    // Either sign of mail will do: a confirmation link for this address, or at least two mails in
    // this outbox, one from the sign-up and one from the resend.
    QVERIFY(!linkToken(m_dir.path() + QStringLiteral("/outbox-confirming"), email, QStringLiteral("email-confirmed")).isNull() ||
            QDir(m_dir.path() + QStringLiteral("/outbox-confirming")).entryList({QStringLiteral("*.eml")}).size() >= 2);
}

void TstAccountHttp::recoveryLinkAndNewPassword()
{
    const QString email = QStringLiteral("recover-%1@example.test").arg(++m_users);
    {
        auto a = account();
        QVERIFY(run(a->service.signUp(email, QStringLiteral("secret1"))).value);
        // Leaves the store empty, so the token checks further down show what the recovery itself
        // wrote.
        QVERIFY(runVoid(a->service.signOut()).value);
    }
    auto b = account();
    QVERIFY(runVoid(b->service.resetPassword(email)).value);
    const QString hash = linkToken(m_dir.path() + QStringLiteral("/outbox"), email, QStringLiteral("reset-password"));
    QVERIFY(!hash.isEmpty());
    // A wrong hash is refused and does not use up the real one, which is tried next.
    QCOMPARE(run(b->service.verifyRecoveryToken(QStringLiteral("0000000000000000deadbeef"))).error.has_value(), true);
    const auto verified = run(b->service.verifyRecoveryToken(hash));
    QVERIFY2(verified.value, qPrintable(verified.error.value_or(QString())));
    QCOMPARE(verified.value->email, std::optional<QString>(email));
    // Works although the store is empty: b still holds the session of the link in memory, so the
    // same object must do both steps.
    QVERIFY(runVoid(b->service.updatePassword(QStringLiteral("brand-new-pass"))).value);
    // The link's session signed nobody in and left nothing in the store.
    QVERIFY(stored(QStringLiteral("supabase-access-token")).isEmpty());
    QVERIFY(stored(QStringLiteral("supabase-refresh-token")).isEmpty());
    // A verified link allows a new password but does not make its user the current one.
    QVERIFY(!b->service.currentUser());
    // The link is spent; the new password signs in, the old one no longer.
    QVERIFY(run(b->service.verifyRecoveryToken(hash)).error);
    // A fresh client, so the sign-ins below do not lean on the recovery session that b held.
    auto c = account();
    QCOMPARE(run(c->service.signIn(email, QStringLiteral("secret1"))).errorCase, int(AuthError::invalidCredentials));
    QVERIFY(run(c->service.signIn(email, QStringLiteral("brand-new-pass"))).value);
}

void TstAccountHttp::proxyRefusalRenewsOnceAndResends()
{
    auto a = account();
    QVERIFY(run(a->service.signUp(QStringLiteral("proxy-%1@example.test").arg(++m_users), QStringLiteral("secret1"))).value);
    // Compared at the end: a changed refresh token proves that a renewal took place.
    const QString refresh = stored(QStringLiteral("supabase-refresh-token"));
    FakePreferences prefs;
    prefs.setString(QString::fromLatin1(AIClient::baseURLKey), QString::fromStdString(m_server->baseUrl()));
    UsageStatsService usage(&prefs);
    AIClient::Environment env;
    env.clock = m_clock.get();
    env.defaults = &prefs;
    env.usage = &usage;
    // The two lambdas below keep this plain pointer, so a must outlive client; client is declared
    // later and is destroyed first.
    AccountService *session = &a->service;
    // The third argument is what the client calls to renew when its token is refused.
    AIClient client(&a->tokenStore, m_transport.get(), [session] { return session->refreshToken(); }, env);
    // Supplies the token from the running session, so the client need not read the store for each
    // request.
    client.setAccessTokenProvider([session] { return session->accessToken(); });
    // The proxy refuses the first attempt; the client renews once and sends again.
    m_server->script("/api/improve-text", {standin::Fault::reply(401, R"({"error":"Unauthorized"})")});
    // Drops the record of the sign-up's writes, so the final comparison sees just what the improve
    // call caused.
    m_store->calls.clear();
    const QString text = QStringLiteral("this is a test");
    // The lambda captures by reference, and its coroutine uses those captures after each
    // suspension. This holds because the lambda lives until the end of the full expression, and
    // waitFor returns only when the task is done.
    const auto answer = QCoro::waitFor([&]() -> QCoro::Task<std::optional<QString>> {
        try {
            const QString r = co_await client.improveText(text, QStringLiteral("English"), std::nullopt);
            co_return std::optional<QString>(r);
        } catch (const std::exception &) {
            co_return std::optional<QString>();
        }
    }());
    // The value is empty if improveText threw, so this shows that the 401 did not reach the
    // caller.
    QVERIFY(answer);
    QVERIFY(stored(QStringLiteral("supabase-refresh-token")) != refresh);
    // The token came from memory: the only store traffic is the renewal's write-through.
    QCOMPARE(m_store->calls, (QStringList{"write:supabase-access-token", "write:supabase-refresh-token"}));
}

// Another user's server answered an unchecked request on the configured port and keeps that
// connection open after giving up the port; the user's server then starts there. Sign-up, password
// sign-in, restore, refresh and an improve all reach the user's server; the kept connection gets none.
void TstAccountHttp::connectionKeptByAnotherUserGetsNothing()
{
    // Only root can start a listener under another user's id; without that the test would prove
    // nothing, so it is skipped.
    if (!ForeignListener::possible())
        QSKIP("needs root to listen as another user");
    ForeignListener foreign(ForeignListener::Mode::keepingConnections);
    QVERIFY(foreign.start());
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(foreign.port());
    // A manager of its own, so the one connection it can have open to this port is the one made
    // here.
    QNetworkAccessManager session;
    {
        // As a request without the owner check would: the session keeps the connection.
        std::unique_ptr<QNetworkReply> warmUp(session.post(QNetworkRequest(QUrl(base + QStringLiteral("/api/warm-up"))),
                                                           QByteArray()));
        // Set up after post(), which is early enough: the reply finishes from the event loop, and
        // that first runs in wait().
        QSignalSpy finished(warmUp.get(), &QNetworkReply::finished);
        QVERIFY(finished.wait(30000));
        QCOMPARE(warmUp->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
    }
    // Gives up the port but keeps the accepted connection. It must come before ours starts, since
    // that server binds the same port.
    QVERIFY(foreign.closeListener());
    standin::Server::Options options;
    options.port = foreign.port();
    options.secret = "kept-connection-secret";
    options.fastPasswordHashing = true;
    standin::Server ours(options);
    QVERIFY2(ours.start(), ours.error().c_str());

    // Uses the very session that holds the old connection; a new one would have nothing to reuse
    // and the test would pass for no reason.
    QtHttpTransport transport(&session);
    ProcNetListeners listeners;
    // Gives the transport the means to look up who listens on a local port; without it the owner
    // check has no source.
    transport.setLocalListeners(&listeners);
    Account a(&transport, base, QString::fromStdString(ours.publicKey()), m_clock.get(), m_store.get());
    const QString email = QStringLiteral("kept@example.test");
    const QString password = QStringLiteral("kept-password");
    QVERIFY(run(a.service.signUp(email, password)).value);
    const auto signedIn = run(a.service.signIn(email, password));
    QVERIFY2(signedIn.value, qPrintable(signedIn.error.value_or(QString())));
    // Starts with empty memory, so its restore must take a's tokens from the shared store and ask
    // the server.
    Account b(&transport, base, QString::fromStdString(ours.publicKey()), m_clock.get(), m_store.get());
    const auto restored = run(b.service.restoreSession());
    QVERIFY(restored.value && *restored.value);
    QVERIFY(run(b.service.refreshToken()).value);
    FakePreferences prefs;
    prefs.setString(QString::fromLatin1(AIClient::baseURLKey), base);
    UsageStatsService usage(&prefs);
    AIClient::Environment env;
    env.clock = m_clock.get();
    env.defaults = &prefs;
    env.usage = &usage;
    // No way to renew is given, so the improve must succeed with the token that b's refresh has
    // just stored.
    AIClient client(&b.tokenStore, &transport, {}, env);
    const QString text = QStringLiteral("the selected text stays mine");
    const auto improved = QCoro::waitFor([&]() -> QCoro::Task<QString> {
        try {
            co_return co_await client.improveText(text, QStringLiteral("English"), std::nullopt);
        } catch (const std::exception &e) {
            // Turns an exception into text, so that the check below can print why the call failed.
            co_return QStringLiteral("failed: ") + QString::fromUtf8(e.what());
        }
    }());
    QVERIFY2(!improved.startsWith(QLatin1String("failed")), qPrintable(improved));

    // The kept connection saw the unchecked warm-up and nothing after it.
    const QByteArray received = foreign.received();
    QVERIFY2(received.startsWith("+POST /api/warm-up HTTP/1.1\r\n"), received.constData());
    // A request line ends in this text, so a count of 1 means that one request arrived, the
    // warm-up.
    QCOMPARE(received.count("HTTP/1.1\r\n"), 1);
    // Both sides are compared in lower case, because header names may be sent in any case. The
    // list covers the token header, the refresh body and what the user typed or selected.
    for (const QString &secret : {QStringLiteral("authorization"), QStringLiteral("refresh_token"), password, email, text})
        QVERIFY2(!received.toLower().contains(secret.toLower().toUtf8()), received.constData());
    ours.stop();
}

void TstAccountHttp::requestsAsSent()
{
    // The app's built-in default is the stand-in's key.
    QCOMPARE(QString::fromLatin1(BackendSettings::defaultPublicKey()), QString::fromStdString(standin::Server::defaultPublicKey()));
    FakeHttpTransport fake;
    AuthApiClient api(&fake, QStringLiteral("https://project.example.co"), QStringLiteral("pk"), m_clock.get());
    // The answer is queued before the call, as the fake transport has no server behind it.
    fake.respondJson(200, QJsonObject{{"id", "6f1c2a34-9b1d-4e8a-8f00-0000000000ab"}});
    QVERIFY(runVoid(api.updatePassword(QStringLiteral("tok"), QStringLiteral("n3w \"pass\""))).value);
    const HttpRequest &put = fake.lastRequest();
    QCOMPARE(put.method, QByteArray("PUT"));
    QCOMPARE(put.url.toString(), QStringLiteral("https://project.example.co/auth/v1/user"));
    // The quotes inside the password are escaped as JSON wants: n3w "pass" is sent with a
    // backslash before each quote.
    QCOMPARE(put.body, QByteArray("{\"password\":\"n3w \\\"pass\\\"\"}"));
    QCOMPARE(put.header("apikey"), QByteArray("pk"));
    QCOMPARE(put.header("Authorization"), QByteArray("Bearer tok"));

    // Both error shapes reach mapError with the server's words; a 503 without words gets ours.
    fake.respondJson(400, QJsonObject{{"error", "invalid_grant"}, {"error_description", "Invalid Refresh Token: Already Used"}});
    // In this shape the readable text is in error_description; the short code in error must not be
    // shown in its place.
    const auto grant = run(api.refreshSession(QStringLiteral("r")));
    QCOMPARE(*grant.error, QStringLiteral("Invalid Refresh Token: Already Used"));
    fake.respondJson(400, QJsonObject{{"code", 400}, {"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}});
    // The other shape has its text in msg, and its numeric code must not get in the way.
    QCOMPARE(*run(api.signInWithPassword(QStringLiteral("e"), QStringLiteral("p"))).error, QStringLiteral("Invalid login credentials"));
    // An empty body leaves no words to pass on, so the message is built from the status.
    fake.respond(HttpResponse{503, {}, {}});
    QCOMPARE(*run(api.getUser(QStringLiteral("t"))).error, QStringLiteral("Request failed (status 503)."));
    // No response at all: the text names the timeout, and by the mapError table such a text
    // becomes a network error.
    fake.fail(NetworkError::timedOut);
    QCOMPARE(*run(api.getUser(QStringLiteral("t"))).error, QStringLiteral("The network request timed out."));
    // Index 2 is the third request: 0 was the password change, 1 the refresh, 2 the password
    // sign-in.
    QCOMPARE(fake.requests.at(2).url.query(QUrl::FullyDecoded), QStringLiteral("grant_type=password"));
}

void TstAccountHttp::profileRequestsAsSent()
{
    FakeHttpTransport fake;
    PostgrestClient tables(&fake, QStringLiteral("https://project.example.co"), QStringLiteral("pk"));
    FakeTokenRefresher session;
    session.currentToken = QStringLiteral("tok");
    UserProfileService profiles(&tables, &session, m_clock.get());
    const QString id = QStringLiteral("6f1c2a34-9b1d-4e8a-8f00-0000000000ab");

    // The update gets its changed rows back as an array; one row means that it was saved.
    fake.respondJson(200, QJsonArray{QJsonObject{{"id", "p"}, {"user_id", id}, {"has_completed_onboarding", true}}});
    QVERIFY(runVoid(profiles.completeOnboarding(id)).value);
    const HttpRequest patch = fake.lastRequest();
    QCOMPARE(patch.method, QByteArray("PATCH"));
    // The id was passed in lower case but is sent in upper case, the form the app uses throughout.
    QCOMPARE(patch.url.query(QUrl::FullyDecoded), QStringLiteral("user_id=eq.") + id.toUpper());
    // Asks the server to return the changed rows. Without it an update that matched no row could
    // not be told from one that worked.
    QVERIFY(patch.header("Prefer").contains("return=representation"));
    const QJsonObject body = QJsonDocument::fromJson(patch.body).object();
    // QJsonObject lists its keys in sorted order. Naming exactly these three shows that no other
    // column is overwritten.
    QCOMPARE(body.keys(), (QStringList{"has_completed_onboarding", "onboarded_at", "updated_at"}));
    QCOMPARE(body.value("has_completed_onboarding"), QJsonValue(true));
    // The time comes from the injected clock, in UTC with milliseconds, so it can be compared
    // exactly.
    QCOMPARE(body.value("onboarded_at").toString(), m_clock->now().toUTC().toString(Qt::ISODateWithMs));

    // A PATCH that matched no row saved nothing: a failure.
    fake.respondJson(200, QJsonArray{});
    // The status is 200 and still this fails: the empty array is the sign that no row was updated.
    QVERIFY(runVoid(profiles.completeOnboarding(id)).error);

    // Only "no row" is no profile; a 503 and a row that cannot be read are failures.
    fake.respondJson(406, QJsonObject{{"code", "PGRST116"}, {"message", "JSON object requested, multiple (or no) rows returned"}});
    // The 406 with this code is the server's answer when a single object was asked for and no row
    // fits, so it becomes an empty optional and not an error.
    const auto none = run(profiles.fetchProfile(id));
    QVERIFY(none.value && !*none.value);
    fake.respond(HttpResponse{503, {}, {}});
    QVERIFY(run(profiles.fetchProfile(id)).error);
    // The row lacks has_completed_onboarding. It must fail to decode, since taking it for "no
    // profile" would hide a broken answer.
    fake.respondJson(200, QJsonObject{{"id", "p"}, {"user_id", id}});
    QVERIFY(run(profiles.fetchProfile(id)).error);
    // Asks for one object instead of an array, which is why the answers above are objects and a
    // missing row comes as a 406.
    QCOMPARE(fake.lastRequest().header("Accept"), QByteArray("application/vnd.pgrst.object+json"));
    QCOMPARE(fake.lastRequest().header("Authorization"), QByteArray("Bearer tok"));

    // Nobody signed in: nothing is sent.
    session.currentToken.reset();
    // Counted before the call: the fetch must fail before it reaches the transport, so the count
    // stays the same.
    const size_t sent = fake.requests.size();
    QVERIFY(run(profiles.fetchProfile(id)).error);
    QCOMPARE(fake.requests.size(), sent);
}

// A QCoreApplication is enough here: it gives the event loop that the network code and waitFor run
// on, without a display.
QTEST_GUILESS_MAIN(TstAccountHttp)
#include "tst_account_http.moc"
