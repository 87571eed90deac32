/*
 * Keeps the talk key's state and the set of held modifier keycodes, and derives the flags from
 * them on demand. The setters compare flags() before and after, so callers hear only of visible
 * changes.
 */
#include "PushToTalkTracker.h"

void PushToTalkTracker::configure(quint32 talkKeycode, const QMap<quint32, PushToTalk::Flag> &modifierKeycodes)
{
    m_talkKeycode = talkKeycode;
    m_modifiers = modifierKeycodes;
    m_modifiers.remove(talkKeycode);
    reset();
}

bool PushToTalkTracker::key(quint32 keycode, bool down)
{
    const quint64 before = flags();
    if (keycode != 0 && keycode == m_talkKeycode) {
        m_talkDown = down;
    } else if (m_modifiers.contains(keycode)) {
        // Held keys are tracked by keycode: with two keys mapped to one flag, releasing the first
        // leaves the flag set.
        if (down)
            m_modifiersDown.insert(keycode);
        else
            m_modifiersDown.remove(keycode);
    }
    return flags() != before;
}

bool PushToTalkTracker::setTalkKeyDown(bool down)
{
    const quint64 before = flags();
    m_talkDown = down;
    return flags() != before;
}

void PushToTalkTracker::reset()
{
    m_talkDown = false;
    m_modifiersDown.clear();
}

quint64 PushToTalkTracker::flags() const
{
    quint64 f = m_talkDown ? quint64(PushToTalk::talkKey) : 0;
    for (quint32 k : m_modifiersDown)
        f |= m_modifiers.value(k);
    return f;
}
