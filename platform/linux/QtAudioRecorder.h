#pragma once

#include "platform/AudioRecorder.h"

#include <QObject>
#include <memory>

class AacFileWriter;
class QAudioSource;
class QIODevice;

// The default input through Qt Multimedia (16-bit mono at the input's preferred rate), encoded
// to AAC as it arrives on the main thread.
class QtAudioRecorder final : public QObject, public AudioRecorder {
    Q_OBJECT
public:
    QtAudioRecorder();
    ~QtAudioRecorder() override;

    Format preparedFormat() const override { return m_prepared; }
    Format inputFormat() const override;
    void start(const QString &path) override;
    void stop() override;

private:
    void prepare();
    void drain();
    void tearDown();

    Format m_prepared;
    std::unique_ptr<QAudioSource> m_source;
    std::unique_ptr<AacFileWriter> m_writer;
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
