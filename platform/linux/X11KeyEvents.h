#pragma once

#include "platform/KeyEvents.h"

#include <QList>

struct xcb_connection_t;
struct xkb_context;

// Synthetic key presses with XTEST on the application's own X connection. The layout lookup
// reads the server's keymap afresh for every press (the user may switch layouts at any time).
// A letter the active layout cannot type is bound to a spare key code for a while, the way
// xdotool does; the keyboard-mapping notifications this causes are ours
// (ownMappingChangeInProgress).
class X11KeyEvents : public KeyEvents {
public:
    X11KeyEvents();
    ~X11KeyEvents() override;

    std::optional<quint32> keyCodeForCharacter(const QString &character) override;
    std::optional<quint32> remapSpareKey(const QString &character) override;
    void restoreRemappedKeys() override;
    bool userModifiersHeld() override;
    void releaseUserModifiers() override;
    bool postKeyPress(quint32 keyCode, int modifiers) override;

    // True while one of our remaps is in place and shortly after it is undone: a keyboard-mapping
    // notification seen then is our own doing, and hot-key grabs need not be redone for it.
    static bool ownMappingChangeInProgress();

private:
    QList<quint8> heldModifierKeys();
    std::optional<quint8> keyCodeForKeysym(quint32 keysym);

    xcb_connection_t *m_conn = nullptr;
    xkb_context *m_xkb = nullptr;
    qint32 m_deviceId = -1;
    bool m_hasXTest = false;
    QList<quint8> m_remapped;
};
