#pragma once

#include "platform/SpeechRenderer.h"

#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class AudioPlayback;

// Speaks a text live with the on-device voice: sentences are rendered one after another while the
// previous one plays, and each waits on the output behind the one playing. The speed is fixed per
// utterance (a new speed applies from the next speak).
class OnDeviceTTSPlaybackHelper : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY changed)
public:
    OnDeviceTTSPlaybackHelper(SpeechRenderer *renderer, std::unique_ptr<AudioPlayback> playback,
                              QObject *parent = nullptr);
    ~OnDeviceTTSPlaybackHelper() override;

    bool isPlaying() const { return m_isPlaying; }
    // Share of the text's user-perceived characters spoken so far, 0 to 1.
    double progress() const { return m_progress; }
    int totalLength() const { return m_totalLength; }

    void speak(const QString &text, const QString &languageCode, float speed);
    void pause();
    void resume();
    void stop();

    // The voice language of a two-letter code ("pt" -> "pt-BR"); anything else is "en-US".
    static QString voiceLanguage(const QString &languageCode);

    std::function<void()> onFinish;

Q_SIGNALS:
    void changed();
    // Each progress change, for the coordinator.
    void progressUpdated(double progress);

private:
    struct Sentence {
        QString text;
        int start = 0; // in user-perceived characters
        int end = 0;
    };
    struct Rendered {
        SpeechRenderer::Pcm pcm;
        int index;
    };
    QCoro::Task<void> renderAll(quint64 generation, QList<Sentence> sentences, double stretch);
    void playNext();
    void queueFollowing();
    void onSentenceFinished();
    void finishUtterance();
    void setProgress(double p);
    void announceProgressReset();
    void setPlaying(bool playing);

    SpeechRenderer *m_renderer;
    std::unique_ptr<AudioPlayback> m_playback;
    quint64 m_generation = 0;
    bool m_isPlaying = false;
    bool m_paused = false;
    bool m_active = false;        // an utterance is under way
    bool m_renderingDone = false;
    bool m_sentencePlaying = false;
    double m_progress = 0;
    int m_totalLength = 0;
    QList<Sentence> m_sentences;
    QList<Rendered> m_queue;
    int m_current = -1;
    int m_following = -1; // queued on the output behind m_current
};
