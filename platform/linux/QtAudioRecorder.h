#pragma once

#include "LazyModule.h"
#include "platform/AudioRecorder.h"

#include <QObject>
#include <memory>

class AacWriter;
class QAudioSource;
class QIODevice;

// The default input through Qt Multimedia (16-bit mono at the input's preferred rate), encoded
// to AAC as it arrives on the main thread. The encoder comes from the aac module, loaded by the first
// start once the microphone is open; from then on every recorder is prepared with its encoder set up.
class QtAudioRecorder final : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    // moduleDirectory: where the aac module is; empty for the one beside the binary.
    explicit QtAudioRecorder(const QString &moduleDirectory = {});
    ~QtAudioRecorder() override;

    Format preparedFormat() const override { return m_prepared; }
    Format inputFormat() const override;
    void start(const QString &path) override;
    bool stop() override;

private:
    void prepare();
    void drain();
    void tearDown();
    std::unique_ptr<AacWriter> createWriter();

    LazyModule m_aac;
    Format m_prepared;
    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<AacWriter> m_writer;
    QIODevice *m_input = nullptr;
    bool m_writeFailed = false; // this recording's encoder gave up; said once
};

class QtAudioRecorderFactory final : public AudioRecorderFactory {
public:
    explicit QtAudioRecorderFactory(QString recordingDirectory) : m_directory(std::move(recordingDirectory)) {}
    std::unique_ptr<AudioRecorder> create() override { return std::make_unique<QtAudioRecorder>(); }
    QString recordingDirectory() const override { return m_directory; }

private:
    QString m_directory;
};
