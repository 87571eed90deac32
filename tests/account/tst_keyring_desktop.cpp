// A stored session behind a keyring that is stopped or locked, in a real desktop session: the
// account stays signed in, the user is told about the keyring, nothing is sent, nothing prompts.
#include "KeyringControl.h"
#include "LogCapture.h"
#include "Waits.h"
#include "account/AccountService.h"
#include "account/AuthError.h"
#include "account/AuthApiClient.h"
#include "account/TokenStore.h"
#include "ai/AIClient.h"
#include "usage/UsageStatsService.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/SecretServiceStore.h"

#include <QElapsedTimer>
#include <QtTest>
#include <QCoro/QCoroTask>

#include <csignal>

using namespace std::chrono_literals;

class TstKeyringDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void stoppedKeyring();
    // Locks the keyring for good: keep it last.
    void lockedKeyring();

private:
    void expectKeyringMessage();
    FakeClock m_clock;
};

void TstKeyringDesktop::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    SecretServiceStore store;
    TokenStore tokenStore(&store);
    tokenStore.saveAccessToken(QStringLiteral("stored-access"));
    tokenStore.saveRefreshToken(QStringLiteral("stored-refresh"));
}

// A fresh process's view: the session owner restores, then the AI client borrows its token.
void TstKeyringDesktop::expectKeyringMessage()
{
    SecretServiceStore store(2s);
    TokenStore tokenStore(&store);
    FakeHttpTransport network;
    AuthApiClient api(&network, QStringLiteral("http://127.0.0.1:9"), QStringLiteral("key"), &m_clock);
    AccountService session(&tokenStore, &api, &m_clock);

    QElapsedTimer timer;
    timer.start();
    const auto restored = QCoro::waitFor([&]() -> QCoro::Task<std::optional<AuthError>> {
        try {
            co_await session.restoreSession();
        } catch (const AuthError &e) {
            co_return std::optional<AuthError>(e);
        }
        co_return std::optional<AuthError>();
    }());
    QVERIFY(restored);
    QCOMPARE(restored->errorCase(), AuthError::keyringUnavailable);
    QVERIFY(restored->errorDescription().contains(QStringLiteral("keyring")));

    FakePreferences prefs;
    prefs.setString(QString::fromLatin1(AIClient::baseURLKey), QStringLiteral("http://127.0.0.1:9"));
    UsageStatsService usage(&prefs);
    AIClient::Environment env;
    env.clock = &m_clock;
    env.defaults = &prefs;
    env.usage = &usage;
    AccountService *owner = &session;
    AIClient client(&tokenStore, &network, [owner] { return owner->refreshToken(); }, env);
    client.setAccessTokenProvider([owner] { return owner->accessToken(); });
    const QString text = QStringLiteral("some text");
    const auto failure = QCoro::waitFor([&]() -> QCoro::Task<QString> {
        try {
            co_await client.improveText(text, QStringLiteral("English"), std::nullopt);
        } catch (const LocalizedError &e) {
            co_return e.errorDescription();
        }
        co_return QString();
    }());
    QCOMPARE(failure, QString::fromLatin1(keyringUnavailableText));
    // Bounded: a store that does not answer is given up on, never waited for (or prompted) at length.
    QVERIFY(timer.elapsed() < 20000);
    QVERIFY(network.requests.empty());
}

void TstKeyringDesktop::stoppedKeyring()
{
    const pid_t daemon = secretServicePid();
    QVERIFY(daemon > 0);
    QCOMPARE(::kill(daemon, SIGSTOP), 0);
    LogCapture logs;
    expectKeyringMessage();
    // The restore and the action each need the store: only the first waits for it.
    const QStringList waits = logs.messages(QStringLiteral("keychain")).filter(QStringLiteral("did not answer in time"));
    QCOMPARE(::kill(daemon, SIGCONT), 0);
    QCOMPARE(waits.size(), 1);
    // Nothing was deleted: the session is there once the keyring answers again.
    SecretServiceStore store;
    WAIT_COMPARE(TokenStore(&store).refreshToken(), std::optional<QString>(QStringLiteral("stored-refresh")), 30000);
}

void TstKeyringDesktop::lockedKeyring()
{
    QVERIFY(lockDefaultCollection());
    LogCapture logs;
    expectKeyringMessage();
    QVERIFY(!logs.contains(QStringLiteral("Auth tokens are invalid - clearing stored tokens")));
    QVERIFY(!logs.contains(QStringLiteral("No stored tokens found")));
}

QTEST_GUILESS_MAIN(TstKeyringDesktop)
#include "tst_keyring_desktop.moc"
