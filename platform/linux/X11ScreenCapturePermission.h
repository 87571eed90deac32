#pragma once

#include "platform/ScreenCapturePermission.h"

// Any X11 client may read the screen. Under Wayland (an X11 client of XWayland) the picture holds
// only X11 windows, so the answer is no, and the way out is an X11 session chosen at sign-in.
class X11ScreenCapturePermission : public ScreenCapturePermission {
public:
    bool isGranted() const override;
    void request() override {}
    QString settingsButtonTitle() const override;
    void openSettings() override;

    // Whether the desktop session is a Wayland one, from the environment it gave us.
    static bool isWaylandSession();
};
