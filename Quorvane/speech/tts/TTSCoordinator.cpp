/*
 * Drives one reading from text to sound: get the text, preprocess it, synthesize audio, then play
 * it through the audio player or the on-device helper. Each entry takes a new generation number
 * and cancel token from beginEntry, and the coroutines compare that number after waiting for text
 * or audio, so superseded work leaves the shared state alone. Output callbacks pass a similar
 * check before they touch progress or state. If the main synthesizer fails, the on-device voice
 * reads the same prepared text; podcast turns have no such fallback.
 */
#include "TTSCoordinator.h"

#include "account/TokenStore.h"
#include "ai/AIClient.h"
#include "usage/AnalyticsService.h"
#include "input/AccessibilityService.h"
#include "net/QtHttpTransport.h"
#include "platform/AudioPlayback.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"
#include "ui/ToastWindowController.h"

#include <QRegularExpression>

namespace {

// The pointer form of dynamic_cast gives null for errors without a localized text, which then fall
// through to what().
QString describe(const std::exception &e)
{
    if (const auto *localized = dynamic_cast<const LocalizedError *>(&e))
        return localized->errorDescription();
    return QString::fromUtf8(e.what());
}

// Splits at plain spaces only: a run of spaces counts once, and two words joined by a line break
// count as one.
qint64 wordsIn(const QString &text)
{
    return text.split(QLatin1Char(' '), Qt::SkipEmptyParts).size();
}

} // namespace

// Takes the preprocessor, player and helper out of m_services, so those three fields are null from
// here on and code must use the members. The player and helper must not be null, as their
// callbacks are set at once.
TTSCoordinator::TTSCoordinator(Services services, QObject *parent)
    : QObject(parent), m_services(std::move(services)), m_stateManager(20)
{
    m_settings = TTSSettings::load(m_services.defaults);
    m_preprocessor = std::move(m_services.preprocessor);
    m_audioPlayer = std::move(m_services.audioPlayer);
    m_onDeviceTTSHelper = std::move(m_services.onDeviceTTSHelper);
    if (m_services.defaults) {
        const std::optional<QString> stored = m_services.defaults->stringValue(QString::fromLatin1(currentModeKey));
        // A stored name that fromRawValue does not recognise leaves the mode at full.
        m_currentMode = TTSModes::fromRawValue(stored.value_or(QString())).value_or(TTSMode::full);
    }

    // The mirror follows the manager at once, so nothing reads a state one turn old.
    connect(&m_stateManager, &TTSStateManager::stateChanged, this, [this](const TTSState &s) {
        m_state = s;
        Q_EMIT stateChanged();
    });
    // The callbacks are plain functions that Qt cannot disconnect, so each checks this pointer
    // before it touches the coordinator.
    QPointer<TTSCoordinator> self(this);
    // Both outputs stay wired, so a callback counts only if its output is the chosen one and
    // ownsOutput holds. If sound from generation 4 reports progress after entry 5 began, the
    // update is dropped.
    m_audioPlayer->onProgressUpdate = [self](double p) {
        if (!self || self->m_isUsingOnDeviceTTS || !self->ownsOutput())
            return;
        self->setProgress(p);
        self->m_stateManager.updateProgress(p);
    };
    m_audioPlayer->onFinish = [self] {
        if (self && !self->m_isUsingOnDeviceTTS && self->ownsOutput())
            self->handlePlaybackFinished();
    };
    m_audioPlayer->onError = [self](const LocalizedError &e) {
        // A failed start travels by play()'s throw; only a failure of sound that had started counts here.
        if (!self || self->m_isUsingOnDeviceTTS || !self->ownsOutput() || !self->m_playerSoundStarted)
            return;
        if (const auto *tts = dynamic_cast<const TTSError *>(&e))
            self->m_stateManager.setError(*tts);
        else
            self->m_stateManager.setError(TTSError(TTSError::unknown, e.errorDescription()));
    };
    connect(m_onDeviceTTSHelper.get(), &OnDeviceTTSPlaybackHelper::progressUpdated, this, [this](double p) {
        if (!m_isUsingOnDeviceTTS || !ownsOutput())
            return;
        setProgress(p);
        m_stateManager.updateProgress(p);
    });
    m_onDeviceTTSHelper->onFinish = [self] {
        if (self && self->m_isUsingOnDeviceTTS && self->ownsOutput())
            self->handlePlaybackFinished();
    };
}

TTSCoordinator::~TTSCoordinator()
{
    if (m_cancel)
        m_cancel->cancel();
}

// Builds the instance on first use and never deletes it, so it is still there when static objects
// are destroyed at exit. The player and the helper each get their own audio object.
TTSCoordinator &TTSCoordinator::shared()
{
    static TTSCoordinator *instance = [] {
        const Platform &platform = Platform::current();
        Clock *clock = platform.clock;
        Preferences *defaults = platform.preferences;
        Services s;
        s.defaults = defaults;
        s.preprocessor = std::make_unique<TTSPreprocessor>(QtHttpTransport::shared(), &TokenStore::shared(),
                                                           TTSPreprocessor::Environment{clock, defaults});
        s.audioPlayer = std::make_unique<TTSAudioPlayer>(platform.audio->create(), clock);
        s.onDeviceTTSHelper = std::make_unique<OnDeviceTTSPlaybackHelper>(platform.speechRenderer, platform.audio->create());
        s.makeProvider = [](TTSProvider p) { return makeTTSProvider(p); };
        s.makeCloudProvider = [] { return makeTTSProvider(TTSProvider::cloud); };
        s.captureText = [](CancelToken::Ptr cancel) {
            return AccessibilityService::shared().getPlainTextViaClipboard(cancel);
        };
        s.showErrorToast = [](const QString &message) { ToastWindowController::shared().show(message, ToastType::error); };
        s.trackTTSPlayed = [](const QString &mode, qint64 words) { AnalyticsService::trackTTSPlayed(mode, words); };
        return new TTSCoordinator(std::move(s));
    }();
    return *instance;
}

// ---- entries -----------------------------------------------------------------------------------

TTSCoordinator::Run TTSCoordinator::beginEntry()
{
    // The token asks awaited work to stop, and the new generation catches results that arrive
    // anyway. If run 4 is waiting when this makes 5, isStale(4) is true once it resumes, and it
    // returns without touching the state.
    if (m_cancel)
        m_cancel->cancel();
    m_cancel = CancelToken::create();
    return Run{++m_generation, m_cancel};
}

// Tracks a word count of 0 because the text is not captured yet. The pipeline task is not awaited:
// a QCoro task starts at once and runs on after the returned object is dropped.
void TTSCoordinator::speakSelectedText()
{
    qCInfo(lcTts, "speakSelectedText called with mode: %s", Log::publicText(TTSModes::rawValue(m_currentMode)).constData());
    if (m_services.trackTTSPlayed)
        m_services.trackTTSPlayed(TTSModes::rawValue(m_currentMode), 0);
    const Run run = beginEntry();
    m_stateManager.reset();
    runPipeline(std::nullopt, TTSTextSource::selection, m_currentMode, run, false);
}

// An explicit mode applies to this reading only and leaves m_currentMode unchanged. Earlier sound
// is not stopped here but when the new output starts; beginEntry has already cut off its
// callbacks.
void TTSCoordinator::speakText(const QString &text, TTSTextSource source, std::optional<TTSMode> mode)
{
    const TTSMode effective = mode.value_or(m_currentMode);
    qCInfo(lcTts, "speakText called with %ld characters, mode: %s", long(countCharacters(text)),
           Log::publicText(TTSModes::rawValue(effective)).constData());
    const Run run = beginEntry();
    m_stateManager.reset();
    runPipeline(text, source, effective, run, false);
}

// ---- the pipeline ------------------------------------------------------------------------------

QCoro::Task<QString> TTSCoordinator::captureSelectedText(CancelToken::Ptr cancel)
{
    QString text;
    std::optional<QString> failure;
    // Cancellation passes through unchanged so that runPipeline can end quietly. Other failures,
    // and a selection of nothing but whitespace, become textCaptureFailed with the reason as text.
    try {
        text = co_await m_services.captureText(cancel);
    } catch (const CancelledError &) {
        throw;
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (!failure && text.trimmed().isEmpty())
        failure = TTSError(TTSError::emptyText).errorDescription();
    if (failure)
        throw TTSError(TTSError::textCaptureFailed, *failure);
    co_return text;
}

// Falls back to the cloud provider when the chosen one cannot be made or is unavailable. The
// result can differ from m_settings.selectedProvider, so callers must ask the returned object for
// its provider.
std::unique_ptr<TTSSynthesizerProtocol> TTSCoordinator::makeSynthesizer()
{
    std::unique_ptr<TTSSynthesizerProtocol> provider = m_services.makeProvider(m_settings.selectedProvider);
    if (provider && provider->isAvailable())
        return provider;
    return m_services.makeCloudProvider();
}

// A saved voice counts only if it belongs to the provider in use, which may be the fallback from
// makeSynthesizer. Otherwise that provider's default for the language is taken, and an empty
// TTSVoice is the last resort.
TTSVoice TTSCoordinator::selectVoice(const QString &language, TTSProvider provider) const
{
    const std::optional<TTSVoice> candidate = m_settings.voiceForLanguage(language);
    if (candidate && candidate->provider == provider)
        return *candidate;
    return TTSVoice::defaultVoice(provider, language).value_or(TTSVoice{});
}

// Runs one reading under the given run, capturing the selection first if there is no text.
// Arguments come by value because the coroutine can outlive the caller's variables once it
// suspends.
QCoro::Task<void> TTSCoordinator::runPipeline(std::optional<QString> text, TTSTextSource source, TTSMode mode, Run run,
                                              bool isRerun)
{
    QPointer<TTSCoordinator> self(this);
    std::optional<QString> captured = text;
    bool rerunAsFull = false;
    bool cancelled = false;
    // Outcomes are noted here and handled after the try block: C++ does not allow co_await inside
    // a catch handler, and the stale check has to come before the state is changed.
    std::exception_ptr failure;
    try {
        m_stateManager.transition(TTSState::make(TTSState::capturingText));
        QString input;
        if (text) {
            input = *text;
        } else {
            input = co_await captureSelectedText(run.cancel);
            // After a wait the object may be gone or a newer entry in charge. The pointer is
            // tested first because isStale reads a member.
            if (!self || isStale(run.generation))
                co_return;
            captured = input;
        }
        if (run.cancel->isCancelled())
            co_return;
        m_stateManager.transition(TTSState::make(TTSState::preprocessing));
        const ProcessedText prepared =
            co_await m_preprocessor->preprocess(input, source, mode, m_settings.listenInLanguage, run.cancel);
        if (!self || isStale(run.generation))
            co_return;
        // Published before synthesis, so the title and original text are available while audio is
        // still being made.
        setCurrentText(prepared);

        // A podcast result without turns is read by a single voice on the path below.
        if (mode == TTSMode::podcast && prepared.dialogueTurns && !prepared.dialogueTurns->isEmpty()) {
            qCInfo(lcTts, "Podcast mode: %ld dialogue turns", long(prepared.dialogueTurns->size()));
            m_stateManager.transition(TTSState::make(TTSState::synthesizing, 0.0));
            // Outside the inner try, so a failed turn ends the run as an error instead of starting
            // the on-device voice.
            co_await synthesizePodcast(prepared, *prepared.dialogueTurns, run);
            co_return;
        }

        m_currentSynthesizer = makeSynthesizer();
        TTSSynthesizerProtocol *synthesizer = m_currentSynthesizer.get();
        m_stateManager.transition(TTSState::make(TTSState::synthesizing, 0.0));
        const TTSVoice voice = selectVoice(prepared.detectedLanguage, synthesizer->provider());
        std::optional<QString> fallbackReason;
        // Covers both synthesis and the start of playback: if either fails, the reason is kept and
        // the on-device voice takes over below. A cancellation is rethrown, so it does not start
        // that voice.
        try {
            const QByteArray audio = co_await synthesizer->synthesize(prepared, voice, run.cancel);
            if (!self || isStale(run.generation))
                co_return;
            m_stateManager.transition(TTSState::make(TTSState::playing, 0.0));
            // A marker in place of audio means that the on-device helper is to speak; it needs the
            // prepared text, not these bytes.
            if (TTSMarker::isMarker(audio))
                startOnDeviceOutput(prepared, run.generation);
            else
                co_await startPlayerOutput(audio, run.generation);
        } catch (const CancelledError &) {
            throw;
        } catch (const std::exception &e) {
            fallbackReason = describe(e);
        }
        if (!self || isStale(run.generation))
            co_return;
        if (fallbackReason) {
            qCCritical(lcTts, "Primary synthesizer failed, falling back to the on-device voice: %s",
                       logText(*fallbackReason).constData());
            m_stateManager.transition(TTSState::make(TTSState::playing, 0.0));
            startOnDeviceOutput(prepared, run.generation);
        }
    } catch (const CancelledError &) {
        cancelled = true;
    } catch (const std::exception &) {
        failure = std::current_exception();
    }
    // A superseded run leaves without a reset or an error, since the state now belongs to the
    // newer entry.
    if (!self || isStale(run.generation))
        co_return;
    if (cancelled) {
        qCDebug(lcTts, "TTS operation cancelled");
        m_stateManager.reset();
    } else if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const TTSError &e) {
            // The isRerun flag limits this to one retry. m_currentMode is left as it is; only this
            // reading changes to full.
            if (e.errorCase() == TTSError::podcastTextTooShort && !isRerun) {
                qCInfo(lcTts, "Text too short for podcast, falling back to full text mode");
                m_stateManager.reset();
                rerunAsFull = true;
            } else {
                reportError(e);
            }
        } catch (const std::exception &e) {
            reportError(e);
        }
    }
    // The rerun keeps the same generation and token, so a later entry still supersedes it.
    if (rerunAsFull) {
        // The captured text again, not a second capture: the selection may have changed meanwhile.
        co_await runPipeline(captured, source, TTSMode::full, run, true);
    }
}

// A TTSError keeps its case in the state and shows its own title. Any other exception is stored as
// unknown with its description, while the toast shows a general message.
void TTSCoordinator::reportError(const std::exception &e)
{
    if (const auto *tts = dynamic_cast<const TTSError *>(&e)) {
        qCCritical(lcTts, "TTS error: %s", logText(tts->errorDescription()).constData());
        m_stateManager.setError(*tts);
        if (m_services.showErrorToast)
            m_services.showErrorToast(tts->title());
        return;
    }
    const QString description = describe(e);
    qCCritical(lcTts, "Unexpected error: %s", logText(description).constData());
    m_stateManager.setError(TTSError(TTSError::unknown, description));
    if (m_services.showErrorToast)
        m_services.showErrorToast(QStringLiteral("Something went wrong"));
}

// Puts language before gender: a match on both, then any voice of the language, then the gender in
// any language, then the first cloud voice. If a language has male voices only, a request for
// female gets its first male voice. The last step needs a non-empty cloud list.
TTSVoice TTSCoordinator::podcastVoice(const QString &languageCode, TTSVoice::VoiceGender gender)
{
    const QList<TTSVoice> voices = cloudVoices(languageCode);
    for (const TTSVoice &v : voices) {
        if (v.gender == gender)
            return v;
    }
    if (!voices.isEmpty())
        return voices.first();
    for (const TTSVoice &v : TTSVoice::cloudVoices()) {
        if (v.gender == gender)
            return v;
    }
    return TTSVoice::cloudVoices().first();
}

// Synthesizes the turns one after another, so the segments stay in dialogue order, and plays them
// only when all are there. One failed turn therefore ends the podcast with nothing played.
QCoro::Task<void> TTSCoordinator::synthesizePodcast(ProcessedText prepared, QList<DialogueTurn> turns, Run run)
{
    QPointer<TTSCoordinator> self(this);
    const QString language = prepared.detectedLanguage;
    qCInfo(lcTts, "Starting podcast synthesis: %ld turns in %s", long(turns.size()), logText(language).constData());
    const TTSVoice female = podcastVoice(language, TTSVoice::VoiceGender::female);
    const TTSVoice male = podcastVoice(language, TTSVoice::VoiceGender::male);
    qCDebug(lcTts, "Podcast voices: female=%s, male=%s", Log::publicText(female.name).constData(),
            Log::publicText(male.name).constData());
    // Held in this coroutine's frame, so it stays alive during a wait even if a newer run starts.
    std::unique_ptr<TTSSynthesizerProtocol> provider = m_services.makeCloudProvider();
    QList<QByteArray> segments;
    const qsizetype n = turns.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (!self || isStale(run.generation) || run.cancel->isCancelled())
            co_return;
        // The pipeline has already entered synthesizing, so a refused repeat of that state costs
        // only a progress step and is ignored.
        try {
            m_stateManager.transition(TTSState::make(TTSState::synthesizing, double(i) / double(n)));
        } catch (const TTSError &) {
        }
        // Stays below 0.9 until playback reports its own progress: 4 turns give 0, 0.225, 0.45 and
        // 0.675, while the state carries 0, 0.25, 0.5 and 0.75.
        setProgress(double(i) / double(n) * 0.9);
        const DialogueTurn &turn = turns[i];
        // Speaker 1 gets the female voice, every other speaker number the male one.
        const TTSVoice &voice = turn.speaker == 1 ? female : male;
        const ProcessedText turnText = ProcessedText::single(turn.text, language, {}, wordsIn(turn.text),
                                                             countCharacters(turn.text) / 15);
        QByteArray audio;
        std::exception_ptr failure;
        std::optional<QString> why;
        try {
            audio = co_await provider->synthesize(turnText, voice, run.cancel);
        } catch (const CancelledError &) {
            throw;
        } catch (const std::exception &e) {
            failure = std::current_exception();
            why = describe(e);
        }
        if (!self || isStale(run.generation))
            co_return;
        // Comes after the stale check, so a superseded run logs no failure. Rethrowing the stored
        // exception keeps its type for reportError.
        if (failure) {
            qCCritical(lcTts, "Failed to synthesize turn %ld: %s", long(i + 1), logText(*why).constData());
            std::rethrow_exception(failure);
        }
        segments.append(audio);
        qCDebug(lcTts, "Synthesized turn %ld/%ld: %s...", long(i + 1), long(n), logText(turn.text.left(30)).constData());
    }
    if (!self || isStale(run.generation) || run.cancel->isCancelled())
        co_return;
    qCInfo(lcTts, "Concatenating %ld audio segments", long(segments.size()));
    QByteArray combined;
    for (const QByteArray &s : segments)
        combined.append(s);
    m_stateManager.transition(TTSState::make(TTSState::playing, 0.0));
    co_await startPlayerOutput(combined, run.generation);
}

// ---- outputs -----------------------------------------------------------------------------------

void TTSCoordinator::stopOutputs()
{
    m_onDeviceTTSHelper->stop();
    m_audioPlayer->stop();
}

// Stops the old sound before claiming the output for this generation, so a callback that stopping
// may trigger for an older run still fails ownsOutput. Until play() returns, m_playerSoundStarted
// stays false, so a failed start reaches the caller as an exception and is not also reported by
// onError.
QCoro::Task<void> TTSCoordinator::startPlayerOutput(QByteArray audio, quint64 generation)
{
    stopOutputs();
    setUsingOnDeviceTTS(false);
    m_outputGeneration = generation;
    m_playerSoundStarted = false;
    co_await m_audioPlayer->play(audio);
    m_playerSoundStarted = true;
}

// Hands over text instead of audio. The speed goes along here because setPlaybackSpeed changes
// only the audio player.
void TTSCoordinator::startOnDeviceOutput(const ProcessedText &text, quint64 generation)
{
    stopOutputs();
    setUsingOnDeviceTTS(true);
    m_outputGeneration = generation;
    m_onDeviceTTSHelper->speak(text.speechText, text.detectedLanguage, TTSPlaybackSpeeds::rawValue(m_playbackSpeed));
}

// Runs when the active output reaches its end. Progress stays at 1 and the current text is kept,
// so it can be read again in another mode.
void TTSCoordinator::handlePlaybackFinished()
{
    qCInfo(lcTts, "Playback finished");
    setProgress(1.0);
    m_stateManager.reset();
    setUsingOnDeviceTTS(false);
}

// ---- controls ----------------------------------------------------------------------------------

void TTSCoordinator::stop()
{
    // Comes first so that callbacks triggered by stopping the outputs find ownsOutput false and do
    // nothing.
    beginEntry();
    stopOutputs();
    setUsingOnDeviceTTS(false);
    setCurrentText(std::nullopt);
    setProgress(0.0);
    m_stateManager.reset();
    qCDebug(lcTts, "Playback stopped");
}

// Works only while playing, so the earlier steps of a run cannot be paused. The output has already
// paused when the state changes, so a refused transition is dropped.
void TTSCoordinator::pause()
{
    if (m_state.stateCase() != TTSState::playing)
        return;
    if (m_isUsingOnDeviceTTS)
        m_onDeviceTTSHelper->pause();
    else
        m_audioPlayer->pause();
    try {
        m_stateManager.transition(TTSState::make(TTSState::paused, m_progress));
    } catch (const TTSError &) {
    }
    qCDebug(lcTts, "Playback paused");
}

void TTSCoordinator::resume()
{
    if (m_state.stateCase() != TTSState::paused)
        return;
    if (m_isUsingOnDeviceTTS)
        m_onDeviceTTSHelper->resume();
    else
        m_audioPlayer->resume();
    try {
        m_stateManager.transition(TTSState::make(TTSState::playing, m_progress));
    } catch (const TTSError &) {
    }
    qCDebug(lcTts, "Playback resumed");
}

// Plays from the start without a new entry, so the generation stays and callbacks still pass
// ownsOutput. The on-device voice has to speak the current text anew, which also picks up a
// changed speed; without a current text it just stops.
void TTSCoordinator::restart()
{
    if (m_isUsingOnDeviceTTS) {
        m_onDeviceTTSHelper->stop();
        if (m_currentText)
            m_onDeviceTTSHelper->speak(m_currentText->speechText, m_currentText->detectedLanguage,
                                       TTSPlaybackSpeeds::rawValue(m_playbackSpeed));
    } else {
        m_audioPlayer->restart();
    }
    setProgress(0.0);
    try {
        m_stateManager.transition(TTSState::make(TTSState::playing, 0.0));
    } catch (const TTSError &) {
    }
    qCDebug(lcTts, "Playback restarted");
}

// Plays a sample sentence through the cloud provider. The state does not move to playing, so
// pause() and resume() do not act on a sample, and a failed start is only logged, with no toast or
// error state.
QCoro::Task<void> TTSCoordinator::previewVoice(TTSVoice voice)
{
    qCInfo(lcTts, "Previewing voice: %s", Log::publicText(voice.name).constData());
    stop();
    // Taken after stop(), which made this generation and token through beginEntry.
    const Run run{m_generation, m_cancel};
    QPointer<TTSCoordinator> self(this);
    const QString language = voice.languageCodes.isEmpty() ? QStringLiteral("en") : voice.languageCodes.first();
    const QString sample = TTSVoice::sampleSentence(language);
    const ProcessedText text = ProcessedText::single(
        sample, language, {TextSegment{sample, 0, TextSegment::SegmentType::sentence}}, wordsIn(sample), 3);
    std::unique_ptr<TTSSynthesizerProtocol> provider = m_services.makeCloudProvider();
    std::optional<QString> failure;
    try {
        const QByteArray audio = co_await provider->synthesize(text, voice, run.cancel);
        if (!self || isStale(run.generation))
            co_return;
        co_await startPlayerOutput(audio, run.generation);
    } catch (const CancelledError &) {
        failure.reset();
    } catch (const std::exception &e) {
        failure = describe(e);
    }
    if (failure && self && !isStale(run.generation))
        qCCritical(lcTts, "Voice preview failed: %s", logText(*failure).constData());
}

// ---- preferences and published values ----------------------------------------------------------

QString TTSCoordinator::statusText() const
{
    switch (m_state.stateCase()) {
    case TTSState::idle: return QStringLiteral("Ready");
    case TTSState::capturingText: return QStringLiteral("Capturing text...");
    case TTSState::preprocessing: return QStringLiteral("Processing text...");
    case TTSState::synthesizing: return QStringLiteral("Generating audio...");
    case TTSState::buffering: return QStringLiteral("Buffering...");
    case TTSState::playing: return QStringLiteral("Playing");
    case TTSState::paused: return QStringLiteral("Paused");
    case TTSState::error: return m_state.errorValue() ? m_state.errorValue()->title() : QString();
    }
    return {};
}

void TTSCoordinator::setProgress(double progress)
{
    if (progress == m_progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void TTSCoordinator::setPlaybackSpeed(TTSPlaybackSpeed speed)
{
    m_playbackSpeed = speed;
    // The on-device voice keeps its speed until its next utterance.
    m_audioPlayer->setPlaybackSpeed(TTSPlaybackSpeeds::rawValue(speed));
    Q_EMIT playbackSpeedChanged();
}

// A value that matches no speed is ignored, and no signal is sent.
void TTSCoordinator::setPlaybackSpeedValue(double value)
{
    if (const auto speed = TTSPlaybackSpeeds::fromRawValue(value))
        setPlaybackSpeed(*speed);
}

// Saves at once and applies from the next entry; a reading under way keeps its mode, since the
// pipeline got it by value.
void TTSCoordinator::setCurrentMode(TTSMode mode)
{
    m_currentMode = mode;
    saveCurrentMode();
    Q_EMIT currentModeChanged();
}

void TTSCoordinator::setCurrentModeName(const QString &name)
{
    if (const auto mode = TTSModes::fromRawValue(name))
        setCurrentMode(*mode);
}

void TTSCoordinator::saveCurrentMode()
{
    if (m_services.defaults)
        m_services.defaults->setString(QString::fromLatin1(currentModeKey), TTSModes::rawValue(m_currentMode));
}

// Publishes without storing. A run under way reads m_settings as it goes, so a new provider still
// applies if synthesis has not begun.
void TTSCoordinator::setSettings(const TTSSettings &settings)
{
    m_settings = settings;
    Q_EMIT settingsChanged();
}

void TTSCoordinator::saveSettings(const TTSSettings &settings)
{
    settings.save(m_services.defaults);
    setSettings(settings);
}

// Changes a copy so that saveSettings stores and publishes the whole record. An empty code clears
// the choice.
void TTSCoordinator::setListenInLanguage(const QString &code)
{
    TTSSettings copy = m_settings;
    copy.listenInLanguage = code.isEmpty() ? std::nullopt : std::optional<QString>(code);
    saveSettings(copy);
}

// Must be set before new sound starts, because the callbacks of the output not chosen here are
// ignored.
void TTSCoordinator::setUsingOnDeviceTTS(bool value)
{
    if (value == m_isUsingOnDeviceTTS)
        return;
    m_isUsingOnDeviceTTS = value;
    Q_EMIT outputChanged();
}

void TTSCoordinator::setCurrentText(std::optional<ProcessedText> text)
{
    m_currentText = std::move(text);
    Q_EMIT currentTextChanged();
}
