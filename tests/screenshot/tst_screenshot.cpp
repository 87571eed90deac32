/*
 * Checks the rules that turn a mouse drag into the size and cut of a picture, with plain values
 * and no window. Press, drag and release go into SelectionModel, which yields a rectangle, a size
 * label and the label's place; CaptureGeometry then cuts such a rectangle to a screen, turns it
 * into device pixels and limits the size. A table in a _data slot feeds the slot of the same name,
 * which Qt Test runs once per row. The expected numbers are exact, so a change of rounding, edge
 * or limit shows up as a failed row.
 */
#include "screenshot/CaptureGeometry.h"
#include "screenshot/ScreenshotError.h"
#include "screenshot/SelectionModel.h"

#include <QSignalSpy>
#include <QtTest>

using State = SelectionModel::State;

class TstScreenshot : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void spannedEitherWay_data();
    void spannedEitherWay();
    void selectionStates_data();
    void selectionStates();
    void viewReportsOnlyLargeEnough();
    void sizeLabel_data();
    void sizeLabel();
    void labelPosition_data();
    void labelPosition();
    void toDesktop();
    void deviceCrop_data();
    void deviceCrop();
    void fittedSize_data();
    void fittedSize();
    void captureSize_data();
    void captureSize();
    void limitedImage();
    void errorDescriptions_data();
    void errorDescriptions();
};

// Four rows name the two diagonals of one rectangle from either end, so they share the result r:
// position (100, 50), size 200 x 150, width and height positive whichever way the drag went.
void TstScreenshot::spannedEitherWay_data()
{
    QTest::addColumn<QPointF>("a");
    QTest::addColumn<QPointF>("b");
    QTest::addColumn<QRectF>("rect");
    const QRectF r(100, 50, 200, 150);
    QTest::newRow("down-right") << QPointF(100, 50) << QPointF(300, 200) << r;
    QTest::newRow("up-left") << QPointF(300, 200) << QPointF(100, 50) << r;
    QTest::newRow("down-left") << QPointF(300, 50) << QPointF(100, 200) << r;
    QTest::newRow("up-right") << QPointF(100, 200) << QPointF(300, 50) << r;
    // Points off the screen are kept as they are: from (-20, -10) to (30, 40) is 50 x 50 with a
    // negative origin. Cutting to the screen is left to CaptureGeometry::deviceCrop.
    QTest::newRow("outside the screen") << QPointF(-20, -10) << QPointF(30, 40) << QRectF(-20, -10, 50, 50);
}

void TstScreenshot::spannedEitherWay()
{
    QFETCH(QPointF, a);
    QFETCH(QPointF, b);
    QFETCH(QRectF, rect);
    QCOMPARE(SelectionModel::spanned(a, b), rect);
    QCOMPARE(SelectionModel::spanned(b, a), rect);
}

// Events: "p x y" press, "d x y" drag, "r" release. The last release's report is checked.
void TstScreenshot::selectionStates_data()
{
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<State>("state");
    QTest::addColumn<QRectF>("rect");       // the model's rectangle afterwards
    QTest::addColumn<QRectF>("reported");   // null: the last release reported nothing
    QTest::addColumn<bool>("hint");

    QTest::newRow("new") << QStringList() << State::waiting << QRectF() << QRectF() << true;
    // A press hides the hint but selects nothing yet; the rectangle stays null until the first
    // drag.
    QTest::newRow("pressed") << QStringList{"p 10 10"} << State::pressed << QRectF() << QRectF() << false;
    QTest::newRow("dragging") << QStringList{"p 10 10", "d 50 40"} << State::dragging << QRectF(10, 10, 40, 30) << QRectF()
                              << false;
    QTest::newRow("click resets") << QStringList{"p 10 10", "r"} << State::waiting << QRectF() << QRectF() << true;
    // One long side does not make up for a short one: 110 - 100 = 10 wide is refused although it
    // is 200 high. A side of exactly 10 is too small, while 10.5 x 10.5 passes below.
    QTest::newRow("10 x 200 rejected") << QStringList{"p 100 100", "d 110 300", "r"} << State::waiting << QRectF() << QRectF()
                                       << true;
    QTest::newRow("200 x 10 rejected") << QStringList{"p 100 100", "d 300 110", "r"} << State::waiting << QRectF() << QRectF()
                                       << true;
    QTest::newRow("10.5 x 10.5 accepted") << QStringList{"p 100 100", "d 110.5 110.5", "r"} << State::reported
                                          << QRectF(100, 100, 10.5, 10.5) << QRectF(100, 100, 10.5, 10.5) << false;
    // The rectangle comes from the last drag point, not the furthest: it was 300 x 300 at (400,
    // 400), but is 5 x 5 at the release and so is refused.
    QTest::newRow("last drag point counts") << QStringList{"p 100 100", "d 400 400", "d 105 105", "r"} << State::waiting
                                            << QRectF() << QRectF() << true;
    // Without a press there is no corner to span from, so the drag changes nothing. The next row
    // shows that a refused release forgets its corner too.
    QTest::newRow("drag without a press") << QStringList{"d 50 50"} << State::waiting << QRectF() << QRectF() << true;
    QTest::newRow("drag after a reset") << QStringList{"p 10 10", "r", "d 50 50"} << State::waiting << QRectF() << QRectF()
                                        << true;
    // The two rectangles differ here: the new press clears the model's own, while the report of
    // the earlier release, 100 x 100, is still the last one the test holds.
    QTest::newRow("press after a report starts over")
        << QStringList{"p 0 0", "d 100 100", "r", "p 5 5"} << State::pressed << QRectF() << QRectF(0, 0, 100, 100) << false;
    // The second press moves the fixed corner to (200, 200). Dragging up and left to (150, 180)
    // then spans 50 x 20 from that point, with nothing left of the first drag.
    QTest::newRow("press while dragging starts over")
        << QStringList{"p 0 0", "d 100 100", "p 200 200", "d 150 180", "r"} << State::reported << QRectF(150, 180, 50, 20)
        << QRectF(150, 180, 50, 20) << false;
}

void TstScreenshot::selectionStates()
{
    QFETCH(QStringList, events);
    QFETCH(State, state);
    QFETCH(QRectF, rect);
    QFETCH(QRectF, reported);
    QFETCH(bool, hint);

    SelectionModel model;
    // Written by releases alone, so a later press or drag leaves the last report standing. A
    // release that reports nothing empties it, which the comparison below reads as a null
    // rectangle.
    std::optional<QRectF> lastReport;
    for (const QString &event : events) {
        const QStringList parts = event.split(u' ');
        // "d 50 40" splits into three parts and gives a point; "r" is a single part, and the empty
        // point made for it is not used.
        const QPointF point = parts.size() == 3 ? QPointF(parts[1].toDouble(), parts[2].toDouble()) : QPointF();
        if (parts[0] == u"p")
            model.press(point);
        else if (parts[0] == u"d")
            model.drag(point);
        else
            lastReport = model.release();
    }
    QCOMPARE(model.state(), state);
    QCOMPARE(model.selectionRect(), rect);
    QCOMPARE(lastReport.value_or(QRectF()), reported);
    QCOMPARE(model.hintVisible(), hint);
    // The selection flag and the label text must agree with the rectangle: both are there with
    // one, and both are missing without.
    QCOMPARE(model.hasSelection(), !rect.isNull());
    QCOMPARE(model.labelText().isEmpty(), rect.isNull());
}

// The way in for the view: releaseFromView() tells of a selection by the selected signal, under
// the same minimum as release(). The model goes on after a refused drag, so the second press needs
// no reset.
void TstScreenshot::viewReportsOnlyLargeEnough()
{
    SelectionModel model;
    QSignalSpy selected(&model, &SelectionModel::selected);
    model.press(QPointF(0, 0));
    model.drag(QPointF(10, 50));
    model.releaseFromView();
    QCOMPARE(selected.count(), 0);
    model.press(QPointF(0, 0));
    // Up and left from the origin: the signal carries the rectangle already turned round, starting
    // at (-20, -30) with a size of 20 x 30.
    model.drag(QPointF(-20, -30));
    model.releaseFromView();
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.at(0).at(0).toRectF(), QRectF(-20, -30, 20, 30));
}

void TstScreenshot::sizeLabel_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QString>("label");
    QTest::newRow("whole") << QRectF(0, 0, 320, 180) << QStringLiteral(" 320 \u00d7 180 ");
    // The size is cut to whole numbers, 120.7 to 120 and 80.2 to 80, and the fractions of the
    // position play no part. The spaces at both ends belong to the label.
    QTest::newRow("fractions dropped, not rounded") << QRectF(3.9, 7.9, 120.7, 80.2) << QStringLiteral(" 120 \u00d7 80 ");
    // 10.99 tells cutting from rounding, which would give 11.
    QTest::newRow("just over the minimum") << QRectF(0, 0, 10.5, 10.99) << QStringLiteral(" 10 \u00d7 10 ");
}

void TstScreenshot::sizeLabel()
{
    QFETCH(QRectF, rect);
    QFETCH(QString, label);
    QCOMPARE(SelectionModel::sizeLabel(rect), label);
    SelectionModel model;
    // The same label must come out by way of a drag. A QRectF's bottom right is its origin plus
    // its size, so the two corners span the full rectangle again.
    model.press(rect.topLeft());
    model.drag(rect.bottomRight());
    QCOMPARE(model.labelText(), label);
}

// The label's right end sits 4 inside the selection's right edge and its top 4 below the bottom
// edge: x = 400 - 80 - 4 = 316, y = 300 + 4 = 304 in the first row. Then it is held 4 inside the
// screen, so x lies between 4 and 1280 - 80 - 4 = 1196, and y is at most 800 - 16 - 4 = 780.
void TstScreenshot::labelPosition_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QPointF>("position");
    // Label 80 x 16 on a 1280 x 800 screen.
    QTest::newRow("below, right-aligned inside") << QRectF(100, 100, 300, 200) << QPointF(316, 304);
    QTest::newRow("at the bottom edge: over the selection") << QRectF(100, 600, 300, 200) << QPointF(316, 780);
    // 790 + 4 = 794 would leave too little room for the 16 high label, so y falls back to 780,
    // over the selection.
    QTest::newRow("near the bottom edge") << QRectF(100, 500, 300, 290) << QPointF(316, 780);
    // 50 - 80 - 4 = -34 is off the screen, so x is raised to 4 and the label sticks out to the
    // right of the selection.
    QTest::newRow("narrow at the left edge") << QRectF(0, 100, 50, 100) << QPointF(4, 204);
    QTest::newRow("flush right") << QRectF(1000, 100, 280, 100) << QPointF(1196, 204);
    QTest::newRow("dragged past the right edge") << QRectF(1100, 100, 300, 100) << QPointF(1196, 204);
    QTest::newRow("dragged past the bottom-left corner") << QRectF(-50, 700, 60, 200) << QPointF(4, 780);
}

void TstScreenshot::labelPosition()
{
    QFETCH(QRectF, rect);
    QFETCH(QPointF, position);
    QCOMPARE(SelectionModel::labelPosition(rect, QSizeF(80, 16), QSizeF(1280, 800)), position);
}

// A rectangle on one screen moves by that screen's origin and keeps its size: 10 - 1440 = -1430 on
// a screen to the left, 20 - 300 = -280 on one that starts higher up.
void TstScreenshot::toDesktop()
{
    QCOMPARE(SelectionModel::toDesktop(QRectF(10, 20, 100, 50), QPointF(-1440, 0)), QRectF(-1430, 20, 100, 50));
    QCOMPARE(SelectionModel::toDesktop(QRectF(10, 20, 100, 50), QPointF(1280, -300)), QRectF(1290, -280, 100, 50));
}

void TstScreenshot::deviceCrop_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("screen");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QRect>("crop");
    const QRectF main(0, 0, 1280, 800);
    QTest::newRow("inside, dpr 1") << QRectF(280, 280, 200, 120) << main << 1.0 << QRect(280, 280, 200, 120);
    QTest::newRow("inside, dpr 2") << QRectF(280, 280, 200, 120) << main << 2.0 << QRect(560, 560, 400, 240);
    // Position and size are scaled and then cut one by one: 21.4 to 21, 40.6 to 40, 201.2 to 201
    // and 101.8 to 101.
    QTest::newRow("fractions truncated") << QRectF(10.7, 20.3, 100.6, 50.9) << main << 2.0 << QRect(21, 40, 201, 101);
    // 1 x 1.5 is cut to 1 and 3 x 1.5 to 4. Working from the cut edges instead would give a width
    // of 6 - 1 = 5.
    QTest::newRow("dpr 1.5 truncated") << QRectF(1, 1, 3, 3) << main << 1.5 << QRect(1, 1, 4, 4);
    QTest::newRow("top edge -> y 0") << QRectF(100, 0, 200, 100) << main << 1.0 << QRect(100, 0, 200, 100);
    // The crop counts from the screen's own corner, not the desktop's: -1430 + 1440 = 10.
    QTest::newRow("screen at (-1440, 0)") << QRectF(-1430, 20, 100, 50) << QRectF(-1440, 0, 1440, 900) << 1.0
                                          << QRect(10, 20, 100, 50);
    QTest::newRow("screen below, top edge -> y 0") << QRectF(100, 800, 50, 50) << QRectF(0, 800, 1920, 1080) << 2.0
                                                   << QRect(200, 0, 100, 100);
    // The drag runs to (1400, 900), the screen ends at (1280, 800): 80 x 100 is left, or 160 x 200
    // device pixels.
    QTest::newRow("clipped drag, bottom-right") << QRectF(1200, 700, 200, 200) << main << 2.0 << QRect(2400, 1400, 160, 200);
    QTest::newRow("clipped drag, top-left") << QRectF(-50, -20, 100, 60) << main << 1.0 << QRect(0, 0, 50, 40);
    // The first 80 of the width lie on the neighbouring screen and are dropped, which leaves 120
    // from this screen's left edge.
    QTest::newRow("clipped to a screen on the right") << QRectF(1200, 10, 200, 50) << QRectF(1280, 0, 1024, 768) << 1.0
                                                      << QRect(0, 10, 120, 50);
    QTest::newRow("off the screen") << QRectF(1300, 10, 200, 50) << main << 1.0 << QRect();
    // 0.4 x 2 = 0.8 is cut to a width of 0. Nothing to picture gives a null rectangle, just as for
    // a drag that misses the screen.
    QTest::newRow("under a device pixel") << QRectF(10, 10, 0.4, 50) << main << 2.0 << QRect();
}

void TstScreenshot::deviceCrop()
{
    QFETCH(QRectF, rect);
    QFETCH(QRectF, screen);
    QFETCH(qreal, dpr);
    QFETCH(QRect, crop);
    QCOMPARE(CaptureGeometry::deviceCrop(rect, screen, dpr), crop);
}

// The longer side is limited to 2048 and the other follows in proportion: 2000 x 2048 / 3000 =
// 1365.33 gives 1365. The limit itself is still allowed, and a smaller picture is not enlarged.
void TstScreenshot::fittedSize_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QSize>("fitted");
    QTest::newRow("3000 x 2000") << QSize(3000, 2000) << QSize(2048, 1365);
    QTest::newRow("2000 x 3000") << QSize(2000, 3000) << QSize(1365, 2048);
    QTest::newRow("2048 x 2048 kept") << QSize(2048, 2048) << QSize(2048, 2048);
    QTest::newRow("2049 x 2049") << QSize(2049, 2049) << QSize(2048, 2048);
    QTest::newRow("small kept") << QSize(100, 50) << QSize(100, 50);
    QTest::newRow("4096 x 2048") << QSize(4096, 2048) << QSize(2048, 1024);
    // 1 x 2048 / 5000 is 0.4, which would leave an image without rows; the short side is kept at
    // 1.
    QTest::newRow("long and thin keeps a row") << QSize(5000, 1) << QSize(2048, 1);
    QTest::newRow("a third over") << QSize(6144, 4096) << QSize(2048, 1365);
}

void TstScreenshot::fittedSize()
{
    QFETCH(QSize, size);
    QFETCH(QSize, fitted);
    QCOMPARE(CaptureGeometry::fittedSize(size), fitted);
}

// From the dragged rectangle to the size of the image sent.
void TstScreenshot::captureSize_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<qreal>("dpr");
    QTest::addColumn<QSize>("size");
    // Crop first, then limit: 1500 x 1000 becomes 3000 x 2000 device pixels, and those are brought
    // down to 2048 x 1365. The limit counts device pixels, so at dpr 2 it is reached from 1024 on.
    QTest::newRow("1500 x 1000 at dpr 2") << QRectF(10, 10, 1500, 1000) << 2.0 << QSize(2048, 1365);
    QTest::newRow("1024 x 1024 at dpr 2 kept") << QRectF(0, 0, 1024, 1024) << 2.0 << QSize(2048, 2048);
    QTest::newRow("640 x 400 at dpr 2") << QRectF(0, 0, 640, 400) << 2.0 << QSize(1280, 800);
}

void TstScreenshot::captureSize()
{
    QFETCH(QRectF, rect);
    QFETCH(qreal, dpr);
    QFETCH(QSize, size);
    // The screen is larger than the rectangles in the table, so nothing is clipped and the size
    // depends on the scale and the limit alone.
    const QRect crop = CaptureGeometry::deviceCrop(rect, QRectF(0, 0, 2560, 1600), dpr);
    QCOMPARE(CaptureGeometry::fittedSize(crop.size()), size);
}

void TstScreenshot::limitedImage()
{
    QImage big(3000, 2000, QImage::Format_RGB32);
    big.fill(Qt::red);
    const QImage limited = CaptureGeometry::limitedImage(big);
    QCOMPARE(limited.size(), QSize(2048, 1365));
    QCOMPARE(limited.pixelColor(1000, 600), QColor(Qt::red));

    QImage small(100, 50, QImage::Format_RGB32);
    small.fill(Qt::blue);
    // Equal cache keys mean the same shared pixel data: an image within the limit is handed back
    // as it is, neither scaled nor copied.
    QCOMPARE(CaptureGeometry::limitedImage(small).cacheKey(), small.cacheKey());
}

void TstScreenshot::errorDescriptions_data()
{
    QTest::addColumn<int>("errorCase");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("description");
    // The message is part of the description for this case; the others have a fixed text and are
    // given an empty message.
    QTest::newRow("capture failed") << int(ScreenshotError::captureFailed) << "the X server refused the grab"
                                    << "Capture failed: the X server refused the grab";
    QTest::newRow("permission") << int(ScreenshotError::permissionDenied) << "" << "Screen recording permission is required";
    QTest::newRow("no screen") << int(ScreenshotError::noScreen) << "" << "No screen available";
    QTest::newRow("no display") << int(ScreenshotError::noDisplay) << "" << "Could not find display";
    QTest::newRow("cancelled") << int(ScreenshotError::cancelled) << "" << "Screenshot cancelled";
    QTest::newRow("too large") << int(ScreenshotError::imageTooLarge) << "" << "Image is too large";
}

void TstScreenshot::errorDescriptions()
{
    QFETCH(int, errorCase);
    QFETCH(QString, message);
    QFETCH(QString, description);
    const ScreenshotError error(ScreenshotError::Case(errorCase), message);
    QCOMPARE(error.errorDescription(), description);
    // The exception text must be the same words in UTF-8, so that a handler that knows just what()
    // reports no less.
    QCOMPARE(QString::fromUtf8(error.what()), description);
}

// Runs under a QCoreApplication, without a display. QImage works there, but a test added here can
// open no window and use no QPixmap.
QTEST_GUILESS_MAIN(TstScreenshot)
#include "tst_screenshot.moc"
