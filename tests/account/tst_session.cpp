/*
 * Drives AccountService through restoring, renewing, signing in and out, and password recovery,
 * with a fake clock, secure store and auth API beneath it. A test seeds the store directly or
 * signs in first, sets the faults it wants on the fakes, and runs a service coroutine through
 * start(), whose outcome holds done, a value or an error. It then compares that outcome with the
 * requests the API recorded and the entries left in the store. Time moves when a test moves the
 * clock, so renewals happen at exact seconds. A closed gate holds requests back, which lets calls
 * overlap in a known order.
 */
#include "FakeAuthApi.h"
#include "LogCapture.h"
#include "Outcome.h"
#include "account/AccountService.h"
#include "account/BackendSettings.h"
#include "account/TokenStore.h"
#include "platform/linux/JsonPreferences.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeSecureStore.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// These names are written out here, not taken from TokenStore. The tests seed entries under them
// and expect a restore to find them, so a renamed entry in the token store shows up as a failing
// test.
const QString kService = QStringLiteral("rez.uroridezev.adu");
const QString kAccess = QStringLiteral("supabase-access-token");
const QString kRefresh = QStringLiteral("supabase-refresh-token");
const QString kBackend = QStringLiteral("supabase-session-backend");

// Builds a token of three dot-separated parts whose middle part carries the given expiry in
// seconds, in unpadded base64url. An exp of 1000 gives the payload {"sub":"s","exp":1000}. The
// last part is a fixed word and not a real signature, so this suits code that reads the expiry
// without verifying the token.
QString jwtWithExp(qint64 exp)
{
    const QByteArray payload = QByteArray(R"({"sub":"s","exp":)") + QByteArray::number(exp) + "}";
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.") +
           QString::fromLatin1(payload.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)) +
           QStringLiteral(".sig");
}
} // namespace

// Qt Test runs init() and cleanup() around each test function and around each data row, so faults,
// recorded calls and stored entries do not carry over from one row to the next.
class TstSession : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();
    void restore_data();
    void restore();
    void concurrentRestoresShareOneRefresh();
    void restoreWithSessionInMemorySurvivesLockedKeyring();
    void borrowedTokenIsRenewedAheadOfExpiry();
    void timerRenewsAheadOfExpiry();
    void refusedRenewalEndsTheSession();
    void forcedRefreshAfterRejection();
    void signInWritesTokensBeforeUser();
    void signInWithLockedKeyring();
    void signUpAwaitingConfirmation();
    void signOutWithFailingApiStillClears();
    void signOutWithLockedKeyringIsReported();
    void verify_data();
    void verify();
    void updatePasswordUsesTheSession();
    void refreshTokenNeverPresentedTwice_data();
    void refreshTokenNeverPresentedTwice();
    void everyEndOfASessionIsAnnounced();
    void storedSessionOfAnotherServerIsNotSent_data();
    void storedSessionOfAnotherServerIsNotSent();

private:
    // An absent entry reads as "-", the same mark the data tables use for no token, so a row can
    // expect a missing entry with a plain comparison.
    QString stored(const QString &account) const
    {
        return QString::fromUtf8(m_store->items.value(FakeSecureStore::key(kService, account), "-"));
    }
    // Inserts into the fake's items directly, past TokenStore. It therefore writes no backend
    // entry beside the tokens; a test that needs one stores it itself.
    void store(const QString &account, const QString &value)
    {
        m_store->items.insert(FakeSecureStore::key(kService, account), value.toUtf8());
    }

    // Declared in order of dependency: members are destroyed in reverse, so the service goes
    // before the API, token store, store and clock that it reaches through raw pointers.
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeSecureStore> m_store;
    std::unique_ptr<TokenStore> m_tokenStore;
    std::unique_ptr<FakeAuthApi> m_api;
    std::unique_ptr<AccountService> m_service;
};

// Builds the stack from the bottom up, because each layer takes raw pointers to the ones below it.
void TstSession::init()
{
    m_clock = std::make_unique<FakeClock>();
    m_store = std::make_unique<FakeSecureStore>();
    m_tokenStore = std::make_unique<TokenStore>(m_store.get());
    m_api = std::make_unique<FakeAuthApi>();
    FakeClock *clock = m_clock.get();
    // The API reads the same clock as the service, so the expiry of a granted token and the
    // service's view of it agree when a test moves time.
    m_api->nowSecs = [clock] { return clock->now().toSecsSinceEpoch(); };
    m_service = std::make_unique<AccountService>(m_tokenStore.get(), m_api.get(), m_clock.get());
}

// The service must go first, since it points at the API. Both must be gone before the next init()
// replaces the clock and the store, or the old service would be left pointing at destroyed
// objects.
void TstSession::cleanup()
{
    m_service.reset();
    m_api.reset();
}

// A row lists what is stored, which fault is set, the expected outcome, the exact requests in
// order, and what the store holds afterwards. Granted tokens are numbered from 1, so "access-1"
// and "refresh-1" after a restore mean that one refresh went through and was saved.
void TstSession::restore_data()
{
    QTest::addColumn<QString>("access");  // "-": none stored; "expired": a token past its exp
    QTest::addColumn<QString>("refresh"); // "-": none stored
    QTest::addColumn<QString>("userFault");
    QTest::addColumn<QString>("refreshFault");
    QTest::addColumn<bool>("keyringLocked");
    QTest::addColumn<QString>("result"); // "user", "none", "network", "keyring"
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("accessAfter");
    QTest::addColumn<QString>("refreshAfter");

    QTest::newRow("no tokens") << "-" << "-" << "" << "" << false << "none" << QStringList{} << "-" << "-";
    // Without a refresh token there is no session to restore: no request goes out, and the lone
    // access token is left where it is.
    QTest::newRow("only the access token") << "stale" << "-" << "" << "" << false << "none" << QStringList{}
                                           << "stale" << "-";
    QTest::newRow("valid") << "valid" << "r0" << "" << "" << false << "user" << QStringList{"user:valid"} << "valid"
                           << "r0";
    // The user check comes first; its refusal leads to one refresh, and the new pair replaces the
    // old one in the store.
    QTest::newRow("refused access, valid refresh")
        << "stale" << "r0" << "" << "" << false << "user" << QStringList{"user:stale", "refresh:r0"} << "access-1"
        << "refresh-1";
    // The expiry is read from the token itself, so no user request is spent on a token already
    // known to be out of date.
    QTest::newRow("expired access goes straight to refresh")
        << "expired" << "r0" << "" << "" << false << "user" << QStringList{"refresh:r0"} << "access-1" << "refresh-1";
    // Refusing the refresh token is final, so both entries are removed and the result is an
    // ordinary "none", not an error.
    QTest::newRow("refresh refused clears") << "stale" << "r0" << "" << "refused" << false << "none"
                                            << QStringList{"user:stale", "refresh:r0"} << "-" << "-";
    QTest::newRow("refresh already used clears") << "expired" << "r0" << "" << "used" << false << "none"
                                                 << QStringList{"refresh:r0"} << "-" << "-";
    // This refusal concerns the project key and says nothing about the refresh token. Treating it
    // like the refusals above would sign the user out over a configuration error, so the pair
    // stays and a network error is reported.
    QTest::newRow("wrong project key on refresh keeps") << "stale" << "r0" << "" << "badkey" << false << "network"
                                                        << QStringList{"user:stale", "refresh:r0"} << "stale" << "r0";
    // An outage tells nothing about the session. The tokens stay for a later attempt, and no
    // refresh is tried after the failed user check.
    QTest::newRow("503 on user keeps") << "valid" << "r0" << "503" << "" << false << "network"
                                       << QStringList{"user:valid"} << "valid" << "r0";
    QTest::newRow("503 on refresh keeps") << "stale" << "r0" << "" << "503" << false << "network"
                                          << QStringList{"user:stale", "refresh:r0"} << "stale" << "r0";
    QTest::newRow("time-out on refresh keeps") << "expired" << "r0" << "" << "timeout" << false << "network"
                                               << QStringList{"refresh:r0"} << "expired" << "r0";
    // An unreadable store must not be taken for an empty one: the caller gets the keyring error,
    // no request is made and both entries survive.
    QTest::newRow("locked keyring keeps") << "valid" << "r0" << "" << "" << true << "keyring" << QStringList{}
                                          << "valid" << "r0";
}

void TstSession::restore()
{
    QFETCH(QString, access);
    QFETCH(QString, refresh);
    QFETCH(QString, userFault);
    QFETCH(QString, refreshFault);
    QFETCH(bool, keyringLocked);
    QFETCH(QString, result);
    QFETCH(QStringList, calls);
    QFETCH(QString, accessAfter);
    QFETCH(QString, refreshAfter);

    // Ten seconds past its expiry by the fake clock, so the row does not depend on the real time
    // of day.
    const QString expiredToken = jwtWithExp(m_clock->now().toSecsSinceEpoch() - 10);
    // Turns the table's word "expired" into the token built above and passes other words through.
    // It is used for seeding and again for the final comparison, so a kept expired token matches.
    const auto real = [&](const QString &t) { return t == QLatin1String("expired") ? expiredToken : t; };
    if (access != QLatin1String("-"))
        store(kAccess, real(access));
    if (refresh != QLatin1String("-"))
        store(kRefresh, refresh);
    // "valid" is the one access token accepted at the start; "stale" is refused because it is not
    // on this list.
    m_api->validAccessTokens << QStringLiteral("valid");
    if (userFault == QLatin1String("503"))
        m_api->failGetUser = FakeAuthApi::outage();
    // The first two faults carry error codes that condemn the refresh token. "badkey" has an empty
    // code and status 401, and the last two are an outage and a time-out; those three must leave
    // the tokens alone.
    if (refreshFault == QLatin1String("refused"))
        m_api->failRefresh = FakeAuthApi::refusal("refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    else if (refreshFault == QLatin1String("used"))
        m_api->failRefresh = FakeAuthApi::refusal("refresh_token_already_used", "Invalid Refresh Token: Already Used");
    else if (refreshFault == QLatin1String("badkey"))
        m_api->failRefresh = FakeAuthApi::refusal("", "Invalid API key", 401);
    else if (refreshFault == QLatin1String("503"))
        m_api->failRefresh = FakeAuthApi::outage();
    else if (refreshFault == QLatin1String("timeout"))
        m_api->failRefresh = FakeAuthApi::timeout();
    if (keyringLocked)
        m_store->forcedReadStatus = SecureStore::Unavailable;

    const auto out = start(m_service->restoreSession());
    QVERIFY(out->done);
    if (result == QLatin1String("user")) {
        // The outer optional says that the coroutine returned, the inner one whether there is a
        // user. "No session" is thus a returned value holding nothing, distinct from an error,
        // where no value is returned.
        QCOMPARE(out->value, std::optional<std::optional<User>>(m_api->user));
        QCOMPARE(m_service->currentUser(), std::optional<User>(m_api->user));
    } else if (result == QLatin1String("none")) {
        QCOMPARE(out->value, std::optional<std::optional<User>>(std::optional<User>()));
        QVERIFY(!m_service->currentUser());
    } else {
        QVERIFY(out->authError);
        QCOMPARE(int(out->authError->errorCase()),
                 int(result == QLatin1String("network") ? AuthError::networkError : AuthError::keyringUnavailable));
        QVERIFY(!m_service->currentUser());
    }
    // Compares the whole list, so an extra, missing or reordered request fails the row even when
    // the outcome is right.
    QCOMPARE(m_api->calls, calls);
    m_store->forcedReadStatus.reset();
    QCOMPARE(stored(kAccess), real(accessAfter));
    QCOMPARE(stored(kRefresh), refreshAfter);
}

// Overlapping callers must join one restore. If each ran its own, r0 would be sent more than once,
// and a spent refresh token coming back ends the session on the server.
void TstSession::concurrentRestoresShareOneRefresh()
{
    store(kAccess, QStringLiteral("stale"));
    store(kRefresh, QStringLiteral("r0"));
    // Holds the first request, so the two later callers arrive while the restore is still under
    // way.
    m_api->gate.close();
    const auto first = start(m_service->restoreSession());
    const auto second = start(m_service->restoreSession());
    // A borrower arriving meanwhile waits for the same restore.
    const auto borrowed = start(m_service->accessToken());
    QVERIFY(!first->done && !second->done && !borrowed->done);
    m_api->gate.open();
    QVERIFY(first->done && second->done && borrowed->done);
    // Three callers, but one user check and one refresh. The borrower gets access-1, the renewed
    // token, and not the stale one that was stored when it asked.
    QCOMPARE(m_api->calls, (QStringList{"user:stale", "refresh:r0"}));
    QCOMPARE(first->value, std::optional<std::optional<User>>(m_api->user));
    QCOMPARE(second->value, first->value);
    QCOMPARE(borrowed->value, std::optional<std::optional<QString>>(QStringLiteral("access-1")));
}

// Once signed in, the session is held in memory, so a restore needs no store read and must not
// fail because the keyring has since been locked.
void TstSession::restoreWithSessionInMemorySurvivesLockedKeyring()
{
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    m_store->forcedReadStatus = SecureStore::Unavailable;
    m_api->calls.clear();
    const auto out = start(m_service->restoreSession());
    QCOMPARE(out->value, std::optional<std::optional<User>>(m_api->user));
    // The restore still asks the server about the user, with the token from memory.
    QCOMPARE(m_api->calls, QStringList{"user:access-1"});
}

void TstSession::borrowedTokenIsRenewedAheadOfExpiry()
{
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    // Dropping the calls made by the sign-in lets the empty list below prove that the token came
    // from memory.
    m_store->calls.clear();
    // Within the hour: the token in memory, no store read, no request.
    QCOMPARE(start(m_service->accessToken())->value, std::optional<std::optional<QString>>(QStringLiteral("access-1")));
    QVERIFY(m_store->calls.isEmpty());
    m_api->calls.clear();
    // The timer is the usual path; a borrower after a long suspend renews itself.
    m_clock->setWallTime(m_clock->now().addSecs(3600 - 59));
    QCOMPARE(start(m_service->accessToken())->value, std::optional<std::optional<QString>>(QStringLiteral("access-2")));
    // At 3600 - 59 = 3541 seconds, 59 seconds of the token's hour remain. That is inside the
    // renewal margin, so the borrower gets a new token instead of one about to run out.
    QCOMPARE(m_api->calls, QStringList{"refresh:refresh-1"});
    QCOMPARE(stored(kAccess), QStringLiteral("access-2"));
    QCOMPARE(stored(kRefresh), QStringLiteral("refresh-2"));
}

// Brackets the renewal moment: with 61 seconds left nothing is sent, and two seconds later, with
// 59 left, the refresh has gone out.
void TstSession::timerRenewsAheadOfExpiry()
{
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    m_api->calls.clear();
    m_clock->advance(std::chrono::seconds(3600 - 61));
    QVERIFY(m_api->calls.isEmpty());
    m_clock->advance(2s);
    QCOMPARE(m_api->calls, QStringList{"refresh:refresh-1"});
    QCOMPARE(stored(kAccess), QStringLiteral("access-2"));
    // And again for the new session.
    m_clock->advance(std::chrono::seconds(3600));
    // Exactly one more refresh, and with refresh-2: the timer was set again from the new session's
    // expiry, and the rotated token replaced the spent one.
    QCOMPARE(m_api->calls, (QStringList{"refresh:refresh-1", "refresh:refresh-2"}));
}

void TstSession::refusedRenewalEndsTheSession()
{
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    QSignalSpy ended(m_service.get(), &AccountService::sessionEnded);
    m_api->failRefresh = FakeAuthApi::refusal("refresh_token_already_used", "Invalid Refresh Token: Already Used");
    // A full hour passes the renewal point, so the timer runs into the refusal without any caller
    // asking for a token.
    m_clock->advance(std::chrono::seconds(3600));
    QCOMPARE(ended.count(), 1);
    QVERIFY(!m_service->currentUser());
    QCOMPARE(stored(kAccess), QStringLiteral("-"));
    QCOMPARE(stored(kRefresh), QStringLiteral("-"));
    // After the end a borrower gets a returned "no token", not an error, and the refused refresh
    // token is not kept for another try.
    QCOMPARE(start(m_service->accessToken())->value, std::optional<std::optional<QString>>(std::optional<QString>()));
}

void TstSession::forcedRefreshAfterRejection()
{
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    m_api->calls.clear();
    // The token is fresh by its expiry, but the server refused it: renew anyway.
    QCOMPARE(start(m_service->refreshToken())->value, std::optional<std::optional<QString>>(QStringLiteral("access-2")));
    QCOMPARE(m_api->calls, QStringList{"refresh:refresh-1"});
    m_api->failRefresh = FakeAuthApi::outage();
    // When the forced renewal meets an outage, the caller gets no token rather than the one the
    // server has just rejected.
    QCOMPARE(start(m_service->refreshToken())->value, std::optional<std::optional<QString>>(std::optional<QString>()));
    QCOMPARE(stored(kAccess), QStringLiteral("access-2")); // an outage keeps the tokens
}

void TstSession::signInWritesTokensBeforeUser()
{
    LogCapture logs;
    // Counts announcements, not successful calls: signing in again as the same user succeeds below
    // but leaves the count at 1.
    QSignalSpy signedIn(m_service.get(), &AccountService::userSignedIn);
    const auto out = start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")));
    QCOMPARE(out->value, std::optional<User>(m_api->user));
    QCOMPARE(signedIn.count(), 1);
    QCOMPARE(stored(kAccess), QStringLiteral("access-1"));
    QCOMPARE(stored(kRefresh), QStringLiteral("refresh-1"));
    const QStringList auth = logs.messages(QStringLiteral("auth"));
    QVERIFY(auth.indexOf(QStringLiteral("Session tokens saved to the keyring")) <
            auth.indexOf(QStringLiteral("Sign in successful for user: <private>")));
    // Looks at each captured line in every category, since a password or token must not reach the
    // log from any part of the sign-in.
    for (const auto &l : logs.lines())
        QVERIFY(!l.message.contains(QStringLiteral("secret1")) && !l.message.contains(QStringLiteral("access-1")));
    // The same user again is no new sign-in.
    start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")));
    QCOMPARE(signedIn.count(), 1);

    m_api->failSignIn = FakeAuthApi::refusal("invalid_credentials", "Invalid login credentials");
    const auto refused = start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("wrong")));
    QCOMPARE(refused->authError, std::optional<AuthError>(AuthError(AuthError::invalidCredentials)));
}

// A session that cannot be saved is not kept in memory either: the sign-in fails as a whole with
// the keyring error and no user is set.
void TstSession::signInWithLockedKeyring()
{
    m_store->forcedWriteStatus = SecureStore::Unavailable;
    const auto out = start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")));
    QCOMPARE(out->authError, std::optional<AuthError>(AuthError(AuthError::keyringUnavailable)));
    QVERIFY(!m_service->currentUser());
}

// The account was created but there is no session yet. The caller receives this as an error
// carrying the text to show, while the log must record a success.
void TstSession::signUpAwaitingConfirmation()
{
    LogCapture logs;
    m_api->signUpNeedsConfirmation = true;
    const auto out = start(m_service->signUp(QStringLiteral("a@example.com"), QStringLiteral("secret1")));
    QCOMPARE(out->authError,
             std::optional<AuthError>(AuthError(AuthError::unknown, QStringLiteral("Please check your email to confirm your account"))));
    QVERIFY(m_store->items.isEmpty());
    QVERIFY(!m_service->currentUser());
    QVERIFY(logs.contains(QStringLiteral("Sign up successful, awaiting email confirmation")));
    QVERIFY(!logs.messages().join('\n').contains(QStringLiteral("Sign up failed")));
}

// Signing out is a local promise: a failed server call is logged, but the caller sees no error and
// the tokens, user and timer are gone.
void TstSession::signOutWithFailingApiStillClears()
{
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    m_api->failLogout = FakeAuthApi::timeout();
    LogCapture logs;
    const auto out = start(m_service->signOut());
    QVERIFY(out->done && !out->authError && !out->otherError);
    QVERIFY(m_store->items.isEmpty());
    QVERIFY(!m_service->currentUser());
    QVERIFY(!m_service->hasSession());
    QVERIFY(logs.contains(QStringLiteral("Sign out API call failed: <private>")));
    QVERIFY(logs.contains(QStringLiteral("Sign out complete")));
    // The token appears in the logout request, so it has to be read before the local session is
    // cleared.
    QVERIFY(m_api->calls.contains(QStringLiteral("logout:access-1")));
    // A leftover timer would later try to renew a session that the user has ended.
    QCOMPARE(m_clock->pendingTimers(), 0); // no renewal left behind
}

// The user is dropped from memory, yet the tokens could not be removed from the keyring. The
// caller is told so, because a later start could find them again.
void TstSession::signOutWithLockedKeyringIsReported()
{
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    m_store->forcedRemoveStatus = SecureStore::Unavailable;
    LogCapture logs;
    const auto out = start(m_service->signOut());
    QCOMPARE(out->authError, std::optional<AuthError>(AuthError(AuthError::keyringUnavailable)));
    QVERIFY(!m_service->currentUser());
    QVERIFY(!logs.contains(QStringLiteral("Sign out complete")));
}

void TstSession::verify_data()
{
    QTest::addColumn<QString>("fault"); // "", "nosession", "refused", "locked"
    QTest::addColumn<bool>("verified");
    QTest::addColumn<QString>("description");
    QTest::newRow("session") << "" << true << "";
    // An accepted link that yields no session has its own message, while a refusal by the server
    // is reported as an expired session.
    QTest::newRow("user without session") << "nosession" << false << "Recovery link is invalid or has expired.";
    QTest::newRow("refused") << "refused" << false << "Your session has expired. Please sign in again.";
    // The recovery session never reaches the store, so a locked keyring does not matter.
    QTest::newRow("keyring locked") << "locked" << true << "";
}

void TstSession::verify()
{
    QFETCH(QString, fault);
    QFETCH(bool, verified);
    QFETCH(QString, description);
    if (fault == QLatin1String("nosession"))
        m_api->verifyWithoutSession = true;
    else if (fault == QLatin1String("refused"))
        m_api->failVerify = FakeAuthApi::refusal("otp_expired", "Email link is invalid or has expired", 403);
    else if (fault == QLatin1String("locked"))
        m_store->forcedWriteStatus = SecureStore::Unavailable;
    LogCapture logs;
    const auto out = start(m_service->verifyRecoveryToken(QStringLiteral("hash-abcdef0123456789")));
    QCOMPARE(out->value.has_value(), verified);
    // A reset link signs nobody in and stores nothing: the user signs in with the new password.
    QVERIFY(!m_service->currentUser());
    // The service does hold a session for the password change at this point, but hasSession() must
    // not count it as a signed-in one.
    QVERIFY(!m_service->hasSession());
    // An error is read only for rows that expect one; a verified row has an empty authError, which
    // must not be dereferenced.
    if (!verified)
        QCOMPARE(out->authError->errorDescription(), description);
    QVERIFY(m_store->items.isEmpty());
    // The hash never reaches the log; a refused link without a session logs no error line.
    QVERIFY(!logs.messages().join('\n').contains(QStringLiteral("hash-abcdef")));
    QCOMPARE(logs.messages().join('\n').contains(QStringLiteral("Recovery token verification failed")),
             fault == QLatin1String("refused"));
}

// Follows the recovery session through its life: absent, kept after a refused password, used up by
// a successful change, and dropped by endRecovery().
void TstSession::updatePasswordUsesTheSession()
{
    const auto without = start(m_service->updatePassword(QStringLiteral("newpass1")));
    // With neither a sign-in nor a verified link there is nothing to authorise the change, so it
    // fails before any password is accepted.
    QCOMPARE(without->authError, std::optional<AuthError>(AuthError(AuthError::sessionExpired)));
    QVERIFY(start(m_service->verifyRecoveryToken(QStringLiteral("h")))->value);
    // A refused password keeps the link's session for another try.
    m_api->failUpdate = FakeAuthApi::refusal("weak_password", "Password should be at least 6 characters.", 422);
    QCOMPARE(start(m_service->updatePassword(QStringLiteral("abc")))->authError,
             std::optional<AuthError>(AuthError(AuthError::weakPassword)));
    m_api->failUpdate = nullptr;
    const auto out = start(m_service->updatePassword(QStringLiteral("newpass1")));
    QVERIFY(out->done && !out->authError);
    // The request carries access-1, the token from the link, which shows that the second try used
    // the same session as the refused one.
    QCOMPARE(m_api->calls.last(), QStringLiteral("update:access-1:newpass1"));
    // Done: the session is gone, nothing was stored, nobody is signed in.
    QCOMPARE(start(m_service->updatePassword(QStringLiteral("newpass2")))->authError,
             std::optional<AuthError>(AuthError(AuthError::sessionExpired)));
    QVERIFY(m_store->items.isEmpty());
    QVERIFY(!m_service->currentUser());
    // A restore finds nobody, which confirms that the password change left no session behind in
    // memory or in the store.
    QCOMPARE(start(m_service->restoreSession())->value, std::optional<std::optional<User>>(std::optional<User>()));

    // A cancelled reset drops it too.
    QVERIFY(start(m_service->verifyRecoveryToken(QStringLiteral("h")))->value);
    m_service->endRecovery();
    QCOMPARE(start(m_service->updatePassword(QStringLiteral("newpass3")))->authError,
             std::optional<AuthError>(AuthError(AuthError::sessionExpired)));
}

void TstSession::refreshTokenNeverPresentedTwice_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::newRow("restore overlapping the timed grant") << "timer";
    QTest::newRow("401 grant overlapping a restore") << "401";
    QTest::newRow("write refused, unlock, restore") << "locked";
}

// The backend ends the whole session when a spent refresh token comes back (the fake API does
// too): whatever overlaps, each refresh token goes out once and the user stays signed in.
void TstSession::refreshTokenNeverPresentedTwice()
{
    QFETCH(QString, scenario);
    // Stays at zero to the end: a reused refresh token would be refused, and that refusal would
    // end the session and raise this signal.
    QSignalSpy ended(m_service.get(), &AccountService::sessionEnded);
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);

    if (scenario == QLatin1String("locked")) {
        m_store->forcedWriteStatus = SecureStore::Unavailable;
        m_store->forcedReadStatus = SecureStore::Unavailable;
        m_clock->advance(std::chrono::seconds(3600 - 59)); // the renewal: its write is refused
        // The server has already spent refresh-1, but the refused write leaves it in the store,
        // while the valid refresh-2 exists in memory alone.
        QCOMPARE(stored(kRefresh), QStringLiteral("refresh-1"));
        m_store->forcedWriteStatus.reset();
        m_store->forcedReadStatus.reset();
        // The restore must prefer the pair in memory and save it now that the keyring is open.
        // Reading the store instead would send refresh-1 a second time.
        const auto restored = start(m_service->restoreSession());
        QCOMPARE(restored->value, std::optional<std::optional<User>>(m_api->user));
        QCOMPARE(stored(kAccess), QStringLiteral("access-2"));
        QCOMPARE(stored(kRefresh), QStringLiteral("refresh-2"));
    } else {
        // The restore's user check is slow; the grant happens while it waits.
        m_api->userGate.close();
        // The restore begins with access-1 and stops at the user check. Only that check is held,
        // so the refresh below can complete in the meantime.
        const auto restored = start(m_service->restoreSession());
        QVERIFY(!restored->done);
        if (scenario == QLatin1String("timer")) {
            m_clock->advance(std::chrono::seconds(3600 - 59));
        } else {
            QCOMPARE(start(m_service->refreshToken())->value,
                     std::optional<std::optional<QString>>(QStringLiteral("access-2")));
        }
        QCOMPARE(stored(kRefresh), QStringLiteral("refresh-2"));
        m_api->userGate.open();
        // The restore resumes holding an outdated pair. It must finish on the renewed session and
        // not refresh with the token it started from.
        QCOMPARE(restored->value, std::optional<std::optional<User>>(m_api->user));
    }
    QCOMPARE(start(m_service->accessToken())->value, std::optional<std::optional<QString>>(QStringLiteral("access-2")));
    // Two more renewals, and one more restore between them.
    m_clock->advance(std::chrono::seconds(3600));
    QVERIFY(start(m_service->restoreSession())->value);
    m_clock->advance(std::chrono::seconds(3600));

    QStringList refreshes = m_api->calls.filter(QStringLiteral("refresh:"));
    // One refresh in the scenario itself and one for each hour added above make three, each with
    // the token granted just before; the third leaves refresh-4 in the store.
    QCOMPARE(refreshes, (QStringList{"refresh:refresh-1", "refresh:refresh-2", "refresh:refresh-3"}));
    QCOMPARE(ended.count(), 0);
    QCOMPARE(m_service->currentUser(), std::optional<User>(m_api->user));
    QCOMPARE(stored(kRefresh), QStringLiteral("refresh-4"));
}

void TstSession::everyEndOfASessionIsAnnounced()
{
    // Sign Out and a refused renewal end the session the same way: one signal, nothing left.
    QSignalSpy ended(m_service.get(), &AccountService::sessionEnded);
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    QVERIFY(start(m_service->signOut())->done);
    QCOMPARE(ended.count(), 1);
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    m_api->failRefresh = FakeAuthApi::refusal("refresh_token_not_found", "Invalid Refresh Token: Refresh Token Not Found");
    m_clock->advance(std::chrono::seconds(3600));
    // The spy keeps counting across both endings, so 2 means that the refused renewal added
    // exactly one signal to the one from signing out.
    QCOMPARE(ended.count(), 2);
    QVERIFY(m_store->items.isEmpty());
    QVERIFY(!m_service->currentUser() && !m_service->hasSession());
}

void TstSession::storedSessionOfAnotherServerIsNotSent_data()
{
    QTest::addColumn<QString>("address");     // stored with the pair; empty: none (an earlier version)
    QTest::addColumn<QByteArray>("settings"); // preferences.json; empty: none written
    // The closing brace is left off on purpose: one row adds just the brace, the other first adds
    // a value with a bad byte, so both files name the same servers.
    const QByteArray elsewhere = R"({"backendURL": "https://p.example.co", "aiProxyBaseURL": "https://ai.example.co")";
    QTest::newRow("stored for another backend") << "https://p.example.co" << QByteArray();
    // With no address stored, nobody can tell which server the tokens belong to, so they are
    // treated as another server's and not sent.
    QTest::newRow("stored by an earlier version") << QString() << QByteArray();
    // One byte that is not UTF-8, in an unrelated value: the file is set aside, the defaults apply.
    QTest::newRow("settings file unreadable") << "https://p.example.co"
                                              << elsewhere + ", \"selectedLanguages\": [\"de\xff\"]}";
    QTest::newRow("settings file as written") << "https://p.example.co" << elsewhere + "}";
}

void TstSession::storedSessionOfAnotherServerIsNotSent()
{
    QFETCH(QString, address);
    QFETCH(QByteArray, settings);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("preferences.json"));
    if (!settings.isEmpty()) {
        QFile file(path);
        // The file closes at the end of this block, which flushes it before JsonPreferences reads
        // the path.
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(settings) == settings.size());
    }
    JsonPreferences prefs(path);
    const BackendSettings backend = BackendSettings::read(&prefs);
    QVERIFY(!backend.deploymentProblem());
    // Must come before the restore: the token store compares the stored address with this backend
    // when deciding whether the session may be used.
    m_tokenStore->bindToBackend(backend.backendURL);
    // Works out the expected branch from the settings as they were really read. Identities are
    // compared, not the raw addresses, because the identity is the form in which the backend is
    // stored.
    const bool ours = TokenStore::backendIdentity(backend.backendURL) == TokenStore::backendIdentity(address);

    store(kAccess, QStringLiteral("valid"));
    store(kRefresh, QStringLiteral("r0"));
    if (!address.isEmpty())
        store(kBackend, address);
    m_api->validAccessTokens << QStringLiteral("valid");
    const auto restored = start(m_service->restoreSession());
    QVERIFY(restored->done);
    if (ours) {
        QCOMPARE(restored->value, std::optional<std::optional<User>>(m_api->user));
        QCOMPARE(m_api->calls, QStringList{QStringLiteral("user:valid")});
        return;
    }
    // Nothing sent anywhere; signed out, told why, and the session kept for its own server.
    QCOMPARE(restored->value, std::optional<std::optional<User>>(std::optional<User>()));
    QVERIFY(m_api->calls.isEmpty());
    // The reason is kept apart from the restore's result, which looks the same as having no
    // session at all.
    QCOMPARE(m_service->storedSessionNotUsed(), std::optional<QString>(QString::fromLatin1(storedSessionNotUsedText)));
    QCOMPARE(stored(kAccess), QStringLiteral("valid"));
    QCOMPARE(stored(kRefresh), QStringLiteral("r0"));
    // Borrowing is a second way to the stored token and must be closed as well, so the request
    // list is checked again afterwards.
    const auto borrowed = start(m_service->accessToken());
    QCOMPARE(borrowed->value, std::optional<std::optional<QString>>(std::optional<QString>()));
    QVERIFY(m_api->calls.isEmpty());

    // A sign-in here replaces it with a session of this backend.
    QVERIFY(start(m_service->signIn(QStringLiteral("a@example.com"), QStringLiteral("secret1")))->value);
    QCOMPARE(stored(kAccess), QStringLiteral("access-1"));
    QCOMPARE(stored(kBackend), TokenStore::backendIdentity(backend.backendURL));
    // Once the stored session belongs to this backend, the reason no longer applies and must be
    // cleared.
    QVERIFY(!m_service->storedSessionNotUsed());
}

// Runs on a core application without a GUI, so the tests need no display. The generated moc file
// is included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstSession)
#include "tst_session.moc"
