#pragma once

#include "platform/AudioRecorder.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>
#include <QCoro/QCoroTask>
#include <functional>
#include <memory>

class AccessibilityService;
class Analytics;
class FnKeyService;
class MicrophoneAccess;
class STTTranscriptionClient;
class SystemEvents;
class SystemSound;
class ToastWindowController;

// Push-to-talk dictation: records the microphone while the talk key is held (or between two
// presses of the dictation shortcut), uploads the recording and pastes the text at the cursor.
// A prepared recorder is kept between recordings so a start only opens the microphone.
class SimpleSTTService : public QObject {
    Q_OBJECT
    Q_PROPERTY(int state READ stateValue NOTIFY stateChanged)
    Q_PROPERTY(double recordingDuration READ recordingDuration NOTIFY recordingDurationChanged)
public:
    enum class State { idle, recording, transcribing };
    Q_ENUM(State)

    struct Environment {
        FnKeyService *fnKeys = nullptr;
        MicrophoneAccess *microphone = nullptr;
        AudioRecorderFactory *recorders = nullptr;
        SystemEvents *systemEvents = nullptr;
        Clock *clock = nullptr;
        SystemSound *sound = nullptr;
        ToastWindowController *toasts = nullptr;
        Analytics *analytics = nullptr; // "dictation_started"; the completion goes through AnalyticsService
        AccessibilityService *accessibility = nullptr;
        STTTranscriptionClient *transcriber = nullptr;
        std::function<void()> showPanel;
        std::function<void()> showPermissionWindow;
    };

    static constexpr Clock::Duration durationTick{100};
    static constexpr Clock::Duration retryDelay{200};
    static constexpr Clock::Duration wakeRewarmDelay{1000};

    explicit SimpleSTTService(Environment env, QObject *parent = nullptr);
    ~SimpleSTTService() override;
    // Built on first use from the installed platform and the shared services.
    static SimpleSTTService &shared();

    State state() const { return m_state; }
    int stateValue() const { return int(m_state); }
    double recordingDuration() const { return m_recordingDuration; }
    bool microphonePermissionGranted() const { return m_microphonePermissionGranted; }
    bool hasPreparedRecorder() const { return bool(m_recorder); }
    // The current recording's file, from its start until its result has been handled.
    QString tempFilePath() const { return m_tempFilePath; }

    QCoro::Task<void> toggleRecording();
    QCoro::Task<void> handleFnDown();
    QCoro::Task<void> handleFnUp();
    // A press too short to be a hold: the recording it started is dropped unheard.
    void handleFnTap();

    void warmUpIfAuthorized();
    void handleSystemWake();
    void handleAudioConfigurationChange();

    static QString stateName(State state);

Q_SIGNALS:
    void stateChanged();
    void recordingDurationChanged();

private:
    QCoro::Task<void> startRecording(int attempt, int maxAttempts);
    QCoro::Task<void> stopAndTranscribe();
    // False when the recording could not be written whole.
    bool stopRecording();
    void warmUpAudioEngine();
    void recreateAudioEngine();
    void dropAudioEngine();
    bool isFormatValid(const AudioRecorder::Format &tapFormat) const;
    void updateRecordingDuration();
    void scheduleDurationTick();
    void setState(State state);
    // Nothing may replace the recorder or begin another start.
    bool isBusy() const { return m_state != State::idle || m_starting; }
    void failTranscription(const QString &reason);
    void removeRecording();
    void removeLeftovers();
    QString newRecordingPath() const;
    void showToast(const QString &message, int type);
    void playSound(const char *name);

    Environment m_env;
    State m_state = State::idle;
    double m_recordingDuration = 0;
    std::unique_ptr<AudioRecorder> m_recorder;
    QString m_tempFilePath;
    Clock::TimerId m_recordingTimer = 0;
    qint64 m_startMs = -1; // monotonic
    double m_recordedSeconds = 0;
    bool m_microphonePermissionGranted = false;
    bool m_starting = false;
    bool m_releasedWhileStarting = false; // the talk key came up during the retry pause
    bool m_heldRecording = false;         // the recording, or the start, came from the talk key
};
