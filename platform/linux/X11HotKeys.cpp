#include "X11HotKeys.h"
#include "X11KeyEvents.h"

#include "StoredKeyCodes.h"
#include "platform/Log.h"

#include <QSet>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>

#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit


X11HotKeys::~X11HotKeys()
{
    delete m_notifier; // before its socket closes
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    if (m_conn)
        xcb_disconnect(m_conn); // the server drops our grabs with the connection
}

qint32 X11HotKeys::connectToServer()
{
    if (m_conn)
        return 0;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (const int error = xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        qCWarning(lcHotkey, "No X11 display for global hotkeys (error %d)", error);
        return error;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_conn = c;
    m_root = it.data->root;
    m_symbols = xcb_key_symbols_alloc(c);
    m_keyboard = X11KeyboardInfo::read(c, m_symbols);

    // Detectable auto-repeat: a held key sends repeated presses and one release, not pairs.
    std::free(xcb_xkb_use_extension_reply(c, xcb_xkb_use_extension(c, 1, 0), nullptr));
    auto *flags = xcb_xkb_per_client_flags_reply(
        c,
        xcb_xkb_per_client_flags(c, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                 XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
        nullptr);
    if (!flags || !(flags->value & XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT))
        qCWarning(lcHotkey, "Detectable auto-repeat unavailable");
    std::free(flags);
    // A client of XKB no longer gets the core MappingNotify: ask for XKB's own notices.
    if (const xcb_query_extension_reply_t *xkb = xcb_get_extension_data(c, &xcb_xkb_id); xkb && xkb->present) {
        m_xkbEvent = xkb->first_event;
        const uint16_t events = XCB_XKB_EVENT_TYPE_NEW_KEYBOARD_NOTIFY | XCB_XKB_EVENT_TYPE_MAP_NOTIFY;
        const uint16_t parts = XCB_XKB_MAP_PART_KEY_SYMS | XCB_XKB_MAP_PART_MODIFIER_MAP;
        xcb_xkb_select_events(c, XCB_XKB_ID_USE_CORE_KBD, events, 0, events, parts, parts, nullptr);
        xcb_flush(c);
    }

    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11HotKeys::readEvents);
    return 0;
}

qint32 X11HotKeys::installHandler()
{
    if (const qint32 status = connectToServer())
        return status;
    m_delivering = true;
    return 0;
}

QList<quint16> X11HotKeys::lockVariants() const
{
    QList<quint16> v = {0, XCB_MOD_MASK_LOCK};
    if (m_keyboard.numLockMask)
        v << m_keyboard.numLockMask << quint16(m_keyboard.numLockMask | XCB_MOD_MASK_LOCK);
    return v;
}

qint32 X11HotKeys::grab(quint8 keycode, quint16 mods)
{
    QList<xcb_void_cookie_t> cookies;
    const QList<quint16> variants = lockVariants();
    for (quint16 v : variants)
        cookies << xcb_grab_key_checked(m_conn, 0, m_root, mods | v, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    qint32 status = 0;
    for (const auto &cookie : cookies) {
        if (xcb_generic_error_t *error = xcb_request_check(m_conn, cookie)) {
            if (status == 0)
                status = error->error_code;
            std::free(error);
        }
    }
    if (status != 0)
        ungrab(keycode, mods); // releases only the variants we got; the other client keeps its own
    // Replies may have queued events the socket notifier won't announce again.
    QTimer::singleShot(0, this, &X11HotKeys::readEvents);
    return status;
}

void X11HotKeys::ungrab(quint8 keycode, quint16 mods)
{
    for (quint16 v : lockVariants())
        xcb_ungrab_key(m_conn, keycode, m_root, mods | v);
    xcb_flush(m_conn);
}

HotKeys::Result X11HotKeys::registerHotKey(quint32 keyCode, quint32 modifiers, Id id)
{
    if (const qint32 status = connectToServer())
        return {status, 0};
    const quint8 keycode = StoredKeyCodes::xKeycode(keyCode);
    if (keycode == 0)
        return {statusNoSuchKey, 0};
    const quint16 mods = m_keyboard.xModifiers(modifiers);
    for (const auto &[ref, g] : m_grabs) {
        // The server would accept it twice and drop both with the first ungrab.
        if (g.keycode == keycode && g.xModifiers == mods)
            return {statusAlreadyRegistered, 0};
    }
    if (const qint32 status = grab(keycode, mods))
        return {status, 0};
    const Ref ref = m_next++;
    m_grabs[ref] = {modifiers, keycode, mods, id};
    return {0, ref};
}

void X11HotKeys::unregisterHotKey(Ref ref)
{
    const auto it = m_grabs.find(ref);
    if (it == m_grabs.end())
        return;
    ungrab(it->second.keycode, it->second.xModifiers);
    m_grabs.erase(it);
}

QString X11HotKeys::keyLabel(quint32 keyCode) const
{
    return X11KeyboardInfo::keyLabel(m_symbols, StoredKeyCodes::xKeycode(keyCode));
}

std::optional<quint32> X11HotKeys::keyCodeForNativeKey(quint32 nativeScanCode) const
{
    // Qt's xcb key events carry the X key code as their native scan code.
    return StoredKeyCodes::storedKeyCode(nativeScanCode);
}

void X11HotKeys::mappingChanged()
{
    const QList<quint16> oldVariants = lockVariants();
    xcb_key_symbols_free(m_symbols);
    m_symbols = xcb_key_symbols_alloc(m_conn);
    m_keyboard = X11KeyboardInfo::read(m_conn, m_symbols);
    const QList<quint16> newVariants = lockVariants();

    // A grab whose variants stay the same is left alone; one that moves takes its new variants
    // before the old ones go. Either way the combination is never free for a moment, where a press
    // would reach the focused application (the server announces a "new keyboard" whenever input
    // moves to another keyboard device, so this runs far more often than layouts change).
    QList<Ref> lost;
    qint32 lostStatus = 0;
    for (auto it = m_grabs.begin(); it != m_grabs.end();) {
        Grab &g = it->second;
        const quint16 mods = m_keyboard.xModifiers(g.storedModifiers);
        QList<quint16> before, after;
        for (quint16 v : oldVariants)
            before << quint16(g.xModifiers | v);
        for (quint16 v : newVariants)
            after << quint16(mods | v);
        if (QSet<quint16>(before.begin(), before.end()) == QSet<quint16>(after.begin(), after.end())) {
            ++it;
            continue;
        }
        const qint32 status = grab(g.keycode, mods);
        for (quint16 m : std::as_const(before)) {
            if (status != 0 || !after.contains(m))
                xcb_ungrab_key(m_conn, g.keycode, m_root, m);
        }
        if (status != 0) {
            qCCritical(lcHotkey, "Failed to register hotkey again after a keyboard change: %d", int(status));
            if (lost.isEmpty())
                lostStatus = status;
            lost << it->first;
            it = m_grabs.erase(it);
            continue;
        }
        g.xModifiers = mods;
        ++it;
    }
    xcb_flush(m_conn);
    if (!lost.isEmpty())
        Q_EMIT registrationsLost(lost, lostStatus);
    Q_EMIT keyboardMappingFollowed();
}

void X11HotKeys::readEvents()
{
    if (!m_conn)
        return;
    bool remap = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_KEY_PRESS) {
            const auto *e = reinterpret_cast<xcb_key_press_event_t *>(event);
            const quint16 state = e->state & 0xff & ~(XCB_MOD_MASK_LOCK | m_keyboard.numLockMask);
            const bool repeat = m_pressed && m_pressed->keycode == e->detail;
            if (!repeat) {
                for (const auto &[ref, g] : m_grabs) {
                    if (g.keycode == e->detail && g.xModifiers == state) {
                        m_pressed = Pressed{e->detail, ref};
                        break;
                    }
                }
            }
        } else if (type == XCB_KEY_RELEASE) {
            // The modifiers may already be up: match the key alone, after a matched press.
            const auto *e = reinterpret_cast<xcb_key_release_event_t *>(event);
            if (m_pressed && m_pressed->keycode == e->detail) {
                const Ref ref = m_pressed->ref;
                m_pressed.reset();
                const auto it = m_grabs.find(ref);
                if (m_delivering && it != m_grabs.end())
                    Q_EMIT hotKeyPressed(it->second.id);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            remap = remap || reinterpret_cast<xcb_mapping_notify_event_t *>(event)->request != XCB_MAPPING_POINTER;
        } else if (m_xkbEvent && type == m_xkbEvent) {
            const quint8 xkbType = reinterpret_cast<xcb_xkb_map_notify_event_t *>(event)->xkbType;
            remap = remap || xkbType == XCB_XKB_NEW_KEYBOARD_NOTIFY || xkbType == XCB_XKB_MAP_NOTIFY;
        }
        std::free(event);
    }
    // Our own binding of a letter for a synthetic press moves no key code: the grabs still hold.
    if (remap && !X11KeyEvents::ownMappingChangeInProgress())
        mappingChanged();
    if (const int error = xcb_connection_has_error(m_conn)) {
        qCCritical(lcHotkey, "Lost the X11 connection of the global hotkeys (error %d)", error);
        m_notifier->setEnabled(false);
    }
}
