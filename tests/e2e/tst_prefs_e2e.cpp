// Settings written by hand in the preferences file, plain and of the wrong type, survive a start of
// the built application, the Settings page opened from the tray menu and a quit, byte for byte.
#include "DesktopApp.h"
#include "StandinServer.h"
#include "Waits.h"
#include "WatchedProcess.h"
#include "platform/linux/XdgLoginItem.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;

QStringList xdotool(const QStringList &args)
{
    return desktopapp::runTool(QStringLiteral("xdotool"), args).split(u'\n', Qt::SkipEmptyParts);
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Clicks the middle of the tray host's panel, where our icon is the only one.
void clickTrayIcon()
{
    QStringList panel;
    WAIT_VERIFY(!(panel = xdotool({"search", "--classname", "^panel$"})).isEmpty(), kWaitMs);
    QMap<QString, int> g;
    for (const QString &line : xdotool({"getwindowgeometry", "--shell", panel.first()}))
        g.insert(line.section(u'=', 0, 0), line.section(u'=', 1).toInt());
    RUN_VERIFY(QStringLiteral("xdotool"), {"mousemove", QString::number(g["X"] + g["WIDTH"] / 2),
                                           QString::number(g["Y"] + g["HEIGHT"] / 2), "click", "1"});
}

int visibleWindows()
{
    return int(xdotool({"search", "--onlyvisible", "--class", "quorvane"}).size());
}

} // namespace

class TstPrefsE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void settingsPageLeavesTheFileAsWritten();
};

void TstPrefsE2E::settingsPageLeavesTheFileAsWritten()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    QTemporaryDir dir;
    standin::Server server;
    QVERIFY2(server.start(), server.error().c_str());
    const QByteArray backend = QByteArray::fromStdString(server.baseUrl());
    QVERIFY(desktopapp::provisionSignedInUser(QStringLiteral(PROVISION_BIN), QString::fromUtf8(backend),
                                              QStringLiteral("prefs@example.test"), dir.filePath(QStringLiteral("password"))));
    const QString path = JsonPreferences::defaultFilePath();
    const QByteArray file = R"({
  "aiProxyBaseURL": ")" + backend + R"(",
  "backendURL": ")" + backend + R"(",
  "selectedLanguages": "de",
  "translationTargetLanguage": 5,
  "soundEnabled": false,
  "preserveFormattingEnabled": "yes",
  "launchAtLogin": false,
  "customDictionaryWords": ["teh"],
  "usageStats.wordsImproved": 12
}
)";
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(file) == file.size());
    }
    // An autostart entry the stored "off" removes: the sign that the Settings page was built.
    XdgLoginItem login(QString(), QStringLiteral(QUORVANE_BIN));
    login.registerApp();
    QVERIFY(login.isRegistered());

    WatchedProcess app;
    app.startApplication(QStringLiteral(QUORVANE_BIN));
    QVERIFY(app.process.waitForStarted(kWaitMs));
    const auto stopAll = qScopeGuard([&] {
        if (QTest::currentTestFailed())
            app.printTail("the application");
        app.stop();
        server.stop();
    });
    WAIT_VERIFY(app.saw(QStringLiteral("Screenshot AI hotkey registered in AppViewModel")), kWaitMs);
    // The menu opens once the home window has taken the focus: the focus moving to it closes a menu.
    WAIT_VERIFY(desktopapp::homeWindowUp(app), kWaitMs);
    QVERIFY(login.isRegistered()); // the Home page leaves it alone

    // "Settings..." is the fourth item from the bottom of the tray menu.
    const int shown = visibleWindows(); // the tray icon and the home window
    clickTrayIcon();
    WAIT_VERIFY(visibleWindows() > shown, kWaitMs);
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "Up", "Up", "Up", "Up", "Return"});
    WAIT_VERIFY(app.saw(QStringLiteral("Unregistered from launch at login")), kWaitMs);
    QVERIFY(!login.isRegistered());

    QStringList home;
    WAIT_VERIFY(!(home = xdotool({"search", "--onlyvisible", "--name", "^Quorvane$"})).isEmpty(), kWaitMs);
    RUN_VERIFY(QStringLiteral("xdotool"), {"windowactivate", "--sync", home.first()});
    WAIT_COMPARE(xdotool({"getactivewindow"}), QStringList{home.first()}, kWaitMs);
    RUN_VERIFY(QStringLiteral("xdotool"), {"key", "ctrl+q"});
    WAIT_VERIFY(app.process.state() == QProcess::NotRunning, kWaitMs);
    QCOMPARE(app.process.exitCode(), 0);
    QCOMPARE(contents(path), file);
}

QTEST_GUILESS_MAIN(TstPrefsE2E)
#include "tst_prefs_e2e.moc"
