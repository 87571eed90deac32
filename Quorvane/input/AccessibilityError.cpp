#include "AccessibilityError.h"

QString AccessibilityError::errorDescription() const
{
    switch (m_case) {
    case cannotReadValue:
        return QStringLiteral("Unable to read text from the focused field.");
    case cannotWriteValue:
        return QStringLiteral("Unable to write text to the focused field.");
    case keySimulationFailed:
        return QStringLiteral("Keyboard simulation failed. Please remove and re-add Quorvane in System Settings > "
                              "Privacy & Security > Accessibility.");
    }
    return {};
}
