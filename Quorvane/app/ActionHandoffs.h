#pragma once

#include <QCoro/QCoroTask>

// The actions that other subsystems carry out once the app model hands over.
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
