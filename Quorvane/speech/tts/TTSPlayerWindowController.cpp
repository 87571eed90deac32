/*
 * Places, fades and hides the floating player panel. show() and hide() share m_hideTimer: while it
 * is set, a fade-out is running whose callback will take the panel off screen, so show() cancels
 * it first and shownFrame() reports none. Without a panel factory no panel is built, and these
 * methods return early.
 */
#include "TTSPlayerWindowController.h"

#include "TTSCoordinator.h"
#include "platform/Platform.h"

using namespace std::chrono_literals;

TTSPlayerWindowController::TTSPlayerWindowController(FloatingPanelFactory *panels, Clock *clock,
                                                     TTSCoordinator *coordinator, QObject *parent)
    : QObject(parent)
    , m_clock(clock)
    , m_presenter(new TTSPlayerPresenter(coordinator, [this] { hide(); }, this))
{
    if (panels) {
        m_panel = panels->createInteractive(QUrl(QStringLiteral("qrc:/Quorvane/TTSPlayerView.qml")),
                                            {{QStringLiteral("player"), QVariant::fromValue<QObject *>(m_presenter)}});
    }
}

TTSPlayerWindowController::~TTSPlayerWindowController()
{
    // The scheduled callback uses this object's members, so it must not fire after they are
    // destroyed.
    if (m_hideTimer)
        m_clock->cancel(m_hideTimer);
}

TTSPlayerWindowController &TTSPlayerWindowController::shared()
{
    // Never released: its window must not outlive the application object at exit.
    static auto *instance = new TTSPlayerWindowController(Platform::current().panels, Platform::current().clock,
                                                          &TTSCoordinator::shared());
    return *instance;
}

// With an area at (0, 0) that is 1920 wide and a panel width of 320, x is 1920 - 320 - 20 = 1580
// and y is 20.
QPoint TTSPlayerWindowController::positionTopRight(const QRect &available, int width)
{
    // x + width is one past the right edge (QRect::right() is the last pixel inside).
    return {available.x() + available.width() - width - screenMargin, available.y() + screenMargin};
}

void TTSPlayerWindowController::show()
{
    if (!m_panel)
        return;
    if (m_hideTimer) {
        m_clock->cancel(m_hideTimer);
        m_hideTimer = 0;
    }
    m_panel->moveTo(positionTopRight(m_panel->workingArea()));
    m_panel->fadeTo(0, 0ms);
    m_panel->show();
    m_panel->fadeTo(1, fadeInDuration, FloatingPanel::Easing::EaseOut);
}

std::optional<QRect> TTSPlayerWindowController::shownFrame() const
{
    if (!m_panel || !m_panel->isVisible() || m_hideTimer)
        return std::nullopt;
    return QRect(m_panel->position(), QSize(panelWidth, m_panel->size().height()));
}

void TTSPlayerWindowController::hide()
{
    if (!m_panel)
        return;
    // A second hide() during the fade restarts the wait, so that a single callback is left
    // pending.
    if (m_hideTimer)
        m_clock->cancel(m_hideTimer);
    m_panel->fadeTo(0, fadeOutDuration, FloatingPanel::Easing::EaseIn);
    m_hideTimer = m_clock->schedule(fadeOutDuration, this, [this] {
        m_hideTimer = 0;
        m_panel->hide();
    });
}
