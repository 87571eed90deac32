/*
 * Carries one of three failure cases as a throwable value; equality compares the case alone, and
 * the text is derived from it on demand.
 */
#pragma once

#include "platform/LocalizedError.h"

// Errors of text capture and write-back.
class AccessibilityError : public LocalizedError {
public:
    enum Case { cannotReadValue, cannotWriteValue, keySimulationFailed };

    explicit AccessibilityError(Case c) : m_case(c) {}
    Case errorCase() const { return m_case; }
    QString errorDescription() const override;
    bool operator==(const AccessibilityError &o) const { return m_case == o.m_case; }

private:
    Case m_case;
};
