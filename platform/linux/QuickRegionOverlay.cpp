/*
 * Shows a QML view over one screen and turns its mouse and Escape events into signals. show()
 * leads to takeGrabs(), at once or from the first expose event, and that retries through the clock
 * until both grabs are held or it gives up with grabFailed(). eventFilter() sees the window's
 * events before the view does. m_shown gates the whole path, so a retry that fires after close()
 * does nothing.
 */
#include "QuickRegionOverlay.h"

#include "platform/Clock.h"
#include "platform/Log.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>

namespace {
// A grab is refused while another client holds one (a menu that is closing, a key still held by a
// passive grab): try again for a short while before giving up.
constexpr int kGrabAttempts = 10;
// Ten attempts have nine waits of 50 ms between them, so giving up comes about 450 ms after the
// first try.
constexpr std::chrono::milliseconds kGrabRetry{50};
} // namespace

QuickRegionOverlay::QuickRegionOverlay(QQmlEngine *engine, Clock *clock, QScreen *screen, const QUrl &view,
                                       const QVariantMap &properties)
    : m_view(new QQuickView(engine, nullptr))
    , m_clock(clock)
{
    m_view->setFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint);
    m_view->setColor(Qt::black);
    m_view->setResizeMode(QQuickView::SizeRootObjectToView);
    m_view->setCursor(Qt::CrossCursor);
    m_view->setTitle(QStringLiteral("Quorvane region selection"));
    if (screen) {
        m_geometry = screen->geometry();
        m_view->setScreen(screen);
    }
    m_view->setGeometry(m_geometry);
    // The properties must be set before the source, because setSource() creates the root object
    // with them.
    m_view->setInitialProperties(properties);
    m_view->setSource(view);
    if (m_view->status() != QQuickView::Ready) {
        for (const auto &e : m_view->errors())
            qCWarning(lcGeneral, "Overlay view failed: %s", Log::publicText(e.toString()).constData());
    }
    m_view->installEventFilter(this);
}

QuickRegionOverlay::~QuickRegionOverlay()
{
    // Has to come before the delete, since it still calls into the view.
    releaseGrabs();
    delete m_view;
}

void QuickRegionOverlay::show()
{
    m_shown = true;
    m_grabAttempts = 0;
    m_view->setGeometry(m_geometry);
    m_view->show();
    m_view->raise();
    // X11 refuses a pointer grab on a window that is not viewable yet. If the view is not exposed
    // by now, the Expose case in eventFilter() makes the first attempt.
    if (m_view->isExposed())
        takeGrabs();
}

void QuickRegionOverlay::close()
{
    m_shown = false;
    releaseGrabs();
    m_view->hide();
    // Make the server forget the grabs now, not on the next event-loop turn.
    QGuiApplication::sync();
}

void QuickRegionOverlay::takeGrabs()
{
    if (!m_shown || m_grabbed)
        return;
    m_view->requestActivate();
    const bool keyboard = m_view->setKeyboardGrabEnabled(true);
    const bool pointer = keyboard && m_view->setMouseGrabEnabled(true);
    if (keyboard && pointer) {
        m_grabbed = true;
        return;
    }
    // Undo the half that worked: m_grabbed stays false, so releaseGrabs() would skip it and other
    // programs would be left without a keyboard.
    if (keyboard)
        m_view->setKeyboardGrabEnabled(false);
    if (++m_grabAttempts < kGrabAttempts) {
        m_clock->schedule(kGrabRetry, this, [this] { takeGrabs(); });
        return;
    }
    qCWarning(lcGeneral, "Region selection could not take the %s", keyboard ? "pointer" : "keyboard");
    Q_EMIT grabFailed();
}

void QuickRegionOverlay::releaseGrabs()
{
    if (!m_grabbed)
        return;
    m_grabbed = false;
    m_view->setMouseGrabEnabled(false);
    m_view->setKeyboardGrabEnabled(false);
}

bool QuickRegionOverlay::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_view || !m_shown)
        return false;
    switch (event->type()) {
    case QEvent::Expose:
        // A count of 0 means no attempt has failed yet. After that the scheduled retries are in
        // charge, and another expose must not start a second chain.
        if (m_view->isExposed() && !m_grabbed && m_grabAttempts == 0)
            takeGrabs();
        return false;
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        // Other buttons are swallowed, so they neither start a selection nor reach the view.
        if (e->button() != Qt::LeftButton)
            return true;
        m_pressed = true;
        Q_EMIT pressed(e->position());
        return true;
    }
    case QEvent::MouseMove: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (m_pressed)
            Q_EMIT dragged(e->position());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto *e = static_cast<QMouseEvent *>(event);
        if (e->button() != Qt::LeftButton || !m_pressed)
            return true;
        m_pressed = false;
        Q_EMIT released(e->position());
        return true;
    }
    case QEvent::KeyPress:
        if (static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape)
            Q_EMIT escapePressed();
        return true;
    default:
        return false;
    }
}

std::unique_ptr<RegionOverlay> QuickRegionOverlayFactory::create(QScreen *screen, const QUrl &view,
                                                                 const QVariantMap &properties)
{
    return std::make_unique<QuickRegionOverlay>(m_engine, m_clock, screen, view, properties);
}
