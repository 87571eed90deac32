#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

// One buffer of sound played on the default output: MP3 bytes (several MPEG streams joined byte by
// byte play as one) or mono 16-bit PCM. The length is counted in decoded samples, and the rate
// changes the tempo while keeping the pitch. Everything runs on the main thread.
class AudioPlayback : public QObject {
    Q_OBJECT
public:
    // Replace whatever is loaded (stopping it). False, with error set, when the bytes hold no audio.
    virtual bool loadMp3(const QByteArray &data, QString *error) = 0;
    virtual bool loadPcm(const QByteArray &samples, int sampleRate, QString *error) = 0;
    // Samples to follow the loaded buffer on the same output, with nothing between them: when the
    // loaded buffer has been heard to its end, `finished` is emitted and the queued samples are the
    // loaded buffer, already playing. False (and nothing queued) when the rate differs, nothing is
    // loaded, the loaded buffer has ended, or samples are already queued.
    virtual bool queuePcm(const QByteArray &samples, int sampleRate) = 0;
    // Starts or continues from the current position; false when the output cannot start.
    virtual bool play() = 0;
    virtual void pause() = 0;
    // Stops and forgets the buffer.
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;
    virtual bool isLoaded() const = 0;
    virtual double duration() const = 0;    // seconds of audio at 1x
    virtual double currentTime() const = 0; // seconds into the buffer, as heard
    virtual void setCurrentTime(double seconds) = 0;
    virtual void setRate(float rate) = 0;
    virtual float rate() const = 0;

Q_SIGNALS:
    // The buffer played to its end.
    void finished();
    // The output failed while playing.
    void failed(const QString &message);
};

class AudioPlaybackFactory {
public:
    virtual ~AudioPlaybackFactory() = default;
    virtual std::unique_ptr<AudioPlayback> create() = 0;
};
