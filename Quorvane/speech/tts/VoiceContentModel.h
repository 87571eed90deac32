#pragma once

#include "TTSVoice.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QVariantList>

class TTSCoordinator;

// One row of the Voice page's voice card: the cloud voices of one language, the one chosen for it
// (stored per language in the reading settings) and a spoken preview of that voice.
class VoicePickerRowModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString languageCode READ languageCode CONSTANT)
    Q_PROPERTY(QString languageName READ languageName CONSTANT)
    Q_PROPERTY(QVariantList voices READ voices CONSTANT)
    Q_PROPERTY(QString selectedVoiceId READ selectedVoiceId NOTIFY selectionChanged)
    Q_PROPERTY(int selectedIndex READ selectedIndex NOTIFY selectionChanged)
    Q_PROPERTY(bool isPlaying READ isPlaying NOTIFY isPlayingChanged)
public:
    VoicePickerRowModel(const QString &languageCode, const QString &languageName, TTSCoordinator *coordinator,
                        QObject *parent = nullptr);

    QString languageCode() const { return m_languageCode; }
    QString languageName() const { return m_languageName; }
    // The language's cloud voices in catalogue order: id, name, gender mark ("(M)", "(F)", "(N)").
    QVariantList voices() const;
    // The stored choice for the language, else the language's default cloud voice.
    QString selectedVoiceId() const;
    // The selected voice among voices(); -1 when the stored id is not one of them.
    int selectedIndex() const;
    // From a press of the preview until that preview plays or fails, or until the next press.
    bool isPlaying() const { return m_isPlaying; }

    static QString genderMark(TTSVoice::VoiceGender gender);

    // Stores the voice at index for this language; the other languages' choices stay.
    Q_INVOKABLE void chooseVoice(int index);
    // Previews the selected voice, or stops the preview while one is pending.
    Q_INVOKABLE void togglePreview();

Q_SIGNALS:
    void selectionChanged();
    void isPlayingChanged();

private:
    QCoro::Task<void> preview(TTSVoice voice);
    void setPlaying(bool playing);

    QString m_languageCode;
    QString m_languageName;
    TTSCoordinator *m_coordinator;
    QList<TTSVoice> m_voices;
    bool m_isPlaying = false;
};

// The Voice page: the listen-in language, the listening mode and a cloud voice per language, each
// taking effect and stored at once through the shared coordinator.
class VoiceContentModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QVariantList listenInChoices READ listenInChoices CONSTANT)
    Q_PROPERTY(int listenInIndex READ listenInIndex NOTIFY listenInChanged)
    Q_PROPERTY(QVariantList modes READ modes CONSTANT)
    Q_PROPERTY(QString currentMode READ currentMode NOTIFY currentModeChanged)
    Q_PROPERTY(QList<QObject *> voiceRows READ voiceRows CONSTANT)
public:
    explicit VoiceContentModel(TTSCoordinator *coordinator, QObject *parent = nullptr);

    // "🌐 Original" (code ""), a separator, then flag and name of each reading language (its code).
    QVariantList listenInChoices() const;
    int listenInIndex() const;
    // Each mode in order: mode (its raw value), symbol, title, description.
    QVariantList modes() const;
    QString currentMode() const;
    QList<QObject *> voiceRows() const { return m_rows; }

    // Stores the choice at index as the listen-in language (absent for "Original"), then publishes it.
    Q_INVOKABLE void chooseListenIn(int index);
    // Makes mode (a raw value) the current mode, stored at once, also when it already is.
    Q_INVOKABLE void selectMode(const QString &mode);

Q_SIGNALS:
    void listenInChanged();
    void currentModeChanged();

private:
    TTSCoordinator *m_coordinator;
    QVariantList m_choices;
    QList<QObject *> m_rows;
};
