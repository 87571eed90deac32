/*
 * Supplies the fixed table of languages, each with an id, an English name and a flag emoji. The
 * table is built on the first call of availableLanguages() and shared by all later calls. Most
 * rows go through country(), which computes the flag from a two-letter country code. Languages
 * whose symbol is not a country flag go through special(), which takes the code points ready made.
 */
#include "Language.h"

namespace {
// The emoji flag of a country: the two regional indicator symbols that spell its ISO 3166-1 code.
Language country(QStringView id, QStringView name, const char (&iso)[3])
{
    // Each letter's distance from 'A' is added to 0x1F1E6, the regional indicator for A. For "GB",
    // G is 6 and B is 1, giving 0x1F1EC and 0x1F1E7, which are drawn together as one flag. The
    // code must be two capital letters: a small letter would land outside the 26 indicators. The
    // array type of the parameter makes the compiler reject a literal of any other length. The
    // count 2 has to be passed on because the array has no terminating zero.
    const char32_t flag[] = {char32_t(0x1F1E6 + (iso[0] - 'A')), char32_t(0x1F1E6 + (iso[1] - 'A'))};
    return Language{id.toString(), name.toString(), QString::fromUcs4(flag, 2)};
}

// N is deduced from the array, so a sequence of any length works without stating its size, for
// instance 7 for kWales and 1 for kGlobeEuropeAfrica.
template <qsizetype N>
Language special(QStringView id, QStringView name, const char32_t (&flag)[N])
{
    // The arrays carry no terminating zero, so fromUcs4() needs N to know where to stop. It counts
    // code points, not the UTF-16 units of the resulting string, which can be more.
    return Language{id.toString(), name.toString(), QString::fromUcs4(flag, N)};
}

// Tag sequences: black flag, the tag letters of the subdivision code, cancel tag.
const char32_t kWales[] = {0x1F3F4, 0xE0067, 0xE0062, 0xE0077, 0xE006C, 0xE0073, 0xE007F};
// A tag letter is the ASCII code plus 0xE0000, so 0xE0067 stands for 'g' (0x67). The closing
// 0xE007F is required: without it the sequence is incomplete and may be shown as a plain black
// flag.
const char32_t kScotland[] = {0x1F3F4, 0xE0067, 0xE0062, 0xE0073, 0xE0063, 0xE0074, 0xE007F};
// 0xFE0F is the variation selector that asks for the coloured emoji form; without it the building
// may be drawn as a plain text symbol.
const char32_t kClassicalBuilding[] = {0x1F3DB, 0xFE0F};
// A single code point, kept as an array so that it fits the parameter of special().
const char32_t kGlobeEuropeAfrica[] = {0x1F30D};
} // namespace

// Returns a reference to the one shared list, so callers can hold on to it without copying. The
// order is the order of the rows below and is not alphabetical; sort a copy if another order is
// needed. Identify a language by its id, which is unique here and written in small letters,
// including the region part as in "pt-br". Flags repeat: Spanish, Basque, Galician and Catalan all
// use "ES".
const QList<Language> &availableLanguages()
{
    // Being a function-local static, the list is initialised once, even if several threads make
    // the first call together.
    static const QList<Language> languages = {
        country(u"en", u"English", "GB"),
        country(u"en-us", u"English (US)", "US"),
        country(u"it", u"Italian", "IT"),
        country(u"es", u"Spanish", "ES"),
        country(u"fr", u"French", "FR"),
        country(u"de", u"German", "DE"),
        country(u"pt", u"Portuguese", "PT"),
        country(u"pt-br", u"Portuguese (Brazil)", "BR"),
        country(u"nl", u"Dutch", "NL"),
        country(u"pl", u"Polish", "PL"),
        country(u"ru", u"Russian", "RU"),
        country(u"zh", u"Chinese (Simplified)", "CN"),
        country(u"zh-tw", u"Chinese (Traditional)", "TW"),
        country(u"ja", u"Japanese", "JP"),
        country(u"ko", u"Korean", "KR"),
        country(u"ar", u"Arabic", "SA"),
        country(u"hi", u"Hindi", "IN"),
        country(u"tr", u"Turkish", "TR"),
        country(u"el", u"Greek", "GR"),
        country(u"sv", u"Swedish", "SE"),
        country(u"no", u"Norwegian", "NO"),
        country(u"da", u"Danish", "DK"),
        country(u"fi", u"Finnish", "FI"),
        country(u"is", u"Icelandic", "IS"),
        country(u"cs", u"Czech", "CZ"),
        country(u"ro", u"Romanian", "RO"),
        country(u"hu", u"Hungarian", "HU"),
        country(u"uk", u"Ukrainian", "UA"),
        country(u"hr", u"Croatian", "HR"),
        country(u"sk", u"Slovak", "SK"),
        country(u"bg", u"Bulgarian", "BG"),
        country(u"sr", u"Serbian", "RS"),
        country(u"lt", u"Lithuanian", "LT"),
        country(u"lv", u"Latvian", "LV"),
        country(u"et", u"Estonian", "EE"),
        country(u"sl", u"Slovenian", "SI"),
        country(u"sq", u"Albanian", "AL"),
        country(u"mk", u"Macedonian", "MK"),
        country(u"bs", u"Bosnian", "BA"),
        country(u"be", u"Belarusian", "BY"),
        country(u"mt", u"Maltese", "MT"),
        country(u"lb", u"Luxembourgish", "LU"),
        country(u"ga", u"Irish", "IE"),
        special(u"cy", u"Welsh", kWales),
        special(u"gd", u"Scottish Gaelic", kScotland),
        country(u"eu", u"Basque", "ES"),
        country(u"gl", u"Galician", "ES"),
        country(u"ca", u"Catalan", "ES"),
        country(u"he", u"Hebrew", "IL"),
        country(u"fa", u"Persian", "IR"),
        country(u"ku", u"Kurdish", "IQ"),
        country(u"ps", u"Pashto", "AF"),
        country(u"hy", u"Armenian", "AM"),
        country(u"ka", u"Georgian", "GE"),
        country(u"az", u"Azerbaijani", "AZ"),
        country(u"uz", u"Uzbek", "UZ"),
        country(u"kk", u"Kazakh", "KZ"),
        country(u"tg", u"Tajik", "TJ"),
        country(u"tk", u"Turkmen", "TM"),
        country(u"ky", u"Kyrgyz", "KG"),
        country(u"mn", u"Mongolian", "MN"),
        country(u"bn", u"Bengali", "BD"),
        country(u"ta", u"Tamil", "IN"),
        country(u"te", u"Telugu", "IN"),
        country(u"mr", u"Marathi", "IN"),
        country(u"gu", u"Gujarati", "IN"),
        country(u"kn", u"Kannada", "IN"),
        country(u"ml", u"Malayalam", "IN"),
        country(u"pa", u"Punjabi", "IN"),
        country(u"ur", u"Urdu", "PK"),
        country(u"ne", u"Nepali", "NP"),
        country(u"si", u"Sinhala", "LK"),
        country(u"th", u"Thai", "TH"),
        country(u"vi", u"Vietnamese", "VN"),
        country(u"id", u"Indonesian", "ID"),
        country(u"ms", u"Malay", "MY"),
        country(u"tl", u"Filipino", "PH"),
        country(u"my", u"Burmese", "MM"),
        country(u"km", u"Khmer", "KH"),
        country(u"lo", u"Lao", "LA"),
        country(u"af", u"Afrikaans", "ZA"),
        country(u"sw", u"Swahili", "KE"),
        country(u"am", u"Amharic", "ET"),
        country(u"zu", u"Zulu", "ZA"),
        country(u"xh", u"Xhosa", "ZA"),
        country(u"yo", u"Yoruba", "NG"),
        country(u"ig", u"Igbo", "NG"),
        country(u"ha", u"Hausa", "NG"),
        country(u"so", u"Somali", "SO"),
        country(u"mi", u"Maori", "NZ"),
        country(u"haw", u"Hawaiian", "US"),
        country(u"sm", u"Samoan", "WS"),
        country(u"ht", u"Haitian Creole", "HT"),
        country(u"qu", u"Quechua", "PE"),
        country(u"gn", u"Guarani", "PY"),
        special(u"la", u"Latin", kClassicalBuilding),
        special(u"eo", u"Esperanto", kGlobeEuropeAfrica),
        country(u"yi", u"Yiddish", "IL"),
    };
    return languages;
}
