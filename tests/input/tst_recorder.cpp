/*
 * Tests how key presses become shortcuts, from a synthetic QKeyEvent up to the page that edits
 * them. A press carries an X key code, which the fake hot key backend turns into a stored key
 * code; the interpreter combines that with the modifiers and answers cancelled, invalid, ignored
 * or recorded. The recorder and the customization modal act on that answer, and the shortcuts page
 * hands what the modal saves to the settings. While one of these modals records, the shared
 * HotkeyService gives up its grabs, so several tests check that each way out of a recording brings
 * them back. Each test builds its own fixture, so no registrations carry over from one to the
 * next.
 */
#include "input/HotkeyService.h"
#include "input/ShortcutCustomizationModel.h"
#include "input/ShortcutKeyCapture.h"
#include "input/ShortcutRecorderModel.h"
#include "input/ShortcutSettings.h"
#include "input/ShortcutsContentModel.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/StoredKeyCodes.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QWindow>
#include <QtTest>

namespace {
// X key codes of a US keyboard (evdev + 8).
constexpr quint32 xA = 38, xK = 45, xJ = 44, xEsc = 9, xF5 = 71, xCtrlL = 37, xSuperL = 133, xCaps = 66;

// The X key code travels as the event's native scan code. The native virtual key and native
// modifiers stay 0, so a test can only influence the result through the Qt key, the Qt modifiers
// and the scan code.
QKeyEvent press(int key, Qt::KeyboardModifiers mods, quint32 xKeycode)
{
    return QKeyEvent(QEvent::KeyPress, key, mods, xKeycode, 0, 0);
}

// The service holds pointers to keys and prefs, so both must stay declared before it: members are
// built in this order and destroyed in reverse. Models made from a fixture must be declared after
// it for the same reason.
struct Fixture {
    FakeHotKeys keys;
    FakePreferences prefs;
    HotkeyService service{&keys, &prefs};
    Fixture()
    {
        // The fake backend knows only these eight keys, mapped through the real StoredKeyCodes
        // table. Any other X key code, such as the 250 used in interpret_data, has no stored code
        // here.
        for (quint32 x : {xA, xK, xJ, xEsc, xF5, xCtrlL, xSuperL, xCaps}) {
            // This tests whether the optional holds a value, not whether the value is nonzero.
            // Stored code 0 is the A key, so testing the number itself would drop A from the map.
            if (const auto code = StoredKeyCodes::storedKeyCode(x))
                keys.nativeKeys.insert(x, *code);
        }
        // Labels are keyed by stored key code, not by X key code: J is 38 here, while X key code
        // 38 is A.
        keys.labels = {{0, "A"}, {40, "K"}, {38, "J"}, {5, "G"}, {96, "F5"}};
    }
};

// Stands in for the settings behind the shortcuts page. It only remembers values and never touches
// a HotkeyService, so grabs seen in a page test come from what the test itself registered.
class FakeSettings : public ShortcutSettingsProtocol {
public:
    QMap<HotkeyType, KeyboardShortcut> stored;
    QList<QPair<HotkeyType, KeyboardShortcut>> updates;
    bool refuse = false;
    KeyboardShortcut shortcut(HotkeyType slot) const override
    {
        // A slot that was never updated answers with its default, which is why untouched cards
        // show the default caps.
        return stored.value(slot, KeyboardShortcut::defaultShortcut(slot));
    }
    bool updateShortcut(HotkeyType slot, const KeyboardShortcut &s) override
    {
        // Logged before the refusal check, so a refused attempt still appears in updates while
        // stored keeps the old value.
        updates.append({slot, s});
        if (refuse)
            return false;
        stored[slot] = s;
        return true;
    }
    bool resetShortcutsToDefaults() override
    {
        stored.clear();
        return true;
    }
    QString alertMessage() const override { return "Failed to register shortcut. It may be in use by another app."; }
};
} // namespace

using Kind = ShortcutKeyCapture::Result::Kind;
// Test data columns hold their values by meta type; this declares the one used by the mods column
// and its QFETCH.
Q_DECLARE_METATYPE(Qt::KeyboardModifiers)

class TstRecorder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void interpret_data();
    void interpret();
    void reverseKeyMapFollowsPositions();
    void recorderRecordsAndEndsOnEscape();
    void grabsSuspendedWhileArmed_data();
    void grabsSuspendedWhileArmed();
    void modalStateMachine();
    void modalResetAndWarning();
    void shortcutsPageSavesAndShowsRefusal();
    void disarmsWhenItsWindowLeaves_data();
    void disarmsWhenItsWindowLeaves();
};

// The rows fix the order of the rules. Escape cancels whatever modifiers are held, and lone
// modifier keys and Caps Lock are ignored. Other keys are invalid with no modifier or with just
// Shift and Alt, even a function key. In rows that are not recorded, the last two zeros are
// fillers that interpret() does not compare.
void TstRecorder::interpret_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("mods");
    QTest::addColumn<quint32>("xKeycode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("mask");
    using M = Qt::KeyboardModifiers;
    QTest::newRow("escape") << int(Qt::Key_Escape) << M() << xEsc << int(Kind::cancelled) << 0u << 0u;
    QTest::newRow("ctrl escape") << int(Qt::Key_Escape) << M(Qt::ControlModifier) << xEsc << int(Kind::cancelled) << 0u << 0u;
    QTest::newRow("plain A") << int(Qt::Key_A) << M() << xA << int(Kind::invalid) << 0u << 0u;
    QTest::newRow("shift alt A") << int(Qt::Key_A) << M(Qt::ShiftModifier | Qt::AltModifier) << xA << int(Kind::invalid) << 0u << 0u;
    QTest::newRow("F5 alone") << int(Qt::Key_F5) << M() << xF5 << int(Kind::invalid) << 0u << 0u;
    QTest::newRow("ctrl alone") << int(Qt::Key_Control) << M(Qt::ControlModifier) << xCtrlL << int(Kind::ignored) << 0u << 0u;
    QTest::newRow("super alone") << int(Qt::Key_Super_L) << M(Qt::MetaModifier) << xSuperL << int(Kind::ignored) << 0u << 0u;
    QTest::newRow("caps lock key") << int(Qt::Key_CapsLock) << M() << xCaps << int(Kind::ignored) << 0u << 0u;
    // A recorded key code of 0 is a real result, the A key, and must not be read as "no key". The
    // mask 0x1000 is Super alone; adding Ctrl (0x100) gives the 0x1100 of the next row.
    QTest::newRow("super A") << int(Qt::Key_A) << M(Qt::MetaModifier) << xA << int(Kind::recorded) << 0u << 0x1000u;
    QTest::newRow("ctrl super A") << int(Qt::Key_A) << M(Qt::ControlModifier | Qt::MetaModifier) << xA
                                  << int(Kind::recorded) << 0u << 0x1100u;
    // The mask is the sum of three modifier bits: 0x100 + 0x200 + 0x800 = 0xB00.
    QTest::newRow("ctrl alt shift K") << int(Qt::Key_K) << M(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier)
                                      << xK << int(Kind::recorded) << 40u << 0xB00u;
    QTest::newRow("ctrl F5") << int(Qt::Key_F5) << M(Qt::ControlModifier) << xF5 << int(Kind::recorded) << 96u << 0x100u;
    // Keypad is a Qt modifier flag but not part of a shortcut. Were it kept, the mask would not be
    // exactly 0x100 and the comparison would fail.
    QTest::newRow("ctrl J, keypad flag dropped") << int(Qt::Key_J) << M(Qt::ControlModifier | Qt::KeypadModifier) << xJ
                                                 << int(Kind::recorded) << 38u << 0x100u;
    // The Qt key says A, yet the fixture has no entry for X key code 250. The stored code must
    // therefore come from the native code and never be guessed from the Qt key.
    QTest::newRow("ctrl, key without a stored code") << int(Qt::Key_A) << M(Qt::ControlModifier) << 250u
                                                     << int(Kind::ignored) << 0u << 0u;
}

void TstRecorder::interpret()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, mods);
    QFETCH(quint32, xKeycode);
    QFETCH(int, kind);
    QFETCH(quint32, keyCode);
    QFETCH(quint32, mask);
    Fixture f;
    const QKeyEvent event = press(key, mods, xKeycode);
    const auto result = ShortcutKeyCapture::interpret(event, f.keys);
    QCOMPARE(int(result.kind), kind);
    if (kind == int(Kind::recorded))
        QCOMPARE(result.shortcut, (KeyboardShortcut{keyCode, mask}));
}

// Round trip over the stored codes 0 to 127: stored to X and back must give the same number. An X
// key code of 0 means the stored code has no key and is skipped. Two stored codes sharing one X
// key code would fail here, since the way back can return only one of them.
void TstRecorder::reverseKeyMapFollowsPositions()
{
    for (quint32 stored = 0; stored < 128; ++stored) {
        if (const quint8 x = StoredKeyCodes::xKeycode(stored))
            QCOMPARE(StoredKeyCodes::storedKeyCode(x), std::optional<quint32>(stored));
    }
    QCOMPARE(StoredKeyCodes::storedKeyCode(0), std::nullopt);
    QCOMPARE(StoredKeyCodes::storedKeyCode(xEsc), std::optional<quint32>(53));
}

// Key presses are sent to a plain QObject, which does not handle them itself. A true result from
// sendEvent therefore means the armed recorder took the press, and false means it let the press
// through.
void TstRecorder::recorderRecordsAndEndsOnEscape()
{
    Fixture f;
    ShortcutRecorderModel recorder(&f.service, &f.keys);
    QCOMPARE(recorder.hasShortcut(), false);
    QSignalSpy recorded(&recorder, &ShortcutRecorderModel::shortcutRecorded);
    recorder.setShortcut({5, 0x1000});
    QCOMPARE(recorder.keyCaps(), (QStringList{"Super", "G"}));

    // Escape ends it with the shortcut untouched.
    recorder.startRecording();
    QVERIFY(recorder.isRecording());
    QKeyEvent esc = press(Qt::Key_Escape, Qt::NoModifier, xEsc);
    QObject target;
    QVERIFY(QCoreApplication::sendEvent(&target, &esc)); // consumed
    QVERIFY(!recorder.isRecording());
    QCOMPARE(recorder.shortcut(), (KeyboardShortcut{5, 0x1000}));
    QCOMPARE(recorded.count(), 0);

    // Presses go through the application: swallowed while armed, whatever they are.
    recorder.startRecording();
    recorder.startRecording(); // a second click changes nothing
    // Plain A is an invalid shortcut: it is swallowed but leaves the recorder armed, so the Ctrl+A
    // that follows can still be recorded.
    QKeyEvent plain = press(Qt::Key_A, Qt::NoModifier, xA);
    QVERIFY(QCoreApplication::sendEvent(&target, &plain));
    QVERIFY(recorder.isRecording());
    QKeyEvent ctrlA = press(Qt::Key_A, Qt::ControlModifier, xA);
    QCoreApplication::sendEvent(&target, &ctrlA);
    QVERIFY(!recorder.isRecording());
    QCOMPARE(recorded.count(), 1);
    QCOMPARE(recorder.shortcut(), (KeyboardShortcut{0, 0x100}));
    QCOMPARE(recorder.keyCaps(), (QStringList{"Ctrl", "A"}));

    // Disarmed: presses pass again.
    QKeyEvent later = press(Qt::Key_K, Qt::ControlModifier, xK);
    QVERIFY(!QCoreApplication::sendEvent(&target, &later));
    QCOMPARE(recorded.count(), 1);
}

void TstRecorder::grabsSuspendedWhileArmed_data()
{
    QTest::addColumn<QString>("exit");
    QTest::newRow("escape") << "escape";
    QTest::newRow("recorded") << "recorded";
    QTest::newRow("cancel") << "cancel";
    QTest::newRow("save") << "save";
    QTest::newRow("modal destroyed") << "destroyed";
}

// Arms a modal with two slots registered, leaves the recording in the way the row names, then
// checks that exactly the two original grabs are live again.
void TstRecorder::grabsSuspendedWhileArmed()
{
    QFETCH(QString, exit);
    Fixture f;
    f.service.registerHotkey(HotkeyType::textImprovement, {5, 0x1000}, [] {});
    f.service.registerHotkey(HotkeyType::translation, {17, 0x1000}, [] {});
    QVERIFY(f.keys.isRegistered(5, 0x1000));

    auto *modal = new ShortcutCustomizationModel({"Improve Grammar", "", "text.cursor", {5, 0x1000}, {5, 0x1000}},
                                                 &f.service, &f.keys);
    modal->resetToDefault();
    modal->startRecording();
    QVERIFY(f.service.grabsSuspended());
    // Suspending empties the backend's live grabs but not the service's own slots, so the service
    // can grab the same combinations again afterwards.
    QVERIFY(f.keys.live.isEmpty());
    // The slots still count as registered for the rest of the app.
    QVERIFY(f.service.isRegistered(HotkeyType::textImprovement));

    QKeyEvent esc = press(Qt::Key_Escape, Qt::NoModifier, xEsc);
    QKeyEvent ctrlK = press(Qt::Key_K, Qt::ControlModifier, xK);
    if (exit == "escape")
        modal->handleKeyPress(esc);
    else if (exit == "recorded")
        modal->handleKeyPress(ctrlK);
    else if (exit == "cancel")
        modal->cancel();
    else if (exit == "save")
        modal->save();
    // The "destroyed" row matches none of the branches above, so there this delete is what ends
    // the recording.
    delete modal;

    QVERIFY(!f.service.grabsSuspended());
    QVERIFY(f.keys.isRegistered(5, 0x1000));
    QVERIFY(f.keys.isRegistered(17, 0x1000));
    QCOMPARE(f.keys.live.size(), 2);
}

// Walks one modal through save, record and cancel, logging its signals in order. Presses go
// straight to handleKeyPress, so no event delivery is involved.
void TstRecorder::modalStateMachine()
{
    Fixture f;
    ShortcutCustomizationModel modal({"Ask AI", "Generate AI response from prompt", "sparkles", {38, 0x1000}, {38, 0x1000}},
                                     &f.service, &f.keys);
    QStringList calls;
    connect(&modal, &ShortcutCustomizationModel::saveRequested, this,
            [&](const KeyboardShortcut &s) { calls << QStringLiteral("save:%1/%2").arg(s.keyCode).arg(s.modifiers); });
    connect(&modal, &ShortcutCustomizationModel::dismissRequested, this, [&] { calls << "dismiss"; });

    // Both shortcuts given to the constructor are Super+J, the current one first and the default
    // second. Being equal, they leave nothing to reset, hence the dimmed reset below.
    modal.save(); // nothing recorded: nothing happens
    QVERIFY(calls.isEmpty());
    QVERIFY(modal.resetDimmed());

    // Recording the current shortcut again keeps Save off.
    modal.startRecording();
    QKeyEvent superJ = press(Qt::Key_J, Qt::MetaModifier, xJ);
    modal.handleKeyPress(superJ);
    QVERIFY(!modal.isRecording());
    QVERIFY(!modal.hasChanges());

    // Modifiers pressed in any order: only the state at the key's press counts.
    modal.startRecording();
    struct Step {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        quint32 x;
    };
    const Step steps[] = {{Qt::Key_Shift, Qt::ShiftModifier, 50},
                          {Qt::Key_Alt, Qt::ShiftModifier | Qt::AltModifier, 64},
                          {Qt::Key_Control, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, xCtrlL}};
    for (const Step &step : steps) {
        QKeyEvent modifier = press(step.key, step.mods, step.x);
        modal.handleKeyPress(modifier);
        QVERIFY(modal.isRecording());
    }
    QKeyEvent k = press(Qt::Key_K, Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, xK);
    modal.handleKeyPress(k);
    QVERIFY(modal.hasChanges());
    // The caps come in a fixed order, Ctrl, Alt, Shift, although the keys were pressed as Shift,
    // Alt, Ctrl.
    QCOMPARE(modal.newCaps(), (QStringList{"Ctrl", "Alt", "Shift", "K"}));
    QCOMPARE(modal.currentCaps(), (QStringList{"Super", "J"}));

    modal.save();
    // 2816 is 0xB00, the mask of Ctrl+Alt+Shift, and 40 is K. Save asks for the save first and the
    // dismissal second; the later cancel adds only a dismissal.
    QCOMPARE(calls, (QStringList{"save:40/2816", "dismiss"}));
    modal.cancel();
    QCOMPARE(calls, (QStringList{"save:40/2816", "dismiss", "dismiss"}));
}

void TstRecorder::modalResetAndWarning()
{
    Fixture f;
    // Here the current shortcut ({0, 0x1100}, Ctrl+Super+A) differs from the default ({5, 0x1000},
    // Super+G), so reset is available.
    ShortcutCustomizationModel modal({"Improve Grammar", "", "text.cursor", {0, 0x1100}, {5, 0x1000}}, &f.service, &f.keys);
    QVERIFY(!modal.resetDimmed());
    modal.startRecording();
    QKeyEvent plainK = press(Qt::Key_K, Qt::NoModifier, xK);
    modal.handleKeyPress(plainK);
    QVERIFY(modal.showInvalidWarning());
    QVERIFY(modal.isRecording());

    // Reset during a recording keeps recording and clears the warning.
    modal.resetToDefault();
    QVERIFY(modal.isRecording());
    QVERIFY(!modal.showInvalidWarning());
    QCOMPARE(modal.newShortcut(), std::optional<KeyboardShortcut>(KeyboardShortcut{5, 0x1000}));

    // Escape, also with Ctrl, keeps what was recorded.
    QKeyEvent ctrlEsc = press(Qt::Key_Escape, Qt::ControlModifier, xEsc);
    modal.handleKeyPress(ctrlEsc);
    QVERIFY(!modal.isRecording());
    QCOMPARE(modal.newShortcut(), std::optional<KeyboardShortcut>(KeyboardShortcut{5, 0x1000}));
}

// Follows a card through edit, save and refusal. Card 3 is the textImprovement slot and starts
// with its default, Super+G.
void TstRecorder::shortcutsPageSavesAndShowsRefusal()
{
    Fixture f;
    FakeSettings settings;
    ShortcutsContentModel page(&settings, &f.service, &f.keys, "Right Ctrl");
    QCOMPARE(page.cards().size(), 8);
    QCOMPARE(page.cards()[3].toMap().value("caps").toStringList(), (QStringList{"Super", "G"}));

    page.editCard(3);
    QVERIFY(page.showModal());
    ShortcutCustomizationModel *modal = page.editing();
    QCOMPARE(modal->title(), QString("Improve Grammar"));
    modal->startRecording();
    QKeyEvent ctrlK = press(Qt::Key_K, Qt::ControlModifier, xK);
    modal->handleKeyPress(ctrlK);
    modal->save();
    QVERIFY(!page.showModal());
    QCOMPARE(settings.updates.size(), 1);
    QCOMPARE(settings.updates[0].first, HotkeyType::textImprovement);
    QCOMPARE(page.cards()[3].toMap().value("caps").toStringList(), (QStringList{"Ctrl", "K"}));
    QVERIFY(page.alertMessage().isEmpty());

    // A refused registration: the card keeps its caps and the page says why.
    settings.refuse = true;
    // The refused save leaves the fake's stored value alone, so card 0 must still show Super+J and
    // not the Ctrl+A just recorded.
    page.editCard(0);
    page.editing()->resetToDefault();
    page.editing()->startRecording();
    QKeyEvent ctrlA = press(Qt::Key_A, Qt::ControlModifier, xA);
    page.editing()->handleKeyPress(ctrlA);
    page.editing()->save();
    QCOMPARE(page.alertMessage(), settings.alertMessage());
    QCOMPARE(page.cards()[0].toMap().value("caps").toStringList(), (QStringList{"Super", "J"}));
    page.dismissAlert();
    QVERIFY(page.alertMessage().isEmpty());

    // Closing through the backdrop while recording brings the grabs back.
    f.service.registerHotkey(HotkeyType::textImprovement, {5, 0x1000}, [] {});
    page.editCard(1);
    page.editing()->startRecording();
    QVERIFY(f.service.grabsSuspended());
    page.setShowModal(false);
    QVERIFY(!f.service.grabsSuspended());
    QVERIFY(f.keys.isRegistered(5, 0x1000));
}

void TstRecorder::disarmsWhenItsWindowLeaves_data()
{
    QTest::addColumn<bool>("hide");
    QTest::newRow("another window takes the focus") << false;
    QTest::newRow("the window hides") << true;
}

// A recording belongs to the window that has the focus when it starts. Losing that window, by
// focus moving away or by hiding, must end it without a result.
void TstRecorder::disarmsWhenItsWindowLeaves()
{
    QFETCH(bool, hide);
    Fixture f;
    f.service.registerHotkey(HotkeyType::textImprovement, {5, 0x1000}, [] {});
    QWindow home;
    home.resize(300, 200);
    home.show();
    home.requestActivate();
    // Focus arrives through the event loop, so wait for it: arming earlier would happen before
    // home is the focused window.
    QTRY_COMPARE(QGuiApplication::focusWindow(), &home);

    ShortcutCustomizationModel modal({"Improve Grammar", "", "text.cursor", {5, 0x1000}, {5, 0x1000}}, &f.service, &f.keys);
    QSignalSpy changed(&modal, &ShortcutCustomizationModel::changed);
    modal.startRecording();
    QVERIFY(f.service.grabsSuspended());
    QVERIFY(!f.keys.isRegistered(5, 0x1000));

    // Declared outside the branch so that it lives to the end of the test; inside, it would be
    // destroyed at the closing brace, before the checks run.
    QWindow elsewhere;
    if (hide) {
        home.hide();
    } else {
        elsewhere.resize(100, 100);
        elsewhere.show();
        elsewhere.requestActivate();
    }
    // Given up as Escape would: nothing recorded, our keys work again.
    QTRY_VERIFY(!modal.isRecording());
    // At least one change for arming and one for giving up; more are allowed.
    QVERIFY(changed.count() >= 2);
    QVERIFY(!f.service.grabsSuspended());
    QVERIFY(f.keys.isRegistered(5, 0x1000));
    QVERIFY(!modal.hasNewShortcut());

    // Focus coming back does not arm it again; a new click does, for the window focused then.
    if (hide)
        home.show();
    home.requestActivate();
    QTRY_COMPARE(QGuiApplication::focusWindow(), &home);
    QVERIFY(!modal.isRecording());
    modal.startRecording();
    QVERIFY(modal.isRecording());
    modal.cancel();
}

// QTEST_MAIN provides a GUI application, which QWindow and focusWindow() need. The moc file is
// included below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TstRecorder)
#include "tst_recorder.moc"
