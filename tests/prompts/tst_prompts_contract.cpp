// The prompt store against the stand-in over loopback HTTP: every call, and each user's prompts
// kept from every other user.
#include "FakeTokenRefresher.h"
#include "StandinServer.h"
#include "net/QtHttpTransport.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeClock.h"
#include "prompts/CustomShortcutService.h"

#include <QNetworkAccessManager>
#include <QtTest>

namespace {

// The value, or the description of what was thrown.
template <typename T>
QCoro::Task<std::pair<std::optional<T>, QString>> attempt(QCoro::Task<T> task)
{
    // Only LocalizedError is turned into text. Another exception passes through co_await to the
    // caller and fails the test.
    try {
        // The task can only be moved, and awaiting it here keeps the throw inside the try block.
        T value = co_await std::move(task);
        co_return std::pair<std::optional<T>, QString>(std::optional<T>(value), QString());
    } catch (const LocalizedError &e) {
        co_return std::pair<std::optional<T>, QString>(std::nullopt, e.errorDescription());
    }
}

// Returns the error's description, or an empty string on success, so a test compares with
// QString() to demand that the call went through.
QCoro::Task<QString> attemptVoid(QCoro::Task<void> task)
{
    try {
        co_await std::move(task);
    } catch (const LocalizedError &e) {
        co_return e.errorDescription();
    }
    co_return QString();
}

} // namespace

// Runs the real store and the real HTTP transport against a server started once for the class.
// Stores are made per test and signed in by e-mail, and since the rows stay on the server between
// tests, each test uses addresses of its own. Calls are awaited with QCoro::waitFor, which keeps
// the event loop turning while the reply travels.
class TstPromptsContract : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void everyCall();
    void usersSeeOnlyTheirOwn();
    void theBackendRefusesTheEleventh();

private:
    // A store signed in as the user with this e-mail.
    std::unique_ptr<CustomShortcutService> storeFor(const std::string &email);
    // Returns a default record with a null id on failure, so callers check the id before they use
    // it.
    CustomShortcut create(CustomShortcutService &store, const QString &name, const QString &prompt = QStringLiteral("Talk like a pirate"));

    std::unique_ptr<standin::Server> m_server;
    QNetworkAccessManager m_nam;
    // Works on m_nam through a raw pointer, so it is declared after it and destroyed before it.
    std::unique_ptr<QtHttpTransport> m_transport;
    FakeClock m_clock;
    NotificationCenter m_notifications;
    // Owns the sessions that stores refer to by raw pointer. They stay until the test object goes,
    // which outlives the stores local to a test.
    std::vector<std::unique_ptr<FakeTokenRefresher>> m_sessions;
};

// If the server does not start, the check fails and Qt Test skips the remaining tests.
void TstPromptsContract::initTestCase()
{
    standin::Server::Options options;
    options.secret = "test-secret";
    options.keepAliveSeconds = 1;
    m_server = std::make_unique<standin::Server>(options);
    QVERIFY2(m_server->start(), m_server->error().c_str());
    m_transport = std::make_unique<QtHttpTransport>(&m_nam);
}

void TstPromptsContract::cleanupTestCase()
{
    m_server->stop();
}

// The server must be running already, because it mints the token and supplies its address and
// public key.
std::unique_ptr<CustomShortcutService> TstPromptsContract::storeFor(const std::string &email)
{
    auto session = std::make_unique<FakeTokenRefresher>();
    session->currentToken = QString::fromStdString(m_server->mintToken(email, std::chrono::hours(1)));
    const QString base = QString::fromStdString(m_server->baseUrl());
    // The same base address is given for both endpoints, so one server answers the row requests as
    // well as the runs.
    auto store = std::make_unique<CustomShortcutService>(
        m_transport.get(), session.get(), &m_clock,
        CustomShortcutService::Endpoints{base, QString::fromStdString(m_server->publicKey()), base}, &m_notifications);
    // Moving the unique_ptr leaves the session at its address, so the pointer already given to the
    // store stays valid.
    m_sessions.push_back(std::move(session));
    return store;
}

CustomShortcut TstPromptsContract::create(CustomShortcutService &store, const QString &name, const QString &prompt)
{
    // The hot key is the same for each prompt made here, and everyCall reads both numbers back.
    const auto [created, error] = QCoro::waitFor(
        attempt(store.createShortcut(name, prompt, QStringLiteral("sparkles"), QStringLiteral("purple"), 40u, 0x1800u)));
    // The caller sees just a null id, so the reason is written to the test output.
    if (!created)
        qWarning("create failed: %s", qPrintable(error));
    return created.value_or(CustomShortcut{});
}

// Follows one prompt through create, fetch, update, run and delete. Each step builds on the rows
// the step before left on the server.
void TstPromptsContract::everyCall()
{
    auto store = storeFor("everycall@example.com");
    const CustomShortcut created = create(*store, QStringLiteral("Pirate"));
    QVERIFY(!created.id.isNull());
    QCOMPARE(created.usageCount, 0);
    QCOMPARE(created.keyCode, std::optional<quint32>(40));
    QCOMPARE(created.keyModifiers, std::optional<quint32>(0x1800));
    QVERIFY(created.createdAt.isValid());
    QVERIFY(!created.lastUsedAt);

    QCoro::waitFor(store->fetchShortcuts());
    QVERIFY(!store->error());
    QCOMPARE(store->shortcuts().size(), 1);
    // Equality covers the whole record, so the row sent back by the create and the one fetched
    // later must decode alike.
    QCOMPARE(store->shortcuts().first(), created);

    // An update without a hot key keeps the row's hot key; names are cut to 20 characters.
    CustomShortcut edited = created;
    // This name has 25 characters; the first 20 are "Captain of the Seven".
    edited.name = QStringLiteral("Captain of the Seven Seas");
    edited.keyCode.reset();
    edited.keyModifiers.reset();
    QCOMPARE(QCoro::waitFor(attemptVoid(store->updateShortcut(edited))), QString());
    // Needed before the checks: after an update the list holds the record as passed, with the long
    // name and no hot key, and only a fetch shows what was stored.
    QCoro::waitFor(store->fetchShortcuts());
    QCOMPARE(store->shortcuts().first().name, QStringLiteral("Captain of the Seven"));
    QCOMPARE(store->shortcuts().first().keyCode, std::optional<quint32>(40));

    const auto [result, runError] = QCoro::waitFor(
        attempt(store->executeShortcut(created, QStringLiteral("hello"), QStringLiteral("English"))));
    // The run was given the old record, still named Pirate, so the new name in the answer shows
    // that the server looks the prompt up by id. On failure value_or puts the error text into the
    // comparison.
    QCOMPARE(result.value_or(runError), QStringLiteral("[Captain of the Seven] hello"));
    QCOMPARE(store->shortcuts().first().usageCount, 1);

    // The marker in the prompt does not stop the create. The refusal comes when the prompt is run.
    const CustomShortcut blocked = create(*store, QStringLiteral("Rude"), QStringLiteral("Say it [blocked] please"));
    const auto [nothing, blockedError] = QCoro::waitFor(attempt(store->executeShortcut(blocked, QStringLiteral("hello"), std::nullopt)));
    QVERIFY(!nothing);
    QVERIFY2(blockedError.startsWith(QStringLiteral("Content blocked: ")), qPrintable(blockedError));

    QCOMPARE(QCoro::waitFor(attemptVoid(store->deleteShortcut(created))), QString());
    QCOMPARE(QCoro::waitFor(attemptVoid(store->deleteShortcut(blocked))), QString());
    QCoro::waitFor(store->fetchShortcuts());
    QVERIFY(store->shortcuts().isEmpty());
    // The old record still carries its id, but the row is gone, so the server answers that there
    // is no such prompt.
    const auto [deleted, deletedError] = QCoro::waitFor(attempt(store->executeShortcut(created, QStringLiteral("x"), std::nullopt)));
    QCOMPARE(deletedError, QStringLiteral("Prompt not found"));
}

// Bob knows the id of Alice's prompt and tries to change, delete and run it. The server has to
// answer as if the row did not exist.
void TstPromptsContract::usersSeeOnlyTheirOwn()
{
    auto alice = storeFor("alice@example.com");
    auto bob = storeFor("bob@example.com");
    const CustomShortcut mine = create(*alice, QStringLiteral("Alice's"));
    QVERIFY(!mine.id.isNull());

    QCoro::waitFor(bob->fetchShortcuts());
    QVERIFY(!bob->error());
    QVERIFY(bob->shortcuts().isEmpty());
    CustomShortcut stolen = mine;
    stolen.name = QStringLiteral("Bob's now");
    // The update matches none of Bob's rows, and the empty reply becomes this error.
    QCOMPARE(QCoro::waitFor(attemptVoid(bob->updateShortcut(stolen))), QStringLiteral("Prompt not found"));
    // A delete that matches no row of Bob's changes nothing.
    QCoro::waitFor(attemptVoid(bob->deleteShortcut(mine)));
    const auto [result, runError] = QCoro::waitFor(attempt(bob->executeShortcut(mine, QStringLiteral("x"), std::nullopt)));
    QCOMPARE(runError, QStringLiteral("Prompt not found"));

    // Checked through Alice's own session: the row is still there, its name is unchanged, and
    // Bob's attempt to run it was not counted.
    QCoro::waitFor(alice->fetchShortcuts());
    QCOMPARE(alice->shortcuts().size(), 1);
    QCOMPARE(alice->shortcuts().first().name, QStringLiteral("Alice's"));
    QCOMPARE(alice->shortcuts().first().usageCount, 0);
}

// The store refuses at ten by itself, so the server's own limit shows only if no store has ten
// prompts in its list.
void TstPromptsContract::theBackendRefusesTheEleventh()
{
    for (int i = 0; i < 10; ++i) {
        // A new store each time starts with an empty list and ends with one prompt, far from the
        // store's limit, while the server adds up all ten for the user.
        auto fresh = storeFor("ten@example.com");
        QVERIFY(!create(*fresh, QStringLiteral("P%1").arg(i)).id.isNull());
    }
    // A store that never fetched does not know the count: the backend refuses.
    auto fresh = storeFor("ten@example.com");
    const auto [created, error] = QCoro::waitFor(attempt(
        fresh->createShortcut(QStringLiteral("Eleventh"), QStringLiteral("Talk like a pirate"), QStringLiteral("sparkles"),
                              QStringLiteral("purple"), 40u, 0u)));
    QVERIFY(!created);
    // The same wording as the store's own refusal, so a user cannot tell which side said no.
    QCOMPARE(error, QStringLiteral("Maximum 10 custom prompts allowed"));
    QCoro::waitFor(fresh->fetchShortcuts());
    // The refused create must have left no row behind.
    QCOMPARE(fresh->shortcuts().size(), 10);
}

// No GUI is needed; the core application supplies the event loop that the network replies arrive
// on.
QTEST_GUILESS_MAIN(TstPromptsContract)
#include "tst_prompts_contract.moc"
