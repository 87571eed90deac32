// Reading aloud's value types: error texts, the state machine, strict reply decoding, settings,
// voice lookups and text chunking.
#include "LogCapture.h"
#include "platform/fake/FakePreferences.h"
#include "speech/tts/CloudTTSProvider.h"
#include "speech/tts/ProcessedText.h"
#include "speech/tts/TTSState.h"
#include "speech/tts/TTSSynthesizerProtocol.h"
#include "speech/tts/TTSTypes.h"
#include "speech/tts/TTSVoice.h"
#include "ai/AIClient.h"

#include <QtTest>

// Checks the value types behind reading aloud without a coordinator or any sound. Most tests
// compare results with literal texts and numbers, so a change of wording, key or default shows up
// here. The state tests walk a TTSStateManager along permitted moves before trying the one in
// question, and the settings tests pass JSON through a fake preference store. Registering
// TTSState::Case as a metatype lets it be used as a test data column, which transitions_data() and
// QFETCH need.
Q_DECLARE_METATYPE(TTSState::Case)

class TstTtsModel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void errorTexts()
    {
        QCOMPARE(TTSError::tooLong(60000, 50000).errorDescription(),
                 QStringLiteral("Text too long (60000 characters). Maximum is 50000."));
        QCOMPARE(TTSError::apiFailed(503, QStringLiteral("m")).errorDescription(), QStringLiteral("Speech synthesis failed (503): m"));
        // The title comes from the case, not from the message, so it's there even when the message
        // is empty.
        const TTSError unknown(TTSError::unknown, QString());
        QCOMPARE(unknown.errorDescription(), QString());
        QCOMPARE(unknown.title(), QStringLiteral("Something went wrong"));
        // Walks the enum by number, so it relies on the cases being consecutive between these two
        // ends. A case placed outside them wouldn't be checked. Within the range, cancelled is the
        // one case without a recovery suggestion.
        for (int c = TTSError::textCaptureFailed; c <= TTSError::notAuthenticated; ++c) {
            const TTSError e{TTSError::Case(c)};
            QCOMPARE(e.recoverySuggestion().has_value(), c != TTSError::cancelled);
            QVERIFY(!e.title().isEmpty());
        }
        // Two cases can read the same to a user and still be different errors: equality looks at
        // the case and, as apiFailed shows, at the status code too, not at the text.
        const TTSError a(TTSError::preprocessingUnauthorized), b(TTSError::notAuthenticated);
        QCOMPARE(a.errorDescription(), b.errorDescription());
        QCOMPARE(a.title(), b.title());
        QVERIFY(!(a == b));
        QVERIFY(TTSError::apiFailed(500, "m") == TTSError::apiFailed(500, "m"));
        QVERIFY(!(TTSError::apiFailed(500, "m") == TTSError::apiFailed(502, "m")));
        // Raw values have to match exactly. 1.1 isn't rounded to a nearby speed, and "Podcast"
        // with a capital isn't accepted as a mode.
        QCOMPARE(TTSPlaybackSpeeds::fromRawValue(1.1), std::nullopt);
        QCOMPARE(TTSPlaybackSpeeds::fromRawValue(1.25), TTSPlaybackSpeed::fast);
        QCOMPARE(TTSModes::fromRawValue(QStringLiteral("Podcast")), std::nullopt);
    }

    void transitions_data()
    {
        QTest::addColumn<TTSState::Case>("from");
        QTest::addColumn<TTSState::Case>("to");
        QTest::addColumn<bool>("allowed");
        using S = TTSState;
        QTest::newRow("idle -> capturingText") << S::idle << S::capturingText << true;
        QTest::newRow("idle -> idle") << S::idle << S::idle << false;
        QTest::newRow("capturingText -> synthesizing") << S::capturingText << S::synthesizing << false;
        // synthesizing and playing may follow themselves, so a new progress value can be set by a
        // transition. paused may not; its progress is changed with updateProgress(), as
        // stateManagerDetails() checks.
        QTest::newRow("synthesizing -> synthesizing") << S::synthesizing << S::synthesizing << true;
        QTest::newRow("playing -> playing") << S::playing << S::playing << true;
        QTest::newRow("playing -> buffering") << S::playing << S::buffering << true;
        QTest::newRow("paused -> paused") << S::paused << S::paused << false;
        QTest::newRow("paused -> error") << S::paused << S::error << false;
        QTest::newRow("error -> error") << S::error << S::error << false;
        QTest::newRow("error -> idle") << S::error << S::idle << true;
        QTest::newRow("idle -> playing (restart from idle)") << S::idle << S::playing << false;
        QTest::newRow("preprocessing -> playing (restart while preparing)") << S::preprocessing << S::playing << false;
    }
    // Brings a fresh manager to the starting state, tries one move, and checks that a permitted
    // one is recorded while a refused one throws and changes nothing.
    void transitions()
    {
        QFETCH(TTSState::Case, from);
        QFETCH(TTSState::Case, to);
        QFETCH(bool, allowed);
        TTSStateManager m;
        if (from == TTSState::error)
            m.setError(TTSError(TTSError::emptyText));
        else if (from != TTSState::idle)
            m.setError(TTSError(TTSError::emptyText)), m.reset(); // back to idle, then walk
        // The one route to the later states, as steps can't be skipped. For paused and buffering
        // no step matches, so the walk runs on to playing, from which each is one move away.
        const QList<TTSState::Case> path{TTSState::capturingText, TTSState::preprocessing, TTSState::synthesizing,
                                         TTSState::playing};
        if (from != TTSState::idle && from != TTSState::error) {
            for (TTSState::Case step : path) {
                m.transition(TTSState::make(step, 0.3));
                if (step == from)
                    break;
            }
            if (from == TTSState::paused)
                m.transition(TTSState::make(TTSState::paused, 0.4));
            if (from == TTSState::buffering)
                m.transition(TTSState::make(TTSState::buffering));
        }
        // Guards the setup: if the walk ended elsewhere, the result below would say nothing about
        // the row's move.
        QCOMPARE(m.state().stateCase(), from);
        const TTSState before = m.state();
        const qsizetype history = m.stateHistory().size();
        LogCapture log;
        // The error state needs an error to carry, hence failed(). Progress 0.6 differs from the
        // 0.3 and 0.4 used on the way, so playing to playing shows that the new value really
        // replaces the old one.
        const TTSState target = to == TTSState::error ? TTSState::failed(TTSError(TTSError::emptyText)) : TTSState::make(to, 0.6);
        bool threw = false;
        try {
            m.transition(target);
        } catch (const TTSError &e) {
            threw = true;
            QCOMPARE(e.errorCase(), TTSError::unknown);
            // The message names the state the move started from, which is what helps to find the
            // wrong call.
            QVERIFY(e.errorDescription().startsWith(QStringLiteral("Invalid state transition from ") + TTSState::caseName(from)));
        }
        QCOMPARE(threw, !allowed);
        QCOMPARE(m.state(), allowed ? target : before);
        // Compared with the length before the move, as the walk has already added entries of its
        // own.
        QCOMPARE(m.stateHistory().size(), history + (allowed ? 1 : 0));
    }

    void stateManagerDetails()
    {
        TTSStateManager m;
        // Alternates between two states: odd moves enter capturingText, even ones idle. The 25th
        // is odd, so the manager ends in capturingText and the move to preprocessing below is
        // permitted.
        for (int i = 0; i < 25; ++i) {
            if (m.state().stateCase() == TTSState::idle)
                m.transition(TTSState::make(TTSState::capturingText));
            else
                m.transition(TTSState::make(TTSState::idle));
        }
        // The history keeps the latest 20 moves. Of 25, numbers 1 to 5 are dropped, and number 6,
        // an even one, is now the oldest.
        QCOMPARE(m.stateHistory().size(), 20);
        QCOMPARE(m.stateHistory().first().state.stateCase(), TTSState::idle); // the 6th move
        m.transition(TTSState::make(TTSState::preprocessing));
        // preprocessing must survive a progress update; in paused, further down, the same call
        // replaces 0.2 with 0.7 and leaves the case alone.
        m.updateProgress(0.7);
        QCOMPARE(m.state().stateCase(), TTSState::preprocessing);
        m.transition(TTSState::make(TTSState::synthesizing, 0));
        m.transition(TTSState::make(TTSState::playing, 0));
        m.transition(TTSState::make(TTSState::paused, 0.2));
        m.updateProgress(0.7);
        QCOMPARE(m.state(), TTSState::make(TTSState::paused, 0.7));
        QCOMPARE(TTSState::make(TTSState::playing, 0.5).name(), QStringLiteral("playing(progress: 0.5)"));
        // A whole number still gets its decimal place: 0 is written as 0.0.
        QCOMPARE(TTSState::make(TTSState::playing, 0).name(), QStringLiteral("playing(progress: 0.0)"));
        m.setError(TTSError(TTSError::emptyText));
        const qsizetype n = m.stateHistory().size();
        // Resetting clears the error but adds nothing to the history and removes nothing from it.
        // The move to capturingText afterwards would throw if the manager weren't back in idle.
        m.reset();
        QCOMPARE(m.stateHistory().size(), n);
        m.transition(TTSState::make(TTSState::capturingText));
    }

    void decoding_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("decodes");
        // The fields shared by most rows, without the outer braces, so that a row can append its
        // own keys. It has no segments, which makes that key's absence testable.
        const QByteArray base = R"("speechText":"Hi","detectedLanguage":"en","languageConfidence":0.9,"wasWebContent":false,"wordCount":1,"estimatedDurationSeconds":1)";
        QTest::newRow("empty segments, optional keys absent") << "{" + base + R"(,"segments":[]})" << true;
        QTest::newRow("no segments") << "{" + base + "}" << false;
        QTest::newRow("listItem segment") << "{" + base + R"(,"segments":[{"text":"a","pauseAfterMs":0,"type":"listItem"}]})" << true;
        // Segment types are matched by exact spelling, including case. One unknown type or tone
        // makes the whole reply fail; the element isn't skipped.
        QTest::newRow("list_item segment") << "{" + base + R"(,"segments":[{"text":"a","pauseAfterMs":0,"type":"list_item"}]})" << false;
        QTest::newRow("Sentence segment") << "{" + base + R"(,"segments":[{"text":"a","pauseAfterMs":0,"type":"Sentence"}]})" << false;
        QTest::newRow("unknown tone") << "{" + base + R"(,"segments":[],"dialogueTurns":[{"speaker":1,"text":"a","tone":"angry"}]})" << false;
        QTest::newRow("known tone") << "{" + base + R"(,"segments":[],"dialogueTurns":[{"speaker":1,"text":"a","tone":"amused"}]})" << true;
        // Written out in full here and in the next row, since appending to the shared fields would
        // give the same key twice instead of replacing its value.
        QTest::newRow("wordCount not integer") << QByteArray(R"({"speechText":"Hi","detectedLanguage":"en","languageConfidence":0.9,"wasWebContent":false,"wordCount":1.5,"estimatedDurationSeconds":1,"segments":[]})") << false;
        QTest::newRow("null speechText") << QByteArray(R"({"speechText":null,"detectedLanguage":"en","languageConfidence":0.9,"wasWebContent":false,"wordCount":1,"estimatedDurationSeconds":1,"segments":[]})") << false;
    }
    void decoding()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, decodes);
        QCOMPARE(TTSPreprocessResponse::decode(json).has_value(), decodes);
    }

    void processedText()
    {
        const auto reply = TTSPreprocessResponse::decode(
            R"({"speechText":"Hi","detectedLanguage":"en","languageConfidence":0.9,"wasWebContent":false,"wordCount":1,"estimatedDurationSeconds":1,"segments":[],"wasTranslated":true})");
        QVERIFY(reply);
        // The same input twice gives two values that aren't equal, so a ProcessedText can't be
        // found again by building another from the same reply; compare single fields instead. The
        // leading spaces show that the original text is kept untrimmed, and keys absent from the
        // reply leave their optionals empty.
        const ProcessedText a = ProcessedText::from(QStringLiteral("  Hi"), *reply);
        const ProcessedText b = ProcessedText::from(QStringLiteral("  Hi"), *reply);
        QVERIFY(!(a == b));
        QCOMPARE(a.originalText, QStringLiteral("  Hi"));
        QVERIFY(a.wasTranslated);
        QVERIFY(!a.articleTitle && !a.dialogueTurns);
    }

    void settings_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("defaults");
        // The part the rows have in common. It differs from the defaults, so a row that should
        // load can't be mistaken for one that was rejected.
        const QByteArray rest = R"("selectedProvider":"apple","preferredVoicePerLanguage":{},"autoPlayOnCapture":false,"defaultMode":"summary","listenInLanguage":"ja")";
        QTest::newRow("complete") << R"({"defaultSpeed":1.5,"showPlayerWindow":true,)" + rest + "}" << false;
        // One missing key discards the whole record: the valid speed of 1.5 isn't kept either. An
        // unlisted speed or an unknown provider has the same effect.
        QTest::newRow("no showPlayerWindow") << R"({"defaultSpeed":1.5,)" + rest + "}" << true;
        QTest::newRow("speed 1.1") << R"({"defaultSpeed":1.1,"showPlayerWindow":true,)" + rest + "}" << true;
        QTest::newRow("unknown provider") << QByteArray(R"({"defaultSpeed":1,"showPlayerWindow":true,)" + rest + "}").replace("apple", "azure") << true;
    }
    void settings()
    {
        QFETCH(QByteArray, stored);
        QFETCH(bool, defaults);
        FakePreferences prefs;
        // With nothing stored yet, loading gives the defaults.
        QCOMPARE(TTSSettings::load(&prefs), TTSSettings{});
        prefs.setData(QStringLiteral("tts_settings"), stored);
        const TTSSettings s = TTSSettings::load(&prefs);
        if (defaults) {
            QCOMPARE(s, TTSSettings{});
            return;
        }
        // Stored raw values are mapped to enum cases: 1.5 is faster.
        QCOMPARE(s.defaultSpeed, TTSPlaybackSpeed::faster);
        QCOMPARE(s.selectedProvider, TTSProvider::onDevice);
        QCOMPARE(s.listenInLanguage, QStringLiteral("ja"));
        TTSSettings plain;
        // Replaces the record loaded above. Values that aren't set are left out of the JSON, and
        // loading must accept their absence, so the round trip gives equal settings.
        plain.save(&prefs);
        const QByteArray saved = *prefs.dataValue(QStringLiteral("tts_settings"));
        QVERIFY(!saved.contains("selectedVoiceId") && !saved.contains("listenInLanguage"));
        QCOMPARE(TTSSettings::load(&prefs), plain);
    }

    void voices()
    {
        QCOMPARE(TTSVoice::defaultVoice(TTSProvider::cloud, "en")->name, QStringLiteral("James"));
        // A language without a voice of its own still gets one, so the result can be used even for
        // an unexpected language.
        QCOMPARE(TTSVoice::defaultVoice(TTSProvider::onDevice, "ja")->name, QStringLiteral("Samantha"));
        // A region tag isn't shortened to its language: "en" gives James, but "en-GB" gives a
        // voice from outside the English list below.
        QCOMPARE(TTSVoice::defaultVoice(TTSProvider::cloud, "en-GB")->name, QStringLiteral("Giulia"));
        TTSSettings s;
        // Each insert replaces the preference for "en". A known id wins over the default and may
        // even belong to another provider than the selected one; an unknown id falls back to the
        // language's default.
        s.preferredVoicePerLanguage.insert("en", "en-GB-Wavenet-B");
        QCOMPARE(s.voiceForLanguage("en")->name, QStringLiteral("Oliver"));
        s.preferredVoicePerLanguage.insert("en", "com.apple.voice.compact.en-US.Samantha");
        QCOMPARE(s.voiceForLanguage("en")->provider, TTSProvider::onDevice);
        s.preferredVoicePerLanguage.insert("en", "nobody");
        QCOMPARE(s.voiceForLanguage("en")->name, QStringLiteral("James"));
        QStringList names;
        for (const TTSVoice &v : TTSVoice::cloudVoices("en"))
            names.append(v.name);
        // Order counts, not just membership: the first name is also the default for "en".
        QCOMPARE(names, (QStringList{"James", "Sarah", "Emma", "Oliver"}));
        QVERIFY(TTSVoice::cloudVoices("ko").isEmpty());
        // The upper-case code gets the English sample and the globe, so callers shouldn't expect
        // these lookups to ignore case.
        QCOMPARE(TTSVoice::sampleSentence("ZH"), QStringLiteral("Hello, this is a voice sample."));
        QCOMPARE(languageFlagEmoji("ZH"), QStringLiteral("🌐"));
        QCOMPARE(languageFlagEmoji("pt"), QStringLiteral("🇧🇷"));
        // The text is appended as it is, so it may contain colons; the language ends at the first
        // colon after it.
        QCOMPARE(TTSMarker::make("it", "a:b"), QByteArray("APPLE_TTS:it:a:b"));
        QVERIFY(TTSMarker::isMarker("APPLE_TTS:it:a:b"));
        // The right prefix isn't enough. Its 10 bytes are followed by two that aren't valid UTF-8;
        // the length of 12 is passed so that exactly these bytes are tested.
        QVERIFY(!TTSMarker::isMarker(QByteArray("APPLE_TTS:\xff\xfe", 12)));
        QCOMPARE(CloudTTSProvider::voiceLanguageCode(TTSVoice::cloudVoices().last()), QStringLiteral("cmn-CN"));
        // A voice id with no language part in it falls back to en-US.
        QCOMPARE(CloudTTSProvider::voiceLanguageCode(TTSVoice{"plain", "P", TTSProvider::cloud, {}, {}, {}}),
                 QStringLiteral("en-US"));
    }

    void chunking()
    {
        // Exactly at the limit: 4500 characters still fit in one piece.
        const QString exact(4500, QLatin1Char('a'));
        QCOMPARE(chunkTextForSynthesis(exact, 4500), QStringList{exact});
        QString many;
        // Zero-padding makes each sentence 25 characters long, plus 3 of whitespace: 8400 in all.
        // Even with single spaces, 300 * 26 - 1 = 7799 is over the limit, so at least two pieces
        // are needed.
        for (int i = 0; i < 300; ++i)
            many += QStringLiteral("Sentence number %1 here.  \t").arg(i, 3, 10, QLatin1Char('0'));
        const QStringList pieces = chunkTextForSynthesis(many, 4500);
        QVERIFY(pieces.size() >= 2);
        for (const QString &p : pieces) {
            QVERIFY(countCharacters(p) <= 4500);
            // Cuts fall between sentences, and the runs of spaces and tabs between them don't
            // survive inside a piece.
            QVERIFY(p.endsWith(QLatin1Char('.')));
            QVERIFY(!p.contains(QStringLiteral("  ")));
        }
        // A word longer than the limit stays whole, so a piece can exceed the limit when there is
        // nowhere to cut.
        const QString word(5000, QLatin1Char('x'));
        QCOMPARE(chunkTextForSynthesis(word, 4500), QStringList{word});
        // With no sentence end to use, the cut falls between words. Together the two are over
        // 4500, and the whitespace at the cut belongs to neither piece.
        const QStringList spaced = chunkTextForSynthesis(QString(3000, 'y') + QStringLiteral(" \t ") + QString(3000, 'z'), 4500);
        QCOMPARE(spaced, (QStringList{QString(3000, 'y'), QString(3000, 'z')}));
        // A long sentence between short ones keeps the order.
        const QStringList order = chunkTextForSynthesis(QStringLiteral("Short. ") + QString(4600, 'w') + QStringLiteral(" end. Tail."), 4500);
        QCOMPARE(order.first(), QStringLiteral("Short."));
        QCOMPARE(order.last(), QStringLiteral("Tail."));
    }
};

QTEST_GUILESS_MAIN(TstTtsModel)
#include "tst_ttsmodel.moc"
