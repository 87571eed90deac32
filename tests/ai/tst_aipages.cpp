/*
 * Exercises the models behind the style page and the dictionary page without any user interface.
 * All tests except the ordering one start from a new FakePreferences, put a service on top of it
 * and models on top of the service, then drive the models through the calls a view would make.
 * They check both what the models report and what the service has stored, so a change that reaches
 * only one side fails. The table-driven tests take their rows from a matching data slot and
 * rebuild their objects for each row.
 */
#include "ai/DictionaryContentModel.h"
#include "ai/DictionaryEntryModals.h"
#include "ai/SharedSettingsService.h"
#include "ai/StyleContentModel.h"
#include "ai/StyleService.h"
#include "platform/fake/FakePreferences.h"

#include <QtTest>

using Rules = QMap<QString, QString>;

// Qt Test runs the private slots as tests and pairs a slot ending in _data with the one of the
// same name without the suffix. Renaming one of a pair without the other leaves the test without
// its rows, and its QFETCH calls then fail.
class TstAiPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void styleFirstOpening();
    void styleTapStoresOnlyTheSelectedContext();
    void dictionaryOrder_data();
    void dictionaryOrder();
    void dictionaryFilter_data();
    void dictionaryFilter();
    void addCanSave_data();
    void addCanSave();
    void editCanSave_data();
    void editCanSave();
    void refusals_data();
    void refusals();
    void pickerSwitchKeepsBothTexts();
    void deleteRemovesTheOriginalEntry();
    void bannerDismissalIsStored();
};

namespace {
// Flattens entries into one string, so a single comparison covers their order, number and text. An
// empty list gives an empty string, and test texts must not contain the bar that separates
// entries.
QString words(const QList<DictionaryEntry> &entries)
{
    QStringList out;
    for (const DictionaryEntry &e : entries)
        out << e.displayText();
    return out.join(u'|');
}
} // namespace

void TstAiPages::styleFirstOpening()
{
    FakePreferences prefs;
    StyleService service(&prefs);
    StyleContentModel page(&service);
    QCOMPARE(page.selectedContext(), AppContext::personal);
    const QVariantList cards = page.cards();
    QCOMPARE(cards.size(), 3);
    // Titles of all selected cards are collected, so the comparison fails if no card is selected
    // as well as if two are.
    QStringList checked;
    for (const QVariant &c : cards) {
        if (c.toMap().value("isSelected").toBool())
            checked << c.toMap().value("title").toString();
    }
    QCOMPARE(checked, QStringList{"very casual"});
    // The first card is the formal one, and its example must be the one for the selected context,
    // since the text depends on both style and context.
    QCOMPARE(cards[0].toMap().value("exampleText").toString(),
             WritingStyles::exampleText(WritingStyle::formal, AppContext::personal));
}

void TstAiPages::styleTapStoresOnlyTheSelectedContext()
{
    FakePreferences prefs;
    StyleService service(&prefs);
    StylePreferences stored;
    // Gives a context other than the tapped one a stored value, which the later comparison would
    // miss if the tap replaced the whole record.
    stored.work = WritingStyle::veryCasual;
    service.savePreferences(stored);

    StyleContentModel page(&service);
    page.selectContext(int(AppContext::email));
    QCOMPARE(page.contextSymbols().first(), QString("envelope.fill"));
    // Read after the context switch and just before the tap, so the expected record differs from
    // it in the email field alone.
    const StylePreferences before = service.loadPreferences();
    page.selectStyle(int(WritingStyle::casual));

    StylePreferences expected = before;
    expected.email = WritingStyle::casual;
    QCOMPARE(service.loadPreferences(), expected);
    // Indexing by the enum value relies on the cards being listed in the numeric order of
    // WritingStyle.
    QVERIFY(page.cards()[int(WritingStyle::casual)].toMap().value("isSelected").toBool());

    // Tapping the selected card stores the record again, unchanged.
    const int writes = prefs.writeCount;
    page.selectStyle(int(WritingStyle::casual));
    // Counted from the saved number because the earlier saves also raised the counter. One tap
    // must cost exactly one write.
    QCOMPARE(prefs.writeCount, writes + 1);
    QCOMPARE(service.loadPreferences(), expected);

    // A new page starts on Personal with the stored choices.
    StyleContentModel again(&service);
    QCOMPARE(again.selectedContext(), AppContext::personal);
    QCOMPARE(again.preferences(), expected);
}

void TstAiPages::dictionaryOrder_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<Rules>("rules");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty") << QStringList{} << Rules{} << "";
    // Words keep list order, so zeta stays before Alpha. Rules come out of a QMap, whose QString
    // keys sort by character code: BTW, afk, brb.
    QTest::newRow("words stored order, rules capitals first")
        << QStringList{"zeta", "Alpha"} << Rules{{"brb", "be right back"}, {"BTW", "by the way"}, {"afk", "away"}}
        << "zeta|Alpha|BTW → by the way|afk → away|brb → be right back";
    // A word and a rule are separate entries even when their texts match, with the word first.
    QTest::newRow("word and rule with the same text") << QStringList{"api"} << Rules{{"api", "API"}} << "api|api → API";
    QTest::newRow("word stored twice") << QStringList{"x", "x"} << Rules{} << "x|x";
    QTest::newRow("Zoo before apple") << QStringList{} << Rules{{"apple", "a"}, {"Zoo", "z"}} << "Zoo → z|apple → a";
}

void TstAiPages::dictionaryOrder()
{
    QFETCH(QStringList, words);
    QFETCH(Rules, rules);
    QFETCH(QString, expected);
    // The global qualifier is needed because the fetched variable named words hides the helper
    // function.
    QCOMPARE(::words(Dictionary::allEntries(words, rules)), expected);
}

void TstAiPages::dictionaryFilter_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("expected");
    QTest::newRow("empty keeps all") << "" << "New York|hello|BTW → by the way|afk → away from keyboard";
    QTest::newRow("ignores case") << "btw" << "BTW → by the way";
    QTest::newRow("matches the to text") << "keyboard" << "afk → away from keyboard";
    // A lone space is searched for as it is, not trimmed to an empty search. It drops hello and
    // keeps the two rules, whose replacement texts contain spaces.
    QTest::newRow("one space") << " " << "New York|BTW → by the way|afk → away from keyboard";
    QTest::newRow("no match") << "zzz" << "";
}

void TstAiPages::dictionaryFilter()
{
    QFETCH(QString, search);
    QFETCH(QString, expected);
    const auto all = Dictionary::allEntries({"New York", "hello"}, {{"BTW", "by the way"}, {"afk", "away from keyboard"}});
    QCOMPARE(words(Dictionary::filteredEntries(all, search)), expected);

    // The page here has an empty store, so it shows no entries whatever the search. The state then
    // depends only on the search text: btw matched an entry above but gives noResults here, and so
    // does a single space.
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    DictionaryContentModel page(&store, &prefs);
    page.setSearchText(search);
    QCOMPARE(page.emptyState(), search.isEmpty() ? QString("empty") : QString("noResults"));
}

void TstAiPages::addCanSave_data()
{
    QTest::addColumn<bool>("rule");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("canSave");
    QTest::newRow("word") << false << "hello" << "" << "" << true;
    // The rule fields are filled in to show that they do not count while a word is being added.
    // The row without a to text does the same with the word field.
    QTest::newRow("blank word") << false << " \n\t " << "x" << "y" << false;
    QTest::newRow("rule") << true << "" << "bc" << "because" << true;
    QTest::newRow("rule without to") << true << "word" << "bc" << "  " << false;
    QTest::newRow("rule without from") << true << "" << "\n" << "because" << false;
}

void TstAiPages::addCanSave()
{
    QFETCH(bool, rule);
    QFETCH(QString, word);
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, canSave);
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    AddEntryModalModel modal(&store);
    modal.setIsRule(rule);
    modal.setWordText(word);
    modal.setFromText(from);
    modal.setToText(to);
    QCOMPARE(modal.canSave(), canSave);
}

void TstAiPages::editCanSave_data()
{
    QTest::addColumn<bool>("rule");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("replacement"); // "<none>": a rule without one
    QTest::addColumn<QString>("newWord");     // the word, or the from text of a rule
    QTest::addColumn<QString>("newTo");
    QTest::addColumn<bool>("canSave");
    QTest::newRow("word unchanged") << false << "Hello" << "" << "Hello" << "" << false;
    // Texts are compared after trimming, so added spaces alone are no change, while a change of
    // case in the next row is one.
    QTest::newRow("word only padded") << false << "Hello" << "" << "  Hello " << "" << false;
    QTest::newRow("word case only") << false << "Hello" << "" << "hello" << "" << true;
    QTest::newRow("word blank") << false << "Hello" << "" << "   " << "" << false;
    QTest::newRow("rule unchanged") << true << "bc" << "because" << "bc" << "because" << false;
    QTest::newRow("rule to changed") << true << "bc" << "because" << "bc" << "because of" << true;
    QTest::newRow("rule from case only") << true << "bc" << "because" << "BC" << "because" << true;
    QTest::newRow("rule padded only") << true << "bc" << "because" << " bc" << "because " << false;
    // An entry with no replacement opens with an empty to text, so typing one is a change even
    // though the from text stays the same.
    QTest::newRow("rule without replacement") << true << "bc" << "<none>" << "bc" << "because" << true;
    QTest::newRow("rule blank to") << true << "bc" << "<none>" << "bc" << " " << false;
}

void TstAiPages::editCanSave()
{
    QFETCH(bool, rule);
    QFETCH(QString, word);
    QFETCH(QString, replacement);
    QFETCH(QString, newWord);
    QFETCH(QString, newTo);
    QFETCH(bool, canSave);
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    // The entry is built by hand and never added to the store, so the result rests on comparing
    // the fields with the entry passed in.
    DictionaryEntry entry{QUuid::createUuid(),
                          rule ? DictionaryEntryType::autoReplace : DictionaryEntryType::protectedWord, word,
                          rule && replacement != "<none>" ? std::optional<QString>(replacement) : std::nullopt};
    EditEntryModalModel modal(&store, entry);
    if (rule) {
        QCOMPARE(modal.fromText(), word);
        QCOMPARE(modal.toText(), entry.replacement.value_or(QString()));
        modal.setFromText(newWord);
        modal.setToText(newTo);
    } else {
        QCOMPARE(modal.wordText(), word);
        // A freshly opened word has nothing to save until its text changes.
        QVERIFY(!modal.canSave());
        modal.setWordText(newWord);
    }
    QCOMPARE(modal.canSave(), canSave);
}

void TstAiPages::refusals_data()
{
    QTest::addColumn<bool>("edit");
    QTest::addColumn<bool>("rule");
    QTest::addColumn<QString>("text"); // word, or from
    QTest::addColumn<QString>("to");
    QTest::addColumn<QString>("message");
    const QString addWord = "This word is already in your dictionary";
    const QString rule = "A rule for this word already exists";
    const QString editWord = "This word already exists in your dictionary";
    QTest::newRow("add word differing in case") << false << false << "hello" << "" << addWord;
    // This word is not in the store, yet the message is the same as for a duplicate: the modal
    // shows one text for either refusal.
    QTest::newRow("add word of 51 characters") << false << false << QString(51, 'a') << "" << addWord;
    // No rule for abc exists. The refusal comes from the two sides being equal when case is
    // ignored.
    QTest::newRow("add rule from equals to") << false << true << "abc" << "ABC" << rule;
    QTest::newRow("add rule existing from") << false << true << "BTW" << "x" << rule;
    QTest::newRow("edit word onto another") << true << false << "HELLO" << "" << editWord;
    QTest::newRow("edit rule onto another from") << true << true << "Btw" << "x" << rule;
}

void TstAiPages::refusals()
{
    QFETCH(bool, edit);
    QFETCH(bool, rule);
    QFETCH(QString, text);
    QFETCH(QString, to);
    QFETCH(QString, message);
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    QVERIFY(store.addWord("Hello"));
    QVERIFY(store.addWord("world"));
    QVERIFY(store.addReplacement("btw", "by the way"));
    QVERIFY(store.addReplacement("afk", "away"));
    DictionaryContentModel page(&store, &prefs);
    // Taken after the seeding and compared at the end, to prove that a refused save changes
    // neither the store nor the page.
    const QStringList words = store.customDictionaryWords();
    const Rules rules = store.customReplacements();

    if (edit) {
        // The list is Hello, world, afk, btw. The rules are sorted by their from text, so afk
        // comes first although btw was added first.
        const QList<DictionaryEntry> all = page.allEntries();
        // The second word, or the first rule (afk).
        page.editEntry(rule ? all[2] : all[1]);
        EditEntryModalModel *modal = page.editModal();
        QVERIFY(modal);
        if (rule) {
            modal->setFromText(text);
            modal->setToText(to);
        } else {
            modal->setWordText(text);
        }
        // Saving is allowed at this point because canSave does not report the clash with another
        // entry. The refusal appears only once saveChanges runs.
        QVERIFY(modal->canSave());
        modal->saveChanges();
        QCOMPARE(modal->errorMessage(), message);
        // The same object must still be open, so the typed text and the message survive the
        // refusal.
        QCOMPARE(page.editModal(), modal);
        QVERIFY(page.showEditModal());
    } else {
        page.openAddModal();
        AddEntryModalModel *modal = page.addModal();
        modal->setIsRule(rule);
        // Both the word and the from field get the text, and the kind set before decides which one
        // addEntry uses.
        modal->setWordText(text);
        modal->setFromText(text);
        modal->setToText(to);
        modal->addEntry();
        QCOMPARE(modal->errorMessage(), message);
        QCOMPARE(page.addModal(), modal);
        QVERIFY(page.showAddModal());
        // Typing leaves the message in place.
        modal->setWordText(text + "x");
        QCOMPARE(modal->errorMessage(), message);
    }
    QCOMPARE(store.customDictionaryWords(), words);
    QCOMPARE(store.customReplacements(), rules);
    QCOMPARE(page.words(), words);
    QCOMPARE(page.replacements(), rules);
}

void TstAiPages::pickerSwitchKeepsBothTexts()
{
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    DictionaryContentModel page(&store, &prefs);
    page.openAddModal();
    AddEntryModalModel *modal = page.addModal();
    modal->setWordText("  Quorvane ");
    modal->setIsRule(true);
    modal->setFromText("bc");
    modal->setToText("because");
    modal->setIsRule(false);
    // The field keeps its padding while the kind is switched. Trimming happens only on the way
    // into the store.
    QCOMPARE(modal->wordText(), QString("  Quorvane "));
    modal->setIsRule(true);
    QCOMPARE(modal->fromText(), QString("bc"));
    modal->setIsRule(false);
    modal->addEntry();
    // Only the selected kind is stored, trimmed by the store; the modal closes.
    QCOMPARE(store.customDictionaryWords(), QStringList{"Quorvane"});
    QVERIFY(store.customReplacements().isEmpty());
    QCOMPARE(page.words(), QStringList{"Quorvane"});
    QVERIFY(!page.showAddModal());
    // An empty string means that there are entries to show.
    QCOMPARE(page.emptyState(), QString());

    // A new opening starts empty.
    page.openAddModal();
    QVERIFY(page.addModal()->wordText().isEmpty());
    QVERIFY(!page.addModal()->isRule());
}

void TstAiPages::deleteRemovesTheOriginalEntry()
{
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    QVERIFY(store.addWord("keep"));
    QVERIFY(store.addReplacement("bc", "because"));
    QVERIFY(store.addReplacement("afk", "away"));
    DictionaryContentModel page(&store, &prefs);
    // Row numbers count the filtered rows. With this search the bc rule is row 0; without it, row
    // 0 would be the word keep.
    page.setSearchText("bc");
    page.editRow(0);
    EditEntryModalModel *modal = page.editModal();
    QVERIFY(modal);
    QCOMPARE(modal->deleteTitle(), QString("Delete \"bc → because\"?"));
    QCOMPARE(modal->deleteMessage(), QString("This replacement rule will be removed."));
    // The field now names the other stored rule. A delete that went by the typed text would remove
    // afk instead of bc.
    modal->setFromText("afk");
    modal->requestDelete();
    QVERIFY(modal->showDeleteConfirmation());
    modal->cancelDelete();
    // Cancelling must leave both rules in place, and the delete must still work when requested
    // again.
    QCOMPARE(store.customReplacements().size(), 2);
    modal->requestDelete();
    modal->confirmDelete();
    QCOMPARE(store.customReplacements(), (Rules{{"afk", "away"}}));
    QCOMPARE(store.customDictionaryWords(), QStringList{"keep"});
    QVERIFY(!page.showEditModal());
    // Entries remain in the store, but the search for bc is still active and now matches none of
    // them, hence noResults rather than empty.
    QCOMPARE(page.emptyState(), QString("noResults"));
}

void TstAiPages::bannerDismissalIsStored()
{
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    // Each temporary model starts from the stored preferences, so it shows what a newly opened
    // page would, apart from the state held by the page below.
    QVERIFY(DictionaryContentModel(&store, &prefs).showOnboarding());
    DictionaryContentModel page(&store, &prefs);
    page.dismissIntroduction();
    QVERIFY(!page.showOnboarding());
    QVERIFY(!DictionaryContentModel(&store, &prefs).showOnboarding());
    // Removing the key brings the banner back, which shows that the dismissal is held under this
    // key alone.
    prefs.remove(DictionaryContentModel::onboardingDismissedKey);
    QVERIFY(DictionaryContentModel(&store, &prefs).showOnboarding());
}

// Runs the tests with a QCoreApplication, as nothing here needs a GUI. The moc include after it is
// required because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TstAiPages)
#include "tst_aipages.moc"
