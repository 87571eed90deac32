// The reading-aloud coordinator on fakes: scripted preprocessing and synthesis, virtual-time audio
// and a tone-rendering on-device voice.
#include "LogCapture.h"
#include "TTSRig.h"
#include "net/Http.h"

using namespace std::chrono_literals;

// Drives a TTSCoordinator through whole readings and checks what a listener would notice: state,
// progress, toasts and the bytes that reach the output. A typical test scripts the fakes, starts a
// reading, calls settle() so that pending work runs, then moves playback on with clock.advance();
// settle() itself leaves the playback position alone, so progress can be compared exactly. Gates
// hold a run at a chosen stage so that a second reading or a stop can overtake it there. The tests
// share state through m_rig alone, which is built anew for each test and data row.
class TstTtsCoordinator : public QObject {
    Q_OBJECT

    using Rig = TTSRig;

private Q_SLOTS:
    // Runs before each data row as well as each plain test, so scripts, gates, recorded toasts and
    // the clock start afresh. build() may be called again on the same rig, as
    // modeAndSettingsPersist does to get a coordinator that reads changed preferences.
    void init() { m_rig = std::make_unique<Rig>(); m_rig->build(); }
    // Qt Test calls this after a failed check too, so held gates or audio still playing don't
    // reach the next row.
    void cleanup() { m_rig.reset(); }

    void cloudRun_playsAndEndsIdle()
    {
        Rig &r = *m_rig;
        QList<QString> states;
        // The handler asks the coordinator for its state while the signal is being delivered, so
        // the list shows what a listener would read at that moment. The first entry is idle: a new
        // reading announces idle before it starts to capture.
        connect(r.coordinator.get(), &TTSCoordinator::stateChanged, this,
                [&] { states.append(TTSState::caseName(r.stateCase())); });
        r.coordinator->speakSelectedText();
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::playing);
        QCOMPARE(r.analytics, QStringList{QStringLiteral("full:0")});
        QCOMPARE(r.playerOutput->loaded.size(), 2000);
        QVERIFY(!r.coordinator->isUsingOnDeviceTTS());
        r.clock.advance(1000ms);
        // The 2000 bytes last 2 s at normal speed, so 1000 ms gives 1000 / 2000 = 0.5. The
        // coordinator's own progress and the value carried inside the playing state have to agree.
        QCOMPARE(r.coordinator->progress(), 0.5);
        QCOMPARE(r.coordinator->state(), TTSState::make(TTSState::playing, 0.5));
        // 2100 ms in total, past the end of the 2 s. Progress stays at 1.0 in idle instead of
        // dropping back to 0.
        r.clock.advance(1100ms);
        QCOMPARE(r.stateCase(), TTSState::idle);
        QCOMPARE(r.coordinator->progress(), 1.0);
        // Cut to the first five entries, as the closing idle and whatever else follows playing are
        // no part of this check.
        QCOMPARE(states.mid(0, 5), (QList<QString>{"idle", "capturingText", "preprocessing", "synthesizing", "playing"}));
        QVERIFY(r.toasts.isEmpty());
    }

    // The description is the full text held by the error; the toast is the short one, which
    // statusText() must repeat word for word.
    void failures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("description");
        QTest::newRow("blank selection") << "blank" << "Can't capture text" << "Failed to capture text: No text to speak";
        QTest::newRow("capture fails") << "capture" << "Can't capture text" << "Failed to capture text: no window";
        QTest::newRow("preprocessing TTSError") << "tooLong" << "Text too long"
                                                << "Text too long (50001 characters). Maximum is 50000.";
        // An exception that isn't a TTSError keeps its own message as the description, but the
        // toast falls back to the general title.
        QTest::newRow("preprocessing other error") << "transport" << "Something went wrong" << "The network connection to the server could not be made.";
    }
    // Each kind breaks one stage by changing one field of a fake before the reading starts. Unlike
    // the failures in fallbacks(), these come before there is any text to hand to a voice, so they
    // end in the error state with exactly one toast.
    void failures()
    {
        QFETCH(QString, kind);
        QFETCH(QString, toast);
        QFETCH(QString, description);
        Rig &r = *m_rig;
        // Spaces and a newline count as no text, though the string isn't empty.
        if (kind == QLatin1String("blank"))
            r.selection = QStringLiteral("  \n ");
        if (kind == QLatin1String("capture"))
            r.captureError = QStringLiteral("no window");
        // The explicit return type is needed: a lambda that does nothing but throw is deduced to
        // return void and couldn't stand in for a function that returns ProcessedText.
        if (kind == QLatin1String("tooLong"))
            r.preprocessor->answer = [](const auto &) -> ProcessedText { throw TTSError::tooLong(50001, 50000); };
        if (kind == QLatin1String("transport"))
            r.preprocessor->answer = [](const auto &) -> ProcessedText { throw NetworkError(NetworkError::cannotConnect); };
        r.coordinator->speakSelectedText();
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::error);
        QCOMPARE(r.coordinator->state().errorValue()->errorDescription(), description);
        QCOMPARE(r.coordinator->statusText(), toast);
        QCOMPARE(r.toasts, QStringList{toast});
        // The attempt is recorded once even when it fails.
        QCOMPARE(r.analytics.size(), 1);
        // A failed or blank capture has to end the run before preprocessing is asked for anything.
        if (kind == QLatin1String("blank") || kind == QLatin1String("capture"))
            QVERIFY(r.preprocessor->calls.isEmpty());
    }

    // Every way to the on-device voice: no toast and no error state while it speaks.
    void fallbacks_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("synthesis fails") << "synthesis";
        QTest::newRow("audio does not decode") << "decode";
        QTest::newRow("output does not start") << "start";
        QTest::newRow("on-device provider chosen") << "onDevice";
    }
    // The first three kinds fail at different points of the cloud path: in the synthesis call, on
    // bytes that aren't audio, and when the output refuses to play. The fourth picks the voice in
    // the settings, and all four must then look the same to the listener.
    void fallbacks()
    {
        QFETCH(QString, kind);
        Rig &r = *m_rig;
        if (kind == QLatin1String("synthesis"))
            r.cloud.answer = [](const QString &, int) -> QByteArray { throw TTSError::apiFailed(503, QStringLiteral("Server error")); };
        if (kind == QLatin1String("decode"))
            r.cloud.answer = [](const QString &, int) { return QByteArrayLiteral("NOTAUDIO"); };
        if (kind == QLatin1String("start"))
            r.playerOutput->failPlay = true;
        // Settings are replaced as a whole, so this starts from the defaults and changes the
        // provider alone. It has to happen before speakSelectedText() for this reading to use it.
        if (kind == QLatin1String("onDevice")) {
            TTSSettings s;
            s.selectedProvider = TTSProvider::onDevice;
            r.coordinator->setSettings(s);
        }
        r.coordinator->speakSelectedText();
        r.settle();
        QVERIFY(r.coordinator->isUsingOnDeviceTTS());
        QCOMPARE(r.stateCase(), TTSState::playing);
        QVERIFY(r.toasts.isEmpty());
        // Both sentences are rendered while the clock still stands at 0, so the second is ready
        // before the first has finished playing.
        QCOMPARE(r.renderer.calls.size(), 2);
        QCOMPARE(r.renderer.calls[0].text, QStringLiteral("Hello there."));
        QVERIFY(r.voiceOutput->isPlaying());
        // 12 characters of tone, then 15: progress by characters, then the end.
        r.clock.advance(std::chrono::milliseconds(12 * 50 + 1));
        QCOMPARE(r.stateCase(), TTSState::playing);
        // The first sentence is 12 of 27 characters, or 13 of 28 when the space after it is
        // counted: 0.44 or 0.46, both inside the bounds. The extra 1 ms above carries the clock
        // just past the sentence's end at 600 ms.
        QVERIFY(r.coordinator->progress() > 0.4 && r.coordinator->progress() < 0.5);
        // The second sentence needs 15 * 50 = 750 ms, so 2 s takes the voice past its end.
        r.clock.advance(2s);
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::idle);
        QCOMPARE(r.coordinator->progress(), 1.0);
        QVERIFY(!r.coordinator->isUsingOnDeviceTTS());
        QVERIFY(r.toasts.isEmpty());
    }

    // The voice announces only changes: a reading after a finished one must still start at 0.
    void onDeviceReadingAfterAFinishedOneStartsAtZero()
    {
        Rig &r = *m_rig;
        TTSSettings s;
        s.selectedProvider = TTSProvider::onDevice;
        r.coordinator->setSettings(s);
        r.coordinator->speakText(QStringLiteral("One."));
        r.settle();
        // "One." lasts 4 * 50 = 200 ms, so it's over long before this second is up.
        r.clock.advance(1s);
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::idle);
        QCOMPARE(r.coordinator->progress(), 1.0);

        r.coordinator->speakText(QStringLiteral("Two."));
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::playing);
        QVERIFY(r.voiceOutput->isPlaying());
        // Without a reset at the start, the 1.0 left by the first reading would still show here,
        // since the voice has no change to report until its first sentence ends. Both copies of
        // the value are checked, the coordinator's and the one in the state.
        QCOMPARE(r.coordinator->progress(), 0.0);
        QCOMPARE(r.coordinator->state(), TTSState::make(TTSState::playing, 0.0));
    }

    // Each sentence waits on the output behind the one playing; a pause holds both, and the reading goes
    // on sentence by sentence afterwards, in the time the sentences take.
    void onDevicePauseWithTheNextSentenceWaiting()
    {
        Rig &r = *m_rig;
        TTSSettings s;
        s.selectedProvider = TTSProvider::onDevice;
        r.coordinator->setSettings(s);
        // 8, 16 and 4 characters of tone (400, 800 and 200 ms); 9 + 17 + 4 characters of text.
        r.coordinator->speakText(QStringLiteral("One two. Three four five. Six."));
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::playing);
        r.clock.advance(200ms);
        r.coordinator->pause();
        // Halfway through the first sentence progress is still 0.0: on-device progress moves when
        // a sentence ends, not while it sounds.
        QCOMPARE(r.coordinator->state(), TTSState::make(TTSState::paused, 0.0));
        // Far longer than the 1400 ms of the whole reading, so a sentence that slipped past the
        // pause would be noticed.
        r.clock.advance(10s);
        QCOMPARE(r.stateCase(), TTSState::paused);
        QVERIFY(!r.voiceOutput->isPlaying());
        r.coordinator->resume();
        // 200 ms of the first sentence were left; the extra 1 ms crosses into the second. Progress
        // becomes 9 / 30 = 0.3, with the space after the sentence counted as part of it.
        r.clock.advance(201ms);
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::playing);
        QCOMPARE(r.coordinator->progress(), 0.3);
        // The second sentence's 800 ms, still 1 ms ahead from the step before. Done so far are 9 +
        // 17 = 26 of 30 characters.
        r.clock.advance(800ms);
        r.settle();
        QCOMPARE(r.coordinator->progress(), 26.0 / 30.0);
        r.clock.advance(200ms);
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::idle);
        QCOMPARE(r.coordinator->progress(), 1.0);
        // One render for each sentence: pausing and resuming must not render anything again.
        QCOMPARE(r.renderer.calls.size(), 3);
    }

    // The two voices take speed differently. The player changes its output rate in mid-playback,
    // while the on-device voice has the speed rendered into its sound and leaves its output rate
    // at 1.0, so a new speed is heard there from the next render on.
    void speedAppliesToPlayerAtOnceAndToTheVoiceNextTime()
    {
        Rig &r = *m_rig;
        r.coordinator->speakSelectedText();
        r.settle();
        r.coordinator->setPlaybackSpeed(TTSPlaybackSpeed::double_);
        QCOMPARE(r.playerOutput->rate(), 2.0f);
        r.clock.advance(1001ms); // 2 s of audio at 2x
        QCOMPARE(r.stateCase(), TTSState::idle);

        // A failing cloud sends this reading to the on-device voice while the double speed chosen
        // above is still set.
        r.cloud.answer = [](const QString &, int) -> QByteArray { throw TTSError(TTSError::invalidAudioData); };
        r.coordinator->speakText(QStringLiteral("One."));
        r.settle();
        // The stretch is a factor on duration, the inverse of the speed: double speed gives 1 / 2
        // = 0.5, and slow, at 0.75, gives 1 / 0.75, about 1.33.
        QCOMPARE(r.renderer.calls.last().stretch, 0.5);
        r.coordinator->setPlaybackSpeed(TTSPlaybackSpeed::slow);
        QCOMPARE(r.voiceOutput->rate(), 1.0f);
        // Restarting renders the text again, which is how the slow speed gets into the sound.
        r.coordinator->restart();
        r.settle();
        QCOMPARE(r.renderer.calls.last().stretch, 1.0 / 0.75);
    }

    void pauseResumeRestart()
    {
        Rig &r = *m_rig;
        r.coordinator->pause(); // idle: nothing
        QCOMPARE(r.stateCase(), TTSState::idle);
        r.coordinator->speakSelectedText();
        r.settle();
        r.clock.advance(500ms);
        r.coordinator->pause();
        // 500 of 2000 ms gives 0.25, and the paused state carries that value with it.
        QCOMPARE(r.coordinator->state(), TTSState::make(TTSState::paused, 0.25));
        r.clock.advance(10s);
        QCOMPARE(r.stateCase(), TTSState::paused);
        r.coordinator->resume();
        QCOMPARE(r.stateCase(), TTSState::playing);
        // Playback now stands at 1500 ms. If restart() didn't rewind, the 500 ms left would run
        // out during the 1900 ms below; after a rewind the reading ends between 1900 and 2100 ms.
        r.clock.advance(1000ms);
        r.coordinator->restart();
        QCOMPARE(r.coordinator->progress(), 0.0);
        r.clock.advance(1900ms);
        QCOMPARE(r.stateCase(), TTSState::playing);
        r.clock.advance(200ms);
        QCOMPARE(r.stateCase(), TTSState::idle);
    }

    // Three turns go to two speakers, 1, 0 and 1. Each turn is synthesized with its speaker's
    // voice and the results are joined into one piece of audio in the order of the turns.
    void podcast_twoVoicesJoinedInOrder()
    {
        Rig &r = *m_rig;
        r.coordinator->setCurrentMode(TTSMode::podcast);
        // The mode is stored as soon as it's set, before any reading.
        QCOMPARE(r.defaults.stringValue(QStringLiteral("tts_current_mode")), QStringLiteral("podcast"));
        r.preprocessor->answer = [](const auto &c) {
            ProcessedText p = ProcessedText::single(c.text, QStringLiteral("en"), {}, 3, 2);
            p.dialogueTurns = QList<DialogueTurn>{{1, QStringLiteral("A"), DialogueTone::curious},
                                                  {0, QStringLiteral("B"), DialogueTone::excited},
                                                  {1, QStringLiteral("C"), DialogueTone::amused}};
            return p;
        };
        // Fills 100 bytes with the first letter of the turn's text, so the joined audio shows
        // which turn each part came from.
        r.cloud.answer = [](const QString &text, int) { return QByteArray(100, text.at(0).toLatin1()); };
        QList<double> progress;
        connect(r.coordinator.get(), &TTSCoordinator::progressChanged, this,
                [&] { progress.append(r.coordinator->progress()); });
        r.cloud.gate.hold = true;
        r.coordinator->speakSelectedText();
        r.settle();
        // hold stays on, so each open() lets through the call that is waiting and the next turn is
        // caught again. The turns thus finish one at a time, and progress is reported as 0.3 and
        // 0.6 after the first two.
        for (int i = 0; i < 3; ++i) {
            r.cloud.gate.open();
            r.settle();
        }
        QCOMPARE(r.cloud.voices, (QList<QString>{"en-US-Wavenet-F", "en-US-Wavenet-D", "en-US-Wavenet-F"}));
        QCOMPARE(r.playerOutput->loaded, QByteArray(100, 'A') + QByteArray(100, 'B') + QByteArray(100, 'C'));
        QCOMPARE(r.stateCase(), TTSState::playing);
        QCOMPARE(progress.mid(0, 2), (QList<double>{0.3, 0.6}));
    }

    // A podcast refused for its length must not be reported. The coordinator runs preprocessing
    // again in full mode with the text it already has; capturing again could return a different
    // selection. The fake refuses podcast mode alone, so a second podcast attempt would fail here.
    void podcastTooShort_rerunsOnceInFullWithTheCapturedText()
    {
        Rig &r = *m_rig;
        r.coordinator->setCurrentMode(TTSMode::podcast);
        r.preprocessor->answer = [](const auto &c) -> ProcessedText {
            if (c.mode == TTSMode::podcast)
                throw TTSError(TTSError::podcastTextTooShort);
            return ProcessedText::single(c.text, QStringLiteral("en"), {}, 3, 2);
        };
        r.coordinator->speakSelectedText();
        r.settle();
        QCOMPARE(r.captures, 1);
        QCOMPARE(r.preprocessor->calls.size(), 2);
        QCOMPARE(r.preprocessor->calls[1].mode, TTSMode::full);
        QCOMPARE(r.preprocessor->calls[1].text, r.selection);
        QCOMPARE(r.stateCase(), TTSState::playing);
        QVERIFY(r.toasts.isEmpty());
    }

    // A superseded run ends silently wherever it waited: no state, toast, fallback or sound of its own.
    void supersession_data()
    {
        QTest::addColumn<QString>("stage");
        QTest::addColumn<bool>("byStop");
        for (const char *stage : {"capture", "preprocessing", "synthesis", "podcast turn 1", "podcast turn 2"}) {
            QTest::addRow("%s, by a new reading", stage) << QString::fromLatin1(stage) << false;
            QTest::addRow("%s, by stop", stage) << QString::fromLatin1(stage) << true;
        }
    }
    // Holds the first run at the named stage, overtakes it, and checks that nothing of it shows
    // afterwards. Both podcast stages wait at the synthesis gate and differ in whether the first
    // turn was let through.
    void supersession()
    {
        QFETCH(QString, stage);
        QFETCH(bool, byStop);
        Rig &r = *m_rig;
        const bool podcast = stage.startsWith(QLatin1String("podcast"));
        if (podcast) {
            r.coordinator->setCurrentMode(TTSMode::podcast);
            r.preprocessor->answer = [](const auto &c) {
                ProcessedText p = ProcessedText::single(c.text, QStringLiteral("en"), {}, 3, 2);
                p.dialogueTurns = QList<DialogueTurn>{{1, QStringLiteral("A"), DialogueTone::curious},
                                                      {0, QStringLiteral("B"), DialogueTone::excited}};
                return p;
            };
        }
        r.captureGate.hold = stage == QLatin1String("capture");
        r.preprocessor->gate.hold = stage == QLatin1String("preprocessing");
        r.cloud.gate.hold = stage == QLatin1String("synthesis") || podcast;
        r.coordinator->speakSelectedText();
        r.settle();
        if (stage == QLatin1String("podcast turn 2")) {
            r.cloud.gate.open();
            r.settle();
        }
        // The old call fails once its token fires; the new run must not see any of it.
        r.cloud.answer = [](const QString &, int) -> QByteArray { throw TTSError(TTSError::invalidAudioData); };
        // Lifted before the new reading starts, or that reading would be caught at the same gate
        // as the old one.
        r.captureGate.hold = r.preprocessor->gate.hold = r.cloud.gate.hold = false;
        if (byStop) {
            r.coordinator->stop();
        } else {
            // The fake preprocessor still returns two dialogue turns in the podcast rows. In full
            // mode they are ignored, so one call gives 3000 bytes; read as turns they would give
            // 6000.
            r.coordinator->setCurrentMode(TTSMode::full);
            r.cloud.answer = [](const QString &, int) { return QByteArray(3000, 'n'); };
            r.coordinator->speakText(QStringLiteral("New text."));
        }
        r.settle();
        QVERIFY(r.toasts.isEmpty());
        // Synthesis was scripted to fail after the overtaking, so a stopped run that carried on
        // would turn to the on-device voice and be counted here.
        QCOMPARE(r.renderer.calls.size(), 0); // no fallback voice anywhere
        if (byStop) {
            QCOMPARE(r.stateCase(), TTSState::idle);
            QVERIFY(!r.playerOutput->isLoaded());
        } else {
            QCOMPARE(r.stateCase(), TTSState::playing);
            QCOMPARE(r.playerOutput->loaded, QByteArray(3000, 'n'));
        }
    }

    // The player goes on with the first reading while the second is being prepared. Its end must
    // not be taken for the end of the new run, which would send the state to idle in the middle of
    // preprocessing.
    void oldAudioEndingDuringANewRunIsIgnored()
    {
        Rig &r = *m_rig;
        r.coordinator->speakSelectedText();
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::playing);
        r.preprocessor->gate.hold = true;
        r.coordinator->speakText(QStringLiteral("Second."));
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::preprocessing);
        r.clock.advance(3s); // the first reading's audio ends now
        QCOMPARE(r.stateCase(), TTSState::preprocessing);
        r.preprocessor->gate.open();
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::playing);
        QVERIFY(r.toasts.isEmpty());
    }

    // Two readings on the on-device voice wait for their renders at once, and both answers arrive
    // together. The late one must neither be played nor end the reading that replaced it.
    void speakOverSpeak_lateEndNoticeOfTheVoice()
    {
        Rig &r = *m_rig;
        TTSSettings s;
        s.selectedProvider = TTSProvider::onDevice;
        r.coordinator->setSettings(s);
        r.renderer.hold = true;
        r.coordinator->speakText(QStringLiteral("First one."));
        r.settle();
        r.coordinator->speakText(QStringLiteral("Second one."));
        r.settle();
        r.renderer.release(); // both renders answer; the first one's is stale
        r.settle();
        r.renderer.hold = false;
        QVERIFY(r.voiceOutput->isPlaying());
        QCOMPARE(r.stateCase(), TTSState::playing);
        // "Second one." has 11 characters, so 550 ms. If the first reading's 10 characters were
        // played as well, the voice would still be sounding after 551 ms.
        r.clock.advance(std::chrono::milliseconds(11 * 50 + 1));
        r.settle();
        QCOMPARE(r.stateCase(), TTSState::idle);
        QCOMPARE(r.coordinator->progress(), 1.0);
    }

    void previewOvertaken_data()
    {
        QTest::addColumn<bool>("byStop");
        QTest::addColumn<bool>("whilePlaying");
        QTest::newRow("stop while synthesizing") << true << false;
        QTest::newRow("reading while synthesizing") << false << false;
        QTest::newRow("stop while playing") << true << true;
        QTest::newRow("reading while playing") << false << true;
    }
    // A voice sample uses the cloud and the player without being a reading: the state stays idle
    // throughout. A stop or a reading must be able to overtake it while it's being synthesized or
    // already heard.
    void previewOvertaken()
    {
        QFETCH(bool, byStop);
        QFETCH(bool, whilePlaying);
        Rig &r = *m_rig;
        r.cloud.gate.hold = !whilePlaying;
        r.coordinator->previewVoice(TTSVoice::cloudVoices().at(3));
        r.settle();
        // value(0) gives an empty string if no call was made, so a missing call shows up as a
        // failed comparison, not as an out-of-range access.
        QCOMPARE(r.cloud.texts.value(0), QStringLiteral("Hello, this is a voice sample."));
        QCOMPARE(r.stateCase(), TTSState::idle);
        QCOMPARE(r.playerOutput->isPlaying(), whilePlaying);
        r.cloud.gate.hold = false;
        if (byStop) {
            r.coordinator->stop();
            QVERIFY(!r.playerOutput->isPlaying());
        } else {
            // Keeps the new reading in preprocessing long enough for the sample's end to fall
            // inside it.
            r.preprocessor->gate.hold = true;
            r.coordinator->speakText(QStringLiteral("Reading."));
            r.settle();
            r.clock.advance(3s); // a sample still playing ends during the new run
            QCOMPARE(r.stateCase(), TTSState::preprocessing);
            r.preprocessor->gate.open();
            r.settle();
            QCOMPARE(r.stateCase(), TTSState::playing);
        }
        r.settle();
        QVERIFY(r.toasts.isEmpty());
    }

    // Once playback has started, a failure of the output puts the coordinator in the error state.
    // That differs from a failure to decode or start, which fallbacks() expects the on-device
    // voice to take over.
    void decodeErrorAfterStart_setsErrorWithoutToast()
    {
        Rig &r = *m_rig;
        r.coordinator->speakSelectedText();
        r.settle();
        r.playerOutput->emitFailure(QStringLiteral("broken"));
        QCOMPARE(r.stateCase(), TTSState::error);
        QCOMPARE(*r.coordinator->state().errorValue(), TTSError(TTSError::invalidAudioFormat));
        QVERIFY(r.toasts.isEmpty());
    }

    void modeAndSettingsPersist()
    {
        Rig &r = *m_rig;
        // The stored name must match exactly: "podcast" is the valid form, so the capital letter
        // makes the value unknown and the rebuilt coordinator uses full mode.
        r.defaults.setString(QStringLiteral("tts_current_mode"), QStringLiteral("Podcast"));
        r.build();
        QCOMPARE(r.coordinator->currentMode(), TTSMode::full);
        r.coordinator->setListenInLanguage(QStringLiteral("ja"));
        // Read back from the preferences and not from the coordinator, which shows that the setter
        // has already saved the value.
        QCOMPARE(TTSSettings::load(&r.defaults).listenInLanguage, QStringLiteral("ja"));
        r.coordinator->speakText(QStringLiteral("Hi."));
        r.settle();
        QCOMPARE(r.preprocessor->calls.last().target, QStringLiteral("ja"));
    }

private:
    // Owns the fakes and the coordinator under test; it's empty between cleanup() and the next
    // init().
    std::unique_ptr<Rig> m_rig;
};

// Runs on a core application without a display, which is enough for signals and queued work.
QTEST_GUILESS_MAIN(TstTtsCoordinator)
#include "tst_ttscoordinator.moc"
