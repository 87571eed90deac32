#pragma once

#include <QCoro/QCoroTask>
#include <QRect>
#include <optional>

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
    // The player's frame while it shows (nothing is built to find out before it first showed).
    std::optional<QRect> playerFrame() const;

private:
    bool m_playerBuilt = false;
};

// Dictation runs in the shared dictation service.
class SpeechToTextHandoff : public DictationHandoff {
public:
    void start() override;
    QCoro::Task<void> toggleRecording() override;
};
