// Dictation on fakes and virtual time: the service's lifecycle, its start retries and results, the
// cached microphone access, the panel and the microphone window.
#include "FakeTextApp.h"
#include "FakeTokenRefresher.h"
#include "LogCapture.h"
#include "input/AccessibilityService.h"
#include "input/FnKeyService.h"
#include "net/fake/FakeHttpTransport.h"
#include "platform/SystemEvents.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeActiveWindow.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakeAppWindow.h"
#include "platform/fake/FakeAudioRecorder.h"
#include "platform/fake/FakeDesktopOpener.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeMicrophoneAccess.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakePushToTalk.h"
#include "platform/fake/FakeSystemSound.h"
#include "speech/stt/MicrophonePermissionWindowController.h"
#include "speech/stt/STTTranscriptionClient.h"
#include "speech/stt/STTWindowController.h"
#include "speech/stt/SimpleSTTService.h"
#include "ui/ToastWindowController.h"
#include "usage/AnalyticsService.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;
using State = SimpleSTTService::State;

namespace {

// Wires the real service, panel controller, transcription client and text insertion to fakes
// driven by one virtual clock. Members are built in the order they stand and destroyed in reverse,
// so whatever holds pointers to the fakes has to stand below them: panel goes before service,
// service before transcriber, and the fakes last. Moving a fake below its user would leave a
// dangling pointer at the end of a test.
struct Fixture {
    QTemporaryDir dir;
    FakeClock clock;
    FakePreferences prefs;
    FakeAnalytics analytics;
    FakeSystemSound sound;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts{&panels, &clock};
    FakePushToTalk talkKey{&clock};
    FnKeyService fnKeys{&talkKey};
    FakeMicrophoneAccess microphone;
    FakeAudioRecorderFactory recorders{dir.path()};
    SystemEvents systemEvents;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeAccessibilityTrust trust;
    FakeActiveWindow window;
    FakeTextApp app{clock, pasteboard, keys};
    std::unique_ptr<AccessibilityService> accessibility;
    FakeHttpTransport transport;
    FakeTokenRefresher session;
    std::unique_ptr<STTTranscriptionClient> transcriber;
    std::unique_ptr<SimpleSTTService> service;
    std::unique_ptr<STTWindowController> panel;
    int permissionWindows = 0;
    // The service's state as read at each stateChanged, so a test sees the whole path and not just
    // where it ended.
    QList<State> states;

    explicit Fixture(bool granted = true)
    {
        // Has to be set before the service is built, because its warm-up depends on the access:
        // with false no recorder is prepared.
        microphone.granted = granted;
        app.attach();
        app.text = QStringLiteral("Note: ");
        // The text is six characters long, so the cursor sits at its end with nothing selected,
        // and inserted words are appended: "hello world" makes "Note: hello world".
        app.select(6, 0);
        accessibility = std::make_unique<AccessibilityService>(pasteboard, keys, trust, clock, &window);
        session.currentToken = QStringLiteral("token");
        prefs.setValue(QStringLiteral("aiProxyBaseURL"), QStringLiteral("https://proxy.example.com"));
        transcriber = std::make_unique<STTTranscriptionClient>(&transport, &session, &prefs);
        AnalyticsService::setClient(&analytics);
        SimpleSTTService::Environment e;
        e.fnKeys = &fnKeys;
        e.microphone = &microphone;
        e.recorders = &recorders;
        e.systemEvents = &systemEvents;
        e.clock = &clock;
        e.sound = &sound;
        e.toasts = &toasts;
        e.analytics = &analytics;
        e.accessibility = accessibility.get();
        e.transcriber = transcriber.get();
        // The service needs this callback before the panel controller exists, and the controller
        // needs the service. Capturing this and reading panel at the time of the call resolves the
        // circle, provided that nothing shows the panel during construction.
        e.showPanel = [this] { panel->show(); };
        e.showPermissionWindow = [this] { ++permissionWindows; };
        service = std::make_unique<SimpleSTTService>(e);
        panel = std::make_unique<STTWindowController>(&panels, &clock, service.get());
        QObject::connect(service.get(), &SimpleSTTService::stateChanged, [this] { states << service->state(); });
        clock.advance(0ms); // the warm-up runs on the next turn
    }
    // The analytics client is set statically on AnalyticsService, and the fake it points to dies
    // with this fixture. Clearing it here comes before the members are destroyed.
    ~Fixture() { AnalyticsService::setClient(nullptr); }

    void answer(const QString &text)
    {
        transport.respondJson(200, QJsonObject{{QStringLiteral("text"), text}});
    }

    // Lets virtual time pass in small steps, serving the event loop in between.
    void pump(qint64 ms)
    {
        // Events run before each step, so that work a coroutine has posted happens at the time it
        // was posted and the timers it sets count from there. The last call serves what the final
        // step caused. Time moves in whole steps: 70 gives seven, and 75 would advance 80 ms.
        for (qint64 t = 0; t < ms; t += 10) {
            QCoreApplication::processEvents();
            clock.advance(10ms);
        }
        QCoreApplication::processEvents();
    }

    // Goes straight to the key service, past talkKey, so no minimum hold applies: press and
    // release at the same instant make a full recording. The tests of short taps send the key
    // through talkKey instead.
    void press() { fnKeys.onFnDown(); }
    void release() { fnKeys.onFnUp(); }

    QStringList recordings() const
    {
        return QDir(dir.path()).entryList({QStringLiteral("stt_*.m4a")}, QDir::Files);
    }
    // Toasts and dictation panels come from one factory and are told apart by the name of their
    // QML view. The list is in order of creation, so last() is the newest.
    QStringList toastMessages() const
    {
        QStringList out;
        for (const auto &p : panels.panels)
            if (p->view.toString().contains(QStringLiteral("Toast")))
                out << p->properties.value(QStringLiteral("message")).toString();
        return out;
    }
    // The shared records outlive the panels they describe, which lets a test read destroyed after
    // a panel has gone.
    QList<std::shared_ptr<FakeFloatingPanel::Record>> sttPanels() const
    {
        QList<std::shared_ptr<FakeFloatingPanel::Record>> out;
        for (const auto &p : panels.panels)
            if (p->view.toString().contains(QStringLiteral("STTRecordingView")))
                out << p;
        return out;
    }
    QStringList events() const
    {
        QStringList out;
        for (const auto &e : analytics.events)
            out << e.first;
        return out;
    }
};

} // namespace

// A dictation test builds its own Fixture, acts through the key or toggleRecording, lets virtual
// time pass and then checks state, recorders, files, requests, panels and toasts against each
// other. Timers on the fake clock fire only when it is advanced, so the waits are exact and cost
// no real time.
class TstSttService : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void holdToTalk_insertsTheWords()
    {
        Fixture f;
        QVERIFY(f.service->hasPreparedRecorder());
        QCOMPARE(f.recorders.recorders.size(), 1);
        QCOMPARE(f.recorders.recording(), 0); // prepared, never recording while idle

        f.press();
        QCOMPARE(f.service->state(), State::recording);
        QCOMPARE(f.recorders.recording(), 1);
        const QStringList files = f.recordings();
        QCOMPARE(files.size(), 1);
        QVERIFY(QRegularExpression(QStringLiteral("^stt_[0-9A-F-]{36}\\.m4a$")).match(files.first()).hasMatch());
        QCOMPARE(f.sound.played, QStringList{QStringLiteral("Pop")});
        QCOMPARE(f.events(), QStringList{QStringLiteral("dictation_started")});
        QCOMPARE(f.sttPanels().size(), 1);
        auto panel = f.sttPanels().first();
        QVERIFY(panel->visible);
        QCOMPARE(panel->properties.value(QStringLiteral("sttState")).toInt(), 1);

        f.clock.advance(1550ms);
        // The running duration is coarser than the clock: 1550 ms reads 1.5, and the panel cuts
        // that to whole seconds. The analytics event below takes the exact 1.55.
        QCOMPARE(f.service->recordingDuration(), 1.5);
        QCOMPARE(panel->properties.value(QStringLiteral("durationText")).toString(), QStringLiteral("0:01"));

        // Queued before the key comes up, because the release is what starts the upload.
        f.answer(QStringLiteral("hello world"));
        f.release();
        f.pump(3000);
        QCOMPARE(f.states, (QList<State>{State::recording, State::transcribing, State::idle}));
        QCOMPARE(f.app.text, QStringLiteral("Note: hello world"));
        QCOMPARE(f.pasteboard.string(), std::optional<QString>(QStringLiteral("hello world"))); // left on the clipboard
        QCOMPARE(f.sound.played, (QStringList{"Pop", "Morse", "Glass"}));
        QCOMPARE(f.toastMessages().last(), QStringLiteral("Text inserted"));
        QCOMPARE(f.analytics.events.last().first, QStringLiteral("dictation_completed"));
        QCOMPARE(f.analytics.events.last().second.value(QStringLiteral("word_count")).toInt(), 2);
        QCOMPARE(f.analytics.events.last().second.value(QStringLiteral("duration_s")).toDouble(), 1.55);
        QVERIFY(f.recordings().isEmpty());
        // The boundary is random here. Cutting the 30 characters of "multipart/form-data;
        // boundary=" off the header leaves it, so the expected body can be rebuilt around the
        // bytes the fake recorder wrote.
        QCOMPARE(f.transport.lastRequest().body, STTTranscriptionClient::multipartBody(
                                                      "fake-m4a", QString::fromUtf8(f.transport.lastRequest().header("Content-Type").mid(30))));
        // The same prepared recorder serves the next recording; the panel has faded out.
        QCOMPARE(f.recorders.recorders.size(), 1);
        QVERIFY(panel->destroyed);
    }

    void toggle_startsStopsAndIgnoresWhileTranscribing()
    {
        Fixture f;
        // Holding the reply keeps the service in transcribing while the toggle and the key are
        // tried; both must be ignored, leaving one request and one start.
        f.transport.hold(HttpResponse::withJson(200, QJsonObject{{QStringLiteral("text"), QStringLiteral("x")}}));
        f.service->toggleRecording();
        QCOMPARE(f.service->state(), State::recording);
        f.service->toggleRecording();
        QCOMPARE(f.service->state(), State::transcribing);
        f.service->toggleRecording();
        f.press();
        f.release();
        QCOMPARE(f.service->state(), State::transcribing);
        QCOMPARE(int(f.transport.requests.size()), 1);
        QCOMPARE(f.recorders.recorders.first()->starts, 1);
        f.transport.release();
        f.pump(3000);
        QCOMPARE(f.service->state(), State::idle);
        QCOMPARE(f.app.text, QStringLiteral("Note: x"));
    }

    void results_data()
    {
        QTest::addColumn<QString>("reply");  // "lost" file, "incomplete" file, "500", "drop", or the text
        QTest::addColumn<bool>("pasteFails");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("inserted");
        QTest::addColumn<int>("words");     // -1: no dictation_completed
        QTest::newRow("file unreadable") << "lost" << false << "Transcription failed" << "" << -1;
        // Half a recording (a full disk) is not sent: it would come back as other words or none.
        QTest::newRow("file incomplete") << "incomplete" << false << "Transcription failed" << "" << -1;
        QTest::newRow("request fails") << "500" << false << "Transcription failed" << "" << -1;
        QTest::newRow("no network") << "drop" << false << "Transcription failed" << "" << -1;
        QTest::newRow("empty") << "" << false << "No speech detected" << "" << -1;
        // Spaces are text, not silence: they are inserted as they are and count as a completed
        // dictation of 0 words, unlike the empty reply.
        QTest::newRow("spaces") << "   " << false << "Text inserted" << "   " << 0;
        // Here the words did arrive, but a dictation counts as completed only once they are in the
        // target app.
        QTest::newRow("paste fails") << "some words" << true << "Transcription failed" << "" << -1;
        QTest::newRow("words") << "some words" << false << "Text inserted" << "some words" << 2;
    }
    void results()
    {
        QFETCH(QString, reply);
        QFETCH(bool, pasteFails);
        QFETCH(QString, toast);
        QFETCH(QString, inserted);
        QFETCH(int, words);
        Fixture f;
        if (reply == QLatin1String("lost"))
            f.recorders.loseFile = true;
        else if (reply == QLatin1String("incomplete"))
            f.recorders.failWrites = true;
        else if (reply == QLatin1String("500"))
            f.transport.respond(HttpResponse{500, {}, "down"});
        else if (reply == QLatin1String("drop"))
            f.transport.fail(NetworkError::connectionLost);
        else
            f.answer(reply);
        f.keys.failPosts = pasteFails;
        f.press();
        f.clock.advance(500ms);
        f.release();
        f.pump(3000);
        QCOMPARE(f.service->state(), State::idle);
        QCOMPARE(f.toastMessages().last(), toast);
        QCOMPARE(f.app.text, QStringLiteral("Note: ") + inserted);
        QCOMPARE(f.events().contains(QStringLiteral("dictation_completed")), words >= 0);
        if (words >= 0)
            QCOMPARE(f.analytics.events.last().second.value(QStringLiteral("word_count")).toInt(), words);
        QCOMPARE(f.sound.played.contains(QStringLiteral("Glass")), words >= 0);
        QVERIFY(f.recordings().isEmpty());
        QVERIFY(f.service->tempFilePath().isEmpty());
        // A recording that cannot be read or was not written whole is found out before the upload.
        // Any other row sends just one request, so neither a 500 nor a lost connection is retried.
        const bool sent = reply != QLatin1String("lost") && reply != QLatin1String("incomplete");
        QCOMPARE(int(f.transport.requests.size()), sent ? 1 : 0);
    }

    void signedOut_sendsNothingAndCleansUp()
    {
        Fixture f;
        f.session.currentToken.reset();
        f.press();
        f.release();
        f.pump(1000);
        QVERIFY(f.transport.requests.empty());
        QCOMPARE(f.toastMessages().last(), QStringLiteral("Transcription failed"));
        QVERIFY(f.recordings().isEmpty());
    }

    void startRetries_data()
    {
        QTest::addColumn<int>("mismatches"); // recorders prepared for a rate the input no longer has
        QTest::addColumn<int>("failures");   // starts that throw
        QTest::addColumn<bool>("fileFailure");
        QTest::addColumn<bool>("records");
        QTest::addColumn<int>("recorders");
        QTest::addColumn<int>("waitMs");     // the pause before the second attempt
        QTest::addColumn<QString>("toast");
        QTest::newRow("mismatch once") << 1 << 0 << false << true << 2 << 0 << "";
        QTest::newRow("mismatch twice") << 2 << 0 << false << false << 2 << 0
                                        << "Audio hardware changed - please try again";
        QTest::newRow("stream fails once") << 0 << 1 << false << true << 2 << 200 << "";
        QTest::newRow("stream fails twice") << 0 << 2 << false << false << 2 << 200 << "Recording failed";
        QTest::newRow("file fails once") << 0 << 1 << true << true << 2 << 200 << "";
        QTest::newRow("file fails twice") << 0 << 2 << true << false << 2 << 200 << "Recording failed";
    }
    void startRetries()
    {
        QFETCH(int, mismatches);
        QFETCH(int, failures);
        QFETCH(bool, fileFailure);
        QFETCH(bool, records);
        QFETCH(int, recorders);
        QFETCH(int, waitMs);
        QFETCH(QString, toast);
        Fixture f;
        // Forgets the recorder of the warm-up, so that the counts below hold only those built for
        // this row.
        f.recorders.recorders.clear();
        // Each recorder built takes the next queued format, so one entry spoils only the first
        // attempt and two spoil the retry as well. Once the queue is empty, the fake's normal
        // format matches the input again.
        for (int i = 0; i < mismatches; ++i)
            f.recorders.preparedFormats << AudioRecorder::Format{44100, 1};
        f.service->handleAudioConfigurationChange(); // a fresh recorder, prepared as set above
        f.recorders.failStarts = failures;
        f.recorders.fileFailure = fileFailure;

        f.press();
        // A mismatch is retried within the press itself, so the outcome stands at once. A start
        // that throws is tried again after 200 ms, and during that pause the state is still idle,
        // though a second press must not begin another start.
        if (waitMs > 0) {
            QCOMPARE(f.service->state(), State::idle);
            QCOMPARE(f.clock.msUntilNextTimer(), qint64(waitMs));
            f.press(); // nothing begins while a start waits
            f.clock.advance(std::chrono::milliseconds(waitMs));
        }
        QCOMPARE(f.service->state() == State::recording, records);
        // Two in every row: the second attempt uses a new recorder, and there is no third.
        QCOMPARE(int(f.recorders.recorders.size()), recorders);
        QCOMPARE(f.recorders.recording(), records ? 1 : 0);
        QCOMPARE(f.toastMessages().isEmpty() ? QString() : f.toastMessages().last(), toast);
        QCOMPARE(f.recordings().size(), records ? 1 : 0); // a failed attempt leaves no file
        QCOMPARE(f.sttPanels().size(), records ? 1 : 0);

        if (!records) {
            // The next start works.
            f.recorders.preparedFormats.clear();
            f.recorders.failStarts = 0;
            f.service->handleAudioConfigurationChange();
            f.press();
            QCOMPARE(f.service->state(), State::recording);
        }
    }

    void tap_discardsTheRecordingItStarted_data()
    {
        QTest::addColumn<QString>("before");
        QTest::newRow("a tap") << "";
        QTest::newRow("a tap after a held recording") << "hold";
        QTest::newRow("a tap while the start waits to retry") << "retry";
    }

    // A press shorter than the minimum hold (the key used in a shortcut) leaves no open microphone.
    void tap_discardsTheRecordingItStarted()
    {
        QFETCH(QString, before);
        Fixture f;
        if (before == u"hold") {
            // This first hold lasts 500 ms, past the minimum, so its recording is sent and
            // inserted; the tap then meets a service that has already been used.
            f.answer(QStringLiteral("first"));
            f.talkKey.send(PushToTalk::talkKey);
            f.pump(500);
            f.talkKey.send(0);
            f.pump(3000);
            QCOMPARE(f.app.text, QStringLiteral("Note: first"));
            f.states.clear();
        }
        // Taken after the held recording, whose own request must not count against the tap.
        const qsizetype requests = f.transport.requests.size();
        if (before == u"retry")
            f.recorders.failStarts = 1;
        f.talkKey.send(PushToTalk::talkKey);
        f.pump(70);
        f.talkKey.send(0);
        // Long enough to cover the 200 ms retry pause: a start still pending after the release
        // would be recording by now.
        f.pump(400);
        QCOMPARE(f.service->state(), State::idle);
        QCOMPARE(f.recorders.recording(), 0);
        QVERIFY(f.recordings().isEmpty());
        QCOMPARE(f.transport.requests.size(), requests); // nothing sent
        f.pump(1000);
        for (const auto &p : f.sttPanels())
            QVERIFY(p->destroyed || !p->visible);
        QVERIFY(!f.toastMessages().contains(QStringLiteral("Transcription failed")));
    }

    // The first recording of a run loads the encoder's module on the main thread, and the tap's
    // release is handled only after that: it is still a tap.
    void tap_firstAfterAStartWithASlowModuleLoad()
    {
        Fixture f;
        // Runs inside the recorder's start: the key comes up 70 ms in, but start returns only
        // after 370 ms. Judged by when the release is handled, this would look like a long hold
        // and be transcribed; judged by when the key moved, it is a tap.
        f.recorders.whileStarting = [&f] {
            f.clock.advance(70ms);
            f.talkKey.send(0);
            f.clock.advance(300ms);
        };
        f.talkKey.send(PushToTalk::talkKey);
        f.pump(400);
        QCOMPARE(f.recorders.recorders.size(), 1);
        QCOMPARE(f.recorders.recorders.first()->starts, 1);
        QCOMPARE(f.service->state(), State::idle);
        QCOMPARE(f.recorders.recording(), 0);
        QVERIFY(f.recordings().isEmpty());
        QVERIFY(f.transport.requests.empty()); // nothing sent
        f.pump(1000);
        QVERIFY(f.toastMessages().isEmpty());
        QVERIFY(!f.events().contains(QStringLiteral("dictation_completed")));
    }

    // The tap did not start this recording, so its release must neither discard nor stop it; the
    // second toggle ends it and sends the words.
    void tap_leavesAToggledRecordingAlone()
    {
        Fixture f;
        f.service->toggleRecording();
        QCOMPARE(f.service->state(), State::recording);
        f.talkKey.send(PushToTalk::talkKey);
        f.pump(70);
        f.talkKey.send(0);
        f.pump(100);
        QCOMPARE(f.service->state(), State::recording);
        QCOMPARE(f.recorders.recording(), 1);
        f.answer(QStringLiteral("kept"));
        f.service->toggleRecording();
        f.pump(3000);
        QCOMPARE(f.app.text, QStringLiteral("Note: kept"));
    }

    void startRetries_releaseDuringThePauseRecordsNothing()
    {
        Fixture f;
        f.recorders.failStarts = 1;
        f.press();
        QCOMPARE(f.clock.msUntilNextTimer(), qint64(200));
        f.release(); // the key comes up before the second attempt
        // The first press has used up the one failure, so a second attempt would succeed and show
        // as recording. Idle after the full 200 ms therefore proves that the release cancelled it.
        f.clock.advance(200ms);
        QCOMPARE(f.service->state(), State::idle);
        QCOMPARE(f.recorders.recording(), 0);
        QVERIFY(f.recordings().isEmpty());
        QVERIFY(f.sttPanels().isEmpty());
        // The next hold records as usual.
        f.press();
        QCOMPARE(f.service->state(), State::recording);
    }

    void access_isCachedAndRefreshedByDevices()
    {
        Fixture f(false);
        QVERIFY(!f.service->hasPreparedRecorder());
        LogCapture log;
        f.press();
        f.press();
        QCOMPARE(f.permissionWindows, 2);
        QCOMPARE(f.service->state(), State::idle);
        f.service->toggleRecording();
        QCOMPARE(f.service->state(), State::idle);
        QCOMPARE(f.permissionWindows, 2); // the shortcut only logs
        QVERIFY(log.contains(QStringLiteral("startRecording called without microphone permission")));
        QVERIFY(f.recorders.recorders.isEmpty());

        // setGranted announces the change, unlike the plain assignment in the fixture. The service
        // renews its cached answer and prepares a recorder at once, with no press and no clock
        // step.
        f.microphone.setGranted(true); // a microphone is plugged in
        QVERIFY(f.service->hasPreparedRecorder());
        f.service->toggleRecording();
        QCOMPARE(f.service->state(), State::recording);
    }

    void warmUps_neverTakeTheRecorderFromARecording()
    {
        Fixture f;
        LogCapture log;
        // A wake while idle drops the recorder and builds one 1 s later ...
        Q_EMIT f.systemEvents.systemDidWake();
        QVERIFY(!f.service->hasPreparedRecorder());
        f.clock.advance(500ms);
        // ... but a recording that starts meanwhile builds its own and keeps it.
        f.press();
        QCOMPARE(f.service->state(), State::recording);
        // One from the fixture's warm-up, which the wake dropped, and one built by the press.
        QCOMPARE(f.recorders.recorders.size(), 2);
        // 500 and 600 make 1100 ms since the wake, so its delayed warm-up has come due during the
        // recording. The second wake and the access change then try the same, and the 2000 ms let
        // any further warm-up fire; a third recorder would mean that one of them had replaced the
        // recorder in use.
        f.clock.advance(600ms);
        Q_EMIT f.systemEvents.systemDidWake();
        f.microphone.setGranted(true);
        f.clock.advance(2000ms);
        QCOMPARE(f.recorders.recorders.size(), 2);
        QCOMPARE(f.recorders.recording(), 1);
        QVERIFY(log.contains(QStringLiteral("Cannot invalidate audio engine during recording")));
        f.answer(QStringLiteral("fine"));
        f.release();
        f.pump(3000);
        QCOMPARE(f.app.text, QStringLiteral("Note: fine"));
    }

    void leftoversGoAtStart()
    {
        QTemporaryDir dir;
        for (const char *name : {"stt_A.m4a", "stt_B.m4a", "keep.txt"}) {
            QFile file(dir.filePath(QString::fromLatin1(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        FakeAudioRecorderFactory recorders(dir.path());
        FakeClock clock;
        // Building the service is all it takes: the clock is not advanced here, so the clean-up
        // cannot hang on a delayed warm-up. It has to go by the form of the recordings' names, as
        // other files in the directory must stay.
        SimpleSTTService::Environment e;
        e.recorders = &recorders;
        e.clock = &clock;
        SimpleSTTService service(e);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("keep.txt")});
    }

    void panel_durationText_data()
    {
        QTest::addColumn<double>("seconds");
        QTest::addColumn<QString>("text");
        // Fractions are cut, not rounded: 75.9 becomes 75 whole seconds, 1 minute and 15. Minutes
        // do not roll over into hours, so 3600 gives 60:00.
        QTest::newRow("75.9") << 75.9 << "1:15";
        QTest::newRow("9.5") << 9.5 << "0:09";
        QTest::newRow("an hour") << 3600.0 << "60:00";
        QTest::newRow("zero") << 0.0 << "0:00";
    }
    void panel_durationText()
    {
        QFETCH(double, seconds);
        QFETCH(QString, text);
        QCOMPARE(STTWindowController::formatDuration(seconds), text);
    }

    void panel_followsTheStateAndSurvivesAFade()
    {
        Fixture f;
        // The empty text brings the service back to idle without an insertion, and holding it
        // gives time to look at the panel during transcribing.
        f.transport.hold(HttpResponse::withJson(200, QJsonObject{{QStringLiteral("text"), QString()}}));
        f.press();
        auto first = f.sttPanels().first();
        QCOMPARE(first->size, QSize(180, 44));
        f.release();
        QCOMPARE(f.sttPanels().size(), 1); // transcribing keeps the panel
        QCOMPARE(first->properties.value(QStringLiteral("sttState")).toInt(), 2);
        f.transport.release();
        f.pump(50); // idle: the fade-out begins
        QCOMPARE(f.service->state(), State::idle);
        // The fade sets its target opacity at once, while the panel itself lives on until the fade
        // is over.
        QCOMPARE(first->opacity, 0.0);
        QVERIFY(!first->destroyed);
        // A recording during the fade-out gets a panel of its own, which stays.
        f.press();
        QCOMPARE(f.sttPanels().size(), 2);
        auto second = f.sttPanels().last();
        // Outlasts the fade of the first panel. Its end must destroy just that panel, although the
        // controller is already showing the second.
        f.clock.advance(1000ms);
        QVERIFY(first->destroyed);
        QVERIFY(second->visible);
        QCOMPARE(second->opacity, 1.0);
    }

    void permissionWindow()
    {
        FakeAppWindowFactory windows;
        FakeDesktopOpener opener;
        MicrophonePermissionWindowController controller(&windows, &opener);
        int dismissed = 0;
        controller.show([&] { ++dismissed; });
        // A second show replaces the window together with its callback; the first window is
        // deleted without its callback being run.
        controller.show([&] { ++dismissed; });
        // Closing uses a deferred delete, which needs a return to the event loop. The test does
        // not return there, so it delivers these events by hand before looking at the window
        // pointers.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(windows.created.size(), 2);
        QVERIFY(windows.created.first().isNull());
        QVERIFY(windows.created.last()->visible);
        QCOMPARE(windows.created.last()->options.title, QStringLiteral("Quorvane"));
        QCOMPARE(windows.created.last()->view.toString(), QStringLiteral("qrc:/Quorvane/MicrophonePermissionView.qml"));

        // The title bar's close only closes: nothing runs.
        windows.created.last()->close();
        QCOMPARE(dismissed, 0);
        QCOMPARE(opener.panes.size(), 0);

        controller.show([&] { ++dismissed; });
        controller.openSettingsClicked();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Opening the settings closes the window but does not run the callback; of the ways to
        // close it tried here, only dismissClicked does.
        QCOMPARE(opener.panes, QList<DesktopOpener::SettingsPane>{DesktopOpener::SettingsPane::microphone});
        QVERIFY(!controller.window());
        QVERIFY(windows.created.last().isNull());
        QCOMPARE(dismissed, 0);

        controller.show([&] { ++dismissed; });
        controller.dismissClicked();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!controller.window());
        QCOMPARE(dismissed, 1);
        QCOMPARE(opener.panes.size(), 1);

        // No sound settings program: the window stays and says what to do by hand, and the log says why.
        opener.settingsOpen = false;
        controller.show([&] { ++dismissed; });
        LogCapture logs;
        QSignalSpy byHand(&controller, &MicrophonePermissionWindowController::settingsUnavailableChanged);
        controller.openSettingsClicked();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(controller.window() && controller.window()->isVisible());
        QVERIFY(controller.settingsUnavailable());
        QCOMPARE(byHand.count(), 1);
        QVERIFY(logs.contains(QStringLiteral("No sound settings program could be opened; the window now says how to "
                                            "choose a microphone by hand")));
        QVERIFY(!logs.contains("Opened microphone privacy settings"));
        controller.dismissClicked();
        // Staying open does not lose the callback: dismissing still runs it, once.
        QCOMPARE(dismissed, 2);
        controller.show({}); // a fresh window offers the settings again
        // The flag belongs to one showing of the window; were it kept, a window opened once a
        // settings program can be reached again would still give the manual way.
        QVERIFY(!controller.settingsUnavailable());
    }
};

QTEST_GUILESS_MAIN(TstSttService)
#include "tst_sttservice.moc"
