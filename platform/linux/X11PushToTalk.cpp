/*
 * Turns raw key events from its own X connection into flagsChanged signals. start() connects on
 * first use, selects the events, configures m_tracker and enables the notifier; readEvents() then
 * feeds the tracker, and update() emits what changed. An Fn reader, when one is in use, feeds the
 * same tracker. stop() ends the watching but keeps the connection, so a later start() reuses it.
 */
#include "X11PushToTalk.h"

#include "EvdevFnReader.h"
#include "X11KeyboardInfo.h"
#include "platform/Log.h"
#include "platform/Preferences.h"

#include <QSocketNotifier>
#include <QTimer>
#include <cstdlib>
#include <xcb/xinput.h>

X11PushToTalk::X11PushToTalk(Preferences *defaults, QObject *parent) : PushToTalk(parent), m_defaults(defaults) {}

X11PushToTalk::~X11PushToTalk()
{
    // Needs m_conn for its last request, so it runs before the disconnect.
    stop();
    delete m_notifier; // before its socket closes
    if (m_symbols)
        xcb_key_symbols_free(m_symbols);
    if (m_conn)
        xcb_disconnect(m_conn);
}

bool X11PushToTalk::connectToServer()
{
    if (m_conn)
        return true;
    int screenNumber = 0;
    xcb_connection_t *c = xcb_connect(nullptr, &screenNumber);
    if (const int error = xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        qCWarning(lcStt, "No X11 display for the push-to-talk key (error %d)", error);
        return false;
    }
    // This reply belongs to the connection's cache and must not be freed, unlike version.
    const xcb_query_extension_reply_t *xi = xcb_get_extension_data(c, &xcb_input_id);
    auto *version = xi && xi->present
        ? xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr)
        : nullptr;
    // Accepts 2.1 and later: 2.0 fails, 2.2 and 3.0 pass. Before 2.1, raw events are withheld
    // while another client grabs the keyboard.
    const bool ok = version && (version->major_version > 2 || (version->major_version == 2 && version->minor_version >= 1));
    std::free(version);
    if (!ok) {
        xcb_disconnect(c);
        qCWarning(lcStt, "The X server has no XInput 2 raw events; the push-to-talk key is unavailable");
        return false;
    }
    m_conn = c;
    m_xiOpcode = xi->major_opcode;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    // Steps to the display's default screen: for ":0.1" screenNumber is 1, so one step.
    for (int i = 0; i < screenNumber && it.rem; ++i)
        xcb_screen_next(&it);
    m_root = it.data->root;
    m_symbols = xcb_key_symbols_alloc(c);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read, this);
    m_notifier->setEnabled(false);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11PushToTalk::readEvents);
    return true;
}

void X11PushToTalk::configure()
{
    const bool useFn = m_defaults && m_defaults->boolValue(QStringLiteral("pushToTalkFnKey"), false);
    qint64 keycode = m_defaults ? m_defaults->intValue(QStringLiteral("pushToTalkKeyCode"), defaultKeyCode) : defaultKeyCode;
    // X key codes lie in 8 to 255. The check comes before the narrowing to quint32, so 300 or -1
    // becomes 0, no key.
    if (keycode < 8 || keycode > 255)
        keycode = 0;
    m_talkKeycode = quint32(keycode);
    m_readingFn = false;
    if (useFn) {
        if (!m_fnReader) {
            m_fnReader = new EvdevFnReader(this);
            connect(m_fnReader, &EvdevFnReader::fnChanged, this,
                    [this](bool down, quint32 timeMs) { update(m_tracker.setTalkKeyDown(down), timeMs); });
        }
        const int devices = m_fnReader->open();
        if (devices > 0) {
            qCInfo(lcStt, "Reading the Fn key from %ld input devices", long(devices));
            m_talkKeycode = 0; // the Fn reader drives the key; X only reports the other modifiers
            m_readingFn = true;
        } else {
            qCWarning(lcStt, "No readable input device has an Fn key; using the push-to-talk key instead");
        }
    }
    // Comes after the Fn choice, which may have set m_talkKeycode to 0; if no Fn device opened,
    // the key from the settings stays in force.
    m_tracker.configure(m_talkKeycode, X11KeyboardInfo::read(m_conn, m_symbols).modifierKeycodes);
}

bool X11PushToTalk::start()
{
    if (m_running)
        return true;
    if (!connectToServer())
        return false;
    // The request expects the mask word directly after its header; the 1 is the mask's length in
    // 4-byte units.
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } mask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
              XCB_INPUT_XI_EVENT_MASK_RAW_KEY_PRESS | XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
    if (xcb_generic_error_t *error =
            xcb_request_check(m_conn, xcb_input_xi_select_events_checked(m_conn, m_root, 1, &mask.head))) {
        qCWarning(lcStt, "Could not watch the push-to-talk key (error %d)", int(error->error_code));
        std::free(error);
        return false;
    }
    configure();
    m_running = true;
    m_notifier->setEnabled(true);
    // Waiting for replies above may already have moved events from the socket into xcb's queue,
    // where the notifier can't see them, so the queue is read once from the event loop.
    QTimer::singleShot(0, this, &X11PushToTalk::readEvents);
    return true;
}

void X11PushToTalk::stop()
{
    if (!m_running)
        return;
    // Cleared first, so that update() drops any change the Fn reader reports while closing.
    m_running = false;
    m_notifier->setEnabled(false);
    if (m_fnReader)
        m_fnReader->close();
    struct {
        xcb_input_event_mask_t head;
        uint32_t mask;
    } none = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, 0};
    // An empty mask deselects the events. No reply is awaited, so the flush is what sends it.
    xcb_input_xi_select_events(m_conn, m_root, 1, &none.head);
    xcb_flush(m_conn);
    m_tracker.reset();
}

void X11PushToTalk::update(bool changed, quint32 timeMs)
{
    if (changed && m_running)
        Q_EMIT flagsChanged(m_tracker.flags(), timeMs);
}

void X11PushToTalk::readEvents()
{
    if (!m_conn)
        return;
    bool remap = false;
    while (xcb_generic_event_t *event = xcb_poll_for_event(m_conn)) {
        // The top bit only marks events sent by another client.
        const quint8 type = event->response_type & 0x7f;
        if (type == XCB_GE_GENERIC) {
            const auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(event);
            if (ge->extension == m_xiOpcode
                && (ge->event_type == XCB_INPUT_RAW_KEY_PRESS || ge->event_type == XCB_INPUT_RAW_KEY_RELEASE)) {
                const auto *raw = reinterpret_cast<xcb_input_raw_key_press_event_t *>(event);
                update(m_tracker.key(raw->detail, ge->event_type == XCB_INPUT_RAW_KEY_PRESS), raw->time);
            }
        } else if (type == XCB_MAPPING_NOTIFY) {
            auto *e = reinterpret_cast<xcb_mapping_notify_event_t *>(event);
            xcb_refresh_keyboard_mapping(m_symbols, e);
            // Only noted here, so several mapping changes in one batch cause one re-read after the
            // loop. Pointer mappings don't affect keys.
            remap = remap || e->request != XCB_MAPPING_POINTER;
        }
        std::free(event);
    }
    if (remap && m_running) {
        // Carried across configure() so that a talk key held during a layout change still counts
        // as held; no signal is emitted for it.
        const bool talkDown = m_tracker.flags() & talkKey;
        m_tracker.configure(m_talkKeycode, X11KeyboardInfo::read(m_conn, m_symbols).modifierKeycodes);
        m_tracker.setTalkKeyDown(talkDown);
    }
    if (const int error = xcb_connection_has_error(m_conn)) {
        qCCritical(lcStt, "Lost the X11 connection of the push-to-talk key (error %d)", error);
        // A broken socket stays readable, and the notifier would fire without end.
        m_notifier->setEnabled(false);
    }
}

QString X11PushToTalk::keyLabel() const
{
    if (m_readingFn)
        return QStringLiteral("Fn");
    return X11KeyboardInfo::keyLabel(m_symbols, quint8(m_talkKeycode));
}
