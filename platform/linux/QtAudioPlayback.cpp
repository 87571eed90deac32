/*
 * Plays mono 16-bit samples at an adjustable tempo. The sink pulls through PullDevice from
 * produce(), which runs the samples through SoundTouch and notes in m_spans which source frames
 * each output chunk came from; heardFrame() maps the sink's played time back through them. Samples
 * up to m_end are the loaded buffer, those from there to m_frames are queued behind it. One timer
 * marks the end of either. Seeking, pausing or changing the rate during playback drops the sink
 * and restarts the stretcher at a source frame.
 */
#include "QtAudioPlayback.h"

#include "Mp3Decoder.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <SoundTouch.h>

#include <algorithm>
#include <vector>

class QtAudioPlayback::PullDevice final : public QIODevice {
public:
    explicit PullDevice(QtAudioPlayback *owner) : m_owner(owner) { open(QIODevice::ReadOnly); }
    bool isSequential() const override { return true; }
    // Claims at least 4096 bytes at any time, so a sink that asks first does not take the source
    // for empty.
    qint64 bytesAvailable() const override { return 4096 + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char *data, qint64 maxlen) override
    {
        // Whole samples only: a request for 4097 bytes yields 2048 samples, 4096 bytes.
        return m_owner->produce(reinterpret_cast<qint16 *>(data), maxlen / 2) * 2;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QtAudioPlayback *m_owner;
};

QtAudioPlayback::QtAudioPlayback() : m_stretch(std::make_unique<soundtouch::SoundTouch>())
{
    m_drainTimer.setSingleShot(true);
    connect(&m_drainTimer, &QTimer::timeout, this, [this] {
        if (m_end < m_frames) {
            // The loaded buffer has been heard; the queued samples behind it play on.
            advanceToQueued();
            Q_EMIT finished();
            return;
        }
        // The last buffered samples have been heard.
        dropSink();
        // The state is settled before the signal, so a handler can load or play at once.
        m_playing = false;
        m_inputPos = m_frames;
        m_outputSourcePos = double(m_frames);
        Q_EMIT finished();
    });
}

QtAudioPlayback::~QtAudioPlayback()
{
    // The sink must stop pulling while the members produce() uses still exist.
    dropSink();
}

bool QtAudioPlayback::loadMp3(const QByteArray &data, QString *error)
{
    QByteArray samples;
    if (!Mp3Decoder::decode(data, &samples, error)) {
        stop();
        return false;
    }
    return loadPcm(samples, Mp3Decoder::outputRate, error);
}

bool QtAudioPlayback::loadPcm(const QByteArray &samples, int sampleRate, QString *error)
{
    // Comes before the checks, so a refused load leaves nothing loaded.
    stop();
    if (sampleRate <= 0 || samples.size() < 2) {
        *error = QStringLiteral("no samples");
        return false;
    }
    m_samples = samples;
    m_frames = samples.size() / 2;
    m_end = m_frames;
    m_sampleRate = sampleRate;
    m_stretch->setSampleRate(uint(sampleRate));
    m_stretch->setChannels(1);
    m_stretch->setTempo(m_rate);
    restartAt(0);
    return true;
}

// Appends samples to play on without a gap. Only one buffer can wait at a time: m_end < m_frames
// means one already does. m_end stays put, so duration() keeps describing the loaded buffer until
// advanceToQueued().
bool QtAudioPlayback::queuePcm(const QByteArray &samples, int sampleRate)
{
    const bool ended = !m_playing && m_outputSourcePos >= m_frames;
    if (m_frames == 0 || ended || sampleRate != m_sampleRate || m_end < m_frames || samples.size() < 2)
        return false;
    m_samples += samples.left(samples.size() / 2 * 2);
    m_frames = m_samples.size() / 2;
    if (m_sourceDone) {
        // The loaded buffer is all out: the drain timer now marks its end, and the queued samples follow
        // what the stretcher flushed.
        m_sourceDone = false;
        m_flushed = false;
        m_endReached = true;
    }
    return true;
}

// Drops the heard buffer and shifts the source positions by its length; output positions stay, as
// the sink runs on. With a cut of 24000, a span over source 23000 to 25000 becomes -1000 to 1000,
// and heardFrame() clamps what falls below 0.
void QtAudioPlayback::advanceToQueued()
{
    const qint64 cut = m_end;
    m_samples.remove(0, cut * 2);
    m_frames -= cut;
    m_end = m_frames;
    m_inputPos = std::max<qint64>(0, m_inputPos - cut);
    m_outputSourcePos = std::max(0.0, m_outputSourcePos - double(cut));
    for (Span &span : m_spans) {
        span.sourceStart -= double(cut);
        span.sourceEnd -= double(cut);
    }
    m_endReached = false;
    // The queued samples ran out before this boundary was heard, so produce() left their end to be
    // timed here.
    if (m_sourceDone)
        armDrainTimer(std::max<qint64>(0, m_doneOutput - playedFrames()));
}

double QtAudioPlayback::duration() const
{
    return m_sampleRate > 0 ? double(m_end) / m_sampleRate : 0.0;
}

qint64 QtAudioPlayback::playedFrames() const
{
    return m_sink ? m_sink->processedUSecs() * m_sampleRate / 1000000 : m_outputFrames;
}

// Restarts the one timer, replacing an earlier deadline. 4800 held frames at 24000 Hz give 200 ms,
// plus a margin of 150 ms.
void QtAudioPlayback::armDrainTimer(qint64 heldFrames)
{
    m_drainTimer.start(int(heldFrames * 1000 / std::max(1, m_sampleRate)) + 150);
}

qint64 QtAudioPlayback::bufferedFrames() const
{
    if (!m_sink)
        return 0;
    return std::max<qint64>(0, m_sink->bufferSize() - m_sink->bytesFree()) / 2;
}

double QtAudioPlayback::currentTime() const
{
    if (m_sampleRate <= 0)
        return 0.0;
    // Capped at m_end, as queued samples can already be heard before the timer makes them the
    // loaded buffer.
    return std::min(heardFrame(), double(m_end)) / m_sampleRate;
}

// Where the listener is, in frames of everything loaded (queued samples included).
double QtAudioPlayback::heardFrame() const
{
    if (!m_sink || m_spans.empty())
        return std::clamp(m_outputSourcePos, 0.0, double(m_frames));
    // The sink reports how much of its stream has been played; map that back through the spans.
    const qint64 played = m_sink->processedUSecs() * m_sampleRate / 1000000;
    double heard = m_spans.front().sourceStart;
    for (const Span &span : m_spans) {
        // A span played in full counts to its end; within one the position is interpolated. With
        // output 0 to 2000 from source 0 to 3000, 500 played frames give frame 750.
        if (played >= span.outputEnd) {
            heard = span.sourceEnd;
            continue;
        }
        if (played > span.outputStart) {
            const double share = double(played - span.outputStart) / double(span.outputEnd - span.outputStart);
            heard = span.sourceStart + share * (span.sourceEnd - span.sourceStart);
        }
        break;
    }
    return std::clamp(heard, 0.0, double(m_frames));
}

// Resets the source side only. Callers drop a running sink first, since its spans and played count
// belong to the old position.
void QtAudioPlayback::restartAt(double frame)
{
    m_stretch->clear();
    m_inputPos = qint64(std::clamp(frame, 0.0, double(m_frames)));
    m_outputSourcePos = double(m_inputPos);
    m_flushed = false;
    m_sourceDone = false;
    m_endReached = false;
    m_drainTimer.stop();
}

void QtAudioPlayback::setCurrentTime(double seconds)
{
    seekFrame(std::min(seconds * m_sampleRate, double(m_end)));
}

void QtAudioPlayback::seekFrame(double frame)
{
    if (m_frames == 0)
        return;
    const bool wasPlaying = m_playing;
    if (wasPlaying)
        dropSink();
    restartAt(frame);
    if (wasPlaying) {
        // play() returns early while this is set, so it would not open a new sink.
        m_playing = false;
        play();
    }
}

void QtAudioPlayback::setRate(float rate)
{
    if (rate <= 0 || rate == m_rate)
        return;
    m_rate = rate;
    m_stretch->setTempo(rate);
    // What the output already holds would play at the old tempo: start again from what is heard.
    if (m_playing)
        seekFrame(heardFrame());
}

// Fills the request by draining the stretcher first, feeding it when empty and flushing it once
// when the source is used up. Whatever is still missing becomes silence, so the sink gets the full
// amount.
qint64 QtAudioPlayback::produce(qint16 *out, qint64 maxFrames)
{
    constexpr uint kChunk = 2048;
    float block[kChunk];
    if (m_sink) {
        const qint64 played = m_sink->processedUSecs() * m_sampleRate / 1000000;
        // Heard spans are no longer needed, but one stays so that heardFrame() has a position to
        // report.
        while (m_spans.size() > 1 && m_spans.front().outputEnd < played)
            m_spans.pop_front();
    }
    qint64 written = 0;
    while (written < maxFrames) {
        const uint want = uint(std::min<qint64>(kChunk, maxFrames - written));
        const uint got = m_stretch->receiveSamples(block, want);
        if (got > 0) {
            for (uint i = 0; i < got; ++i)
                out[written + i] = qint16(std::clamp(block[i] * 32768.0f, -32768.0f, 32767.0f));
            written += got;
            const double from = m_outputSourcePos;
            // Output frames cover rate times as many source frames: 2048 at rate 1.5 advance 3072.
            // The cap keeps the position within the samples held.
            m_outputSourcePos = std::min(double(m_frames), m_outputSourcePos + double(got) * m_rate);
            m_spans.push_back({m_outputFrames + got, from, m_outputSourcePos, m_outputFrames});
            if (!m_endReached && m_end < m_frames && m_outputSourcePos >= double(m_end)) {
                // The loaded buffer ends inside this chunk: finish it once that frame has been heard.
                m_endReached = true;
                // For a chunk of 2048 covering source 22000 to 25072 and m_end at 23536, the share
                // is 0.5, so the end lies 1024 frames into the chunk.
                const double share = (double(m_end) - from) / std::max(1e-9, m_outputSourcePos - from);
                const qint64 endOutput = m_outputFrames + qint64(std::clamp(share, 0.0, 1.0) * got);
                armDrainTimer(std::max<qint64>(0, endOutput - playedFrames()));
            }
            m_outputFrames += got;
            continue;
        }
        // Runs past m_end into queued samples, so the stretcher sees no break at the join.
        if (m_inputPos < m_frames) {
            const qint64 n = std::min<qint64>(kChunk, m_frames - m_inputPos);
            const auto *src = reinterpret_cast<const qint16 *>(m_samples.constData()) + m_inputPos;
            for (qint64 i = 0; i < n; ++i)
                block[i] = float(src[i]) / 32768.0f;
            m_stretch->putSamples(block, uint(n));
            m_inputPos += n;
            continue;
        }
        if (!m_flushed) {
            m_stretch->flush();
            m_flushed = true;
            continue;
        }
        break;
    }
    if (written == maxFrames)
        return written;
    if (!m_sourceDone && m_playing) {
        m_sourceDone = true;
        // Where real sound ends and silence begins; advanceToQueued() times the queued buffer's
        // end from it.
        m_doneOutput = m_outputFrames;
        if (m_end == m_frames) {
            // Everything is handed to the output; finish once what it still holds has been heard.
            armDrainTimer(std::max(bufferedFrames(), m_outputFrames - playedFrames()));
        } else if (!m_endReached) {
            // The queued samples came out shorter than the stretcher's count: the loaded buffer ends here.
            m_endReached = true;
            armDrainTimer(std::max<qint64>(0, m_outputFrames - playedFrames()));
        }
        // Otherwise the timer marks the loaded buffer's end, and the rest is timed when it fires.
    }
    // Silence until the output is dropped: closing a stream the server has run dry leaves the drain
    // that closing asks for unanswered, and PulseAudio's client wakes 30 s later to time it out.
    std::fill(out + written, out + maxFrames, qint16(0));
    // Silence counts as output too, so samples queued later get spans that match the sink's played
    // count.
    m_outputFrames += maxFrames - written;
    return maxFrames;
}

bool QtAudioPlayback::play()
{
    if (m_frames == 0)
        return false;
    if (m_playing)
        return true;
    // A flushed stretcher cannot simply go on. After a finished run this starts from 0, otherwise
    // from the current position.
    if (m_sourceDone || (m_inputPos >= m_frames && m_flushed))
        restartAt(m_outputSourcePos >= m_frames ? 0 : m_outputSourcePos);
    QAudioFormat format;
    format.setSampleRate(m_sampleRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    const QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (device.isNull())
        return false;
    m_sink = std::make_unique<QAudioSink>(device, format);
    // A short buffer keeps seeks and rate changes prompt.
    m_sink->setBufferSize(m_sampleRate * 2 / 5);
    connect(m_sink.get(), &QAudioSink::stateChanged, this, &QtAudioPlayback::onSinkStateChanged);
    m_device = std::make_unique<PullDevice>(this);
    // Set before start(), since produce() times the end only while playing and the sink may pull
    // at once.
    m_playing = true;
    m_sink->start(m_device.get());
    if (m_sink->error() != QAudio::NoError || m_sink->state() == QAudio::StoppedState) {
        dropSink();
        m_playing = false;
        return false;
    }
    return true;
}

void QtAudioPlayback::onSinkStateChanged(QAudio::State state)
{
    if (!m_sink || state != QAudio::StoppedState || m_sink->error() == QAudio::NoError)
        return;
    // Read first, because dropSink() destroys the sink.
    const QAudio::Error error = m_sink->error();
    dropSink();
    m_playing = false;
    Q_EMIT failed(QStringLiteral("audio output error %1").arg(int(error)));
}

void QtAudioPlayback::pause()
{
    if (!m_playing)
        return;
    // Must be taken before dropSink() clears the spans. Sound produced but not yet heard is made
    // again on the next play().
    const double heard = currentTime() * m_sampleRate;
    dropSink();
    m_playing = false;
    restartAt(heard);
}

// Unloads everything but keeps the rate for the next load. m_frames at 0 is what makes play(),
// seekFrame() and queuePcm() refuse.
void QtAudioPlayback::stop()
{
    dropSink();
    m_playing = false;
    m_samples.clear();
    m_frames = 0;
    m_end = 0;
    m_sampleRate = 0;
    restartAt(0);
}

// Leaves m_playing and the source position to the caller. The output count returns to 0 because a
// new sink counts its played time from 0.
void QtAudioPlayback::dropSink()
{
    m_drainTimer.stop();
    m_spans.clear();
    m_outputFrames = 0;
    if (m_sink) {
        // Disconnected before stop(), so the state change does not reach onSinkStateChanged(). The
        // device goes last, as the sink reads from it.
        m_sink->disconnect(this);
        m_sink->stop();
        m_sink.reset();
    }
    m_device.reset();
}
