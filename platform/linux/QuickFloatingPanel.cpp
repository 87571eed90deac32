/*
 * Shows QML panels in frameless windows that stay on top, take no focus and bypass the window
 * manager. A passive panel ignores input and is centred by show(); an interactive one follows its
 * content's size, is placed by moveTo() and can be dragged by its card. With a compositor the
 * window is transparent and fadeTo() animates the root's opacity. Without one, updateMask() cuts
 * the window to the shape item's outline, and opacity only decides whether it is on screen. The
 * factory checks for a compositor at each creation.
 */
#include "QuickFloatingPanel.h"

#include "platform/ActiveWindow.h"
#include "platform/Log.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

#include <X11/Xlib.h>

#include <functional>

namespace {

// The view of an interactive panel: a left press on the card that no item of the view takes starts
// a drag, and the window follows the pointer until the button comes up.
class PanelView : public QQuickView {
public:
    // card returns the draggable area in scene coordinates. It is asked at each press that could
    // start a drag, so it follows layout changes.
    PanelView(QQmlEngine *engine, bool draggable, std::function<QRectF()> card)
        : QQuickView(engine, nullptr), m_draggable(draggable), m_card(std::move(card))
    {
    }

protected:
    bool event(QEvent *e) override
    {
        if (!m_draggable)
            return QQuickView::event(e);
        switch (e->type()) {
        case QEvent::MouseButtonPress: {
            auto *me = static_cast<QMouseEvent *>(e);
            // Both positions are copied before delivery, which can rewrite the event's points in
            // item coordinates.
            const QPointF local = me->position();
            const QPoint global = me->globalPosition().toPoint();
            const bool left = me->button() == Qt::LeftButton;
            const bool handled = QQuickView::event(e);
            // An item that took the press holds a grab; acceptance alone is not reliable here.
            const QEventPoint &point = me->point(0);
            const bool taken = me->exclusiveGrabber(point) || !me->passiveGrabbers(point).isEmpty();
            // A press in the margin around the card starts nothing, and neither does one when
            // there is no card, as an empty rectangle contains no point.
            if (left && !taken && m_card().contains(local)) {
                m_dragging = true;
                // The pointer's distance from the window's corner stays fixed during the drag.
                // With the window at (100, 200) and a press at (130, 250) it is (30, 50); moving
                // the pointer to (180, 260) puts the window at (150, 210).
                m_grabOffset = global - position();
                return true;
            }
            return handled;
        }
        case QEvent::MouseMove:
            if (m_dragging) {
                setPosition(static_cast<QMouseEvent *>(e)->globalPosition().toPoint() - m_grabOffset);
                return true;
            }
            break;
        case QEvent::MouseButtonRelease:
            // Releasing another button does not end the drag and goes on to the view.
            if (m_dragging && static_cast<QMouseEvent *>(e)->button() == Qt::LeftButton) {
                m_dragging = false;
                return true;
            }
            break;
        // A panel hidden during a drag may not get the release; without this, the next mouse move
        // after showing it would drag it.
        case QEvent::Hide:
            m_dragging = false;
            break;
        default:
            break;
        }
        return QQuickView::event(e);
    }

private:
    bool m_draggable;
    std::function<QRectF()> m_card;
    bool m_dragging = false;
    QPoint m_grabOffset;
};

} // namespace

QuickFloatingPanel::QuickFloatingPanel(QQmlEngine *engine, ActiveWindow *activeWindow, bool compositing,
                                       const QUrl &view, const QVariantMap &properties, QSize minimumSize,
                                       QSize fixedSize, Mode mode)
    : m_mode(mode)
    , m_activeWindow(activeWindow)
    , m_compositing(compositing)
{
    const bool interactive = mode == Mode::interactive;
    m_view = new PanelView(engine, interactive, [this] {
        QQuickItem *card = shapeItem();
        return card ? card->mapRectToScene(QRectF(0, 0, card->width(), card->height())) : QRectF();
    });
    // The window manager neither places nor decorates such a window, so the panel sets its own
    // position.
    Qt::WindowFlags flags = Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus | Qt::BypassWindowManagerHint;
    // Clicks on a passive panel go to whatever lies under it.
    if (!interactive)
        flags |= Qt::WindowTransparentForInput;
    m_view->setFlags(flags);
    if (m_compositing) {
        // The alpha channel must be requested before the native window is created, so before the
        // first show.
        QSurfaceFormat format = m_view->format();
        format.setAlphaBufferSize(8);
        m_view->setFormat(format);
        m_view->setColor(Qt::transparent);
    } else {
        m_view->setColor(Qt::black);
    }
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setInitialProperties(properties);
    m_view->setSource(view);
    if (m_view->status() != QQuickView::Ready) {
        for (const auto &e : m_view->errors())
            qCWarning(lcGeneral, "Floating panel view failed: %s", Log::publicText(e.toString()).constData());
    }

    // An interactive panel takes its size from the root alone; minimumSize and fixedSize are not
    // used.
    if (interactive) {
        fitToContent();
        if (QQuickItem *root = m_view->rootObject()) {
            connect(root, &QQuickItem::implicitWidthChanged, this, &QuickFloatingPanel::fitToContent);
            connect(root, &QQuickItem::implicitHeightChanged, this, &QuickFloatingPanel::fitToContent);
        }
        // Emitted for each frame, so the mask follows the card as it is laid out or resized.
        if (!m_compositing)
            connect(m_view, &QQuickWindow::afterAnimating, this, &QuickFloatingPanel::updateMask);
        return;
    }

    QSize size = fixedSize;
    // A valid fixedSize wins. Otherwise the larger value counts in each direction: a minimum of
    // 200x60 and an implicit size of 240.3x48 give 241x60.
    if (!size.isValid()) {
        size = minimumSize;
        if (QQuickItem *root = m_view->rootObject()) {
            size = size.expandedTo(QSize(qCeil(root->implicitWidth()), qCeil(root->implicitHeight())));
        }
    }
    m_view->resize(size);
    if (!m_compositing) // the pill's geometry settles when the view is laid out, frame by frame
        connect(m_view, &QQuickWindow::afterAnimating, this, &QuickFloatingPanel::updateMask);
}

QuickFloatingPanel::~QuickFloatingPanel()
{
    // The fade works on the root object, which goes with the view, so it is stopped first.
    if (m_fade)
        m_fade->stop();
    delete m_view;
}

// Rounds up so that content is not cut, and keeps at least 1x1 while the root has no implicit
// size.
void QuickFloatingPanel::fitToContent()
{
    // Resizing keeps the top-left corner, so a panel placed by its top edge stays where it was.
    if (QQuickItem *root = m_view->rootObject())
        m_view->resize(QSize(qCeil(root->implicitWidth()), qCeil(root->implicitHeight())).expandedTo(QSize(1, 1)));
}

// Falls back to the primary screen, and to an empty rectangle when there is none.
QRect QuickFloatingPanel::workingArea() const
{
    QScreen *screen = m_activeWindow ? m_activeWindow->workingScreen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Where the card starts inside the window. moveTo() subtracts it and position() adds it, so
// callers deal in card positions: with an offset of (20, 20), moveTo((500, 300)) puts the window
// at (480, 280) and position() gives (500, 300) again.
QPoint QuickFloatingPanel::cardOffset() const
{
    QQuickItem *card = shapeItem();
    return card ? card->mapToScene(QPointF(0, 0)).toPoint() : QPoint();
}

void QuickFloatingPanel::moveTo(QPoint topLeft)
{
    // A point outside all screens leaves the panel's screen unchanged.
    if (QScreen *screen = QGuiApplication::screenAt(topLeft); screen && screen != m_view->screen())
        m_view->setScreen(screen);
    m_view->setPosition(topLeft - cardOffset());
}

QPoint QuickFloatingPanel::position() const
{
    return m_view->position() + cardOffset();
}

void QuickFloatingPanel::show()
{
    // Shown where moveTo() or the last drag left it, not centred.
    if (m_mode == Mode::interactive) {
        updateMask();
        m_shown = true;
        updateVisibility();
        return;
    }
    QScreen *screen = m_activeWindow ? m_activeWindow->workingScreen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        m_view->setScreen(screen);
        m_view->setPosition(area.center().x() - m_view->width() / 2,
                            area.center().y() - m_view->height() / 2);
    }
    // Cut before showing, so that the window does not come up as a full rectangle; later frames
    // correct the mask as the layout settles.
    updateMask();
    m_shown = true;
    updateVisibility();
}

void QuickFloatingPanel::hide()
{
    // The root keeps the opacity the fade had reached, so show() alone does not bring back full
    // opacity.
    if (m_fade)
        m_fade->stop();
    m_shown = false;
    updateVisibility();
}

void QuickFloatingPanel::updateVisibility()
{
    // Without a compositor a transparent window would show its black background, so a panel faded
    // to nothing is taken off screen instead.
    const bool visible = m_shown && (m_compositing || m_opacity > 0);
    // Acts on a change only, so a panel already on screen is not raised again.
    if (visible && !m_view->isVisible()) {
        m_view->show();
        m_view->raise();
    } else if (!visible && m_view->isVisible()) {
        m_view->hide();
    }
}

bool QuickFloatingPanel::isVisible() const
{
    return m_view->isVisible();
}

void QuickFloatingPanel::fadeTo(qreal opacity, Duration duration, Easing easing)
{
    // Holds the target, not the momentary value, and is set before the early returns because
    // updateVisibility() reads it.
    m_opacity = opacity;
    if (m_fade)
        m_fade->stop();
    QQuickItem *root = m_view->rootObject();
    if (!m_compositing) {
        // Nothing can blend: shown or not, at once.
        if (root)
            root->setOpacity(1.0);
        updateVisibility();
        return;
    }
    if (!root)
        return;
    if (duration.count() <= 0) {
        root->setOpacity(opacity);
        return;
    }
    // With no start value the fade begins at the current opacity: a fade-out stopped at 0.4 and
    // followed by fadeTo(1) runs from 0.4 to 1.
    auto *fade = new QPropertyAnimation(root, "opacity", this);
    fade->setDuration(int(duration.count()));
    fade->setEndValue(opacity);
    fade->setEasingCurve(easing == Easing::EaseIn    ? QEasingCurve::InQuad
                         : easing == Easing::EaseOut ? QEasingCurve::OutQuad
                                                     : QEasingCurve::InOutQuad);
    m_fade = fade;
    // The animation deletes itself when it ends or is stopped; nothing else may delete it.
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuickFloatingPanel::setViewProperties(const QVariantMap &properties)
{
    QQuickItem *root = m_view->rootObject();
    if (!root)
        return;
    // A name the root does not declare becomes a dynamic property instead of failing, so a
    // misspelt key goes unnoticed.
    for (auto it = properties.begin(); it != properties.end(); ++it)
        root->setProperty(it.key().toUtf8().constData(), it.value());
    // New values can move or resize the shape, so the mask is brought up to date at once.
    updateMask();
}

QSize QuickFloatingPanel::size() const
{
    return m_view->size();
}

// Looks the shape up by object name, "pill" before "card". On null there is no dragging, no card
// offset and no new mask.
QQuickItem *QuickFloatingPanel::shapeItem() const
{
    QQuickItem *root = m_view->rootObject();
    if (!root)
        return nullptr;
    if (auto *pill = root->findChild<QQuickItem *>(QStringLiteral("pill")))
        return pill;
    return root->findChild<QQuickItem *>(QStringLiteral("card"));
}

void QuickFloatingPanel::updateMask()
{
    if (m_compositing)
        return;
    QQuickItem *pill = shapeItem();
    if (!pill)
        return;
    const QRectF r = pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height()));
    // This runs for each frame; rebuilding the region is skipped while the shape stays put.
    if (r == m_maskRect)
        return;
    m_maskRect = r;
    QPainterPath path;
    const qreal radius = pill->property("radius").toReal();
    path.addRoundedRect(r, radius, radius);
    // A region is made of whole pixels, so the outline is rounded to integer points and its edge
    // is not smoothed.
    m_view->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

QuickFloatingPanelFactory::QuickFloatingPanelFactory(ActiveWindow *activeWindow)
    : m_activeWindow(activeWindow)
{
}

QuickFloatingPanelFactory::~QuickFloatingPanelFactory()
{
    // Only the factory's own engine is deleted, never the shared one. Panels built on it must be
    // gone by now.
    delete m_engine;
}

// The shared engine takes precedence; otherwise one is created on the first call and reused by
// later panels.
QQmlEngine *QuickFloatingPanelFactory::engine()
{
    if (m_sharedEngine)
        return m_sharedEngine;
    if (!m_engine)
        m_engine = new QQmlEngine;
    return m_engine;
}

std::unique_ptr<FloatingPanel> QuickFloatingPanelFactory::create(const QUrl &view, const QVariantMap &properties,
                                                                 QSize minimumSize, QSize fixedSize)
{
    return std::make_unique<QuickFloatingPanel>(engine(), m_activeWindow, compositorRunning(), view, properties,
                                                minimumSize, fixedSize);
}

std::unique_ptr<FloatingPanel> QuickFloatingPanelFactory::createInteractive(const QUrl &view,
                                                                            const QVariantMap &properties)
{
    // Both sizes are left invalid because interactive mode does not read them.
    return std::make_unique<QuickFloatingPanel>(engine(), m_activeWindow, compositorRunning(), view, properties,
                                                QSize(), QSize(), QuickFloatingPanel::Mode::interactive);
}

void QuickFloatingPanelFactory::prepare(const QUrl &view, const QVariantMap &properties, QSize minimumSize,
                                        QSize fixedSize)
{
    // A panel built, drawn off screen and dropped: what stays is the engine with the compiled views,
    // their singletons, the fonts' glyphs and the symbol images.
    const std::unique_ptr<FloatingPanel> panel = create(view, properties, minimumSize, fixedSize);
    // The cast holds because create() above builds this type. Grabbing renders the window without
    // showing it.
    static_cast<QuickFloatingPanel *>(panel.get())->window()->grabWindow();
}

// On X11 a compositing manager owns a selection named after its screen, _NET_WM_CM_S0 for screen
// 0. On another platform there is no X display and the answer is false, which selects the opaque,
// masked panel.
bool QuickFloatingPanelFactory::compositorRunning()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    // False creates the atom if it does not exist yet, so the query below has a valid one.
    const Atom atom = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, atom) != None;
}
