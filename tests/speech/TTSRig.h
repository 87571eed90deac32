/*
 * TTSRig::build() assembles the coordinator's services from fakes and must run before the
 * coordinator or the raw fake pointers are used. Text capture, preprocessing and synthesis each
 * record their call first and then pass a Gate, so a test can hold a stage, look at what was
 * asked, and let it go on or cancel it. Scripted answers are looked up after the gate, so they can
 * still be changed while a call is held.
 */
#pragma once

// Reading aloud on fakes for tests: scripted preprocessing and synthesis, virtual-time audio and a
// tone-rendering on-device voice, around a real coordinator.
#include "platform/fake/FakeAudioPlayback.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakeSpeechRenderer.h"
#include "speech/tts/TTSCoordinator.h"

#include <QCoro/QCoroSignal>
#include <QtTest>

// A call that waits until the test lets it answer (or its token fires).
class Gate : public QObject {
    Q_OBJECT
public:
    // Checked only when a call arrives. Clearing it does not release calls already waiting; open()
    // does that, and it leaves hold as it was, so later calls still stop here.
    bool hold = false;
    int waiting = 0; // calls held here now
    void open() { Q_EMIT opened(); }
    QCoro::Task<void> pass(CancelToken::Ptr cancel)
    {
        if (!hold)
            co_return;
        // Cancellation wakes the call through the same signal as open(), so this flag tells the
        // two apart after the wait.
        bool cancelled = false;
        QMetaObject::Connection c;
        if (cancel)
            c = connect(cancel.get(), &CancelToken::cancelled, this, [&cancelled, this] {
                cancelled = true;
                Q_EMIT opened();
            });
        ++waiting;
        co_await qCoro(this, &Gate::opened);
        --waiting;
        // The connected lambda refers to a local of this call, so it is cut off before the call
        // ends. With no token the connection is empty and this does nothing.
        disconnect(c);
        if (cancelled)
            throw CancelledError();
    }
Q_SIGNALS:
    void opened();
};

class FakePreprocessor : public TTSPreprocessorProtocol {
public:
    struct Call {
        QString text;
        TTSMode mode;
        std::optional<QString> target;
    };
    QList<Call> calls;
    Gate gate;
    std::function<ProcessedText(const Call &)> answer = [](const Call &c) {
        return ProcessedText::single(c.text.trimmed(), QStringLiteral("en"), {}, 3, 2);
    };
    QCoro::Task<ProcessedText> preprocess(QString text, TTSTextSource, TTSMode mode, std::optional<QString> target,
                                          CancelToken::Ptr cancel) override
    {
        calls.append({text, mode, target});
        // A copy, because the list can grow while this call is held at the gate.
        const Call call = calls.last();
        co_await gate.pass(cancel);
        co_return answer(call);
    }
};

// A provider whose answers the test scripts: audio bytes, a failure, or a marker.
struct SynthScript {
    QList<QString> texts;
    QList<QString> voices;
    Gate gate;
    std::function<QByteArray(const QString &text, int call)> answer = [](const QString &, int) {
        return QByteArray(2000, 'a'); // 2 s on the fake output
    };
};

// Instances keep only a pointer to the script, so calls from several synthesizers add up in one
// record. The script must outlive them.
class FakeSynth : public TTSSynthesizerProtocol {
public:
    FakeSynth(SynthScript *script, TTSProvider kind) : m_script(script), m_kind(kind) {}
    TTSProvider provider() const override { return m_kind; }
    QStringList supportedLanguages() const override { return ttsSupportedLanguages(); }
    bool isAvailable() const override { return true; }
    QCoro::Task<QByteArray> synthesize(ProcessedText text, TTSVoice voice, CancelToken::Ptr cancel) override
    {
        SynthScript *script = m_script;
        script->texts.append(text.speechText);
        script->voices.append(voice.id);
        // Counts from 1 and is taken before the gate, so a call keeps its number even if others
        // arrive while it waits.
        const int call = int(script->texts.size());
        co_await script->gate.pass(cancel);
        // The on-device kind returns a marker built from language and text, and the scripted
        // answer is not consulted.
        if (m_kind == TTSProvider::onDevice)
            co_return TTSMarker::make(text.detectedLanguage, text.speechText);
        co_return script->answer(text.speechText, call);
    }

private:
    SynthScript *m_script;
    TTSProvider m_kind;
};

struct TTSRig {
    FakeClock clock;
    FakePreferences defaults;
    FakeSpeechRenderer renderer;
    SynthScript cloud;
    // These three stay null until build(). The objects belong to the services handed to the
    // coordinator, so the pointers are good only as long as those keep them.
    FakePreprocessor *preprocessor = nullptr;
    FakeAudioPlayback *playerOutput = nullptr;
    FakeAudioPlayback *voiceOutput = nullptr;
    QStringList toasts;
    QStringList analytics;
    QString selection = QStringLiteral("Hello there. This is a test.");
    std::optional<QString> captureError;
    int captures = 0;
    Gate captureGate;
    // Declared last so that it is destroyed first, while the clock, preferences, renderer and
    // script it was given still exist.
    std::unique_ptr<TTSCoordinator> coordinator;

    void build()
    {
        TTSCoordinator::Services s;
        auto pre = std::make_unique<FakePreprocessor>();
        // The raw pointer is taken before the move, which leaves the unique_ptr empty. The two
        // outputs below follow the same order.
        preprocessor = pre.get();
        s.preprocessor = std::move(pre);
        auto out1 = std::make_unique<FakeAudioPlayback>(&clock);
        playerOutput = out1.get();
        s.audioPlayer = std::make_unique<TTSAudioPlayer>(std::move(out1), &clock);
        auto out2 = std::make_unique<FakeAudioPlayback>(&clock);
        voiceOutput = out2.get();
        s.onDeviceTTSHelper = std::make_unique<OnDeviceTTSPlaybackHelper>(&renderer, std::move(out2));
        s.makeProvider = [this](TTSProvider p) { return std::make_unique<FakeSynth>(&cloud, p); };
        s.makeCloudProvider = [this] { return std::make_unique<FakeSynth>(&cloud, TTSProvider::cloud); };
        // A coroutine lambda keeps its captures in the closure and not in the coroutine frame, so
        // the stored function must stay alive while a capture waits.
        s.captureText = [this](CancelToken::Ptr cancel) -> QCoro::Task<QString> {
            ++captures;
            co_await captureGate.pass(cancel);
            if (captureError)
                throw TTSError(TTSError::unknown, *captureError);
            co_return QString(selection);
        };
        s.showErrorToast = [this](const QString &m) { toasts.append(m); };
        s.trackTTSPlayed = [this](const QString &mode, qint64 words) {
            // Mode and word count become one string, so six words in mode "x" are logged as "x:6".
            analytics.append(QStringLiteral("%1:%2").arg(mode).arg(words));
        };
        s.defaults = &defaults;
        coordinator = std::make_unique<TTSCoordinator>(std::move(s));
    }
    TTSState::Case stateCase() const { return coordinator->state().stateCase(); }
    // Lets queued work (single shots, renders) run.
    void settle() { QCoreApplication::processEvents(); QCoreApplication::processEvents(); }
};
