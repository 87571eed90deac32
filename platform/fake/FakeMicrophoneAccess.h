/*
 * Answers from a flag; setGranted() stores it before emitting changed(), even when the value is
 * the same.
 */
#pragma once

#include "platform/MicrophoneAccess.h"

class FakeMicrophoneAccess : public MicrophoneAccess {
public:
    using MicrophoneAccess::MicrophoneAccess;
    bool isGranted() override { return granted; }
    void setGranted(bool value)
    {
        granted = value;
        Q_EMIT changed();
    }

    bool granted = false;
};
