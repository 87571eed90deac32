// The Linux implementations against a real desktop session: Secret Service and X11 window manager.
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include "KeyringControl.h"
#include "LogCapture.h"
#include "Waits.h"
#include "account/TokenStore.h"
#include "platform/linux/SecretServiceStore.h"
#include "platform/linux/X11ActiveWindow.h"

#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QWindow>
#include <QtTest>
#include <xcb/xcb.h>

#include <csignal>

using namespace std::chrono_literals;

namespace {

// Secrets written directly through SecretServiceStore go under this service name, or under it with
// .other appended. TokenStore is given only the store, so it chooses its own names.
const QString service = QStringLiteral("rez.uroridezev.adu.test");

// Items matching service and account in any collection, locked or not.
int itemCount(const QString &svc, const QString &account)
{
    // Returns -1 when the service can't be reached, so a comparison with 0 can't pass just because
    // nothing answered.
    SecretService *s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    if (!s)
        return -1;
    // The table has no destroy functions, so it only borrows its keys and values. The two byte
    // arrays below must therefore outlive the search.
    GHashTable *attrs = g_hash_table_new(g_str_hash, g_str_equal);
    const QByteArray a = svc.toUtf8(), b = account.toUtf8();
    g_hash_table_insert(attrs, const_cast<char *>("service"), const_cast<char *>(a.constData()));
    g_hash_table_insert(attrs, const_cast<char *>("account"), const_cast<char *>(b.constData()));
    // SECRET_SEARCH_ALL asks for every match; without it libsecret returns one item at most and a
    // duplicate would go unnoticed. No unlock flag is passed, so locked items are counted without
    // a prompt. A failed search yields a null list and counts as 0.
    GList *items = secret_service_search_sync(s, nullptr, attrs, SECRET_SEARCH_ALL, nullptr, nullptr);
    const int n = int(g_list_length(items));
    g_list_free_full(items, g_object_unref);
    g_hash_table_unref(attrs);
    g_object_unref(s);
    return n;
}

// Borrows Qt's own connection, which callers must not disconnect. It needs a running
// QGuiApplication on the xcb platform, as nativeInterface returns null on others.
xcb_connection_t *xcb()
{
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t atom(const char *name)
{
    // The 0 is only_if_exists: an atom nobody has interned yet is created rather than reported as
    // none. The length excludes the terminator, and the reply is malloc'ed by xcb, so it's freed
    // here.
    xcb_intern_atom_reply_t *r =
        xcb_intern_atom_reply(xcb(), xcb_intern_atom(xcb(), 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    free(r);
    return a;
}

void setWindowProperty(uint32_t window, xcb_atom_t property, xcb_atom_t type, const QByteArray &value)
{
    // Null and empty differ: QByteArray() deletes the property, while a non-null empty array sets
    // it with zero length. The data rows use null to mean that the window lacks the property.
    if (value.isNull())
        xcb_delete_property(xcb(), window, property);
    else
        xcb_change_property(xcb(), XCB_PROP_MODE_REPLACE, window, property, type, 8, uint32_t(value.size()),
                            value.constData());
    // xcb only queues requests, so without the flush the change could stay in the client's buffer
    // while the window is already being examined.
    xcb_flush(xcb());
}

} // namespace

class TstDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs the slots in declaration order, with this one first whatever its place. A slot
    // ending in _data fills the table for the slot of the same name without the suffix.
    void initTestCase();
    void secretRoundTrip();
    void secretNotFound();
    void tokenStoreOverRealStore();
    void secretNoService();
    void secretServiceNotAnswering();
    void activeWindowOfOwnWindow_data();
    void activeWindowOfOwnWindow();
    void activeWindowOfOtherClient();
    void activeWindowOfTk();
    void activeWindowKinds_data();
    void activeWindowKinds();
    void secondStartActivatesFirst();
    // Locks the keyring for good: keep it last.
    void secretLockedCollection();
};

void TstDesktop::initTestCase()
{
    // A failure here makes Qt Test skip all the other cases, so none of them touches a keyring or
    // display outside the harness session. The child run of secretNoService passes too, because it
    // inherits the environment.
    QVERIFY2(qEnvironmentVariableIsSet("QUORVANE_DESKTOP_SESSION"), "run under tests/harness/desktop-session.sh");
}

void TstDesktop::secretRoundTrip()
{
    SecretServiceStore store;
    const QString account = QStringLiteral("round-trip");
    QCOMPARE(store.write(service, account, "first"), SecureStore::Success);
    SecureStore::ReadResult r = store.read(service, account);
    QCOMPARE(r.status, SecureStore::Success);
    QCOMPARE(r.value, QByteArray("first"));

    // Non-ASCII bytes, quotes and a newline must come back unchanged. The c of "second" is written
    // \x63 because a hex escape takes every hex digit that follows: \xa9c would be read as one
    // escape.
    const QByteArray second("s\xc3\xa9\x63ond with \"quotes\"\n");
    QCOMPARE(store.write(service, account, second), SecureStore::Success);
    QCOMPARE(store.read(service, account).value, second);
    // Reading back the new value doesn't prove that the old item is gone; a count of 1 shows that
    // the second write replaced it.
    QCOMPARE(itemCount(service, account), 1);

    // Another service's item with the same account is a different secret.
    QCOMPARE(store.write(service + QStringLiteral(".other"), account, "other"), SecureStore::Success);
    QCOMPARE(store.read(service, account).value, second);

    QCOMPARE(store.remove(service, account), SecureStore::Success);
    QCOMPARE(store.read(service, account).status, SecureStore::ItemNotFound);
    // Removing an absent item is reported as ItemNotFound, not as success, so callers can tell the
    // two apart.
    QCOMPARE(store.remove(service, account), SecureStore::ItemNotFound);
    QCOMPARE(itemCount(service, account), 0);
    // Removal matches on service as well as account: the other service's item survives.
    QCOMPARE(store.read(service + QStringLiteral(".other"), account).value, QByteArray("other"));
}

void TstDesktop::secretNotFound()
{
    SecretServiceStore store;
    const SecureStore::ReadResult r = store.read(service, QStringLiteral("never-written"));
    QCOMPARE(r.status, SecureStore::ItemNotFound);
    QVERIFY(r.value.isEmpty());
}

void TstDesktop::tokenStoreOverRealStore()
{
    SecretServiceStore store;
    TokenStore tokenStore(&store);
    LogCapture logs;
    // A missing token reads as nullopt, whereas a locked keyring makes the same call throw, as
    // secretLockedCollection checks.
    QCOMPARE(tokenStore.accessToken(), std::nullopt);
    tokenStore.saveAccessToken(QStringLiteral("header.payload.signature"));
    tokenStore.saveRefreshToken(QStringLiteral("refresh-1"));
    QCOMPARE(tokenStore.accessToken(), QStringLiteral("header.payload.signature"));
    QCOMPARE(tokenStore.refreshToken(), QStringLiteral("refresh-1"));
    QVERIFY(tokenStore.clearAuthData());
    QCOMPARE(tokenStore.accessToken(), std::nullopt);
    QCOMPARE(tokenStore.refreshToken(), std::nullopt);
    // The logs were captured from before the first token call. Searching for "header.payload" also
    // catches a token that was logged without its signature.
    for (const QString &line : logs.messages(QStringLiteral("keychain")))
        QVERIFY2(!line.contains(QStringLiteral("header.payload")) && !line.contains(QStringLiteral("refresh-1")),
                 qPrintable(line));
}

// The case runs in two processes. The parent starts this same executable on a private bus with an
// environment variable set, and the child, seeing the variable, takes the first branch and returns
// before it could start another child.
void TstDesktop::secretNoService()
{
    if (qEnvironmentVariableIsSet("QUORVANE_BUS_WITHOUT_SECRETS")) {
        SecretServiceStore store;
        QCOMPARE(store.read(service, QStringLiteral("a")).status, SecureStore::Unavailable);
        QCOMPARE(store.write(service, QStringLiteral("a"), "x"), SecureStore::Unavailable);
        QCOMPARE(store.remove(service, QStringLiteral("a")), SecureStore::Unavailable);
        return;
    }
    // Run this case again in a child on a bus that has no secret service and activates nothing.
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("bus.conf")));
    QVERIFY(config.open(QIODevice::WriteOnly));
    // The bus puts its socket in the temporary directory, which has to exist until the child has
    // finished.
    config.write("<busconfig><type>session</type><listen>unix:dir=" + dir.path().toUtf8()
                 + "</listen><auth>EXTERNAL</auth><policy context=\"default\"><allow send_destination=\"*\" "
                   "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    // Closing flushes the buffered text, so dbus-run-session finds the complete configuration.
    config.close();
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QUORVANE_BUS_WITHOUT_SECRETS"), QStringLiteral("1"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QStringLiteral("dbus-run-session"),
                {QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--"),
                 QCoreApplication::applicationFilePath(), QStringLiteral("secretNoService")});
    QVERIFY(child.waitForFinished(120000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
    // Exit code 0 alone would also fit a run that skipped the case, so the child's log must show
    // that this very function passed. The spacing follows Qt Test's plain text output.
    QVERIFY2(output.contains("PASS   : TstDesktop::secretNoService()"), output.constData());
}

void TstDesktop::secretServiceNotAnswering()
{
    QCOMPARE(SecretServiceStore().write(service, QStringLiteral("frozen"), "kept"), SecureStore::Success);
    SecretServiceStore store(1s);
    const pid_t daemon = secretServicePid();
    // kill() treats 0 and negative numbers as process groups, so a failed lookup must stop the
    // case before any signal is sent.
    QVERIFY(daemon > 0);
    // A stopped process keeps its bus connection and name but answers nothing, unlike the absent
    // service of secretNoService.
    QCOMPARE(::kill(daemon, SIGSTOP), 0);
    const SecureStore::ReadResult r = store.read(service, QStringLiteral("frozen"));
    // Resume the daemon before checking the result: a failing QCOMPARE returns at once and would
    // leave the service frozen for the later cases.
    QCOMPARE(::kill(daemon, SIGCONT), 0);
    QCOMPARE(r.status, SecureStore::Unavailable);
    // Once the service answers again, so does the store.
    WAIT_COMPARE(store.read(service, QStringLiteral("frozen")).value, QByteArray("kept"), 30000);
    QCOMPARE(SecretServiceStore().remove(service, QStringLiteral("frozen")), SecureStore::Success);
}

void TstDesktop::activeWindowOfOwnWindow_data()
{
    QTest::addColumn<QByteArray>("gtkApplicationId");
    QTest::addColumn<QByteArray>("wmClass"); // null: no WM_CLASS at all
    QTest::addColumn<bool>("withoutEwmh");
    QTest::addColumn<QString>("expectedId");
    // The size is explicit because the value contains NULs: "probe" and its NUL take 6 bytes,
    // "QuorvaneProbe" and its NUL 14, which makes 20. The first string is the instance, the second
    // the class.
    const QByteArray wmClass("probe\0QuorvaneProbe\0", 20);
    // The rows go down an order of preference: the GTK id wins although a class is set, then the
    // class part of WM_CLASS, then the name of this test's executable. Renaming the binary breaks
    // the third row.
    QTest::newRow("gtk application id") << QByteArray("org.quorvane.Probe") << wmClass << false
                                        << QStringLiteral("org.quorvane.Probe");
    QTest::newRow("wm class") << QByteArray() << wmClass << false << QStringLiteral("QuorvaneProbe");
    QTest::newRow("executable name") << QByteArray() << QByteArray() << false << QStringLiteral("tst_desktop");
    QTest::newRow("input focus without _NET_ACTIVE_WINDOW") << QByteArray() << wmClass << true
                                                            << QStringLiteral("QuorvaneProbe");
}

void TstDesktop::activeWindowOfOwnWindow()
{
    QFETCH(QByteArray, gtkApplicationId);
    QFETCH(QByteArray, wmClass);
    QFETCH(bool, withoutEwmh);
    QFETCH(QString, expectedId);

    QWindow window;
    window.setGeometry(140, 120, 320, 200);
    // create() gives the window its X11 id without showing it, so the properties are in place
    // before the window is mapped and can become active.
    window.create();
    const uint32_t id = uint32_t(window.winId());
    setWindowProperty(id, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), gtkApplicationId);
    setWindowProperty(id, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, wmClass);
    window.show();
    window.requestActivate();

    X11ActiveWindow active;
    // Activation is carried out by the window manager some time after the request, hence the
    // retry.
    QTRY_COMPARE_WITH_TIMEOUT(active.currentWindow(), id, 30000);
    if (withoutEwmh) {
        xcb_delete_property(xcb(), xcb_setup_roots_iterator(xcb_get_setup(xcb())).data->root, atom("_NET_ACTIVE_WINDOW"));
        QCOMPARE(active.currentWindow(), id);
    }
    // value_or turns "no active window" into an empty Info, so the macro keeps retrying instead of
    // dereferencing an empty optional. QWindow::geometry() excludes the frame, so the client area
    // is what must match.
    QTRY_COMPARE_WITH_TIMEOUT(active.current().value_or(ActiveWindow::Info{}).geometry, window.geometry(), 30000);
    const auto info = active.current();
    QVERIFY(info);
    QCOMPARE(info->applicationId, expectedId);
    QCOMPARE(info->processId, QCoreApplication::applicationPid());
    QCOMPARE(active.workingScreen(), window.screen());
}

void TstDesktop::activeWindowOfOtherClient()
{
    QProcess client;
    client.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("40x10+300+200"),
                                           QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
    QVERIFY(client.waitForStarted(30000));
    // A failing check returns from the function, so the cleanup sits in a guard. Being declared
    // after the process, it runs before the process object is destroyed.
    const auto stop = qScopeGuard([&] {
        client.kill();
        client.waitForFinished(30000);
    });
    X11ActiveWindow active;
    QTRY_COMPARE_WITH_TIMEOUT(active.current().value_or(ActiveWindow::Info{}).applicationId, QStringLiteral("XTerm"),
                              30000);
    const auto info = active.current();
    // The owner must be xterm itself, not the sleep that runs inside it.
    QCOMPARE(info->processId, client.processId());
    // The window manager puts its frame at the requested place; the client sits inside it.
    QVERIFY2(info->geometry.contains(QPoint(330, 260)) && info->geometry.width() >= 100, qPrintable(QDebug::toString(info->geometry)));
    QCOMPARE(active.workingScreen(), QGuiApplication::screenAt(info->geometry.center()));
}

// Tk names no process id and picks its own class: its window is known as Tk by what its interpreter
// registers on the display, and no other client's window is.
void TstDesktop::activeWindowOfTk()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("python3 is not installed");
    QProcess tk;
    tk.start(QStringLiteral("python3"),
             {QStringLiteral("-c"), QStringLiteral("import tkinter; r = tkinter.Tk(className='Scratchpad'); "
                                                   "r.geometry('200x100+100+100'); r.mainloop()")});
    QVERIFY(tk.waitForStarted(30000));
    QList<QProcess *> xterms;
    // The list is captured by reference, so the guard also ends the terminals that the loop adds
    // later.
    const auto stop = qScopeGuard([&] {
        for (QProcess *p : std::as_const(xterms)) {
            p->kill();
            p->waitForFinished(30000);
            delete p;
        }
        tk.kill();
        tk.waitForFinished(30000);
    });
    X11ActiveWindow active;
    QTRY_COMPARE_WITH_TIMEOUT(active.current().value_or(ActiveWindow::Info{}).windowClass, QStringLiteral("Scratchpad"),
                              30000);
    QVERIFY(active.current()->tk);

    // A program beside it; then, with Tk killed and its registration left behind, the next client (the
    // server hands it the freed client id bits).
    for (const bool tkKilled : {false, true}) {
        if (tkKilled) {
            // kill() sends SIGKILL, which gives Tk no chance to withdraw its registration.
            tk.kill();
            QVERIFY(tk.waitForFinished(30000));
        }
        auto *xterm = xterms.emplace_back(new QProcess);
        xterm->start(QStringLiteral("xterm"), {QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")});
        QVERIFY(xterm->waitForStarted(30000));
        // Waits on the process id because both xterms share a class, and the first could take the
        // focus once Tk's window is gone.
        QTRY_COMPARE_WITH_TIMEOUT(active.current().value_or(ActiveWindow::Info{}).processId, xterm->processId(), 30000);
        QVERIFY2(!active.current()->tk, tkKilled ? "the next client after Tk was killed" : "a client beside Tk");
    }
}

// A terminal is known by the pseudo-terminal master its program holds, an Athena program by the
// widget library it maps, whatever class either gives itself; a program started inside a terminal
// holds only the slave side.
void TstDesktop::activeWindowKinds_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("athena");

    const QStringList sleep{QStringLiteral("-e"), QStringLiteral("sleep"), QStringLiteral("600")};
    QTest::newRow("pterm") << (QStringList{QStringLiteral("pterm")} + sleep) << "Pterm" << true << false;
    // The two flags are independent: xterm is a terminal and an Athena program at once, pterm only
    // the former and xedit only the latter.
    QTest::newRow("xterm under a class of its own")
        << (QStringList{QStringLiteral("xterm"), QStringLiteral("-class"), QStringLiteral("Scratchterm")} + sleep)
        << "Scratchterm" << true << true;
    QTest::newRow("xedit") << QStringList{QStringLiteral("xedit")} << "Xedit" << false << true;
    // Here script holds the master side and Python only the slave, so the Tk window must not count
    // as a terminal. The session transcript goes to /dev/null.
    QTest::newRow("Tk inside a pseudo-terminal")
        << QStringList{QStringLiteral("script"), QStringLiteral("-qfc"),
                       QStringLiteral("python3 -c \"import tkinter; tkinter.Tk(className='Ptychild').mainloop()\""),
                       QStringLiteral("/dev/null")}
        << "Ptychild" << false << false;
}

void TstDesktop::activeWindowKinds()
{
    QFETCH(QStringList, command);
    QFETCH(QString, windowClass);
    QFETCH(bool, terminal);
    QFETCH(bool, athena);
    if (QStandardPaths::findExecutable(command.first()).isEmpty())
        QSKIP("not installed");
    QProcess client;
    client.start(command.first(), command.mid(1));
    QVERIFY(client.waitForStarted(30000));
    const auto stop = qScopeGuard([&] {
        // For the script row, this closes the pseudo-terminal master, and the hangup ends the
        // Python inside.
        client.kill();
        client.waitForFinished(30000);
    });
    X11ActiveWindow active;
    QTRY_COMPARE_WITH_TIMEOUT(active.current().value_or(ActiveWindow::Info{}).windowClass, windowClass, 30000);
    QCOMPARE(active.current()->terminal, terminal);
    QCOMPARE(active.current()->athena, athena);
}

void TstDesktop::secondStartActivatesFirst()
{
    QProcess first;
    first.setProcessChannelMode(QProcess::MergedChannels);
    first.start(QStringLiteral(QUORVANE_APP), QStringList{});
    QVERIFY(first.waitForStarted(30000));
    const auto stop = qScopeGuard([&] {
        first.kill();
        first.waitForFinished(30000);
    });
    // readAll() drains the process, so the text is accumulated: a message split over two reads is
    // still found, and the later wait goes on with the same buffer.
    QByteArray output;
    WAIT_VERIFY2((output += first.readAll()).contains("Quorvane 0"), output, 60000);

    QProcess second;
    second.setProcessChannelMode(QProcess::MergedChannels);
    second.start(QStringLiteral(QUORVANE_APP), QStringList{});
    // The second start must end by itself with code 0, while the first reports the request and
    // keeps running.
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QVERIFY2(second.exitCode() == 0, second.readAll().constData());
    WAIT_VERIFY2((output += first.readAll()).contains("Activation requested by a second start"), output, 60000);
    QCOMPARE(first.state(), QProcess::Running);
}

void TstDesktop::secretLockedCollection()
{
    SecretServiceStore store;
    // Stored while the keyring is still open, so that the checks below cover an item that exists
    // as well as one that doesn't.
    QCOMPARE(store.write(service, QStringLiteral("stored"), "secret"), SecureStore::Success);
    QVERIFY(lockDefaultCollection());

    QCOMPARE(store.read(service, QStringLiteral("stored")).status, SecureStore::Unavailable);
    // With the collection locked, absence can't be told from a hidden item, so even a name that
    // was never written gives Unavailable instead of ItemNotFound.
    QCOMPARE(store.read(service, QStringLiteral("never-written")).status, SecureStore::Unavailable);
    QCOMPARE(store.write(service, QStringLiteral("stored"), "new"), SecureStore::Unavailable);
    QCOMPARE(store.write(service, QStringLiteral("fresh"), "new"), SecureStore::Unavailable);
    QCOMPARE(store.remove(service, QStringLiteral("stored")), SecureStore::Unavailable);

    TokenStore tokenStore(&store);
    try {
        // The call must throw. If it returned, even with nullopt, the next line would fail the
        // case.
        tokenStore.accessToken();
        QFAIL("a locked keyring must not read as signed out");
    } catch (const TokenStoreError &e) {
        QCOMPARE(e.errorCase(), TokenStoreError::retrieveFailed);
    }
}

QTEST_MAIN(TstDesktop)
#include "tst_desktop.moc"
