// The audio player on virtual-time output: states and callbacks, the marker refusal, skips and restart.
#include "LogCapture.h"
#include "platform/fake/FakeAudioPlayback.h"
#include "platform/fake/FakeClock.h"
#include "speech/tts/TTSAudioPlayer.h"
#include "speech/tts/TTSSynthesizerProtocol.h"

#include <QtTest>

using namespace std::chrono_literals;

// Plays byte arrays through the audio player into a fake output whose time moves only when a test
// advances the clock, so finishes, ticks and skips can be checked to the millisecond. init()
// builds a new player for each test and wires its callbacks to the counters and the state list,
// which some tests clear midway to look at one step alone. The clock is shared by the tests and
// runs on, so they move it by relative amounts. In the audio used here 1000 bytes last one second.
class TstTtsPlayer : public QObject {
    Q_OBJECT

    FakeClock m_clock;
    // Not owned: the player holds the output, so this pointer is valid only until init() replaces
    // the player.
    FakeAudioPlayback *m_output = nullptr;
    std::unique_ptr<TTSAudioPlayer> m_player;
    QList<TTSPlaybackState::Case> m_states;
    int m_finishes = 0;
    int m_errors = 0;

    // The error a play ended with (the play runs to its end without waiting).
    static std::optional<TTSError> playError(TTSAudioPlayer &player, QByteArray data)
    {
        // The lambda below captures nothing, because a coroutine keeps its parameters in its frame
        // while captures would die with the temporary lambda. No throw leaves the result empty.
        auto out = std::make_shared<std::optional<TTSError>>();
        [](TTSAudioPlayer &p, QByteArray d, std::shared_ptr<std::optional<TTSError>> o) -> QCoro::Task<void> {
            try {
                co_await p.play(d);
            } catch (const TTSError &e) {
                *o = e;
            }
        }(player, std::move(data), out);
        return *out;
    }

    void play(int bytes)
    {
        auto task = m_player->play(QByteArray(bytes, 'a'));
        // play() has to complete without suspending; the sound then runs on by the clock. A
        // failure leaves only this helper, not the calling test.
        QVERIFY(task.isReady());
    }

private Q_SLOTS:
    void init()
    {
        auto output = std::make_unique<FakeAudioPlayback>(&m_clock);
        m_output = output.get();
        m_player = std::make_unique<TTSAudioPlayer>(std::move(output), &m_clock);
        m_states.clear();
        m_finishes = m_errors = 0;
        m_player->onStateChange = [this](const TTSPlaybackState &s) { m_states.append(s.stateCase()); };
        m_player->onFinish = [this] { ++m_finishes; };
        m_player->onError = [this](const LocalizedError &) { ++m_errors; };
    }

    void playOverPlay_restartsFromZero()
    {
        play(4000);
        m_clock.advance(1s);
        m_states.clear();
        play(2000);
        using S = TTSPlaybackState;
        // The second play first drops the old sound to idle, and only the new sound's finish is
        // counted below.
        QCOMPARE(m_states, (QList<S::Case>{S::idle, S::loading, S::playing}));
        QCOMPARE(m_player->progress(), 0.0);
        QCOMPARE(m_player->duration(), 2.0);
        m_clock.advance(2001ms);
        QCOMPARE(m_finishes, 1);
        QCOMPARE(m_player->progress(), 1.0);
        QCOMPARE(m_player->currentState().stateCase(), S::finished);
    }

    void marker_isRefusedAndTheSoundGoesOn()
    {
        play(4000);
        m_states.clear();
        QCOMPARE(playError(*m_player, TTSMarker::make("it", "Ciao: a tutti")), TTSError(TTSError::invalidAudioFormat));
        QVERIFY(m_states.isEmpty());
        QVERIFY(m_output->isPlaying());
    }

    void notAudio_errorOnceAndThrown()
    {
        LogCapture log;
        QVERIFY(playError(*m_player, QByteArrayLiteral("NOTAUDIO at all")));
        QCOMPARE(m_errors, 1);
        QCOMPARE(m_player->currentState().stateCase(), TTSPlaybackState::error);
        QVERIFY(log.messages().filter(QStringLiteral("Failed to play audio: ")).size() == 1);
    }

    void controlsOutsideTheirState_doNothing()
    {
        LogCapture log;
        m_player->pause();
        m_player->resume();
        m_player->skipForward(10);
        m_player->skipBackward(10);
        m_player->restart();
        QVERIFY(m_states.isEmpty());
        QVERIFY(log.messages().isEmpty());
        play(2000);
        m_player->resume(); // while playing
        m_clock.advance(2001ms);
        m_player->pause(); // finished
        m_states.clear();
        m_player->restart(); // position back, still finished, no sound
        QVERIFY(m_states.isEmpty());
        QCOMPARE(m_player->currentState().stateCase(), TTSPlaybackState::finished);
        QVERIFY(!m_output->isPlaying());
    }

    void skips()
    {
        play(10000);
        m_clock.advance(6s);
        m_player->skipForward(10);
        // 6 + 10 would be 16 s, past the 10 s of sound, so the skip stops at 10; below, 3 - 10
        // stops at 0.
        QCOMPARE(m_output->currentTime(), 10.0);
        QCOMPARE(m_player->progress(), 1.0);
        m_output->setCurrentTime(3);
        m_player->skipBackward(10);
        QCOMPARE(m_output->currentTime(), 0.0);
        QCOMPARE(m_player->progress(), 0.0);
    }

    void pauseResumeAndSpeed()
    {
        m_player->setPlaybackSpeed(2.0f); // nothing loaded: applied at the next play
        play(4000);
        QCOMPARE(m_output->rate(), 2.0f);
        m_clock.advance(1s);
        m_player->pause();
        QCOMPARE(m_player->currentState().stateCase(), TTSPlaybackState::paused);
        m_clock.advance(10s);
        QCOMPARE(m_finishes, 0);
        m_player->resume();
        // 4 s of sound at double speed take 2 s: one ran before the pause, the 10 s paused count
        // for nothing, and the other ends here.
        m_clock.advance(1001ms);
        QCOMPARE(m_finishes, 1);
    }

    void progressTicksOnlyWhilePlaying()
    {
        QList<double> ticks;
        m_player->onProgressUpdate = [&](double p) { ticks.append(p); };
        play(1000);
        m_clock.advance(500ms);
        // One tick for each 100 ms played, the fifth at half of the 1 s sound.
        QCOMPARE(ticks.size(), 5);
        QCOMPARE(ticks.last(), 0.5);
        m_player->pause();
        m_clock.advance(5s);
        QCOMPARE(ticks.size(), 5);
        m_player->stop();
        QCOMPARE(m_clock.pendingTimers(), 0);
    }
};

QTEST_GUILESS_MAIN(TstTtsPlayer)
#include "tst_ttsplayer.moc"
