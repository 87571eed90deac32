/*
 * Carries a dictation from key press to pasted text: a start opens the recorder on a fresh file, a
 * stop closes it, and the file's bytes go to the transcriber, whose reply is pasted. The state
 * moves from idle to recording to transcribing and back, and a separate flag covers the pause
 * between two start attempts, when the state still reads idle. Warm-up, wake and device changes
 * replace the prepared recorder just while neither is active. The stored file path doubles as the
 * mark that a recording exists, so whichever way a dictation ends, it has to be deleted and
 * cleared. Code resuming after a wait first checks that the service still exists.
 */
#include "SimpleSTTService.h"

#include "MicrophonePermissionWindowController.h"
#include "STTTranscriptionClient.h"
#include "STTWindowController.h"
#include "account/AccountService.h"
#include "input/AccessibilityService.h"
#include "input/FnKeyService.h"
#include "net/QtHttpTransport.h"
#include "platform/Analytics.h"
#include "platform/LocalizedError.h"
#include "platform/Log.h"
#include "platform/MicrophoneAccess.h"
#include "platform/Platform.h"
#include "platform/SystemEvents.h"
#include "platform/SystemSound.h"
#include "platform/TextCount.h"
#include "ui/ToastWindowController.h"
#include "usage/AnalyticsService.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QUuid>

using namespace std::chrono_literals;

// The clock is used without a check and must be set; the key service, microphone and system events
// may be null, which leaves out their hookup.
SimpleSTTService::SimpleSTTService(Environment env, QObject *parent) : QObject(parent), m_env(std::move(env))
{
    // Runs before any path of its own exists, so every match is from an earlier instance.
    removeLeftovers();
    if (m_env.fnKeys) {
        // The callbacks stay with the key service after this object is destroyed, hence the
        // guarded pointer. The tasks they start are not awaited: a QCoro task runs at once up to
        // its first suspension and then continues by itself.
        QPointer<SimpleSTTService> self(this);
        m_env.fnKeys->onFnDown = [self] {
            if (self)
                self->handleFnDown();
        };
        m_env.fnKeys->onFnUp = [self] {
            if (self)
                self->handleFnUp();
        };
        m_env.fnKeys->onFnTap = [self] {
            if (self)
                self->handleFnTap();
        };
        m_env.fnKeys->startMonitoring();
        qCInfo(lcStt, "Fn key monitoring configured for STT");
    }
    // On the next turn, so building the service never waits for the audio system.
    m_env.clock->schedule(0ms, this, [this] { warmUpIfAuthorized(); });
    if (m_env.systemEvents)
        connect(m_env.systemEvents, &SystemEvents::systemDidWake, this, &SimpleSTTService::handleSystemWake);
    // Inputs coming and going: the prepared format may be stale, and a new device grants access.
    if (m_env.microphone)
        connect(m_env.microphone, &MicrophoneAccess::changed, this, &SimpleSTTService::handleAudioConfigurationChange);
}

SimpleSTTService::~SimpleSTTService()
{
    if (m_recordingTimer)
        m_env.clock->cancel(m_recordingTimer);
    // In the transcribing state the recorder has already been stopped, so just a running recording
    // needs ending here.
    if (m_recorder && m_state == State::recording)
        m_recorder->stop();
    m_recorder.reset();
    // Comes after the recorder is gone, since an open file cannot be deleted on every platform.
    removeRecording();
}

SimpleSTTService &SimpleSTTService::shared()
{
    // The initializer runs once, on the first call. The transcriber is static too, because the
    // environment keeps a plain pointer to it after the lambda has returned.
    static SimpleSTTService *instance = [] {
        const Platform &p = Platform::current();
        static STTTranscriptionClient transcriber(QtHttpTransport::shared(), &AccountService::shared(), p.preferences);
        Environment e;
        e.fnKeys = &FnKeyService::shared();
        e.microphone = p.microphone;
        e.recorders = p.audioRecorders;
        e.systemEvents = p.systemEvents;
        e.clock = p.clock;
        e.sound = p.systemSound;
        e.toasts = &ToastWindowController::shared();
        e.analytics = p.analytics;
        e.accessibility = &AccessibilityService::shared();
        e.transcriber = &transcriber;
        e.showPanel = [] { STTWindowController::shared().show(); };
        e.showPermissionWindow = [] { MicrophonePermissionWindowController::shared().show([] {}); };
        return new SimpleSTTService(e); // lives for the whole process
    }();
    return *instance;
}

QString SimpleSTTService::stateName(State state)
{
    switch (state) {
    case State::idle:
        return QStringLiteral("idle");
    case State::recording:
        return QStringLiteral("recording");
    case State::transcribing:
        break;
    }
    return QStringLiteral("transcribing");
}

void SimpleSTTService::setState(State state)
{
    if (m_state == state)
        return;
    // Stored before the signal, so a slot that reads the state sees the new value.
    m_state = state;
    Q_EMIT stateChanged();
}

// The type travels as an int and is cast back here, because the header declares no ToastType.
void SimpleSTTService::showToast(const QString &message, int type)
{
    if (m_env.toasts)
        m_env.toasts->show(message, ToastType(type));
}

void SimpleSTTService::playSound(const char *name)
{
    if (m_env.sound)
        m_env.sound->play(QString::fromLatin1(name));
}

// --- Recordings on disk ---------------------------------------------------------------------------

QString SimpleSTTService::newRecordingPath() const
{
    // The prefix and extension must keep matching the pattern in removeLeftovers, or abandoned
    // files would pile up. The UUID keeps two recordings from sharing a file.
    const QString name = QStringLiteral("stt_") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()
        + QStringLiteral(".m4a");
    return QDir(m_env.recorders->recordingDirectory()).filePath(name);
}

// Can be called repeatedly: the first call clears the path and later ones return at once. Failure
// paths rely on this, as some reach it after the file has gone.
void SimpleSTTService::removeRecording()
{
    if (m_tempFilePath.isEmpty())
        return;
    QFile::remove(m_tempFilePath);
    m_tempFilePath.clear();
}

void SimpleSTTService::removeLeftovers()
{
    // An empty directory name would make QDir mean the working directory, and matching files there
    // would be deleted.
    if (!m_env.recorders || m_env.recorders->recordingDirectory().isEmpty())
        return;
    QDir dir(m_env.recorders->recordingDirectory());
    const QStringList leftovers = dir.entryList({QStringLiteral("stt_*.m4a")}, QDir::Files | QDir::System);
    for (const QString &name : leftovers)
        dir.remove(name);
}

// --- Warm-up ---------------------------------------------------------------------------------------

void SimpleSTTService::warmUpIfAuthorized()
{
    // A warm-up never takes the recorder away from a recording, nor from a start in progress.
    if (isBusy())
        return;
    // Refreshed in both directions, so a withdrawn permission also clears the flag. The shortcut
    // path does not query the microphone itself; startRecording goes by this stored answer.
    m_microphonePermissionGranted = m_env.microphone && m_env.microphone->isGranted();
    if (m_microphonePermissionGranted)
        warmUpAudioEngine();
    else
        qCInfo(lcStt, "Microphone not authorized - skipping audio engine warmup");
}

void SimpleSTTService::warmUpAudioEngine()
{
    if (!m_env.recorders)
        return;
    m_recorder = m_env.recorders->create();
    const AudioRecorder::Format format = m_recorder->preparedFormat();
    qCDebug(lcStt, "Warmup: sampleRate=%f channels=%u", format.sampleRate, unsigned(format.channelCount));
    qCInfo(lcStt, "Audio engine warmed up - STT ready for instant recording");
}

// Callers make sure no recording is running, so the result of stop() has no file to vouch for and
// is ignored.
void SimpleSTTService::dropAudioEngine()
{
    if (m_recorder)
        m_recorder->stop();
    m_recorder.reset();
}

void SimpleSTTService::recreateAudioEngine()
{
    // The old recorder goes first, so no format it prepared under the former hardware survives
    // into the new one.
    dropAudioEngine();
    if (!m_env.recorders)
        return;
    m_recorder = m_env.recorders->create();
    qCInfo(lcStt, "Audio engine recreated with current hardware configuration (sampleRate=%f)",
           m_recorder->preparedFormat().sampleRate);
}

void SimpleSTTService::handleSystemWake()
{
    qCInfo(lcStt, "System woke from sleep - invalidating audio engine cache");
    // Replacing the recorder now would cut off the recording, so it stays; the next start compares
    // its format with the hardware again.
    if (isBusy()) {
        qCCritical(lcStt, "Cannot invalidate audio engine during recording");
        return;
    }
    dropAudioEngine();
    // A key press within this second finds no recorder and creates one itself. The delayed warm-up
    // then sees the service busy and leaves that recorder alone.
    m_env.clock->schedule(wakeRewarmDelay, this, [this] { warmUpIfAuthorized(); });
}

// A change that arrives while busy is not queued. The format check in startRecording catches a
// stale sample rate at the next start.
void SimpleSTTService::handleAudioConfigurationChange()
{
    qCInfo(lcStt, "Audio configuration changed - invalidating engine");
    if (isBusy())
        return;
    dropAudioEngine();
    warmUpIfAuthorized();
}

// --- Key and shortcut ------------------------------------------------------------------------------

QCoro::Task<void> SimpleSTTService::handleFnDown()
{
    if (isBusy()) {
        qCDebug(lcStt, "Fn down ignored - state is %s", qPrintable(stateName(m_state)));
        co_return;
    }
    // Asks the microphone directly instead of trusting the stored flag, so a permission given or
    // withdrawn since the last warm-up counts at once.
    if (!m_env.microphone || !m_env.microphone->isGranted()) {
        qCInfo(lcStt, "Microphone permission denied - showing recovery screen");
        if (m_env.showPermissionWindow)
            m_env.showPermissionWindow();
        co_return;
    }
    m_microphonePermissionGranted = true;
    // Set before the start, because a tap can arrive during the retry pause and handleFnTap acts
    // only on starts that came from the key.
    m_heldRecording = true;
    co_await startRecording(1, 2);
}

QCoro::Task<void> SimpleSTTService::handleFnUp()
{
    if (m_state == State::recording) {
        co_await stopAndTranscribe();
        co_return;
    }
    if (m_starting) {
        // The retry would otherwise open the microphone with nobody holding the key.
        m_releasedWhileStarting = true;
        qCInfo(lcStt, "Fn released before recording started - start abandoned");
        co_return;
    }
    qCDebug(lcStt, "Fn up ignored - state is %s", qPrintable(stateName(m_state)));
}

void SimpleSTTService::handleFnTap()
{
    if (!m_heldRecording)
        return; // a recording started by the shortcut is not the talk key's to end
    if (m_starting) {
        m_releasedWhileStarting = true;
        qCInfo(lcStt, "Fn released before recording started - start abandoned");
        return;
    }
    if (m_state != State::recording)
        return;
    // Right Ctrl is also half of many shortcuts: a tap must not leave the microphone open.
    stopRecording();
    // Follows the stop, which completes the file; deleting earlier could leave the recorder
    // writing to it.
    removeRecording();
    // Reset after stopRecording, which still reads it. A negative start means no time is running,
    // and updateRecordingDuration then does nothing.
    m_startMs = -1;
    m_heldRecording = false;
    setState(State::idle);
    qCInfo(lcStt, "Fn key tapped - recording discarded");
}

// While a transcription or a retry pause is under way neither branch applies, and the press is
// ignored.
QCoro::Task<void> SimpleSTTService::toggleRecording()
{
    if (m_state == State::recording) {
        co_await stopAndTranscribe();
    } else if (m_state == State::idle && !m_starting) {
        m_heldRecording = false;
        co_await startRecording(1, 2);
    }
}

// --- Recording -------------------------------------------------------------------------------------

bool SimpleSTTService::isFormatValid(const AudioRecorder::Format &tapFormat) const
{
    // Needs an existing recorder; startRecording creates one before asking.
    const AudioRecorder::Format hardware = m_recorder->inputFormat();
    // A recorder prepared at 44100 Hz while the device now runs at 48000 Hz fails here, and the
    // caller builds a new one.
    if (tapFormat.sampleRate != hardware.sampleRate) {
        qCCritical(lcStt, "Sample rate mismatch: format=%f hardware=%f", tapFormat.sampleRate, hardware.sampleRate);
        return false;
    }
    // Zero channels on either side means there is nothing to record, and the caller treats it like
    // a rate mismatch.
    return tapFormat.channelCount > 0 && hardware.channelCount > 0;
}

// Both kinds of failure draw on the same attempt count. With (1, 2), a bad format on attempt 1
// leads to attempt 2, and if the recorder then throws, 2 >= 2 ends it with a toast. A format
// mismatch retries at once; a failed start pauses first.
QCoro::Task<void> SimpleSTTService::startRecording(int attempt, int maxAttempts)
{
    if (!m_microphonePermissionGranted) {
        qCCritical(lcStt, "startRecording called without microphone permission");
        co_return;
    }
    if (!m_env.recorders)
        co_return;
    if (!m_recorder)
        m_recorder = m_env.recorders->create();

    const AudioRecorder::Format tapFormat = m_recorder->preparedFormat();
    if (!isFormatValid(tapFormat)) {
        if (attempt < maxAttempts) {
            qCCritical(lcStt, "Sample rate mismatch on attempt %ld - recreating engine", long(attempt));
            recreateAudioEngine();
            const int next = attempt + 1;
            co_await startRecording(next, maxAttempts);
            co_return;
        }
        qCCritical(lcStt, "Sample rate mismatch persists after %ld attempts", long(maxAttempts));
        showToast(QStringLiteral("Audio hardware changed - please try again"), int(ToastType::error));
        setState(State::idle);
        co_return;
    }

    // Stored before start() so that a failed start can delete whatever was already written.
    m_tempFilePath = newRecordingPath();
    QString failure;
    try {
        m_recorder->start(m_tempFilePath);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
        // An empty text stands for success below, so an exception without a message needs a
        // substitute.
        if (failure.isEmpty())
            failure = QStringLiteral("unknown error");
    }
    // Handled outside the catch block because C++ forbids co_await inside a handler.
    if (!failure.isEmpty()) {
        // The recorder closed what it opened; the file goes too, so nothing is left behind.
        removeRecording();
        if (attempt >= maxAttempts) {
            qCCritical(lcStt, "Failed to start recording: %s", qPrintable(failure));
            showToast(QStringLiteral("Recording failed"), int(ToastType::error));
            co_return;
        }
        qCCritical(lcStt, "Audio error on attempt %ld: %s - retrying", long(attempt), qPrintable(failure));
        recreateAudioEngine();
        QPointer<SimpleSTTService> self(this);
        // The state stays idle through the pause, so this flag alone makes isBusy true and tells a
        // key release or tap to abandon the start.
        m_starting = true;
        m_releasedWhileStarting = false;
        try {
            co_await m_env.clock->sleep(retryDelay);
        } catch (const CancelledError &) {
            // an interrupted wait still goes on
        }
        // The service may have been destroyed during the sleep; no member may be touched before
        // this check.
        if (!self)
            co_return;
        m_starting = false;
        // Ends quietly: the state never left idle and the failed file is already deleted.
        if (m_releasedWhileStarting) {
            m_releasedWhileStarting = false;
            co_return;
        }
        const int next = attempt + 1;
        co_await startRecording(next, maxAttempts);
        co_return;
    }

    // Taken once the recorder runs, so the time spent opening the microphone or retrying is not
    // counted.
    m_startMs = m_env.clock->monotonicMs();
    m_recordingDuration = 0;
    Q_EMIT recordingDurationChanged();
    scheduleDurationTick();
    // The panel first, so the state change only fills it in (it would otherwise put up one itself).
    if (m_env.showPanel)
        m_env.showPanel();
    setState(State::recording);
    playSound("Pop");
    if (m_env.analytics)
        m_env.analytics->capture(QStringLiteral("dictation_started"), {});
    qCInfo(lcStt, "Recording started");
}

void SimpleSTTService::scheduleDurationTick()
{
    // Each timer fires once and arms the next. The id is zeroed first, so that stopRecording does
    // not cancel a timer that has already fired.
    m_recordingTimer = m_env.clock->schedule(durationTick, this, [this] {
        m_recordingTimer = 0;
        updateRecordingDuration();
        scheduleDurationTick();
    });
}

void SimpleSTTService::updateRecordingDuration()
{
    if (m_startMs < 0)
        return;
    // Measured from the start instead of adding up ticks, so late ticks cause no drift: started at
    // 1000 ms and read at 3450 ms gives 2.45.
    m_recordingDuration = double(m_env.clock->monotonicMs() - m_startMs) / 1000.0;
    Q_EMIT recordingDurationChanged();
}

bool SimpleSTTService::stopRecording()
{
    if (m_recordingTimer) {
        m_env.clock->cancel(m_recordingTimer);
        m_recordingTimer = 0;
    }
    // Fixed here, so the reported length leaves out the time spent on transcribing and pasting.
    if (m_startMs >= 0)
        m_recordedSeconds = double(m_env.clock->monotonicMs() - m_startMs) / 1000.0;
    // Completes the file and leaves the recorder prepared for the next start.
    return !m_recorder || m_recorder->stop();
}

// Also serves a failed paste, where the file is already gone and the removal does nothing. Idle
// comes last, as it allows the next start.
void SimpleSTTService::failTranscription(const QString &reason)
{
    qCCritical(lcStt, "Transcription failed: %s", qPrintable(reason));
    showToast(QStringLiteral("Transcription failed"), int(ToastType::error));
    removeRecording();
    setState(State::idle);
}

QCoro::Task<void> SimpleSTTService::stopAndTranscribe()
{
    // No path means no recording, so there is nothing to stop or send.
    if (m_tempFilePath.isEmpty())
        co_return;
    m_heldRecording = false;
    const bool whole = stopRecording();
    playSound("Morse");
    // Set before the first wait, so a second press during the upload cannot stop or start
    // anything.
    setState(State::transcribing);
    if (!whole) {
        // Half a recording (a full disk) is not sent: it would be transcribed as something else.
        failTranscription(QStringLiteral("The recording could not be written"));
        co_return;
    }

    QFile file(m_tempFilePath);
    if (!file.open(QIODevice::ReadOnly)) {
        failTranscription(QStringLiteral("The recording could not be read: %1").arg(file.errorString()));
        co_return;
    }
    // The bytes are held in memory, so the upload does not depend on the file any more.
    const QByteArray audio = file.readAll();
    file.close();

    qCInfo(lcStt, "Sending %ld bytes to Whisper", long(audio.size()));
    QPointer<SimpleSTTService> self(this);
    QString text;
    QString failure;
    // Kept apart from the text because a failure's description might be empty.
    bool failed = false;
    try {
        text = co_await m_env.transcriber->transcribe(audio);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(logDescriptionOf(e));
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        failTranscription(failure);
        co_return;
    }
    // Deleted before the paste: from here on just the text matters, whether or not it can be
    // inserted.
    removeRecording();

    if (text.isEmpty()) {
        qCDebug(lcStt, "No speech detected");
        showToast(QStringLiteral("No speech detected"), int(ToastType::error));
        setState(State::idle);
        co_return;
    }

    failed = false;
    try {
        co_await m_env.accessibility->insertTextViaClipboard(text, true);
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(logDescriptionOf(e));
        failed = true;
    }
    if (!self)
        co_return;
    if (failed) {
        failTranscription(failure);
        co_return;
    }

    const qint64 words = countWords(text);
    // Reached only after a successful paste, so empty and failed dictations are not counted as
    // completed.
    AnalyticsService::trackDictationCompleted(words, m_recordedSeconds);
    playSound("Glass");
    showToast(QStringLiteral("Text inserted"), int(ToastType::success));
    qCInfo(lcStt, "STT complete: %s...", logText(text.left(50)).constData());
    setState(State::idle);
}
