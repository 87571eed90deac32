/*
 * Turns the coordinator's state into what a player view shows, such as texts, colors, symbols and
 * enabled flags, and turns user actions into coordinator calls. The values are worked out from the
 * coordinator on each request, so there is no second copy to keep in step. One changed signal
 * stands for six coordinator signals, and a view reads the values again when it arrives.
 */
#include "TTSPlayerPresenter.h"

#include "TTSCoordinator.h"
#include "platform/Log.h"
#include "ui/Theme.h"

#include <cmath>

QColor TTSPlayerPresenter::accent()
{
    return Color::named(QStringLiteral("BrandPrimary"));
}

QColor TTSPlayerPresenter::green()
{
    return colorFromHex(u"34C759");
}

QColor TTSPlayerPresenter::orange()
{
    return colorFromHex(u"FF9500");
}

QColor TTSPlayerPresenter::red()
{
    return colorFromHex(u"FF3B30");
}

TTSPlayerPresenter::TTSPlayerPresenter(TTSCoordinator *coordinator, std::function<void()> close, QObject *parent)
    : QObject(parent), m_coordinator(coordinator), m_close(std::move(close))
{
    // One loop can connect them because these signals share one signature and so one pointer type.
    for (auto signal : {&TTSCoordinator::stateChanged, &TTSCoordinator::progressChanged,
                        &TTSCoordinator::playbackSpeedChanged, &TTSCoordinator::currentModeChanged,
                        &TTSCoordinator::currentTextChanged, &TTSCoordinator::outputChanged})
        connect(m_coordinator, signal, this, &TTSPlayerPresenter::changed);
}

TTSState::Case TTSPlayerPresenter::stateCase() const
{
    return m_coordinator->state().stateCase();
}

bool TTSPlayerPresenter::isPreparing() const
{
    const TTSState::Case s = stateCase();
    return s == TTSState::capturingText || s == TTSState::preprocessing || s == TTSState::synthesizing;
}

QString TTSPlayerPresenter::title() const
{
    const auto &text = m_coordinator->currentText();
    return text && text->articleTitle ? *text->articleTitle : QString();
}

QString TTSPlayerPresenter::header() const
{
    // A title wins in every state, so it stays visible after playback ends or fails, as long as
    // the current text is kept.
    if (!title().isEmpty())
        return QStringLiteral("title");
    const TTSState::Case s = stateCase();
    if (s == TTSState::idle || s == TTSState::error)
        return QStringLiteral("none");
    return QStringLiteral("status");
}

QString TTSPlayerPresenter::statusText() const
{
    return m_coordinator->statusText();
}

QString TTSPlayerPresenter::statusSymbol() const
{
    switch (stateCase()) {
    case TTSState::playing: return QStringLiteral("pause.fill");
    case TTSState::paused: return QStringLiteral("play.fill");
    case TTSState::buffering: return QStringLiteral("ellipsis");
    default: return {};
    }
}

QColor TTSPlayerPresenter::statusSymbolColor() const
{
    switch (stateCase()) {
    case TTSState::playing: return green();
    case TTSState::paused: return orange();
    default: return accent();
    }
}

QString TTSPlayerPresenter::modeSymbol() const
{
    return TTSModes::symbol(m_coordinator->currentMode());
}

QString TTSPlayerPresenter::modeLabel() const
{
    return TTSModes::label(m_coordinator->currentMode()) + QStringLiteral(" Mode");
}

// Toggles between full and summary; podcast goes to full.
TTSMode TTSPlayerPresenter::switchTarget(TTSMode mode)
{
    return mode == TTSMode::full ? TTSMode::summary : TTSMode::full;
}

QString TTSPlayerPresenter::switchToolTip() const
{
    return QStringLiteral("Switch to ") + TTSModes::label(switchTarget(m_coordinator->currentMode()))
           + QStringLiteral(" mode");
}

QString TTSPlayerPresenter::languageName(const QString &code)
{
    for (const SpeechLanguage &l : speechLanguages()) {
        if (l.code == code)
            return l.name;
    }
    // A code missing from the list is shown in capitals, so "xx" becomes "XX".
    return code.toUpper();
}

QString TTSPlayerPresenter::badgeText() const
{
    const auto &text = m_coordinator->currentText();
    // The badge needs a translated text with a known source language; detectedLanguage is then the
    // language it was translated into.
    if (!text || !text->wasTranslated || !text->sourceLanguage)
        return {};
    return languageName(*text->sourceLanguage) + QStringLiteral(" → ") + languageName(text->detectedLanguage);
}

double TTSPlayerPresenter::progress() const
{
    return m_coordinator->progress();
}

QColor TTSPlayerPresenter::barColor() const
{
    switch (stateCase()) {
    case TTSState::preprocessing:
    case TTSState::synthesizing: return orange();
    case TTSState::error: return red();
    default: return accent();
    }
}

// Minutes are not split into hours: 125 gives 2:05 and 3725 gives 62:05.
QString TTSPlayerPresenter::formatTime(qint64 seconds)
{
    return QString::asprintf("%d:%02d", int(seconds / 60), int(seconds % 60));
}

QString TTSPlayerPresenter::elapsedText() const
{
    const auto &text = m_coordinator->currentText();
    if (!text)
        return formatTime(0);
    // Cuts off part seconds: half of 125 seconds is 62.5, shown as 1:02.
    return formatTime(qint64(std::trunc(double(text->estimatedDurationSeconds) * m_coordinator->progress())));
}

QString TTSPlayerPresenter::totalText() const
{
    const auto &text = m_coordinator->currentText();
    return formatTime(text ? text->estimatedDurationSeconds : 0);
}

bool TTSPlayerPresenter::restartEnabled() const
{
    const TTSState::Case s = stateCase();
    return s != TTSState::idle && s != TTSState::error;
}

// The on-device voice has no skipping here, and skip() repeats the test for calls that do not come
// from an enabled button.
bool TTSPlayerPresenter::skipEnabled() const
{
    return !m_coordinator->isUsingOnDeviceTTS() && restartEnabled();
}

bool TTSPlayerPresenter::playPauseEnabled() const
{
    const TTSState::Case s = stateCase();
    return s != TTSState::idle && s != TTSState::buffering && s != TTSState::error;
}

QString TTSPlayerPresenter::playPauseSymbol() const
{
    return stateCase() == TTSState::playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QStringList TTSPlayerPresenter::speedLabels()
{
    QStringList labels;
    for (TTSPlaybackSpeed speed : TTSPlaybackSpeeds::allCases())
        labels.append(TTSPlaybackSpeeds::label(speed));
    return labels;
}

// The index follows the order of allCases(), as speedLabels() and selectSpeed() do, so the three
// must keep using the same list.
int TTSPlayerPresenter::selectedSpeed() const
{
    return int(TTSPlaybackSpeeds::allCases().indexOf(m_coordinator->playbackSpeed()));
}

void TTSPlayerPresenter::restart()
{
    m_coordinator->restart();
}

// The sign gives the direction, and the player receives a positive length either way: -10 becomes
// skipBackward(10).
void TTSPlayerPresenter::skip(double seconds)
{
    if (m_coordinator->isUsingOnDeviceTTS())
        return;
    TTSAudioPlayer *player = m_coordinator->audioPlayer();
    if (seconds < 0)
        player->skipBackward(-seconds);
    else
        player->skipForward(seconds);
    // Copies the new position at once, so the bar moves without waiting for the player's next
    // report, even while paused.
    m_coordinator->setProgress(player->progress());
    if (seconds < 0)
        qCDebug(lcTts, "Skipped backward 10s");
    else
        qCDebug(lcTts, "Skipped forward 10s");
}

void TTSPlayerPresenter::skipBackward()
{
    skip(-10);
}

void TTSPlayerPresenter::skipForward()
{
    skip(10);
}

// In states other than playing and paused a click does nothing.
void TTSPlayerPresenter::playPause()
{
    if (stateCase() == TTSState::playing)
        m_coordinator->pause();
    else if (stateCase() == TTSState::paused)
        m_coordinator->resume();
}

void TTSPlayerPresenter::switchMode()
{
    const TTSMode target = switchTarget(m_coordinator->currentMode());
    const auto &text = m_coordinator->currentText();
    // Copied before stop(), which clears the current text that the reference points into. The
    // original text is kept rather than the prepared one, so a switch from summary to full reads
    // the whole text.
    const std::optional<QString> kept = text ? std::optional<QString>(text->originalText) : std::nullopt;
    m_coordinator->stop();
    m_coordinator->setCurrentMode(target);
    // With no text to read again, only the mode changes.
    if (kept)
        m_coordinator->speakText(*kept, TTSTextSource::selection, target);
}

void TTSPlayerPresenter::selectSpeed(int index)
{
    const QList<TTSPlaybackSpeed> all = TTSPlaybackSpeeds::allCases();
    // An index outside the list, such as -1 for no selection, is ignored.
    if (index >= 0 && index < all.size())
        m_coordinator->setPlaybackSpeed(all[index]);
}

void TTSPlayerPresenter::close()
{
    // Stops the sound before the callback runs, and nothing here touches the presenter after that
    // call.
    m_coordinator->stop();
    if (m_close)
        m_close();
}
