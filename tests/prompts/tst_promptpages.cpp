// The Prompts page and the prompt editor: their models, and their views loaded offscreen.
#include "PromptsFixture.h"
#include "QuickViewTest.h"
#include "input/HotkeyService.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"
#include "prompts/PromptsContentModel.h"
#include "ui/Theme.h"
#include "ui/ToastWindowController.h"

#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace prompts_test;

namespace {

// Tests the Prompts page and its editor at two depths: many tests drive the models directly, the
// others load the QML views and send real clicks and keys. Pages joins the prompt store to fake
// hot keys, preferences and toast panels, so what a test does in an editor can be followed to the
// request sent, the stored list and the toast shown. Responses are scripted before the action that
// asks for them; a held one keeps an operation in flight until release(). Objects that point into
// Pages, such as the page model, editor and view, are declared after it so that they are destroyed
// first.
struct Pages : Store {
    FakeHotKeys keys;
    FakePreferences prefs;
    // Built from the addresses of keys and prefs, which therefore stay declared above it.
    HotkeyService hotkeys{&keys, &prefs};
    FakeFloatingPanelFactory panels;
    // Toasts end up as panels in the fake factory, where pageDeletes reads the message.
    ToastWindowController toasts{&panels, &clock};

    Pages()
    {
        // Key code 0 gets a label too, so an empty badge for it comes from the rule that 0 means
        // no hot key and not from a missing label.
        keys.labels = {{40, "K"}, {0, "A"}};
        keys.nativeKeys.insert(0, 40); // synthetic key events carry no scan code: read them as K
    }
    // Without a prompt this gives the three-step wizard, with one the edit form. The caller owns
    // the model, which points into this Pages and must not outlive it.
    std::unique_ptr<CustomShortcutEditorModel> editor(std::optional<CustomShortcut> editing = std::nullopt)
    {
        return std::make_unique<CustomShortcutEditorModel>(&service, editing, editing.has_value(), &hotkeys, &keys, &clock);
    }
    PromptsContentModel::Environment env() { return {&service, &hotkeys, &keys, &clock, &toasts}; }
};

// The Prompts page with the editor opened from it, for a new prompt or for the one stored prompt;
// null when it did not open.
std::unique_ptr<QQuickView> openEditor(Pages &p, PromptsContentModel &page, bool isNew, QSize size)
{
    // Scripted before the view loads, because the page fetches as soon as it appears.
    p.http.respond(HttpResponse{200, {}, rows(isNew ? QJsonArray() : QJsonArray{row()})});
    auto view = QuickViewTest::load(QStringLiteral("PromptsContentView"), {{"page", QVariant::fromValue(&page)}}, size);
    if (!view)
        return nullptr;
    // An empty list offers its create button, while a stored prompt is opened by its card.
    const QString opener = isNew ? QStringLiteral("createPromptButton") : QStringLiteral("promptCard0");
    QQuickItem *button = nullptr;
    // The predicate assigns the button as it polls, since the item may not exist yet or may be
    // replaced. The order of the conditions matters: the click runs after the wait has found a
    // visible item, and showEditor() is asked after the click.
    if (!QTest::qWaitFor([&] { return (button = QuickViewTest::findIn(view->contentItem(), opener)) && button->isVisible(); })
        || !QuickViewTest::click(*view, button) || !page.showEditor())
        return nullptr;
    return view;
}

// Decoded from the same row that tests put in the store, so the editor's prompt and the stored one
// share an id. Passing nullopt for both gives a prompt without a hot key.
CustomShortcut existing(std::optional<quint32> keyCode = 40u, std::optional<quint32> modifiers = 0x1800u)
{
    CustomShortcut s = CustomShortcutRows::decodeRow(row());
    s.keyCode = keyCode;
    s.keyModifiers = modifiers;
    return s;
}

} // namespace

// Qt Test calls init() before each test function and fills a function's QFETCH values from the
// slot of the same name ending in _data.
class TstPromptPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void editorSaveRules_data();
    void editorSaveRules();
    void editorCutsLongText();
    void editorWizardCreates();
    void editorFailureAndRetry();
    void editorRefusesAHeldShortcut_data();
    void editorRefusesAHeldShortcut();
    void editorClosedMidSave();
    void editorDeleteConfirmation();

    void pageAddButton_data();
    void pageAddButton();
    void pageBadges_data();
    void pageBadges();
    void pageMarksARefusedKey();
    void pageIgnoresALateDismiss();
    void pageDeletes();

    void promptsView();
    void editorView();
    void editorScrollsEveryFieldIntoView_data();
    void editorScrollsEveryFieldIntoView();
    void editorNameTakesTheKeyboard_data();
    void editorNameTakesTheKeyboard();
    void wizardStepsTakeTheKeyboard();
    void editorTabOrder_data();
    void editorTabOrder();
    void wizardByKeyboardAlone();

private:
    static std::unique_ptr<QQuickView> load(const QString &file, const QVariantMap &properties, QSize size)
    {
        return QuickViewTest::load(file, properties, size);
    }
    static QQuickItem *findIn(QQuickItem *item, const QString &name) { return QuickViewTest::findIn(item, name); }
    static QQuickItem *find(QQuickView &view, const QString &name) { return QuickViewTest::findIn(view.contentItem(), name); }
    static bool click(QQuickView &view, QQuickItem *item) { return QuickViewTest::click(view, item); }
    // Whole inside every clipping ancestor (the editor's scroll area), as drawn.
    static bool inView(QQuickItem *item) { return QuickViewTest::inView(item); }
};

void TstPromptPages::init()
{
    // Errors in QML bindings are logged as warnings and would otherwise pass unseen; the pattern
    // picks out those that name a QML source. Qt Test drops such patterns when a test function
    // ends, so this belongs in init() and not in a one-time setup.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
}

void TstPromptPages::editorSaveRules_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prompt");
    QTest::addColumn<QString>("icon");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<bool>("hasChanges");
    QTest::addColumn<bool>("canSave");

    // The existing prompt: "Pirate", "Talk like a pirate", sparkles, key 40 with 0x1800.
    QTest::newRow("unchanged") << false << "Pirate" << "Talk like a pirate" << "sparkles" << 40u << 0x1800u << false << false;
    // The name is compared without its outer blanks, so these two do not count as a change.
    QTest::newRow("trailing blanks on the name") << false << "Pirate  " << "Talk like a pirate" << "sparkles" << 40u << 0x1800u << false << false;
    // The prompt is compared as typed, unlike the name: a single blank at its end is a change and
    // can be saved.
    QTest::newRow("trailing blank on the prompt") << false << "Pirate" << "Talk like a pirate " << "sparkles" << 40u << 0x1800u << true << true;
    QTest::newRow("icon changed") << false << "Pirate" << "Talk like a pirate" << "pencil" << 40u << 0x1800u << true << true;
    // The test sets the icon to pencil first, so this row shows that changes are judged against
    // the stored prompt and not by whether a setter ran.
    QTest::newRow("icon changed back") << false << "Pirate" << "Talk like a pirate" << "sparkles" << 40u << 0x1800u << false << false;
    QTest::newRow("other modifiers") << false << "Pirate" << "Talk like a pirate" << "sparkles" << 40u << 0x100u << true << true;
    // Key code 0 stands for no hot key whatever the modifiers are. It differs from the stored 40,
    // hence a change, but it cannot be saved.
    QTest::newRow("key code 0 with modifiers") << false << "Pirate" << "Talk like a pirate" << "sparkles" << 0u << 0x1800u << true << false;
    // Three blanks trim to an empty name, which differs from "Pirate" but is not a name to save.
    QTest::newRow("blank name") << false << "   " << "Talk like a pirate" << "sparkles" << 40u << 0x1800u << true << false;
    // One character short of the ten that a prompt needs.
    QTest::newRow("nine characters") << false << "Pirate" << "123456789" << "sparkles" << 40u << 0x1800u << true << false;
    // Two blanks, six digits and two blanks make ten. The blanks count towards the minimum, since
    // the six digits alone would be refused.
    QTest::newRow("ten with blanks") << false << "Pirate" << "  345678  " << "sparkles" << 40u << 0x1800u << true << true;
    // Modifiers are not required: key 40 with none is a hot key that can be saved.
    QTest::newRow("new, complete") << true << "Pirate" << "Talk like a pirate" << "sparkles" << 40u << 0u << true << true;
    QTest::newRow("new, no hot key") << true << "Pirate" << "Talk like a pirate" << "sparkles" << 0u << 0u << true << false;
}

void TstPromptPages::editorSaveRules()
{
    QFETCH(bool, isNew);
    QFETCH(QString, name);
    QFETCH(QString, prompt);
    QFETCH(QString, icon);
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(bool, hasChanges);
    QFETCH(bool, canSave);
    Pages p;
    auto e = p.editor(isNew ? std::nullopt : std::optional<CustomShortcut>(existing()));
    if (!isNew)
        e->setSelectedIcon(QStringLiteral("pencil")); // changed, and below perhaps changed back
    e->setName(name);
    e->setPrompt(prompt);
    e->setSelectedIcon(icon);
    e->setKeyboardShortcut(KeyboardShortcut{keyCode, modifiers});
    QCOMPARE(e->hasChanges(), hasChanges);
    QCOMPARE(e->canSave(), canSave);
}

void TstPromptPages::editorCutsLongText()
{
    Pages p;
    auto e = p.editor();
    QCOMPARE(e->title(), QStringLiteral("Create Custom Prompt"));
    QCOMPARE(e->selectedIcon(), QStringLiteral("sparkles"));
    QCOMPARE(e->selectedColor(), QStringLiteral("purple"));
    // One character over the limit of 20 is cut off; the setter does not refuse the whole text.
    e->setName(QString(21, u'n'));
    QCOMPARE(e->nameCount(), 20);
    e->setPrompt(QString(600, u'p'));
    QCOMPARE(e->promptCount(), 500);
    QCOMPARE(e->promptCounterTone(), QStringLiteral("gray"));
    // Five characters are below the minimum of ten, which turns the counter orange and brings up
    // the hint. An empty prompt, checked next, gets neither.
    e->setPrompt(QStringLiteral("short"));
    QCOMPARE(e->promptCounterTone(), QStringLiteral("orange"));
    QVERIFY(e->showPromptHint());
    e->setPrompt(QString());
    QVERIFY(!e->showPromptHint());
    QCOMPARE(e->promptCounterTone(), QStringLiteral("gray"));

    // An existing prompt without a hot key opens with none; its unknown icon stays.
    CustomShortcut old = existing(std::nullopt, std::nullopt);
    old.icon = QStringLiteral("tortoise");
    auto edit = p.editor(old);
    QCOMPARE(edit->title(), QStringLiteral("Edit Prompt"));
    QVERIFY(!edit->recorder()->hasShortcut());
    QCOMPARE(edit->selectedIcon(), QStringLiteral("tortoise"));
    // The new name is a change, yet saving stays off: a prompt stored without a hot key needs one
    // before it can be saved again.
    edit->setName(QStringLiteral("Captain"));
    QVERIFY(!edit->canSave());
}

void TstPromptPages::editorWizardCreates()
{
    Pages p;
    auto e = p.editor();
    QSignalSpy dismissed(e.get(), &CustomShortcutEditorModel::dismissRequested);
    e->next();
    QCOMPARE(e->currentStep(), 0); // no name yet
    // The blanks stay in the field while the user edits and are trimmed for the request, whose
    // body below carries "Pirate".
    e->setName(QStringLiteral("  Pirate  "));
    e->next();
    e->setPrompt(QStringLiteral("Talk like a pirate"));
    e->next();
    QCOMPARE(e->currentStep(), 2);
    e->back();
    e->back();
    QCOMPARE(e->name(), QStringLiteral("  Pirate  ")); // Back keeps everything typed
    e->next();
    e->next();
    // Name and prompt are in order by now, so the missing hot key alone keeps Create off.
    QVERIFY(!e->canCreate());
    e->setKeyboardShortcut(KeyboardShortcut{40, 0x1800});
    // Held back so that the state during a save can be looked at; with an answer ready at once,
    // isSaving() could be over before the check.
    p.http.hold(HttpResponse{201, {}, rows(QJsonArray{row()})});
    e->save();
    QVERIFY(e->isSaving());
    QVERIFY(!e->canCreate());
    e->save(); // one save at a time
    p.http.release();
    QTRY_COMPARE(dismissed.count(), 1);
    // Two calls to save() and one request: the second call was ignored while the first was in
    // flight.
    QCOMPARE(p.http.requests.size(), size_t(1));
    const QJsonObject body = QJsonDocument::fromJson(p.http.lastRequest().body).object();
    QCOMPARE(body.value("name").toString(), QStringLiteral("Pirate"));
    QCOMPARE(body.value("color").toString(), QStringLiteral("purple"));
    QCOMPARE(body.value("key_code").toInt(), 40);
    QCOMPARE(body.value("key_modifiers").toInt(), 0x1800);
    QVERIFY(!e->isSaving());
}

void TstPromptPages::editorFailureAndRetry()
{
    Pages p;
    // Ten prompts are the limit, so the store refuses the next one.
    p.fill(10);
    auto e = p.editor();
    e->setName(QStringLiteral("Eleventh"));
    e->setPrompt(QStringLiteral("Talk like a pirate"));
    // Key 41, because the ten rows from fill() all hold 40 with 0x1800. With that combination the
    // editor would report a shortcut already in use, and the limit would not be reached.
    e->setKeyboardShortcut(KeyboardShortcut{41, 0x1800});
    QSignalSpy dismissed(e.get(), &CustomShortcutEditorModel::dismissRequested);
    // The refusal comes without a wait for the network, which is why the error can be checked on
    // the next line.
    e->save();
    QVERIFY(e->showError());
    QCOMPARE(e->errorMessage(), QStringLiteral("Maximum 10 custom prompts allowed"));
    QCOMPARE(e->name(), QStringLiteral("Eleventh"));
    QVERIFY(!e->isSaving());
    e->dismissError();
    QVERIFY(!e->showError());
    // Closing the alert leaves the inputs complete, so the user can try again without typing
    // anything.
    QVERIFY(e->canCreate());
    QCOMPARE(dismissed.count(), 0);
}

void TstPromptPages::editorRefusesAHeldShortcut_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<quint32>("keyCode");
    QTest::addColumn<quint32>("modifiers");
    QTest::addColumn<QString>("refusal"); // "" saves

    // The store holds "Pirate" (the prompt edited below) on key 40 with 0x1800 and "Sailor" on 41 with 0x1000;
    // Improve Grammar has its default, Super+G (5 with 0x1000), Translate Text was moved to 42 with 0x1000.
    QTest::newRow("new: a built-in action's default") << true << 5u << 0x1000u << "This shortcut is already used by Improve Grammar.";
    QTest::newRow("new: a built-in action's own choice") << true << 42u << 0x1000u << "This shortcut is already used by Translate Text.";
    // Free because the test moves Translate Text to 42 first. A check against built-in defaults,
    // and not against current choices, would refuse it.
    QTest::newRow("new: a built-in's old default, now free") << true << 17u << 0x1000u << "";
    QTest::newRow("new: another prompt's") << true << 41u << 0x1000u << "This shortcut is already used by Sailor.";
    // Sailor has key 41 too, but with 0x1000: a clash needs both key and modifiers to match.
    QTest::newRow("new: a prompt's key with other modifiers") << true << 41u << 0x100u << "";
    QTest::newRow("edit: another prompt's") << false << 41u << 0x1000u << "This shortcut is already used by Sailor.";
    QTest::newRow("edit: a built-in action's") << false << 5u << 0x1000u << "This shortcut is already used by Improve Grammar.";
    // The store lists this prompt with the very same combination, so the check has to leave out
    // the prompt being edited.
    QTest::newRow("edit: its own, kept") << false << 40u << 0x1800u << "";
    QTest::newRow("edit: a free one") << false << 43u << 0x1000u << "";
}

// A combination that a built-in action or another prompt has is refused before the store, with the
// Shortcuts tab's words; the editor stays open with every input, and another combination saves.
void TstPromptPages::editorRefusesAHeldShortcut()
{
    QFETCH(bool, isNew);
    QFETCH(quint32, keyCode);
    QFETCH(quint32, modifiers);
    QFETCH(QString, refusal);
    Pages p;
    // A fresh id keeps Sailor apart from the prompt edited below, which has row()'s fixed id.
    QJsonObject sailor = row(QUuid::createUuid().toString(QUuid::WithoutBraces), QStringLiteral("Sailor"));
    sailor.insert("key_code", 41);
    sailor.insert("key_modifiers", 0x1000);
    p.fill(QJsonArray{row(), sailor});
    p.hotkeys.updateShortcut(HotkeyType::translation, KeyboardShortcut{42, KeyboardShortcut::controlKey});
    // Taken after the fill, whose fetch is a request as well; the checks below compare with this
    // count.
    const size_t sent = p.http.requests.size();

    auto e = p.editor(isNew ? std::nullopt : std::optional<CustomShortcut>(existing()));
    // The changed name gives the row that keeps its own shortcut something to save.
    e->setName(QStringLiteral("Captain"));
    e->setPrompt(QStringLiteral("Talk like a captain"));
    e->setSelectedIcon(QStringLiteral("pencil"));
    // next() moves on from a step whose input is valid, so name and prompt have to be set before
    // the walk to the shortcut step.
    if (isNew) {
        e->next();
        e->next();
    }
    e->setKeyboardShortcut(KeyboardShortcut{keyCode, modifiers});
    QSignalSpy dismissed(e.get(), &CustomShortcutEditorModel::dismissRequested);
    // Scripted for the refused rows as well. There the first save sends nothing and leaves this
    // answer waiting, and the second save, with key 43, uses it.
    p.http.respond(HttpResponse{isNew ? 201 : 200, {}, rows(QJsonArray{row()})});
    e->save();
    if (refusal.isEmpty()) {
        QTRY_COMPARE(dismissed.count(), 1);
        QCOMPARE(p.http.requests.size(), sent + 1);
        QVERIFY(!e->showError());
        return;
    }
    QVERIFY(e->showError());
    QCOMPARE(e->errorMessage(), refusal);
    QCOMPARE(p.http.requests.size(), sent); // nothing reached the store
    QCOMPARE(dismissed.count(), 0);
    QVERIFY(!e->isSaving());
    QCOMPARE(e->name(), QStringLiteral("Captain"));
    QCOMPARE(e->prompt(), QStringLiteral("Talk like a captain"));
    QCOMPARE(e->selectedIcon(), QStringLiteral("pencil"));
    QCOMPARE(e->keyboardShortcut().keyCode, keyCode);
    QCOMPARE(e->keyboardShortcut().modifiers, modifiers);
    // A refused wizard stays on its shortcut step, index 2, where the user can record another key;
    // the edit form has no steps and stays at 0.
    QCOMPARE(e->currentStep(), isNew ? 2 : 0);
    e->dismissError();
    // Held by nobody: the two prompts have 40 and 41, Translate Text 42 and Improve Grammar 5.
    e->setKeyboardShortcut(KeyboardShortcut{43, KeyboardShortcut::controlKey});
    e->save();
    QTRY_COMPARE(dismissed.count(), 1);
    QCOMPARE(p.http.requests.size(), sent + 1);
}

void TstPromptPages::editorClosedMidSave()
{
    Pages p;
    auto e = p.editor();
    e->setName(QStringLiteral("Pirate"));
    e->setPrompt(QStringLiteral("Talk like a pirate"));
    e->setKeyboardShortcut(KeyboardShortcut{40, 0x1800});
    p.http.hold(HttpResponse{201, {}, rows(QJsonArray{row()})});
    e->save();
    // The request is still held, so the rest of the save runs after the editor is destroyed and
    // must not depend on it.
    e.reset(); // the editor goes away while the store works
    p.http.release();
    QTRY_COMPARE(p.service.count(), 1); // the save still lands
}

void TstPromptPages::editorDeleteConfirmation()
{
    Pages p;
    auto e = p.editor(existing());
    QSignalSpy deleted(e.get(), &CustomShortcutEditorModel::deleteRequested);
    QSignalSpy dismissed(e.get(), &CustomShortcutEditorModel::dismissRequested);
    // The question uses the name as it is typed now, not the stored "Pirate", and shows the tag as
    // plain characters.
    e->setName(QStringLiteral("Captain <b>"));
    e->requestDelete();
    QCOMPARE(e->deleteTitle(), QStringLiteral("Delete \"Captain <b>\"?"));
    // Cancelling must leave the editor able to ask again, which the second requestDelete() shows.
    e->cancelDelete();
    QVERIFY(!e->showDeleteConfirmation());
    e->requestDelete();
    e->confirmDelete();
    QCOMPARE(deleted.count(), 1);
    // Confirming sends deleteRequested alone. Closing the editor is left to whoever handles that
    // signal.
    QCOMPARE(dismissed.count(), 0);
    QVERIFY(p.http.requests.empty()); // the page deletes, not the editor
    // A prompt that was not stored yet has nothing to delete, so the request brings up no
    // question.
    auto fresh = p.editor();
    fresh->requestDelete();
    QVERIFY(!fresh->showDeleteConfirmation());
}

void TstPromptPages::pageAddButton_data()
{
    QTest::addColumn<int>("held");
    QTest::addColumn<bool>("shown");
    QTest::newRow("none") << 0 << true;
    QTest::newRow("nine") << 9 << true;
    QTest::newRow("ten") << 10 << false;
    // The backend may send more than the limit of ten. All twelve are listed, and the add button
    // stays away because the count is past the limit, not just equal to it.
    QTest::newRow("twelve from the backend") << 12 << false;
}

void TstPromptPages::pageAddButton()
{
    QFETCH(int, held);
    QFETCH(bool, shown);
    Pages p;
    p.fill(held);
    PromptsContentModel page(p.env());
    QCOMPARE(page.showAddButton(), shown);
    QCOMPARE(page.promptRows().size(), held);
    QCOMPARE(page.listState(), held ? QStringLiteral("list") : QStringLiteral("empty"));
    // While a fetch runs the loading row shows, the button still follows the count held.
    p.http.hold(HttpResponse{200, {}, rows(QJsonArray())});
    // The fetch is held, so the page stays in its loading state long enough to be checked.
    // Releasing it replaces the rows with an empty list.
    page.appeared();
    QCOMPARE(page.listState(), QStringLiteral("loading"));
    QCOMPARE(page.showAddButton(), shown);
    p.http.release();
    QTRY_COMPARE(page.listState(), QStringLiteral("empty"));
}

void TstPromptPages::pageBadges_data()
{
    // JSON values and not numbers, because the backend can send null for either column.
    QTest::addColumn<QJsonValue>("keyCode");
    QTest::addColumn<QJsonValue>("modifiers");
    QTest::addColumn<QString>("badge");
    const QJsonValue none(QJsonValue::Null);
    QTest::newRow("no key code") << none << QJsonValue(0x1800) << "";
    // Pages gives key 0 the label "A", so a page that treated 0 as a real key would show a badge
    // here.
    QTest::newRow("key code 0") << QJsonValue(0) << QJsonValue(0x1800) << "";
    QTest::newRow("no modifiers") << QJsonValue(40) << none << "K";
    // 0x1800 is 0x1000 plus 0x800, shown as Super and Alt in front of the key's label.
    QTest::newRow("both") << QJsonValue(40) << QJsonValue(0x1800) << "Super+Alt+K";
}

void TstPromptPages::pageBadges()
{
    QFETCH(QJsonValue, keyCode);
    QFETCH(QJsonValue, modifiers);
    QFETCH(QString, badge);
    Pages p;
    QJsonObject r = row();
    r.insert("key_code", keyCode);
    r.insert("key_modifiers", modifiers);
    p.fill(QJsonArray{r});
    PromptsContentModel page(p.env());
    QCOMPARE(page.promptRows().first().toMap().value("badge").toString(), badge);
}

// A key the desktop refused never fires: the card says so next to its badge, until it registers.
void TstPromptPages::pageMarksARefusedKey()
{
    Pages p;
    PromptsContentModel page(p.env());
    auto view = load("PromptsContentView", {{"page", QVariant::fromValue(&page)}}, {1000, 700});
    QVERIFY(view);
    p.fill(QJsonArray{row()}); // Super+Alt+K
    // The cards are built again for each change of the list: look the mark up each time.
    const auto marked = [&] {
        QQuickItem *card = find(*view, "promptCard0");
        QQuickItem *mark = card ? findIn(card, "shortcutRefused") : nullptr;
        return mark && mark->isVisible();
    };
    // Cards appear some time after the list changes, so the test waits for the card before it
    // claims that there is no mark on it.
    QTRY_VERIFY(find(*view, "promptCard0"));
    QVERIFY(!marked());
    QVERIFY(!page.promptRows().first().toMap().value("keyRefused").toBool());

    const KeyboardShortcut superAltK{40, 0x1800};
    p.keys.refused[{40, 0x1800}] = 10;
    // Registering throws to the caller, and the service also remembers the refusal for this slot,
    // which belongs to the first prompt on the page.
    QVERIFY_THROWS_EXCEPTION(HotkeyError, p.hotkeys.registerHotkey(HotkeyType::customShortcut1, superAltK, [] {}));
    QVERIFY(page.promptRows().first().toMap().value("keyRefused").toBool());
    // The model already answers for the refusal above; the view follows a little later, hence the
    // wait.
    QTRY_VERIFY(marked());
    // Looked up again, because a card found before the change may be gone by now.
    QQuickItem *card = find(*view, "promptCard0");
    QCOMPARE(findIn(card, "shortcutRefused")->property("text").toString(), QStringLiteral("Key not available"));
    QVERIFY(findIn(card, "shortcutBadge")->isVisible()); // the key is still named

    // Registered after all: the mark goes. Another slot's refusal says nothing about this prompt.
    p.keys.refused.clear();
    p.hotkeys.registerHotkey(HotkeyType::customShortcut1, superAltK, {});
    QTRY_VERIFY(!marked());
    // The list holds one prompt, in the first slot, so a refusal in the second slot must not mark
    // it.
    p.keys.refused[{41, 0x1800}] = 10;
    QVERIFY_THROWS_EXCEPTION(HotkeyError, p.hotkeys.registerHotkey(HotkeyType::customShortcut2, {41, 0x1800}, [] {}));
    QVERIFY(!page.promptRows().first().toMap().value("keyRefused").toBool());
}

void TstPromptPages::pageIgnoresALateDismiss()
{
    Pages p;
    p.fill(1);
    PromptsContentModel page(p.env());
    page.openPrompt(0);
    // Good for use while this editor is open; the page makes another one for the next opening, so
    // the pointer is not used again after save().
    CustomShortcutEditorModel *first = page.editor();
    first->setName(QStringLiteral("Captain"));
    p.http.hold(HttpResponse{204, {}, {}});
    first->save();
    // Closes the editor while its request is held, so the end of the save arrives with another
    // editor open.
    page.setShowEditor(false); // the backdrop, mid-save
    page.openNewPrompt();
    QVERIFY(page.showEditor());
    page.editor()->setName(QStringLiteral("Typed"));
    p.http.release();
    // The 204 has no body, so the new name cannot have come from the answer. The wait also makes
    // sure that the first save has ended before the second editor is checked.
    QTRY_COMPARE(p.service.shortcuts().first().name, QStringLiteral("Captain"));
    QVERIFY(page.showEditor()); // the new editor and what was typed in it stay
    QCOMPARE(page.editor()->name(), QStringLiteral("Typed"));

    // A save that ends after its editor closed leaves the page closed.
    page.setShowEditor(false);
    page.openPrompt(0);
    page.editor()->setName(QStringLiteral("Bosun"));
    p.http.hold(HttpResponse{204, {}, {}});
    page.editor()->save();
    page.setShowEditor(false);
    p.http.release();
    QTRY_COMPARE(p.service.shortcuts().first().name, QStringLiteral("Bosun"));
    QVERIFY(!page.showEditor());

    // The next opening is empty.
    page.setShowEditor(false);
    page.openPrompt(0);
    // hasDelete() tells the two kinds of editor apart: true for a stored prompt, false for a new
    // one.
    QVERIFY(page.editor()->hasDelete());
    page.setShowEditor(false);
    page.openNewPrompt();
    QVERIFY(!page.editor()->hasDelete());
    QCOMPARE(page.editor()->name(), QString());
}

void TstPromptPages::pageDeletes()
{
    Pages p;
    p.fill(2);
    PromptsContentModel page(p.env());
    page.openPrompt(0);
    page.editor()->requestDelete();
    // Held so that two moments can be told apart: the editor closes on the confirmation, while the
    // list waits for the backend's answer.
    p.http.hold(HttpResponse{500, {}, "no"});
    page.editor()->confirmDelete();
    QVERIFY(!page.showEditor()); // closed at once
    // The card is not taken away in advance, so a failed delete has nothing to put back.
    QCOMPARE(p.service.count(), 2);
    p.http.release();
    QTRY_COMPARE(p.http.heldCount(), 0);
    QCOMPARE(p.service.count(), 2); // failed: the card stays, and the user hears of it
    QCOMPARE(p.panels.panels.size(), 1);
    // The toast carries the body of the failed response, "no", behind the description of the
    // error.
    QCOMPARE(p.panels.panels.last()->properties.value("message").toString(), QStringLiteral("Server error: no"));
    QCOMPARE(p.http.lastRequest().method, QByteArray("DELETE"));

    page.openPrompt(1);
    page.editor()->requestDelete();
    p.http.respond(HttpResponse{204, {}, {}});
    page.editor()->confirmDelete();
    // No wait is needed, because the answer was scripted beforehand and the delete ends within
    // confirmDelete().
    QCOMPARE(p.service.count(), 1);
}

void TstPromptPages::promptsView()
{
    Pages p;
    PromptsContentModel page(p.env());
    // Loading the view starts a fetch, so its answer must be in place first.
    p.http.respond(HttpResponse{200, {}, rows(QJsonArray())});
    auto view = load("PromptsContentView", {{"page", QVariant::fromValue(&page)}}, {1000, 700});
    QVERIFY(view);
    QCOMPARE(p.http.requests.size(), size_t(1)); // every appearance fetches
    // The card may not exist on the first polls, so it is looked up before it is asked whether it
    // shows.
    QTRY_VERIFY(find(*view, "emptyCard") && find(*view, "emptyCard")->isVisible());
    QVERIFY(click(*view, find(*view, "createPromptButton")));
    QVERIFY(page.showEditor());
    QTRY_VERIFY(find(*view, "customShortcutEditor"));
    QVERIFY(!find(*view, "deleteButton")->isVisible());
    // A point near the window's corner lies outside the modal, so the click lands on the backdrop
    // and closes the editor.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(5, 5)); // the backdrop
    QVERIFY(!page.showEditor());

    QJsonObject r = row();
    r.insert("name", "<b>Bold</b>");
    // 25 characters repeated 40 times make 1000, twice what the editor accepts. The backend may
    // still send it, and the card has to cut it short on screen.
    r.insert("prompt", QString("A very long instruction. ").repeated(40));
    p.fill(QJsonArray{r});
    QTRY_VERIFY(find(*view, "promptCard0"));
    auto *name = findIn(find(*view, "promptCard0"), "promptName");
    QCOMPARE(name->property("text").toString(), QStringLiteral("<b>Bold</b>"));
    QCOMPARE(findIn(find(*view, "promptCard0"), "shortcutBadge")->isVisible(), true);
    QVERIFY(findIn(find(*view, "promptCard0"), "promptText")->property("truncated").toBool());
    // While the overlay still shows it covers the cards, and the click below would not reach the
    // one meant.
    QTRY_VERIFY(!find(*view, "editorOverlay")->isVisible());
    QVERIFY(click(*view, find(*view, "promptCard0")));
    QVERIFY(page.showEditor());
    QVERIFY(page.editor()->hasDelete());
    QTRY_VERIFY(find(*view, "deleteButton") && find(*view, "deleteButton")->isVisible());
}

void TstPromptPages::editorView()
{
    Pages p;
    auto e = p.editor();
    // The view is given a bare pointer to the model. It is declared after the model, so it is
    // destroyed first and its bindings do not outlive their source.
    auto view = load("CustomShortcutEditorView", {{"editor", QVariant::fromValue(e.get())}}, {420, 460});
    QVERIFY(view);
    QCOMPARE(find(*view, "editorTitle")->property("text").toString(), QStringLiteral("Create Custom Prompt"));
    QCOMPARE(find(*view, "stepDot0")->property("color").value<QColor>(), Color::named("BrandPrimary"));
    QVERIFY(find(*view, "stepDot1")->property("color").value<QColor>() != Color::named("BrandPrimary"));
    QCOMPARE(find(*view, "nameCounter")->property("text").toString(), QStringLiteral("0/20"));
    // The same rule as in the model: without a name the wizard does not go on.
    QVERIFY(!find(*view, "nextButton")->property("enabled").toBool());

    QVERIFY(click(*view, find(*view, "iconChoice3")));
    QCOMPARE(e->selectedIcon(), QStringLiteral("pencil"));
    // Key events go to the item with active focus, so the field needs it before the typing starts.
    find(*view, "nameField")->forceActiveFocus();
    for (const QChar c : QStringLiteral("Pirate"))
        QTest::keyClick(view.get(), c.toLatin1());
    QCOMPARE(e->name(), QStringLiteral("Pirate"));
    QVERIFY(click(*view, find(*view, "nextButton")));
    QCOMPARE(e->currentStep(), 1);
    QTRY_VERIFY(find(*view, "promptField") && find(*view, "promptField")->isVisible());
    // Puts in 600 characters at once, as a paste would. Both model and field have to end at 500,
    // or the field would show text that is not going to be saved.
    find(*view, "promptField")->setProperty("text", QString(600, u'x'));
    QCOMPARE(e->promptCount(), 500);
    QCOMPARE(find(*view, "promptField")->property("text").toString().size(), 500);
    QVERIFY(click(*view, find(*view, "nextButton")));
    QCOMPARE(e->currentStep(), 2);

    // Record Super+K on the last step; leaving the step ends a recording.
    QTRY_VERIFY(find(*view, "wizardRecorder"));
    // The step stands on the modal's middle.
    const qreal middle = view->rootObject()->width() / 2;
    for (const QString name : {"wizardRecorder", "shortcutStepTitle"}) {
        QQuickItem *i = find(*view, name);
        // Measured in scene coordinates, so the parents' own offsets are counted in; within one
        // pixel of the middle passes.
        const auto centre = [&] { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())).center().x(); };
        // Layouts settle on the next polish.
        QTRY_VERIFY2(qAbs(centre() - middle) < 1, qPrintable(QStringLiteral("%1 centred at %2 of %3").arg(name).arg(centre()).arg(middle)));
    }
    // While it records, the app's own grabs are suspended, so a combination already in use can
    // reach the recorder instead of setting off its action.
    QVERIFY(click(*view, findIn(find(*view, "wizardRecorder"), "recorderField")));
    QVERIFY(e->recorder()->isRecording());
    QVERIFY(p.hotkeys.grabsSuspended());
    // Synthetic keys carry no scan code; Pages maps that to key 40, which is recorded together
    // with the modifier.
    QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(!e->recorder()->isRecording());
    QVERIFY(e->canCreate());
    QVERIFY(!p.hotkeys.grabsSuspended());

    // The store fills up after the editor was opened, so the refusal comes at Create and has to
    // show as an alert in the view. The recorded modifier differs from the rows' 0x1800, so no
    // clash is reported first.
    p.fill(10);
    QVERIFY(click(*view, find(*view, "createButton")));
    QTRY_VERIFY(find(*view, "errorAlert")->isVisible());
    QCOMPARE(findIn(find(*view, "errorAlert"), "alertMessage")->property("text").toString(),
             QStringLiteral("Maximum 10 custom prompts allowed"));
    QVERIFY(click(*view, find(*view, "errorOK")));
    QVERIFY(!e->showError());
}

void TstPromptPages::editorScrollsEveryFieldIntoView_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<int>("step");
    QTest::addColumn<QString>("last");
    QTest::newRow("wizard: name") << true << 0 << "nameField";
    QTest::newRow("wizard: prompt") << true << 1 << "promptField";
    QTest::newRow("wizard: shortcut") << true << 2 << "wizardRecorder";
    QTest::newRow("edit form") << false << 0 << "formRecorder";
}

// Scrolled to its end, the editor shows its last field whole, with the padding below it.
void TstPromptPages::editorScrollsEveryFieldIntoView()
{
    QFETCH(bool, isNew);
    QFETCH(int, step);
    QFETCH(QString, last);
    Pages p;
    auto e = isNew ? p.editor() : p.editor(existing());
    if (isNew) {
        e->setName(QStringLiteral("Pirate"));
        e->setPrompt(QStringLiteral("Talk like a pirate, please."));
        // Ends because name and prompt are valid. With an empty name next() would stay on step 0
        // and this loop would not finish.
        while (e->currentStep() < step)
            e->next();
    }
    auto view = load("CustomShortcutEditorView", {{"editor", QVariant::fromValue(e.get())}}, {420, isNew ? 460 : 560});
    QVERIFY(view);
    QQuickItem *field = nullptr;
    QTRY_VERIFY((field = find(*view, last)) && field->isVisible());
    QQuickItem *form = find(*view, "editorForm");
    // Climbs from the form to the nearest flickable, which is the item that scrolls. The class is
    // matched by name, so Qt's private headers are not needed.
    QQuickItem *scroller = form->parentItem(); // the scroll view's flickable
    while (scroller && !scroller->inherits("QQuickFlickable"))
        scroller = scroller->parentItem();
    QVERIFY(scroller);
    // Rendering a frame settles the layout, so that the content height read on the next line is
    // final.
    view->grabWindow();
    // The furthest scroll position is content height less visible height: 700 in 400 gives 300.
    // Content that fits, say 300 in 400, would give -100, so 0 is the floor.
    scroller->setProperty("contentY", qMax(0.0, scroller->property("contentHeight").toReal() - scroller->height()));
    // A second frame, drawn with the new scroll position; the geometry below is measured after it.
    const QImage shot = view->grabWindow();
    // Pictures are written on request, when the variable names a directory. Runs of other
    // characters in the row's name become a dash, so "wizard: name" ends up in
    // prompt-editor-wizard-name.png.
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty())
        shot.save(QStringLiteral("%1/prompt-editor-%2.png").arg(dir, QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-")));
    const QRectF visible = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
    const QRectF box = field->mapRectToScene(QRectF(0, 0, field->width(), field->height()));
    // The form's own y is the padding above it, and the same space is asked for below the last
    // field. With a padding of 20, a field that ends at 430 needs a scroll area that ends at 449.5
    // or lower; the half pixel allows for rounding.
    QVERIFY2(visible.top() <= box.top() && box.bottom() + form->y() <= visible.bottom() + 0.5,
             qPrintable(QStringLiteral("%1 ends at %2, the scroll area at %3").arg(last).arg(box.bottom()).arg(visible.bottom())));
}

void TstPromptPages::editorNameTakesTheKeyboard_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("stepAfter"); // the wizard's
    QTest::addColumn<bool>("saves"); // the form's
    QTest::addColumn<QString>("then"); // typed after Return
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("prompt");
    QTest::newRow("wizard: Next, the prompt takes what follows")
        << true << "Shout" << 1 << false << "Make it loud please" << "Shout" << "Make it loud please";
    // A single blank is no name, so Return does nothing and the keyboard stays: the x lands behind
    // the blank and gives " x".
    QTest::newRow("wizard: Next disabled, blank name") << true << " " << 0 << false << "x" << " x" << "";
    // The letter goes behind the stored name, so the field opens with its cursor at the end.
    QTest::newRow("form: Save") << false << "s" << 0 << true << "" << "Pirates" << "Talk like a pirate";
    // With nothing changed Save is disabled, and Return must not send a request in its place.
    QTest::newRow("form: Save disabled, nothing changed") << false << "" << 0 << false << "!" << "Pirate!" << "Talk like a pirate";
}

// The editor opens from the Prompts page with the keyboard in its name, scrolled into view; Return
// there does what the footer's Next or Save does, when that button is enabled, and what is typed
// next goes to the field that shows.
void TstPromptPages::editorNameTakesTheKeyboard()
{
    QFETCH(bool, isNew);
    QFETCH(QString, typed);
    QFETCH(int, stepAfter);
    QFETCH(bool, saves);
    QFETCH(QString, then);
    QFETCH(QString, name);
    QFETCH(QString, prompt);
    Pages p;
    PromptsContentModel page(p.env());
    auto view = openEditor(p, page, isNew, {1200, 600});
    QVERIFY(view);
    QQuickItem *field = nullptr;
    QTRY_VERIFY((field = find(*view, "nameField")) && field->hasActiveFocus());
    // Having the focus is not enough in a window 600 high: the field must also have been scrolled
    // into the visible part.
    QTRY_VERIFY2(inView(field), "the name field opens out of sight");
    for (const QChar c : typed)
        QTest::keyClick(view.get(), c.toLatin1());
    // Taken just before Return, so the page's own fetch is not counted as a save.
    const size_t requests = p.http.requests.size();
    QTest::keyClick(view.get(), Qt::Key_Return);
    QVERIFY(page.showEditor());
    QCOMPARE(page.editor()->currentStep(), stepAfter);
    QCOMPARE(p.http.requests.size(), requests + (saves ? 1 : 0));
    // The request is what matters here. No answer is scripted for it, and the test does not ask
    // whether the save succeeds.
    if (saves)
        QCOMPARE(p.http.lastRequest().method, QByteArray("PATCH"));
    // Sent without a click in between, so the text shows where Return left the keyboard: in the
    // prompt after a step forward, in the name otherwise.
    for (const QChar c : then)
        QTest::keyClick(view.get(), c.toLatin1());
    QCOMPARE(page.editor()->name(), name);
    QCOMPARE(page.editor()->prompt(), prompt);
}

// Each step of the wizard that shows, by Next or Back, takes the keyboard in its own field (the
// shortcut step, which has none, keeps it from the others): no hidden field takes what is typed.
void TstPromptPages::wizardStepsTakeTheKeyboard()
{
    Pages p;
    PromptsContentModel page(p.env());
    p.http.respond(HttpResponse{200, {}, rows(QJsonArray())});
    auto view = load("PromptsContentView", {{"page", QVariant::fromValue(&page)}}, {1200, 750});
    QVERIFY(view);
    // With an empty list the page has this button as well as the create button in its card;
    // openEditor() uses the other one.
    QTRY_VERIFY(find(*view, "addPromptButton") && find(*view, "addPromptButton")->isVisible());
    QVERIFY(click(*view, find(*view, "addPromptButton")));
    QTRY_VERIFY(find(*view, "nameField") && find(*view, "nameField")->hasActiveFocus());
    CustomShortcutEditorModel *editor = page.editor();
    const auto type = [&](const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(view.get(), c.toLatin1());
    };
    const auto press = [&](const char *button) { return click(*view, find(*view, button)); };
    type("Shout");
    QVERIFY(press("nextButton"));
    QTRY_COMPARE(editor->currentStep(), 1);
    // The field has to be on screen before typing starts, as a step can still be scrolling into
    // place.
    QTRY_VERIFY(inView(find(*view, "promptField")));
    type("Make it loud please");
    QVERIFY(press("nextButton"));
    QTRY_COMPARE(editor->currentStep(), 2);
    // The shortcut step has no text field. If a hidden one kept the keyboard, these letters would
    // turn up in the name or the prompt compared below.
    type("zz");
    QVERIFY(press("backButton"));
    QTRY_COMPARE(editor->currentStep(), 1);
    // Lands behind the text typed earlier, which shows that Back returns both the keyboard and the
    // cursor's place at the end.
    type("!");
    QVERIFY(press("backButton"));
    QTRY_COMPARE(editor->currentStep(), 0);
    QTRY_VERIFY(inView(find(*view, "nameField")));
    type("y");
    QCOMPARE(editor->name(), QStringLiteral("Shouty"));
    QCOMPARE(editor->prompt(), QStringLiteral("Make it loud please!"));
    // Escape from the prompt's field still closes the editor.
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTRY_COMPARE(editor->currentStep(), 1);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!page.showEditor());
}

void TstPromptPages::editorTabOrder_data()
{
    QTest::addColumn<bool>("isNew");
    QTest::addColumn<int>("step");
    // Key and modifiers travel as plain ints and are cast back to the Qt types where the key is
    // pressed.
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("focus"); // after each press
    const int none = Qt::NoModifier;
    QTest::newRow("wizard name, Tab") << true << 0 << int(Qt::Key_Tab) << none
                                      << QStringList{"nextButton", "iconChoice0", "iconChoice1"};
    // Going backwards from the name leads to the icons, last one first.
    QTest::newRow("wizard name, Shift+Tab") << true << 0 << int(Qt::Key_Tab) << int(Qt::ShiftModifier)
                                            << QStringList{"iconChoice7", "iconChoice6"};
    // Three presses make the full round and end in the prompt, where Tab moves on and does not
    // type.
    QTest::newRow("wizard prompt, Tab") << true << 1 << int(Qt::Key_Tab) << none
                                        << QStringList{"backButton", "nextButton", "promptField"};
    // X11 reports Shift+Tab as a key of its own, Backtab, with Shift still set; both forms have to
    // go backwards.
    QTest::newRow("wizard prompt, Shift+Tab as X11 sends it")
        << true << 1 << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << QStringList{"nextButton", "backButton", "promptField"};
    QTest::newRow("wizard prompt, Ctrl+Tab") << true << 1 << int(Qt::Key_Tab) << int(Qt::ControlModifier)
                                             << QStringList{"backButton"};
    // No hot key is recorded yet, so Create is disabled and the round consists of the recorder and
    // Back.
    QTest::newRow("wizard shortcut, Tab") << true << 2 << int(Qt::Key_Tab) << none
                                          << QStringList{"recorderField", "backButton", "recorderField"};
    // Nothing was changed, so Save is disabled: after Delete the round starts again at the first
    // icon.
    QTest::newRow("form, Tab") << false << 0 << int(Qt::Key_Tab) << none
                               << QStringList{"promptField", "recorderField", "deleteButton", "iconChoice0"};
    QTest::newRow("form, Shift+Tab") << false << 0 << int(Qt::Key_Tab) << int(Qt::ShiftModifier)
                                     << QStringList{"iconChoice7"};
}

// Tab and Shift+Tab go round every control of the step on screen (a disabled button is passed over),
// the one that holds the keyboard is ringed, nothing is typed on the way, and the page behind the
// modal is never reached.
void TstPromptPages::editorTabOrder()
{
    QFETCH(bool, isNew);
    QFETCH(int, step);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, focus);
    Pages p;
    PromptsContentModel page(p.env());
    auto view = openEditor(p, page, isNew, {1200, 600});
    QVERIFY(view);
    QTRY_VERIFY(find(*view, "nameField") && find(*view, "nameField")->hasActiveFocus());
    CustomShortcutEditorModel *editor = page.editor();
    // Filled in through the model so that Next is enabled on the name and prompt steps; this also
    // lets the loop below reach its step.
    if (isNew) {
        editor->setName(QStringLiteral("Shout"));
        editor->setPrompt(QStringLiteral("Say it with tabs"));
        while (editor->currentStep() < step)
            editor->next();
    }
    // The shortcut step starts with the keyboard on the page itself, which is not a stop in the
    // round: the first Tab goes to the recorder, and later ones do not come back here.
    const QString start = step == 1 ? QStringLiteral("promptField") : step == 2 ? QStringLiteral("shortcutPage")
                                                                               : QStringLiteral("nameField");
    // The steps were changed through the model, and the view moves the focus afterwards. A key
    // pressed before that would start from the wrong place.
    QTRY_COMPARE(QuickViewTest::focusName(*view), start);
    // Kept for the comparison after the loop, where a tab typed by mistake would show.
    const QString name = editor->name();
    const QString prompt = editor->prompt();
    for (const QString &expected : focus) {
        QTest::keyClick(view.get(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(QuickViewTest::focusName(*view), expected);
        QVERIFY2(QuickViewTest::focusMarked(*view), qPrintable(expected + " holds the keyboard unmarked"));
        // The focused control must be visible as well, so moving by Tab has to scroll the editor
        // along.
        QVERIFY(inView(view->activeFocusItem()));
    }
    QCOMPARE(editor->name(), name);
    QCOMPARE(editor->prompt(), prompt);
    QVERIFY(page.showEditor());
}

// The whole wizard by keyboard alone: an icon by Space, Next by Return in the name and Ctrl+Return in
// the prompt, the hot key recorded from the recorder reached by Tab, Create by Return. Tab never types
// a tab into the prompt, so none is stored.
void TstPromptPages::wizardByKeyboardAlone()
{
    Pages p;
    PromptsContentModel page(p.env());
    auto view = openEditor(p, page, true, {1200, 750});
    QVERIFY(view);
    QTRY_VERIFY(find(*view, "nameField") && find(*view, "nameField")->hasActiveFocus());
    CustomShortcutEditorModel *editor = page.editor();
    // Two steps back from the name lead to the icon with index 6; the request is compared with
    // this choice at the end.
    const QString chosenIcon = editor->iconChoices().at(6);
    const auto type = [&](const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(view.get(), c.toLatin1());
    };
    const auto press = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = {}) { QTest::keyClick(view.get(), key, modifiers); };

    press(Qt::Key_Tab, Qt::ShiftModifier);
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("iconChoice6"));
    press(Qt::Key_Space);
    QCOMPARE(editor->selectedIcon(), chosenIcon);
    // Forward again over icon 7 to the name. Choosing an icon left the focus on it, so it takes
    // two presses.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("nameField"));
    type("Shout");
    press(Qt::Key_Return);
    QTRY_COMPARE(QuickViewTest::focusName(*view), QStringLiteral("promptField"));

    type("Say it with tabs");
    press(Qt::Key_Tab);
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("backButton"));
    press(Qt::Key_Tab, Qt::ShiftModifier);
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("promptField"));
    QCOMPARE(editor->prompt(), QStringLiteral("Say it with tabs"));
    // "Say it with tabs" is 16 characters long; a stored tab would make it 17.
    QCOMPARE(editor->promptCount(), 16);
    // The prompt has several lines, so the step forward is on Ctrl+Return here and not on Return
    // as in the name.
    press(Qt::Key_Return, Qt::ControlModifier);
    QTRY_COMPARE(editor->currentStep(), 2);
    QCOMPARE(editor->prompt(), QStringLiteral("Say it with tabs")); // no line break either

    press(Qt::Key_Tab);
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("recorderField"));
    // Space starts the recording, and the next combination is then taken as the hot key rather
    // than as input to the editor.
    press(Qt::Key_Space);
    QVERIFY(editor->recorder()->isRecording());
    press(Qt::Key_K, Qt::ControlModifier);
    QVERIFY(!editor->recorder()->isRecording());
    QVERIFY(editor->canCreate());
    // From the recorder over Back to Create, which is a stop in the round now that a hot key is
    // recorded.
    press(Qt::Key_Tab);
    press(Qt::Key_Tab);
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("createButton"));
    QVERIFY(QuickViewTest::focusMarked(*view));
    // Scripted just before Return, as the page's fetch has used up the answer that openEditor()
    // gave it.
    p.http.respond(HttpResponse{201, {}, rows(QJsonArray{row()})});
    press(Qt::Key_Return);
    QTRY_VERIFY(!page.showEditor());
    QVERIFY(p.http.requests.size() >= 2); // the page's fetch, then the create
    // Index 1 because the fetch at page load comes first. lastRequest() would miss the create if
    // another request followed it.
    const HttpRequest &create = p.http.requests.at(1);
    QCOMPARE(create.method, QByteArray("POST"));
    const QJsonObject body = QJsonDocument::fromJson(create.body).object();
    QCOMPARE(body.value("name").toString(), QStringLiteral("Shout"));
    QCOMPARE(body.value("prompt").toString(), QStringLiteral("Say it with tabs"));
    QCOMPARE(body.value("icon").toString(), chosenIcon);
}

// The views need a GUI application for their windows, focus and key events, so the guiless variant
// would not do.
QTEST_MAIN(TstPromptPages)
#include "tst_promptpages.moc"
