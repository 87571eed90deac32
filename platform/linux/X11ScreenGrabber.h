#pragma once

#include "platform/ScreenGrabber.h"

#include <chrono>

class Clock;

// Hides our visible top-level windows (the tray icon stays), makes sure the X server has handled
// that, waits `settle` on the clock for the other clients to repaint what was under them, grabs the
// root window's part of the screen and shows the hidden windows again, whatever happened.
class X11ScreenGrabber : public ScreenGrabber {
public:
    // Measured on Xvfb: 0 ms after unmapping, our window was still in the image; 5 ms after, gone.
    static constexpr std::chrono::milliseconds defaultSettle{50};

    explicit X11ScreenGrabber(Clock *clock, std::chrono::milliseconds settle = defaultSettle);
    QCoro::Task<QImage> grabScreen(QScreen *screen, CancelToken::Ptr cancel = {}) override;

private:
    Clock *m_clock;
    std::chrono::milliseconds m_settle;
};
