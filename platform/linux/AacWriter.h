#pragma once

#include <QByteArray>
#include <QString>

// Mono 16-bit samples encoded as AAC into an .m4a file as they arrive, as the recorder sees the writer
// of the aac module (platform/linux/aac): FFmpeg is loaded on the first recording, never at start.
// A writer takes one file only.
class AacWriter {
public:
    virtual ~AacWriter() = default;

    // False when the encoder could not be set up (error() says why).
    virtual bool isReady() const = 0;
    // Creates path for this user only (0600), never over an existing file or through a link, and
    // writes the file's header. False with error() set otherwise (nothing is left behind).
    virtual bool open(const QString &path) = 0;
    // Encodes native-endian signed 16-bit mono samples; a part of a sample is kept for the next call.
    virtual bool write(const QByteArray &pcm) = 0;
    // Encodes what is buffered, writes the index and closes the file.
    virtual bool finish() = 0;
    // Closes the file without completing it.
    virtual void abandon() = 0;
    virtual QString error() const = 0;
};

// The module's entry point: a new writer for sampleRate, never null (isReady() says whether it encodes).
// The name carries the interface's version, so a module of another build is refused rather than called.
using AacWriterCreate = AacWriter *(*)(int sampleRate);
inline constexpr char aacModuleName[] = "aac";
inline constexpr char aacWriterCreateSymbol[] = "quorvane_aac_writer_create_v1";
