/*
 * Exercises shortcut storage and labels, key-code translation, global hot keys and hold-to-talk
 * against fakes of the platform, so no real key is grabbed. Table-driven cases put their rows in a
 * _data method, which Qt Test runs before the method of the same name and which that method reads
 * with QFETCH. A hot-key test presses a combination on the fake and then turns the event loop,
 * because callbacks arrive on a later turn. Hold-to-talk tests move a fake clock by hand, send
 * modifier flags and compare the recorded event strings. Test methods build their own fakes and do
 * not depend on one another's order.
 */
#include "LogCapture.h"
#include "input/FnKeyService.h"
#include "input/HotkeyService.h"
#include "input/KeyboardShortcut.h"
#include "platform/PushToTalkTracker.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakePushToTalk.h"
#include "platform/linux/EvdevFnReader.h"
#include "platform/linux/StoredKeyCodes.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <linux/input-event-codes.h>

// Lets the enum travel in a QVariant, which is how the data tables hold a HotkeyType column. It
// has to stand at global scope and before the type is first used as a column.
Q_DECLARE_METATYPE(HotkeyType)

namespace {
// These bits carry the names of the stored format, not of the Linux keys: kControl is ⌃ in
// displayString() but Super in the service's label(), and kCmd is Ctrl there. In stored JSON
// kControl is 4096 and kOption is 2048.
constexpr quint32 kControl = KeyboardShortcut::controlKey;
constexpr quint32 kCmd = KeyboardShortcut::cmdKey;
constexpr quint32 kOption = KeyboardShortcut::optionKey;
constexpr quint32 kShift = KeyboardShortcut::shiftKey;

// The numbers are stored key codes, which follow neither evdev nor X numbering: G is 5 here, while
// storedToX_data() expects X keycode 42 for it.
const KeyboardShortcut superG{5, kControl};
const KeyboardShortcut superT{17, kControl};
const KeyboardShortcut superK{40, kControl};
} // namespace

// Qt Test finds the tests through the private slots. A slot ending in _data is not a test itself;
// its name must stay its partner's name plus _data, or the partner runs without rows and its
// QFETCH fails. As the Q_OBJECT class is defined in a .cpp file, the .moc include has to follow
// it.
class TstShortcuts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void defaults_data();
    void defaults();
    void loadStored_data();
    void loadStored();
    void saveLoadRoundTrip();
    void displayString_data();
    void displayString();
    void hotkeyTypeIds();
    void storedToX_data();
    void storedToX();
    void everyNamedKeyHasItsOwnXKey();

    void pressRunsCallbackOnLaterTurn();
    void refusalKeepsOldKey_data();
    void refusalKeepsOldKey();
    void batchUpdateIndependentOfOrder_data();
    void batchUpdateIndependentOfOrder();
    void updateAfterFailureRegisters();
    void handlerInstallFailure();
    void updateWithoutCallbackGrabsNothing();
    void sameCombinationOnTwoSlots();
    void reregisterUnchangedKeepsGrab();
    void unknownIdsAndSignature();
    void unregisterBeforeDelivery();
    void builtInShortcutsLoadedAtCreation();
    void linuxLabels_data();
    void linuxLabels();

    void fnHold_data();
    void fnHold();
    void fnHoldTimedByTheEvents_data();
    void fnHoldTimedByTheEvents();
    void fnMonitoringLifecycle();
    void pushToTalkTracker_data();
    void pushToTalkTracker();
    void evdevFnDecoding_data();
    void evdevFnDecoding();
    void evdevFnCapability_data();
    void evdevFnCapability();
};

// --- Shortcut model -------------------------------------------------------------------------

void TstShortcuts::defaults_data()
{
    QTest::addColumn<HotkeyType>("slot");
    QTest::addColumn<QString>("key");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("label");
    QTest::newRow("improve") << HotkeyType::textImprovement << "customKeyboardShortcut" << 5u << kControl << "⌃G";
    QTest::newRow("translate") << HotkeyType::translation << "translationKeyboardShortcut" << 17u << kControl << "⌃T";
    QTest::newRow("enhance") << HotkeyType::textEnhancement << "enhancementKeyboardShortcut" << 15u << kControl << "⌃R";
    QTest::newRow("ask AI") << HotkeyType::askAI << "askAIKeyboardShortcut" << 38u << kControl << "⌃J";
    QTest::newRow("tts") << HotkeyType::textToSpeech << "ttsKeyboardShortcut" << 35u << kControl << "⌃P";
    QTest::newRow("todos") << HotkeyType::extractTodos << "todoKeyboardShortcut" << 37u << kControl << "⌃L";
    QTest::newRow("stt") << HotkeyType::speechToText << "sttKeyboardShortcut" << 2u << kControl << "⌃D";
    // Key code 0 is the letter A, so a zero code is a real key and cannot double as a mark for a
    // missing shortcut.
    QTest::newRow("screenshot") << HotkeyType::screenshotAI << "screenshotAIKeyboardShortcut" << 0u << (kControl | kCmd)
                                << "⌃⌘A";
}

void TstShortcuts::defaults()
{
    QFETCH(HotkeyType, slot);
    QFETCH(QString, key);
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, label);

    FakePreferences prefs;
    // The store is empty here, so load() has to fall back to the slot's own default.
    const KeyboardShortcut loaded = KeyboardShortcut::load(slot, &prefs);
    // The extra parentheses keep the comma inside the braces from being read as a macro argument
    // separator.
    QCOMPARE(loaded, (KeyboardShortcut{keyCode, modifiers}));
    QCOMPARE(loaded.displayString(), label);
    QCOMPARE(KeyboardShortcut::defaultsKey(slot), key);
    QCOMPARE(prefs.writeCount, 0); // nothing written back

    // A save lands under the slot's own key and nowhere else.
    KeyboardShortcut::save(slot, {40, kOption}, &prefs);
    QCOMPARE(prefs.keys(), QStringList{key});
}

void TstShortcuts::loadStored_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<KeyboardShortcut>("expected");
    // The tts default is the result expected for unusable input. Its key code 35 differs from the
    // 5 in the bad rows, so a record accepted by half would show up.
    const KeyboardShortcut tts{35, kControl};
    QTest::newRow("absent") << QVariant() << tts;
    QTest::newRow("not JSON") << QVariant(QByteArray("not json")) << tts;
    QTest::newRow("JSON array") << QVariant(QByteArray("[5, 4096]")) << tts;
    // A record counts as a whole: the valid key code 5 is dropped along with the missing modifiers
    // instead of being paired with default ones.
    QTest::newRow("missing modifiers") << QVariant(QByteArray(R"({"keyCode":5})")) << tts;
    QTest::newRow("negative") << QVariant(QByteArray(R"({"keyCode":-1,"modifiers":4096})")) << tts;
    // 4294967296 is 2^32, one above the quint32 range, so it has to be rejected before narrowing.
    // The row of largest values holds the upper limit that is still accepted.
    QTest::newRow("too large") << QVariant(QByteArray(R"({"keyCode":5,"modifiers":4294967296})")) << tts;
    QTest::newRow("fraction") << QVariant(QByteArray(R"({"keyCode":5.5,"modifiers":4096})")) << tts;
    QTest::newRow("number as text") << QVariant(QByteArray(R"({"keyCode":"5","modifiers":4096})")) << tts;
    // The same JSON would be accepted as a QByteArray. Here it is a QString, and the type of the
    // stored value alone sends it to the default.
    QTest::newRow("stored as text, not data") << QVariant(QStringLiteral(R"({"keyCode":5,"modifiers":4096})")) << tts;
    QTest::newRow("extra member, other order")
        << QVariant(QByteArray(R"({"modifiers":2048,"name":"x","keyCode":40})")) << KeyboardShortcut{40, kOption};
    // Zero modifiers are a legal value, unlike an absent member.
    QTest::newRow("no modifiers") << QVariant(QByteArray(R"({"keyCode":5,"modifiers":0})")) << KeyboardShortcut{5, 0};
    QTest::newRow("largest values") << QVariant(QByteArray(R"({"keyCode":4294967295,"modifiers":4294967295})"))
                                    << KeyboardShortcut{0xffffffffu, 0xffffffffu};
}

void TstShortcuts::loadStored()
{
    QFETCH(QVariant, stored);
    QFETCH(KeyboardShortcut, expected);
    FakePreferences prefs;
    // An invalid QVariant marks the absent row. Nothing is stored then, so the row covers a
    // missing key and not a key with an empty value.
    if (stored.isValid())
        prefs.setValue(QStringLiteral("ttsKeyboardShortcut"), stored);
    QCOMPARE(KeyboardShortcut::loadTTSShortcut(&prefs), expected);
}

void TstShortcuts::saveLoadRoundTrip()
{
    FakePreferences prefs;
    // None of the three equals the slot's default of key 0 with control and command, so a load
    // that fell back to the default would fail the comparison. {0, 0} shows that zeros survive,
    // and 0xffffffff that the top of the quint32 range does.
    for (const KeyboardShortcut s : {KeyboardShortcut{0, 0}, KeyboardShortcut{96, kControl | kOption | kShift | kCmd},
                                     KeyboardShortcut{0xffffffffu, 0x1234567u}}) {
        KeyboardShortcut::saveScreenshotAIShortcut(s, &prefs);
        QCOMPARE(KeyboardShortcut::loadScreenshotAIShortcut(&prefs), s);
        const QJsonObject o = QJsonDocument::fromJson(*prefs.dataValue("screenshotAIKeyboardShortcut")).object();
        // QJsonObject returns its keys sorted, so the list is alphabetical whatever order they
        // were written in. The comparison also rules out a third member.
        QCOMPARE(o.keys(), (QStringList{"keyCode", "modifiers"}));
        // Compared as double because 0xffffffff does not fit an int, while a double holds every
        // 32-bit integer exactly.
        QCOMPARE(o.value("keyCode").toDouble(), double(s.keyCode));
    }
}

void TstShortcuts::displayString_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("label");
    // Symbols come out in the fixed order ⌃⌥⇧⌘, followed by the key's name; the bit mask itself
    // carries no order.
    QTest::newRow("control command A") << 0u << (kCmd | kControl) << "⌃⌘A";
    QTest::newRow("all four, F5") << 96u << (kCmd | kShift | kOption | kControl) << "⌃⌥⇧⌘F5";
    // Code 50 is a physical key, which storedToX_data() maps to KEY_GRAVE, but it has no name. The
    // label therefore stops after the modifiers, and is empty when there are none.
    QTest::newRow("unknown key with control") << 50u << kControl << "⌃";
    QTest::newRow("unknown key, no modifiers") << 50u << 0u << "";
    QTest::newRow("key alone") << 5u << 0u << "G";
    // Bits outside the four known modifiers are skipped: control with 0x1 and 0x400 added still
    // reads ⌃G.
    QTest::newRow("other bits not labelled") << 5u << (kControl | 0x1u | 0x400u) << "⌃G";
    QTest::newRow("space") << 49u << kOption << "⌥Space";
    QTest::newRow("return") << 36u << kShift << "⇧↩";
    QTest::newRow("tab delete escape") << 48u << kCmd << "⌘⇥";
    QTest::newRow("delete") << 51u << kCmd << "⌘⌫";
    QTest::newRow("escape") << 53u << kCmd << "⌘⎋";
    QTest::newRow("arrows") << 126u << kControl << "⌃↑";
    QTest::newRow("digit 5") << 23u << kControl << "⌃5";
    QTest::newRow("F12") << 111u << 0u << "F12";
}

void TstShortcuts::displayString()
{
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, label);
    QCOMPARE((KeyboardShortcut{keyCode, modifiers}).displayString(), label);
}

void TstShortcuts::hotkeyTypeIds()
{
    // Sweeps the raw numbers instead of trying the known ones, so an id accepted outside the list
    // is found too, such as 9 or 100 in the gap between built-in and custom slots. The bound of
    // 300 leaves room past the last id, 110.
    QList<quint32> accepted;
    for (quint32 raw = 0; raw < 300; ++raw) {
        if (const auto t = Hotkey::fromRawValue(raw)) {
            QCOMPARE(Hotkey::rawValue(*t), raw);
            accepted << raw;
        }
    }
    QCOMPARE(accepted, (QList<quint32>{1, 2, 3, 4, 5, 6, 7, 8, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110}));
    QCOMPARE(Hotkey::allTypes().size(), size_t(18));
    QCOMPARE(Hotkey::signature, 0x5156484Bu); // "QVHK"
    QCOMPARE(QByteArray(Hotkey::name(HotkeyType::customShortcut10)), QByteArray("customShortcut10"));
    // customSlot() counts from zero while the names count from one, so index 3 gives
    // customShortcut4.
    QCOMPARE(Hotkey::customSlot(3), HotkeyType::customShortcut4);
}

void TstShortcuts::storedToX_data()
{
    QTest::addColumn<quint32>("stored");
    QTest::addColumn<int>("evdev");
    QTest::addColumn<int>("x");
    // An X keycode is the evdev code plus 8: KEY_A is 30, so X sees 38, and KEY_G is 34, so X sees
    // 42.
    QTest::newRow("A") << 0u << KEY_A << 38;
    QTest::newRow("G") << 5u << KEY_G << 42;
    QTest::newRow("S") << 1u << KEY_S << 39;
    QTest::newRow("Z") << 6u << KEY_Z << 52;
    QTest::newRow("0") << 29u << KEY_0 << 19;
    QTest::newRow("Return") << 36u << KEY_ENTER << 36;
    QTest::newRow("Space") << 49u << KEY_SPACE << 65;
    QTest::newRow("Delete is Backspace") << 51u << KEY_BACKSPACE << 22;
    QTest::newRow("Escape") << 53u << KEY_ESC << 9;
    QTest::newRow("F1") << 122u << KEY_F1 << 67;
    QTest::newRow("F12") << 111u << KEY_F12 << 96;
    QTest::newRow("Left") << 123u << KEY_LEFT << 113;
    QTest::newRow("grave") << 50u << KEY_GRAVE << 49;
    // A stored code with no counterpart yields 0 in both numberings. The X result is 0 and not 0 +
    // 8, which keeps it apart from a real keycode.
    QTest::newRow("Fn is no key") << 63u << 0 << 0;
    QTest::newRow("Command is no key") << 55u << 0 << 0;
    QTest::newRow("out of range") << 1000u << 0 << 0;
}

void TstShortcuts::storedToX()
{
    QFETCH(quint32, stored);
    QFETCH(int, evdev);
    QFETCH(int, x);
    QCOMPARE(StoredKeyCodes::evdevCode(stored), evdev);
    QCOMPARE(int(StoredKeyCodes::xKeycode(stored)), x);
}

// Walks the stored codes 0 to 127 and, for those with a display name, demands an X keycode that no
// earlier one has used. A shared keycode would make two different shortcuts grab the same physical
// key.
void TstShortcuts::everyNamedKeyHasItsOwnXKey()
{
    QSet<int> seen;
    for (quint32 code = 0; code < 128; ++code) {
        if (!KeyboardShortcut::keyName(code))
            continue;
        const int x = StoredKeyCodes::xKeycode(code);
        // X keycodes start at 8, so this also catches the 0 that stands for an unmapped key. The
        // message carries the stored code, since a loop has no row name to tell which key failed.
        QVERIFY2(x >= 8, qPrintable(QString::number(code)));
        QVERIFY2(!seen.contains(x), qPrintable(QString::number(code)));
        seen.insert(x);
    }
    // A fixed count fails when a key gains or loses its name, and keeps the loop from passing
    // without having checked a single key.
    QCOMPARE(seen.size(), 57);
}

// --- Hot-key service against the fake ---------------------------------------------------------

namespace {
// The service is built from the addresses of the two fakes, so they have to be declared before it.
// Destruction runs in reverse, and the fakes outlive the service.
struct HotkeyFixture {
    FakePreferences prefs;
    FakeHotKeys keys;
    HotkeyService service{&keys, &prefs};
    QMap<HotkeyType, int> fired;

    HotkeyServiceProtocol::Callback counter(HotkeyType slot)
    {
        // The callback captures the fixture by pointer, so the fixture must stay in place while
        // the callback is registered. The first call creates the slot's entry at 0 and raises it
        // to 1; fired.value() reads 0 for a slot that has not fired.
        return [this, slot] { ++fired[slot]; };
    }
};

// Runs fn and hands back the HotkeyError it throws, so a test can inspect status, holder and
// message, which QVERIFY_THROWS_EXCEPTION does not give it.
HotkeyError expectHotkeyError(const std::function<void()> &fn)
{
    try {
        fn();
    } catch (const HotkeyError &e) {
        return e;
    }
    // QVERIFY and QFAIL contain a plain return and do not compile in a function that returns a
    // value. qFatal() ends the whole run instead, so no made-up error reaches the caller.
    qFatal("no HotkeyError thrown");
}
} // namespace

void TstShortcuts::pressRunsCallbackOnLaterTurn()
{
    LogCapture logs;
    HotkeyFixture f;
    f.service.registerHotkey(HotkeyType::textImprovement, superG, f.counter(HotkeyType::textImprovement));
    QVERIFY(f.service.isRegistered(HotkeyType::textImprovement));
    // The message names the slot but has <private> where the combination would stand.
    QVERIFY(logs.contains("Global hotkey registered successfully: textImprovement (<private>)"));

    QVERIFY(f.keys.press(5, kControl));
    QCOMPARE(f.fired.value(HotkeyType::textImprovement), 0); // not inside the system's handler
    // Turns the event loop until the count matches or the timeout ends. The extra processEvents()
    // below then shows that one press is not delivered twice.
    QTRY_COMPARE(f.fired.value(HotkeyType::textImprovement), 1);
    QVERIFY(logs.contains("Hotkey triggered: textImprovement"));
    QCoreApplication::processEvents();
    QCOMPARE(f.fired.value(HotkeyType::textImprovement), 1);
}

void TstShortcuts::refusalKeepsOldKey_data()
{
    QTest::addColumn<bool>("ours");
    QTest::addColumn<QString>("description");
    QTest::newRow("another program holds it")
        << false << "Failed to register global hotkey (error 10). It may be in use by another application.";
    QTest::newRow("another slot of ours holds it") << true << "This shortcut is already used by Translate Text.";
}

void TstShortcuts::refusalKeepsOldKey()
{
    QFETCH(bool, ours);
    QFETCH(QString, description);
    LogCapture logs;
    HotkeyFixture f;
    f.service.registerHotkey(HotkeyType::textImprovement, superG, f.counter(HotkeyType::textImprovement));
    // Both branches make Super+K unavailable, by different routes: a slot of this service holds
    // it, or the fake answers with status 10 as if another program did. Status, holder and message
    // differ accordingly.
    if (ours)
        f.service.registerHotkey(HotkeyType::translation, superK, f.counter(HotkeyType::translation));
    else
        f.keys.refused[{40, kControl}] = 10;

    const HotkeyError e = expectHotkeyError([&] { f.service.updateShortcut(HotkeyType::textImprovement, superK); });
    QCOMPARE(e.errorCase(), HotkeyError::registrationFailed);
    QCOMPARE(e.status(), ours ? HotKeys::statusAlreadyRegistered : 10);
    QCOMPARE(e.heldBy(), ours ? std::optional<HotkeyType>(HotkeyType::translation) : std::nullopt);
    QCOMPARE(e.errorDescription(), description); // our own holder is named, not blamed on another program
    // After a refusal the service gives two answers: refusedShortcut() is the combination that was
    // asked for, Super+K, and shortcut() is the one still in force, Super+G.
    QCOMPARE(f.service.refusedShortcut(HotkeyType::textImprovement), std::optional<KeyboardShortcut>(superK));
    QVERIFY(logs.contains(QStringLiteral("Failed to register textImprovement hotkey: %1").arg(e.status())));
    // The slot keeps its grab through the refused update, so no unregistration may be reported for
    // it.
    QVERIFY(!logs.contains("Hotkey unregistered: textImprovement"));
    // The old combination still fires its own action.
    QVERIFY(f.service.isRegistered(HotkeyType::textImprovement));
    QCOMPARE(f.service.shortcut(HotkeyType::textImprovement), superG);
    QVERIFY(f.keys.press(5, kControl));
    QTRY_COMPARE(f.fired.value(HotkeyType::textImprovement), 1);
    if (ours) {
        QVERIFY(f.keys.press(40, kControl));
        QTRY_COMPARE(f.fired.value(HotkeyType::translation), 1);
        // Super+K belongs to translation here, so the improve count has to stay at 1.
        QCOMPARE(f.fired.value(HotkeyType::textImprovement), 1);
    }
}

void TstShortcuts::batchUpdateIndependentOfOrder_data()
{
    using Changes = QList<QPair<HotkeyType, KeyboardShortcut>>;
    QTest::addColumn<Changes>("changes");
    QTest::addColumn<bool>("systemRefusesSuperJ");
    QTest::addColumn<QList<HotkeyType>>("refused");
    QTest::addColumn<KeyboardShortcut>("improveAfter");
    QTest::addColumn<KeyboardShortcut>("translateAfter");
    const KeyboardShortcut superJ{38, kControl};
    // Before: improve on Super+K, translate on Super+G.
    QTest::newRow("improve first takes the key translate gives up")
        << Changes{{HotkeyType::textImprovement, superG}, {HotkeyType::translation, superT}} << false
        << QList<HotkeyType>{} << superG << superT;
    // Improve wants Super+G while translate still holds it. Applied one by one, the changes would
    // refuse improve in the order above but succeed in this one, so the batch has to be judged as
    // a whole.
    QTest::newRow("translate first")
        << Changes{{HotkeyType::translation, superT}, {HotkeyType::textImprovement, superG}} << false
        << QList<HotkeyType>{} << superG << superT;
    // One slot's refusal does not hold back another whose new key is free: improve stays on
    // Super+K while translate moves to Super+T.
    QTest::newRow("a refused slot keeps its old key, the others move")
        << Changes{{HotkeyType::textImprovement, superJ}, {HotkeyType::translation, superT}} << true
        << QList<HotkeyType>{HotkeyType::textImprovement} << superK << superT;
    // Improve cannot get Super+J and has to stay on Super+K, the very key translate asks for.
    // Translate is then refused in turn and stays on Super+G. Both slots are reported, in the
    // order of the changes.
    QTest::newRow("old key taken by another slot: nothing moves")
        << Changes{{HotkeyType::translation, superK}, {HotkeyType::textImprovement, superJ}} << true
        << QList<HotkeyType>{HotkeyType::translation, HotkeyType::textImprovement} << superK << superG;
}

void TstShortcuts::batchUpdateIndependentOfOrder()
{
    using Changes = QList<QPair<HotkeyType, KeyboardShortcut>>;
    // The local alias is needed because the commas in the full type would split the macro's
    // arguments.
    QFETCH(Changes, changes);
    QFETCH(bool, systemRefusesSuperJ);
    QFETCH(QList<HotkeyType>, refused);
    QFETCH(KeyboardShortcut, improveAfter);
    QFETCH(KeyboardShortcut, translateAfter);
    HotkeyFixture f;
    f.service.registerHotkey(HotkeyType::textImprovement, superK, f.counter(HotkeyType::textImprovement));
    f.service.registerHotkey(HotkeyType::translation, superG, f.counter(HotkeyType::translation));
    if (systemRefusesSuperJ)
        f.keys.refused[{38, kControl}] = 10;

    // Refusals come back as a list of pairs here, where updateShortcut() throws. The loop below
    // compares just the slots.
    const auto result = f.service.updateShortcuts(changes);
    QList<HotkeyType> got;
    for (const auto &r : result)
        got << r.first;
    QCOMPARE(got, refused);
    // Each slot fires on the key it reports, and only there.
    QCOMPARE(f.service.shortcut(HotkeyType::textImprovement), improveAfter);
    QCOMPARE(f.service.shortcut(HotkeyType::translation), translateAfter);
    // Two slots must mean two live grabs. An old combination left grabbed, or a slot that lost its
    // key, would change the number.
    QCOMPARE(f.keys.live.size(), 2);
    QVERIFY(f.keys.press(improveAfter.keyCode, improveAfter.modifiers));
    QTRY_COMPARE(f.fired.value(HotkeyType::textImprovement), 1);
    QVERIFY(f.keys.press(translateAfter.keyCode, translateAfter.modifiers));
    QTRY_COMPARE(f.fired.value(HotkeyType::translation), 1);
    QCOMPARE(f.fired.value(HotkeyType::textImprovement), 1);
}

void TstShortcuts::updateAfterFailureRegisters()
{
    HotkeyFixture f;
    // The refusal is set up before the first registration, so the slot has no earlier key to fall
    // back on, unlike in refusalKeepsOldKey().
    f.keys.refused[{5, kControl}] = 10;
    QVERIFY_THROWS_EXCEPTION(HotkeyError, f.service.registerHotkey(HotkeyType::textImprovement, superG,
                                                                   f.counter(HotkeyType::textImprovement)));

    // An update to another refused combination reports it, never a silent success.
    f.keys.refused[{40, kControl}] = 10;
    QVERIFY_THROWS_EXCEPTION(HotkeyError, f.service.updateShortcut(HotkeyType::textImprovement, superK));

    // An update to a free combination registers it with the callback given at start-up.
    f.service.updateShortcut(HotkeyType::textImprovement, superT);
    QVERIFY(f.service.isRegistered(HotkeyType::textImprovement));
    QCOMPARE(f.service.shortcut(HotkeyType::textImprovement), superT);
    QVERIFY(f.keys.press(17, kControl));
    QTRY_COMPARE(f.fired.value(HotkeyType::textImprovement), 1);
}

void TstShortcuts::handlerInstallFailure()
{
    LogCapture logs;
    HotkeyFixture f;
    // A failed install is an error case of its own, apart from a refused combination, and carries
    // the status the fake returned, 3.
    f.keys.installStatus = 3;
    const HotkeyError e = expectHotkeyError([&] { f.service.registerHotkey(HotkeyType::askAI, superK, [] {}); });
    QCOMPARE(e, HotkeyError(HotkeyError::handlerInstallFailed, 3));
    QVERIFY(logs.contains("Failed to install event handler: 3"));
    // The handler is installed before the first grab, so a failed install leaves no register call
    // behind.
    QVERIFY(f.keys.calls.isEmpty());

    // Once the install can succeed, a plain update is enough: it tries the install again and uses
    // the callback handed over in the failed registration.
    f.keys.installStatus = 0;
    f.service.updateShortcut(HotkeyType::askAI, superK);
    QVERIFY(f.service.isRegistered(HotkeyType::askAI));
}

void TstShortcuts::updateWithoutCallbackGrabsNothing()
{
    LogCapture logs;
    HotkeyFixture f;
    // A new service: no action is bound to the slot yet.
    f.service.updateShortcut(HotkeyType::askAI, superK);
    QCOMPARE(f.service.shortcut(HotkeyType::askAI), superK);
    QVERIFY(!f.service.isRegistered(HotkeyType::askAI));
    // The combination is recorded but not grabbed. A grabbed key without an action would be taken
    // from other programs and do nothing.
    QVERIFY(f.keys.calls.isEmpty());
    QVERIFY(logs.messages("hotkey").isEmpty());
    // After an unregistration the callback is gone too.
    f.service.registerHotkey(HotkeyType::translation, superT, f.counter(HotkeyType::translation));
    f.service.unregisterHotkey(HotkeyType::translation);
    // Drops the calls and messages of the registration and its release, so the checks below see
    // what the update alone did.
    f.keys.calls.clear();
    logs.clear();
    f.service.updateShortcut(HotkeyType::translation, superG);
    QVERIFY(!f.service.isRegistered(HotkeyType::translation));
    QVERIFY(f.keys.calls.isEmpty());
    QVERIFY(f.keys.live.isEmpty());
    QVERIFY(logs.messages("hotkey").isEmpty()); // no success reported for a grab that never happened

    // Binding an action later grabs the recorded combination.
    f.service.registerHotkey(HotkeyType::askAI, f.service.shortcut(HotkeyType::askAI), f.counter(HotkeyType::askAI));
    QVERIFY(f.keys.press(40, kControl));
    QTRY_COMPARE(f.fired.value(HotkeyType::askAI), 1);
}

void TstShortcuts::sameCombinationOnTwoSlots()
{
    HotkeyFixture f;
    f.service.registerHotkey(HotkeyType::textImprovement, superG, f.counter(HotkeyType::textImprovement));
    const HotkeyError e = expectHotkeyError([&] {
        f.service.registerHotkey(HotkeyType::customShortcut1, superG, f.counter(HotkeyType::customShortcut1));
    });
    QCOMPARE(e.errorCase(), HotkeyError::registrationFailed);
    QCOMPARE(e.status(), HotKeys::statusAlreadyRegistered);
    QVERIFY(!f.service.isRegistered(HotkeyType::customShortcut1));
    QCOMPARE(f.service.refusedShortcut(HotkeyType::customShortcut1), std::optional<KeyboardShortcut>(superG));

    // Releasing the refused slot leaves the first one's hot key alone, and forgets the refusal.
    QSignalSpy refusals(&f.service, &HotkeyService::refusalsChanged);
    f.service.unregisterHotkey(HotkeyType::customShortcut1);
    QVERIFY(!f.service.refusedShortcut(HotkeyType::customShortcut1));
    QCOMPARE(refusals.count(), 1);
    QVERIFY(f.keys.press(5, kControl));
    QTRY_COMPARE(f.fired.value(HotkeyType::textImprovement), 1);
    QCOMPARE(f.fired.value(HotkeyType::customShortcut1), 0);

    // Refused again, then registered on a free key: nothing is left refused.
    expectHotkeyError([&] { f.service.registerHotkey(HotkeyType::customShortcut1, superG, {}); });
    f.service.registerHotkey(HotkeyType::customShortcut1, superK, {});
    QVERIFY(!f.service.refusedShortcut(HotkeyType::customShortcut1));
    QCOMPARE(refusals.count(), 3);
}

void TstShortcuts::reregisterUnchangedKeepsGrab()
{
    HotkeyFixture f;
    f.service.registerHotkey(HotkeyType::customShortcut2, superK, f.counter(HotkeyType::customShortcut2));
    int second = 0;
    f.service.registerHotkey(HotkeyType::customShortcut2, superK, [&] { ++second; });
    // A single register call shows that the second registration swapped the callback without
    // releasing and grabbing the key again, which would give another program a moment to take it.
    QCOMPARE(f.keys.calls, QStringList{"register:40/4096"});

    QVERIFY(f.keys.press(40, kControl));
    QTRY_COMPARE(second, 1);
    QCOMPARE(f.fired.value(HotkeyType::customShortcut2), 0);
}

void TstShortcuts::unknownIdsAndSignature()
{
    LogCapture logs;
    HotkeyFixture f;
    f.service.registerHotkey(HotkeyType::screenshotAI, {0, kControl | kCmd}, f.counter(HotkeyType::screenshotAI));
    // 9 and 111 lie just past the two id ranges, 1 to 8 and 101 to 110, so they are logged and
    // start no callback.
    f.keys.deliver({Hotkey::signature, 9});
    f.keys.deliver({Hotkey::signature, 111});
    QVERIFY(logs.contains("Unknown hotkey ID: 9"));
    QVERIFY(logs.contains("Unknown hotkey ID: 111"));
    // The id 8 is screenshotAI. The slot is chosen by that number, so this delivery still runs the
    // callback although its signature differs.
    f.keys.deliver({0x41424344, 8}); // another signature, same number
    QTRY_COMPARE(f.fired.value(HotkeyType::screenshotAI), 1);

    // An idle slot's unregistration is silent.
    logs.clear();
    f.service.unregisterHotkey(HotkeyType::customShortcut5);
    QVERIFY(logs.messages("hotkey").isEmpty());
}

void TstShortcuts::unregisterBeforeDelivery()
{
    LogCapture logs;
    HotkeyFixture f;
    f.service.registerHotkey(HotkeyType::extractTodos, superK, f.counter(HotkeyType::extractTodos));
    QVERIFY(f.keys.press(40, kControl));
    // The press has been accepted but the event loop has not turned yet. When the pending delivery
    // arrives, it has to find the slot released and run nothing.
    f.service.unregisterHotkey(HotkeyType::extractTodos);
    QVERIFY(logs.contains("Hotkey unregistered: extractTodos"));
    QCoreApplication::processEvents();
    QCOMPARE(f.fired.value(HotkeyType::extractTodos), 0);

    f.service.registerHotkey(HotkeyType::extractTodos, superK, f.counter(HotkeyType::extractTodos));
    // Beyond releasing the grabs, unregisterAll() takes out the event handler too.
    f.service.unregisterAll();
    QVERIFY(logs.contains("All global hotkeys unregistered"));
    QVERIFY(f.keys.live.isEmpty());
    QVERIFY(!f.keys.handlerInstalled);
}

void TstShortcuts::builtInShortcutsLoadedAtCreation()
{
    FakePreferences prefs;
    // Saved before the service exists, because the stored shortcuts are read at construction.
    // Improve has nothing stored and so gets its default, Super+G.
    KeyboardShortcut::saveSTTShortcut(superK, &prefs);
    FakeHotKeys keys;
    HotkeyService service(&keys, &prefs);
    QCOMPARE(service.shortcut(HotkeyType::speechToText), superK);
    QCOMPARE(service.shortcut(HotkeyType::textImprovement), superG);
    QVERIFY(keys.calls.isEmpty()); // loading registers nothing
}

void TstShortcuts::linuxLabels_data()
{
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("layoutName");
    QTest::addColumn<QString>("label");
    // Control, command, option and shift read Super, Ctrl, Alt and Shift, joined in that order
    // with plus signs. Keys shown as symbols by displayString() are spelled out: ↩ becomes Return.
    QTest::newRow("Super+G") << 5u << kControl << "" << "Super+G";
    QTest::newRow("Super+Ctrl+A") << 0u << (kControl | kCmd) << "" << "Super+Ctrl+A";
    QTest::newRow("all four") << 96u << (kControl | kCmd | kOption | kShift) << "" << "Super+Ctrl+Alt+Shift+F5";
    QTest::newRow("symbol keys in words") << 36u << kOption << "" << "Alt+Return";
    QTest::newRow("arrow") << 123u << kShift << "" << "Shift+Left";
    // A label supplied by the platform wins over the built-in name, so key code 5 reads П instead
    // of G.
    QTest::newRow("layout's own name") << 5u << kControl << "П" << "Super+П";
    // Without a key name the label ends at the last modifier and leaves no trailing plus sign.
    QTest::newRow("unnamed key") << 50u << kCmd << "" << "Ctrl";
}

void TstShortcuts::linuxLabels()
{
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, layoutName);
    QFETCH(QString, label);
    HotkeyFixture f;
    // An empty column means the fake gets no label for this key at all, rather than an empty one.
    if (!layoutName.isEmpty())
        f.keys.labels[keyCode] = layoutName;
    QCOMPARE(f.service.label(KeyboardShortcut{keyCode, modifiers}), label);
}

// --- Hold-to-talk -----------------------------------------------------------------------------

namespace {
using Steps = QList<QPair<int, quint64>>; // (ms to wait first, flags)
constexpr quint64 FN = PushToTalk::talkKey;
constexpr quint64 SHIFT = PushToTalk::shift;
constexpr quint64 CMD = PushToTalk::command;

// Clock, source and service are built on one another, so their order of declaration matters. The
// constructor hooks up the callbacks and starts monitoring, which lets a test send flags right
// away.
struct FnFixture {
    FakeClock clock;
    FakePushToTalk source{&clock};
    FnKeyService service{&source};
    QStringList events;

    FnFixture()
    {
        // Events are stamped with the fake clock when they are handled, which makes the expected
        // strings exact.
        service.onFnDown = [this] { events << QStringLiteral("down@%1").arg(clock.monotonicMs()); };
        service.onFnUp = [this] { events << QStringLiteral("up@%1").arg(clock.monotonicMs()); };
        service.onFnTap = [this] { events << QStringLiteral("tap@%1").arg(clock.monotonicMs()); };
        service.startMonitoring();
    }
    // Flags are the complete set held, not a change: {50, FN | CMD} means both are down 50 ms
    // after the previous step. The clock moves before the flags are sent, and events are processed
    // before the next step, so the stamps belong to their own step.
    void run(const Steps &steps)
    {
        for (const auto &[ms, flags] : steps) {
            clock.advance(std::chrono::milliseconds(ms));
            source.send(flags);
            QCoreApplication::processEvents();
        }
    }
};
} // namespace

void TstShortcuts::fnHold_data()
{
    QTest::addColumn<Steps>("steps");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<bool>("pressedAfter");
    QTest::newRow("held 0.5 s") << Steps{{0, FN}, {500, 0}} << QStringList{"down@0", "up@500"} << false;
    QTest::newRow("held 0.1 s") << Steps{{0, FN}, {100, 0}} << QStringList{"down@0", "tap@100"} << false;
    // The minimum of 150 ms is inclusive: a release at 150 reports up, one at 149 a tap. Down is
    // reported at once in both cases, before the length of the hold is known.
    QTest::newRow("exactly the minimum") << Steps{{0, FN}, {150, 0}} << QStringList{"down@0", "up@150"} << false;
    QTest::newRow("just under") << Steps{{0, FN}, {149, 0}} << QStringList{"down@0", "tap@149"} << false;
    QTest::newRow("still held") << Steps{{0, FN}, {900, FN}} << QStringList{"down@0"} << true;
    QTest::newRow("short then long hold")
        << Steps{{0, FN}, {100, 0}, {10, FN}, {200, 0}} << QStringList{"down@0", "tap@100", "down@110", "up@310"} << false;
    // Fn goes down at 0 but does not count while Shift is held. The press starts at 300, when Fn
    // is alone, so the release at 400 makes a 100 ms tap; counted from 0 it would have been a
    // hold.
    QTest::newRow("pressed while Shift held, counted from Shift's release")
        << Steps{{0, SHIFT}, {0, SHIFT | FN}, {300, FN}, {100, 0}} << QStringList{"down@300", "tap@400"} << false;
    // A modifier that joins a running hold changes nothing: the time still counts from 0, so the
    // release at 200 reports up.
    QTest::newRow("Command pressed and released during the hold")
        << Steps{{0, FN}, {50, FN | CMD}, {50, FN}, {100, 0}} << QStringList{"down@0", "up@200"} << false;
    // Fn goes up at 100 while Command is still down, and that ends the press: 100 ms is a tap.
    // Command's own release at 200 reports nothing.
    QTest::newRow("Command released before Fn")
        << Steps{{0, FN}, {50, FN | CMD}, {50, CMD}, {100, 0}} << QStringList{"down@0", "tap@100"} << false;
    QTest::newRow("release without press") << Steps{{0, 0}, {0, SHIFT}} << QStringList{} << false;
}

void TstShortcuts::fnHold()
{
    QFETCH(Steps, steps);
    QFETCH(QStringList, events);
    QFETCH(bool, pressedAfter);
    FnFixture f;
    f.run(steps);
    QCOMPARE(f.events, events);
    QCOMPARE(f.service.isFnPressed(), pressedAfter);
}

void TstShortcuts::fnHoldTimedByTheEvents_data()
{
    QTest::addColumn<quint32>("pressedAt"); // the events' own times
    QTest::addColumn<quint32>("releasedAt");
    QTest::addColumn<int>("handledAfter"); // ms between handling the press and the release
    QTest::addColumn<QStringList>("events");
    // 5070 - 5000 is 70 ms, a tap, although the release is handled 400 ms after the press. The
    // stamp shows the handling time, hence tap@400.
    QTest::newRow("a tap handled late") << 5000u << 5070u << 400 << QStringList{"down@0", "tap@400"};
    QTest::newRow("a hold handled at once") << 5000u << 5300u << 0 << QStringList{"down@0", "up@0"};
    // 0xFFFFFF9C is 100 ms before the 32-bit time wraps, so a release at 100 makes a hold of 200
    // ms. Unsigned 32-bit subtraction gives that directly. In the next row 40 ms before the wrap
    // plus 30 after it make 70, a tap.
    QTest::newRow("a hold across the clock's wrap") << 0xFFFFFF9Cu << 100u << 200 << QStringList{"down@0", "up@200"};
    QTest::newRow("a tap across the clock's wrap") << 0xFFFFFFD8u << 30u << 70 << QStringList{"down@0", "tap@70"};
}

// A busy main thread handles key events late; the hold is what the events say.
void TstShortcuts::fnHoldTimedByTheEvents()
{
    QFETCH(quint32, pressedAt);
    QFETCH(quint32, releasedAt);
    QFETCH(int, handledAfter);
    QFETCH(QStringList, events);
    FnFixture f;
    f.source.send(FN, pressedAt);
    QCoreApplication::processEvents();
    f.clock.advance(std::chrono::milliseconds(handledAfter));
    f.source.send(0, releasedAt);
    QCoreApplication::processEvents();
    QCOMPARE(f.events, events);
    QVERIFY(!f.service.isFnPressed());
}

void TstShortcuts::fnMonitoringLifecycle()
{
    // Created before the fixture, whose constructor starts monitoring and so causes the first
    // message checked here.
    LogCapture logs;
    FnFixture f;
    QVERIFY(f.service.isMonitoring());
    QVERIFY(logs.contains("Fn key monitoring started"));
    f.service.startMonitoring();
    QVERIFY(logs.contains("Fn key monitoring already active"));
    // The second start is logged but must not reach the source again.
    QCOMPARE(f.source.startCount, 1);

    // Leaves the clock at 200, and the next run at 300; the stamps further down follow from that.
    f.run({{0, FN}, {200, 0}});
    QVERIFY(logs.contains("Fn key released after 0.20s"));
    f.run({{0, FN}, {100, 0}});
    QVERIFY(logs.contains("Fn key released too quickly (0.10s < 0.150000s), ignoring"));

    // Stopping mid-hold reports nothing; after a new start the next press is a fresh one.
    f.events.clear();
    // Fn goes down at 300 and monitoring stops. The release at 800 falls in the gap and is not
    // reported, and the new press is stamped 800 and released at 1000.
    f.run({{0, FN}});
    f.service.stopMonitoring();
    QVERIFY(!f.service.isFnPressed());
    QVERIFY(!f.service.isMonitoring());
    f.run({{500, 0}});
    QCOMPARE(f.events, QStringList{"down@300"}); // no release reported after the stop
    f.service.startMonitoring();
    f.run({{0, FN}, {200, 0}});
    QCOMPARE(f.events, (QStringList{"down@300", "down@800", "up@1000"}));

    // A source that can't watch leaves monitoring off, and a later start tries again.
    FakePushToTalk failing;
    failing.startResult = false;
    FnKeyService service(&failing);
    service.startMonitoring();
    QVERIFY(!service.isMonitoring());
    failing.startResult = true;
    service.startMonitoring();
    QVERIFY(service.isMonitoring());
}

void TstShortcuts::pushToTalkTracker_data()
{
    using Keys = QList<QPair<quint32, bool>>;
    QTest::addColumn<quint32>("talkKey");
    QTest::addColumn<Keys>("keys");
    QTest::addColumn<QList<quint64>>("changes");
    // 37 Left Ctrl, 105 Right Ctrl, 50 Left Shift, 133 Super; 42 is G.
    QTest::newRow("plain key") << 135u << Keys{{135, true}, {135, false}} << QList<quint64>{FN, 0};
    // Key 105 is the talk key and is also listed as a Ctrl in configure(). The talk role wins, so
    // pressing it gives FN without CMD.
    QTest::newRow("a modifier as the key is not another modifier")
        << 105u << Keys{{105, true}, {105, false}} << QList<quint64>{FN, 0};
    // With 105 as the talk key, the left Ctrl keeps its meaning: 37 down gives CMD, 105 down adds
    // FN, 37 up leaves FN, and 105 up leaves 0.
    QTest::newRow("other Ctrl still counts")
        << 105u << Keys{{37, true}, {105, true}, {37, false}, {105, false}} << QList<quint64>{CMD, CMD | FN, FN, 0};
    QTest::newRow("ordinary keys change nothing") << 105u << Keys{{42, true}, {42, false}} << QList<quint64>{};
    QTest::newRow("Shift and Super") << 135u << Keys{{50, true}, {133, true}, {50, false}}
                                     << QList<quint64>{SHIFT, SHIFT | PushToTalk::control, PushToTalk::control};
    QTest::newRow("repeated press is no change") << 135u << Keys{{135, true}, {135, true}} << QList<quint64>{FN};
}

void TstShortcuts::pushToTalkTracker()
{
    using Keys = QList<QPair<quint32, bool>>;
    QFETCH(quint32, talkKey);
    QFETCH(Keys, keys);
    QFETCH(QList<quint64>, changes);
    PushToTalkTracker tracker;
    tracker.configure(talkKey, {{37, PushToTalk::command}, {105, PushToTalk::command}, {50, PushToTalk::shift},
                                {133, PushToTalk::control}});
    QList<quint64> seen;
    for (const auto &[code, down] : keys) {
        // key() tells whether the flags changed, so ordinary keys and repeated presses add no
        // entry.
        if (tracker.key(code, down))
            seen << tracker.flags();
    }
    QCOMPARE(seen, changes);
}

void TstShortcuts::evdevFnDecoding_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("state"); // -1 none, 0 up, 1 down
    QTest::newRow("Fn down") << EV_KEY << KEY_FN << 1 << 1;
    QTest::newRow("Fn up") << EV_KEY << KEY_FN << 0 << 0;
    // Value 2 is the repeat of a key that is already held, neither a press nor a release, so it
    // yields no state.
    QTest::newRow("Fn auto-repeat") << EV_KEY << KEY_FN << 2 << -1;
    QTest::newRow("another key") << EV_KEY << KEY_A << 1 << -1;
    QTest::newRow("sync report") << EV_SYN << 0 << 0 << -1;
    // Carries the number of KEY_FN under another event type, so the type has to be checked as well
    // as the code.
    QTest::newRow("scan code") << EV_MSC << KEY_FN << 1 << -1;
}

void TstShortcuts::evdevFnDecoding()
{
    QFETCH(int, type);
    QFETCH(int, code);
    QFETCH(int, value);
    QFETCH(int, state);
    const auto decoded = EvdevFnReader::fnState(quint16(type), quint16(code), value);
    // An empty result becomes -1, which keeps "not about Fn" apart from "Fn is up".
    QCOMPARE(decoded ? int(*decoded) : -1, state);
}

void TstShortcuts::evdevFnCapability_data()
{
    QTest::addColumn<QByteArray>("capabilities");
    QTest::addColumn<bool>("hasFn");
    // KEY_FN is 464: bit 16 of the eighth 64-bit word from the end.
    QTest::newRow("laptop keyboard with Fn")
        << QByteArray("10000 0 0 0 1000000000007 ff9f207ac14057ff febeffdfffefffff fffffffffffffffe\n") << true;
    // With four words the list ends before the word that would hold KEY_FN, and a missing word
    // counts as zeros.
    QTest::newRow("desktop keyboard")
        << QByteArray("1000000000007 ff9f207ac14057ff febeffdfffefffff fffffffffffffffe\n") << false;
    // In fffeffff the low 32 bits are set except bit 16, so testing the whole word for non-zero
    // would give the wrong answer.
    QTest::newRow("other bits of the word") << QByteArray("fffeffff 0 0 0 0 0 0 0") << false;
    // Bit 16 is set in the first word, but that word is the fifth from the end, which makes it bit
    // 4 * 64 + 16 = 272. Words have to be counted from the end, or this mouse would pass for a
    // keyboard with Fn.
    QTest::newRow("mouse: too few words") << QByteArray("1f0000 0 0 0 0") << false;
    QTest::newRow("empty") << QByteArray() << false;
}

void TstShortcuts::evdevFnCapability()
{
    QFETCH(QByteArray, capabilities);
    QFETCH(bool, hasFn);
    QCOMPARE(EvdevFnReader::hasFnKey(capabilities), hasFn);
}

// Creates a QCoreApplication, so the tests have the event loop they need for delayed callbacks but
// require no display.
QTEST_GUILESS_MAIN(TstShortcuts)
#include "tst_shortcuts.moc"
