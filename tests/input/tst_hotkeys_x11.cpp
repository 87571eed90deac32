// Runs inside tests/harness/desktop-session.sh: a real X server driven with xdotool.
#include "input/FnKeyService.h"
#include "input/HotkeyService.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/X11HotKeys.h"
#include "platform/linux/X11PushToTalk.h"
#include "Tools.h"
#include "Waits.h"

#include <QScopeGuard>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <thread>
#include <xcb/xcb.h>
#include <xcb/xinput.h>

namespace {
constexpr int kTimeout = 15000;
constexpr quint32 kControl = KeyboardShortcut::controlKey;

// Runs xdotool to its end (it syncs with the server before exiting).
void xdotool(const QStringList &args)
{
    RUN_VERIFY(QStringLiteral("xdotool"), args, kTimeout);
}

void run(const QString &program, const QStringList &args)
{
    RUN_VERIFY(program, args, kTimeout);
}

bool numLockOn()
{
    return QString::fromLatin1(tools::run(QStringLiteral("xset"), {QStringLiteral("q")}, kTimeout).out)
        .contains(QRegularExpression("Num Lock:\\s+on"));
}

// Another X client, to hold grabs of its own.
struct OtherClient {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    ~OtherClient() { xcb_disconnect(c); }
    int grab(quint8 keycode, quint16 mods)
    {
        xcb_generic_error_t *e = xcb_request_check(
            c, xcb_grab_key_checked(c, 0, root, mods, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        const int code = e ? e->error_code : 0;
        free(e);
        return code;
    }
    void ungrab(quint8 keycode, quint16 mods)
    {
        free(xcb_request_check(c, xcb_ungrab_key_checked(c, keycode, root, mods)));
    }
    // The server's own view of the keyboard: asking does not disturb anyone's grab.
    bool keyDown(quint8 keycode)
    {
        auto *r = xcb_query_keymap_reply(c, xcb_query_keymap(c), nullptr);
        const bool down = r && (r->keys[keycode / 8] & (1 << (keycode % 8)));
        free(r);
        return down;
    }
};
// A focused window of our own that counts the key repeats the server sends while a key is held.
struct RepeatWatcher {
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    xcb_window_t window = 0;
    quint8 xiOpcode = 0;
    RepeatWatcher()
    {
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        window = xcb_generate_id(c);
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 80, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xiOpcode = xcb_get_extension_data(c, &xcb_input_id)->major_opcode;
        free(xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr));
        struct {
            xcb_input_event_mask_t head;
            uint32_t mask;
        } mask = {{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_KEY_PRESS};
        xcb_input_xi_select_events(c, window, 1, &mask.head);
        xcb_map_window(c, window);
        xcb_flush(c);
    }
    ~RepeatWatcher() { xcb_disconnect(c); }
    bool viewable()
    {
        xcb_get_window_attributes_reply_t *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, window), nullptr);
        const bool up = a && a->map_state == XCB_MAP_STATE_VIEWABLE;
        free(a);
        return up;
    }
    bool focused()
    {
        free(xcb_request_check(c, xcb_set_input_focus_checked(c, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME)));
        xcb_get_input_focus_reply_t *f = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
        const bool ours = f && f->focus == window;
        free(f);
        return ours;
    }
    int repeats = 0;
    void read(quint8 keycode)
    {
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
                const auto *ge = reinterpret_cast<xcb_ge_generic_event_t *>(event);
                const auto *key = reinterpret_cast<xcb_input_key_press_event_t *>(event);
                if (ge->extension == xiOpcode && ge->event_type == XCB_INPUT_KEY_PRESS && key->detail == keycode
                    && (key->flags & XCB_INPUT_KEY_EVENT_FLAGS_KEY_REPEAT))
                    ++repeats;
            }
            free(event);
        }
    }
};
} // namespace

class TstHotkeysX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void firesOnceOnRelease();
    void firesWithNumLockOn();
    void combinationTakenByAnotherClient();
    void followsModifierMappingChanges();
    void mappingNoticeNeverFreesTheCombination();
    void combinationLostInMappingChangeIsReported();
    void linuxLabel();
    void pushToTalkKeyHeldAndReleased();
    void pushToTalkTapAndRepeatingHold();
    void pushToTalkKeySetting_data();
    void pushToTalkKeySetting();
    void cleanupTestCase() { delete m_service; }

private:
    FakePreferences m_prefs;
    X11HotKeys m_keys;
    HotkeyService *m_service = nullptr;
    QMap<HotkeyType, int> m_fired;
};

void TstHotkeysX11::initTestCase()
{
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "needs the desktop session harness");
    m_service = new HotkeyService(&m_keys, &m_prefs);
    for (HotkeyType slot : {HotkeyType::textImprovement, HotkeyType::translation})
        m_service->registerHotkey(slot, KeyboardShortcut::defaultShortcut(slot), [this, slot] { ++m_fired[slot]; });
}

void TstHotkeysX11::firesOnceOnRelease()
{
    OtherClient other;
    xdotool({"keydown", "super+g"});
    // Once the server has handled the press our grab is active and the press is on its way to us;
    // nothing may run before the release.
    QTRY_VERIFY_WITH_TIMEOUT(other.keyDown(42), kTimeout);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(m_fired.value(HotkeyType::textImprovement), 0);

    xdotool({"keyup", "g"});
    xdotool({"keyup", "super"});
    QTRY_COMPARE_WITH_TIMEOUT(m_fired.value(HotkeyType::textImprovement), 1, kTimeout);

    // A later press of another hot key arrives after any stray second delivery would have.
    xdotool({"key", "super+t"});
    QTRY_COMPARE_WITH_TIMEOUT(m_fired.value(HotkeyType::translation), 1, kTimeout);
    QCOMPARE(m_fired.value(HotkeyType::textImprovement), 1);
}

void TstHotkeysX11::firesWithNumLockOn()
{
    m_fired.clear();
    if (!numLockOn())
        xdotool({"key", "Num_Lock"});
    WAIT_VERIFY(numLockOn(), kTimeout);
    xdotool({"key", "super+g"});
    QTRY_COMPARE_WITH_TIMEOUT(m_fired.value(HotkeyType::textImprovement), 1, kTimeout);
    xdotool({"key", "Num_Lock"});
    WAIT_VERIFY(!numLockOn(), kTimeout);
}

void TstHotkeysX11::combinationTakenByAnotherClient()
{
    OtherClient other;
    constexpr quint8 keycodeR = 27; // KEY_R + 8
    constexpr quint16 super = XCB_MOD_MASK_4;
    // The other client holds only the CapsLock variant: our first variants succeed, then roll back.
    QCOMPARE(other.grab(keycodeR, super | XCB_MOD_MASK_LOCK), 0);

    try {
        m_service->registerHotkey(HotkeyType::textEnhancement, {15, kControl}, [] {});
        QFAIL("registration of a taken combination succeeded");
    } catch (const HotkeyError &e) {
        QCOMPARE(e.errorCase(), HotkeyError::registrationFailed);
        QCOMPARE(e.status(), 10); // BadAccess
    }
    QVERIFY(!m_service->isRegistered(HotkeyType::textEnhancement));
    // Nothing of ours is left behind on that combination.
    QCOMPARE(other.grab(keycodeR, super), 0);

    // A stored key code with no key on this keyboard (63 is Fn) is refused, never grabbed as key code 0.
    try {
        m_service->registerHotkey(HotkeyType::customShortcut2, {63, kControl}, [] {});
        QFAIL("registration of a key with no X key code succeeded");
    } catch (const HotkeyError &e) {
        QCOMPARE(e.status(), HotKeys::statusNoSuchKey);
    }

    // The same combination on a second slot of ours is refused too.
    QVERIFY_THROWS_EXCEPTION(HotkeyError, m_service->registerHotkey(HotkeyType::customShortcut1,
                                                                    KeyboardShortcut::defaultShortcut(HotkeyType::translation), [] {}));
}

void TstHotkeysX11::followsModifierMappingChanges()
{
    m_fired.clear();
    // Num Lock moves from Mod2 to Mod3: the lock variants of every grab must follow it.
    run(QStringLiteral("xmodmap"), {"-e", "remove mod2 = Num_Lock", "-e", "add mod3 = Num_Lock"});
    if (!numLockOn())
        xdotool({"key", "Num_Lock"});
    WAIT_VERIFY(numLockOn(), kTimeout);
    // Pressed again until it fires: the first presses may come before we have seen the change.
    QVERIFY2(waits::retry([] { tools::run(QStringLiteral("xdotool"), {"key", "super+g"}, kTimeout); },
                          [this] { return m_fired.value(HotkeyType::textImprovement) > 0; }, kTimeout, 500),
             waits::missed("Super+G pressed with Num Lock on Mod3 fires", kTimeout).constData());

    xdotool({"key", "Num_Lock"});
    WAIT_VERIFY(!numLockOn(), kTimeout);
    run(QStringLiteral("xmodmap"), {"-e", "remove mod3 = Num_Lock", "-e", "add mod2 = Num_Lock"});
}

void TstHotkeysX11::mappingNoticeNeverFreesTheCombination()
{
    // The server announces a new keyboard whenever input moves to another keyboard device (the
    // user's keyboard after our synthetic keys, and back): nothing changed, and a press arriving
    // meanwhile must still be ours. Another client tries to take Super+G all along.
    constexpr quint8 keycodeG = 42;
    std::atomic<bool> stop{false};
    std::atomic<int> taken{0};
    std::atomic<int> tries{0};
    std::thread prober([&] {
        OtherClient other;
        while (!stop) {
            if (other.grab(keycodeG, XCB_MOD_MASK_4) == 0) {
                ++taken;
                other.ungrab(keycodeG, XCB_MOD_MASK_4);
            }
            ++tries;
        }
    });
    const auto endProber = qScopeGuard([&] {
        stop = true;
        if (prober.joinable())
            prober.join();
    });
    QSignalSpy followed(&m_keys, &X11HotKeys::keyboardMappingFollowed);
    for (int i = 0; i < 20; ++i) {
        // The notice may come while setxkbmap still runs.
        const qsizetype before = followed.size();
        run(QStringLiteral("setxkbmap"), {"-layout", "us"}); // the layout in force: nothing changes
        WAIT_VERIFY(followed.size() > before, kTimeout);
    }
    stop = true;
    prober.join();
    QVERIFY(tries > 0);
    QCOMPARE(taken.load(), 0);
    m_fired.clear();
    xdotool({"key", "super+g"});
    QTRY_COMPARE_WITH_TIMEOUT(m_fired.value(HotkeyType::textImprovement), 1, kTimeout);
}

void TstHotkeysX11::combinationLostInMappingChangeIsReported()
{
    QList<HotkeyType> lostSlots;
    QString lostText;
    m_service->setLostHandler([&](const QList<HotkeyType> &lost, const HotkeyError &e) {
        lostSlots << lost;
        lostText = e.errorDescription();
    });
    // Another client holds Super+G with Mod3: once Num Lock moves to Mod3, that variant is refused.
    OtherClient other;
    constexpr quint8 keycodeG = 42;
    QCOMPARE(other.grab(keycodeG, XCB_MOD_MASK_4 | XCB_MOD_MASK_3), 0);
    run(QStringLiteral("xmodmap"), {"-e", "remove mod2 = Num_Lock", "-e", "add mod3 = Num_Lock"});
    QTRY_VERIFY_WITH_TIMEOUT(!m_service->isRegistered(HotkeyType::textImprovement), kTimeout);
    QCOMPARE(lostSlots, QList<HotkeyType>{HotkeyType::textImprovement});
    QCOMPARE(lostText, "Failed to register global hotkey (error 10). It may be in use by another application.");
    QVERIFY(m_service->isRegistered(HotkeyType::translation));
    // Nothing of ours is left on the combination.
    other.ungrab(keycodeG, XCB_MOD_MASK_4 | XCB_MOD_MASK_3);
    QCOMPARE(other.grab(keycodeG, XCB_MOD_MASK_4), 0);
    other.ungrab(keycodeG, XCB_MOD_MASK_4);

    run(QStringLiteral("xmodmap"), {"-e", "remove mod3 = Num_Lock", "-e", "add mod2 = Num_Lock"});
    m_service->setLostHandler({});
    // The callback stayed: an update registers the slot again.
    m_service->updateShortcut(HotkeyType::textImprovement, KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement));
    QVERIFY(m_service->isRegistered(HotkeyType::textImprovement));
}

void TstHotkeysX11::linuxLabel()
{
    QCOMPARE(m_service->label(KeyboardShortcut::defaultShortcut(HotkeyType::textImprovement)), "Super+G");
    QCOMPARE(m_service->label(KeyboardShortcut::defaultShortcut(HotkeyType::screenshotAI)), "Super+Ctrl+A");
    QCOMPARE(m_service->label({36, KeyboardShortcut::optionKey}), "Alt+Return");
}

void TstHotkeysX11::pushToTalkKeyHeldAndReleased()
{
    FakePreferences prefs; // the default key: Right Ctrl
    X11PushToTalk source(&prefs);
    FnKeyService service(&source);
    QStringList events;
    service.onFnDown = [&] { events << "down"; };
    service.onFnUp = [&] { events << "up"; };
    service.onFnTap = [&] { events << "tap"; };
    service.startMonitoring();
    QVERIFY(service.isMonitoring());
    QCOMPARE(source.keyLabel(), QString("Right Ctrl"));

    xdotool({"keydown", "105"}); // key code 105 alone: xdotool's Control_R would press Control_L too
    QTRY_COMPARE_WITH_TIMEOUT(events, QStringList{"down"}, kTimeout);
    QVERIFY(service.isFnPressed());
    // Holds are timed by the server's event times: this one lasts at least 0.2 s of them.
    xdotool({"sleep", "0.2", "keyup", "105"});
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"down", "up"}), kTimeout);
    QVERIFY(!service.isFnPressed());

    // With Left Ctrl held, Right Ctrl is not a push-to-talk press; once Left Ctrl is let go it is
    // (and is let go at once: a tap).
    xdotool({"keydown", "37", "keydown", "105", "keyup", "37", "keyup", "105"});
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"down", "up", "down", "tap"}), kTimeout);
    QVERIFY(!service.isFnPressed());
    service.stopMonitoring();
}

void TstHotkeysX11::pushToTalkTapAndRepeatingHold()
{
    FakePreferences prefs;
    prefs.setValue("pushToTalkKeyCode", qint64(135)); // Menu: a key that repeats
    X11PushToTalk source(&prefs);
    FnKeyService service(&source);
    QStringList events;
    bool busyAtPress = true;
    service.onFnDown = [&] {
        events << "down";
        // Work at the press keeps the thread from the release, as the first recording's module load does.
        if (std::exchange(busyAtPress, false))
            QThread::msleep(400);
    };
    service.onFnUp = [&] { events << "up"; };
    service.onFnTap = [&] { events << "tap"; };
    service.startMonitoring();
    QVERIFY(service.isMonitoring());

    // A tap: reported as one, at the release, even when that release is handled late.
    xdotool({"keydown", "135", "keyup", "135"});
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"down", "tap"}), kTimeout);
    QVERIFY(!busyAtPress);

    // A hold long enough for the server to repeat the key: one press, ended by the release.
    run("xset", {"r", "on"});
    run("xset", {"r", "rate", "150", "30"});
    RepeatWatcher watcher;
    QTRY_VERIFY_WITH_TIMEOUT(watcher.viewable(), kTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(watcher.focused(), kTimeout);
    events.clear();
    QList<quint64> seen;
    connect(&source, &PushToTalk::flagsChanged, this, [&](quint64 flags) { seen << flags; });
    xdotool({"keydown", "135"});
    QTRY_VERIFY_WITH_TIMEOUT((watcher.read(135), watcher.repeats >= 5), kTimeout);
    xdotool({"keyup", "135"});
    QTRY_COMPARE_WITH_TIMEOUT(events, (QStringList{"down", "up"}), kTimeout);
    QVERIFY(!service.isFnPressed());
    // The repeats never reached the talk key as releases: a trailing Shift press marks the end.
    xdotool({"key", "50"});
    const QList<quint64> expected{PushToTalk::talkKey, 0, PushToTalk::shift, 0};
    QTRY_COMPARE_WITH_TIMEOUT(seen, expected, kTimeout);
    QCoreApplication::processEvents();
    QCOMPARE(events, (QStringList{"down", "up"}));
    service.stopMonitoring();
}

void TstHotkeysX11::pushToTalkKeySetting_data()
{
    QTest::addColumn<QVariantMap>("settings");
    QTest::addColumn<QStringList>("keys"); // X key codes, each pressed and released in turn
    QTest::addColumn<QList<quint64>>("changes");
    QTest::addColumn<QString>("label");
    const quint64 talk = PushToTalk::talkKey, ctrl = PushToTalk::command;
    // Right Ctrl (105) is then only a modifier; the Menu key (135) is the one to hold.
    QTest::newRow("another key") << QVariantMap{{"pushToTalkKeyCode", qint64(135)}} << QStringList{"105", "135"}
                                 << QList<quint64>{ctrl, 0, talk, 0} << "Menu";
    // No input device here has an Fn key: the key setting still works.
    QTest::newRow("Fn opted in, no such device")
        << QVariantMap{{"pushToTalkFnKey", true}, {"pushToTalkKeyCode", qint64(135)}} << QStringList{"135"}
        << QList<quint64>{talk, 0} << "Menu";
    QTest::newRow("turned off") << QVariantMap{{"pushToTalkKeyCode", qint64(0)}} << QStringList{"105", "135"}
                                << QList<quint64>{ctrl, 0} << "";
}

void TstHotkeysX11::pushToTalkKeySetting()
{
    QFETCH(QVariantMap, settings);
    QFETCH(QStringList, keys);
    QFETCH(QList<quint64>, changes);
    QFETCH(QString, label);
    FakePreferences prefs;
    for (auto it = settings.begin(); it != settings.end(); ++it)
        prefs.setValue(it.key(), it.value());
    X11PushToTalk source(&prefs);
    QList<quint64> seen;
    connect(&source, &PushToTalk::flagsChanged, this, [&](quint64 flags) { seen << flags; });
    QVERIFY(source.start());
    QCOMPARE(source.keyLabel(), label);
    for (const QString &key : keys)
        xdotool({"key", key});
    // A trailing Shift press marks the end, so nothing that should not count can still be on its way.
    xdotool({"key", "50"});
    const QList<quint64> expected = changes + QList<quint64>{PushToTalk::shift, 0};
    QTRY_COMPARE_WITH_TIMEOUT(seen, expected, kTimeout);
}

QTEST_GUILESS_MAIN(TstHotkeysX11)
#include "tst_hotkeys_x11.moc"
