#include "X11ScreenGrabber.h"

#include "platform/Clock.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// The tray icon is a window of ours too, but it lives in the panel, not over the picture.
bool isTrayIcon(const QWindow *window)
{
    return window->objectName().startsWith(QLatin1String("QSystemTrayIconSys"));
}

// Waits until the X server has handled every request sent so far (the unmaps among them).
void roundTrip()
{
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return;
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
}

// Shows the hidden windows again when it goes, so a cancelled or failed grab leaves them as they were.
struct HiddenWindows {
    QList<QPointer<QWindow>> windows;
    ~HiddenWindows()
    {
        for (const QPointer<QWindow> &w : windows) {
            if (w)
                w->setVisible(true);
        }
    }
};

} // namespace

X11ScreenGrabber::X11ScreenGrabber(Clock *clock, std::chrono::milliseconds settle) : m_clock(clock), m_settle(settle) {}

QCoro::Task<QImage> X11ScreenGrabber::grabScreen(QScreen *screen, CancelToken::Ptr cancel)
{
    if (!screen)
        co_return QImage();
    QPointer<QScreen> target(screen);
    auto hidden = std::make_shared<HiddenWindows>();
    for (QWindow *w : QGuiApplication::topLevelWindows()) {
        if (w->isVisible() && !isTrayIcon(w)) {
            hidden->windows.append(w);
            w->setVisible(false);
        }
    }
    if (!hidden->windows.isEmpty()) {
        QGuiApplication::sync();
        roundTrip();
        co_await m_clock->sleep(m_settle, cancel);
    }
    if (!target)
        co_return QImage();
    // Window 0 is the root window; the screen's own part of it, in device pixels.
    QImage image = target->grabWindow(0).toImage();
    co_return image;
}
