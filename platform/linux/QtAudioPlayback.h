#pragma once

#include "platform/AudioPlayback.h"

#include <QAudioSink>
#include <QIODevice>
#include <QTimer>
#include <deque>
#include <memory>

namespace soundtouch {
class SoundTouch;
}

// Plays on the default PulseAudio output through QAudioSink, pulling samples through SoundTouch
// (tempo with the pitch kept). The sink exists only while sound plays: an idle sink keeps waking the
// main thread, so it is dropped on pause, stop and at the end. After the last sample it is fed silence
// until it is dropped, so the server never runs it dry.
class QtAudioPlayback final : public AudioPlayback {
    Q_OBJECT
public:
    QtAudioPlayback();
    ~QtAudioPlayback() override;

    bool loadMp3(const QByteArray &data, QString *error) override;
    bool loadPcm(const QByteArray &samples, int sampleRate, QString *error) override;
    bool play() override;
    void pause() override;
    void stop() override;
    bool isPlaying() const override { return m_playing; }
    bool isLoaded() const override { return m_frames > 0; }
    double duration() const override;
    double currentTime() const override;
    void setCurrentTime(double seconds) override;
    void setRate(float rate) override;
    float rate() const override { return m_rate; }

    // Called by the sink's pull device: always fills out, with silence once the samples are used up.
    qint64 produce(qint16 *out, qint64 maxFrames);

private:
    class PullDevice;
    void dropSink();
    void restartAt(double frame);
    void onSinkStateChanged(QAudio::State state);
    qint64 bufferedFrames() const;

    QByteArray m_samples;
    qint64 m_frames = 0;
    int m_sampleRate = 0;
    float m_rate = 1.0f;
    bool m_playing = false;

    std::unique_ptr<soundtouch::SoundTouch> m_stretch;
    qint64 m_inputPos = 0;       // next frame handed to the stretcher
    double m_outputSourcePos = 0; // source frame that the produced output has reached
    bool m_flushed = false;
    bool m_sourceDone = false;

    // What each produced chunk of output covers of the source, to map the output's played time back.
    struct Span {
        qint64 outputEnd;
        double sourceStart;
        double sourceEnd;
        qint64 outputStart;
    };
    std::deque<Span> m_spans;
    qint64 m_outputFrames = 0; // produced for the current sink

    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<PullDevice> m_device;
    QTimer m_drainTimer;
};

class QtAudioPlaybackFactory final : public AudioPlaybackFactory {
public:
    std::unique_ptr<AudioPlayback> create() override { return std::make_unique<QtAudioPlayback>(); }
};
