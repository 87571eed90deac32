#pragma once

#include "platform/KeyEvents.h"

#include <QList>

struct xcb_connection_t;
struct xkb_context;

// Synthetic key presses with XTEST on the application's own X connection. The layout lookup
// reads the server's keymap afresh for every press (the user may switch layouts at any time).
// A letter the active layout cannot type is borrowed from another layout group of the keymap by
// locking that group for a while (us,ru with ru active); with no such group the key in the
// letter's position is bound to it for a while. Browsers match Ctrl shortcuts by key position, so
// a spare key code bound to the letter would not do. The keyboard-mapping notifications a binding
// causes are ours (ownMappingChangeInProgress).
class X11KeyEvents : public KeyEvents {
public:
    X11KeyEvents();
    ~X11KeyEvents() override;

    std::optional<quint32> keyCodeForCharacter(const QString &character) override;
    std::optional<quint32> keyCodeForKeysym(quint32 keysym) override;
    std::optional<quint32> borrowKeyFor(const QString &character, quint32 positionCode) override;
    void restoreRemappedKeys() override;
    bool userModifiersHeld() override;
    void releaseUserModifiers() override;
    bool postKeyPress(quint32 keyCode, int modifiers) override;

    // True while one of our remaps is in place and shortly after it is undone: a keyboard-mapping
    // notification seen then is our own doing, and hot-key grabs need not be redone for it.
    static bool ownMappingChangeInProgress();

private:
    struct BoundKey {
        quint8 keyCode;
        QList<quint32> symbols; // the key's own, put back afterwards
    };

    QList<quint8> heldModifierKeys();
    std::optional<quint8> keyCodeOf(quint32 keysym);
    // The key that types character in the active group (otherGroup false) or in another group,
    // preferring positionCode; with the group it was found in.
    std::optional<std::pair<quint32, quint32>> findKey(const QString &character, bool otherGroup,
                                                       std::optional<quint32> positionCode);
    bool lockGroup(quint32 group);
    std::optional<quint32> bindKey(const QString &character, quint32 keyCode);

    xcb_connection_t *m_conn = nullptr;
    xkb_context *m_xkb = nullptr;
    qint32 m_deviceId = -1;
    bool m_hasXTest = false;
    QList<BoundKey> m_bound;
    std::optional<quint8> m_groupBefore; // the locked group to go back to
};
