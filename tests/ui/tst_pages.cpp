/*
 * Loads the app's QML pages into real windows and drives them with synthetic clicks and key
 * presses, then checks both what is drawn and what reaches the models and stores. Each test builds
 * its own world from the bottom up: fake platform objects, a service over them, a page model over
 * the service, and last the view that binds to the model. Locals are destroyed in reverse order,
 * so the view goes first and its bindings do not outlive the models. Items are looked up by name,
 * so renaming one in QML breaks the tests here. State that changes at once is checked with
 * QVERIFY, while anything that fades, slides or is created later is polled with QTRY_VERIFY or
 * QTRY_COMPARE.
 */
#include "account/AuthScreenRules.h"
#include "ai/DictionaryContentModel.h"
#include "ai/Language.h"
#include "ai/SharedSettingsService.h"
#include "ai/StyleContentModel.h"
#include "ai/StyleService.h"
#include "input/HotkeyService.h"
#include "input/ShortcutRecorderModel.h"
#include "input/ShortcutSettings.h"
#include "input/ShortcutsContentModel.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"
#include "FakeAuth.h"
#include "QuickViews.h"
#include "ui/Theme.h"

#include <QGlyphRun>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTextLayout>
#include <QtTest>

namespace {
// A stand-in for the language cards' model: the views only read these members.
class FakeLanguages : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList writingChips MEMBER writingChips NOTIFY changed)
    Q_PROPERTY(int selectedCount MEMBER selectedCount NOTIFY changed)
    Q_PROPERTY(QVariantList translationChips MEMBER translationChips NOTIFY changed)
public:
    // Each entry is a map with id, name, flag and isSelected. Assigning these members from C++
    // emits no signal, so a test fills them before it loads the view.
    QVariantList writingChips, translationChips;
    int selectedCount = 0;
    // Logs the calls from both cards. A click on chip 2 leaves 2 when it came through
    // toggleLanguage and -2 when it came through selectTranslationTarget.
    QList<int> toggled;
    Q_INVOKABLE void toggleLanguage(int index) { toggled << index; }
    Q_INVOKABLE void selectTranslationTarget(int index) { toggled << -index; }
Q_SIGNALS:
    void changed();
};

// Keeps shortcuts in memory and accepts every write, so a test can read back exactly what the page
// saved.
class FakeSettings : public ShortcutSettingsProtocol {
public:
    // Holds only the slots that were saved. An untouched slot has no entry here, and shortcut()
    // answers with that slot's default instead.
    QMap<HotkeyType, KeyboardShortcut> stored;
    KeyboardShortcut shortcut(HotkeyType slot) const override
    {
        return stored.value(slot, KeyboardShortcut::defaultShortcut(slot));
    }
    bool updateShortcut(HotkeyType slot, const KeyboardShortcut &s) override
    {
        stored[slot] = s;
        return true;
    }
    bool resetShortcutsToDefaults() override
    {
        // Emptying the map is enough to reset: with no entry left, each lookup falls back to its
        // default.
        stored.clear();
        return true;
    }
    QString alertMessage() const override { return {}; }
};
// The key names the Shortcuts page shows; synthetic events carry no scan code: they read as K.
struct ShortcutKeys {
    FakeHotKeys keys;
    ShortcutKeys()
    {
        // Maps native code 0, which synthetic key events carry, to key 40, and the table below
        // labels 40 as "K". A simulated Ctrl+K is therefore stored with key code 40.
        keys.nativeKeys.insert(0, 40);
        keys.labels = {{40, "K"}, {38, "J"}};
    }
};

// The Shortcuts page over fakes.
struct ShortcutsPage : ShortcutKeys {
    FakePreferences prefs;
    // Members are initialised in the order they are declared, after the base class. The service
    // takes the addresses of keys and prefs, and the page those of settings, service and keys, so
    // each must be declared after what it points to; the reverse order of destruction then also
    // fits.
    HotkeyService service{&keys, &prefs};
    FakeSettings settings;
    ShortcutsContentModel page{&settings, &service, &keys, QStringLiteral("Right Ctrl")};
};
} // namespace

// Qt Test runs the private slots as tests in the order they are declared, calling init() before
// each one. The class has no data members, so no test depends on what another left behind.
class TstPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void stylePage();
    void languageCards();
    void flagsHaveGlyphs();
    void dictionaryPage();
    void dictionaryTypePicker();
    // Qt Test pairs this with the slot of the same name without the _data suffix and runs that
    // slot once per row.
    void dictionaryModalsTakeTheKeyboard_data();
    void dictionaryModalsTakeTheKeyboard();
    void shortcutsPage();
    void recorderField();
    void signInScreen();
    void resetSheet();
    void formsByKeyboard();
    void dictionaryModalByKeyboard();
    void shortcutModalByKeyboard();
    void pageKeepsTheKeyboardInView();
    void accountPage();

private:
    // The default size suits most pages. Tests pass their own when wrapping, scrolling or a tall
    // modal matters, and they check the result with QVERIFY before using it, because a failed
    // QVERIFY leaves the test function.
    std::unique_ptr<QQuickView> load(const QString &file, const QVariantMap &properties, QSize size = {1000, 700})
    {
        return QuickViews::load(file, properties, size);
    }
    // Searches from the window's content item, so a name used in several places needs a narrower
    // search from a parent item, as the chip and alert checks do.
    QQuickItem *find(QQuickView &view, const QString &name) { return QuickViews::find(view.contentItem(), name); }
    void click(QQuickView &view, QQuickItem *item) { QuickViews::click(view, item); }
};

// Runs before each test and each data row, because Qt Test drops the registered patterns when a
// test ends. A message counts when it contains either the app's resource path or a .qml file name.
void TstPages::init()
{
    // Any QML warning (a broken binding, a type error) fails the test.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
}

// Follows a click from the view through the page model to the saved preferences. The style is read
// back through the service, so a page that only changed its own state would fail.
void TstPages::stylePage()
{
    FakePreferences prefs;
    StyleService service(&prefs);
    StyleContentModel page(&service);
    auto view = load("StyleContentView", {{"page", QVariant::fromValue(&page)}});
    QVERIFY(view);
    click(*view, find(*view, "contextTab2")); // Email
    QCOMPARE(page.selectedContext(), AppContext::email);
    QTRY_VERIFY(find(*view, "styleCard1"));
    click(*view, find(*view, "styleCard1")); // Casual
    QCOMPARE(service.loadPreferences().email, WritingStyle::casual);
    QCOMPARE(find(*view, "contextDescription")->property("text").toString(),
             QString("This style applies in all major email apps"));
}

void TstPages::languageCards()
{
    FakeLanguages languages;
    // Uses the first 98 entries of the language catalogue, which must hold at least that many for
    // at(i) to be valid. Only chip 1 is selected, in step with selectedCount below.
    for (int i = 0; i < 98; ++i) {
        // The tags in the name would come out as bold text in a shot if a label read its text as
        // markup.
        const QVariantMap chip{{"id", QString::number(i)}, {"name", QString("Language <b>%1</b>").arg(i)},
                               {"flag", availableLanguages().at(i).flag}, {"isSelected", i == 1}};
        languages.writingChips << chip;
        languages.translationChips << chip;
    }
    languages.selectedCount = 1;
    for (const QString file : {"LanguagesCardView", "TranslationTargetCardView"}) {
        // A width of 500 forces the chips to wrap, and the height of 2000 leaves room for the many
        // rows.
        auto view = load(file, {{"languages", QVariant::fromValue(&languages)}}, {500, 2000});
        QVERIFY(view);
        auto *flow = find(*view, file == "LanguagesCardView" ? "writingChips" : "translationChips");
        QVERIFY(flow);
        // All chips wrap into many rows within the card's width.
        QTRY_VERIFY(flow->implicitHeight() > 200);
        // At least 98 rather than exactly 98, so that a child that is not a chip does not fail the
        // test. The chips must still come first, since the checks below take children 0, 1 and 2
        // by index.
        QVERIFY(flow->childItems().size() >= 98);
        // Unselected chips draw flag and name in the primary label colour, the selected one in white.
        for (int i : {0, 1}) {
            const QColor expected = i == 1 ? QColor(Qt::white) : Color::primaryLabel();
            for (const char *part : {"chipFlag", "chipName"})
                QCOMPARE(QuickViews::find(flow->childItems().at(i), part)->property("color").value<QColor>(), expected);
        }
        QuickViewTest::saveShots(*view, file);
        // Both cards write to the same log, so it is emptied before each click and must then hold
        // exactly one entry.
        languages.toggled.clear();
        click(*view, flow->childItems().at(2));
        QCOMPARE(languages.toggled.size(), 1);
    }
}

// Every flag of the catalogue is drawn by some installed font as one picture: no "missing glyph" box,
// and the two regional indicators of a country are joined into a single flag.
void TstPages::flagsHaveGlyphs()
{
    QFont font;
    font.setPixelSize(14);
    QStringList broken;
    for (const Language &language : availableLanguages()) {
        QTextLayout layout(language.flag, font);
        layout.beginLayout();
        // Without a line the layout has no glyph runs, and every flag would be counted as having
        // no glyphs.
        layout.createLine();
        layout.endLayout();
        qsizetype glyphs = 0;
        bool missing = false;
        for (const QGlyphRun &run : layout.glyphRuns()) {
            for (quint32 glyph : run.glyphIndexes()) {
                // Glyph index 0 is the slot a font reserves for characters it cannot draw, so one
                // such index marks the whole flag as broken.
                missing = missing || glyph == 0;
                glyphs += 1;
            }
        }
        // A country flag is two regional indicators, U+1F1E6 to U+1F1FF, and each takes two UTF-16
        // units, hence size 4. France is U+1F1EB U+1F1F7: joined it gives one glyph, drawn as
        // separate letters it gives two and fails. The size is tested first so that at(0) and
        // at(1) are never read from a shorter string. Other flags may use more than one glyph.
        const bool countryPair = language.flag.size() == 4 && language.flag.at(0).isHighSurrogate()
                                 && QChar::surrogateToUcs4(language.flag.at(0), language.flag.at(1)) >= 0x1F1E6
                                 && QChar::surrogateToUcs4(language.flag.at(0), language.flag.at(1)) <= 0x1F1FF;
        // Failures are gathered rather than asserted one by one, so a single run names every
        // broken flag.
        if (missing || glyphs == 0 || (countryPair && glyphs != 1))
            broken << language.id + " (" + QString::number(glyphs) + " glyphs)";
    }
    QVERIFY2(broken.isEmpty(), qPrintable("flags without a font to draw them: " + broken.join(", ")));
}

// Takes one word through its whole life: added from the empty page, opened from its row, deleted
// after a confirmation. It then checks the text shown for a search without results.
void TstPages::dictionaryPage()
{
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    DictionaryContentModel page(&store, &prefs);
    auto view = load("DictionaryContentView", {{"page", QVariant::fromValue(&page)}});
    QVERIFY(view);
    QVERIFY(find(*view, "introductionBanner")->isVisible());
    click(*view, find(*view, "addFirstWordButton"));
    QVERIFY(page.showAddModal());
    QTRY_VERIFY(find(*view, "addEntryModal"));
    // A word with tags in it shows whether the page treats user text as plain text; the delete
    // title below must quote it with the tags intact.
    page.addModal()->setWordText("<b>bold</b>");
    click(*view, find(*view, "addButton"));
    QVERIFY(!page.showAddModal());
    QTRY_VERIFY(find(*view, "entryRow0"));
    // The model's flag drops at once, but the overlay stays over the list until its fade ends.
    // Without this wait the click on the row could land on the overlay.
    QTRY_VERIFY(!find(*view, "addModalOverlay")->isVisible()); // faded out

    click(*view, find(*view, "entryRow0"));
    QVERIFY(page.showEditModal());
    QTRY_VERIFY(find(*view, "editEntryModal"));
    click(*view, find(*view, "deleteButton"));
    QTRY_VERIFY(find(*view, "deleteConfirmation")->isVisible());
    QCOMPARE(find(*view, "deleteTitle")->property("text").toString(), QString("Delete \"<b>bold</b>\"?"));
    QCOMPARE(find(*view, "deleteMessage")->property("text").toString(), page.editModal()->deleteMessage());
    click(*view, find(*view, "confirmDelete"));
    // The store is checked as well as the modal, so closing the modal without deleting the word
    // would fail.
    QVERIFY(store.customDictionaryWords().isEmpty());
    QVERIFY(!page.showEditModal());

    // The dictionary is empty again by now, yet the title must speak of the search: a search text
    // takes precedence over the plain empty state.
    page.setSearchText("zzz");
    QTRY_COMPARE(find(*view, "emptyTitle")->property("text").toString(), QString("No results for \"zzz\""));
}

// The add modal's picker fills the chosen kind with the accent and leaves the other plain.
void TstPages::dictionaryTypePicker()
{
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    DictionaryContentModel page(&store, &prefs);
    auto view = load("DictionaryContentView", {{"page", QVariant::fromValue(&page)}}, {1000, 600});
    QVERIFY(view);
    click(*view, find(*view, "addFirstWordButton"));
    QTRY_VERIFY(find(*view, "typePicker"));
    QQuickItem *picker = find(*view, "typePicker");
    const QColor accent = Color::named(QStringLiteral("BrandPrimary"));
    // Adds up the differences of the three channels and accepts less than 24. A colour 5 off in
    // each channel gives 15 and counts as near; one 8 off in each gives 24 and does not.
    const auto near = [](const QColor &a, const QColor &b) {
        return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue()) < 24;
    };
    // The fill at each end of the picker (left: Protected Word, right: Auto-Replace).
    const auto fills = [&] {
        // Takes a new picture on every call, so that the polling checks below see the fade
        // progress.
        const QImage shot = view->grabWindow();
        // Samples 8 pixels in from each end at half height. The scene position is used directly as
        // a pixel position in the picture, which holds at a device pixel ratio of 1.
        const QPoint left = picker->mapToScene(QPointF(8, picker->height() / 2)).toPoint();
        const QPoint right = picker->mapToScene(QPointF(picker->width() - 8, picker->height() / 2)).toPoint();
        return std::pair(shot.pixelColor(left), shot.pixelColor(right));
    };
    QTRY_VERIFY(near(fills().first, accent)); // once the modal has faded in
    // Being unlike the accent is not enough, as a dark fill would pass too, so the unchosen half
    // must also have a lightness above 200 out of 255.
    QVERIFY2(!near(fills().second, accent) && fills().second.lightness() > 200,
             qPrintable(fills().second.name()));
    // The picture is saved only when the environment variable names a directory; otherwise the
    // test leaves no files.
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty())
        view->grabWindow().save(dir + QStringLiteral("/dictionary-add-word.png"));

    click(*view, find(*view, "segment1"));
    // The model changes with the click itself, while the colour is polled because the fill may
    // still be changing.
    QVERIFY(page.addModal()->isRule());
    QTRY_VERIFY(near(fills().second, accent));
    QVERIFY(!near(fills().first, accent) && fills().first.lightness() > 200);
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty())
        view->grabWindow().save(dir + QStringLiteral("/dictionary-add-rule.png"));
}

void TstPages::dictionaryModalsTakeTheKeyboard_data()
{
    QTest::addColumn<QString>("stored"); // a word, or a rule "from>to"; empty: none
    QTest::addColumn<QString>("opener");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed"); // what the field holds after typing "s"
    QTest::newRow("Add Word") << "" << "addWordButton" << "wordField" << "s";
    // The stored word is already in the field, so "teas" also shows that the caret starts behind
    // the text; typing over a selection would give "s".
    QTest::newRow("Edit Word") << "tea" << "entryRow0" << "wordField" << "teas";
    QTest::newRow("Edit Replacement Rule") << "bc>because" << "entryRow0" << "fromField" << "bcs";
}

// A dictionary modal opens with the keyboard in its field; Return there neither saves nor closes it.
void TstPages::dictionaryModalsTakeTheKeyboard()
{
    QFETCH(QString, stored);
    QFETCH(QString, opener);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    // "bc>because" splits into "bc" and "because". The second part runs to the end of the string,
    // so a further ">" would stay in the replacement.
    if (stored.contains(u'>'))
        QVERIFY(store.addReplacement(stored.section(u'>', 0, 0), stored.section(u'>', 1)));
    else if (!stored.isEmpty())
        QVERIFY(store.addWord(stored));
    // Built after the store is filled, so the entry is there when the page first reads it.
    DictionaryContentModel page(&store, &prefs);
    auto view = load("DictionaryContentView", {{"page", QVariant::fromValue(&page)}});
    QVERIFY(view);
    QTRY_VERIFY(find(*view, opener) && find(*view, opener)->isVisible());
    click(*view, find(*view, opener));
    QVERIFY(page.showAddModal() || page.showEditModal());
    QQuickItem *input = nullptr;
    // The field is looked up again on each poll, because it may not exist yet when the modal
    // starts to open. The last result stays in input for the checks that follow.
    QTRY_VERIFY((input = find(*view, field)) && input->hasActiveFocus());
    QTest::keyClick(view.get(), Qt::Key_S);
    QCOMPARE(input->property("text").toString(), typed);

    // Taken after the typing, so the comparison below isolates what Return does. Both keys are
    // compared because a row may hold a word or a rule.
    const QVariant words = prefs.value("customDictionaryWords");
    const QVariant rules = prefs.value("customReplacements");
    // Return and the keypad's Enter are different key codes in Qt, so each is pressed.
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_Enter);
    QVERIFY(page.showAddModal() || page.showEditModal());
    QCOMPARE(prefs.value("customDictionaryWords"), words);
    QCOMPARE(prefs.value("customReplacements"), rules);
}

// Walks the modal by mouse through every way out: saving, tapping the backdrop and pressing
// Escape. Each round waits for the overlay to disappear before the next card is clicked, since the
// overlay covers the cards.
void TstPages::shortcutsPage()
{
    ShortcutsPage rig;
    FakeSettings &settings = rig.settings;
    HotkeyService &service = rig.service;
    ShortcutsContentModel &page = rig.page;
    auto view = load("ShortcutsContentView", {{"page", QVariant::fromValue(&page)}}, {1000, 1200});
    QVERIFY(view);
    QCOMPARE(find(*view, "talkKeyCap")->property("key").toString(), QString("Right Ctrl"));
    QuickViewTest::saveShots(*view, "shortcuts");
    QVERIFY(QuickViews::find(find(*view, "resetToDefaults"), "textButtonIcon")->isVisible());

    click(*view, find(*view, "shortcutCard0"));
    QVERIFY(page.showModal());
    QTRY_VERIFY(find(*view, "recordingBox"));
    // Idle, the box is outlined by a dashed line; recording, by the solid accent one.
    auto *dashes = find(*view, "recordingBoxDashes");
    QVERIFY(dashes && dashes->isVisible());
    QTRY_COMPARE(find(*view, "shortcutModalOverlay")->opacity(), 1.0);
    QuickViewTest::saveShots(*view, "shortcut-modal-idle");
    QCOMPARE(dashes->size(), find(*view, "recordingBox")->size());
    // The path that holds the stroke is a plain object rather than an item, so it is found among
    // children() by a property that only such a path has.
    QObject *path = nullptr;
    for (QObject *o : dashes->children())
        path = o->metaObject()->indexOfProperty("dashPattern") >= 0 ? o : path;
    QVERIFY(path);
    QCOMPARE(path->property("strokeStyle").toInt(), int(Qt::DashLine));
    // Dash lengths count in stroke widths: a dash of 5 widths, then a gap of 3.
    QCOMPARE(path->property("dashPattern").value<QList<qreal>>(), (QList<qreal>{5, 3}));
    // The box's own border is 0 wide while the dashes show and 2 wide while recording, so the two
    // outlines are not drawn together.
    QCOMPARE(find(*view, "recordingBox")->property("border").value<QObject *>()->property("width").toReal(), 0.0);
    click(*view, find(*view, "recordingBox"));
    QVERIFY(page.editing()->isRecording());
    QVERIFY(!dashes->isVisible());
    QCOMPARE(find(*view, "recordingBox")->property("border").value<QObject *>()->property("width").toReal(), 2.0);
    // A key without a modifier is refused with a warning, but the recording goes on: the Ctrl+K
    // below is accepted without another click on the box.
    QTest::keyClick(view.get(), Qt::Key_K);
    QTRY_VERIFY(find(*view, "invalidWarning")->isVisible());
    QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(!page.editing()->isRecording());
    // Escape while listening ends the recording and keeps the modal and what it recorded.
    click(*view, find(*view, "recordingBox"));
    QVERIFY(page.editing()->isRecording());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!page.editing()->isRecording());
    QVERIFY(page.showModal());
    click(*view, find(*view, "saveButton"));
    // Key code 40 comes from the fake's mapping of native code 0, and 0x100 is what the held Ctrl
    // adds. The aborted second recording in between did not replace the pair.
    QCOMPARE(settings.stored.value(HotkeyType::askAI), (KeyboardShortcut{40, 0x100}));
    QVERIFY(!page.showModal());

    // A backdrop tap while recording closes the modal, the grabs come back, and a card opens it again.
    QTRY_VERIFY(!find(*view, "shortcutModalOverlay")->isVisible());
    click(*view, find(*view, "shortcutCard1"));
    QTRY_VERIFY(find(*view, "recordingBox"));
    click(*view, find(*view, "recordingBox"));
    // The global hotkeys are let go while recording, so that pressing one reaches the box instead
    // of triggering its action. Closing the modal has to bring them back.
    QVERIFY(service.grabsSuspended());
    // The window's corner lies outside the modal box, so the click lands on the backdrop.
    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(5, 5));
    QVERIFY(!page.showModal());
    QVERIFY(!service.grabsSuspended());
    QTRY_VERIFY(!find(*view, "shortcutModalOverlay")->isVisible());
    click(*view, find(*view, "shortcutCard2"));
    QVERIFY(page.showModal());
    // Not listening, Escape is the modal's Cancel.
    QTRY_VERIFY(find(*view, "recordingBox"));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!page.showModal());
    // The two cancelled rounds left the shortcut saved earlier as it was.
    QCOMPARE(settings.stored.value(HotkeyType::askAI), (KeyboardShortcut{40, 0x100}));
}

// Tests the recorder field on its own, without the Shortcuts page, by mouse and then by keyboard.
// Escape must end a recording and leave no shortcut behind.
void TstPages::recorderField()
{
    FakeHotKeys keys;
    FakePreferences prefs;
    HotkeyService service(&keys, &prefs);
    keys.nativeKeys.insert(0, 40);
    ShortcutRecorderModel recorder(&service, &keys);
    auto view = load("ShortcutRecorderView", {{"recorder", QVariant::fromValue(&recorder)}}, {300, 60});
    QVERIFY(view);
    click(*view, find(*view, "recorderField"));
    QVERIFY(recorder.isRecording());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!recorder.isRecording());
    QVERIFY(!recorder.hasShortcut());
    // The keyboard reaches it too: Tab, then Space or Return records.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return}) {
        // Each round starts with Tab, so the field must be reachable again after the Escape that
        // ended the round before.
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("recorderField"));
        QVERIFY(QuickViewTest::focusMarked(*view));
        QTest::keyClick(view.get(), key);
        QVERIFY(recorder.isRecording());
        QTest::keyClick(view.get(), Qt::Key_Escape);
        QVERIFY(!recorder.isRecording());
    }
}

// Goes through the sign-in screen in one continuous session: submitting, switching modes, the
// error notice and the email confirmation alert. Later steps rely on the mode and the call log
// left by earlier ones, so their order matters.
void TstPages::signInScreen()
{
    FakeAuth auth;
    FakeClock clock;
    AuthScreenModel screen(&clock, [] {}, [] {});
    auto view = load("AuthContentView", {{"auth", QVariant::fromValue(&auth)}, {"screen", QVariant::fromValue(&screen)}});
    QVERIFY(view);
    QVERIFY(!find(*view, "confirmPasswordField")->isVisible());
    QVERIFY(!find(*view, "submitButton")->property("enabled").toBool());
    QuickViewTest::saveShots(*view, "signin");

    // Return in the password field: nothing while the form is invalid, then signs in.
    find(*view, "passwordField")->forceActiveFocus();
    QTest::keyClick(view.get(), Qt::Key_Return);
    QVERIFY(auth.calls.isEmpty());
    auth.set("isFormValid", true);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCOMPARE(auth.calls, QStringList{"signIn"});

    // The card casts its soft shadow.
    auto *shadow = find(*view, "authCardShadow");
    QVERIFY(shadow && shadow->isVisible());
    QCOMPARE(shadow->property("color").value<QColor>(), QColor::fromRgbF(0, 0, 0, 0.08f));
    QCOMPARE(shadow->property("radius").toReal(), 8.0);
    QCOMPARE(shadow->property("offsetY").toReal(), 2.0);
    QCOMPARE(shadow->size(), find(*view, "authCard")->size());

    // The confirmation group comes in from above, fading in, and settles in place.
    auto *confirmGroup = find(*view, "confirmGroup");
    // The group clips the space by changing its height while this content slides and fades inside
    // it, so the two are measured separately.
    auto *confirmContent = find(*view, "confirmPasswordField")->parentItem();
    click(*view, find(*view, "modeLink"));
    QVERIFY(auth.isSignUpMode);
    QVERIFY(confirmGroup->isVisible());
    // Read straight after the click, while the animation is still near its start. Waiting here
    // would let the content settle and make both checks fail.
    QVERIFY(confirmContent->y() < -10);
    QVERIFY(confirmContent->opacity() < 0.5);
    QTRY_VERIFY(qAbs(confirmContent->y()) < 1 && confirmContent->opacity() > 0.99);
    // Compared within one pixel, because an animated height need not land on the exact value.
    QTRY_VERIFY(qAbs(confirmGroup->height() - confirmContent->implicitHeight()) < 1);
    QuickViewTest::saveShots(*view, "signup");
    QCOMPARE(find(*view, "authTitle")->property("text").toString(), QString("Create Account"));
    QVERIFY(!find(*view, "forgotPassword")->isVisible());
    QTest::keyClick(view.get(), Qt::Key_Return); // the password field no longer submits
    // The log still holds only the signIn from before the switch, so neither the mode link nor
    // Return added a call.
    QCOMPARE(auth.calls, QStringList{"signIn"});

    // And leaves the same way: still drawn while it slides up, gone once it has.
    click(*view, find(*view, "modeLink"));
    QVERIFY(!auth.isSignUpMode);
    // Hiding the group as soon as the mode changes would cut the animation off, so it must still
    // be visible right after the click.
    QVERIFY(confirmGroup->isVisible());
    QTRY_VERIFY(!confirmGroup->isVisible());
    click(*view, find(*view, "modeLink"));
    QTRY_VERIFY(confirmContent->opacity() > 0.99);

    // The message is set before the alert is shown, so the alert opens with its text. The tags
    // must reach the label unchanged.
    auth.set("errorMessage", "<i>Invalid</i> login credentials");
    auth.set("showError", true);
    QCOMPARE(find(*view, "noticeAlert")->findChild<QQuickItem *>("alertMessage")->property("text").toString(),
             QString("<i>Invalid</i> login credentials"));
    QuickViewTest::saveShots(*view, "notice-alert");
    // Return presses the notice's only button, which clears the message.
    QTest::keyClick(view.get(), Qt::Key_Return);
    QVERIFY(!auth.showError);
    QVERIFY(auth.errorMessage.isEmpty());
    QVERIFY(auth.calls.size() == 1); // the focused field did not submit meanwhile

    auth.set("showEmailConfirmationAlert", true);
    // With 37 seconds left the button counts down and is disabled; at 0 it returns to its plain
    // label and can be pressed. No wait is needed, since the bindings follow the change signal
    // directly.
    auth.set("resendCooldownSeconds", 37);
    auto *resend = find(*view, "resendButton");
    QCOMPARE(resend->property("text").toString(), QString("Resend (37s)"));
    QVERIFY(!resend->property("enabled").toBool());
    auth.set("resendCooldownSeconds", 0);
    QCOMPARE(resend->property("text").toString(), QString("Resend Email"));
    QVERIFY(resend->property("enabled").toBool());
    // Escape answers "OK", not the resend button.
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!auth.showEmailConfirmationAlert);
    QVERIFY(!auth.calls.contains("resend"));
}

// Takes the password reset sheet from checking the link, through the form, to success and the
// delayed close. The flags are set on the fake by hand, so each stage is entered without a server.
void TstPages::resetSheet()
{
    FakeAuth auth;
    FakeClock clock;
    // Both callbacks write to one list, which makes their order testable as well as the fact that
    // they ran.
    QStringList done;
    AuthScreenModel screen(&clock, [&] { done << "close"; }, [&] { done << "toast"; });
    // Set before the view loads, so the sheet must also appear when it is already due at start-up.
    auth.set("showResetPasswordSheet", true);
    auth.set("isVerifyingResetToken", true);
    auto view = load("AuthContentView", {{"auth", QVariant::fromValue(&auth)}, {"screen", QVariant::fromValue(&screen)}});
    QVERIFY(view);
    QTRY_VERIFY(find(*view, "resetPasswordSheet"));
    QVERIFY(find(*view, "verifyingDisplay")->isVisible());

    auth.set("isVerifyingResetToken", false);
    auth.set("resetTokenVerified", true);
    QVERIFY(find(*view, "passwordForm")->isVisible());
    QVERIFY(!find(*view, "updatePasswordButton")->property("enabled").toBool());
    // With both fields empty the button is disabled; two equal entries enable it.
    auth.set("newPassword", "secret1");
    auth.set("confirmNewPassword", "secret1");
    QVERIFY(find(*view, "updatePasswordButton")->property("enabled").toBool());
    // Waits until the sheet has the keyboard, or the Escape below could go elsewhere and the check
    // that nothing happened would prove nothing.
    QTRY_VERIFY(find(*view, "resetPasswordSheet")->hasActiveFocus());
    // Escape is the sheet's Cancel only where it has one: not while the link is checked.
    auth.set("isVerifyingResetToken", true);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(auth.calls.isEmpty());
    auth.set("isVerifyingResetToken", false);
    find(*view, "confirmNewPasswordField")->forceActiveFocus();
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCOMPARE(auth.calls, QStringList{"updatePassword"});
    QTest::keyClick(view.get(), Qt::Key_Escape); // from inside a field too
    QCOMPARE(auth.calls, (QStringList{"updatePassword", "resetState"}));
    // Shows the sheet again with an empty log, so the success stage starts from a known state.
    auth.set("showResetPasswordSheet", true);
    auth.calls.clear();

    // Writing the member directly notifies nobody, so both signals are emitted by hand: the
    // property's own one and the general one.
    auth.passwordUpdateSuccess = true;
    Q_EMIT auth.passwordUpdateSuccessChanged();
    Q_EMIT auth.changed();
    QVERIFY(find(*view, "successDisplay")->isVisible());
    // Moves the fake clock past the delay instead of waiting for it. The sheet has to close before
    // the toast is shown.
    clock.advance(std::chrono::milliseconds(1800));
    QCOMPARE(done, (QStringList{"close", "toast"}));
}

// The sign-in form and the reset sheet by keyboard alone: Tab goes round every control that can act
// (the disabled submit button is passed over), ringed; Return or Space presses the one that holds the
// keyboard; the reset sheet keeps Tab to itself.
void TstPages::formsByKeyboard()
{
    FakeAuth auth;
    FakeClock clock;
    AuthScreenModel screen(&clock, [] {}, [] {});
    auto view = load("AuthContentView", {{"auth", QVariant::fromValue(&auth)}, {"screen", QVariant::fromValue(&screen)}});
    QVERIFY(view);
    using QuickViewTest::walkFocus;
    // Five presses for four stops: the fifth name repeats the first and proves that the cycle is
    // closed.
    QCOMPARE(walkFocus(*view, 5, Qt::Key_Tab),
             (QStringList{"emailField", "passwordField", "modeLink", "forgotPassword", "emailField"}));
    auth.set("isFormValid", true);
    // The walk continues from the email field. Now that the form is valid, the submit button takes
    // its place after the password field.
    QCOMPARE(walkFocus(*view, 2, Qt::Key_Tab), (QStringList{"passwordField", "submitButton"}));
    QVERIFY(QuickViewTest::focusMarked(*view));
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCOMPARE(auth.calls, QStringList{"signIn"});
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab), QStringList{"modeLink"});
    QVERIFY(QuickViewTest::focusMarked(*view));
    QTest::keyClick(view.get(), Qt::Key_Space);
    QVERIFY(auth.isSignUpMode);
    QCOMPARE(walkFocus(*view, 4, Qt::Key_Tab, Qt::ShiftModifier),
             (QStringList{"submitButton", "confirmPasswordField", "passwordField", "emailField"}));
    // None of the Tab, Return and Space presses above ended up as text in a field.
    QVERIFY(auth.email.isEmpty() && auth.password.isEmpty());

    auth.set("showResetPasswordSheet", true);
    auth.set("resetTokenVerified", true);
    QTRY_VERIFY(find(*view, "passwordForm") && find(*view, "passwordForm")->isVisible());
    QTRY_COMPARE(QuickViewTest::focusName(*view), QStringLiteral("resetPasswordSheet"));
    // The update button is absent because both password fields are still empty, and the fourth
    // press returns to the first field instead of the form behind the sheet.
    QCOMPARE(walkFocus(*view, 4, Qt::Key_Tab),
             (QStringList{"newPasswordField", "confirmNewPasswordField", "cancelButton", "newPasswordField"}));
    // Backwards from the first field the cycle wraps to Cancel, so the sheet holds the keyboard in
    // both directions.
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab, Qt::ShiftModifier), QStringList{"cancelButton"});
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCOMPARE(auth.calls, (QStringList{"signIn", "resetState"}));
}

// A dictionary modal by keyboard alone: the kind picker's segments are reached by Tab and chosen by
// Space; a kind chosen by mouse hands the keyboard to the field that shows, never to a hidden one.
void TstPages::dictionaryModalByKeyboard()
{
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    DictionaryContentModel page(&store, &prefs);
    auto view = load("DictionaryContentView", {{"page", QVariant::fromValue(&page)}});
    QVERIFY(view);
    QTRY_VERIFY(find(*view, "addWordButton") && find(*view, "addWordButton")->isVisible());
    click(*view, find(*view, "addWordButton"));
    QTRY_VERIFY(find(*view, "wordField") && find(*view, "wordField")->hasActiveFocus());
    using QuickViewTest::walkFocus;
    QTest::keyClick(view.get(), Qt::Key_Q);
    QCOMPARE(walkFocus(*view, 4, Qt::Key_Tab), (QStringList{"addButton", "segment0", "segment1", "wordField"}));
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab, Qt::ShiftModifier), QStringList{"segment1"});
    QVERIFY(QuickViewTest::focusMarked(*view));
    QTest::keyClick(view.get(), Qt::Key_Space);
    QVERIFY(page.addModal()->isRule());
    // With both rule fields still empty, addButton is not among the stops, whereas the word typed
    // above made it one.
    QCOMPARE(walkFocus(*view, 3, Qt::Key_Tab), (QStringList{"fromField", "toField", "segment0"}));
    // Switching the kind keeps the text of the other kind: the word is still "q".
    QCOMPARE(page.addModal()->wordText(), QStringLiteral("q"));

    QCOMPARE(walkFocus(*view, 2, Qt::Key_Tab), (QStringList{"segment1", "fromField"}));
    // Goes into the rule's first field, so that each kind holds its own text before the switch
    // back.
    QTest::keyClick(view.get(), Qt::Key_X);
    QVERIFY(QuickViewTest::click(*view, find(*view, "segment0")));
    QVERIFY(!page.addModal()->isRule());
    QTRY_COMPARE(QuickViewTest::focusName(*view), QStringLiteral("wordField"));
    QTest::keyClick(view.get(), Qt::Key_Y);
    // "qy" shows that the caret came back behind the existing text, and "x" that the hidden rule
    // field received nothing further.
    QCOMPARE(page.addModal()->wordText(), QStringLiteral("qy"));
    QCOMPARE(page.addModal()->fromText(), QStringLiteral("x"));
    QVERIFY(page.showAddModal());
}

// The shortcut modal by keyboard alone: its close button, the recording box, and its buttons are
// reached by Tab; Space on the box records, and the keyboard stays there for what follows.
void TstPages::shortcutModalByKeyboard()
{
    ShortcutsPage rig;
    FakeSettings &settings = rig.settings;
    ShortcutsContentModel &page = rig.page;
    auto view = load("ShortcutsContentView", {{"page", QVariant::fromValue(&page)}}, {1000, 1200});
    QVERIFY(view);
    click(*view, find(*view, "shortcutCard0"));
    // Waits for the fade to finish so that the walk starts with the modal fully open.
    QTRY_COMPARE(find(*view, "shortcutModalOverlay")->opacity(), 1.0);
    using QuickViewTest::walkFocus;
    // Save is not among the stops until something is recorded; after Ctrl+K the walk below finds
    // it behind Cancel.
    QCOMPARE(walkFocus(*view, 5, Qt::Key_Tab),
             (QStringList{"closeButton", "recordButton", "cancelButton", "resetButton", "closeButton"}));
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab), QStringList{"recordButton"});
    QVERIFY(QuickViewTest::focusMarked(*view));
    QTest::keyClick(view.get(), Qt::Key_Space);
    QVERIFY(page.editing()->isRecording());
    // Read as a bare key without a modifier, it neither completes the recording nor moves the
    // keyboard, so the Ctrl+K that follows is still captured.
    QTest::keyClick(view.get(), Qt::Key_Tab); // taken by the recording, as every key is
    QTest::keyClick(view.get(), Qt::Key_K, Qt::ControlModifier);
    QVERIFY(!page.editing()->isRecording());
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("recordButton"));
    QCOMPARE(walkFocus(*view, 2, Qt::Key_Tab), (QStringList{"cancelButton", "saveButton"}));
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCOMPARE(settings.stored.value(HotkeyType::askAI), (KeyboardShortcut{40, 0x100}));
    QVERIFY(!page.showModal());
}

// Tab down a page taller than the window: each card it reaches is scrolled into view.
void TstPages::pageKeepsTheKeyboardInView()
{
    ShortcutsPage rig;
    // At 400 pixels high the window shows only part of the page, so Tab has to scroll it.
    auto view = load("ShortcutsContentView", {{"page", QVariant::fromValue(&rig.page)}}, {1000, 400});
    QVERIFY(view);
    QQuickItem *last = nullptr;
    QTRY_VERIFY((last = find(*view, "shortcutCard7")));
    // The last card must start out of sight, or reaching it would not show that anything scrolled.
    QVERIFY(!QuickViewTest::inView(last));
    // The limit of 40 presses ends the loop if the last card is never reached; the comparison
    // after the loop then fails with the name of the item that had the keyboard.
    for (int i = 0; i < 40 && QuickViewTest::focusName(*view) != QLatin1String("shortcutCard7"); ++i) {
        QTest::keyClick(view.get(), Qt::Key_Tab);
        // Checked at every stop and not just the last one, so a page that only catches up at the
        // end would fail.
        QVERIFY2(QuickViewTest::inView(view->activeFocusItem()), qPrintable(QuickViewTest::focusName(*view) + " out of sight"));
    }
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("shortcutCard7"));
}

void TstPages::accountPage()
{
    FakeAuth auth;
    FakeClock clock;
    AuthScreenModel screen(&clock, [] {}, [] {});
    auto view = load("AccountContentView", {{"auth", QVariant::fromValue(&auth)}, {"screen", QVariant::fromValue(&screen)}});
    QVERIFY(view);
    QVERIFY(!find(*view, "userTitle")->isVisible());
    // A user with an empty email differs from no user at all: the fallback texts "User" and "No
    // email" appear, while without a user the title is hidden.
    auth.set("currentUser", QVariantMap{{"email", QString()}});
    QCOMPARE(find(*view, "userTitle")->property("text").toString(), QString("User"));
    QCOMPARE(find(*view, "userSubtitle")->property("text").toString(), QString("No email"));
    auth.set("currentUser", QVariantMap{{"email", QString("ann@example.com")}});
    QCOMPARE(find(*view, "userSubtitle")->property("text").toString(), QString("ann@example.com"));

    click(*view, find(*view, "signOutButton"));
    QCOMPARE(auth.calls, QStringList{"signOut"});
    // While loading, a second click must not sign out again, so the log keeps its single entry.
    auth.set("isLoading", true);
    click(*view, find(*view, "signOutButton"));
    QCOMPARE(auth.calls, QStringList{"signOut"});
}

// Supplies main() with a Qt application and runs the slots. The .moc include after it is needed
// because the Q_OBJECT classes are declared in this source file and not in a header.
QTEST_MAIN(TstPages)
#include "tst_pages.moc"
