#pragma once

#include "platform/PushToTalk.h"

#include <QMap>
#include <QString>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

// What the current X keyboard mapping says about modifiers and key names, for a connection of our
// own. Read again after every MappingNotify.
struct X11KeyboardInfo {
    quint16 numLockMask = XCB_MOD_MASK_2;
    quint16 altMask = XCB_MOD_MASK_1;
    quint16 superMask = XCB_MOD_MASK_4;
    // Key codes of the Shift, Ctrl, Alt and Super keys, as PushToTalk flags (Ctrl is "command").
    QMap<quint32, PushToTalk::Flag> modifierKeycodes;

    static X11KeyboardInfo read(xcb_connection_t *c, xcb_key_symbols_t *symbols);

    // The X modifier mask for a stored modifier mask: command Ctrl, control Super, option Alt.
    quint16 xModifiers(quint32 storedModifiers) const;
    // The label of the key at that key code in the first group ("G", "F5", "Return"); empty when none.
    static QString keyLabel(xcb_key_symbols_t *symbols, quint8 keycode);
};
