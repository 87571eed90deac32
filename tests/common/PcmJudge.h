#pragma once

// Hears what the desktop session's sound server plays: records the null sink's monitor with parec and
// judges the samples (non-silent length, zero-crossing frequency), never wall time.
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <algorithm>
#include <cmath>

namespace pcm {

constexpr int kRecordRate = 16000;

struct Heard {
    double seconds = 0;   // from the first to the last loud sample
    double frequency = 0; // zero crossings over that span
};

inline Heard judge(const QByteArray &pcm, int rate = kRecordRate)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::abs(s[i]) > 1500) {
            if (first < 0)
                first = i;
            last = i;
        }
    }
    if (first < 0)
        return {};
    int crossings = 0;
    for (qsizetype i = first + 1; i <= last; ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0))
            ++crossings;
    }
    const double seconds = double(last - first) / rate;
    return {seconds, seconds > 0 ? crossings / 2.0 / seconds : 0};
}

// The longest quiet stretch between the first and the last loud sample, in seconds.
inline double longestSilence(const QByteArray &pcm, int rate = kRecordRate)
{
    const auto *s = reinterpret_cast<const qint16 *>(pcm.constData());
    const qsizetype n = pcm.size() / 2;
    qsizetype lastLoud = -1, longest = 0;
    for (qsizetype i = 0; i < n; ++i) {
        if (std::abs(s[i]) <= 1500)
            continue;
        if (lastLoud >= 0)
            longest = std::max(longest, i - lastLoud - 1);
        lastLoud = i;
    }
    return double(longest) / rate;
}

// Records the sink's monitor until the sound has ended and a stretch of silence followed.
class Recorder {
public:
    // A short latency makes the sink run in short periods while it records; 0 asks for none, so the
    // sink runs as it does with nobody listening on its monitor (in periods of up to 2 s when idle).
    bool start(int latencyMsec = 20)
    {
        QStringList args{QStringLiteral("--device=quorvane_sink.monitor"), QStringLiteral("--raw"),
                         QStringLiteral("--format=s16le"), QStringLiteral("--channels=1"),
                         QStringLiteral("--rate=%1").arg(kRecordRate)};
        if (latencyMsec > 0)
            args.append(QStringLiteral("--latency-msec=%1").arg(latencyMsec));
        m_parec.start(QStringLiteral("parec"), args);
        if (!m_parec.waitForStarted(10000))
            return false;
        // The monitor streams silence while nothing plays: the first bytes mean it is listening.
        return pump([this] { return m_data.size() > kRecordRate / 5; }, 15000);
    }
    // Waits until a loud stretch was followed by 0.6 s of silence.
    bool waitForSoundThenSilence(int timeoutMs)
    {
        return pump([this] {
            const Heard h = judge(m_data);
            if (h.seconds <= 0)
                return false;
            const auto *s = reinterpret_cast<const qint16 *>(m_data.constData());
            const qsizetype n = m_data.size() / 2;
            const qsizetype tail = qsizetype(0.6 * kRecordRate);
            if (n < tail)
                return false;
            for (qsizetype i = n - tail; i < n; ++i) {
                if (std::abs(s[i]) > 1500)
                    return false;
            }
            return true;
        }, timeoutMs);
    }
    QByteArray stop()
    {
        m_parec.kill();
        m_parec.waitForFinished(5000);
        return m_data;
    }

private:
    template <typename F>
    bool pump(F done, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            m_parec.waitForReadyRead(50);
            m_data += m_parec.readAllStandardOutput();
            QCoreApplication::processEvents();
            if (done())
                return true;
        }
        return false;
    }
    QProcess m_parec;
    QByteArray m_data;
};

} // namespace pcm
