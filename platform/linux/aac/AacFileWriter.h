#pragma once

#include "platform/linux/AacWriter.h"

#include <memory>

// libavcodec's "aac" encoder into an MPEG-4 audio file (the "ipod" muxer). The encoder is set up at
// construction; open() creates the file. The app has it from the aac module and never links FFmpeg.
class AacFileWriter final : public AacWriter {
public:
    explicit AacFileWriter(int sampleRate);
    ~AacFileWriter() override;
    AacFileWriter(const AacFileWriter &) = delete;
    AacFileWriter &operator=(const AacFileWriter &) = delete;

    bool isReady() const override;
    int sampleRate() const { return m_sampleRate; }
    bool open(const QString &path) override;
    bool write(const QByteArray &pcm) override;
    bool finish() override;
    void abandon() override;
    QString error() const override { return m_error; }

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_sampleRate;
    QString m_error;
};
