#pragma once

// The desktop session's microphone: a PulseAudio pipe source reading 16 kHz mono 16-bit samples
// from the FIFO in QUORVANE_E2E_MIC_FIFO. Speech is written in real time (as a microphone delivers
// it), from a thread of its own, with a time-out on every write: a FIFO write can hang.
#include "Tools.h"
#include "platform/linux/flite/FliteVoice.h"

#include <QByteArray>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace mic {

constexpr int kRate = 16000;

// Streams recording from a source right now (`pactl list short source-outputs`); -1 when pactl failed.
inline int sourceOutputs()
{
    const tools::Ran pactl = tools::run(QStringLiteral("pactl"), {QStringLiteral("list"), QStringLiteral("short"),
                                                                  QStringLiteral("source-outputs")},
                                        10000);
    return pactl.ok() ? int(pactl.out.count('\n')) : -1;
}

// A phrase in flite's voice at the FIFO's rate.
inline QByteArray spoken(const QString &phrase, const char *voice = "slt")
{
    const FliteVoice::Wave wave = FliteVoice::render(phrase, 1.0, voice);
    if (wave.sampleRate == kRate || wave.sampleRate <= 0)
        return wave.samples;
    // Linear resampling is plenty for a recogniser.
    const auto *in = reinterpret_cast<const qint16 *>(wave.samples.constData());
    const qsizetype n = wave.samples.size() / 2;
    const qsizetype m = n * kRate / wave.sampleRate;
    QByteArray out(m * 2, Qt::Uninitialized);
    auto *o = reinterpret_cast<qint16 *>(out.data());
    for (qsizetype i = 0; i < m; ++i) {
        const double x = double(i) * wave.sampleRate / kRate;
        const qsizetype a = qsizetype(x);
        const double t = x - double(a);
        const qint16 s0 = in[std::min(a, n - 1)];
        const qint16 s1 = in[std::min(a + 1, n - 1)];
        o[i] = qint16(s0 + t * (s1 - s0));
    }
    return out;
}

// Writes samples, then silenceSeconds of silence, in real time on a thread; finished() when done.
class Writer {
public:
    ~Writer()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    bool start(const QByteArray &samples, double silenceSeconds)
    {
        const QByteArray path = qgetenv("QUORVANE_E2E_MIC_FIFO");
        if (path.isEmpty())
            return false;
        const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const QByteArray all = samples + QByteArray(qsizetype(silenceSeconds * kRate) * 2, '\0');
        m_thread = std::thread([this, fd, all] {
            constexpr qsizetype chunk = kRate / 10 * 2; // 100 ms
            const auto begin = std::chrono::steady_clock::now();
            bool ok = true;
            for (qsizetype at = 0; ok && at < all.size(); at += chunk) {
                std::this_thread::sleep_until(begin + std::chrono::milliseconds(at / 2 * 1000 / kRate));
                const qsizetype end = std::min(at + chunk, all.size());
                qsizetype done = at;
                while (ok && done < end) {
                    pollfd p{fd, POLLOUT, 0};
                    if (::poll(&p, 1, 2000) <= 0) {
                        ok = false;
                        break;
                    }
                    const ssize_t n = ::write(fd, all.constData() + done, size_t(end - done));
                    if (n < 0 && errno != EAGAIN && errno != EINTR)
                        ok = false;
                    else if (n > 0)
                        done += n;
                }
            }
            ::close(fd);
            m_ok = ok;
            m_finished = true;
        });
        return true;
    }
    bool finished() const { return m_finished; }
    bool ok() const { return m_ok; }

private:
    std::thread m_thread;
    std::atomic_bool m_finished{false};
    std::atomic_bool m_ok{false};
};

} // namespace mic
