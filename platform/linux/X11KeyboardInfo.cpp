/*
 * Works out which key codes are modifiers, which mask bits Alt, Super and Num Lock sit on, and
 * what a key is called. A read fills a fresh snapshot in two passes, first over the key codes and
 * then over the server's modifier mapping. xModifiers uses the masks found there, while keyLabel
 * needs only the symbol table passed to it.
 */
#include "X11KeyboardInfo.h"

#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <memory>

namespace {
constexpr quint32 storedCommand = 0x100, storedShift = 0x200, storedOption = 0x800, storedControl = 0x1000;

enum : xcb_keysym_t {
    ksShiftL = 0xffe1, ksShiftR = 0xffe2, ksControlL = 0xffe3, ksControlR = 0xffe4, ksMetaL = 0xffe7,
    ksMetaR = 0xffe8, ksAltL = 0xffe9, ksAltR = 0xffea, ksSuperL = 0xffeb, ksSuperR = 0xffec, ksNumLock = 0xff7f,
};
} // namespace

X11KeyboardInfo X11KeyboardInfo::read(xcb_connection_t *c, xcb_key_symbols_t *symbols)
{
    X11KeyboardInfo info;
    const xcb_setup_t *setup = xcb_get_setup(c);
    // The counter is an int because max_keycode can be 255: an 8-bit one would wrap to 0 and never
    // end the loop.
    for (int kc = setup->min_keycode; kc <= setup->max_keycode; ++kc) {
        switch (xcb_key_symbols_get_keysym(symbols, xcb_keycode_t(kc), 0)) {
        case ksShiftL: case ksShiftR: info.modifierKeycodes.insert(kc, PushToTalk::shift); break;
        case ksControlL: case ksControlR: info.modifierKeycodes.insert(kc, PushToTalk::command); break;
        case ksAltL: case ksAltR: case ksMetaL: case ksMetaR: info.modifierKeycodes.insert(kc, PushToTalk::option); break;
        case ksSuperL: case ksSuperR: info.modifierKeycodes.insert(kc, PushToTalk::control); break;
        default: break;
        }
    }

    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> reply(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    // The key codes found so far are kept, and the masks stay at their defaults.
    if (!reply)
        return info;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(reply.get());
    const int perModifier = reply->keycodes_per_modifier;
    bool sawAlt = false, sawSuper = false, sawNumLock = false;
    // Rows 0 to 2 are Shift, Lock and Control, whose masks are fixed. Row 6 gives 1 << 6 = 0x40,
    // which is Mod4.
    for (int mod = 3; mod < 8; ++mod) { // Mod1 .. Mod5
        const quint16 mask = quint16(1u << mod);
        for (int i = 0; i < perModifier; ++i) {
            const xcb_keycode_t kc = codes[mod * perModifier + i];
            if (kc == 0)
                continue;
            const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, kc, 0);
            // The first row with a matching key wins; a later one does not move the mask.
            if (sym == ksNumLock && !sawNumLock) {
                info.numLockMask = mask;
                sawNumLock = true;
            } else if ((sym == ksAltL || sym == ksAltR || sym == ksMetaL) && !sawAlt) {
                info.altMask = mask;
                sawAlt = true;
            } else if ((sym == ksSuperL || sym == ksSuperR) && !sawSuper) {
                info.superMask = mask;
                sawSuper = true;
            }
        }
    }
    // Without a Num Lock key on any of these modifiers, the default Mod2 could name a bit used for
    // something else. Alt and Super keep their defaults when not found.
    if (!sawNumLock)
        info.numLockMask = 0;
    return info;
}

// Bits not tested here are dropped. For example, 0x300 is command and shift, which gives 0x04 |
// 0x01 = 0x05.
quint16 X11KeyboardInfo::xModifiers(quint32 mask) const
{
    quint16 m = 0;
    if (mask & storedCommand)
        m |= XCB_MOD_MASK_CONTROL;
    if (mask & storedControl)
        m |= superMask;
    if (mask & storedOption)
        m |= altMask;
    if (mask & storedShift)
        m |= XCB_MOD_MASK_SHIFT;
    return m;
}

QString X11KeyboardInfo::keyLabel(xcb_key_symbols_t *symbols, quint8 keycode)
{
    if (!symbols || keycode == 0)
        return {};
    const xcb_keysym_t sym = xcb_key_symbols_get_keysym(symbols, keycode, 0);
    if (sym == 0)
        return {};
    const char32_t ch = xkb_keysym_to_utf32(sym);
    // Zero (no character), control characters, space and Delete have nothing to show and are
    // labelled by name: Return converts to 0x0d, so it goes on to the lookup below.
    if (ch > 0x20 && ch != 0x7f)
        return QString::fromUcs4(&ch, 1).toUpper();
    char name[64];
    if (xkb_keysym_get_name(sym, name, sizeof name) <= 0)
        return {};
    static const QMap<QString, QString> nicer = {
        {QStringLiteral("space"), QStringLiteral("Space")},   {QStringLiteral("BackSpace"), QStringLiteral("Backspace")},
        {QStringLiteral("Escape"), QStringLiteral("Esc")},    {QStringLiteral("Prior"), QStringLiteral("Page Up")},
        {QStringLiteral("Next"), QStringLiteral("Page Down")}, {QStringLiteral("ISO_Left_Tab"), QStringLiteral("Tab")},
        {QStringLiteral("Control_L"), QStringLiteral("Left Ctrl")}, {QStringLiteral("Control_R"), QStringLiteral("Right Ctrl")},
        {QStringLiteral("Alt_L"), QStringLiteral("Left Alt")},     {QStringLiteral("Alt_R"), QStringLiteral("Right Alt")},
        {QStringLiteral("Super_L"), QStringLiteral("Left Super")}, {QStringLiteral("Super_R"), QStringLiteral("Right Super")},
        {QStringLiteral("Shift_L"), QStringLiteral("Left Shift")}, {QStringLiteral("Shift_R"), QStringLiteral("Right Shift")},
    };
    const QString n = QString::fromLatin1(name);
    // A name not in the table, such as F5, is its own label.
    return nicer.value(n, n);
}
