#pragma once

#include "platform/CancelToken.h"

#include <QCoro/QCoroTask>

// The actions that other subsystems carry out once the app model hands over. Until those
// subsystems exist, the stand-ins (UnavailableHandoffs) only log.
class TextToSpeechHandoff {
public:
    virtual ~TextToSpeechHandoff() = default;
    virtual void showPlayer() = 0;
    virtual QCoro::Task<void> speakSelectedText() = 0;
};

class DictationHandoff {
public:
    virtual ~DictationHandoff() = default;
    // Called once while the app model is built: brings up the talk-key handlers and the recorder.
    virtual void start() {}
    virtual QCoro::Task<void> toggleRecording() = 0;
};

// The extract-to-dos flow. It returns false when it did not take the action over (not available):
// the app model then returns to idle itself.
class ScreenActionsHandoff {
public:
    virtual ~ScreenActionsHandoff() = default;
    virtual QCoro::Task<bool> extractTodos(CancelToken::Ptr cancel) = 0;
};

// Reading aloud runs in the shared TTS coordinator, shown in the shared floating player.
class ReadAloudHandoff : public TextToSpeechHandoff {
public:
    void showPlayer() override;
    QCoro::Task<void> speakSelectedText() override;
};

// Dictation runs in the shared dictation service.
class SpeechToTextHandoff : public DictationHandoff {
public:
    void start() override;
    QCoro::Task<void> toggleRecording() override;
};

class UnavailableHandoffs : public TextToSpeechHandoff, public DictationHandoff, public ScreenActionsHandoff {
public:
    void showPlayer() override;
    QCoro::Task<void> speakSelectedText() override;
    QCoro::Task<void> toggleRecording() override;
    QCoro::Task<bool> extractTodos(CancelToken::Ptr cancel) override;
};
