// The screenshot action of the app model: capture, the permission alert, and the chat's questions,
// on fakes and the fake clock.
#include "AppModelFakes.h"
#include "FakeTextApp.h"
#include "account/TokenStore.h"
#include "ai/AppContextService.h"
#include "ai/AIClient.h"
#include "ai/StyleService.h"
#include "InertHandoffs.h"
#include "app/AppViewModel.h"
#include "app/LoadingIndicatorController.h"
#include "input/AccessibilityService.h"
#include "input/HotkeyService.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeActiveWindow.h"
#include "platform/fake/FakeAlertPresenter.h"
#include "platform/fake/FakeAnalytics.h"
#include "platform/fake/FakeAppWindow.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeHotKeys.h"
#include "platform/fake/FakePreferences.h"
#include "platform/fake/FakeRegionOverlay.h"
#include "platform/fake/FakeScreenCapturePermission.h"
#include "platform/fake/FakeScreenGrabber.h"
#include "platform/fake/FakeSecureStore.h"
#include "platform/fake/FakeSystemSound.h"
#include "screenshot/ScreenshotPromptWindowController.h"
#include "ui/ToastWindowController.h"

#include <QGuiApplication>
#include <QtTest>

using namespace std::chrono_literals;

namespace {

// Answers the image questions after `delay` on the fake clock; the text actions answer at once.
class FakeVision : public AIClientProtocol {
public:
    // One record per image question, taken before the wait, so a question that ends in an error is
    // recorded as well.
    struct Call {
        QString prompt;
        QByteArray image;
        QString mimeType, language, platform;
    };
    FakeClock &clock;
    explicit FakeVision(FakeClock &c) : clock(c) {}
    // Fake time each delayed answer takes; the tests advance the clock by 300ms to let exactly one
    // answer through.
    Clock::Duration delay{300};
    // Looked at after the delay, and it stays set, so every image question fails until a test
    // clears it.
    std::optional<AIClientError> error;
    QList<Call> calls;

    QCoro::Task<QString> improveText(QString, QString, std::optional<WritingStyle>, CancelToken::Ptr cancel) override
    {
        // This text action takes the delay too, which lets a test keep an improve running while an
        // image answer arrives.
        co_await clock.sleep(delay, cancel);
        co_return QStringLiteral("IMPROVED");
    }
    QCoro::Task<QString> translate(QString, QString, std::optional<WritingStyle>, CancelToken::Ptr) override
    {
        co_return QString();
    }
    QCoro::Task<EnhanceResult> enhance(QString, QString, std::optional<WritingStyle>, CancelToken::Ptr) override
    {
        co_return EnhanceResult{};
    }
    QCoro::Task<AskAIResult> askAI(QString, std::optional<QString>, QString, QString, QString, CancelToken::Ptr) override
    {
        co_return AskAIResult{};
    }
    QCoro::Task<AskAIResult> askAIVision(QString prompt, QByteArray image, QString mimeType, QString language,
                                         QString platform, CancelToken::Ptr cancel) override
    {
        calls.append({prompt, image, mimeType, language, platform});
        const QString answer = QStringLiteral("About: ") + prompt;
        co_await clock.sleep(delay, cancel);
        // Thrown only after the wait, so a failure reaches the chat as late as an answer would. A
        // copy is thrown and the scripted error stays in place.
        if (error)
            throw AIClientError(*error);
        co_return AskAIResult{answer, std::nullopt};
    }
};

// Wires the real services, the chat and the model to fakes. Declaration order matters: the
// services take pointers and references to the fakes of the base class and to members above them,
// and the three owners at the end are destroyed first, the model before the chat and the chat
// before the capture service.
struct Fixture : AppModelFakes {
    FakeScreenGrabber grabber;
    FakeRegionOverlayFactory overlays;
    FakeScreenCapturePermission permission;
    FakeAlertPresenter alerts;
    FakeAppWindowFactory windows;
    HotkeyService hotkeyService{&hotKeys, &prefs};
    AccessibilityService accessibility{pasteboard, keys, trust, clock, &window};
    TokenStore tokenStore{&secrets};
    AppContextService contexts{&window};
    StyleService styles{&prefs};
    FakeVision vision{clock};
    UnavailableHandoffs handoffs;
    FakeTextApp app{clock, pasteboard, keys};
    std::unique_ptr<ScreenshotService> screenshots;
    std::unique_ptr<ScreenshotPromptWindowController> chat;
    std::unique_ptr<AppViewModel> model;

    Fixture()
    {
        app.attach();
        app.text = QStringLiteral("hello wrold");
        // The whole text is selected, so an improve replaces all of it and the field then holds
        // just the improved text.
        app.select(0, int(app.text.size()));
        grabber.image = QImage(1280, 800, QImage::Format_RGB32);
        grabber.image.fill(Qt::red);
        ScreenshotService::Environment se;
        // The capture service gets the same permission object as the model below, so one flag in a
        // test steers both.
        se.grabber = &grabber;
        se.overlays = &overlays;
        se.permission = &permission;
        se.mainScreen = [] { return QGuiApplication::primaryScreen(); };
        screenshots = std::make_unique<ScreenshotService>(se);
        ScreenshotPromptWindowController::Environment ce;
        ce.windows = &windows;
        ce.toasts = &toasts;
        ce.clipboard = &accessibility;
        ce.clock = &clock;
        // A fixed area, so the chat's window gets the same bounds whatever screen the test runs
        // on.
        ce.availableArea = [] { return std::optional<QRect>(QRect(0, 0, 1280, 800)); };
        chat = std::make_unique<ScreenshotPromptWindowController>(ce);

        AppViewModel::Services s{&vision, &accessibility, &hotkeyService, &tokenStore, &contexts, &styles};
        AppViewModel::Environment e;
        e.defaults = &prefs;
        e.clock = &clock;
        e.analytics = &analytics;
        e.sound = &sound;
        e.toasts = &toasts;
        e.indicator = &indicator;
        e.textToSpeech = &handoffs;
        e.dictation = &handoffs;
        // The model gets bare pointers; the fixture keeps ownership and must outlive the model's
        // use of them.
        e.screenshots = screenshots.get();
        e.screenshotChat = chat.get();
        e.screenCapture = &permission;
        e.alerts = &alerts;
        model = std::make_unique<AppViewModel>(s, e);
    }

    AppState::Kind state() const { return model->state().kind(); }
    FakeRegionOverlay *overlay() const { return overlays.last(); }
    // The screenshot shortcut, then a drag over the overlay; true once the chat is open.
    bool captureToChat()
    {
        model->handleScreenshotAIShortcut();
        if (!overlay() || !overlay()->shown)
            return false;
        // The drag spans 300 - 100 = 200 by 250 - 100 = 150, the picture size the tests expect
        // later.
        overlay()->drag(QPointF(100, 100), QPointF(300, 250));
        // This waits in real time with the event loop turning and leaves the fake clock alone, so
        // a delay on that clock would never run out here.
        return QTest::qWaitFor([this] { return windows.last() && windows.last()->visible; }, 10000);
    }
    // Message texts in chat order. A question and its answer, or its error, are two entries, so
    // two full exchanges give four.
    QStringList conversation() const
    {
        QStringList out;
        for (const ChatMessage &m : chat->messages())
            out << m.content;
        return out;
    }
    int toastCount() const
    {
        int n = 0;
        // Panels are told apart by the name of their view, so one that shows something else does
        // not count as a toast.
        for (const auto &p : panels.panels)
            n += p->view.toString().contains(QStringLiteral("Toast")) ? 1 : 0;
        return n;
    }
};

} // namespace

// Every test builds its own fixture, and the loop in the close test builds one per round, so no
// state carries over. Fake time moves only through clock.advance(), while QTRY and qWaitFor turn
// the real event loop for queued work; a step that needs both has to do both.
class TstScreenshotFlow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void captureResults_data();
    void captureResults();
    void withoutPermissionTheAlert_data();
    void withoutPermissionTheAlert();
    void questionsGoWithTheSameImage();
    void visionErrorStaysInTheChat();
    void cancelAndTitleBarCloseGoIdle();
    void answerDuringAnotherActionLeavesItAlone();
    void newActionClosesTheOverlay();
    void retakeOpensANewOverlay();
};

void TstScreenshotFlow::captureResults_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("state");
    // Empty or not decides which checks end the test: a quiet return to idle, or the error message
    // with its sound.
    QTest::addColumn<QString>("toast");
    // A finished capture does not go idle: the state stays at capturing while the chat is open
    // with no answer yet.
    QTest::newRow("a region") << "drag" << int(AppState::screenshotCapturing) << "";
    QTest::newRow("escape") << "escape" << int(AppState::idle) << "";
    QTest::newRow("no picture") << "no picture" << int(AppState::error) << "Error";
    QTest::newRow("grab refused") << "grab refused" << int(AppState::error) << "Error";
}

void TstScreenshotFlow::captureResults()
{
    QFETCH(QString, way);
    QFETCH(int, state);
    QFETCH(QString, toast);
    Fixture f;
    // Both failures are set up before the shortcut, since the grab may start inside that call.
    if (way == "no picture")
        f.grabber.image = QImage();
    f.overlays.refuseGrab = way == "grab refused";
    f.model->handleScreenshotAIShortcut();
    // Holds for every row, the failing ones too: the shortcut enters the capturing state before it
    // returns, and a failure shows only later.
    QCOMPARE(f.state(), AppState::screenshotCapturing);
    if (way == "drag")
        f.overlay()->drag(QPointF(100, 100), QPointF(300, 250));
    else if (way == "escape")
        Q_EMIT f.overlay()->escapePressed();
    QTRY_COMPARE(int(f.state()), state);
    // For the drag row the state already matches at the line above, so this is the real wait for
    // the chat window. The state is compared again below to show that opening the window did not
    // change it.
    QTRY_COMPARE(f.windows.created.size(), way == "drag" ? 1 : 0);
    QVERIFY(f.overlays.allClosed());
    QCOMPARE(int(f.state()), state);
    if (way == "drag") {
        QCOMPARE(f.chat->currentImage().size(), QSize(200, 150));
    } else if (toast.isEmpty()) {
        // Escape is the user's own choice, so it ends without toast or sound.
        QCOMPARE(f.toastCount(), 0);
        QVERIFY(f.sound.played.isEmpty());
    } else {
        QVERIFY(f.model->state().message().startsWith(QStringLiteral("Capture failed: ")));
        QCOMPARE(f.sound.played, QStringList{"Basso"});
        // The error state ends by itself on the fake clock; five seconds are enough to see it back
        // at idle.
        f.clock.advance(5s);
        QCOMPARE(f.state(), AppState::idle);
    }
}

void TstScreenshotFlow::withoutPermissionTheAlert_data()
{
    // Index into the alert's buttons: 0 is the one that opens the settings, 1 is Cancel.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("settingsOpened");
    QTest::newRow("open settings") << 0 << 1;
    QTest::newRow("cancel") << 1 << 0;
}

void TstScreenshotFlow::withoutPermissionTheAlert()
{
    QFETCH(int, button);
    QFETCH(int, settingsOpened);
    Fixture f;
    f.permission.granted = false;
    // Keeps the alert open until choose() answers it, so the state in between can be checked.
    f.alerts.hold = true;
    f.model->handleScreenshotAIShortcut();
    QTRY_COMPARE(f.alerts.open, 1);
    // The permission is asked for once, and its refusal stops the flow before an overlay is made
    // or the screen is grabbed.
    QCOMPARE(f.permission.requests, 1);
    QVERIFY(f.overlays.created.isEmpty());
    QCOMPARE(f.grabber.grabs, 0);
    const Alert alert = f.alerts.shown.first();
    QCOMPARE(alert.message, QStringLiteral("Screen Recording Permission Required"));
    QCOMPARE(alert.informativeText, QStringLiteral("Screenshot AI needs to capture your screen, which this session "
                                                   "does not allow. Log in to an X11 (Xorg) session and try again."));
    QCOMPARE(alert.buttons, (QStringList{"Choose Another Session", "Cancel"})); // the platform's words
    // The action counts as running while the alert waits; either button then brings it to idle,
    // and only the first opens the settings.
    QCOMPARE(f.state(), AppState::screenshotCapturing);
    f.alerts.choose(button);
    QTRY_COMPARE(f.state(), AppState::idle);
    QCOMPARE(f.permission.settingsOpened, settingsOpened);
    QCOMPARE(f.toastCount(), 0);
}

void TstScreenshotFlow::questionsGoWithTheSameImage()
{
    Fixture f;
    // Two languages are chosen to show which one is sent: the first, so the calls below carry
    // French and not German.
    f.model->setSelectedLanguages(Languages::fromIds({"fr", "de"}));
    QVERIFY(f.captureToChat());
    QCOMPARE(f.state(), AppState::screenshotCapturing);

    QVERIFY(f.chat->ask(QStringLiteral("What colour?")));
    QCOMPARE(f.state(), AppState::screenshotCapturing);
    f.clock.advance(300ms);
    QTRY_COMPARE(f.conversation(), (QStringList{"What colour?", "About: What colour?"}));
    // Compared without waiting: once the answer is in the conversation the state must already be
    // idle. The clipboard copy may come later and gets its own wait.
    QCOMPARE(f.state(), AppState::idle);
    QCOMPARE(f.sound.played, QStringList{"Glass"});
    QTRY_COMPARE(f.pasteboard.string(), std::optional<QString>("About: What colour?"));

    QVERIFY(f.chat->send(QStringLiteral("And the shape?")));
    f.clock.advance(300ms);
    QTRY_COMPARE(f.conversation().size(), 4);
    // Exactly one request per question, so the loop below checks the first question and the
    // follow-up alike.
    QCOMPARE(f.vision.calls.size(), 2);
    for (const FakeVision::Call &c : f.vision.calls) {
        QCOMPARE(c.mimeType, QStringLiteral("image/png"));
        QCOMPARE(c.language, QStringLiteral("French"));
        QCOMPARE(c.platform, QStringLiteral("macos"));
        QImage sent;
        // Decoding the bytes proves they are a real PNG of the dragged region, 200 by 150, and not
        // the whole 1280 by 800 grab.
        QVERIFY(sent.loadFromData(c.image, "PNG"));
        QCOMPARE(sent.size(), QSize(200, 150));
    }
    // One encoding for the whole chat, and only the new question each time.
    QCOMPARE(f.vision.calls[0].image, f.vision.calls[1].image);
    QCOMPARE(f.vision.calls[1].prompt, QStringLiteral("And the shape?"));
    QCOMPARE(f.sound.played, (QStringList{"Glass", "Glass"}));
}

void TstScreenshotFlow::visionErrorStaysInTheChat()
{
    Fixture f;
    f.vision.error = AIClientError::withMessage(AIClientError::serverError, QStringLiteral("busy"));
    QVERIFY(f.captureToChat());
    f.chat->ask(QStringLiteral("q"));
    f.clock.advance(300ms);
    // The question stays and the error takes the answer's place, which makes two entries.
    QTRY_COMPARE(f.conversation().size(), 2);
    QVERIFY(f.conversation().last().startsWith(QStringLiteral("Error: ")));
    // The failure belongs to the chat alone: the model goes idle rather than into its error state,
    // with no toast, no sound and nothing copied.
    QCOMPARE(f.state(), AppState::idle);
    QCOMPARE(f.toastCount(), 0);
    QVERIFY(f.sound.played.isEmpty());
    QVERIFY(!f.pasteboard.string());
}

void TstScreenshotFlow::cancelAndTitleBarCloseGoIdle()
{
    for (const bool titleBar : {false, true}) {
        Fixture f;
        QVERIFY(f.captureToChat());
        f.chat->ask(QStringLiteral("q"));
        if (titleBar)
            f.windows.last()->close();
        else
            f.chat->cancel();
        // Checked before the clock moves, so leaving the chat frees the model at once although the
        // question is still out.
        QCOMPARE(f.state(), AppState::idle);
        // The answer still comes to the chat, and to the clipboard.
        f.clock.advance(300ms);
        QTRY_COMPARE(f.pasteboard.string(), std::optional<QString>("About: q"));
        QCOMPARE(f.conversation().size(), 2);
    }
}

void TstScreenshotFlow::answerDuringAnotherActionLeavesItAlone()
{
    Fixture f;
    QVERIFY(f.captureToChat());
    f.chat->ask(QStringLiteral("q"));
    // An improve starts while the question is out and is still running when the answer comes.
    f.model->handleTextImprovementShortcut();
    // The question and the improve start at the same fake time. The answer is due after 150 + 150
    // = 300ms, while the improve has its own steps around its request and ends later.
    f.clock.advance(150ms);
    QVERIFY(f.state() != AppState::idle);
    f.clock.advance(150ms);
    QTRY_COMPARE(f.conversation().size(), 2);
    QVERIFY(f.state() != AppState::idle);
    // The late answer must not play its success sound over the running improve.
    QVERIFY(!f.sound.played.contains(QStringLiteral("Glass")));
    // Small steps with the event loop turned between them, because each stage of the improve may
    // set its next timer only after queued work has run. The bound is 200 x 20ms = 4s of fake
    // time, so a stuck improve fails the compare below instead of hanging.
    for (int i = 0; i < 200 && f.state() != AppState::success; ++i) {
        f.clock.advance(20ms);
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.state(), AppState::success);
    // The answer's copy did not end up in the user's text.
    QCOMPARE(f.app.text, QStringLiteral("IMPROVED"));
}

void TstScreenshotFlow::newActionClosesTheOverlay()
{
    Fixture f;
    f.model->handleScreenshotAIShortcut();
    FakeRegionOverlay *first = f.overlay();
    QVERIFY(first && first->grabbing);
    // A second screenshot: the first overlay goes, a new one comes.
    f.model->handleScreenshotAIShortcut();
    // No event loop turn lies between the shortcut and this check: the old overlay must be hidden
    // and its grab released before the call returns.
    QVERIFY(!first->shown && !first->grabbing);
    QVERIFY(f.overlay() != first && f.overlay()->shown);
    // An improve: the overlay goes and the improve runs to its end.
    f.model->handleTextImprovementShortcut();
    QVERIFY(f.overlays.allClosed());
    for (int i = 0; i < 200 && f.state() != AppState::success; ++i) {
        f.clock.advance(20ms);
        QCoreApplication::processEvents();
    }
    QCOMPARE(f.state(), AppState::success);
    // Neither abandoned capture may open a chat window afterwards.
    QVERIFY(f.windows.created.isEmpty());
}

void TstScreenshotFlow::retakeOpensANewOverlay()
{
    Fixture f;
    QVERIFY(f.captureToChat());
    // Counted before the retake, so the check below asks for exactly one more overlay.
    const int overlays = int(f.overlays.created.size());
    f.chat->retake();
    // The old chat window is gone as soon as retake() returns, while the new overlay may take some
    // turns of the event loop and is waited for.
    QVERIFY(!f.chat->window());
    QTRY_COMPARE(int(f.overlays.created.size()), overlays + 1);
    QVERIFY(f.overlay()->shown);
    QCOMPARE(f.state(), AppState::screenshotCapturing);
}

QTEST_MAIN(TstScreenshotFlow)
#include "tst_screenshotflow.moc"
