#include "Mp3Decoder.h"

#include <mpg123.h>

#include <memory>
#include <mutex>

namespace Mp3Decoder {

bool decode(const QByteArray &mp3, QByteArray *samples, QString *error)
{
    static std::once_flag initialised;
    std::call_once(initialised, [] { mpg123_init(); });

    int rc = MPG123_OK;
    std::unique_ptr<mpg123_handle, void (*)(mpg123_handle *)> handle(mpg123_new(nullptr, &rc), mpg123_delete);
    if (!handle) {
        *error = QStringLiteral("cannot create the MP3 decoder");
        return false;
    }
    mpg123_handle *mh = handle.get();
    // One output format for every frame; no gapless trimming, which would take the first stream's
    // Info frame as the length of everything; quiet on stderr.
    mpg123_param(mh, MPG123_FORCE_RATE, outputRate, 0);
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_FORCE_MONO | MPG123_QUIET, 0);
    mpg123_param(mh, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
    mpg123_format_none(mh);
    mpg123_format(mh, outputRate, MPG123_MONO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(mh) != MPG123_OK) {
        *error = QString::fromUtf8(mpg123_strerror(mh));
        return false;
    }

    samples->clear();
    unsigned char buffer[16384];
    size_t done = 0;
    rc = mpg123_decode(mh, reinterpret_cast<const unsigned char *>(mp3.constData()), size_t(mp3.size()), buffer,
                       sizeof buffer, &done);
    for (;;) {
        if (done > 0)
            samples->append(reinterpret_cast<const char *>(buffer), qsizetype(done));
        if (rc == MPG123_NEED_MORE || rc == MPG123_DONE)
            break;
        if (rc == MPG123_ERR) {
            // A damaged frame in the middle: keep what decoded so far only if there is any.
            break;
        }
        // MPG123_OK or MPG123_NEW_FORMAT: more output is waiting.
        rc = mpg123_decode(mh, nullptr, 0, buffer, sizeof buffer, &done);
    }
    if (samples->isEmpty()) {
        *error = rc == MPG123_ERR ? QString::fromUtf8(mpg123_strerror(mh))
                                  : QStringLiteral("no MPEG audio frame in %1 bytes").arg(mp3.size());
        return false;
    }
    return true;
}

} // namespace Mp3Decoder
