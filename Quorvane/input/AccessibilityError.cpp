/*
 * Maps each error case to one fixed English sentence.
 */
#include "AccessibilityError.h"

QString AccessibilityError::errorDescription() const
{
    switch (m_case) {
    case cannotReadValue:
        return QStringLiteral("Unable to read text from the focused field.");
    case cannotWriteValue:
        return QStringLiteral("Unable to write text to the focused field.");
    case keySimulationFailed:
        return QStringLiteral("Keyboard simulation failed: the X server did not take the synthetic key presses. "
                              "Quorvane needs an X11 (Xorg) session with the XTEST extension, and a keyboard layout "
                              "with Ctrl and Shift keys.");
    }
    // Reached only by a value outside the enum; without a default label, compilers can warn when a
    // new case has no text here.
    return {};
}
