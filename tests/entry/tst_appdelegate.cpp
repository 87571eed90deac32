// The application delegate: the warm-up request, the home window at launch and on reopening, the
// link router, and what the end of a session takes away.
#include "AppDelegateFixture.h"
#include "LogCapture.h"
#include "platform/fake/FakeLocalListeners.h"

#include <QDeadlineTimer>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Waits for real network replies (a local listener) without fixed sleeps.
template <typename F>
bool waitFor(F condition)
{
    QDeadlineTimer deadline(30000);
    // qWait() runs the event loop. The listener and the transport live in this same thread, so a
    // plain sleep would keep the awaited reply from arriving.
    while (!condition() && !deadline.hasExpired())
        QTest::qWait(10);
    // Asked once more after the loop, so a condition that came true during the last wait still
    // counts.
    return condition();
}
} // namespace

class TstAppDelegate : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void warmUp_data();
    void warmUp();
    void launchOpensTheHomeWindowOnTheNextTurn();
    void links_data();
    void links();
    void reopen();
    void sessionEndForgetsTheAccountsData();
};

void TstAppDelegate::warmUp_data()
{
    using Owner = LocalListeners::Owner;
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("owner"); // of the listener, as the owner check finds it; -1: not checked
    QTest::addColumn<QString>("failure"); // empty: warmed up
    // Built from the error's own description, so the row checks which error was raised without
    // repeating its wording.
    const QString refused = QStringLiteral("Warm-up ping failed (non-critical): ") +
                            NetworkError(NetworkError::foreignLocalServer).errorDescription();
    QTest::newRow("answered") << 200 << -1 << QString();
    QTest::newRow("an error status still counts as awake") << 500 << -1 << QString();
    // Status 0 is no HTTP status: it makes the test aim at port 9 instead of the listener. Only
    // the start of the message is given, as the rest depends on the network error, and the test
    // matches by substring.
    QTest::newRow("nothing listening") << 0 << -1 << "Warm-up ping failed (non-critical): ";
    QTest::newRow("answered by this user's server") << 200 << int(Owner::self) << QString();
    QTest::newRow("another user's server gets nothing") << 200 << int(Owner::another) << refused;
}

void TstAppDelegate::warmUp()
{
    QFETCH(int, status);
    QFETCH(int, owner);
    QFETCH(QString, failure);
    LogCapture logs;
    WarmUpListener listener(status);
    // The listener is built even for status 0 but its address is not used then, so its received
    // must stay empty.
    AppDelegateFixture f(status ? listener.baseURL() : QStringLiteral("http://127.0.0.1:9"));
    FakeLocalListeners listeners;
    if (owner >= 0) {
        // Keyed by the listener's port, which differs from run to run. Rows with owner -1 leave
        // the transport as the fixture built it.
        listeners.answers.insert(quint16(QUrl(listener.baseURL()).port()), {LocalListeners::Owner(owner), 65534});
        f.transport.setLocalListeners(&listeners);
    }
    f.delegate->sendWarmUpPing();
    if (!failure.isEmpty()) {
        // The failure is awaited first: only once the ping has ended does the absence of a success
        // message, or of received bytes, prove anything.
        QVERIFY(waitFor([&] { return !logs.messages().filter(failure).isEmpty(); }));
        QVERIFY(!logs.contains("API warmed up"));
        QVERIFY(listener.received.isEmpty());
        return;
    }
    // Success is logged after the reply, and the listener replies only to a complete head, so the
    // request can be read from here on without more waiting.
    QVERIFY(waitFor([&] { return logs.contains("API warmed up"); }));
    QCOMPARE(listener.requestLine(), QByteArray("POST /api/warm-up HTTP/1.1"));
    QCOMPARE(listener.header("content-type"), QByteArray("application/json"));
    QVERIFY(listener.header("authorization").isEmpty()); // no token: it only wakes the proxy
    QVERIFY(listener.body().isEmpty());
    // Compares the whole list: the owner check was asked exactly once, for the address the ping
    // went to.
    if (owner >= 0)
        QCOMPARE(listeners.asked, QStringList{QStringLiteral("127.0.0.1:%1").arg(QUrl(listener.baseURL()).port())});
}

void TstAppDelegate::launchOpensTheHomeWindowOnTheNextTurn()
{
    LogCapture logs;
    AppDelegateFixture f;
    f.delegate->applicationDidFinishLaunching();
    QVERIFY(logs.contains("Quorvane launched"));
    // Checked before the event loop runs again. QTRY_COMPARE below then runs it, which lets the
    // queued opening happen.
    QCOMPARE(f.windowsOpened(), 0); // not inside the launch itself
    QTRY_COMPARE(f.windowsOpened(), 1);
    QCOMPARE(f.rootsBuilt, QList<HomeTab>{HomeTab::home});
    QVERIFY(f.window()->visible);
    QVERIFY(logs.contains("Home window opened on Home"));
}

void TstAppDelegate::links_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<QStringList>("expectedLogs");
    // Also the expected number of sign-in requests: the link that opens the window is the one that
    // shows sign-in.
    QTest::addColumn<bool>("opensWindow");
    QTest::addColumn<QString>("toast");
    // A known link is logged in full; the unknown ones below must appear only as <private>, since
    // their text could hold anything.
    QTest::newRow("email confirmed")
        << "quorvane://email-confirmed"
        << QStringList{"Received deep link: quorvane://email-confirmed", "Email confirmed, switching to sign in mode",
                       "Home window opened on Home"}
        << true << "Email confirmed! Please sign in.";
    QTest::newRow("unknown host") << "quorvane://somewhere?x=1"
                                  << QStringList{"Received deep link: <private>", "Unknown deep link host: <private>"}
                                  << false << "";
    QTest::newRow("no host") << "quorvane:" << QStringList{"Received deep link: <private>", "Unknown deep link host: nil"}
                             << false << "";
    // Carries the known host on purpose: the scheme alone must turn it away, without even the
    // "Received" message.
    QTest::newRow("another scheme") << "https://email-confirmed" << QStringList{} << false << "";
    // QUrl lower-cases a scheme when it parses, so a router that compared the parsed scheme would
    // let this one through. The row expects it to be ignored.
    QTest::newRow("scheme in capitals") << "QUORVANE://email-confirmed" << QStringList{} << false << "";
}

void TstAppDelegate::links()
{
    QFETCH(QString, url);
    QFETCH(QStringList, expectedLogs);
    QFETCH(bool, opensWindow);
    QFETCH(QString, toast);
    AppDelegateFixture f;
    // Starts after the fixture is built, so messages from its construction stay out of the exact
    // comparison below.
    LogCapture logs;
    f.delegate->openURLs({url});
    // No waiting: unlike the launch, a link has its whole effect inside openURLs(). The list
    // comparison also fixes the order and rules out extra messages.
    QCOMPARE(logs.messages("general"), expectedLogs);
    QCOMPARE(f.windowsOpened(), opensWindow ? 1 : 0);
    QCOMPARE(f.signInShown, opensWindow ? 1 : 0);
    QCOMPARE(f.toastMessages(), toast.isEmpty() ? QStringList{} : QStringList{toast});
    if (!toast.isEmpty())
        QCOMPARE(f.panels.panels.last()->properties.value("symbol").toString(), toastSymbol(ToastType::success));
    QVERIFY(f.resetTokens.isEmpty());
}

void TstAppDelegate::reopen()
{
    AppDelegateFixture f;
    // With a visible window: nothing.
    QVERIFY(f.delegate->applicationShouldHandleReopen(true));
    QCOMPARE(f.windowsOpened(), 0);
    // Without: the home window on Home; once open, it only comes forward.
    QVERIFY(f.delegate->applicationShouldHandleReopen(false));
    QCOMPARE(f.windowsOpened(), 1);
    QCOMPARE(f.rootsBuilt, QList<HomeTab>{HomeTab::home});
    // Taken as a baseline because opening the window may already have activated it; only the one
    // added call matters.
    const int activations = f.window()->activateCalls;
    f.delegate->applicationShouldHandleReopen(false);
    QCOMPARE(f.windowsOpened(), 1);
    QCOMPARE(f.window()->activateCalls, activations + 1);
    // Closed, it opens anew.
    f.window()->close();
    // Lets work queued by the close run before the next reopen.
    QCoreApplication::processEvents();
    f.delegate->applicationShouldHandleReopen(false);
    QCOMPARE(f.windowsOpened(), 2);
}

void TstAppDelegate::sessionEndForgetsTheAccountsData()
{
    AppDelegateFixture f;
    f.prompts.held << CustomShortcut{};
    f.session.set(HomeSession::AuthState::authenticated);
    // Going from unknown to authenticated is no session end, so the held prompt must survive it.
    QCOMPARE(f.prompts.clears, 0);
    // Sign Out and a refused refresh both end here.
    f.session.set(HomeSession::AuthState::unauthenticated);
    QCOMPARE(f.prompts.clears, 1);
    QCOMPARE(f.todosCleared, 1);
    QVERIFY(f.prompts.held.isEmpty());
    // Another change while signed out (the form, the profile) clears nothing more.
    f.session.set(HomeSession::AuthState::unauthenticated);
    // set() emitted changed() again with the same state, so the delegate has to act on the step
    // from signed in to signed out, not on each signal that finds the user signed out.
    QCOMPARE(f.prompts.clears, 1);
    f.session.set(HomeSession::AuthState::authenticated);
    f.session.set(HomeSession::AuthState::unauthenticated);
    // Signing in again arms the clearing anew: the second real sign-out brings both counts from 1
    // to 2.
    QCOMPARE(f.prompts.clears, 2);
    QCOMPARE(f.todosCleared, 2);
}

QTEST_MAIN(TstAppDelegate)
#include "tst_appdelegate.moc"
