/*
 * Turns a rectangle picked on the desktop into a pixel crop of the screen grab, and shrinks
 * pictures whose longer side exceeds a limit.
 */
#include "CaptureGeometry.h"

#include <algorithm>

namespace CaptureGeometry {

QRect deviceCrop(const QRectF &rect, const QRectF &screen, qreal devicePixelRatio)
{
    // A rectangle dragged up or left has negative sizes; normalizing it first lets the
    // intersection work.
    const QRectF clipped = rect.normalized().intersected(screen);
    if (clipped.isEmpty())
        return {};
    const QRectF local = clipped.translated(-screen.topLeft());
    // At ratio 1.5, a local x of 101 gives 151.5, cut to 151.
    const QRect crop(int(local.x() * devicePixelRatio), int(local.y() * devicePixelRatio),
                     int(local.width() * devicePixelRatio), int(local.height() * devicePixelRatio));
    return crop.isEmpty() ? QRect() : crop;
}

QSize fittedSize(QSize size, int maximum)
{
    const int longer = std::max(size.width(), size.height());
    if (longer <= maximum || size.isEmpty())
        return size;
    // Integer arithmetic, so the longer side comes out exactly at the maximum.
    const auto shorterOf = [&](int side) { return std::max(1, int(qint64(side) * maximum / longer)); };
    // With maximum 2048, 4000x1000 becomes 2048x512, since 1000 * 2048 / 4000 is 512.
    if (size.width() >= size.height())
        return QSize(maximum, shorterOf(size.height()));
    return QSize(shorterOf(size.width()), maximum);
}

QImage limitedImage(const QImage &image, int maximum)
{
    const QSize target = fittedSize(image.size(), maximum);
    if (target == image.size())
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

} // namespace CaptureGeometry
