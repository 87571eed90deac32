#pragma once

// Whether this process may post synthetic key presses into other applications.
class AccessibilityTrust {
public:
    virtual ~AccessibilityTrust() = default;
    virtual bool isProcessTrusted() = 0;
    // Opens the desktop's settings for it; false when nothing could be opened.
    virtual bool openSettings() = 0;
};
