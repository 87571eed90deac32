// The running application in a desktop session with a tray host: the home window opens at start,
// comes back from the tray menu after it was closed, quorvane:// links opened by the desktop reach
// it, and launch at login writes and removes the autostart entry. Every wait is for an event, with
// a generous bound.
#include "Tools.h"
#include "Waits.h"
#include "platform/linux/XdgLoginItem.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {
constexpr int kWaitMs = 30000;

QStringList runLines(const QString &program, const QStringList &args)
{
    return tools::run(program, args, kWaitMs).lines();
}

QStringList visibleWindows()
{
    return runLines(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--class", "quorvane"});
}

bool homeWindowShows()
{
    return !runLines(QStringLiteral("xdotool"), {"search", "--onlyvisible", "--name", "^Quorvane$"}).isEmpty();
}

// Polls a condition while the event loop runs, until it holds or the bound passes.
template <typename F>
bool waitUntil(F condition, int ms = kWaitMs)
{
    return QTest::qWaitFor(condition, ms);
}

// What a window manager sends when the user clicks the close button.
void closeWindow(unsigned long window)
{
    Display *display = XOpenDisplay(nullptr);
    QVERIFY(display);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}
} // namespace

class TstHomeDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void trayMenuReopensTheHomeWindow();
    void linkOpenedByTheDesktop();
    void autostartEntry();
    void checkForUpdatesClosesOnEscape();
    // Last: they quit the application (the second starts it again).
    void trayLeftClickAndMenuShortcuts();
    void ctrlQInTheHomeWindow();

private:
    int logCount(const QString &fragment) const
    {
        return int(m_log.count(fragment));
    }
    void readLog()
    {
        m_log += QString::fromUtf8(m_app.readAllStandardError());
    }

    // Closes every home window and waits until only the tray icon is left.
    void closeHomeWindows();
    // Clicks the tray host's panel, where our icon is the only one.
    void clickTrayIcon(int button);
    // Opens the tray menu with a left click and waits for it.
    void openTrayMenu();
    // Opens the submenu at that place of the menu (1: the first item) from the keyboard.
    void openSubmenu(int position);

    QProcess m_app;
    QString m_log;
};

void TstHomeDesktop::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs tests/harness/desktop-session.sh");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_FORCE_STDERR_LOGGING", "1");
    env.insert("QT_LOGGING_RULES", "rez.uroridezev.adu.*.info=true");
    m_app.setProcessEnvironment(env);
    connect(&m_app, &QProcess::readyReadStandardError, this, [this] { readLog(); });
    m_app.start(QStringLiteral(QUORVANE_BIN), {});
    QVERIFY(m_app.waitForStarted(kWaitMs));
    // The home window opens at every start.
    WAIT_VERIFY2(logCount("Home window opened on Home") == 1, m_log, kWaitMs);
}

void TstHomeDesktop::cleanupTestCase()
{
    if (m_app.state() != QProcess::NotRunning) {
        m_app.terminate();
        if (!m_app.waitForFinished(kWaitMs))
            m_app.kill();
    }
}

void TstHomeDesktop::trayMenuReopensTheHomeWindow()
{
    QStringList homeWindow;
    QVERIFY(waitUntil([&] {
        homeWindow = runLines("xdotool", {"search", "--onlyvisible", "--name", "^Quorvane$"});
        for (const QString &id : homeWindow) {
            const QStringList geometry = runLines("xdotool", {"getwindowgeometry", id});
            if (geometry.size() > 2 && geometry.at(2).contains("1200x750"))
                return true;
        }
        return false;
    }));
    closeHomeWindows();
    clickTrayIcon(3);
    WAIT_VERIFY(visibleWindows().size() == 2, kWaitMs); // the menu popped up
    // "Home" is the first item.
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "Down", "Return"});
    WAIT_VERIFY2(logCount("Home window opened on Home") == 2, m_log, kWaitMs);
}

void TstHomeDesktop::closeHomeWindows()
{
    // A window asked for a moment ago may map only now: close whatever shows until the tray icon is alone.
    QVERIFY(waitUntil([&] {
        if (visibleWindows().size() == 1)
            return true;
        for (const QString &id : runLines("xdotool", {"search", "--onlyvisible", "--name", "^Quorvane$"}))
            closeWindow(id.toULong());
        QTest::qWait(200);
        return visibleWindows().size() == 1;
    }));
}

void TstHomeDesktop::clickTrayIcon(int button)
{
    QStringList panel;
    WAIT_VERIFY(!(panel = runLines("xdotool", {"search", "--classname", "^panel$"})).isEmpty(), kWaitMs);
    const QStringList shell = runLines("xdotool", {"getwindowgeometry", "--shell", panel.first()});
    QMap<QString, int> g;
    for (const QString &line : shell)
        g.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    RUN_VERIFY(QStringLiteral("xdotool"), {"mousemove", QString::number(g["X"] + g["WIDTH"] / 2),
                                           QString::number(g["Y"] + g["HEIGHT"] / 2), "click", QString::number(button)});
}

void TstHomeDesktop::openTrayMenu()
{
    clickTrayIcon(1);
    // The first press after the menu was closed from the keyboard is sometimes not answered (the
    // tray icon's press goes to the closed popup's grab): click once more, as a user would.
    if (!waitUntil([&] { return visibleWindows().size() == 2; }, 3000))
        clickTrayIcon(1);
    WAIT_VERIFY(visibleWindows().size() == 2, kWaitMs);
}

void TstHomeDesktop::openSubmenu(int position)
{
    QStringList keys{"key"};
    for (int i = 0; i < position; ++i)
        keys << "Down";
    keys << "Right";
    RUN_VERIFY(QStringLiteral("xdotool"), keys);
    WAIT_VERIFY(visibleWindows().size() == 3, kWaitMs); // the submenu is up
}

// The tray menu's "Check for Updates..." opens its window with the keyboard; Escape closes it.
void TstHomeDesktop::checkForUpdatesClosesOnEscape()
{
    const auto updateWindow = [] { return runLines("xdotool", {"search", "--onlyvisible", "--name", "^Check for Updates$"}); };
    clickTrayIcon(1);
    if (!waitUntil([&] { return visibleWindows().size() >= 2; }, 3000)) // see trayLeftClickAndMenuShortcuts
        clickTrayIcon(1);
    WAIT_VERIFY(visibleWindows().size() >= 2, kWaitMs);
    // From the bottom: "Quit Quorvane", then "Check for Updates...".
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "Up", "Up", "Return"});
    QStringList box;
    WAIT_VERIFY(!(box = updateWindow()).isEmpty(), kWaitMs);
    WAIT_VERIFY(runLines("xdotool", {"getwindowfocus"}) == box, kWaitMs);
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "Escape"});
    WAIT_VERIFY(updateWindow().isEmpty(), kWaitMs);
    QCOMPARE(m_app.state(), QProcess::Running);
}

void TstHomeDesktop::trayLeftClickAndMenuShortcuts()
{
    const int opened = logCount("Home window opened on Home");
    WAIT_VERIFY(visibleWindows().size() >= 1, kWaitMs);
    closeHomeWindows();
    // A left click opens the menu; Ctrl+H there opens the home window.
    clickTrayIcon(1);
    WAIT_VERIFY(visibleWindows().size() == 2, kWaitMs);
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "ctrl+h"});
    WAIT_VERIFY2(logCount("Home window opened on Home") == opened + 1, m_log, kWaitMs);

    // The same keys while a submenu holds the keyboard: "Languages" is the ninth item (after Home and
    // the seven actions; nobody is signed in, so there are no prompts), "Translate To" the tenth.
    closeHomeWindows();
    openTrayMenu();
    openSubmenu(9);
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "ctrl+h"});
    WAIT_VERIFY2(logCount("Home window opened on Home") == opened + 2, m_log, kWaitMs);
    // Every level of the menu went with it: only the tray icon and the home window show.
    WAIT_VERIFY(visibleWindows().size() == 2 && homeWindowShows(), kWaitMs);

    closeHomeWindows();
    openTrayMenu();
    openSubmenu(10);
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "ctrl+q"});
    WAIT_VERIFY2(m_app.state() == QProcess::NotRunning, m_log, kWaitMs);
    QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app.exitCode(), 0);
}

// Ctrl+Q typed into the home window ends the application as the tray menu's Quit does.
void TstHomeDesktop::ctrlQInTheHomeWindow()
{
    QVERIFY(m_app.state() == QProcess::NotRunning);
    m_log.clear();
    m_app.start(QStringLiteral(QUORVANE_BIN), {});
    QVERIFY(m_app.waitForStarted(kWaitMs));
    WAIT_VERIFY2(logCount("Home window opened on Home") == 1, m_log, kWaitMs);
    QStringList homeWindow;
    QVERIFY(waitUntil([&] {
        return !(homeWindow = runLines("xdotool", {"search", "--onlyvisible", "--name", "^Quorvane$"})).isEmpty();
    }));
    RUN_VERIFY(QStringLiteral("xdotool"), {"windowactivate", "--sync", homeWindow.first()});
    WAIT_VERIFY(runLines("xdotool", {"getactivewindow"}) == QStringList{homeWindow.first()}, kWaitMs);
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "ctrl+q"});
    WAIT_VERIFY2(m_app.state() == QProcess::NotRunning, m_log, kWaitMs);
    QCOMPARE(m_app.exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_app.exitCode(), 0);
    readLog();
    QVERIFY2(logCount("Quorvane terminating") == 1, qPrintable(m_log));
}

void TstHomeDesktop::linkOpenedByTheDesktop()
{
    // The running app registered itself as the scheme's handler (in the session's own config).
    const QString mimeapps = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
    QVERIFY(waitUntil([&] {
        QFile f(mimeapps);
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("x-scheme-handler/quorvane=quorvane.desktop");
    }));
    QProcess::startDetached("xdg-open", {"quorvane://email-confirmed"});
    WAIT_VERIFY2(logCount("Email confirmed, switching to sign in mode") == 1, m_log, kWaitMs);
    QVERIFY(m_log.contains("Received deep link: quorvane://email-confirmed"));
    QCOMPARE(m_app.state(), QProcess::Running);
}

void TstHomeDesktop::autostartEntry()
{
    XdgLoginItem item;
    const QString expected = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + "/autostart/quorvane.desktop";
    QCOMPARE(item.filePath(), expected);
    item.registerApp();
    QVERIFY(QFile::exists(expected));
    QVERIFY(item.isRegistered());
    item.unregisterApp();
    QVERIFY(!QFile::exists(expected));
    item.unregisterApp();
    QVERIFY(!item.isRegistered());
}

QTEST_GUILESS_MAIN(TstHomeDesktop)
#include "tst_home_desktop.moc"
