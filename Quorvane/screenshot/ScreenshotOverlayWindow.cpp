/*
 * Joins one overlay window to one selection model. Pointer events from the overlay drive the
 * selection, and a finished rectangle, an escape or a failed grab leaves as a signal. Once
 * m_closed is set, every overlay event is ignored.
 */
#include "ScreenshotOverlayWindow.h"

#include "platform/RegionOverlay.h"

ScreenshotOverlayWindow::ScreenshotOverlayWindow(RegionOverlayFactory *factory, QScreen *screen,
                                                 const QImage &frozen, QObject *parent)
    : QObject(parent)
    , m_frozen(frozen)
{
    // The view gets a pointer to m_selection, which is declared before m_overlay and therefore
    // outlives it on destruction.
    const QVariantMap properties{{QStringLiteral("selection"), QVariant::fromValue<QObject *>(&m_selection)},
                                 {QStringLiteral("frozen"), QVariant::fromValue(frozen)}};
    m_overlay = factory->create(screen, viewUrl, properties);
    RegionOverlay *overlay = m_overlay.get();
    connect(overlay, &RegionOverlay::pressed, this, [this](QPointF p) {
        if (!m_closed)
            m_selection.press(p);
    });
    connect(overlay, &RegionOverlay::dragged, this, [this](QPointF p) {
        if (!m_closed)
            m_selection.drag(p);
    });
    connect(overlay, &RegionOverlay::released, this, [this](QPointF p) {
        if (m_closed)
            return;
        // The release point counts as a last drag, so the rectangle ends where the button came up.
        m_selection.drag(p);
        // Without a rectangle nothing is emitted and the overlay stays open for another try.
        if (const auto rect = m_selection.release())
            Q_EMIT selectionCompleted(SelectionModel::toDesktop(*rect, targetScreen().topLeft()));
    });
    connect(overlay, &RegionOverlay::escapePressed, this, [this] {
        if (!m_closed)
            Q_EMIT cancelSelection();
    });
    connect(overlay, &RegionOverlay::grabFailed, this, [this] {
        if (!m_closed)
            Q_EMIT failed(QStringLiteral("another application holds the keyboard or the pointer"));
    });
}

ScreenshotOverlayWindow::~ScreenshotOverlayWindow()
{
    close();
}

void ScreenshotOverlayWindow::show()
{
    m_overlay->show();
}

void ScreenshotOverlayWindow::close()
{
    if (m_closed)
        return;
    // Set before the overlay closes, so events raised during closing are already ignored.
    m_closed = true;
    m_overlay->close();
}

bool ScreenshotOverlayWindow::isShown() const
{
    return m_overlay->isShown();
}

QRect ScreenshotOverlayWindow::targetScreen() const
{
    return m_overlay->screenGeometry();
}
