#pragma once

#include "screenshot/SelectionModel.h"

#include <QImage>
#include <QObject>
#include <QRect>
#include <QUrl>
#include <memory>

class QScreen;
class RegionOverlay;
class RegionOverlayFactory;

// One region selection over one screen: the overlay window showing the frozen picture of that
// screen, and the selection model that turns the user's presses and drags into a rectangle.
class ScreenshotOverlayWindow : public QObject {
    Q_OBJECT
public:
    static inline const QUrl viewUrl{QStringLiteral("qrc:/Quorvane/RegionOverlayView.qml")};

    ScreenshotOverlayWindow(RegionOverlayFactory *factory, QScreen *screen, const QImage &frozen,
                            QObject *parent = nullptr);
    ~ScreenshotOverlayWindow() override;

    void show();
    // Takes the overlay off screen and frees the keyboard and the pointer; nothing is reported after.
    void close();
    bool isShown() const;

    SelectionModel *selection() { return &m_selection; }
    // The covered screen in desktop coordinates.
    QRect targetScreen() const;
    QImage frozen() const { return m_frozen; }

Q_SIGNALS:
    // A large enough rectangle, in desktop coordinates.
    void selectionCompleted(QRectF rect);
    void cancelSelection();
    void failed(QString reason);

private:
    SelectionModel m_selection;
    QImage m_frozen;
    std::unique_ptr<RegionOverlay> m_overlay;
    bool m_closed = false;
};
