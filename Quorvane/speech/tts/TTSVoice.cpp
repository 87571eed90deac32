/*
 * Holds the fixed catalogues of cloud and on-device voices, the texts shown per language, and the
 * stored reading settings. A language code such as "it" joins them: it selects voices from a
 * catalogue, a sample sentence, a flag and the user's preferred voice. Settings go to Preferences
 * as one JSON record and come back through a strict decoder, so a record is either taken whole or
 * replaced by the defaults. When a voice is needed, the preferred one for the language is looked
 * up by id first, and the default of the selected provider is the fallback.
 */
#include "TTSVoice.h"

#include "platform/Preferences.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace TTSProviders {

// The stored values keep the spelling settings already hold.
QString rawValue(TTSProvider provider)
{
    // A value other than onDevice is written as "google_cloud", so a further provider needs its
    // own branch here and in fromRawValue.
    return provider == TTSProvider::onDevice ? QStringLiteral("apple") : QStringLiteral("google_cloud");
}

// The match is exact and case-sensitive. An unknown spelling gives none, which makes
// TTSSettings::fromJson refuse the whole record, so renaming a raw value would cost users all
// their stored settings.
std::optional<TTSProvider> fromRawValue(const QString &raw)
{
    if (raw == QLatin1String("google_cloud"))
        return TTSProvider::cloud;
    if (raw == QLatin1String("apple"))
        return TTSProvider::onDevice;
    return std::nullopt;
}

} // namespace TTSProviders

namespace {

// Builds an entry with a single language code. Names and descriptions are decoded as UTF-8, so
// they may hold accented letters; the code must stay within Latin-1.
TTSVoice voice(const char *id, const char *name, TTSProvider provider, const char *code, TTSVoice::VoiceGender gender,
               const char *description)
{
    return TTSVoice{QString::fromUtf8(id), QString::fromUtf8(name), provider, {QString::fromLatin1(code)}, gender,
                    QString::fromUtf8(description)};
}

} // namespace

// Order matters: defaultVoice takes the first entry for a language, so "en" gives James and not
// Sarah. The codes are those of speechLanguages, not the prefix of the id: the Mandarin voice has
// the id "cmn-CN-Wavenet-A" but is found under "zh".
const QList<TTSVoice> &TTSVoice::cloudVoices()
{
    using G = VoiceGender;
    const TTSProvider p = TTSProvider::cloud;
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid; voiceForLanguage takes its address.
    static const QList<TTSVoice> voices{
        voice("it-IT-Wavenet-A", "Giulia", p, "it", G::female, "Italian female voice, warm and natural"),
        voice("it-IT-Wavenet-C", "Marco", p, "it", G::male, "Italian male voice, clear and professional"),
        voice("en-US-Wavenet-D", "James", p, "en", G::male, "American English male, professional"),
        voice("en-US-Wavenet-F", "Sarah", p, "en", G::female, "American English female, friendly"),
        voice("en-GB-Wavenet-A", "Emma", p, "en", G::female, "British English female, elegant"),
        voice("en-GB-Wavenet-B", "Oliver", p, "en", G::male, "British English male, authoritative"),
        voice("es-ES-Wavenet-B", "Pablo", p, "es", G::male, "Spanish male voice"),
        voice("es-ES-Wavenet-C", "Lucia", p, "es", G::female, "Spanish female voice"),
        voice("fr-FR-Wavenet-A", "Marie", p, "fr", G::female, "French female voice"),
        voice("fr-FR-Wavenet-B", "Pierre", p, "fr", G::male, "French male voice"),
        voice("de-DE-Wavenet-A", "Anna", p, "de", G::female, "German female voice"),
        voice("de-DE-Wavenet-B", "Hans", p, "de", G::male, "German male voice"),
        voice("pt-BR-Wavenet-A", "Ana", p, "pt", G::female, "Brazilian Portuguese female voice"),
        voice("nl-NL-Wavenet-A", "Lotte", p, "nl", G::female, "Dutch female voice"),
        voice("pl-PL-Wavenet-A", "Zofia", p, "pl", G::female, "Polish female voice"),
        voice("ja-JP-Wavenet-A", "Yuki", p, "ja", G::female, "Japanese female voice"),
        voice("cmn-CN-Wavenet-A", "Xiaomei", p, "zh", G::female, "Mandarin Chinese female voice"),
    };
    return voices;
}

// Covers five of the ten languages in speechLanguages. For the others, such as "pt", defaultVoice
// ends at the first entry, Samantha, so moving that entry changes the voice they get.
const QList<TTSVoice> &TTSVoice::onDeviceVoices()
{
    using G = VoiceGender;
    const TTSProvider p = TTSProvider::onDevice;
    static const QList<TTSVoice> voices{
        voice("com.apple.voice.compact.en-US.Samantha", "Samantha", p, "en", G::female, "Default English voice"),
        voice("com.apple.voice.compact.it-IT.Alice", "Alice", p, "it", G::female, "Italian voice"),
        voice("com.apple.voice.compact.es-ES.Monica", "Monica", p, "es", G::female, "Spanish voice"),
        voice("com.apple.voice.compact.fr-FR.Thomas", "Thomas", p, "fr", G::male, "French voice"),
        voice("com.apple.voice.compact.de-DE.Anna", "Anna", p, "de", G::female, "German voice"),
    };
    return voices;
}

const QList<TTSVoice> &TTSVoice::catalogue(TTSProvider provider)
{
    return provider == TTSProvider::onDevice ? onDeviceVoices() : cloudVoices();
}

std::optional<TTSVoice> TTSVoice::defaultVoice(TTSProvider provider, const QString &languageCode)
{
    const QList<TTSVoice> &voices = catalogue(provider);
    // first() at the end needs a non-empty list, so an empty catalogue has to leave here.
    if (voices.isEmpty())
        return std::nullopt;
    for (const TTSVoice &v : voices) {
        if (v.languageCodes.contains(languageCode))
            return v;
    }
    // Runs only after no entry named the language, so an exact match late in the list beats an
    // earlier "*".
    for (const TTSVoice &v : voices) {
        if (v.languageCodes.contains(QStringLiteral("*")))
            return v;
    }
    // The caller gets a voice even if it speaks another language: "sv" in the cloud catalogue
    // gives Giulia.
    return voices.first();
}

// Returns copies, and an empty list for a language without cloud voices; there is no fallback as
// in defaultVoice. "en" gives James, Sarah, Emma and Oliver.
QList<TTSVoice> TTSVoice::cloudVoices(const QString &languageCode)
{
    QList<TTSVoice> out;
    for (const TTSVoice &v : cloudVoices()) {
        if (v.languageCodes.contains(languageCode))
            out.append(v);
    }
    return out;
}

// The keys are the codes of speechLanguages. A language added there needs a sentence here too, or
// its sample is the English one.
QString TTSVoice::sampleSentence(const QString &languageCode)
{
    static const QMap<QString, QString> sentences{
        {QStringLiteral("it"), QStringLiteral("Ciao, questa è una prova della voce.")},
        {QStringLiteral("en"), QStringLiteral("Hello, this is a voice sample.")},
        {QStringLiteral("es"), QStringLiteral("Hola, esta es una prueba de voz.")},
        {QStringLiteral("fr"), QStringLiteral("Bonjour, ceci est un exemple de voix.")},
        {QStringLiteral("de"), QStringLiteral("Hallo, dies ist eine Stimmprobe.")},
        {QStringLiteral("pt"), QStringLiteral("Olá, esta é uma amostra de voz.")},
        {QStringLiteral("nl"), QStringLiteral("Hallo, dit is een stemvoorbeeld.")},
        {QStringLiteral("pl"), QStringLiteral("Cześć, to jest próbka głosu.")},
        {QStringLiteral("ja"), QStringLiteral("こんにちは、これは音声サンプルです。")},
        {QStringLiteral("zh"), QStringLiteral("你好，这是语音示例。")},
    };
    return sentences.value(languageCode, QStringLiteral("Hello, this is a voice sample."));
}

QString TTSVoice::genderRawValue(VoiceGender gender)
{
    // There is no default case, so a compiler can warn when a gender is added without a text.
    switch (gender) {
    case VoiceGender::male: return QStringLiteral("male");
    case VoiceGender::female: return QStringLiteral("female");
    case VoiceGender::neutral: return QStringLiteral("neutral");
    }
    return {};
}

// VoiceContentModel builds its menu choices and voice rows in this order, so moving an entry moves
// both.
const QList<SpeechLanguage> &speechLanguages()
{
    static const QList<SpeechLanguage> languages{
        {QStringLiteral("it"), QStringLiteral("Italiano")},   {QStringLiteral("en"), QStringLiteral("English")},
        {QStringLiteral("es"), QStringLiteral("Español")},    {QStringLiteral("fr"), QStringLiteral("Français")},
        {QStringLiteral("de"), QStringLiteral("Deutsch")},    {QStringLiteral("pt"), QStringLiteral("Português")},
        {QStringLiteral("nl"), QStringLiteral("Nederlands")}, {QStringLiteral("pl"), QStringLiteral("Polski")},
        {QStringLiteral("ja"), QStringLiteral("日本語")},     {QStringLiteral("zh"), QStringLiteral("中文")},
    };
    return languages;
}

// A language code names no country, so each flag is a choice: "en" shows the British one and "pt"
// the Brazilian one. An unlisted code gets the globe.
QString languageFlagEmoji(const QString &languageCode)
{
    static const QMap<QString, QString> flags{
        {QStringLiteral("it"), QStringLiteral("🇮🇹")}, {QStringLiteral("en"), QStringLiteral("🇬🇧")},
        {QStringLiteral("es"), QStringLiteral("🇪🇸")}, {QStringLiteral("fr"), QStringLiteral("🇫🇷")},
        {QStringLiteral("de"), QStringLiteral("🇩🇪")}, {QStringLiteral("pt"), QStringLiteral("🇧🇷")},
        {QStringLiteral("nl"), QStringLiteral("🇳🇱")}, {QStringLiteral("pl"), QStringLiteral("🇵🇱")},
        {QStringLiteral("ja"), QStringLiteral("🇯🇵")}, {QStringLiteral("zh"), QStringLiteral("🇨🇳")},
    };
    return flags.value(languageCode, QStringLiteral("🌐"));
}

// ---- settings ----------------------------------------------------------------------------------

QByteArray TTSSettings::toJson() const
{
    // Keys and types must match what fromJson demands. If a new key is made required there,
    // records stored without it load as defaults.
    QJsonObject o;
    // Widening a float to double is exact, so the number read back can still equal a raw value, as
    // fromRawValue requires.
    o.insert(QStringLiteral("defaultSpeed"), double(TTSPlaybackSpeeds::rawValue(defaultSpeed)));
    o.insert(QStringLiteral("selectedProvider"), TTSProviders::rawValue(selectedProvider));
    // An unset option leaves its key out; fromJson reads a missing key and null alike as unset.
    if (selectedVoiceId)
        o.insert(QStringLiteral("selectedVoiceId"), *selectedVoiceId);
    QJsonObject preferred;
    for (auto it = preferredVoicePerLanguage.cbegin(); it != preferredVoicePerLanguage.cend(); ++it)
        preferred.insert(it.key(), it.value());
    // Written even when the map is empty, since fromJson refuses a record without this object.
    o.insert(QStringLiteral("preferredVoicePerLanguage"), preferred);
    o.insert(QStringLiteral("autoPlayOnCapture"), autoPlayOnCapture);
    o.insert(QStringLiteral("showPlayerWindow"), showPlayerWindow);
    o.insert(QStringLiteral("defaultMode"), TTSModes::rawValue(defaultMode));
    if (listenInLanguage)
        o.insert(QStringLiteral("listenInLanguage"), *listenInLanguage);
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Works in stages: check the required keys and their JSON types, translate raw values to
// enumerators, then read the map and the optional texts. A failure at any stage returns none.
std::optional<TTSSettings> TTSSettings::fromJson(const QByteArray &json)
{
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parseError);
    if (parseError.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    const QJsonObject o = doc.object();
    const QJsonValue speed = o.value(QLatin1String("defaultSpeed"));
    const QJsonValue provider = o.value(QLatin1String("selectedProvider"));
    const QJsonValue preferred = o.value(QLatin1String("preferredVoicePerLanguage"));
    const QJsonValue autoPlay = o.value(QLatin1String("autoPlayOnCapture"));
    const QJsonValue showPlayer = o.value(QLatin1String("showPlayerWindow"));
    const QJsonValue mode = o.value(QLatin1String("defaultMode"));
    // A missing key comes back as undefined and fails its type test, so absence and a wrong type
    // are refused alike. A speed stored as the text "1" fails too, because it is a string.
    if (!speed.isDouble() || !provider.isString() || !preferred.isObject() || !autoPlay.isBool() || !showPlayer.isBool()
        || !mode.isString())
        return std::nullopt;
    TTSSettings s;
    const auto parsedSpeed = TTSPlaybackSpeeds::fromRawValue(speed.toDouble());
    const auto parsedProvider = TTSProviders::fromRawValue(provider.toString());
    const auto parsedMode = TTSModes::fromRawValue(mode.toString());
    if (!parsedSpeed || !parsedProvider || !parsedMode)
        return std::nullopt;
    s.defaultSpeed = *parsedSpeed;
    s.selectedProvider = *parsedProvider;
    s.defaultMode = *parsedMode;
    s.autoPlayOnCapture = autoPlay.toBool();
    s.showPlayerWindow = showPlayer.toBool();
    const QJsonObject map = preferred.toObject();
    for (auto it = map.begin(); it != map.end(); ++it) {
        // One entry that is not text discards the whole record, not just that language. The
        // half-filled s is local, so no caller sees it.
        if (!it.value().isString())
            return std::nullopt;
        s.preferredVoicePerLanguage.insert(it.key(), it.value().toString());
    }
    // Each key is paired with a pointer to the field it fills, so both optional texts follow one
    // set of rules: missing or null leaves the field unset, any other type but text refuses the
    // record.
    for (const auto &[key, field] : {std::pair{"selectedVoiceId", &s.selectedVoiceId},
                                     std::pair{"listenInLanguage", &s.listenInLanguage}}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            return std::nullopt;
        *field = v.toString();
    }
    return s;
}

// The result does not tell an absent record from an undecodable one, and nothing is written back
// here.
TTSSettings TTSSettings::load(const Preferences *defaults)
{
    if (!defaults)
        return {};
    const std::optional<QByteArray> data = defaults->dataValue(QString::fromLatin1(preferencesKey));
    if (!data)
        return {};
    return fromJson(*data).value_or(TTSSettings{});
}

// Writes the complete record, so a caller changing one setting must start from the current ones or
// the rest are overwritten. A null store is ignored.
void TTSSettings::save(Preferences *defaults) const
{
    if (defaults)
        defaults->setData(QString::fromLatin1(preferencesKey), toJson());
}

std::optional<TTSVoice> TTSSettings::voiceForLanguage(const QString &languageCode) const
{
    const auto preferred = preferredVoicePerLanguage.constFind(languageCode);
    if (preferred != preferredVoicePerLanguage.cend()) {
        // Both catalogues are searched whatever selectedProvider says, so a stored
        // "en-US-Wavenet-F" gives the cloud voice Sarah even with onDevice selected. The loop runs
        // over pointers to avoid copying the lists.
        for (const QList<TTSVoice> *voices : {&TTSVoice::cloudVoices(), &TTSVoice::onDeviceVoices()}) {
            for (const TTSVoice &v : *voices) {
                if (v.id == *preferred)
                    return v;
            }
        }
    }
    // Reached without a preference, or with a stored id that neither catalogue holds, so a voice
    // removed from the lists falls back without an error.
    return TTSVoice::defaultVoice(selectedProvider, languageCode);
}
