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
// until it is dropped, so the server never runs it dry. Queued samples go on the same sink right after
// the loaded ones: a new stream starts only at the server's next period, up to 2 s on an idle sink.
class QtAudioPlayback final : public AudioPlayback {
    Q_OBJECT
public:
    QtAudioPlayback();
    ~QtAudioPlayback() override;

    bool loadMp3(const QByteArray &data, QString *error) override;
    bool loadPcm(const QByteArray &samples, int sampleRate, QString *error) override;
    bool queuePcm(const QByteArray &samples, int sampleRate) override;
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
    void seekFrame(double frame);
    double heardFrame() const;
    void advanceToQueued();
    void armDrainTimer(qint64 heldFrames);
    qint64 playedFrames() const;
    void onSinkStateChanged(QAudio::State state);
    qint64 bufferedFrames() const;

    QByteArray m_samples; // the loaded buffer, then the queued samples
    qint64 m_frames = 0;
    qint64 m_end = 0;     // frames of the loaded buffer; m_frames when nothing is queued
    int m_sampleRate = 0;
    float m_rate = 1.0f;
    bool m_playing = false;

    std::unique_ptr<soundtouch::SoundTouch> m_stretch;
    qint64 m_inputPos = 0;       // next frame handed to the stretcher
    double m_outputSourcePos = 0; // source frame that the produced output has reached
    bool m_flushed = false;
    bool m_sourceDone = false;
    bool m_endReached = false;  // output has passed the loaded buffer's end into the queued samples
    qint64 m_doneOutput = 0;    // output frames when everything was handed out

    // What each produced chunk of output covers of the source, to map the output's played time back.
    struct Span {
        qint64 outputEnd;
        double sourceStart;
        double sourceEnd;
        qint64 outputStart;
    };
    std::deque<Span> m_spans;
    qint64 m_outputFrames = 0; // produced for the current sink, silence included

    std::unique_ptr<QAudioSink> m_sink;
    std::unique_ptr<PullDevice> m_device;
    QTimer m_drainTimer;
};

class QtAudioPlaybackFactory final : public AudioPlaybackFactory {
public:
    std::unique_ptr<AudioPlayback> create() override { return std::make_unique<QtAudioPlayback>(); }
};
