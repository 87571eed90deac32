/*
 * Plays one MP3 buffer at a time and publishes its state and progress through callbacks and the
 * changed signal. play resets with stop, loads, starts the output and then the progress timer;
 * pause and resume stop and restart both. The end or failure of the output arrives through
 * handleFinished and handleFailure. State changes pass through setState, and the timer runs only
 * while sound is expected.
 */
#include "TTSAudioPlayer.h"

#include "TTSSynthesizerProtocol.h"
#include "platform/AudioPlayback.h"
#include "platform/Log.h"

using namespace std::chrono_literals;

TTSAudioPlayer::TTSAudioPlayer(std::unique_ptr<AudioPlayback> playback, Clock *clock, QObject *parent)
    : QObject(parent), m_playback(std::move(playback)), m_clock(clock)
{
    connect(m_playback.get(), &AudioPlayback::finished, this, &TTSAudioPlayer::handleFinished);
    connect(m_playback.get(), &AudioPlayback::failed, this, &TTSAudioPlayer::handleFailure);
}

TTSAudioPlayer::~TTSAudioPlayer()
{
    // Uses m_clock, so the clock has to outlive the player.
    stopProgressTimer();
}

void TTSAudioPlayer::setState(const TTSPlaybackState &s)
{
    // Stored before the callback runs, so a handler that asks for currentState sees the new one.
    m_state = s;
    if (onStateChange)
        onStateChange(s);
    Q_EMIT changed();
}

QCoro::Task<void> TTSAudioPlayer::play(QByteArray audioData)
{
    qCInfo(lcTts, "Starting audio playback: %ld bytes", long(audioData.size()));
    // Refused before stop, so a sound already playing goes on, and neither the state nor onError
    // is touched.
    if (TTSMarker::isMarker(audioData)) {
        qCInfo(lcTts, "On-device voice marker detected - use OnDeviceTTSPlaybackHelper instead");
        throw TTSError(TTSError::invalidAudioFormat);
    }
    stop();
    m_audioData = audioData;
    setState(TTSPlaybackState::loading);

    QString message;
    std::optional<TTSError> failure;
    if (!m_playback->loadMp3(audioData, &message)) {
        failure = TTSError(TTSError::invalidAudioData);
        message = QStringLiteral("The audio could not be decoded: ") + message;
    } else {
        // m_speed outlives each buffer, so it is applied again after every load.
        m_playback->setRate(m_speed);
        m_duration = m_playback->duration();
        m_progress = 0;
        if (!m_playback->play()) {
            failure = TTSError(TTSError::audioEngineSetupFailed, QStringLiteral("Failed to start playback"));
            message = failure->errorDescription();
        }
    }
    if (failure) {
        qCCritical(lcTts, "Failed to play audio: %s", logText(message).constData());
        setState(TTSPlaybackState::failed(failure->errorDescription()));
        if (onError)
            onError(*failure);
        throw *failure;
    }
    setState(TTSPlaybackState::playing);
    startProgressTimer();
    qCInfo(lcTts, "Audio playback started, duration: %fs", m_duration);
    // The body has no co_await; this statement makes it a coroutine, so the exceptions above reach
    // the caller through the awaited task.
    co_return;
}

void TTSAudioPlayer::stop()
{
    m_playback->stop();
    stopProgressTimer();
    m_audioData.reset();
    m_progress = 0;
    m_duration = 0;
    setState(TTSPlaybackState::idle);
    qCDebug(lcTts, "Audio playback stopped");
}

void TTSAudioPlayer::pause()
{
    if (m_state.stateCase() != TTSPlaybackState::playing)
        return;
    m_playback->pause();
    stopProgressTimer();
    setState(TTSPlaybackState::paused);
    qCDebug(lcTts, "Audio playback paused at %f", m_progress);
}

void TTSAudioPlayer::resume()
{
    if (m_state.stateCase() != TTSPlaybackState::paused)
        return;
    m_playback->play();
    startProgressTimer();
    setState(TTSPlaybackState::playing);
    qCDebug(lcTts, "Audio playback resumed");
}

void TTSAudioPlayer::restart()
{
    if (!m_playback->isLoaded())
        return;
    m_playback->setCurrentTime(0);
    m_progress = 0;
    // While playing, the sound simply goes on from the start. A paused one is set going again; in
    // other states only the position and progress change.
    if (m_state.stateCase() == TTSPlaybackState::paused) {
        m_playback->play();
        startProgressTimer();
        setState(TTSPlaybackState::playing);
    }
    Q_EMIT changed();
    qCDebug(lcTts, "Restarted playback from beginning");
}

void TTSAudioPlayer::skipForward(double seconds)
{
    if (!m_playback->isLoaded() || m_duration <= 0)
        return;
    // Stops at the end: at 50s of 60s, skipping 15s gives 60s and progress 1.0.
    const double t = std::min(m_playback->currentTime() + seconds, m_duration);
    m_playback->setCurrentTime(t);
    m_progress = t / m_duration;
    Q_EMIT changed();
    qCDebug(lcTts, "Skipped forward %fs to %fs", seconds, t);
}

void TTSAudioPlayer::skipBackward(double seconds)
{
    if (!m_playback->isLoaded() || m_duration <= 0)
        return;
    const double back = m_playback->currentTime() - seconds;
    // Stops at the start: at 5s, going back 15s gives -10s, which becomes 0.
    const double t = back > 0 ? back : 0.0;
    m_playback->setCurrentTime(t);
    m_progress = t / m_duration;
    Q_EMIT changed();
    qCDebug(lcTts, "Skipped backward %fs to %fs", seconds, t);
}

void TTSAudioPlayer::setPlaybackSpeed(float speed)
{
    m_speed = speed;
    if (m_playback->isLoaded())
        m_playback->setRate(speed);
    Q_EMIT changed();
    qCDebug(lcTts, "Playback rate updated to %fx", double(speed));
}

void TTSAudioPlayer::startProgressTimer()
{
    stopProgressTimer();
    m_progressTimer = m_clock->schedule(100ms, this, [this] {
        // Each timer fires once. The id is cleared first because this timer is spent and must not
        // be cancelled. The next one is armed before updateProgress, so a callback that stops or
        // pauses the player cancels it; armed afterwards, it would keep ticking.
        m_progressTimer = 0;
        startProgressTimer();
        updateProgress();
    });
}

void TTSAudioPlayer::stopProgressTimer()
{
    if (m_progressTimer)
        m_clock->cancel(m_progressTimer);
    m_progressTimer = 0;
}

void TTSAudioPlayer::updateProgress()
{
    // Without a positive duration the share cannot be computed, so the last progress stays.
    if (!m_playback->isLoaded() || m_duration <= 0)
        return;
    m_progress = m_playback->currentTime() / m_duration;
    Q_EMIT changed();
    if (onProgressUpdate)
        onProgressUpdate(m_progress);
}

void TTSAudioPlayer::handleFinished()
{
    stopProgressTimer();
    // The last timer tick may lie short of the end, so the full value is set here, before the
    // state change is announced.
    m_progress = 1.0;
    setState(TTSPlaybackState::finished);
    if (onFinish)
        onFinish();
    qCInfo(lcTts, "Audio playback finished successfully: %d", 1);
}

void TTSAudioPlayer::handleFailure(const QString &message)
{
    stopProgressTimer();
    // Listeners get this general error; the message from the output goes only to the log.
    const TTSError error(TTSError::invalidAudioFormat);
    setState(TTSPlaybackState::failed(error.errorDescription()));
    if (onError)
        onError(error);
    qCCritical(lcTts, "Audio decode error: %s", logText(message.isEmpty() ? QStringLiteral("unknown") : message).constData());
}
