#pragma once

#include <QString>

// Whether we may take pictures of the screen. On X11 any client may; a Wayland session shows an X11
// client only its own windows, so there the answer is no and the user needs another session.
class ScreenCapturePermission {
public:
    virtual ~ScreenCapturePermission() = default;
    virtual bool isGranted() const = 0;
    // Asks the system for access where it can ask; the answer comes from isGranted() later.
    virtual void request() = 0;
    // What the alert's confirming button says, and what it does.
    virtual QString settingsButtonTitle() const = 0;
    virtual void openSettings() = 0;
};
