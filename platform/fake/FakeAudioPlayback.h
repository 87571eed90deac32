/*
 * Simulates a player whose position follows a clock. Loading sets a duration, play() stores the
 * clock reading as an anchor and schedules a timer for the end, and the position is worked out
 * from the anchor when asked. A change of position or rate during play has to renew the anchor and
 * the timer together, or currentTime() and the end would disagree. One further PCM buffer can be
 * queued, and the end timer swaps it in without leaving the playing state. The clock is borrowed
 * and must outlive the players, whose destructor may cancel a timer on it.
 */
#pragma once

#include "platform/AudioPlayback.h"
#include "platform/Clock.h"

#include <QList>
#include <QPointer>
#include <algorithm>
#include <cmath>
#include <utility>

// Plays on virtual time: a loaded buffer lasts secondsPerByte per byte (MP3) or its samples (PCM),
// and the end arrives through the clock. Bytes starting with "NOTAUDIO" do not load.
class FakeAudioPlayback final : public AudioPlayback {
    Q_OBJECT
public:
    explicit FakeAudioPlayback(Clock *clock) : m_clock(clock) {}
    ~FakeAudioPlayback() override { cancelTimer(); }

    bool loadMp3(const QByteArray &data, QString *error) override
    {
        if (data.startsWith("NOTAUDIO") || data.isEmpty()) {
            // A failed load also drops the earlier buffer, so isLoaded() is false afterwards.
            stop();
            *error = QStringLiteral("no MPEG audio frame");
            return false;
        }
        // At the default 0.001 s per byte, 2500 bytes last 2.5 s.
        return load(data, double(data.size()) * secondsPerByte);
    }
    bool loadPcm(const QByteArray &samples, int sampleRate, QString *error) override
    {
        if (sampleRate <= 0 || samples.size() < 2) {
            stop();
            *error = QStringLiteral("no samples");
            return false;
        }
        // Two bytes make one sample, so 48000 bytes at 24000 Hz last 1 s; an odd last byte adds
        // nothing.
        const bool ok = load(samples, double(samples.size() / 2) / sampleRate);
        // Has to follow load(), whose stop() resets the rate to 0.
        m_sampleRate = sampleRate;
        return ok;
    }
    bool queuePcm(const QByteArray &samples, int sampleRate) override
    {
        // Only the end timer takes up a queued buffer, so one that has already played out accepts
        // no more.
        const bool ended = !m_playing && m_position >= m_duration;
        // There is a single slot, and the rate must match the loaded samples. After loadMp3() the
        // stored rate is 0, so a positive rate is refused.
        if (!m_loaded || ended || m_queued || sampleRate != m_sampleRate || samples.size() < 2)
            return false;
        m_queued = true;
        m_queuedData = samples;
        m_queuedDuration = double(samples.size() / 2) / sampleRate;
        return true;
    }
    bool play() override
    {
        if (!m_loaded || failPlay)
            return false;
        if (m_playing)
            return true;
        // Playing again after the end starts over, while a position kept by pause() is resumed.
        if (m_position >= m_duration)
            m_position = 0;
        m_playing = true;
        m_anchor = m_clock->monotonicMs();
        scheduleEnd();
        return true;
    }
    void pause() override
    {
        if (!m_playing)
            return;
        // Must come before m_playing is cleared, because currentTime() then returns only the
        // stored position.
        m_position = currentTime();
        m_playing = false;
        cancelTimer();
    }
    void stop() override
    {
        cancelTimer();
        m_playing = false;
        m_loaded = false;
        m_position = 0;
        m_duration = 0;
        m_sampleRate = 0;
        m_queued = false;
        m_queuedData.clear();
        loaded.clear();
    }
    bool isPlaying() const override { return m_playing; }
    bool isLoaded() const override { return m_loaded; }
    double duration() const override { return m_duration; }
    double currentTime() const override
    {
        if (!m_playing)
            return m_position;
        // From position 1.0, with 500 ms since the anchor at rate 2, this gives 2.0 s, capped at
        // the duration.
        return std::min(m_duration, m_position + double(m_clock->monotonicMs() - m_anchor) / 1000.0 * m_rate);
    }
    void setCurrentTime(double seconds) override
    {
        m_position = std::clamp(seconds, 0.0, m_duration);
        if (m_playing) {
            m_anchor = m_clock->monotonicMs();
            scheduleEnd();
        }
    }
    void setRate(float rate) override
    {
        if (m_playing) {
            // Banks the time played at the old rate; otherwise the whole stretch since the anchor
            // would be recounted at the new one.
            m_position = currentTime();
            m_anchor = m_clock->monotonicMs();
        }
        m_rate = rate;
        if (m_playing)
            scheduleEnd();
    }
    float rate() const override { return m_rate; }

    // Test knobs and records.
    void emitFailure(const QString &message)
    {
        cancelTimer();
        m_playing = false;
        Q_EMIT failed(message);
    }
    double secondsPerByte = 0.001;
    bool failPlay = false;
    QByteArray loaded;
    int loadCount = 0;

private:
    bool load(const QByteArray &data, double duration)
    {
        // Clears any queued buffer as well, so it cannot follow the new one.
        stop();
        loaded = data;
        m_loaded = true;
        m_duration = duration;
        ++loadCount;
        return true;
    }
    void scheduleEnd()
    {
        cancelTimer();
        // Clock time left, in seconds: 3 s of audio at position 1 and rate 2 leave 1 s. m_position
        // must be up to date here, and rounding up to whole milliseconds keeps the timer from
        // firing before the end.
        const double remaining = (m_duration - m_position) / m_rate;
        m_timer = m_clock->schedule(Clock::Duration(qint64(std::ceil(remaining * 1000.0))), this, [this] {
            // This timer has fired, so its id is forgotten before anything below calls
            // cancelTimer().
            m_timer = 0;
            if (m_queued) {
                // The queued samples play on from here.
                m_queued = false;
                loaded = std::exchange(m_queuedData, {});
                m_duration = m_queuedDuration;
                m_position = 0;
                m_anchor = m_clock->monotonicMs();
                // Scheduled before finished() is emitted, so a slot that pauses, stops or seeks
                // acts on the new buffer's timer.
                scheduleEnd();
                Q_EMIT finished();
                return;
            }
            // Settled before the signal, so a slot can load or play again at once.
            m_position = m_duration;
            m_playing = false;
            Q_EMIT finished();
        });
    }
    void cancelTimer()
    {
        if (m_timer)
            m_clock->cancel(m_timer);
        m_timer = 0;
    }

    Clock *m_clock;
    Clock::TimerId m_timer = 0;
    bool m_loaded = false;
    bool m_playing = false;
    double m_duration = 0;
    double m_position = 0;
    qint64 m_anchor = 0;
    float m_rate = 1.0f;
    int m_sampleRate = 0;
    bool m_queued = false;
    QByteArray m_queuedData;
    double m_queuedDuration = 0;
};

class FakeAudioPlaybackFactory final : public AudioPlaybackFactory {
public:
    explicit FakeAudioPlaybackFactory(Clock *clock) : m_clock(clock) {}
    std::unique_ptr<AudioPlayback> create() override
    {
        auto p = std::make_unique<FakeAudioPlayback>(m_clock);
        created.append(p.get());
        return p;
    }
    QList<QPointer<FakeAudioPlayback>> created;

private:
    Clock *m_clock;
};
