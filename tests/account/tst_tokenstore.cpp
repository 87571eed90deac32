/*
 * Checks how TokenStore keeps a session's tokens in a SecureStore, using FakeSecureStore in place
 * of the real keyring. Each test builds its own fake, plants items or forces statuses, drives a
 * TokenStore over it, then compares the return values with the fake's items, its recorded calls or
 * the "keychain" log lines. LogCapture has to exist before the calls whose lines are counted. The
 * later tests bind a store to a backend address and check which stored pairs it will read, even
 * when a save is cut short.
 */
#include "LogCapture.h"
#include "account/TokenStore.h"
#include "platform/fake/FakeSecureStore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {
// Tests plant items directly under this service and these accounts, so the strings must equal the
// ones TokenStore uses; otherwise its reads would find nothing.
const QString kService = QStringLiteral("rez.uroridezev.adu");
const QString kAccess = QStringLiteral("supabase-access-token");
const QString kRefresh = QStringLiteral("supabase-refresh-token");
const QString kBackend = QStringLiteral("supabase-session-backend");
const QString kHere = QStringLiteral("http://127.0.0.1:8790");
const QString kElsewhere = QStringLiteral("https://p.example.co");

// An access token whose "iss" names issuer (none when empty).
QString tokenOf(const QString &issuer, const QString &tag = QStringLiteral("a"))
{
    // The tag ends up in "sub", which lets a failing comparison tell one token from another.
    QJsonObject claims{{QStringLiteral("sub"), tag}};
    if (!issuer.isEmpty())
        claims.insert(QStringLiteral("iss"), issuer);
    // Three dot-separated parts as in a JWT, with the claims in unpadded base64url. The last part
    // is a literal, not a computed signature; these tests depend on the claims alone.
    return QStringLiteral("eyJhbGciOiJIUzI1NiJ9.")
           + QString::fromLatin1(QJsonDocument(claims).toJson(QJsonDocument::Compact)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
           + QStringLiteral(".sig");
}
} // namespace

// Qt Test runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name without the suffix.
class TstTokenStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void readMissingReturnsNothingSilently();
    void saveTwiceKeepsOneItem();
    void tokenWrappersLogAfterSuccess();
    void deleteMissingSucceeds();
    void invalidUtf8FailsConversion();
    void failures_data();
    void failures();
    void clearAuthDataAllGone();
    void clearAuthDataRefusedDoesNotClaimSuccess();
    void sessionIsReadOnlyForItsBackend_data();
    void sessionIsReadOnlyForItsBackend();
    void savingAnotherServersSessionNeverMixesThem();
};

void TstTokenStore::readMissingReturnsNothingSilently()
{
    FakeSecureStore store;
    TokenStore tokens(&store);
    LogCapture logs;
    QCOMPARE(tokens.retrieve(QStringLiteral("supabase-access-token")), std::nullopt);
    QVERIFY(logs.messages(QStringLiteral("keychain")).isEmpty());
    // A store bound to no backend goes straight to the account: one read, with no extra lookup of
    // the backend item.
    QCOMPARE(store.calls, QStringList{QStringLiteral("read:supabase-access-token")});
}

void TstTokenStore::saveTwiceKeepsOneItem()
{
    FakeSecureStore store;
    TokenStore tokens(&store);
    tokens.save(QStringLiteral("one"), QStringLiteral("acc"));
    // The ö takes two bytes in UTF-8, so this value also exercises the text conversion while it
    // overwrites the first one.
    tokens.save(QStringLiteral("twö"), QStringLiteral("acc"));
    QCOMPARE(store.items.size(), 1);
    // Looks at the raw bytes in the fake, because a wrong encoding applied both ways would still
    // survive the round trip through retrieve.
    QCOMPARE(store.items.value(FakeSecureStore::key(QStringLiteral("rez.uroridezev.adu"), QStringLiteral("acc"))),
             QStringLiteral("twö").toUtf8());
    QCOMPARE(tokens.retrieve(QStringLiteral("acc")), std::optional<QString>(QStringLiteral("twö")));
}

void TstTokenStore::tokenWrappersLogAfterSuccess()
{
    FakeSecureStore store;
    TokenStore tokens(&store);
    LogCapture logs;
    tokens.saveAccessToken(QStringLiteral("a.b.c"));
    tokens.saveRefreshToken(QStringLiteral("r1"));
    QCOMPARE(tokens.accessToken(), std::optional<QString>(QStringLiteral("a.b.c")));
    QCOMPARE(tokens.refreshToken(), std::optional<QString>(QStringLiteral("r1")));
    tokens.deleteAccessToken();
    tokens.deleteRefreshToken();
    // The whole list is compared, so order counts and the two successful reads above must add no
    // line.
    QCOMPARE(logs.messages(QStringLiteral("keychain")),
             (QStringList{QStringLiteral("Access token saved successfully"),
                          QStringLiteral("Refresh token saved successfully"),
                          QStringLiteral("Access token deleted successfully"),
                          QStringLiteral("Refresh token deleted successfully")}));
    QVERIFY(store.items.isEmpty());
    // Tokens never reach the log.
    for (const auto &l : logs.lines())
        QVERIFY(!l.message.contains(QStringLiteral("a.b.c")));
}

void TstTokenStore::deleteMissingSucceeds()
{
    FakeSecureStore store;
    TokenStore tokens(&store);
    LogCapture logs;
    tokens.deleteAccessToken();
    // Deleting an absent item counts as success and logs the same line as a real deletion.
    QCOMPARE(logs.messages(QStringLiteral("keychain")), QStringList{QStringLiteral("Access token deleted successfully")});
}

void TstTokenStore::invalidUtf8FailsConversion()
{
    FakeSecureStore store;
    // The bytes 0xff and 0xfe never occur in valid UTF-8. They are planted directly because save
    // takes a QString.
    store.items.insert(FakeSecureStore::key(QStringLiteral("rez.uroridezev.adu"), QStringLiteral("acc")), QByteArray("\xff\xfe"));
    TokenStore tokens(&store);
    try {
        tokens.retrieve(QStringLiteral("acc"));
        // Reached only if retrieve returns normally; without it the test would pass when nothing
        // is thrown.
        QFAIL("expected a TokenStoreError");
    } catch (const TokenStoreError &e) {
        QCOMPARE(e.errorCase(), TokenStoreError::dataConversionFailed);
        QCOMPARE(e.errorDescription(), QStringLiteral("Failed to read the keyring's data as text"));
    }
}

void TstTokenStore::failures_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("description");
    QTest::addColumn<QString>("log");
    // The texts spell the codes out, so the rows also pin Unavailable to -25291 and Failed to
    // -25293. The log expects <private> where the account name would stand.
    QTest::newRow("save refused") << "save" << -25308 << "Failed to save to the keyring (error -25308)"
                                  << "Failed to save item for account <private>: -25308";
    QTest::newRow("read unavailable") << "read" << int(SecureStore::Unavailable)
                                      << "Failed to retrieve from the keyring (error -25291)"
                                      << "Failed to retrieve item for account <private>: -25291";
    QTest::newRow("delete refused") << "delete" << int(SecureStore::Failed) << "Failed to delete from the keyring (error -25293)"
                                    << "Failed to delete item for account <private>: -25293";
}

void TstTokenStore::failures()
{
    QFETCH(QString, op);
    QFETCH(int, status);
    QFETCH(QString, description);
    QFETCH(QString, log);
    FakeSecureStore store;
    // All three operations are forced to the same status, so each row fails whichever operation it
    // picks.
    store.forcedReadStatus = store.forcedWriteStatus = store.forcedRemoveStatus = SecureStore::Status(status);
    TokenStore tokens(&store);
    LogCapture logs;
    try {
        // Any op other than "save" or "read" runs the delete.
        if (op == u"save")
            tokens.saveAccessToken(QStringLiteral("t"));
        else if (op == u"read")
            tokens.accessToken();
        else
            tokens.deleteAccessToken();
        QFAIL("expected a TokenStoreError");
    } catch (const TokenStoreError &e) {
        QCOMPARE(e.status(), status);
        QCOMPARE(e.errorDescription(), description);
    }
    // One error line naming the account, and no success line.
    QCOMPARE(logs.messages(QStringLiteral("keychain")), QStringList{log});
}

void TstTokenStore::clearAuthDataAllGone()
{
    FakeSecureStore store;
    TokenStore tokens(&store);
    tokens.saveAccessToken(QStringLiteral("a"));
    LogCapture logs;
    // Only the access token was saved, so clearing must also succeed when the other items are
    // absent.
    QVERIFY(tokens.clearAuthData());
    QVERIFY(store.items.isEmpty());
    QCOMPARE(logs.messages(QStringLiteral("keychain")).last(), QStringLiteral("All auth data cleared"));
}

void TstTokenStore::clearAuthDataRefusedDoesNotClaimSuccess()
{
    FakeSecureStore store;
    store.forcedRemoveStatus = SecureStore::Failed;
    TokenStore tokens(&store);
    LogCapture logs;
    QVERIFY(!tokens.clearAuthData()); // never throws
    const QStringList lines = logs.messages(QStringLiteral("keychain"));
    // Two lines mean that the first refusal does not stop the second delete from being tried.
    QCOMPARE(lines.count(QStringLiteral("Failed to delete item for account <private>: -25293")), 2);
    QVERIFY(!lines.contains(QStringLiteral("All auth data cleared")));
    QCOMPARE(lines.last(), QStringLiteral("Auth data could not be fully cleared"));
}

void TstTokenStore::sessionIsReadOnlyForItsBackend_data()
{
    QTest::addColumn<QString>("address"); // stored with the pair; empty: none (an earlier version)
    QTest::addColumn<QString>("issuer");  // the access token's "iss"; empty: none
    QTest::addColumn<bool>("ours");       // read by a store bound to the stand-in's address
    const QString issuedHere = kHere + QStringLiteral("/auth/v1");
    const QString issuedElsewhere = kElsewhere + QStringLiteral("/auth/v1");
    // The stored address outranks the issuer: here they disagree and the pair is readable; the
    // "another backend" row reverses them and it is not.
    QTest::newRow("stored for this backend") << kHere << issuedElsewhere << true;
    // Scheme case and a trailing slash make no difference. There is no issuer, so the address
    // alone has to match.
    QTest::newRow("this backend, written otherwise") << "HTTP://127.0.0.1:8790/" << QString() << true;
    QTest::newRow("stored for another backend") << kElsewhere << issuedHere << false;
    QTest::newRow("another port") << "http://127.0.0.1:8791" << issuedHere << false;
    QTest::newRow("another name for this machine") << "http://localhost:8790" << issuedHere << false;
    QTest::newRow("earlier version, issued here") << QString() << issuedHere << true;
    QTest::newRow("earlier version, issued elsewhere") << QString() << issuedElsewhere << false;
    QTest::newRow("earlier version, issuer unknown") << QString() << QString() << false;
}

void TstTokenStore::sessionIsReadOnlyForItsBackend()
{
    QFETCH(QString, address);
    QFETCH(QString, issuer);
    QFETCH(bool, ours);
    FakeSecureStore store;
    const QString access = tokenOf(issuer);
    // Planted without saveSession, so that a row can pair any address with any issuer or leave the
    // address out.
    store.items.insert(FakeSecureStore::key(kService, kAccess), access.toUtf8());
    store.items.insert(FakeSecureStore::key(kService, kRefresh), "r0");
    if (!address.isEmpty())
        store.items.insert(FakeSecureStore::key(kService, kBackend), address.toUtf8());
    const auto stored = store.items;
    TokenStore tokens(&store);
    tokens.bindToBackend(kHere);
    LogCapture logs;
    // The second round shows that a refusal is repeated for each read while its log line is not.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(tokens.accessToken(), ours ? std::optional<QString>(access) : std::nullopt);
        QCOMPARE(tokens.refreshToken(), ours ? std::optional<QString>(QStringLiteral("r0")) : std::nullopt);
        QCOMPARE(tokens.retrieve(kAccess), ours ? std::optional<QString>(access) : std::nullopt);
    }
    // Not used is not dropped; said once.
    QCOMPARE(store.items, stored);
    const QStringList said = logs.messages(QStringLiteral("keychain"));
    // Six refused reads give one line; a readable session gives none.
    QCOMPARE(said.size(), ours ? 0 : 1);
    if (!ours)
        QVERIFY2(said.first().startsWith(QStringLiteral("Stored session not used: ")), qPrintable(said.first()));
    // A store bound to nothing reads what is there.
    QCOMPARE(TokenStore(&store).accessToken(), std::optional<QString>(access));
}

// The pair of one server is replaced by another's. Cut short after any step (a crash, a keyring that
// stops answering), no store reads a token of the other server, whichever it is bound to.
void TstTokenStore::savingAnotherServersSessionNeverMixesThem()
{
    const QString oldAccess = tokenOf(kHere + QStringLiteral("/auth/v1"), QStringLiteral("old"));
    const QString newAccess = tokenOf(kElsewhere + QStringLiteral("/auth/v1"), QStringLiteral("new"));
    FakeSecureStore store;
    store.items.insert(FakeSecureStore::key(kService, kBackend), kHere.toUtf8());
    store.items.insert(FakeSecureStore::key(kService, kAccess), oldAccess.toUtf8());
    store.items.insert(FakeSecureStore::key(kService, kRefresh), "r-here");
    const auto before = store.items;
    TokenStore elsewhere(&store);
    elsewhere.bindToBackend(kElsewhere);
    elsewhere.saveSession(newAccess, QStringLiteral("r-elsewhere"));
    QCOMPARE(elsewhere.accessToken(), std::optional<QString>(newAccess));
    QCOMPARE(elsewhere.refreshToken(), std::optional<QString>(QStringLiteral("r-elsewhere")));
    // The address is stored in the form backendIdentity returns, so that is what to compare with.
    QCOMPARE(QString::fromUtf8(store.items.value(FakeSecureStore::key(kService, kBackend))),
             TokenStore::backendIdentity(kElsewhere));
    const auto after = store.items;

    // A missing token passes: an interrupted save may lose the session but must not expose the
    // other server's token.
    const auto belongsTo = [&](const QString &server, const std::optional<QString> &token) {
        if (!token)
            return true;
        if (server == kHere)
            return *token == oldAccess || *token == QLatin1String("r-here");
        return *token == newAccess || *token == QLatin1String("r-elsewhere");
    };
    // Replays the recorded calls from the old contents, giving what the keyring would hold after
    // each step. Calls carry no values, so a write is replayed with the account's final value from
    // after.
    auto state = before;
    int cuts = 0;
    for (const QString &call : std::as_const(store.calls)) {
        // Takes everything after the first colon: "write:supabase-access-token" gives
        // "supabase-access-token".
        const QString account = call.section(u':', 1);
        if (call.startsWith(QLatin1String("remove:")))
            state.remove(FakeSecureStore::key(kService, account));
        else if (call.startsWith(QLatin1String("write:")))
            state.insert(FakeSecureStore::key(kService, account), after.value(FakeSecureStore::key(kService, account)));
        else
            continue;
        ++cuts;
        for (const QString &server : {kHere, kElsewhere}) {
            // A separate fake for each reader keeps its reads out of store.calls, which is being
            // iterated.
            FakeSecureStore cut;
            cut.items = state;
            TokenStore reader(&cut);
            reader.bindToBackend(server);
            const std::optional<QString> access = reader.accessToken();
            const std::optional<QString> refresh = reader.refreshToken();
            QVERIFY2(belongsTo(server, access) && belongsTo(server, refresh),
                     qPrintable(QStringLiteral("after %1 for %2").arg(call, server)));
        }
    }
    // The replay must end at the real contents, or the states checked on the way were not the real
    // ones.
    QCOMPARE(state, after);
    // Three writes alone cannot be enough: a new token written first would be read under the old
    // address, and a new address written first would claim the old tokens. At least one more step,
    // such as a removal, is needed.
    QVERIFY(cuts >= 4);

    // Renewed at the same server: just the two tokens.
    store.calls.clear();
    elsewhere.saveSession(newAccess, QStringLiteral("r-elsewhere-2"));
    // The stored address is read first and already matches, so nothing is removed and the address
    // is not rewritten.
    QCOMPARE(store.calls, (QStringList{QStringLiteral("read:") + kBackend, QStringLiteral("write:") + kAccess,
                                       QStringLiteral("write:") + kRefresh}));
}

// Runs the tests on a QCoreApplication, so no display is needed. The moc include below is required
// because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TstTokenStore)
#include "tst_tokenstore.moc"
