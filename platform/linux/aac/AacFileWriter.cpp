/*
 * Encodes 16-bit mono samples to AAC and writes them to a new MPEG-4 file through a descriptor of
 * its own. The constructor prepares the encoder, open() creates the file and its header, write()
 * cuts the incoming bytes into encoder frames, and finish() encodes the rest, drains the encoder
 * and writes the trailer. Packets go from the encoder to the muxer, whose output reaches the
 * descriptor through writePacket() and seek(). A writer that has finished or abandoned its file
 * takes no other.
 */
#include "AacFileWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

// Owns the FFmpeg objects and the descriptor. The I/O context holds the address of fd, so an Impl
// must stay at one place in memory while a file is open.
struct AacFileWriter::Impl {
    AVCodecContext *encoder = nullptr;
    AVFormatContext *muxer = nullptr;
    AVIOContext *io = nullptr;
    AVStream *stream = nullptr;
    AVFrame *frame = nullptr;
    AVPacket *packet = nullptr;
    int fd = -1;
    bool headerWritten = false;
    bool finished = false;
    // A write failed: the muxer is left alone from then on (writing its trailer after a failed
    // write crashes in libavformat), and the file is not completed.
    bool failed = false;
    QByteArray pending; // samples not yet making a whole frame
    // Counted in samples, since the encoder's time base is one sample: with frames of 1024, the
    // frames start at 0, 1024, 2048.
    int64_t nextPts = 0;

    ~Impl()
    {
        closeFile();
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&encoder);
    }

    // Can be called repeatedly, as what is released is reset. Freeing the muxer frees its stream
    // but not a custom I/O context, which is released separately. The buffer is freed through
    // io->buffer because libavformat may have replaced the one first given to it.
    void closeFile()
    {
        if (muxer) {
            avformat_free_context(muxer);
            muxer = nullptr;
            stream = nullptr;
        }
        if (io) {
            av_freep(&io->buffer);
            avio_context_free(&io);
        }
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }

    static int writePacket(void *opaque, uint8_t *buf, int size)
    {
        const int fd = *static_cast<int *>(opaque);
        int done = 0;
        // write() may take fewer bytes than asked, so the rest is offered again; the muxer gets
        // either the full size or a negative error.
        while (done < size) {
            const ssize_t n = ::write(fd, buf + done, size_t(size - done));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return AVERROR(errno);
            }
            done += int(n);
        }
        return size;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        const int fd = *static_cast<int *>(opaque);
        // Here the muxer asks for the file's size, not a move, so the position is put back after
        // looking at the end.
        if (whence == AVSEEK_SIZE) {
            const off_t here = ::lseek(fd, 0, SEEK_CUR);
            const off_t end = ::lseek(fd, 0, SEEK_END);
            ::lseek(fd, here, SEEK_SET);
            return end;
        }
        // AVSEEK_FORCE is FFmpeg's own flag and lseek() does not know it.
        return ::lseek(fd, offset, whence & ~AVSEEK_FORCE);
    }

    // Sends one frame (or the end, with null) and writes every packet the encoder hands back.
    bool encode(AVFrame *input)
    {
        if (avcodec_send_frame(encoder, input) < 0)
            return false;
        for (;;) {
            const int r = avcodec_receive_packet(encoder, packet);
            // EAGAIN means the encoder wants more input, and EOF that it is drained after the null
            // frame; both end the loop with success.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            // The muxer may choose another time base for the stream when it writes the header, so
            // packet times are converted from the encoder's.
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            const int w = av_write_frame(muxer, packet);
            // av_write_frame() leaves the packet with the caller, so it is released before the
            // result is looked at.
            av_packet_unref(packet);
            if (w < 0)
                return false;
        }
    }

    bool encodeSamples(const qint16 *samples, int count)
    {
        // The encoder may still hold the buffer of the previous frame; this gives the frame a
        // buffer of its own before it is overwritten.
        if (av_frame_make_writable(frame) < 0)
            return false;
        auto *out = reinterpret_cast<float *>(frame->data[0]);
        // Maps the 16-bit range to the encoder's floats: -32768 becomes -1.0, 16384 becomes 0.5.
        for (int i = 0; i < count; ++i)
            out[i] = float(samples[i]) / 32768.0f;
        frame->nb_samples = count;
        frame->pts = nextPts;
        nextPts += count;
        return encode(frame);
    }
};

namespace {
QString writeFailure(int averror)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(averror, text, sizeof text);
    return QStringLiteral("the recording could not be written: %1").arg(QString::fromLocal8Bit(text));
}
} // namespace

AacFileWriter::AacFileWriter(int sampleRate) : d(std::make_unique<Impl>()), m_sampleRate(sampleRate)
{
    const AVCodec *codec = avcodec_find_encoder_by_name("aac");
    if (!codec) {
        m_error = QStringLiteral("no AAC encoder");
        return;
    }
    d->encoder = avcodec_alloc_context3(codec);
    d->frame = av_frame_alloc();
    d->packet = av_packet_alloc();
    if (!d->encoder || !d->frame || !d->packet || sampleRate <= 0) {
        m_error = QStringLiteral("cannot set up the AAC encoder");
        return;
    }
    d->encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
    d->encoder->sample_rate = sampleRate;
    const AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    av_channel_layout_copy(&d->encoder->ch_layout, &mono);
    d->encoder->bit_rate = 96000;
    d->encoder->time_base = AVRational{1, sampleRate};
    d->encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER; // the MPEG-4 container keeps the codec setup
    if (avcodec_open2(d->encoder, codec, nullptr) < 0) {
        m_error = QStringLiteral("the AAC encoder refused %1 Hz mono").arg(sampleRate);
        // Freeing also sets the pointer to null, which is what isReady() looks at.
        avcodec_free_context(&d->encoder);
        return;
    }
    d->frame->format = AV_SAMPLE_FMT_FLTP;
    d->frame->sample_rate = sampleRate;
    av_channel_layout_copy(&d->frame->ch_layout, &mono);
    // frame_size is known once avcodec_open2() has run, and the buffer below is allocated for that
    // many samples.
    d->frame->nb_samples = d->encoder->frame_size;
    if (av_frame_get_buffer(d->frame, 0) < 0) {
        m_error = QStringLiteral("cannot allocate an audio frame");
        avcodec_free_context(&d->encoder);
    }
}

AacFileWriter::~AacFileWriter() = default;

bool AacFileWriter::isReady() const
{
    return d->encoder != nullptr;
}

bool AacFileWriter::open(const QString &path)
{
    if (!isReady())
        return false;
    // A failed open() resets fd and leaves finished unset, so another path may be tried after it.
    if (d->fd >= 0 || d->finished) {
        m_error = QStringLiteral("the writer already has a file");
        return false;
    }
    const QByteArray native = path.toLocal8Bit();
    // O_EXCL refuses a path that already exists, so no earlier recording is overwritten. The mode
    // lets only the owner read and write the file.
    d->fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (d->fd < 0) {
        m_error = QStringLiteral("cannot create the recording: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    // Used once the file has been created, so the partial file goes away with the failure. The
    // caller's path is free again.
    auto fail = [&](const QString &why) {
        m_error = why;
        d->closeFile();
        ::unlink(native.constData());
        return false;
    };
    if (avformat_alloc_output_context2(&d->muxer, nullptr, "ipod", nullptr) < 0 || !d->muxer)
        return fail(QStringLiteral("no MPEG-4 audio muxer"));
    constexpr int kBuffer = 64 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
    d->io = buffer ? avio_alloc_context(buffer, kBuffer, 1, &d->fd, nullptr, &Impl::writePacket, &Impl::seek) : nullptr;
    if (!d->io) {
        // Without an I/O context the buffer still belongs to this function; av_free() accepts
        // null.
        av_free(buffer);
        return fail(QStringLiteral("out of memory"));
    }
    d->muxer->pb = d->io;
    // Tells libavformat that the I/O context is the caller's, so it does not close it.
    d->muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    d->stream = avformat_new_stream(d->muxer, nullptr);
    if (!d->stream || avcodec_parameters_from_context(d->stream->codecpar, d->encoder) < 0)
        return fail(QStringLiteral("cannot describe the audio stream"));
    d->stream->time_base = d->encoder->time_base;
    if (avformat_write_header(d->muxer, nullptr) < 0)
        return fail(QStringLiteral("cannot write the file header"));
    d->headerWritten = true;
    return true;
}

bool AacFileWriter::write(const QByteArray &pcm)
{
    if (!d->headerWritten || d->finished || d->failed)
        return false;
    d->pending += pcm;
    // Two bytes a sample: a frame of 1024 samples takes 2048 bytes. With 5000 bytes pending, two
    // frames are encoded, at ends at 4096 and 904 bytes wait for the next call.
    const int frameBytes = d->encoder->frame_size * 2;
    qsizetype at = 0;
    bool ok = true;
    while (ok && d->pending.size() - at >= frameBytes) {
        ok = d->encodeSamples(reinterpret_cast<const qint16 *>(d->pending.constData() + at), d->encoder->frame_size);
        at += frameBytes;
    }
    d->pending.remove(0, at);
    if (!ok) {
        d->failed = true;
        // The I/O context remembers a failed write, which tells a disk error from one of the
        // encoder.
        m_error = d->io->error < 0 ? writeFailure(d->io->error) : QStringLiteral("the AAC encoder failed");
    }
    return ok;
}

bool AacFileWriter::finish()
{
    if (!d->headerWritten || d->finished)
        return false;
    // Set before the work, so a second call returns false whatever the outcome of this one.
    d->finished = true;
    if (d->failed) {
        d->closeFile();
        return false; // m_error says why
    }
    bool ok = true;
    // The last frame may be short: 904 bytes left over make 452 samples. An odd last byte is no
    // sample and is dropped.
    const int whole = int(d->pending.size() / 2);
    if (whole > 0)
        ok = d->encodeSamples(reinterpret_cast<const qint16 *>(d->pending.constData()), whole);
    d->pending.clear();
    // The null frame makes the encoder give up the packets it still holds, which must reach the
    // muxer before the trailer. After a failure neither step runs.
    ok = ok && d->encode(nullptr);
    ok = ok && av_write_trailer(d->muxer) >= 0;
    // Pushes the buffered bytes through writePacket(), so that a late write error shows in
    // io->error below.
    avio_flush(d->io);
    int ioError = d->io->error;
    // Some file systems report a refused write only when asked to keep the data.
    if (ioError >= 0 && ::fsync(d->fd) != 0)
        ioError = AVERROR(errno);
    // fd is set to -1 before the close, so closeFile() does not close the same number again.
    if (ioError >= 0 && ::close(std::exchange(d->fd, -1)) != 0)
        ioError = AVERROR(errno);
    d->closeFile();
    // A write error says more than the general message, so it comes first.
    if (ioError < 0)
        m_error = writeFailure(ioError);
    else if (!ok)
        m_error = QStringLiteral("cannot complete the recording");
    return ok && ioError >= 0;
}

void AacFileWriter::abandon()
{
    // No trailer is written and the partial file stays on disk; marking the writer finished makes
    // later calls to open(), write() and finish() fail.
    d->finished = true;
    d->closeFile();
}
