#pragma once

#include "PushToTalk.h"

#include <QMap>
#include <QSet>

// Turns raw key presses and releases into PushToTalk flags: the talk key's state and which of the
// other modifiers are held. The talk key never counts as one of the other modifiers, even when it
// is a modifier itself (Right Ctrl held alone is a plain press of the talk key).
class PushToTalkTracker {
public:
    // talkKeycode 0: the talk key's state comes from elsewhere (setTalkKeyDown).
    void configure(quint32 talkKeycode, const QMap<quint32, PushToTalk::Flag> &modifierKeycodes);
    // Returns whether the flags changed. Keys other than the talk key and the modifiers are ignored.
    bool key(quint32 keycode, bool down);
    bool setTalkKeyDown(bool down);
    void reset();
    quint64 flags() const;

private:
    quint32 m_talkKeycode = 0;
    QMap<quint32, PushToTalk::Flag> m_modifiers;
    bool m_talkDown = false;
    QSet<quint32> m_modifiersDown;
};
