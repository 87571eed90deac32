#pragma once

#include "platform/PushToTalk.h"
#include "platform/PushToTalkTracker.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

class EvdevFnReader;
class Preferences;
class QSocketNotifier;

// The push-to-talk key through XInput2 raw key events on the root window: seen whichever window
// has the focus, even while another client grabs the keyboard, and never taken from anyone. Changes
// carry the X server's time of the event (the Fn reader's on the same clock).
// Settings: "pushToTalkKeyCode" (X key code, default 105 = Right Ctrl; 0 turns the key off) and
// "pushToTalkFnKey" (true: read the laptop's Fn key from the input devices instead).
class X11PushToTalk : public PushToTalk {
    Q_OBJECT
public:
    static constexpr int defaultKeyCode = 105;

    explicit X11PushToTalk(Preferences *defaults, QObject *parent = nullptr);
    ~X11PushToTalk() override;

    bool start() override;
    void stop() override;
    QString keyLabel() const override;

private:
    bool connectToServer();
    void readEvents();
    void configure();
    void update(bool changed, quint32 timeMs);

    Preferences *m_defaults;
    xcb_connection_t *m_conn = nullptr;
    xcb_window_t m_root = 0;
    xcb_key_symbols_t *m_symbols = nullptr;
    quint8 m_xiOpcode = 0;
    QSocketNotifier *m_notifier = nullptr;
    EvdevFnReader *m_fnReader = nullptr;
    PushToTalkTracker m_tracker;
    quint32 m_talkKeycode = 0;
    bool m_readingFn = false;
    bool m_running = false;
};
