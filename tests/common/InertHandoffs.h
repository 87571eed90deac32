#pragma once

#include "app/ActionHandoffs.h"
#include "platform/Log.h"

// Hand-overs for app-model tests that do not look at reading aloud or dictation: they only log.
class UnavailableHandoffs : public TextToSpeechHandoff, public DictationHandoff {
public:
    void showPlayer() override {}
    QCoro::Task<void> speakSelectedText() override
    {
        qCInfo(lcGeneral, "Text-to-speech is not available in this build");
        co_return;
    }
    QCoro::Task<void> toggleRecording() override
    {
        qCInfo(lcGeneral, "Speech-to-text is not available in this build");
        co_return;
    }
};
