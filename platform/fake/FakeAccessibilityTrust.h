/*
 * A scripted accessibility trust for tests, which set the answers in public fields and read back
 * how often trust was checked and settings were opened.
 */
#pragma once

#include "platform/AccessibilityTrust.h"

#include <QList>

class FakeAccessibilityTrust : public AccessibilityTrust {
public:
    // Answers given in turn; once used up, `trusted` answers.
    bool isProcessTrusted() override
    {
        ++calls;
        // With false, true queued, the third call onwards returns trusted.
        return answers.isEmpty() ? trusted : answers.takeFirst();
    }
    bool canBeTrusted() override { return canBeTrustedHere; }
    bool openSettings() override
    {
        ++openCalls;
        return openResult;
    }

    QList<bool> answers;
    bool trusted = true;
    bool openResult = true;
    bool canBeTrustedHere = true;
    int calls = 0;
    int openCalls = 0;
};
