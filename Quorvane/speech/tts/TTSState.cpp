/*
 * Runs the state machine of a reading. transition() is the guarded way in: it asks isAllowed(),
 * throws on a refused move and records an accepted one in the history. reset(), updateProgress()
 * and setError() bypass both the table and the history. These paths meet in setState(), which
 * stores the value before emitting, so a listener that reads state() sees the new one.
 */
#include "TTSState.h"

#include "platform/Log.h"

namespace {
// States name no user text; an error's payload may.
QByteArray stateText(const TTSState &s)
{
    return s.stateCase() == TTSState::error ? logText(s.name()) : Log::publicText(s.name());
}
} // namespace

QString TTSState::caseName(Case c)
{
    // Indexed by the enum value, so the order must stay that of TTSState::Case.
    static const char *const names[] = {"idle",    "capturingText", "preprocessing", "synthesizing",
                                        "playing", "paused",        "buffering",     "error"};
    return QString::fromLatin1(names[c]);
}

QString TTSState::name() const
{
    if (hasProgress()) {
        QString number = QString::number(m_progress, 'g', QLocale::FloatingPointShortest);
        // Keeps a decimal point on whole numbers: 1 is printed as "1.0", while 0.5 and 1e-05 stay
        // as they are. The test for 'n' leaves "nan" and "inf" alone.
        if (!number.contains(QLatin1Char('.')) && !number.contains(QLatin1Char('e')) && !number.contains(QLatin1Char('n')))
            number += QStringLiteral(".0");
        return QStringLiteral("%1(progress: %2)").arg(caseName(m_case), number);
    }
    if (m_case == error && m_error)
        return QStringLiteral("error(%1)").arg(m_error->debugName());
    return caseName(m_case);
}

TTSStateManager::TTSStateManager(int maxHistorySize, QObject *parent)
    : QObject(parent), m_maxHistorySize(maxHistorySize)
{
}

// synthesizing and playing may follow themselves, which lets a transition carry new progress;
// paused may not. From error the only way on is idle.
bool TTSStateManager::isAllowed(TTSState::Case from, TTSState::Case to)
{
    using S = TTSState;
    switch (from) {
    case S::idle: return to == S::capturingText;
    case S::capturingText: return to == S::preprocessing || to == S::error || to == S::idle;
    case S::preprocessing: return to == S::synthesizing || to == S::error || to == S::idle;
    case S::synthesizing: return to == S::synthesizing || to == S::playing || to == S::error || to == S::idle;
    case S::playing:
        return to == S::playing || to == S::paused || to == S::error || to == S::idle || to == S::buffering;
    case S::buffering: return to == S::playing || to == S::error || to == S::idle;
    case S::paused: return to == S::playing || to == S::idle;
    case S::error: return to == S::idle;
    }
    return false;
}

void TTSStateManager::transition(const TTSState &to)
{
    if (!isAllowed(m_state.stateCase(), to.stateCase())) {
        qCCritical(lcTts, "Invalid state transition: %s -> %s", stateText(m_state).constData(),
                   stateText(to).constData());
        throw TTSError(TTSError::unknown,
                       QStringLiteral("Invalid state transition from %1 to %2").arg(m_state.name(), to.name()));
    }
    // Copied because setState() overwrites m_state and the log line below needs the former value.
    const TTSState old = m_state;
    setState(to);
    // Directly connected listeners have already run by now, so they do not yet find this move in
    // stateHistory().
    m_history.append({to, QDateTime::currentDateTime()});
    // One entry is added per call, so dropping one is enough: with a limit of 20, the 21st pushes
    // out the oldest.
    if (m_history.size() > m_maxHistorySize)
        m_history.removeFirst();
    qCDebug(lcTts, "State transition: %s -> %s", stateText(old).constData(), stateText(to).constData());
}

void TTSStateManager::reset()
{
    setState(TTSState());
    qCDebug(lcTts, "State reset to idle");
}

void TTSStateManager::updateProgress(double progress)
{
    // Progress that arrives in a state without one, such as a late report after idle, is dropped
    // without a signal.
    if (!m_state.hasProgress())
        return;
    setState(TTSState::make(m_state.stateCase(), progress));
}

void TTSStateManager::setError(const TTSError &e)
{
    setState(TTSState::failed(e));
    qCCritical(lcTts, "TTS error: %s", logText(e.errorDescription()).constData());
}

void TTSStateManager::setState(const TTSState &s)
{
    m_state = s;
    Q_EMIT stateChanged(m_state);
}
