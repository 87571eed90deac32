/*
 * Records the default microphone into an AAC file. prepare() builds the audio source and, once the
 * encoder module is loaded, a writer; start() opens both, drain() moves samples from the input
 * stream to the writer as they arrive, and stop() finishes the file. stop() and a failed start()
 * end with tearDown() and then prepare(), so the object is set up again for another recording.
 */
#include "QtAudioRecorder.h"

#include "AacWriter.h"
#include "platform/Log.h"

#include <QAudioDevice>
#include <QAudioSource>
#include <QElapsedTimer>
#include <QMediaDevices>

namespace {

// A null device gets sample rate 0, which prepare() takes as having no input.
QAudioFormat speechFormat(const QAudioDevice &device)
{
    QAudioFormat format;
    format.setSampleFormat(QAudioFormat::Int16);
    format.setChannelCount(1);
    format.setSampleRate(device.isNull() ? 0 : device.preferredFormat().sampleRate());
    return format;
}

} // namespace

QtAudioRecorder::QtAudioRecorder(const QString &moduleDirectory) : m_aac(QLatin1String(aacModuleName), moduleDirectory)
{
    prepare();
}

QtAudioRecorder::~QtAudioRecorder()
{
    tearDown();
}

void QtAudioRecorder::prepare()
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    const QAudioFormat format = speechFormat(device);
    m_prepared = Format{double(format.sampleRate()), format.channelCount()};
    if (device.isNull() || format.sampleRate() <= 0)
        return;
    m_source = std::make_unique<QAudioSource>(device, format);
    // Not before the first recording: loading the module maps FFmpeg's many libraries.
    if (m_aac.isLoaded())
        m_writer = createWriter();
}

std::unique_ptr<AacWriter> QtAudioRecorder::createWriter()
{
    // Asked before resolve(), which loads the module; afterwards the answer would be true on the
    // first call too.
    const bool loading = !m_aac.isLoaded();
    QElapsedTimer timer;
    timer.start();
    const auto create = reinterpret_cast<AacWriterCreate>(m_aac.resolve(aacWriterCreateSymbol));
    if (!create)
        return nullptr;
    if (loading)
        qCInfo(lcStt, "AAC encoder module loaded in %ld ms", long(timer.elapsed()));
    return std::unique_ptr<AacWriter>(create(int(m_prepared.sampleRate)));
}

// Asks the current default device, with its own channel count, so the result can differ from
// preparedFormat(), which is mono and dates from the last prepare().
AudioRecorder::Format QtAudioRecorder::inputFormat() const
{
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull())
        return {};
    const QAudioFormat preferred = device.preferredFormat();
    return Format{double(preferred.sampleRate()), preferred.channelCount()};
}

void QtAudioRecorder::start(const QString &path)
{
    if (!m_source)
        throw Error("no audio input");
    if (m_input)
        throw Error("already recording");
    // The microphone first: the first recording loads the encoder's module next (~0.1-0.25 s), and
    // what is said meanwhile waits in the input stream.
    m_input = m_source->start();
    std::string failure;
    if (!m_input || m_source->error() != QAudio::NoError) {
        failure = "the audio input did not open (error " + std::to_string(int(m_source->error())) + ")";
    } else {
        if (!m_writer)
            m_writer = createWriter();
        if (!m_writer)
            failure = "the AAC encoder could not be loaded: " + m_aac.error().toStdString();
        else if (!m_writer->isReady() || !m_writer->open(path))
            failure = m_writer->error().toStdString();
    }
    // tearDown() clears m_input, or the next start() would report a recording in progress. The
    // message is a copy, so it outlives the writer destroyed here.
    if (!failure.empty()) {
        tearDown();
        prepare();
        throw Error(failure);
    }
    m_writeFailed = false;
    connect(m_input, &QIODevice::readyRead, this, &QtAudioRecorder::drain);
}

void QtAudioRecorder::drain()
{
    if (!m_input || !m_writer)
        return;
    const QByteArray pcm = m_input->readAll();
    // The stream is emptied before this check, so samples do not pile up in it after a failed
    // write.
    if (pcm.isEmpty() || m_writeFailed)
        return;
    if (!m_writer->write(pcm)) {
        m_writeFailed = true;
        qCWarning(lcStt, "Recording write failed: %s", qPrintable(m_writer->error()));
    }
}

bool QtAudioRecorder::stop()
{
    if (!m_input)
        return true;
    // Takes what is still buffered before the source stops; the source owns m_input, which must
    // not be used after that.
    drain();
    m_source->stop();
    m_input = nullptr;
    const bool finished = m_writer->finish();
    if (!finished)
        qCWarning(lcStt, "Recording not completed: %s", qPrintable(m_writer->error()));
    // A file can be finished properly and still lack samples from a failed write; that counts as
    // not whole.
    const bool whole = finished && !m_writeFailed;
    // A writer serves one file; the next recording gets a fresh, prepared one.
    tearDown();
    prepare();
    return whole;
}

void QtAudioRecorder::tearDown()
{
    if (m_source) {
        if (m_input)
            disconnect(m_input, nullptr, this, nullptr);
        m_source->stop();
    }
    m_input = nullptr;
    // stop() also gets here after finish(), so abandon() is called on finished writers too.
    if (m_writer)
        m_writer->abandon();
    m_source.reset();
    m_writer.reset();
}
