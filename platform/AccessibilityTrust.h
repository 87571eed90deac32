#pragma once

// Whether this process may post synthetic key presses into other applications.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted() = 0;
    // Whether this session can grant it at all: false where no setting could (Wayland, no XTEST).
    virtual bool canBeTrusted() = 0;
    // Opens the desktop's settings for it; false when nothing could be opened.
    virtual bool openSettings() = 0;
};
