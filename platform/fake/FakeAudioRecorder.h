#pragma once

#include "platform/AudioRecorder.h"

#include <QFile>
#include <QList>
#include <functional>
#include <memory>
#include <utility>

// Recorders that write a few fixed bytes as "audio". Knobs on the factory shape the next recorders.
class FakeAudioRecorderFactory;

class FakeAudioRecorder : public AudioRecorder {
public:
    struct Record {
        Format prepared{48000, 1};
        Format input{48000, 1};
        int starts = 0;
        int stops = 0;
        bool recording = false;
        bool destroyed = false;
        QString path;
    };

    FakeAudioRecorder(std::shared_ptr<Record> r, FakeAudioRecorderFactory *factory) : m_r(std::move(r)), m_factory(factory) {}
    ~FakeAudioRecorder() override { m_r->destroyed = true; m_r->recording = false; }

    Format preparedFormat() const override { return m_r->prepared; }
    Format inputFormat() const override { return m_r->input; }
    void start(const QString &path) override;
    bool stop() override;

private:
    std::shared_ptr<Record> m_r;
    FakeAudioRecorderFactory *m_factory;
};

class FakeAudioRecorderFactory : public AudioRecorderFactory {
public:
    explicit FakeAudioRecorderFactory(QString directory) : directory(std::move(directory)) {}

    std::unique_ptr<AudioRecorder> create() override
    {
        auto r = std::make_shared<FakeAudioRecorder::Record>();
        if (!preparedFormats.isEmpty())
            r->prepared = preparedFormats.takeFirst();
        r->input = inputFormat;
        recorders.append(r);
        return std::make_unique<FakeAudioRecorder>(r, this);
    }
    QString recordingDirectory() const override { return directory; }

    int recording() const
    {
        int n = 0;
        for (const auto &r : recorders)
            n += r->recording ? 1 : 0;
        return n;
    }

    QString directory;
    // The prepared formats of the next recorders, in order; then inputFormat (no mismatch).
    QList<AudioRecorder::Format> preparedFormats;
    AudioRecorder::Format inputFormat{48000, 1};
    // The next this-many starts fail; fileFailure: before the file exists, else after creating it.
    int failStarts = 0;
    bool fileFailure = false;
    QByteArray audio = QByteArrayLiteral("fake-m4a");
    // Stops leave no file (as if it vanished before the upload).
    bool loseFile = false;
    // Stops leave part of the file and report it incomplete (as on a full disk).
    bool failWrites = false;
    // Runs once, inside the next start that opens the input (as the first recording's module load
    // keeps the main thread busy).
    std::function<void()> whileStarting;
    QList<std::shared_ptr<FakeAudioRecorder::Record>> recorders;
};

inline void FakeAudioRecorder::start(const QString &path)
{
    ++m_r->starts;
    if (m_r->recording)
        throw Error("already recording");
    if (m_factory->failStarts > 0 && m_factory->fileFailure) {
        --m_factory->failStarts;
        throw Error("cannot create the recording");
    }
    QFile file(path);
    if (file.exists() || !file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        throw Error("cannot create the recording");
    file.close();
    if (m_factory->failStarts > 0) {
        --m_factory->failStarts;
        throw Error("the audio input did not open");
    }
    if (auto busy = std::exchange(m_factory->whileStarting, {}))
        busy();
    m_r->path = path;
    m_r->recording = true;
}

inline bool FakeAudioRecorder::stop()
{
    if (!m_r->recording)
        return true;
    ++m_r->stops;
    m_r->recording = false;
    QFile file(m_r->path);
    if (m_factory->loseFile) {
        file.remove();
        return true;
    }
    const QByteArray audio = m_factory->failWrites ? m_factory->audio.left(m_factory->audio.size() / 2) : m_factory->audio;
    if (file.open(QIODevice::WriteOnly))
        file.write(audio);
    return !m_factory->failWrites;
}
