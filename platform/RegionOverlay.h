#pragma once

#include <QImage>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QUrl>
#include <QVariantMap>
#include <memory>

class QScreen;

// A full-screen window over one screen that shows a still picture of it and takes the keyboard and
// the pointer for itself while it is shown, so the user can drag a region. It only reports what
// the user does; its view draws the selection from the model it is given.
class RegionOverlay : public QObject {
    Q_OBJECT
public:
    // Shows the overlay; the grabs are taken once the window is on screen.
    virtual void show() = 0;
    // Hides the overlay and gives the keyboard and the pointer back. Reports nothing afterwards.
    virtual void close() = 0;
    virtual bool isShown() const = 0;
    // The screen's area in desktop coordinates (logical pixels).
    virtual QRect screenGeometry() const = 0;

Q_SIGNALS:
    // Positions in the overlay's own logical coordinates (origin at the screen's top-left).
    void pressed(QPointF point);
    void dragged(QPointF point);
    void released(QPointF point);
    void escapePressed();
    // The keyboard or pointer grab was refused: another client holds it.
    void grabFailed();
};

class RegionOverlayFactory {
public:
    virtual ~RegionOverlayFactory() = default;
    // A hidden overlay covering `screen`, hosting the QML view at `view` with these properties on
    // its root item.
    virtual std::unique_ptr<RegionOverlay> create(QScreen *screen, const QUrl &view, const QVariantMap &properties) = 0;
};
