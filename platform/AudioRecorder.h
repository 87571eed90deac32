#pragma once

#include <QString>
#include <memory>
#include <stdexcept>

// Records the default audio input into a mono AAC file (.m4a). A recorder is built prepared: the
// input stream and the encoder are set up, so a start only opens the microphone (the Linux recorder's
// very first start also loads its encoder). The microphone is open from start() to stop() and never
// otherwise.
class AudioRecorder {
public:
    struct Format {
        double sampleRate = 0;
        int channelCount = 0;
    };

    // A recording that could not begin: the file could not be created or the input not opened.
    class Error : public std::runtime_error {
    public:
        using std::runtime_error::runtime_error;
    };

    virtual ~AudioRecorder() = default;

    // The format the recorder was prepared for (what the file gets).
    virtual Format preparedFormat() const = 0;
    // The default input's format now; differs from the prepared one when the hardware changed since.
    virtual Format inputFormat() const = 0;

    // Creates path (exclusively, for this user only) and starts writing the microphone into it.
    // Throws Error; a failed start leaves nothing open (the caller removes the file).
    virtual void start(const QString &path) = 0;
    // Stops the input, completes the file and gets ready for the next start. False when the file
    // could not be written whole (a full disk): the recorder logs why; the caller removes it.
    virtual bool stop() = 0;
};

class AudioRecorderFactory {
public:
    virtual ~AudioRecorderFactory() = default;
    // A prepared recorder for the default input as it is now.
    virtual std::unique_ptr<AudioRecorder> create() = 0;
    // A private directory of this user for recordings (0700).
    virtual QString recordingDirectory() const = 0;
};
