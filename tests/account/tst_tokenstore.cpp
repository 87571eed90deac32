#include "LogCapture.h"
#include "account/TokenStore.h"
#include "platform/fake/FakeSecureStore.h"

#include <QtTest>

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
};

void TstTokenStore::readMissingReturnsNothingSilently()
{
    FakeSecureStore store;
    TokenStore tokens(&store);
    LogCapture logs;
    QCOMPARE(tokens.retrieve(QStringLiteral("supabase-access-token")), std::nullopt);
    QVERIFY(logs.messages(QStringLiteral("keychain")).isEmpty());
    QCOMPARE(store.calls, QStringList{QStringLiteral("read:supabase-access-token")});
}

void TstTokenStore::saveTwiceKeepsOneItem()
{
    FakeSecureStore store;
    TokenStore tokens(&store);
    tokens.save(QStringLiteral("one"), QStringLiteral("acc"));
    tokens.save(QStringLiteral("twö"), QStringLiteral("acc"));
    QCOMPARE(store.items.size(), 1);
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
    QCOMPARE(logs.messages(QStringLiteral("keychain")), QStringList{QStringLiteral("Access token deleted successfully")});
}

void TstTokenStore::invalidUtf8FailsConversion()
{
    FakeSecureStore store;
    store.items.insert(FakeSecureStore::key(QStringLiteral("rez.uroridezev.adu"), QStringLiteral("acc")), QByteArray("\xff\xfe"));
    TokenStore tokens(&store);
    try {
        tokens.retrieve(QStringLiteral("acc"));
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
    store.forcedReadStatus = store.forcedWriteStatus = store.forcedRemoveStatus = SecureStore::Status(status);
    TokenStore tokens(&store);
    LogCapture logs;
    try {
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
    QCOMPARE(lines.count(QStringLiteral("Failed to delete item for account <private>: -25293")), 2);
    QVERIFY(!lines.contains(QStringLiteral("All auth data cleared")));
    QCOMPARE(lines.last(), QStringLiteral("Auth data could not be fully cleared"));
}

QTEST_GUILESS_MAIN(TstTokenStore)
#include "tst_tokenstore.moc"
