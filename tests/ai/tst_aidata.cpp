/*
 * Checks the language catalogue, the custom word and replacement lists, the writing style
 * preferences and the mapping from the frontmost application to a context. Most tests are table
 * driven: a data slot fills rows, and the slot of the same base name runs once per row and fetches
 * the columns by name. The storage tests put a raw value into a fake preference store, act through
 * the service, then compare both what the service returns and how often or in what form the store
 * was written. Each test builds its own fakes and services, so no stored value passes from one row
 * or test to the next.
 */
#include "ai/AppContextService.h"
#include "ai/Language.h"
#include "ai/SharedSettingsService.h"
#include "ai/StyleService.h"
#include "platform/fake/FakeActiveWindow.h"
#include "platform/fake/FakePreferences.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

using StringMap = QMap<QString, QString>;

namespace {
// Takes whole code points, so characters above U+FFFF can be listed as single numbers; QString
// stores those as two UTF-16 units. The length is passed explicitly because the list has no
// terminating zero.
QString ucs4(std::initializer_list<char32_t> cps)
{
    return QString::fromUcs4(cps.begin(), qsizetype(cps.size()));
}

// Builds a flag from two regional indicator symbols, U+1F1E6 standing for A. For "GB" the offsets
// are 6 and 1, giving U+1F1EC and U+1F1E7. The argument must start with two capital ASCII letters:
// the arithmetic has no range check, and later characters are ignored.
QString countryFlag(const char *iso)
{
    return ucs4({char32_t(0x1F1E6 + (iso[0] - 'A')), char32_t(0x1F1E6 + (iso[1] - 'A'))});
}

// "personal,work,email,other" as raw values, for compact table rows.
QString rawValues(const StylePreferences &p)
{
    // The column order is that of AppContexts::allCases(), so reordering the contexts there breaks
    // the expected strings in loadPreferences_data() even when the stored styles are right.
    QStringList out;
    for (AppContext c : AppContexts::allCases())
        out << WritingStyles::rawValue(p.styleFor(c));
    return out.join(u',');
}

// Counts from zero, so numbered("w", 200) yields w0 to w199. The entries differ by more than case,
// which lets the tables fill a list to its limit without tripping the duplicate rule.
QStringList numbered(const QString &prefix, int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << prefix + QString::number(i);
    return out;
}
} // namespace

// Qt Test finds the tests through the private slots and pairs each one with its table by the
// suffix _data. A renamed test must take its data slot along, or its fetches find no columns.
class TstAiData : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void catalogueInvariants();
    void catalogueEntries_data();
    void catalogueEntries();
    void lookupMisses_data();
    void lookupMisses();
    void languageValueSemantics();

    void words_data();
    void words();
    void replacements_data();
    void replacements();
    void wrongTypedValuesReadEmptyAndAreReplaced();

    void loadPreferences_data();
    void loadPreferences();
    void saveThenLoadAndFieldAccess();
    void exampleText_data();
    void exampleText();
    void exampleTextTones();

    void detectContext_data();
    void detectContext();
    void applicationSets();
};

void TstAiData::catalogueInvariants()
{
    // Bound by reference on purpose: the address comparison below only holds if every call hands
    // back the same list object, and a local copy would have an address of its own.
    const QList<Language> &all = availableLanguages();
    QCOMPARE(all.size(), 98);
    QCOMPARE(all.first().id, QStringLiteral("en"));
    QCOMPARE(all.last().id, QStringLiteral("yi"));
    QCOMPARE(&availableLanguages(), &all); // built once

    // Ids are two lower-case letters, with four longer ones spelled out. A new language with a
    // longer id or a region has to be added to this pattern as well as to the table in
    // catalogueEntries_data().
    static const QRegularExpression idPattern(QStringLiteral("^([a-z]{2}|haw|en-us|pt-br|zh-tw)$"));
    QSet<QString> ids;
    for (const Language &l : all) {
        QVERIFY2(idPattern.match(l.id).hasMatch(), qPrintable(l.id));
        QVERIFY2(!l.name.isEmpty() && !l.flag.isEmpty(), qPrintable(l.id));
        ids.insert(l.id);
    }
    // Inserting into a set drops repeats, so equal sizes prove that no id occurs twice. Lookup by
    // id depends on that to be unambiguous.
    QCOMPARE(ids.size(), all.size());

    // Flags shared by several languages.
    const auto withFlag = [&](const char *iso) {
        // Collects ids in catalogue order, which makes the comparisons below sensitive to order as
        // well as membership: moving "ca" ahead of "eu" would fail the first one although the same
        // four languages share the flag.
        QStringList out;
        for (const Language &l : all) {
            if (l.flag == countryFlag(iso))
                out << l.id;
        }
        return out;
    };
    // The parentheses around the list are needed because the preprocessor does not treat braces as
    // grouping; without them each comma would start a new macro argument.
    QCOMPARE(withFlag("ES"), (QStringList{"es", "eu", "gl", "ca"}));
    QCOMPARE(withFlag("IN"), (QStringList{"hi", "ta", "te", "mr", "gu", "kn", "ml", "pa"}));
    QCOMPARE(withFlag("ZA"), (QStringList{"af", "zu", "xh"}));
    QCOMPARE(withFlag("NG"), (QStringList{"yo", "ig", "ha"}));
    QCOMPARE(withFlag("IL"), (QStringList{"he", "yi"}));
    QCOMPARE(withFlag("US"), (QStringList{"en-us", "haw"}));
}

void TstAiData::catalogueEntries_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("flag");

    // Every entry in catalogue order: id, name, and the flag's country (or what else it shows).
    struct Entry {
        const char *id, *name, *flag;
    };
    // Position matters here, since the row number becomes the index into availableLanguages(). A
    // language inserted in the middle of the catalogue must go into the same place in this table,
    // or every row after it compares with its neighbour.
    static const Entry table[] = {
        {"en", "English", "GB"}, {"en-us", "English (US)", "US"}, {"it", "Italian", "IT"}, {"es", "Spanish", "ES"},
        {"fr", "French", "FR"}, {"de", "German", "DE"}, {"pt", "Portuguese", "PT"},
        {"pt-br", "Portuguese (Brazil)", "BR"}, {"nl", "Dutch", "NL"}, {"pl", "Polish", "PL"},
        {"ru", "Russian", "RU"}, {"zh", "Chinese (Simplified)", "CN"}, {"zh-tw", "Chinese (Traditional)", "TW"},
        {"ja", "Japanese", "JP"}, {"ko", "Korean", "KR"}, {"ar", "Arabic", "SA"}, {"hi", "Hindi", "IN"},
        {"tr", "Turkish", "TR"}, {"el", "Greek", "GR"}, {"sv", "Swedish", "SE"}, {"no", "Norwegian", "NO"},
        {"da", "Danish", "DK"}, {"fi", "Finnish", "FI"}, {"is", "Icelandic", "IS"}, {"cs", "Czech", "CZ"},
        {"ro", "Romanian", "RO"}, {"hu", "Hungarian", "HU"}, {"uk", "Ukrainian", "UA"}, {"hr", "Croatian", "HR"},
        {"sk", "Slovak", "SK"}, {"bg", "Bulgarian", "BG"}, {"sr", "Serbian", "RS"}, {"lt", "Lithuanian", "LT"},
        {"lv", "Latvian", "LV"}, {"et", "Estonian", "EE"}, {"sl", "Slovenian", "SI"}, {"sq", "Albanian", "AL"},
        {"mk", "Macedonian", "MK"}, {"bs", "Bosnian", "BA"}, {"be", "Belarusian", "BY"}, {"mt", "Maltese", "MT"},
        {"lb", "Luxembourgish", "LU"}, {"ga", "Irish", "IE"}, {"cy", "Welsh", "Wales"},
        {"gd", "Scottish Gaelic", "Scotland"}, {"eu", "Basque", "ES"}, {"gl", "Galician", "ES"},
        {"ca", "Catalan", "ES"}, {"he", "Hebrew", "IL"}, {"fa", "Persian", "IR"}, {"ku", "Kurdish", "IQ"},
        {"ps", "Pashto", "AF"}, {"hy", "Armenian", "AM"}, {"ka", "Georgian", "GE"}, {"az", "Azerbaijani", "AZ"},
        {"uz", "Uzbek", "UZ"}, {"kk", "Kazakh", "KZ"}, {"tg", "Tajik", "TJ"}, {"tk", "Turkmen", "TM"},
        {"ky", "Kyrgyz", "KG"}, {"mn", "Mongolian", "MN"}, {"bn", "Bengali", "BD"}, {"ta", "Tamil", "IN"},
        {"te", "Telugu", "IN"}, {"mr", "Marathi", "IN"}, {"gu", "Gujarati", "IN"}, {"kn", "Kannada", "IN"},
        {"ml", "Malayalam", "IN"}, {"pa", "Punjabi", "IN"}, {"ur", "Urdu", "PK"}, {"ne", "Nepali", "NP"},
        {"si", "Sinhala", "LK"}, {"th", "Thai", "TH"}, {"vi", "Vietnamese", "VN"}, {"id", "Indonesian", "ID"},
        {"ms", "Malay", "MY"}, {"tl", "Filipino", "PH"}, {"my", "Burmese", "MM"}, {"km", "Khmer", "KH"},
        {"lo", "Lao", "LA"}, {"af", "Afrikaans", "ZA"}, {"sw", "Swahili", "KE"}, {"am", "Amharic", "ET"},
        {"zu", "Zulu", "ZA"}, {"xh", "Xhosa", "ZA"}, {"yo", "Yoruba", "NG"}, {"ig", "Igbo", "NG"},
        {"ha", "Hausa", "NG"}, {"so", "Somali", "SO"}, {"mi", "Maori", "NZ"}, {"haw", "Hawaiian", "US"},
        {"sm", "Samoan", "WS"}, {"ht", "Haitian Creole", "HT"}, {"qu", "Quechua", "PE"}, {"gn", "Guarani", "PY"},
        {"la", "Latin", "classical building"}, {"eo", "Esperanto", "globe"}, {"yi", "Yiddish", "IL"}};
    // Flags that are not made from a two-letter country code are keyed by a plain word. The
    // comparison covers every code point, so a catalogue entry that lacks one of a sequence, such
    // as the second one of the building, does not match.
    const QHash<QString, QString> pictures{
        {"Wales", ucs4({0x1F3F4, 0xE0067, 0xE0062, 0xE0077, 0xE006C, 0xE0073, 0xE007F})},
        {"Scotland", ucs4({0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F})},
        {"classical building", ucs4({0x1F3DB, 0xFE0F})},
        {"globe", ucs4({0x1F30D})}};
    // Together with the same count in catalogueInvariants() this ensures that the table covers the
    // whole catalogue; a language added only to the catalogue would otherwise go unchecked.
    QCOMPARE(int(std::size(table)), 98);
    for (int i = 0; i < int(std::size(table)); ++i) {
        const QString flag = QString::fromLatin1(table[i].flag);
        // The word lookup comes first and the country code is the fallback: "Wales" is found in
        // the map, while "GB" is not and has size 2, so it goes to countryFlag(). A misspelled
        // word ends as an empty string, which cannot match because catalogue flags are required to
        // be non-empty.
        QTest::newRow(table[i].id) << i << QString::fromLatin1(table[i].id) << QString::fromLatin1(table[i].name)
                                   << pictures.value(flag, flag.size() == 2 ? countryFlag(table[i].flag) : QString());
    }
}

void TstAiData::catalogueEntries()
{
    QFETCH(int, index);
    QFETCH(QString, id);
    QFETCH(QString, name);
    QFETCH(QString, flag);
    const Language expected{id, name, flag};
    // Each entry is checked by position and then by id, so the list and the lookup must agree on
    // all three fields, not just on the id.
    QCOMPARE(availableLanguages().at(index), expected);
    QCOMPARE(Languages::find(id), std::optional<Language>(expected));
}

// Lookup is exact. Ids are not folded to lower case, trimmed or normalised: "pt-br" is in the
// catalogue, yet "pt-BR" must miss, as must "en_us" for "en-us". Callers holding an id from
// elsewhere have to bring it into catalogue form first.
void TstAiData::lookupMisses_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("capitals") << "EN";
    QTest::newRow("region in capitals") << "pt-BR";
    QTest::newRow("underscore") << "en_us";
    QTest::newRow("name") << "English";
    QTest::newRow("leading space") << " en";
    QTest::newRow("trailing newline") << "en\n";
    QTest::newRow("empty") << "";
    QTest::newRow("unknown code") << "xx";
}

void TstAiData::lookupMisses()
{
    QFETCH(QString, id);
    QCOMPARE(Languages::find(id), std::nullopt);
}

void TstAiData::languageValueSemantics()
{
    const Language en = *Languages::find(QStringLiteral("en"));

    // Unknown ids disappear from a stored list; order and duplicates are kept.
    const QList<Language> chosen = Languages::fromIds({"fr", "EN", "zz", "pt-br", "fr"});
    // Of the five ids, "EN" fails on case and "zz" is unknown, which leaves fr, pt-br, fr. The
    // repeated "fr" survives, so a caller that needs unique languages must remove repeats itself.
    QCOMPARE(chosen.size(), 3);
    QCOMPARE(chosen.at(0).id, QStringLiteral("fr"));
    QCOMPARE(chosen.at(1).id, QStringLiteral("pt-br"));

    // Same id, different name or flag: different members of a set.
    QSet<Language> set{en, Language{en.id, QStringLiteral("British"), en.flag},
                       Language{en.id, en.name, QStringLiteral("x")}};
    QCOMPARE(set.size(), 3);
    // An equal value built separately must hash and compare like the one already in the set, so
    // the size stays at 3.
    set.insert(Language{en.id, en.name, en.flag});
    QCOMPARE(set.size(), 3);

    // Coding: keys in order id, name, flag; all three required; extras ignored.
    const Language quote{QStringLiteral("q\""), QStringLiteral("Quote"), en.flag};
    QCOMPARE(Language::fromJson(quote.toJson()), std::optional<Language>(quote));
    // Pins the exact bytes, including the absence of spaces. QJsonObject keeps its keys sorted, so
    // writing one out directly would put "flag" first and fail here.
    QVERIFY(en.toJson().startsWith(R"({"id":"en","name":"English","flag":)"));
    QCOMPARE(Language::fromJson(QByteArray(R"({"id":"en","name":"English"})")), std::nullopt);
    QCOMPARE(Language::fromJson(QByteArray(R"({"id":"en","name":"English","flag":7})")), std::nullopt);
    QCOMPARE(Language::fromJson(QByteArray(R"({"id":"en","name":"English","flag":"f","extra":1})")),
             std::optional<Language>(Language{"en", "English", "f"}));
}

// ---- custom dictionary

void TstAiData::words_data()
{
    QTest::addColumn<QVariant>("stored"); // invalid: nothing stored
    // "add" uses a, "update" replaces a with b, and any other text is run as a removal of a.
    // Removal rows must expect a true result, because words() has no outcome to record for them.
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("after");

    const QString fifty(50, u'x');
    // 50 user-perceived characters, 100 code units: e + combining acute.
    QString fiftyCombined;
    for (int i = 0; i < 50; ++i)
        fiftyCombined += QStringLiteral("e\u0301");
    const QStringList full = numbered(QStringLiteral("w"), 200);

    QTest::newRow("add trims") << QVariant() << "add" << " \tKubernetes \n" << "" << true << QStringList{"Kubernetes"};
    // Duplicates are judged without regard to case, and the spelling stored first wins: a refused
    // add does not re-case the existing word.
    QTest::newRow("add other capitals") << QVariant(QStringList{"Kubernetes"}) << "add" << "kUBERNETES" << "" << false
                                        << QStringList{"Kubernetes"};
    QTest::newRow("add appends") << QVariant(QStringList{"b"}) << "add" << "a" << "" << true << QStringList{"b", "a"};
    QTest::newRow("add 50") << QVariant() << "add" << fifty << "" << true << QStringList{fifty};
    QTest::newRow("add 51") << QVariant() << "add" << fifty + u'x' << "" << false << QStringList{};
    // The limit of 50 counts graphemes, not code units. This word has 100 code units and is
    // accepted, while one more combined letter, the 51st grapheme, is refused. A check on
    // QString::size() would reject both.
    QTest::newRow("add 50 graphemes") << QVariant() << "add" << fiftyCombined << "" << true
                                      << QStringList{fiftyCombined};
    QTest::newRow("add 51 graphemes") << QVariant() << "add" << fiftyCombined + QStringLiteral("e\u0301") << ""
                                      << false << QStringList{};
    QTest::newRow("add blank") << QVariant() << "add" << " \n\t " << "" << false << QStringList{};
    QTest::newRow("add at 200") << QVariant(full) << "add" << "unique" << "" << false << full;
    // Dropping w0 leaves 199 words, so this add takes the last free place and brings the list to
    // 200. The row above starts at 200 and is refused although the word itself is acceptable.
    QTest::newRow("add at 199") << QVariant(full.mid(1)) << "add" << "unique" << "" << true
                                << full.mid(1) + QStringList{"unique"};

    // A word may change to a different case of itself, so the duplicate check has to leave out the
    // entry being replaced. The result stays at index 1; removing and appending it would give a,
    // b, APPLE.
    QTest::newRow("update re-case keeps place") << QVariant(QStringList{"a", "Apple", "b"}) << "update" << "Apple"
                                                << "APPLE" << true << QStringList{"a", "APPLE", "b"};
    QTest::newRow("update trims") << QVariant(QStringList{"a", "b"}) << "update" << "a" << "  c\n" << true
                                  << QStringList{"c", "b"};
    QTest::newRow("update onto other entry") << QVariant(QStringList{"Apple", "Pear"}) << "update" << "Apple"
                                             << "pEAR" << false << QStringList{"Apple", "Pear"};
    QTest::newRow("update missing") << QVariant(QStringList{"Apple"}) << "update" << "Pear" << "Plum" << false
                                    << QStringList{"Apple"};
    // The old word must match exactly, unlike the duplicate check, which ignores case. "apple" is
    // therefore not found, and the stored "Apple" stays as it was.
    QTest::newRow("update old in other capitals") << QVariant(QStringList{"Apple"}) << "update" << "apple"
                                                  << "APPLE" << false << QStringList{"Apple"};
    QTest::newRow("update blank") << QVariant(QStringList{"Apple"}) << "update" << "Apple" << "  " << false
                                  << QStringList{"Apple"};
    QTest::newRow("update 51") << QVariant(QStringList{"Apple"}) << "update" << "Apple" << fifty + u'x' << false
                               << QStringList{"Apple"};
    // An update does not change the number of words, so the limit of 200 that blocks an add must
    // not block it.
    QTest::newRow("update at 200") << QVariant(full) << "update" << "w0" << "new" << true
                                   << QStringList{"new"} + full.mid(1);

    QTest::newRow("remove every exact copy") << QVariant(QStringList{"a", "b", "a"}) << "remove" << "a" << "" << true
                                             << QStringList{"b"};
    // Removal compares exactly and does not trim, so nothing is taken out here. The true result
    // still makes words() expect one write, since a removal writes the list back whether or not it
    // found the word.
    QTest::newRow("remove other capitals") << QVariant(QStringList{"Apple"}) << "remove" << "apple" << "" << true
                                           << QStringList{"Apple"};
    QTest::newRow("remove untrimmed") << QVariant(QStringList{"Apple"}) << "remove" << " Apple" << "" << true
                                      << QStringList{"Apple"};
}

void TstAiData::words()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, op);
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, result);
    QFETCH(QStringList, after);

    FakePreferences prefs;
    if (stored.isValid())
        prefs.setValue(QStringLiteral("customDictionaryWords"), stored);
    // Taken after the row's value has been stored, so that setup is not counted, and before the
    // service is built, so that a write made by its constructor would be.
    const int writesBefore = prefs.writeCount;
    SharedSettingsService store(&prefs);

    // Stays true for a removal, where only the resulting list and the write count tell what
    // happened.
    bool got = true;
    if (op == u"add")
        got = store.addWord(a);
    else if (op == u"update")
        got = store.updateWord(a, b);
    else
        store.removeWord(a);

    QCOMPARE(got, result);
    QCOMPARE(store.customDictionaryWords(), after);
    // Refusals leave the value untouched; successes and every removal write it back.
    QCOMPARE(prefs.writeCount - writesBefore, result ? 1 : 0);
    // Reads the store directly as well, so that the words are known to be saved as a string list
    // under this key and not merely remembered by the service.
    if (result)
        QCOMPARE(prefs.stringArray(QStringLiteral("customDictionaryWords")), std::optional<QStringList>(after));
}

void TstAiData::replacements_data()
{
    // The StringMap alias is needed by the fetch macros, which would split at the comma in
    // QMap<QString, QString>. Maps compare by content and sort by key, so unlike the word tables
    // these rows say nothing about order.
    QTest::addColumn<StringMap>("stored");
    QTest::addColumn<QString>("op");
    // The number of arguments follows the operation: from and to for "add", old key, new key and
    // text for "update", and the key alone for "remove".
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("result");
    QTest::addColumn<StringMap>("after");

    const QString fifty(50, u'y');
    StringMap full;
    for (const QString &k : numbered(QStringLiteral("k"), 100))
        full.insert(k, QStringLiteral("v"));
    const StringMap brb{{"brb", "be right back"}};

    QTest::newRow("add trims both") << StringMap{} << "add" << QStringList{" brb ", "\nbe right back  "} << true
                                    << brb;
    // A rule whose two sides differ only in case is refused, so replacements cannot be used to
    // change capitals. The update row with "brb" and "BRB" holds the same rule for changes.
    QTest::newRow("add sides equal but case") << StringMap{} << "add" << QStringList{"Hello", "hELLO"} << false
                                              << StringMap{};
    QTest::newRow("add key in other capitals") << brb << "add" << QStringList{"BRB", "bye"} << false << brb;
    QTest::newRow("add empty to") << StringMap{} << "add" << QStringList{"brb", "  "} << false << StringMap{};
    QTest::newRow("add 50/51") << StringMap{} << "add" << QStringList{fifty, fifty + u'y' + u'z'} << false
                               << StringMap{};
    QTest::newRow("add 50") << StringMap{} << "add" << QStringList{fifty, "x"} << true << StringMap{{fifty, "x"}};
    QTest::newRow("add at 100") << full << "add" << QStringList{"new", "rule"} << false << full;

    // The old key matches exactly, so it may be re-cased. The old spelling has to disappear from
    // the map: keys there are case-sensitive, and keeping it would leave both "brb" and "BRB".
    QTest::newRow("update re-case key") << brb << "update" << QStringList{"brb", "BRB", "be right back"} << true
                                        << StringMap{{"BRB", "be right back"}};
    QTest::newRow("update trims") << brb << "update" << QStringList{"brb", " brb ", " later "} << true
                                  << StringMap{{"brb", "later"}};
    QTest::newRow("update onto other key") << StringMap{{"brb", "a"}, {"omw", "b"}} << "update"
                                           << QStringList{"brb", "OMW", "c"} << false
                                           << StringMap{{"brb", "a"}, {"omw", "b"}};
    // An old key that is not stored does not stop the update; the new pair is added and the other
    // rules stay. Updating a word differs here, as a missing old word is refused.
    QTest::newRow("update old not stored adds") << brb << "update" << QStringList{"ttyl", "ttyl", "talk later"}
                                                << true << StringMap{{"brb", "be right back"}, {"ttyl", "talk later"}};
    // "abc" does not match "Abc" exactly, so the stored rule does not count as the one being
    // replaced, and "ABC" then clashes with it when case is ignored.
    QTest::newRow("update old in other capitals") << StringMap{{"Abc", "x"}} << "update"
                                                  << QStringList{"abc", "ABC", "y"} << false << StringMap{{"Abc", "x"}};
    QTest::newRow("update sides equal but case") << brb << "update" << QStringList{"brb", "brb", "BRB"} << false
                                                 << brb;
    QTest::newRow("update 51") << brb << "update" << QStringList{"brb", "brb", fifty + u'y'} << false << brb;
    // The lambda is called on the spot to copy the full map and change one value. The map still
    // has 100 rules afterwards, so the limit that refuses a new rule does not apply.
    QTest::newRow("update at 100") << full << "update" << QStringList{"k0", "k0", "w"} << true
                                   << [&] { StringMap m = full; m.insert("k0", "w"); return m; }();

    QTest::newRow("remove exact") << StringMap{{"brb", "a"}, {"omw", "b"}} << "remove" << QStringList{"brb"} << true
                                  << StringMap{{"omw", "b"}};
    QTest::newRow("remove other capitals") << brb << "remove" << QStringList{"BRB"} << true << brb;
}

void TstAiData::replacements()
{
    QFETCH(StringMap, stored);
    QFETCH(QString, op);
    QFETCH(QStringList, args);
    QFETCH(bool, result);
    QFETCH(StringMap, after);

    FakePreferences prefs;
    // An empty map in the table means that nothing is stored under the key, so these rows start
    // from a missing value and not from a stored empty map.
    if (!stored.isEmpty())
        prefs.setStringMap(QStringLiteral("customReplacements"), stored);
    const int writesBefore = prefs.writeCount;
    SharedSettingsService store(&prefs);

    bool got = true;
    if (op == u"add")
        got = store.addReplacement(args.at(0), args.at(1));
    else if (op == u"update")
        got = store.updateReplacement(args.at(0), args.at(1), args.at(2));
    else
        store.removeReplacement(args.at(0));

    QCOMPARE(got, result);
    QCOMPARE(store.customReplacements(), after);
    // The same accounting as for words: a refusal writes nothing, and a removal writes once even
    // when the key, such as "BRB" against "brb", was not there.
    QCOMPARE(prefs.writeCount - writesBefore, result ? 1 : 0);
}

void TstAiData::wrongTypedValuesReadEmptyAndAreReplaced()
{
    FakePreferences prefs;
    SharedSettingsService store(&prefs);
    prefs.setString(QStringLiteral("customDictionaryWords"), QStringLiteral("Apple"));
    prefs.setInt(QStringLiteral("customReplacements"), 7);
    QVERIFY(store.customDictionaryWords().isEmpty());
    QVERIFY(store.customReplacements().isEmpty());

    // A refused change keeps even the unreadable value; the next good change replaces it.
    QVERIFY(!store.addWord(QStringLiteral("  ")));
    QCOMPARE(prefs.stringValue(QStringLiteral("customDictionaryWords")), std::optional<QString>(QStringLiteral("Apple")));
    // This add succeeds only because the stored text was read as no words at all. QVariant can
    // turn a string into a list of one entry; had the service relied on that, "Apple" would count
    // as a duplicate and be refused.
    QVERIFY(store.addWord(QStringLiteral("Apple")));
    QCOMPARE(prefs.stringArray(QStringLiteral("customDictionaryWords")), std::optional<QStringList>(QStringList{"Apple"}));
    QVERIFY(store.addReplacement(QStringLiteral("a"), QStringLiteral("b")));
    QCOMPARE(prefs.stringMap(QStringLiteral("customReplacements")), std::optional<StringMap>(StringMap{{"a", "b"}}));
}

// ---- styles

void TstAiData::loadPreferences_data()
{
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<QString>("expected");

    // One fixed style per context, in the order that rawValues() prints: personal, work, email,
    // other.
    const QString defaults = QStringLiteral("veryCasual,formal,formal,casual");
    // Wraps the text as bytes, the type the service expects to find. data("") is a valid variant
    // holding zero bytes, so it is stored and tests empty data, whereas a plain QVariant() stores
    // nothing.
    const auto data = [](const char *json) { return QVariant(QByteArray(json)); };

    QTest::newRow("nothing stored") << QVariant() << defaults;
    QTest::newRow("all four") << data(R"({"personal":"formal","work":"casual","email":"veryCasual","other":"formal"})")
                              << "formal,casual,veryCasual,formal";
    QTest::newRow("extra key ignored")
        << data(R"({"other":"veryCasual","email":"casual","work":"casual","personal":"casual","tone":"loud"})")
        << "casual,casual,casual,veryCasual";
    // Loading is all or nothing. Three of the four values are valid here, yet personal comes back
    // as veryCasual and not as the stored formal, because one missing key discards the whole
    // object. The rows with a bad value follow the same rule.
    QTest::newRow("missing other") << data(R"({"personal":"formal","work":"casual","email":"casual"})") << defaults;
    QTest::newRow("capitalised raw value")
        << data(R"({"personal":"Formal","work":"casual","email":"casual","other":"casual"})") << defaults;
    QTest::newRow("unknown raw value")
        << data(R"({"personal":"formal","work":"casual","email":"casual","other":"shouty"})") << defaults;
    // A number is not taken as the position of a style in its enum; only the raw names count, in
    // their exact case.
    QTest::newRow("number value") << data(R"({"personal":0,"work":"casual","email":"casual","other":"casual"})")
                                  << defaults;
    QTest::newRow("null value") << data(R"({"personal":null,"work":"casual","email":"casual","other":"casual"})")
                                << defaults;
    QTest::newRow("array") << data(R"(["formal","formal","formal","formal"])") << defaults;
    QTest::newRow("not json") << data("personal=formal") << defaults;
    QTest::newRow("empty data") << data("") << defaults;
    // The JSON is complete and would give four times formal if it were read. It is rejected for
    // its type alone, since it is stored as a string and not as bytes.
    QTest::newRow("text, not data")
        << QVariant(QStringLiteral(R"({"personal":"formal","work":"formal","email":"formal","other":"formal"})"))
        << defaults;
}

void TstAiData::loadPreferences()
{
    QFETCH(QVariant, stored);
    QFETCH(QString, expected);
    FakePreferences prefs;
    if (stored.isValid())
        prefs.setValue(QStringLiteral("stylePreferences"), stored);
    const int writes = prefs.writeCount;
    StyleService service(&prefs);
    QCOMPARE(rawValues(service.loadPreferences()), expected);
    QCOMPARE(prefs.writeCount, writes); // loading never rewrites a bad value
}

void TstAiData::saveThenLoadAndFieldAccess()
{
    FakePreferences prefs;
    StyleService service(&prefs);
    StylePreferences p = service.loadPreferences();
    // A default-constructed value must equal what loading gives for an empty store, so the
    // defaults cannot be changed in one place only.
    QCOMPARE(p, StylePreferences{});

    p.setStyle(WritingStyle::formal, AppContext::personal);
    p.setStyle(WritingStyle::veryCasual, AppContext::other);
    QCOMPARE(p.styleFor(AppContext::personal), WritingStyle::formal);
    // Work and email were not set above; they show their default, formal, which proves that
    // setting one context leaves the others alone.
    QCOMPARE(p.styleFor(AppContext::work), WritingStyle::formal);
    QCOMPARE(p.styleFor(AppContext::email), WritingStyle::formal);
    QCOMPARE(p.styleFor(AppContext::other), WritingStyle::veryCasual);

    service.savePreferences(p);
    QCOMPARE(service.loadPreferences(), p);
    // Dereferencing relies on the save having stored bytes under this key. Text that is not valid
    // JSON would give an empty object and fail the comparison below, which ignores key order.
    const QJsonObject stored = QJsonDocument::fromJson(*prefs.dataValue(QStringLiteral("stylePreferences"))).object();
    QCOMPARE(stored, (QJsonObject{{"personal", "formal"}, {"work", "formal"}, {"email", "formal"}, {"other", "veryCasual"}}));
}

void TstAiData::exampleText_data()
{
    QTest::addColumn<WritingStyle>("style");
    QTest::addColumn<AppContext>("context");
    QTest::addColumn<QString>("text");

    QTest::newRow("personal formal") << WritingStyle::formal << AppContext::personal
                                     << "Hey, are you free for lunch tomorrow? Let's do 12 if that works for you.";
    QTest::newRow("work casual") << WritingStyle::casual << AppContext::work
                                 << "Hey, if you're free let's chat about the great results";
    // The three email rows show how the tones differ in more than wording: formal sets the
    // greeting on a line of its own, casual runs it into the first sentence, and veryCasual also
    // drops capitals and the full stop before the sign-off.
    QTest::newRow("email formal")
        << WritingStyle::formal << AppContext::email
        << "Hi Tovin,\n\nIt was great talking with you today. Looking forward to our next chat.\n\nBest,\nWenda";
    QTest::newRow("email casual")
        << WritingStyle::casual << AppContext::email
        << "Hi Tovin, it was great talking with you today. Looking forward to our next chat.\n\nBest,\nWenda";
    QTest::newRow("email veryCasual")
        << WritingStyle::veryCasual << AppContext::email
        << "hi tovin, it was great talking with you today. looking forward to our next chat\n\nbest,\nwenda";
    QTest::newRow("other veryCasual") << WritingStyle::veryCasual << AppContext::other
                                      << "so far, i am enjoying the new workout routine. i am excited for tomorrow's "
                                         "workout especially after a full night of rest";
}

void TstAiData::exampleText()
{
    QFETCH(WritingStyle, style);
    QFETCH(AppContext, context);
    QFETCH(QString, text);
    QCOMPARE(WritingStyles::exampleText(style, context), text);
}

void TstAiData::exampleTextTones()
{
    QSet<QString> seen;
    for (AppContext c : AppContexts::allCases()) {
        for (WritingStyle s : WritingStyles::allCases()) {
            const QString text = WritingStyles::exampleText(s, c);
            QVERIFY(!text.isEmpty());
            seen.insert(text);
            // Holds for every context, so a veryCasual example may not contain a single capital,
            // not even in a name or the word "i".
            if (s == WritingStyle::veryCasual)
                QCOMPARE(text, text.toLower());
        }
    }
    // Four contexts times three styles give 12 texts. Because the set drops repeats, reaching 12
    // shows that no two combinations share an example.
    QCOMPARE(seen.size(), 12);
}

// ---- application contexts

void TstAiData::detectContext_data()
{
    // When this is false the window info is left at its default and the id in the row is not used.
    // That keeps "no window" apart from "no identifier", where a window exists but its id is
    // empty.
    QTest::addColumn<bool>("hasWindow");
    QTest::addColumn<QString>("applicationId");
    QTest::addColumn<AppContext>("expected");

    QTest::newRow("mac mail") << true << "com.apple.mail" << AppContext::email;
    // Identifiers are matched in their exact case, so one different capital is enough to fall back
    // to other. The lower-case Telegram row shows the same for a window class.
    QTest::newRow("mac mail other capitals") << true << "com.apple.Mail" << AppContext::other;
    QTest::newRow("mac teams2") << true << "com.microsoft.teams2" << AppContext::work;
    QTest::newRow("mac gitter") << true << "com.troupe.gitter.mac" << AppContext::email;
    QTest::newRow("mac whatsapp") << true << "net.whatsapp.WhatsApp" << AppContext::personal;
    QTest::newRow("telegram class") << true << "TelegramDesktop" << AppContext::personal;
    QTest::newRow("telegram class lower") << true << "telegramdesktop" << AppContext::other;
    QTest::newRow("discord class") << true << "discord" << AppContext::personal;
    QTest::newRow("element flatpak") << true << "im.riot.Riot" << AppContext::personal;
    QTest::newRow("slack class") << true << "Slack" << AppContext::work;
    QTest::newRow("zoom") << true << "zoom" << AppContext::work;
    QTest::newRow("skype executable") << true << "skypeforlinux" << AppContext::work;
    QTest::newRow("mail app not in the lists") << true << "org.mozilla.Thunderbird" << AppContext::other;
    QTest::newRow("this application") << true << "quorvane" << AppContext::other;
    QTest::newRow("no identifier") << true << "" << AppContext::other;
    QTest::newRow("no window") << false << "" << AppContext::other;
}

void TstAiData::detectContext()
{
    QFETCH(bool, hasWindow);
    QFETCH(QString, applicationId);
    QFETCH(AppContext, expected);

    FakeActiveWindow window;
    if (hasWindow)
        window.info = ActiveWindow::Info{applicationId, 42, QRect(0, 0, 100, 100)};
    AppContextService service(&window);
    QCOMPARE(service.detectCurrentContext(), expected);
    // The frontmost application is looked at on every call.
    window.info = ActiveWindow::Info{QStringLiteral("com.apple.mail"), 1, {}};
    QCOMPARE(service.detectCurrentContext(), AppContext::email);
}

void TstAiData::applicationSets()
{
    // A null window source is accepted and gives other, the same answer as having no window.
    AppContextService service(nullptr);
    QCOMPARE(service.detectCurrentContext(), AppContext::other);
    // The sizes guard against an entry lost or added by accident; a deliberate change to one of
    // these three sets has to update its number. The Linux sets have no such check.
    QCOMPARE(service.personalApps.size(), 8);
    QCOMPARE(service.workApps.size(), 9);
    QCOMPARE(service.emailApps.size(), 10);
    const QList<const QSet<QString> *> sets{&service.personalApps,      &service.workApps,
                                            &service.emailApps,         &service.linuxPersonalApps,
                                            &service.linuxWorkApps,     &service.linuxEmailApps};
    // Compares each of the 15 pairs from six sets once by starting j after i. As no identifier may
    // be in two sets, the order in which they are searched cannot change the detected context. The
    // failure message gives positions in the list above, so "sets 0 and 3" means personalApps and
    // linuxPersonalApps.
    for (int i = 0; i < sets.size(); ++i) {
        for (int j = i + 1; j < sets.size(); ++j)
            QVERIFY2(!sets[i]->intersects(*sets[j]), qPrintable(QStringLiteral("sets %1 and %2").arg(i).arg(j)));
    }
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TstAiData)
#include "tst_aidata.moc"
