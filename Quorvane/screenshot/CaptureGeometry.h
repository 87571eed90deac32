#pragma once

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

// From a selected rectangle to the image sent with the questions.
namespace CaptureGeometry {

// The longest side, in pixels, of an image we send.
constexpr int maximumSide = 2048;

// The part of a grab of the screen (in device pixels, its top-left at the screen's top-left) that
// `rect` covers. `rect` and `screen` are in logical desktop coordinates; the rectangle is clipped to
// the screen first, then moved to the screen's origin and scaled, each value truncated. Empty when
// nothing of the rectangle lies on the screen.
QRect deviceCrop(const QRectF &rect, const QRectF &screen, qreal devicePixelRatio);

// `size` scaled down so that its longer side is at most `maximum`, keeping the aspect ratio (the
// shorter side truncated, never below 1); sizes within the limit are kept.
QSize fittedSize(QSize size, int maximum = maximumSide);

// The image scaled to fittedSize, or the image itself when it already fits.
QImage limitedImage(const QImage &image, int maximum = maximumSide);

} // namespace CaptureGeometry
