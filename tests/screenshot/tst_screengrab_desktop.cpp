// The X11 grabber against a real X server and window manager.
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11ScreenGrabber.h"
#include "Tools.h"

#include <QCoro/QCoroTask>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QRasterWindow>
#include <QScreen>
#include <QtTest>

namespace {

// A window of one flat blue, so that a single pixel read from the screen tells it apart from the
// red background behind it.
class Block : public QRasterWindow {
protected:
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), QColor(0, 0, 0xff)); }
};

QColor rootPixel(QPoint at)
{
    // Window id 0 means the whole screen to Qt, so the pixel holds whatever is shown there, our
    // own windows too.
    return QGuiApplication::primaryScreen()->grabWindow(0, at.x(), at.y(), 1, 1).toImage().pixelColor(0, 0);
}

} // namespace

class TstScreenGrabDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void leavesOutOurWindows();
};

void TstScreenGrabDesktop::leavesOutOurWindows()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs the desktop session");
    // Red behind the blue block: a pixel at the same spot then says which of the two was pictured.
    RUN_VERIFY(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), QStringLiteral("#ff0000")});

    Block block;
    block.setFlags(Qt::FramelessWindowHint);
    block.setGeometry(100, 100, 200, 150);
    block.show();
    QVERIFY(QTest::qWaitForWindowExposed(&block, 20000));
    const QPoint middle = block.geometry().center();
    // What the picture would hold if we took it as it is: our block.
    QTRY_COMPARE_WITH_TIMEOUT(rootPixel(middle), QColor(0, 0, 0xff), 20000);

    SystemClock clock;
    X11ScreenGrabber grabber(&clock);
    QScreen *screen = QGuiApplication::primaryScreen();
    auto task = grabber.grabScreen(screen);
    const QImage image = QCoro::waitFor(std::move(task));

    QCOMPARE(image.size(), screen->size() * screen->devicePixelRatio());
    // Red where the block stands: the background was pictured, not the window over it.
    QCOMPARE(image.pixelColor(middle), QColor(0xff, 0, 0));
    // The block has to be on screen after the grab as well; its pixel is waited for, as the X
    // server maps and paints in its own time.
    QVERIFY(block.isVisible());
    QVERIFY(QTest::qWaitForWindowExposed(&block, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(rootPixel(middle), QColor(0, 0, 0xff), 20000);
}

QTEST_MAIN(TstScreenGrabDesktop)
#include "tst_screengrab_desktop.moc"
