/*
 * Paints an in-memory image into the rectangle that paintedRect computes from the item's size and
 * the fit flag, so QML reads the same rectangle that is drawn.
 */
#include "StillImage.h"

#include <QPainter>

StillImage::StillImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // paintedRect is computed on each read, so bindings learn of a resize only through this
    // signal.
    connect(this, &QQuickItem::widthChanged, this, &StillImage::paintedRectChanged);
    connect(this, &QQuickItem::heightChanged, this, &StillImage::paintedRectChanged);
}

void StillImage::setImage(const QImage &image)
{
    m_image = image;
    const qreal dpr = image.devicePixelRatio() > 0 ? image.devicePixelRatio() : 1.0;
    // A 200 pixel wide image at ratio 2 gives an implicit width of 100.
    setImplicitSize(image.width() / dpr, image.height() / dpr);
    Q_EMIT imageChanged();
    Q_EMIT paintedRectChanged();
    update();
}

void StillImage::setFit(bool fit)
{
    if (fit == m_fit)
        return;
    m_fit = fit;
    Q_EMIT fitChanged();
    Q_EMIT paintedRectChanged();
    update();
}

QRectF StillImage::fitted(QSizeF imageSize, const QRectF &bounds)
{
    if (imageSize.isEmpty() || bounds.isEmpty())
        return {};
    // A 200x100 image in 100x100 bounds becomes 100x50, then is centred at y 25.
    const QSizeF size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatio);
    QRectF r(QPointF(), size);
    r.moveCenter(bounds.center());
    return r;
}

QRectF StillImage::paintedRect() const
{
    const QRectF bounds(0, 0, width(), height());
    return m_fit ? fitted(QSizeF(m_image.size()), bounds) : bounds;
}

void StillImage::paint(QPainter *painter)
{
    if (m_image.isNull())
        return;
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(paintedRect(), m_image);
}
