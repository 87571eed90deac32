/*
 * Declares the state value, the abstract interface and the MP3 player that implements it. Callers
 * await play, then steer with pause, resume, seek and speed, and follow along through the
 * callbacks or the changed signal. The player owns its output but only borrows the clock that
 * paces progress updates.
 */
#pragma once

#include "TTSTypes.h"
#include "platform/Clock.h"

#include <QByteArray>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

class AudioPlayback;

// The player's own states; any two error states are equal.
class TTSPlaybackState {
public:
    enum Case { idle, loading, playing, paused, finished, error };
    // Implicit on purpose of use: a bare case such as loading can be passed wherever a state is
    // expected. Use failed for an error that carries a description.
    TTSPlaybackState(Case c = idle) : m_case(c) {}
    static TTSPlaybackState failed(const QString &description)
    {
        TTSPlaybackState s(error);
        s.m_description = description;
        return s;
    }
    Case stateCase() const { return m_case; }
    QString errorDescription() const { return m_description; }
    bool operator==(const TTSPlaybackState &o) const { return m_case == o.m_case; }

private:
    Case m_case;
    QString m_description;
};

// The part of the player that callers can rely on without knowing the implementation; restart,
// skipping and the callbacks are not in it.
class TTSAudioPlayerProtocol {
public:
    virtual ~TTSAudioPlayerProtocol() = default;
    virtual TTSPlaybackState currentState() const = 0;
    virtual float playbackSpeed() const = 0;
    virtual void setPlaybackSpeed(float speed) = 0;
    virtual double progress() const = 0;
    virtual double duration() const = 0;
    virtual QCoro::Task<void> play(QByteArray audioData) = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
};

// Plays one buffer of synthesized speech (MP3) with speed, pause, seek and a progress value
// refreshed ten times a second while sound plays. Refuses the on-device marker.
class TTSAudioPlayer : public QObject, public TTSAudioPlayerProtocol {
    Q_OBJECT
public:
    TTSAudioPlayer(std::unique_ptr<AudioPlayback> playback, Clock *clock, QObject *parent = nullptr);
    ~TTSAudioPlayer() override;

    TTSPlaybackState currentState() const override { return m_state; }
    float playbackSpeed() const override { return m_speed; }
    void setPlaybackSpeed(float speed) override;
    double progress() const override { return m_progress; }
    double duration() const override { return m_duration; }

    // Returns once the sound has started; throws the failure (after onError) otherwise.
    QCoro::Task<void> play(QByteArray audioData) override;
    void stop() override;
    void pause() override;
    void resume() override;
    void restart();
    void skipForward(double seconds);
    void skipBackward(double seconds);

    // Called before changed is emitted for the same state change.
    std::function<void(const TTSPlaybackState &)> onStateChange;
    std::function<void(double)> onProgressUpdate;
    std::function<void()> onFinish;
    std::function<void(const LocalizedError &)> onError;

    // The player keeps ownership, so the pointer must not be deleted or kept beyond the player's
    // life.
    AudioPlayback *playback() const { return m_playback.get(); }

Q_SIGNALS:
    void changed();

private:
    void setState(const TTSPlaybackState &s);
    void startProgressTimer();
    void stopProgressTimer();
    void updateProgress();
    void handleFinished();
    void handleFailure(const QString &message);

    std::unique_ptr<AudioPlayback> m_playback;
    Clock *m_clock;
    TTSPlaybackState m_state;
    float m_speed = 1.0f;
    // A share from 0 to 1, while m_duration is in seconds. stop sets both to 0.
    double m_progress = 0;
    double m_duration = 0;
    // Set by play and emptied by stop; a sound that merely finishes leaves it in place.
    std::optional<QByteArray> m_audioData;
    // 0 means that no timer is pending.
    Clock::TimerId m_progressTimer = 0;
};
