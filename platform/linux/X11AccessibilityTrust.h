#pragma once

#include "platform/AccessibilityTrust.h"

// Trusted in an X11 session whose server has the XTEST extension. Under Wayland, key presses
// reach only X11 programs, so the session is not trusted.
class X11AccessibilityTrust : public AccessibilityTrust {
public:
    bool isProcessTrusted() override;
    // Nothing can be granted beyond what the session already allows, so this is the same test.
    bool canBeTrusted() override { return isProcessTrusted(); }
    // Starts the first installed program of a fixed list, without a shell.
    bool openSettings() override;

    static bool isWaylandSession();
};
