#include "X11KeyEvents.h"

#include "platform/Log.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <memory>
#include <xcb/xcb.h>
#include <xcb/xtest.h>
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
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    m_conn = x11 ? x11->connection() : nullptr;
    if (!m_conn)
        return;
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(m_conn, &xcb_test_id);
    m_hasXTest = ext && ext->present;
    if (xkb_x11_setup_xkb_extension(m_conn, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
                                    XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        m_deviceId = xkb_x11_get_core_keyboard_device_id(m_conn);
        m_xkb = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    }
}

X11KeyEvents::~X11KeyEvents()
{
    restoreRemappedKeys();
    if (m_xkb)
        xkb_context_unref(m_xkb);
}

bool X11KeyEvents::ownMappingChangeInProgress()
{
    return g_remapsInPlace > 0 || (g_sinceRestore.isValid() && g_sinceRestore.elapsed() < kOwnMappingGraceMs);
}

std::optional<quint32> X11KeyEvents::keyCodeForCharacter(const QString &character)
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
    std::optional<quint32> found;
    for (xkb_keycode_t kc = xkb_keymap_min_keycode(keymap); state && kc <= xkb_keymap_max_keycode(keymap) && !found; ++kc) {
        const xkb_layout_index_t layout = xkb_state_key_get_layout(state, kc);
        if (layout == XKB_LAYOUT_INVALID)
            continue;
        const xkb_keysym_t *syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap, kc, layout, 0, &syms);
        for (int i = 0; i < n; ++i) {
            const uint32_t ucs = xkb_keysym_to_utf32(syms[i]);
            if (ucs && QString::fromUcs4(reinterpret_cast<const char32_t *>(&ucs), 1).toLower() == wanted) {
                found = kc;
                break;
            }
        }
    }
    if (state)
        xkb_state_unref(state);
    xkb_keymap_unref(keymap);
    return found;
}

std::optional<quint8> X11KeyEvents::keyCodeForKeysym(quint32 keysym)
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

std::optional<quint32> X11KeyEvents::remapSpareKey(const QString &character)
{
    if (!m_conn || character.isEmpty())
        return std::nullopt;
    const xcb_setup_t *setup = xcb_get_setup(m_conn);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    auto r = keyboardMapping(m_conn);
    if (!r)
        return std::nullopt;
    const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(r.get());
    const int per = r->keysyms_per_keycode;
    // A key code without any symbol, from the top (rarely used codes).
    std::optional<quint8> spare;
    for (int i = count - 1; i >= 0 && !spare; --i) {
        const quint8 kc = quint8(setup->min_keycode + i);
        if (m_remapped.contains(kc))
            continue;
        bool empty = true;
        for (int j = 0; j < per && empty; ++j)
            empty = syms[i * per + j] == XCB_NO_SYMBOL;
        if (empty)
            spare = kc;
    }
    if (!spare)
        return std::nullopt;

    const xcb_keysym_t bound[2] = {xkb_utf32_to_keysym(character.toLower().toUcs4().value(0)),
                                   xkb_utf32_to_keysym(character.toUpper().toUcs4().value(0))};
    const xcb_void_cookie_t cookie = xcb_change_keyboard_mapping_checked(m_conn, 1, *spare, 2, bound);
    if (auto *err = xcb_request_check(m_conn, cookie)) {
        free(err);
        return std::nullopt;
    }
    m_remapped << *spare;
    ++g_remapsInPlace;
    return *spare;
}

void X11KeyEvents::restoreRemappedKeys()
{
    if (!m_conn || m_remapped.isEmpty())
        return;
    for (quint8 kc : std::as_const(m_remapped)) {
        const xcb_keysym_t none = XCB_NO_SYMBOL;
        xcb_change_keyboard_mapping(m_conn, 1, kc, 1, &none);
        --g_remapsInPlace;
    }
    m_remapped.clear();
    g_sinceRestore.start();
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
        const auto kc = keyCodeForKeysym(kControlL);
        if (!kc)
            return false;
        mods << *kc;
    }
    if (modifiers & Shift) {
        const auto kc = keyCodeForKeysym(kShiftL);
        if (!kc)
            return false;
        mods << *kc;
    }

    QList<std::pair<quint8, quint8>> sequence; // (event type, key code)
    for (quint8 m : std::as_const(mods))
        sequence.append({XCB_KEY_PRESS, m});
    sequence.append({XCB_KEY_PRESS, quint8(keyCode)});
    sequence.append({XCB_KEY_RELEASE, quint8(keyCode)});
    for (auto it = mods.crbegin(); it != mods.crend(); ++it)
        sequence.append({XCB_KEY_RELEASE, *it});

    bool ok = true;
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
