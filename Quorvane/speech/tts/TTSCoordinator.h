/*
 * Offers reading aloud to callers and to bindings, which follow a reading through properties and
 * their change signals. A run carries its own generation and token across waits and so can tell
 * when a newer entry has replaced it. m_generation names the newest entry and m_outputGeneration
 * the one whose sound was started last; only while they are equal do output callbacks count. State
 * changes go through the state manager, and m_state follows by signal.
 */
#pragma once

#include "CloudTTSProvider.h"
#include "OnDeviceTTSPlaybackHelper.h"
#include "ProcessedText.h"
#include "TTSAudioPlayer.h"
#include "TTSPreprocessor.h"
#include "TTSState.h"
#include "TTSSynthesizerProtocol.h"
#include "TTSTypes.h"
#include "TTSVoice.h"
#include "platform/CancelToken.h"

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>

class Preferences;

// Runs reading aloud: capture, preparation by the proxy, a cloud or on-device voice, playback and
// its controls. One run at a time: every entry (speakSelectedText, speakText, previewVoice, stop)
// supersedes the work before it, which then ends silently.
class TTSCoordinator : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString stateName READ stateName NOTIFY stateChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY stateChanged)
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(double playbackSpeed READ playbackSpeedValue WRITE setPlaybackSpeedValue NOTIFY playbackSpeedChanged)
    Q_PROPERTY(QString currentMode READ currentModeName WRITE setCurrentModeName NOTIFY currentModeChanged)
    Q_PROPERTY(QString listenInLanguage READ listenInLanguage WRITE setListenInLanguage NOTIFY settingsChanged)
    Q_PROPERTY(bool isUsingOnDeviceTTS READ isUsingOnDeviceTTS NOTIFY outputChanged)
    Q_PROPERTY(bool hasCurrentText READ hasCurrentText NOTIFY currentTextChanged)
public:
    static constexpr const char *currentModeKey = "tts_current_mode";

    // What the coordinator works with; shared() builds the real ones.
    struct Services {
        // The constructor moves this and the next two into members, so they are null in m_services
        // afterwards.
        std::unique_ptr<TTSPreprocessorProtocol> preprocessor;
        std::unique_ptr<TTSAudioPlayer> audioPlayer;
        std::unique_ptr<OnDeviceTTSPlaybackHelper> onDeviceTTSHelper;
        TTSProviderFactory makeProvider;                                  // the settings' provider
        std::function<std::unique_ptr<TTSSynthesizerProtocol>()> makeCloudProvider; // fixed cloud configuration
        std::function<QCoro::Task<QString>(CancelToken::Ptr)> captureText; // the selection, as plain text
        // May be left empty, as may trackTTSPlayed; both are tested before they are called.
        std::function<void(const QString &)> showErrorToast;
        std::function<void(const QString &mode, qint64 wordCount)> trackTTSPlayed;
        // Not owned, and may be null: the mode is then kept in memory only.
        Preferences *defaults = nullptr;
    };

    explicit TTSCoordinator(Services services, QObject *parent = nullptr);
    ~TTSCoordinator() override;
    static TTSCoordinator &shared();

    // Entries: each starts a run and returns at once.
    void speakSelectedText();
    void speakText(const QString &text, TTSTextSource source = TTSTextSource::selection,
                   std::optional<TTSMode> mode = std::nullopt);
    // Returns once the sample plays, or after logging a failure.
    QCoro::Task<void> previewVoice(TTSVoice voice);

    // Also clears the current text and sets progress back to 0, which the end of playback does not
    // do.
    void stop();
    // Does nothing unless playing; resume() does nothing unless paused.
    void pause();
    void resume();
    void restart();

    const TTSState &state() const { return m_state; }
    QString stateName() const { return m_state.name(); }
    QString statusText() const;
    const std::optional<ProcessedText> &currentText() const { return m_currentText; }
    bool hasCurrentText() const { return m_currentText.has_value(); }
    double progress() const { return m_progress; }
    // Publishes the number and does not seek, so a caller that moves the player sets it
    // afterwards. An unchanged value sends no signal.
    void setProgress(double progress);
    TTSPlaybackSpeed playbackSpeed() const { return m_playbackSpeed; }
    void setPlaybackSpeed(TTSPlaybackSpeed speed);
    TTSMode currentMode() const { return m_currentMode; }
    // Stores the mode as well; a reading under way is not changed.
    void setCurrentMode(TTSMode mode);
    void saveCurrentMode();
    const TTSSettings &settings() const { return m_settings; }
    // Publishes the record without storing it.
    void setSettings(const TTSSettings &settings);
    // Stores the record under "tts_settings", then publishes it.
    void saveSettings(const TTSSettings &settings);
    bool isUsingOnDeviceTTS() const { return m_isUsingOnDeviceTTS; }
    // Stays owned by the coordinator; callers must not delete it.
    TTSAudioPlayer *audioPlayer() const { return m_audioPlayer.get(); }
    OnDeviceTTSPlaybackHelper *onDeviceTTSHelper() const { return m_onDeviceTTSHelper.get(); }
    TTSStateManager &stateManager() { return m_stateManager; }

    static QList<TTSVoice> cloudVoices(const QString &languageCode) { return TTSVoice::cloudVoices(languageCode); }
    // Falls back rather than failing, so the result may have another gender or language than asked
    // for.
    static TTSVoice podcastVoice(const QString &languageCode, TTSVoice::VoiceGender gender);
    TTSVoice selectVoice(const QString &language, TTSProvider provider) const;

    // For bindings.
    double playbackSpeedValue() const { return double(TTSPlaybackSpeeds::rawValue(m_playbackSpeed)); }
    void setPlaybackSpeedValue(double value);
    QString currentModeName() const { return TTSModes::rawValue(m_currentMode); }
    void setCurrentModeName(const QString &name);
    // Empty when no language is chosen; setListenInLanguage takes the same empty value to clear
    // it.
    QString listenInLanguage() const { return m_settings.listenInLanguage.value_or(QString()); }
    void setListenInLanguage(const QString &code);

Q_SIGNALS:
    void stateChanged();
    void progressChanged();
    void playbackSpeedChanged();
    void currentModeChanged();
    void settingsChanged();
    void currentTextChanged();
    void outputChanged();

private:
    // Passed by value into the coroutines, so a later beginEntry cannot change what a waiting run
    // compares against.
    struct Run {
        quint64 generation;
        CancelToken::Ptr cancel;
    };
    Run beginEntry();
    // Reads a member, so a resumed coroutine must first check that the coordinator still exists.
    bool isStale(quint64 generation) const { return generation != m_generation; }
    QCoro::Task<void> runPipeline(std::optional<QString> text, TTSTextSource source, TTSMode mode, Run run,
                                  bool isRerun);
    QCoro::Task<QString> captureSelectedText(CancelToken::Ptr cancel);
    QCoro::Task<void> synthesizePodcast(ProcessedText prepared, QList<DialogueTurn> turns, Run run);
    std::unique_ptr<TTSSynthesizerProtocol> makeSynthesizer();
    void stopOutputs();
    QCoro::Task<void> startPlayerOutput(QByteArray audio, quint64 generation);
    void startOnDeviceOutput(const ProcessedText &text, quint64 generation);
    void setUsingOnDeviceTTS(bool value);
    void setCurrentText(std::optional<ProcessedText> text);
    void handlePlaybackFinished();
    // False from the moment a new entry begins until its own output starts, which silences
    // callbacks from older sound.
    bool ownsOutput() const { return m_outputGeneration == m_generation; }
    void reportError(const std::exception &e);

    Services m_services;
    TTSStateManager m_stateManager;
    // A copy of the manager's state, written only when its stateChanged signal arrives.
    TTSState m_state;
    // Survives the end of playback; on-device restart and a switch of mode read from it.
    std::optional<ProcessedText> m_currentText;
    double m_progress = 0;
    TTSPlaybackSpeed m_playbackSpeed = TTSPlaybackSpeed::normal;
    TTSSettings m_settings;
    TTSMode m_currentMode = TTSMode::full;
    std::unique_ptr<TTSPreprocessorProtocol> m_preprocessor;
    std::unique_ptr<TTSAudioPlayer> m_audioPlayer;
    std::unique_ptr<OnDeviceTTSPlaybackHelper> m_onDeviceTTSHelper;
    std::unique_ptr<TTSSynthesizerProtocol> m_currentSynthesizer;
    // Picks which output the controls drive and whose callbacks count.
    bool m_isUsingOnDeviceTTS = false;

    // Grows by one with each entry, so an equal number means that no newer entry has begun.
    quint64 m_generation = 0;
    CancelToken::Ptr m_cancel;
    quint64 m_outputGeneration = 0; // the entry whose output plays now
    // False while play() is still starting, when a failure reaches the caller as an exception.
    bool m_playerSoundStarted = false;
};
