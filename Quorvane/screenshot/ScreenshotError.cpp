/*
 * Gives each error case a fixed English sentence; captureFailed alone appends its stored message.
 */
#include "ScreenshotError.h"

QString ScreenshotError::errorDescription() const
{
    switch (m_case) {
    case captureFailed:
        return QStringLiteral("Capture failed: ") + m_message;
    case permissionDenied:
        return QStringLiteral("Screen recording permission is required");
    case noScreen:
        return QStringLiteral("No screen available");
    case noDisplay:
        return QStringLiteral("Could not find display");
    case cancelled:
        return QStringLiteral("Screenshot cancelled");
    case imageTooLarge:
        return QStringLiteral("Image is too large");
    }
    // Reached only if m_case holds none of the listed values; the switch has no default.
    return {};
}
