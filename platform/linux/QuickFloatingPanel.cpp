#include "QuickFloatingPanel.h"

#include "platform/ActiveWindow.h"
#include "platform/Log.h"

#include <QGuiApplication>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegion>
#include <QScreen>

#include <X11/Xlib.h>

QuickFloatingPanel::QuickFloatingPanel(QQmlEngine *engine, ActiveWindow *activeWindow, bool compositing,
                                       const QUrl &view, const QVariantMap &properties, QSize minimumSize,
                                       QSize fixedSize)
    : m_activeWindow(activeWindow)
    , m_compositing(compositing)
{
    m_view = new QQuickView(engine, nullptr);
    m_view->setFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                     | Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput | Qt::BypassWindowManagerHint);
    if (m_compositing) {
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

    QSize size = fixedSize;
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
    if (m_fade)
        m_fade->stop();
    delete m_view;
}

void QuickFloatingPanel::show()
{
    QScreen *screen = m_activeWindow ? m_activeWindow->workingScreen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect area = screen->availableGeometry();
        m_view->setScreen(screen);
        m_view->setPosition(area.center().x() - m_view->width() / 2,
                            area.center().y() - m_view->height() / 2);
    }
    updateMask();
    m_shown = true;
    updateVisibility();
}

void QuickFloatingPanel::hide()
{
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
    auto *fade = new QPropertyAnimation(root, "opacity", this);
    fade->setDuration(int(duration.count()));
    fade->setEndValue(opacity);
    fade->setEasingCurve(easing == Easing::EaseIn    ? QEasingCurve::InQuad
                         : easing == Easing::EaseOut ? QEasingCurve::OutQuad
                                                     : QEasingCurve::InOutQuad);
    m_fade = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

void QuickFloatingPanel::setViewProperties(const QVariantMap &properties)
{
    QQuickItem *root = m_view->rootObject();
    if (!root)
        return;
    for (auto it = properties.begin(); it != properties.end(); ++it)
        root->setProperty(it.key().toUtf8().constData(), it.value());
    updateMask();
}

QSize QuickFloatingPanel::size() const
{
    return m_view->size();
}

void QuickFloatingPanel::updateMask()
{
    if (m_compositing)
        return;
    QQuickItem *root = m_view->rootObject();
    QQuickItem *pill = root ? root->findChild<QQuickItem *>(QStringLiteral("pill")) : nullptr;
    if (!pill)
        return;
    const QRectF r = pill->mapRectToScene(QRectF(0, 0, pill->width(), pill->height()));
    if (r == m_maskRect)
        return;
    m_maskRect = r;
    QPainterPath path;
    const qreal radius = pill->property("radius").toReal();
    path.addRoundedRect(r, radius, radius);
    m_view->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

QuickFloatingPanelFactory::QuickFloatingPanelFactory(ActiveWindow *activeWindow)
    : m_activeWindow(activeWindow)
{
}

QuickFloatingPanelFactory::~QuickFloatingPanelFactory()
{
    delete m_engine;
}

std::unique_ptr<FloatingPanel> QuickFloatingPanelFactory::create(const QUrl &view, const QVariantMap &properties,
                                                                 QSize minimumSize, QSize fixedSize)
{
    QQmlEngine *engine = m_sharedEngine;
    if (!engine) {
        if (!m_engine)
            m_engine = new QQmlEngine;
        engine = m_engine;
    }
    return std::make_unique<QuickFloatingPanel>(engine, m_activeWindow, compositorRunning(), view, properties,
                                                minimumSize, fixedSize);
}

void QuickFloatingPanelFactory::prepare(const QUrl &view, const QVariantMap &properties, QSize minimumSize,
                                        QSize fixedSize)
{
    // A panel built, drawn off screen and dropped: what stays is the engine with the compiled views,
    // their singletons, the fonts' glyphs and the symbol images.
    const std::unique_ptr<FloatingPanel> panel = create(view, properties, minimumSize, fixedSize);
    static_cast<QuickFloatingPanel *>(panel.get())->window()->grabWindow();
}

bool QuickFloatingPanelFactory::compositorRunning()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return false;
    const QByteArray name = "_NET_WM_CM_S" + QByteArray::number(DefaultScreen(display));
    const Atom atom = XInternAtom(display, name.constData(), False);
    return XGetSelectionOwner(display, atom) != None;
}
