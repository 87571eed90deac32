// Screenshot AI end to end: the built application in a real X session, a window of ours with
// known colours under it, the global shortcut, a real drag over the frozen screen, questions in
// the chat answered by the stand-in from the pixels, and the keyboard and pointer free afterwards.
#include "DesktopApp.h"
#include "StandinServer.h"
#include "Waits.h"
#include "WatchedProcess.h"

#include <QGuiApplication>
#include <QPainter>
#include <QProcess>
#include <QRasterWindow>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kWaitMs = 30000;

void xdotool(const QStringList &args)
{
    RUN_VERIFY(QStringLiteral("xdotool"), args, kWaitMs);
}

// Our visible windows with this exact title.
bool windowShown(const QString &title)
{
    return !desktopapp::runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                            QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$')})
                .trimmed()
                .isEmpty();
}

QString clipboardText()
{
    return desktopapp::runTool(QStringLiteral("xclip"), {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
}

// Red on its left half, blue on its right.
class Blocks : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.fillRect(0, 0, width() / 2, height(), QColor(0xff, 0, 0));
        p.fillRect(width() / 2, 0, width() - width() / 2, height(), QColor(0, 0, 0xff));
    }
};

const QString kOverlay = QStringLiteral("Quorvane region selection");
const QString kChat = QStringLiteral("Screenshot AI");

} // namespace

class TstScreenshotE2E : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void dragAskAndFollowUp();
    void escapeLeavesTheDesktopFree();

private:
    void openOverlay();
    void typeInChat(const QString &text);
    // Another X client can take the keyboard and the pointer (no grab of ours is left).
    bool inputIsFree();

    QTemporaryDir m_dir;
    standin::Server m_server;
    WatchedProcess m_app;
    std::unique_ptr<Blocks> m_blocks;
};

void TstScreenshotE2E::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    const QString started = desktopapp::startSignedInApp(m_server, m_app, QStringLiteral("shot@example.test"),
                                                         m_dir.filePath(QStringLiteral("password")));
    QVERIFY2(started.isEmpty(), qPrintable(started));
    WAIT_VERIFY(m_app.saw(QStringLiteral("Screenshot AI hotkey registered in AppViewModel")), kWaitMs);
    // The blocks go over the home window, once it is up.
    WAIT_VERIFY(desktopapp::homeWindowUp(m_app), kWaitMs);

    m_blocks = std::make_unique<Blocks>();
    m_blocks->setFlags(Qt::FramelessWindowHint);
    m_blocks->setGeometry(100, 100, 400, 300);
    m_blocks->show();
    m_blocks->raise();
    QVERIFY(QTest::qWaitForWindowExposed(m_blocks.get(), kWaitMs));
}

void TstScreenshotE2E::cleanupTestCase()
{
    m_app.stop();
    m_server.stop();
}

void TstScreenshotE2E::openOverlay()
{
    const int started = m_app.count(QStringLiteral("Starting Screenshot AI"));
    xdotool({QStringLiteral("key"), QStringLiteral("super+ctrl+a")});
    WAIT_COMPARE(m_app.count(QStringLiteral("Starting Screenshot AI")), started + 1, kWaitMs);
    WAIT_VERIFY(windowShown(kOverlay), kWaitMs);
}

void TstScreenshotE2E::typeInChat(const QString &text)
{
    xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QLatin1Char('^') + kChat + QLatin1Char('$'),
             QStringLiteral("windowactivate"), QStringLiteral("--sync")});
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), text});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Return")});
}

bool TstScreenshotE2E::inputIsFree()
{
    const bool keyboard = m_blocks->setKeyboardGrabEnabled(true);
    const bool pointer = m_blocks->setMouseGrabEnabled(true);
    m_blocks->setKeyboardGrabEnabled(false);
    m_blocks->setMouseGrabEnabled(false);
    return keyboard && pointer;
}

void TstScreenshotE2E::dragAskAndFollowUp()
{
    openOverlay();
    // Over the red half only.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("120"), QStringLiteral("120")});
    xdotool({QStringLiteral("mousedown"), QStringLiteral("1")});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("200"), QStringLiteral("250")});
    xdotool({QStringLiteral("mousemove"), QStringLiteral("280"), QStringLiteral("380")});
    xdotool({QStringLiteral("mouseup"), QStringLiteral("1")});
    WAIT_VERIFY(windowShown(kChat), kWaitMs);

    WAIT_VERIFY(!windowShown(kOverlay), kWaitMs);
    WAIT_VERIFY(inputIsFree(), kWaitMs);

    typeInChat(QStringLiteral("What colour is it?"));
    WAIT_VERIFY(clipboardText().contains(QStringLiteral("You asked: What colour is it?")), kWaitMs);
    const QString answer = clipboardText();
    QVERIFY2(answer.contains(QStringLiteral("The image is 160x260 pixels")), qPrintable(answer));
    QVERIFY2(answer.contains(QStringLiteral("(red)")), qPrintable(answer));
    WAIT_VERIFY(m_app.saw(QStringLiteral("Screenshot AI completed successfully")), kWaitMs);

    // A follow-up about the same picture, typed at once: the keyboard stayed in the chat's field, now
    // the one at the foot of the conversation.
    const QStringList geometry = desktopapp::runTool(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                 QStringLiteral("--name"), QLatin1Char('^') + kChat + QLatin1Char('$'),
                                                                 QStringLiteral("getwindowgeometry"), QStringLiteral("--shell")})
                                     .split(u'\n');
    int height = 0;
    for (const QString &line : geometry) {
        if (line.startsWith(QLatin1String("HEIGHT=")))
            height = line.mid(7).toInt();
    }
    QVERIFY(height >= 480);
    typeInChat(QStringLiteral("And now?"));

    WAIT_VERIFY(clipboardText().contains(QStringLiteral("You asked: And now?")), kWaitMs);
    QVERIFY(clipboardText().contains(QStringLiteral("(red)")));
    WAIT_COMPARE(m_app.count(QStringLiteral("Screenshot AI completed successfully")), 2, kWaitMs);
    // And the next one, once that answer is in.
    typeInChat(QStringLiteral("Still?"));
    WAIT_VERIFY(clipboardText().contains(QStringLiteral("You asked: Still?")), kWaitMs);
}

void TstScreenshotE2E::escapeLeavesTheDesktopFree()
{
    openOverlay();
    WAIT_VERIFY(!inputIsFree(), kWaitMs);
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    WAIT_VERIFY(!windowShown(kOverlay), kWaitMs);
    WAIT_VERIFY(inputIsFree(), kWaitMs);
    QVERIFY(!m_app.saw(QStringLiteral("Error:")));
}

QTEST_MAIN(TstScreenshotE2E)
#include "tst_screenshot_e2e.moc"
