#pragma once

#include <QImage>
#include <QQuickPaintedItem>

// Draws an image held in memory (a screen capture), scaled into the item; with `fit` the aspect
// ratio is kept and the picture centred. Its implicit size is the image's size in logical pixels.
class StillImage : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QImage image READ image WRITE setImage NOTIFY imageChanged)
    Q_PROPERTY(bool fit READ fit WRITE setFit NOTIFY fitChanged)
    Q_PROPERTY(QRectF paintedRect READ paintedRect NOTIFY paintedRectChanged)
public:
    explicit StillImage(QQuickItem *parent = nullptr);

    QImage image() const { return m_image; }
    void setImage(const QImage &image);
    bool fit() const { return m_fit; }
    void setFit(bool fit);
    // Where the picture lands inside the item.
    QRectF paintedRect() const;
    void paint(QPainter *painter) override;

    // The largest rectangle of `imageSize`'s aspect ratio inside `bounds`, centred.
    static QRectF fitted(QSizeF imageSize, const QRectF &bounds);

Q_SIGNALS:
    void imageChanged();
    void fitChanged();
    void paintedRectChanged();

private:
    QImage m_image;
    bool m_fit = false;
};
