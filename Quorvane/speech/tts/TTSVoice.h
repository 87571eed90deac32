#pragma once

#include "TTSTypes.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

class Preferences;

// The two speech back ends. The raw values are stored and compared as data.
enum class TTSProvider { cloud, onDevice };

namespace TTSProviders {
QString rawValue(TTSProvider provider);
std::optional<TTSProvider> fromRawValue(const QString &raw);
} // namespace TTSProviders

struct TTSVoice {
    enum class VoiceGender { male, female, neutral };

    QString id;
    QString name;
    TTSProvider provider = TTSProvider::cloud;
    QStringList languageCodes;
    VoiceGender gender = VoiceGender::neutral;
    std::optional<QString> description;

    bool operator==(const TTSVoice &o) const = default;

    static const QList<TTSVoice> &cloudVoices();
    static const QList<TTSVoice> &onDeviceVoices();
    static const QList<TTSVoice> &catalogue(TTSProvider provider);
    // The first voice of the provider for the language, else one for "*", else the first voice.
    static std::optional<TTSVoice> defaultVoice(TTSProvider provider, const QString &languageCode);
    // The cloud voices whose codes contain the language exactly, in catalogue order.
    static QList<TTSVoice> cloudVoices(const QString &languageCode);
    static QString sampleSentence(const QString &languageCode);
    static QString genderRawValue(VoiceGender gender);
};

struct SpeechLanguage {
    QString code;
    QString name;
};
// The ten languages reading aloud offers, in menu order.
const QList<SpeechLanguage> &speechLanguages();
QString languageFlagEmoji(const QString &languageCode);

// The user's reading preferences, stored as JSON under "tts_settings".
struct TTSSettings {
    static constexpr const char *preferencesKey = "tts_settings";

    TTSPlaybackSpeed defaultSpeed = TTSPlaybackSpeed::normal;
    TTSProvider selectedProvider = TTSProvider::cloud;
    std::optional<QString> selectedVoiceId;
    QMap<QString, QString> preferredVoicePerLanguage;
    bool autoPlayOnCapture = true;
    bool showPlayerWindow = true;
    TTSMode defaultMode = TTSMode::full;
    std::optional<QString> listenInLanguage;

    bool operator==(const TTSSettings &o) const = default;

    // The stored record, or the defaults when there is none or any part of it does not decode.
    static TTSSettings load(const Preferences *defaults);
    void save(Preferences *defaults) const;
    QByteArray toJson() const;
    static std::optional<TTSSettings> fromJson(const QByteArray &json);

    std::optional<TTSVoice> voiceForLanguage(const QString &languageCode) const;
};
