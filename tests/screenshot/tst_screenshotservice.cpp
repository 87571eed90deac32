/*
 * Drives a ScreenshotService through fake grabber, overlay and permission objects and checks what
 * each request reports. A test builds a Fixture, sets the conditions it needs, starts a request,
 * then plays the user by dragging or pressing escape on the fake overlay. Outcomes come back
 * through the completion callback into a list, and the tests wait on that list because a result
 * may arrive after the gesture returns. The common rule under test is that a request reports
 * exactly once and leaves no overlay open.
 */
#include "platform/fake/FakeRegionOverlay.h"
#include "platform/fake/FakeScreenCapturePermission.h"
#include "platform/fake/FakeScreenGrabber.h"
#include "screenshot/ScreenshotOverlayWindow.h"
#include "screenshot/ScreenshotService.h"

#include <QGuiApplication>
#include <QPainter>
#include <QRandomGenerator>
#include <QScreen>
#include <QtTest>

namespace {

// The service gets raw pointers to the fakes and a callback that captures this, so a Fixture has
// to stay at one address. Members are destroyed in reverse order, which means the service goes
// before the fakes it points to.
struct Fixture {
    FakeScreenGrabber grabber;
    FakeRegionOverlayFactory overlays;
    FakeScreenCapturePermission permission;
    bool noScreen = false;
    std::unique_ptr<ScreenshotService> service;
    QList<ScreenshotResult> results;

    Fixture()
    {
        // A 1280x800 screen at device pixel ratio 2: red on the left half, blue on the right.
        grabber.image = QImage(2560, 1600, QImage::Format_RGB32);
        QPainter p(&grabber.image);
        p.fillRect(0, 0, 1280, 1600, Qt::red);
        p.fillRect(1280, 0, 1280, 1600, Qt::blue);
        p.end();
        ScreenshotService::Environment env;
        env.grabber = &grabber;
        env.overlays = &overlays;
        env.permission = &permission;
        // The flag is read when the service asks for the screen, so a test can still set noScreen
        // after the Fixture is built.
        env.mainScreen = [this]() -> QScreen * { return noScreen ? nullptr : QGuiApplication::primaryScreen(); };
        service = std::make_unique<ScreenshotService>(env);
    }

    // One request whose results are collected.
    void request(CancelToken::Ptr token = {})
    {
        // The callback is set before the overlay is requested, so an outcome reported during that
        // call is collected too.
        service->captureCompletion = [this](ScreenshotResult r) { results << r; };
        service->showSelectionOverlay(token);
    }
    FakeRegionOverlay *overlay() const { return overlays.last(); }
    // Gives nullopt when the result is a capture. The index must exist, so tests wait for the list
    // to fill first.
    std::optional<ScreenshotError> error(int i = 0) const
    {
        if (const auto *e = std::get_if<ScreenshotError>(&results.at(i)))
            return *e;
        return std::nullopt;
    }
};

// Random colours leave PNG nothing to compress. Each pixel is one 32-bit word, with the top byte
// set to 0xff and the lower 24 bits random.
QImage noise(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    auto *rng = QRandomGenerator::global();
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<quint32 *>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x)
            line[x] = 0xff000000u | (rng->generate() & 0xffffffu);
    }
    return image;
}

} // namespace

class TstScreenshotService : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void dragDeliversTheCropOnce();
    void everyWayOutClosesTheOverlay_data();
    void everyWayOutClosesTheOverlay();
    void clickAloneKeepsWaiting();
    void secondRequestCancelsTheFirst();
    void tooLargeForTheProxy();
};

void TstScreenshotService::dragDeliversTheCropOnce()
{
    Fixture f;
    f.request();
    QTRY_VERIFY(f.overlay() && f.overlay()->shown);
    QVERIFY(f.overlay()->grabbing);
    QCOMPARE(f.grabber.grabs, 1);
    QCOMPARE(f.overlay()->view, ScreenshotOverlayWindow::viewUrl);
    // The view shows the frozen picture it will be cropped from.
    QCOMPARE(f.overlay()->properties.value("frozen").value<QImage>(), f.grabber.image);

    // Across the middle: 200 logical points each side, 800 device pixels wide.
    f.overlay()->drag(QPointF(440, 100), QPointF(840, 250));
    QVERIFY(!f.overlay()->shown);
    QVERIFY(!f.overlay()->grabbing);
    QTRY_COMPARE(f.results.size(), 1);
    const auto *capture = std::get_if<ScreenshotCapture>(&f.results.first());
    QVERIFY(capture);
    // The drag spans 400 x 150 points, which doubles to 800 x 300 pixels. The crop starts at pixel
    // 880, so its column 10 is screen column 890, left of the colour border at 1280, and its
    // column 790 is 1670, right of it.
    QCOMPARE(capture->image.size(), QSize(800, 300));
    QCOMPARE(capture->image.pixelColor(10, 10), QColor(Qt::red));
    QCOMPARE(capture->image.pixelColor(790, 290), QColor(Qt::blue));
    QImage decoded;
    QVERIFY(decoded.loadFromData(capture->png, "PNG"));
    QCOMPARE(decoded.size(), QSize(800, 300));
    QVERIFY(!f.service->overlayWindow());
    // Runs whatever is still queued, so that a late second report would show up in the count.
    QCoreApplication::processEvents();
    QCOMPARE(f.results.size(), 1);
}

void TstScreenshotService::everyWayOutClosesTheOverlay_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("expected"); // ScreenshotError::Case
    QTest::newRow("escape") << "escape" << int(ScreenshotError::cancelled);
    QTest::newRow("no screen") << "no screen" << int(ScreenshotError::noScreen);
    QTest::newRow("refused grab") << "refused grab" << int(ScreenshotError::captureFailed);
    QTest::newRow("no picture") << "no picture" << int(ScreenshotError::captureFailed);
    QTest::newRow("run cancelled") << "run cancelled" << int(ScreenshotError::cancelled);
    // The test branches on the column value, not on the row name, and here the two differ.
    QTest::newRow("run cancelled before") << "cancelled before" << int(ScreenshotError::cancelled);
    QTest::newRow("drag off the screen") << "off screen" << int(ScreenshotError::captureFailed);
}

// Conditions that must hold from the start are set before the request, and the gestures or the
// cancellation follow it. Each way must end in one error of the expected case with its overlays
// closed.
void TstScreenshotService::everyWayOutClosesTheOverlay()
{
    QFETCH(QString, way);
    QFETCH(int, expected);
    Fixture f;
    f.noScreen = way == "no screen";
    f.overlays.refuseGrab = way == "refused grab";
    if (way == "no picture")
        f.grabber.image = QImage();
    if (way == "off screen") // an overlay whose screen has no area: nothing of a drag lies on it
        f.overlays.geometry = QRect(5000, 5000, 0, 0);
    const CancelToken::Ptr token = CancelToken::create();
    if (way == "cancelled before")
        token->cancel();
    f.request(token);
    if (way == "escape") {
        QVERIFY(f.overlay());
        Q_EMIT f.overlay()->escapePressed();
    } else if (way == "run cancelled") {
        token->cancel();
    } else if (way == "off screen") {
        QVERIFY(f.overlay());
        // At 90 x 90 the drag is big enough to count as a selection, so the failure comes from the
        // empty screen area and not from the size check.
        f.overlay()->drag(QPointF(10, 10), QPointF(100, 100));
    }
    QTRY_COMPARE(f.results.size(), 1);
    QVERIFY(f.error());
    QCOMPARE(int(f.error()->errorCase()), expected);
    QVERIFY(f.overlays.allClosed());
    // These two ways end the request before an overlay is made, which is also why the pointer is
    // checked again below.
    if (way == "no screen" || way == "cancelled before")
        QVERIFY(f.overlays.created.isEmpty());
    // Nothing the user does afterwards reports again.
    if (f.overlay()) {
        Q_EMIT f.overlay()->escapePressed();
        f.overlay()->drag(QPointF(10, 10), QPointF(100, 100));
    }
    // For the cancelled rows this is a second cancel on the same token, and it must stay silent as
    // well.
    token->cancel();
    QCoreApplication::processEvents();
    QCOMPARE(f.results.size(), 1);
}

void TstScreenshotService::clickAloneKeepsWaiting()
{
    Fixture f;
    f.request();
    QVERIFY(f.overlay());
    ScreenshotOverlayWindow *window = f.service->overlayWindow();
    QVERIFY(window);
    // A click, and a drag of 10 x 200: nothing reported, the hint shows again.
    f.overlay()->drag(QPointF(50, 50), QPointF(50, 50));
    f.overlay()->drag(QPointF(50, 50), QPointF(60, 250));
    QCOMPARE(window->selection()->state(), SelectionModel::State::waiting);
    QVERIFY(window->selection()->hintVisible());
    QVERIFY(f.overlay()->shown);
    QCOMPARE(f.results.size(), 0);
    // Just over 10 points on both sides is accepted, while the 10 x 200 drag above was not: a side
    // of exactly 10 is too short, however long the other one is.
    f.overlay()->drag(QPointF(50, 50), QPointF(60.5, 60.5));
    QTRY_COMPARE(f.results.size(), 1);
    QVERIFY(std::holds_alternative<ScreenshotCapture>(f.results.first()));
}

void TstScreenshotService::secondRequestCancelsTheFirst()
{
    Fixture f;
    QList<ScreenshotResult> first;
    f.service->captureCompletion = [&](ScreenshotResult r) { first << r; };
    f.service->showSelectionOverlay();
    FakeRegionOverlay *firstOverlay = f.overlay();
    QVERIFY(firstOverlay && firstOverlay->shown);

    // This replaces the completion callback while the first request is still open. The
    // cancellation must nevertheless reach the first callback, and before this call returns, as
    // the next check does not wait.
    f.request();
    QCOMPARE(first.size(), 1);
    QCOMPARE(std::get<ScreenshotError>(first.first()).errorCase(), ScreenshotError::cancelled);
    QVERIFY(!firstOverlay || !firstOverlay->shown);
    QVERIFY(f.overlay() != firstOverlay);
    QVERIFY(f.overlay()->shown);
    f.overlay()->drag(QPointF(0, 0), QPointF(100, 100));
    QTRY_COMPARE(f.results.size(), 1);
    QVERIFY(std::holds_alternative<ScreenshotCapture>(f.results.first()));
    // Finishing the second request must not report to the first one again.
    QCOMPARE(first.size(), 1);
    QVERIFY(f.overlays.allClosed());
}

void TstScreenshotService::tooLargeForTheProxy()
{
    Fixture f;
    // A noisy screen compresses badly: its 2048 x 2048 crop makes well over 10 MB of PNG.
    f.overlays.geometry = QRect(0, 0, 2048, 2048);
    // The picture has the same size as the overlay geometry, so a point is one pixel. Three random
    // bytes for each of 2048 x 2048 pixels come to about 12.6 million bytes.
    f.grabber.image = noise(QSize(2048, 2048));
    f.request();
    QVERIFY(f.overlay());
    f.overlay()->drag(QPointF(0, 0), QPointF(2048, 2048));
    // Encoding this much noise can be slow, hence 20 seconds instead of the default 5.
    QTRY_COMPARE_WITH_TIMEOUT(f.results.size(), 1, 20000);
    QVERIFY(f.error());
    QCOMPARE(f.error()->errorCase(), ScreenshotError::imageTooLarge);
    QCOMPARE(f.error()->errorDescription(), QStringLiteral("Image is too large"));
}

// Supplies the application object that the primary screen lookup depends on. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TstScreenshotService)
#include "tst_screenshotservice.moc"
