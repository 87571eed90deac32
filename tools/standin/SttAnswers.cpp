/*
 * Turns an audio file held in memory into English text with FFmpeg's libraries and pocketsphinx.
 * openInput() lets libavformat read the byte array through callbacks; probeAudio() stops at the
 * stream's parameters, while decodeToSpeechPcm() goes on to decode the packets and resample them.
 * recognizeSpeech() feeds such samples to one decoder shared by the process, and
 * sttTranscribeReply() chains both steps and maps a failure to a status. The FFmpeg handles sit in
 * unique_ptrs with their own deleters, so an early return releases them.
 */
#include "SttAnswers.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}
#include <pocketsphinx.h>

#include <QJsonObject>

#include <cstring>
#include <memory>
#include <mutex>

namespace standin {

namespace {

constexpr int kSpeechRate = 16000;

// Reads a byte array as a seekable input (the MP4 demuxer looks at the end for the index).
struct MemoryInput {
    // Borrowed: the byte array must outlive the input that reads it.
    const QByteArray *data = nullptr;
    qint64 pos = 0;

    static int read(void *opaque, uint8_t *buf, int size)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        const qint64 left = in->data->size() - in->pos;
        // The end is reported as AVERROR_EOF, because libavformat does not take a count of 0 from
        // a read callback as end of file.
        if (left <= 0)
            return AVERROR_EOF;
        const int n = int(std::min<qint64>(size, left));
        std::memcpy(buf, in->data->constData() + in->pos, size_t(n));
        in->pos += n;
        return n;
    }
    static int64_t seek(void *opaque, int64_t offset, int whence)
    {
        auto *in = static_cast<MemoryInput *>(opaque);
        const qint64 size = in->data->size();
        // AVSEEK_FORCE is only a hint that may be or-ed into whence, so it is masked off before
        // the comparison. AVSEEK_SIZE asks for the total size and must leave the position alone.
        switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE:
            return size;
        case SEEK_SET:
            break;
        case SEEK_CUR:
            offset += in->pos;
            break;
        case SEEK_END:
            offset += size;
            break;
        default:
            return -1;
        }
        // An offset equal to the size is allowed; the next read then reports the end.
        if (offset < 0 || offset > size)
            return -1;
        in->pos = offset;
        return offset;
    }
};

struct FormatCloser {
    void operator()(AVFormatContext *c) const { avformat_close_input(&c); }
};
struct IoCloser {
    void operator()(AVIOContext *c) const
    {
        // avio_context_free() does not free the buffer, and libavformat may have replaced the one
        // first passed in, so the context's current pointer is freed.
        if (c)
            av_freep(&c->buffer);
        avio_context_free(&c);
    }
};
struct CodecCloser {
    void operator()(AVCodecContext *c) const { avcodec_free_context(&c); }
};
struct SwrCloser {
    void operator()(SwrContext *c) const { swr_free(&c); }
};
struct FrameCloser {
    void operator()(AVFrame *f) const { av_frame_free(&f); }
};
struct PacketCloser {
    void operator()(AVPacket *p) const { av_packet_free(&p); }
};

// Resamples one frame onto the end of out; a null frame flushes the samples the resampler still
// holds back.
bool appendConverted(SwrContext *swr, const AVFrame *frame, QByteArray &out)
{
    // An upper bound, so out is grown by it and then cut to what was written. With a capacity of
    // 400 and 341 samples converted, out grows by 800 bytes and keeps 682.
    const int capacity = swr_get_out_samples(swr, frame ? frame->nb_samples : 0);
    if (capacity <= 0)
        return true;
    const qsizetype at = out.size();
    out.resize(at + capacity * 2);
    auto *dst = reinterpret_cast<uint8_t *>(out.data() + at);
    const int n = swr_convert(swr, &dst, capacity, frame ? const_cast<const uint8_t **>(frame->extended_data) : nullptr,
                              frame ? frame->nb_samples : 0);
    if (n < 0)
        return false;
    out.resize(at + n * 2);
    return true;
}

} // namespace

namespace {

// The container opened for reading, with its stream information; null when unreadable.
struct OpenedInput {
    // The order of the members matters: they are destroyed from last to first, so the format
    // context closes while its I/O context and the input are still there.
    MemoryInput input;
    std::unique_ptr<AVIOContext, IoCloser> io;
    std::unique_ptr<AVFormatContext, FormatCloser> format;
};

std::unique_ptr<OpenedInput> openInput(const QByteArray &container)
{
    if (container.isEmpty())
        return nullptr;
    // Built on the heap because the I/O context keeps the address of opened->input, which must not
    // move when the result is returned.
    auto opened = std::make_unique<OpenedInput>();
    opened->input.data = &container;
    constexpr int kBuffer = 32 * 1024;
    auto *buffer = static_cast<unsigned char *>(av_malloc(kBuffer));
    if (!buffer)
        return nullptr;
    opened->io.reset(avio_alloc_context(buffer, kBuffer, 0, &opened->input, &MemoryInput::read, nullptr,
                                        &MemoryInput::seek));
    // Without a context nothing owns the buffer yet, so it is freed by hand.
    if (!opened->io) {
        av_free(buffer);
        return nullptr;
    }
    AVFormatContext *raw = avformat_alloc_context();
    if (!raw)
        return nullptr;
    raw->pb = opened->io.get();
    // Tells libavformat that pb belongs to the caller; closing the format context then leaves it
    // for IoCloser to free.
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_open_input(&raw, nullptr, nullptr, nullptr) < 0)
        return nullptr; // frees raw
    opened->format.reset(raw);
    if (avformat_find_stream_info(raw, nullptr) < 0)
        return nullptr;
    return opened;
}

} // namespace

// Reads only the parameters found in the container, without opening a decoder.
std::optional<AudioInfo> probeAudio(const QByteArray &container)
{
    const std::unique_ptr<OpenedInput> opened = openInput(container);
    if (!opened)
        return std::nullopt;
    const int stream = av_find_best_stream(opened->format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (stream < 0)
        return std::nullopt;
    const AVCodecParameters *p = opened->format->streams[stream]->codecpar;
    return AudioInfo{avcodec_get_name(p->codec_id), p->ch_layout.nb_channels, p->sample_rate};
}

std::optional<QByteArray> decodeToSpeechPcm(const QByteArray &container)
{
    const std::unique_ptr<OpenedInput> opened = openInput(container);
    if (!opened)
        return std::nullopt;
    AVFormatContext *formatContext = opened->format.get();
    const AVCodec *codec = nullptr;
    const int stream = av_find_best_stream(formatContext, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (stream < 0 || !codec)
        return std::nullopt;
    std::unique_ptr<AVCodecContext, CodecCloser> decoder(avcodec_alloc_context3(codec));
    if (!decoder || avcodec_parameters_to_context(decoder.get(), formatContext->streams[stream]->codecpar) < 0
        || avcodec_open2(decoder.get(), codec, nullptr) < 0)
        return std::nullopt;
    if (decoder->ch_layout.nb_channels <= 0 || decoder->sample_rate <= 0)
        return std::nullopt;

    AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO;
    SwrContext *swrRaw = nullptr;
    if (swr_alloc_set_opts2(&swrRaw, &mono, AV_SAMPLE_FMT_S16, kSpeechRate, &decoder->ch_layout,
                            decoder->sample_fmt, decoder->sample_rate, 0, nullptr)
        < 0)
        return std::nullopt;
    std::unique_ptr<SwrContext, SwrCloser> swr(swrRaw);
    if (swr_init(swr.get()) < 0)
        return std::nullopt;

    std::unique_ptr<AVPacket, PacketCloser> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameCloser> frame(av_frame_alloc());
    if (!packet || !frame)
        return std::nullopt;
    QByteArray pcm;
    bool decodedAny = false;
    // Takes frames until the decoder wants more input (EAGAIN) or is fully flushed (EOF); both
    // count as success. It runs after each packet, so the decoder has room for the next one.
    auto drain = [&]() -> bool {
        for (;;) {
            const int r = avcodec_receive_frame(decoder.get(), frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            decodedAny = true;
            const bool ok = appendConverted(swr.get(), frame.get(), pcm);
            av_frame_unref(frame.get());
            if (!ok)
                return false;
        }
    };
    while (av_read_frame(formatContext, packet.get()) >= 0) {
        if (packet->stream_index == stream) {
            const int sent = avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            if (sent < 0 && sent != AVERROR(EAGAIN))
                return std::nullopt;
            if (!drain())
                return std::nullopt;
        } else {
            av_packet_unref(packet.get());
        }
    }
    // A null packet puts the decoder into flush mode. The order matters: first its last frames go
    // through the resampler, then a null frame empties the resampler itself, or the end of the
    // speech would be cut off.
    avcodec_send_packet(decoder.get(), nullptr);
    if (!drain() || !appendConverted(swr.get(), nullptr, pcm))
        return std::nullopt;
    // Tells a stream without a single decoded frame from one that was decoded but is very short.
    if (!decodedAny)
        return std::nullopt;
    return pcm;
}

namespace {

struct Recognizer {
    std::mutex mutex;
    // Set before loading, so a model that failed to load is not tried again on later calls.
    bool tried = false;
    ps_decoder_t *decoder = nullptr;
};

Recognizer &recognizer()
{
    static Recognizer r; // lives for the whole process: the model takes ~0.7 s and ~130 MB to load
    return r;
}

} // namespace

std::optional<std::string> recognizeSpeech(const QByteArray &pcm16k)
{
    Recognizer &r = recognizer();
    // Held for the whole utterance, since the one decoder keeps the state of the utterance between
    // the calls below.
    std::lock_guard lock(r.mutex);
    if (!r.tried) {
        r.tried = true;
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", QUORVANE_PS_MODELDIR "/en-us/en-us", "-lm",
                                       QUORVANE_PS_MODELDIR "/en-us/en-us.lm.bin", "-dict",
                                       QUORVANE_PS_MODELDIR "/en-us/cmudict-en-us.dict", "-logfn", "/dev/null", nullptr);
        if (config) {
            r.decoder = ps_init(config);
            cmd_ln_free_r(config); // the decoder keeps its own reference
        }
    }
    if (!r.decoder)
        return std::nullopt;
    if (ps_start_utt(r.decoder) < 0)
        return std::nullopt;
    const auto *samples = reinterpret_cast<const int16 *>(pcm16k.constData());
    // Two bytes per sample: 32000 bytes are 16000 samples, one second.
    const size_t count = size_t(pcm16k.size() / 2);
    // FALSE keeps the search on, and TRUE says that this one call holds the complete utterance.
    if (count > 0)
        ps_process_raw(r.decoder, samples, count, FALSE, TRUE);
    ps_end_utt(r.decoder);
    int32 score = 0;
    const char *hyp = ps_get_hyp(r.decoder, &score);
    // No hypothesis becomes an empty string, which keeps "nothing heard" apart from the nullopt of
    // a missing decoder.
    return std::string(hyp ? hyp : "");
}

Reply sttTranscribeReply(const std::string &audio)
{
    const std::optional<QByteArray> pcm = decodeToSpeechPcm(QByteArray::fromStdString(audio));
    if (!pcm)
        return error(400, QStringLiteral("Invalid audio data"));
    // A missing model is the server's failure and gives 500, while silence is still a 200 with an
    // empty text.
    const std::optional<std::string> words = recognizeSpeech(*pcm);
    if (!words)
        return error(500, QStringLiteral("Speech recognition is not available"));
    return Reply{200, QJsonObject{{QStringLiteral("text"), QString::fromStdString(*words)}}};
}

} // namespace standin
