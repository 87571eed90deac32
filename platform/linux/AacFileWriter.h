#pragma once

#include <QByteArray>
#include <QString>
#include <memory>

// Mono 16-bit samples encoded as AAC (libavcodec's "aac") into an MPEG-4 audio file (.m4a, the
// "ipod" muxer), written as they arrive. The encoder is set up at construction; open() creates the
// file, and a writer takes one file only.
class AacFileWriter {
public:
    explicit AacFileWriter(int sampleRate);
    ~AacFileWriter();
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    // False when the encoder could not be set up (error() says why).
    bool isReady() const;
    int sampleRate() const { return m_sampleRate; }

    // Creates path for this user only (0600), never over an existing file or through a link, and
    // writes the file's header. False with error() set otherwise (nothing is left behind by us).
    bool open(const QString &path);
    // Encodes native-endian signed 16-bit mono samples; a part of a sample is kept for the next call.
    bool write(const QByteArray &pcm);
    // Encodes what is buffered, writes the index and closes the file.
    bool finish();
    // Closes the file without completing it.
    void abandon();
    QString error() const { return m_error; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_sampleRate;
    QString m_error;
};
