// Desktop entries: how a program path is written in Exec, the scheme handler's entry kept up to
// date, and launch at login through the autostart entry.
#include "platform/DesktopEntry.h"
#include "platform/linux/XdgDesktopIntegration.h"
#include "platform/linux/XdgLoginItem.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Checks the desktop entry code at two levels. Table rows feed the DesktopEntry functions, which
// work on strings and bytes, while the other tests let XdgLoginItem and XdgDesktopIntegration
// write real files and then read back what is on disk. Those tests hand a directory and a program
// path to the constructors, and each makes its own QTemporaryDir, so nothing carries over from one
// to the next.
class TstXdg : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void execArgument_data();
    void execArgument();
    void autostartEnabled_data();
    void autostartEnabled();
    void loginItem();
    void schemeHandlerEntry();
    void entryThatIsAFifo_data();
    void entryThatIsAFifo();
};

void TstXdg::execArgument_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("written"); // "-" when it cannot be written
    QTest::newRow("plain") << "/usr/bin/quorvane" << "/usr/bin/quorvane";
    QTest::newRow("space") << "/opt/my apps/quorvane" << "\"/opt/my apps/quorvane\"";
    // Two layers of escaping add up. Quoting puts one backslash before the quote and the dollar,
    // and the entry's string syntax doubles that backslash, so the file reads "/tmp/a\\"\\$b" with
    // its outer quotes.
    QTest::newRow("quote and dollar") << "/tmp/a\"$b" << "\"/tmp/a\\\\\"\\\\$b\"";
    // One backslash becomes two by quoting and four by the string syntax.
    QTest::newRow("backslash") << "/tmp/a\\b" << "\"/tmp/a\\\\\\\\b\"";
    // A percent sign starts a field code in Exec, so it is doubled; it does not call for quotes.
    QTest::newRow("percent") << "/tmp/100%/q" << "/tmp/100%%/q";
    // The semicolon takes no backslash inside the quotes, unlike the backquotes.
    QTest::newRow("backquote and semicolon") << "/tmp/`x`;y" << "\"/tmp/\\\\`x\\\\`;y\"";
    QTest::newRow("line break") << "/tmp/a\nb" << "-";
    QTest::newRow("empty") << "" << "-";
}

void TstXdg::execArgument()
{
    QFETCH(QString, path);
    QFETCH(QString, written);
    const auto result = DesktopEntry::execArgument(path);
    // The column is a QString and cannot hold "no result", so "-" stands for it.
    if (written == u"-")
        QVERIFY(!result);
    else
        QCOMPARE(result.value_or(QString()), written);
}

void TstXdg::autostartEnabled_data()
{
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("ours") << *DesktopEntry::autostartEntry("/usr/bin/quorvane") << true;
    QTest::newRow("hidden") << QByteArray("[Desktop Entry]\nExec=q\nHidden=true\n") << false;
    QTest::newRow("gnome off") << QByteArray("[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n") << false;
    // Hidden counts in the main group; the same key under an action's group must not switch the
    // entry off.
    QTest::newRow("hidden in another group") << QByteArray("[Desktop Entry]\nExec=q\n[Desktop Action x]\nHidden=true\n") << true;
    QTest::newRow("not an entry") << QByteArray("garbage") << false;
}

void TstXdg::autostartEnabled()
{
    QFETCH(QByteArray, entry);
    QFETCH(bool, enabled);
    QCOMPARE(DesktopEntry::autostartEnabled(entry), enabled);
}

void TstXdg::loginItem()
{
    QTemporaryDir dir;
    XdgLoginItem item(dir.path() + "/autostart", "/opt/my apps/quorvane");
    QVERIFY(!item.isRegistered());
    item.unregisterApp(); // nothing there: still a success
    item.registerApp();
    QVERIFY(item.isRegistered());
    QFile file(item.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // The space in the path brings the quotes, and the line break in the pattern proves that no
    // argument follows.
    QVERIFY(file.readAll().contains("Exec=\"/opt/my apps/quorvane\"\n"));
    file.close();
    item.unregisterApp();
    QVERIFY(!QFile::exists(item.filePath()));
    QVERIFY(!item.isRegistered());

    // A program path that cannot be written safely is refused, not written.
    XdgLoginItem bad(dir.path() + "/autostart", "/tmp/a\nExec=evil");
    // Written as it stands, this path would add a second Exec line to the entry.
    QVERIFY_THROWS_EXCEPTION(LoginItemError, bad.registerApp());
    QVERIFY(!QFile::exists(bad.filePath()));
}

void TstXdg::schemeHandlerEntry()
{
    QTemporaryDir dir;
    int registrations = 0;
    // Counts its calls and reports success: the first call raises the count to 1, which is above
    // 0.
    const auto registrar = [&] { return ++registrations > 0; };
    XdgDesktopIntegration integration(dir.path() + "/applications", "/usr/bin/quorvane", registrar);
    QVERIFY(integration.ensureSchemeHandler());
    QCOMPARE(registrations, 1);
    QFile file(integration.filePath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    file.close();
    QVERIFY(written.contains("Exec=/usr/bin/quorvane %u\n"));
    QVERIFY(written.contains("MimeType=x-scheme-handler/quorvane;\n"));
    QVERIFY(!integration.ensureSchemeHandler()); // up to date: nothing to do
    QCOMPARE(registrations, 1);

    // Moved binary: the stale entry is rewritten.
    XdgDesktopIntegration moved(dir.path() + "/applications", "/opt/quorvane/bin/quorvane", registrar);
    // Same directory, other program: the entry on disk no longer matches, so it is written and
    // registered again.
    QVERIFY(moved.ensureSchemeHandler());
    QCOMPARE(registrations, 2);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains("Exec=/opt/quorvane/bin/quorvane %u\n"));
}

void TstXdg::entryThatIsAFifo_data()
{
    QTest::addColumn<bool>("autostart"); // else the scheme handler's entry
    QTest::newRow("autostart entry") << true;
    QTest::newRow("scheme handler's entry") << false;
}

// Reading a FIFO would wait for a writer forever (at every start, for the scheme handler's entry):
// it is no entry of ours, and writing ours replaces it.
void TstXdg::entryThatIsAFifo()
{
    QFETCH(bool, autostart);
    QTemporaryDir dir;
    XdgLoginItem item(dir.path(), "/usr/bin/quorvane");
    XdgDesktopIntegration integration(dir.path(), "/usr/bin/quorvane", [] { return true; });
    const QString path = autostart ? item.filePath() : integration.filePath();
    // The entries go straight into the temporary directory, which exists already, as mkfifo
    // creates no parent directories.
    QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    if (autostart) {
        QVERIFY(!item.isRegistered());
        item.registerApp();
        QVERIFY(item.isRegistered());
    } else {
        QVERIFY(integration.ensureSchemeHandler());
        // The second call has to read the entry just written, which shows that a regular file took
        // the FIFO's place.
        QVERIFY(!integration.ensureSchemeHandler());
    }
    QVERIFY(QFileInfo(path).isFile());
}

// No test here opens a window, so a core application is enough and no display is needed.
QTEST_GUILESS_MAIN(TstXdg)
#include "tst_xdg.moc"
