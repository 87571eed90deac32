/*
 * Finds the X key code for a character or key symbol and sends it as fake key events on the
 * connection Qt owns. Characters are looked up in an xkbcommon keymap and state, key symbols in
 * the core keyboard mapping. When the active layout lacks a letter, borrowKeyFor changes
 * server-wide state, a locked group or a rewritten key, and saves what was there before. The key
 * code it returns is good for postKeyPress until restoreRemappedKeys undoes the change. The count
 * of rewritten keys is shared by all instances, so the static query needs no object.
 */
#include "X11KeyEvents.h"

#include "platform/Log.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <algorithm>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
// The xkb header has a field named explicit, a keyword in C++, so the word is renamed for that one
// include.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit
#include <xkbcommon/xkbcommon-x11.h>
#include <xkbcommon/xkbcommon.h>

namespace {

// Sequence numbers of our own keyboard-mapping requests (low 16 bits, as events carry them).
// While a remap of ours is in place, and for a moment after it is undone, keyboard-mapping
// notifications are (most likely) ours.
int g_remapsInPlace = 0;
QElapsedTimer g_sinceRestore;
constexpr qint64 kOwnMappingGraceMs = 1000;

template<typename T>
using XcbReply = std::unique_ptr<T, decltype(&free)>;

template<typename T>
XcbReply<T> reply(T *r)
{
    return XcbReply<T>(r, &free);
}

// The symbols of every key code, from the lowest.
XcbReply<xcb_get_keyboard_mapping_reply_t> keyboardMapping(xcb_connection_t *conn)
{
    const xcb_setup_t *setup = xcb_get_setup(conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    return reply(xcb_get_keyboard_mapping_reply(
        conn, xcb_get_keyboard_mapping(conn, setup->min_keycode, quint8(count)), nullptr));
}

constexpr quint32 kControlL = 0xffe3; // XK_Control_L
constexpr quint32 kShiftL = 0xffe1;   // XK_Shift_L

} // namespace

X11KeyEvents::X11KeyEvents()
{
    // Null without an application object or on a platform other than X11; calls that need the
    // connection then return early. It belongs to Qt and is not closed here.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    m_conn = x11 ? x11->connection() : nullptr;
    if (!m_conn)
        return;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_conn, &xcb_test_id);
    m_hasXTest = ext && ext->present;
    // If this fails, m_deviceId stays -1 and m_xkb null: findKey and lockGroup give up, while
    // lookups by key symbol and XTEST posting do not depend on them.
    if (xkb_x11_setup_xkb_extension(m_conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        m_deviceId = xkb_x11_get_core_keyboard_device_id(m_conn);
        m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }
}

X11KeyEvents::~X11KeyEvents()
{
    // A locked group or rewritten key lives in the server and would outlast this object.
    restoreRemappedKeys();
    if (m_xkb)
        xkb_context_unref(m_xkb);
}

bool X11KeyEvents::ownMappingChangeInProgress()
{
    // The timer is invalid until a restore has put back a rewritten key, and its elapsed time
    // means nothing before that.
    return g_remapsInPlace > 0 || (g_sinceRestore.isValid() && g_sinceRestore.elapsed() < kOwnMappingGraceMs);
}

std::optional<quint32> X11KeyEvents::keyCodeForCharacter(const QString &character)
{
    const auto found = findKey(character, false, std::nullopt);
    return found ? std::optional<quint32>(found->first) : std::nullopt;
}

std::optional<std::pair<quint32, quint32>> X11KeyEvents::findKey(const QString &character, bool otherGroup,
                                                                 std::optional<quint32> positionCode)
{
    if (!m_conn || !m_xkb || m_deviceId < 0 || character.isEmpty()) {
        qCDebug(lcAccessibility, "Could not get keyboard layout data");
        return std::nullopt;
    }
    xkb_keymap *keymap = xkb_x11_keymap_new_from_device(m_xkb, m_conn, m_deviceId, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (!keymap) {
        qCDebug(lcAccessibility, "Could not get keyboard layout data");
        return std::nullopt;
    }
    xkb_state *state = xkb_x11_state_new_from_device(keymap, m_conn, m_deviceId);
    const QString wanted = character.toLower();
    // True when the key types the wanted character without Shift (level 0). Both sides are
    // lower-cased, so "C" finds the key that types "c". Symbols without a character, such as
    // Shift, convert to 0 and are skipped.
    const auto types = [&](xkb_keycode_t kc, xkb_layout_index_t layout) {
        const xkb_keysym_t *syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
        for (int i = 0; i < n; ++i) {
            const uint32_t ucs = xkb_keysym_to_utf32(syms[i]);
            if (ucs && QString::fromUcs4(reinterpret_cast<const char32_t *>(&ucs), 1).toLower() == wanted)
                return true;
        }
        return false;
    };
    // The groups to look in, for one key: the one it types in now, or every other one.
    const auto search = [&](xkb_keycode_t kc) -> std::optional<quint32> {
        // The keyboard's group is fitted to the groups this key has: a key with one group answers
        // 0 even while group 1 is active. A key with no groups is invalid.
        const xkb_layout_index_t active = xkb_state_key_get_layout(state, kc);
        if (active == XKB_LAYOUT_INVALID)
            return std::nullopt;
        if (!otherGroup)
            return types(kc, active) ? std::optional<quint32>(active) : std::nullopt;
        const xkb_layout_index_t groups = xkb_keymap_num_layouts_for_key(keymap, kc);
        for (xkb_layout_index_t g = 0; g < groups; ++g) {
            if (g != active && types(kc, g))
                return g;
        }
        return std::nullopt;
    };

    std::optional<std::pair<quint32, quint32>> found;
    if (state && positionCode) {
        if (const auto g = search(*positionCode))
            found = std::make_pair(*positionCode, *g);
    }
    // Scans upwards, so the lowest matching key code wins. A null state skips the search but still
    // reaches the clean-up below.
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); state && !found && kc <= xkb_keymap_max_keycode(keymap); ++kc) {
        if (const auto g = search(kc))
            found = std::make_pair(quint32(kc), *g);
    }
    if (state)
        xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    return found;
}

// Compares only the first symbol of each key. The reply is a flat array with per symbols for each
// key: with min_keycode 8 and per 7, i = 29 reads index 203 and means key code 37. Callers must
// have checked m_conn.
std::optional<quint8> X11KeyEvents::keyCodeOf(quint32 keysym)
{
    const xcb_setup_t *setup = xcb_get_setup(m_conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto r = keyboardMapping(m_conn);
    if (!r)
        return std::nullopt;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r.get());
    const int per = r->keysyms_per_keycode;
    for (int i = 0; i < count; ++i) {
        if (per > 0 && syms[i * per] == keysym)
            return quint8(setup->min_keycode + i);
    }
    return std::nullopt;
}

std::optional<quint32> X11KeyEvents::keyCodeForKeysym(quint32 keysym)
{
    if (!m_conn)
        return std::nullopt;
    const auto kc = keyCodeOf(keysym);
    return kc ? std::optional<quint32>(*kc) : std::nullopt;
}

std::optional<quint32> X11KeyEvents::borrowKeyFor(const QString &character, quint32 positionCode)
{
    if (!m_conn || character.isEmpty() || positionCode < 8 || positionCode > 255)
        return std::nullopt;
    // Another group has the letter (a second, Latin layout): switch to it for the exchange. Nothing
    // in the keymap changes, so no client has to reload it.
    if (const auto other = findKey(character, true, positionCode); other && lockGroup(other->second))
        return other->first;
    // Also reached when the other group was found but could not be locked.
    return bindKey(character, positionCode);
}

bool X11KeyEvents::lockGroup(quint32 group)
{
    if (m_deviceId < 0)
        return false;
    // Saved on the first lock only, or a second borrow before the restore would record the
    // borrowed group as the user's. With us,ru and ru locked, 1 is saved and stays saved while
    // group 0 is locked.
    if (!m_groupBefore) {
        auto st = reply(xcb_xkb_get_state_reply(m_conn, xcb_xkb_get_state(m_conn, XCB_XKB_ID_USE_CORE_KBD), nullptr));
        if (!st)
            return false;
        m_groupBefore = st->lockedGroup;
    }
    // Only the locked group is changed; modifier locks and latches are left alone. The check below
    // waits for the server, so the lock is in force before a key is posted.
    const xcb_void_cookie_t cookie =
        xcb_xkb_latch_lock_state_checked(m_conn, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, quint8(group), 0, 0, 0);
    if (auto *err = xcb_request_check(m_conn, cookie)) {
        free(err);
        return false;
    }
    return true;
}

std::optional<quint32> X11KeyEvents::bindKey(const QString &character, quint32 keyCode)
{
    auto r = reply(xcb_get_keyboard_mapping_reply(m_conn, xcb_get_keyboard_mapping(m_conn, quint8(keyCode), 1), nullptr));
    if (!r)
        return std::nullopt;
    BoundKey bound{quint8(keyCode), {}};
    const xcb_keysym_t *own = xcb_get_keyboard_mapping_keysyms(r.get());
    for (int i = 0; i < r->keysyms_per_keycode; ++i)
        bound.symbols << own[i];
    // On a second binding of the same key, the symbols just read are the borrowed letter, not the
    // key's own. The first entry is therefore kept, and the key is counted once.
    const bool again = std::any_of(m_bound.cbegin(), m_bound.cend(), [&](const BoundKey &b) { return b.keyCode == keyCode; });

    // The first symbol is typed without Shift, the second with it: "q" gives q and Q.
    const xcb_keysym_t letter[2] = {xkb_utf32_to_keysym(character.toLower().toUcs4().value(0)),
                                    xkb_utf32_to_keysym(character.toUpper().toUcs4().value(0))};
    const xcb_void_cookie_t cookie = xcb_change_keyboard_mapping_checked(m_conn, 1, quint8(keyCode), 2, letter);
    if (auto *err = xcb_request_check(m_conn, cookie)) {
        free(err);
        return std::nullopt;
    }
    if (!again) {
        m_bound << bound;
        ++g_remapsInPlace;
    }
    return keyCode;
}

void X11KeyEvents::restoreRemappedKeys()
{
    if (!m_conn)
        return;
    if (m_groupBefore) {
        xcb_xkb_latch_lock_state(m_conn, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, *m_groupBefore, 0, 0, 0);
        m_groupBefore.reset();
    }
    for (const BoundKey &b : std::as_const(m_bound)) {
        const QList<xcb_keysym_t> symbols(b.symbols.cbegin(), b.symbols.cend());
        xcb_change_keyboard_mapping(m_conn, 1, b.keyCode, quint8(symbols.size()), symbols.constData());
        --g_remapsInPlace;
    }
    // Going back to a group alone changes no mapping, so it starts no grace period.
    if (!m_bound.isEmpty())
        g_sinceRestore.start();
    m_bound.clear();
    // The requests above are unchecked and may still sit in xcb's buffer.
    xcb_flush(m_conn);
}

QList<quint8> X11KeyEvents::heldModifierKeys()
{
    QList<quint8> held;
    if (!m_conn)
        return held;
    auto mods = reply(xcb_get_modifier_mapping_reply(m_conn, xcb_get_modifier_mapping(m_conn), nullptr));
    auto keys = reply(xcb_query_keymap_reply(m_conn, xcb_query_keymap(m_conn), nullptr));
    if (!mods || !keys)
        return held;
    const xcb_keycode_t *codes = xcb_get_modifier_mapping_keycodes(mods.get());
    const int per = mods->keycodes_per_modifier;
    for (int row = 0; row < 8; ++row) {
        if (row == 1) // Lock: a toggle, never "held" in a way that matters
            continue;
        for (int i = 0; i < per; ++i) {
            // The mapping has eight rows of per key codes, padded with 0. The keymap holds one bit
            // for each key: key code 37 is bit 5 of byte 4. A key listed under two modifiers is
            // taken once.
            const xcb_keycode_t kc = codes[row * per + i];
            if (kc && (keys->keys[kc / 8] & (1 << (kc % 8))) && !held.contains(kc))
                held << kc;
        }
    }
    return held;
}

bool X11KeyEvents::userModifiersHeld()
{
    return !heldModifierKeys().isEmpty();
}

void X11KeyEvents::releaseUserModifiers()
{
    if (!m_conn || !m_hasXTest)
        return;
    for (quint8 kc : heldModifierKeys())
        xcb_test_fake_input(m_conn, XCB_KEY_RELEASE, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(m_conn);
}

bool X11KeyEvents::postKeyPress(quint32 keyCode, int modifiers)
{
    if (!m_conn || !m_hasXTest || keyCode < 8 || keyCode > 255)
        return false;
    QList<quint8> mods;
    if (modifiers & Control) {
        // Modifier keys are looked up before anything is sent, so a missing one returns false with
        // no key left down.
        const auto kc = keyCodeOf(kControlL);
        if (!kc)
            return false;
        mods << *kc;
    }
    if (modifiers & Shift) {
        const auto kc = keyCodeOf(kShiftL);
        if (!kc)
            return false;
        mods << *kc;
    }

    // Modifiers are released in reverse order: Ctrl+Shift+V is Ctrl, Shift and V down, then V,
    // Shift and Ctrl up.
    QList<std::pair<quint8, quint8>> sequence; // (event type, key code)
    for (quint8 m : std::as_const(mods))
        sequence.append({XCB_KEY_PRESS, m});
    sequence.append({XCB_KEY_PRESS, quint8(keyCode)});
    sequence.append({XCB_KEY_RELEASE, quint8(keyCode)});
    for (auto it = mods.crbegin(); it != mods.crend(); ++it)
        sequence.append({XCB_KEY_RELEASE, *it});

    bool ok = true;
    // A failed event does not end the loop: the releases must still go out, or a modifier could
    // stay down.
    for (const auto &[type, kc] : sequence) {
        const xcb_void_cookie_t cookie =
            xcb_test_fake_input_checked(m_conn, type, kc, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        if (auto *err = xcb_request_check(m_conn, cookie)) {
            free(err);
            ok = false;
        }
    }
    xcb_flush(m_conn);
    return ok;
}
