/*
 * Backs the page where the user picks a listening language, a mode and a voice per language.
 * Neither model keeps a copy of the chosen values: getters read them from the shared coordinator,
 * choices are handed to it, and its change signals are passed on so that bound views read again.
 * The choice list, the rows and each row's voices are fixed at construction; the playing flag is
 * the one piece of state that changes here. The coordinator is held by plain pointer and must
 * outlive both models.
 */
#include "VoiceContentModel.h"

#include "TTSCoordinator.h"

#include <QPointer>

VoicePickerRowModel::VoicePickerRowModel(const QString &languageCode, const QString &languageName,
                                         TTSCoordinator *coordinator, QObject *parent)
    : QObject(parent)
    , m_languageCode(languageCode)
    , m_languageName(languageName)
    , m_coordinator(coordinator)
    , m_voices(TTSCoordinator::cloudVoices(languageCode))
{
    // Not filtered by language: the row announces its selection again on any settings change, even
    // one made by another row.
    connect(m_coordinator, &TTSCoordinator::settingsChanged, this, &VoicePickerRowModel::selectionChanged);
}

QString VoicePickerRowModel::genderMark(TTSVoice::VoiceGender gender)
{
    switch (gender) {
    case TTSVoice::VoiceGender::male: return QStringLiteral("(M)");
    case TTSVoice::VoiceGender::female: return QStringLiteral("(F)");
    case TTSVoice::VoiceGender::neutral: break;
    }
    return QStringLiteral("(N)");
}

QVariantList VoicePickerRowModel::voices() const
{
    QVariantList list;
    for (const TTSVoice &v : m_voices) {
        list.append(QVariantMap{{QStringLiteral("id"), v.id},
                                {QStringLiteral("name"), v.name},
                                {QStringLiteral("genderMark"), genderMark(v.gender)}});
    }
    return list;
}

QString VoicePickerRowModel::selectedVoiceId() const
{
    const auto &preferred = m_coordinator->settings().preferredVoicePerLanguage;
    // A stored id is returned as it is, even if this row does not offer it. With nothing stored,
    // "en" gives "en-US-Wavenet-D", the first English entry of the cloud list.
    if (auto it = preferred.find(m_languageCode); it != preferred.end())
        return it.value();
    // The cloud default, whatever provider the settings choose.
    const std::optional<TTSVoice> fallback = TTSVoice::defaultVoice(TTSProvider::cloud, m_languageCode);
    return fallback ? fallback->id : QString();
}

int VoicePickerRowModel::selectedIndex() const
{
    const QString id = selectedVoiceId();
    for (qsizetype i = 0; i < m_voices.size(); ++i) {
        if (m_voices[i].id == id)
            return int(i);
    }
    return -1;
}

void VoicePickerRowModel::chooseVoice(int index)
{
    if (index < 0 || index >= m_voices.size())
        return;
    // Starts from a copy of the current settings because the whole set is saved; a fresh object
    // would reset the others. The row emits nothing here and relies on settingsChanged.
    TTSSettings settings = m_coordinator->settings();
    settings.preferredVoicePerLanguage.insert(m_languageCode, m_voices[index].id);
    m_coordinator->saveSettings(settings);
}

void VoicePickerRowModel::togglePreview()
{
    const int index = selectedIndex();
    if (index < 0)
        return; // the stored voice is not one this row offers
    if (m_isPlaying) {
        m_coordinator->stop();
        setPlaying(false);
        return;
    }
    // Must come before the call: a QCoro task starts running at once, so a preview that ends
    // without suspending has already set false when the call returns. Setting true afterwards
    // would leave the row marked as playing.
    setPlaying(true);
    preview(m_voices[index]);
}

// Takes the voice by value so that the coroutine owns a copy; a reference into m_voices would
// dangle if the row were destroyed during the wait.
QCoro::Task<void> VoicePickerRowModel::preview(TTSVoice voice)
{
    // Nothing cancels this: a stop only silences what plays, and a row that is gone sets nothing.
    QPointer<VoicePickerRowModel> self(this);
    TTSCoordinator *coordinator = m_coordinator;
    co_await coordinator->previewVoice(voice);
    if (self)
        self->setPlaying(false);
}

void VoicePickerRowModel::setPlaying(bool playing)
{
    // After a stop, both togglePreview and the ending preview may set false; the repeated call
    // emits nothing.
    if (playing == m_isPlaying)
        return;
    m_isPlaying = playing;
    Q_EMIT isPlayingChanged();
}

VoiceContentModel::VoiceContentModel(TTSCoordinator *coordinator, QObject *parent)
    : QObject(parent), m_coordinator(coordinator)
{
    // List positions are the indexes used by listenInIndex and chooseListenIn: 0 is "Original", 1
    // the separator, and languages start at 2, so "en" is 3.
    m_choices.append(QVariantMap{{QStringLiteral("code"), QString()},
                                 {QStringLiteral("label"), QStringLiteral("🌐 Original")},
                                 {QStringLiteral("separator"), false}});
    m_choices.append(QVariantMap{{QStringLiteral("code"), QString()},
                                 {QStringLiteral("label"), QString()},
                                 {QStringLiteral("separator"), true}});
    for (const SpeechLanguage &l : speechLanguages()) {
        m_choices.append(QVariantMap{{QStringLiteral("code"), l.code},
                                     {QStringLiteral("label"), languageFlagEmoji(l.code) + u' ' + l.name},
                                     {QStringLiteral("separator"), false}});
        // Each row is a child of this model and is deleted with it, so m_rows needs no cleanup.
        m_rows.append(new VoicePickerRowModel(l.code, l.name, coordinator, this));
    }
    connect(m_coordinator, &TTSCoordinator::settingsChanged, this, &VoiceContentModel::listenInChanged);
    connect(m_coordinator, &TTSCoordinator::currentModeChanged, this, &VoiceContentModel::currentModeChanged);
}

QVariantList VoiceContentModel::listenInChoices() const
{
    return m_choices;
}

int VoiceContentModel::listenInIndex() const
{
    const QString code = m_coordinator->listenInLanguage();
    for (qsizetype i = 0; i < m_choices.size(); ++i) {
        const QVariantMap choice = m_choices[i].toMap();
        // The separator has the same empty code as "Original", so its flag is what tells them
        // apart.
        if (!choice.value(QStringLiteral("separator")).toBool() && choice.value(QStringLiteral("code")).toString() == code)
            return int(i);
    }
    return -1; // a stored language the page does not offer
}

QVariantList VoiceContentModel::modes() const
{
    QVariantList list;
    for (TTSMode mode : TTSModes::allCases()) {
        list.append(QVariantMap{{QStringLiteral("mode"), TTSModes::rawValue(mode)},
                                {QStringLiteral("symbol"), TTSModes::symbol(mode)},
                                {QStringLiteral("title"), TTSModes::label(mode)},
                                {QStringLiteral("description"), TTSModes::description(mode)}});
    }
    return list;
}

QString VoiceContentModel::currentMode() const
{
    return m_coordinator->currentModeName();
}

void VoiceContentModel::chooseListenIn(int index)
{
    if (index < 0 || index >= m_choices.size())
        return;
    const QVariantMap choice = m_choices[index].toMap();
    // Without this, index 1 would pass on the separator's empty code and act like "Original".
    if (choice.value(QStringLiteral("separator")).toBool())
        return;
    m_coordinator->setListenInLanguage(choice.value(QStringLiteral("code")).toString());
}

void VoiceContentModel::selectMode(const QString &mode)
{
    // The name is passed on unchecked; currentModeChanged comes only from the coordinator's
    // signal.
    m_coordinator->setCurrentModeName(mode);
}
