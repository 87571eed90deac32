// The read-aloud views over a coordinator on fakes: the player's presenter and window controller,
// the player view and the Voice page offscreen (any QML warning fails), and the interactive panel.
#include "LogCapture.h"
#include "PaletteCheck.h"
#include "QuickViews.h"
#include "TTSRig.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/fake/FakeAppWindow.h"
#include "platform/linux/QuickFloatingPanel.h"
#include "screenshot/ScreenshotPromptWindowController.h"
#include "speech/tts/TTSPlayerWindowController.h"
#include "speech/tts/VoiceContentModel.h"

#include <QFontMetricsF>
#include <QJsonDocument>
#include <QPainter>
#include <QtMath>
#include <QJsonObject>
using namespace std::chrono_literals;
using QuickViews::click;
using QuickViews::load;

namespace {

// Drives the player's presenter, its window controller and the QML views against one rig of fakes
// that is rebuilt for each test. startReading() brings the coordinator to `playing`, moveTo()
// shifts the state machine on from there, and the tests read the outcome from presenter getters,
// QML item properties, fake panels or stored preferences. Playback and fades pass only when the
// rig's clock is advanced, while QTRY_ checks wait for bindings and layout to catch up.
// Presenters, controllers and views are locals of a test, so they are gone before cleanup()
// destroys the rig they point into.
QQuickItem *findIn(QQuickItem *item, const QString &name)
{
    return QuickViews::find(item, name);
}

// Reads the settings back from the preferences and not from the coordinator, so a test sees what
// was really saved. With nothing stored, the empty bytes parse to a null document and the result
// is an empty object, in which contains() is false for any key.
QJsonObject storedSettings(const FakePreferences &defaults)
{
    return QJsonDocument::fromJson(defaults.dataValue(QString::fromLatin1(TTSSettings::preferencesKey)).value_or(QByteArray()))
        .object();
}

// `seconds` is the length the player shows for the text, so 125 appears as 2:05. It does not
// change the fake cloud audio, which lasts 2 s: one second of playing is one half, shown as 1:02.
ProcessedText article(const QString &text, qint64 seconds)
{
    return ProcessedText::single(text, QStringLiteral("en"), {}, 5, seconds);
}

} // namespace

// Qt Test runs init() and cleanup() around every row of a data-driven test as well, so no row sees
// the state machine, settings or preferences that another one left.
class TstTtsViews : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup() { m_rig.reset(); }

    void playerByState_data();
    void playerByState();
    void playPauseActsOnlyWhilePlayingOrPaused();
    void times_data();
    void times();
    void modeSwitch_data();
    void modeSwitch();
    void badge_data();
    void badge();
    void skips();

    void placement_data();
    void placement();
    void showAndHide();
    void panelStaysAfterTheReadingEnds();

    void playerView();
    void playerIgnoresADarkPalette();
    void playerColours_data();
    void playerColours();
    void interactivePanel();
    void screenshotChatKeepsClearOfThePlayer_data();
    void screenshotChatKeepsClearOfThePlayer();

    void listenIn();
    void modeRows();
    void voiceRows();
    void preview();

private:
    // A reading that has reached `playing`, on the cloud or the on-device voice.
    void startReading(bool onDevice);
    // Moves the state machine to c from `playing`, without touching the output.
    void moveTo(TTSState::Case c);

    // The coordinator with its fakes, preferences and clock. Tests hand raw pointers to its parts
    // to presenters and controllers, so it must not be replaced in the middle of a test.
    std::unique_ptr<TTSRig> m_rig;
};

void TstTtsViews::init()
{
    // Qt Test forgets these patterns after each test function, so they are set here every time,
    // and before any view is loaded. The expression matches a warning that names either the
    // module's resource path or a .qml file.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    m_rig = std::make_unique<TTSRig>();
    m_rig->build();
}

// With false the settings are left as they are, so it counts on the rig's default provider and
// does not switch back after an earlier call with true. A failed check leaves only this helper;
// the calling test runs on with the failure recorded.
void TstTtsViews::startReading(bool onDevice)
{
    TTSRig &r = *m_rig;
    if (onDevice) {
        TTSSettings s;
        s.selectedProvider = TTSProvider::onDevice;
        r.coordinator->setSettings(s);
    }
    r.coordinator->speakSelectedText();
    r.settle();
    QCOMPARE(r.stateCase(), TTSState::playing);
    // Without this check a reading that took the other voice would still reach `playing`, and the
    // on-device rows would test the cloud path.
    QCOMPARE(r.coordinator->isUsingOnDeviceTTS(), onDevice);
}

// Expects a reading in `playing`. Paused goes through the coordinator, so the output really
// pauses; buffering and error are set on the state machine alone. The earlier states are reached
// by going back to idle and walking forward.
void TstTtsViews::moveTo(TTSState::Case c)
{
    TTSStateManager &m = m_rig->coordinator->stateManager();
    switch (c) {
    case TTSState::playing: return;
    case TTSState::paused: m_rig->coordinator->pause(); return;
    case TTSState::buffering: m.transition(TTSState::make(TTSState::buffering)); return;
    // This error's message is the "Processing timeout" that the error row of the table expects as
    // its status.
    case TTSState::error: m.setError(TTSError(TTSError::preprocessingTimeout)); return;
    default: break;
    }
    m.reset();
    // One transition at a time, in the order a reading takes, stopping at c. For preprocessing
    // that is idle, capturingText, preprocessing; for idle the loop returns before its first step.
    // The current text survives the reset, which is why a title still shows in idle.
    for (auto step : {TTSState::capturingText, TTSState::preprocessing, TTSState::synthesizing}) {
        if (c == TTSState::idle)
            return;
        m.transition(TTSState::make(step));
        if (step == c)
            return;
    }
}

// ---- presenter --------------------------------------------------------------------------------

void TstTtsViews::playerByState_data()
{
    // The columns are matched by name in playerByState(), through QFETCH and QTEST, so a renamed
    // column has to be renamed there too. The state travels as an int and is cast back.
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("onDevice");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("statusSymbol");
    QTest::addColumn<QColor>("bar");
    QTest::addColumn<bool>("restart");
    QTest::addColumn<bool>("skip");
    QTest::addColumn<bool>("playPause");
    QTest::addColumn<bool>("busy");
    QTest::addColumn<QString>("playPauseSymbol");

    const QColor accent = TTSPlayerPresenter::accent(), orange = TTSPlayerPresenter::orange(),
                 red = TTSPlayerPresenter::red();
    struct Row {
        const char *name;
        TTSState::Case state;
        QString header, status, symbol;
        QColor bar;
        bool restart, skip, playPause, busy;
        QString playPauseSymbol;
    };
    // Enabled and busy are separate: in the three preparing states the play/pause button is
    // enabled and shows itself busy, while in buffering it is neither enabled nor busy. Idle and
    // error have no header and no enabled controls.
    const QList<Row> rows{
        {"idle", TTSState::idle, "none", "Ready", "", accent, false, false, false, false, "play.fill"},
        {"capturingText", TTSState::capturingText, "status", "Capturing text...", "", accent, true, true, true, true, "play.fill"},
        {"preprocessing", TTSState::preprocessing, "status", "Processing text...", "", orange, true, true, true, true, "play.fill"},
        {"synthesizing", TTSState::synthesizing, "status", "Generating audio...", "", orange, true, true, true, true, "play.fill"},
        {"buffering", TTSState::buffering, "status", "Buffering...", "ellipsis", accent, true, true, false, false, "play.fill"},
        {"playing", TTSState::playing, "status", "Playing", "pause.fill", accent, true, true, true, false, "pause.fill"},
        {"paused", TTSState::paused, "status", "Paused", "play.fill", accent, true, true, true, false, "play.fill"},
        {"error", TTSState::error, "none", "Processing timeout", "", red, false, false, false, false, "play.fill"},
    };
    for (const Row &r : rows) {
        // Eight states with two voices make sixteen rows. The voice changes one expectation only:
        // skipping is expected from r.skip on the cloud voice and is off in every state on the
        // on-device one.
        for (bool onDevice : {false, true}) {
            QTest::addRow("%s, %s", r.name, onDevice ? "on-device" : "cloud")
                << int(r.state) << onDevice << r.header << r.status << r.symbol << r.bar << r.restart
                << (r.skip && !onDevice) << r.playPause << r.busy << r.playPauseSymbol;
        }
    }
}

void TstTtsViews::playerByState()
{
    QFETCH(int, state);
    QFETCH(bool, onDevice);
    startReading(onDevice);
    moveTo(TTSState::Case(state));
    // Makes sure moveTo() arrived, since a transition that did not happen would otherwise show up
    // as a wrong label or colour.
    QCOMPARE(int(m_rig->stateCase()), state);
    // Built after the state is reached, so the first values cannot depend on having seen the
    // change. The same presenter is kept for the second reading below and there has to follow it.
    // The empty second argument is the close callback, which this test does not need.
    TTSPlayerPresenter p(m_rig->coordinator.get(), {});
    QTEST(p.header(), "header");
    QTEST(p.statusText(), "status");
    QTEST(p.statusSymbol(), "statusSymbol");
    QTEST(p.barColor(), "bar");
    QTEST(p.restartEnabled(), "restart");
    QTEST(p.skipEnabled(), "skip");
    QTEST(p.playPauseEnabled(), "playPause");
    QTEST(p.playPauseBusy(), "busy");
    // One column serves two getters: the status row and the button have to be busy together.
    QTEST(p.statusBusy(), "busy");
    QTEST(p.playPauseSymbol(), "playPauseSymbol");
    if (p.statusSymbol() == QLatin1String("pause.fill"))
        QCOMPARE(p.statusSymbolColor(), TTSPlayerPresenter::green());
    if (p.statusSymbol() == QLatin1String("play.fill"))
        QCOMPARE(p.statusSymbolColor(), TTSPlayerPresenter::orange());

    // A title replaces the status row in every state.
    m_rig->preprocessor->answer = [](const auto &c) {
        ProcessedText t = article(c.text, 4);
        t.articleTitle = QStringLiteral("On Cats");
        return t;
    };
    // The new answer counts only for a reading that starts after it was set, so the text is read
    // again and moved to the same state.
    startReading(onDevice);
    moveTo(TTSState::Case(state));
    QCOMPARE(p.header(), QStringLiteral("title"));
    QCOMPARE(p.title(), QStringLiteral("On Cats"));
}

void TstTtsViews::playPauseActsOnlyWhilePlayingOrPaused()
{
    startReading(false);
    TTSPlayerPresenter p(m_rig->coordinator.get(), {});
    p.playPause();
    QCOMPARE(m_rig->stateCase(), TTSState::paused);
    QVERIFY(!m_rig->playerOutput->isPlaying());
    p.playPause();
    QCOMPARE(m_rig->stateCase(), TTSState::playing);
    // The table in playerByState_data() has the button enabled in this state, so it is playPause()
    // itself that must ignore the press.
    moveTo(TTSState::synthesizing);
    p.playPause();
    QCOMPARE(m_rig->stateCase(), TTSState::synthesizing);

    // Speed chips apply at once.
    QSignalSpy changed(&p, &TTSPlayerPresenter::changed);
    // The argument is an index into speedLabels(): 3 is "1.5x", which the coordinator calls
    // `faster` and the audio player holds as 1.5.
    p.selectSpeed(3);
    QCOMPARE(m_rig->coordinator->playbackSpeed(), TTSPlaybackSpeed::faster);
    QCOMPARE(m_rig->coordinator->audioPlayer()->playbackSpeed(), 1.5f);
    QCOMPARE(p.selectedSpeed(), 3);
    QVERIFY(!changed.isEmpty());
    QCOMPARE(TTSPlayerPresenter::speedLabels(), (QStringList{"0.75x", "1x", "1.25x", "1.5x", "2x"}));
}

void TstTtsViews::times_data()
{
    QTest::addColumn<bool>("hasText");
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("runToEnd");
    QTest::addColumn<QString>("elapsed");
    QTest::addColumn<QString>("total");
    // One half of 125 s is 62.5 s; the fraction is dropped, giving 1:02 and not 1:03.
    QTest::newRow("125 s at one half") << true << 0.5 << false << "1:02" << "2:05";
    QTest::newRow("no text") << false << 0.0 << false << "0:00" << "0:00";
    QTest::newRow("finished") << true << 0.0 << true << "2:05" << "2:05";
}

void TstTtsViews::times()
{
    QFETCH(bool, hasText);
    QFETCH(double, progress);
    QFETCH(bool, runToEnd);
    TTSRig &r = *m_rig;
    // Built before there is any text, so the row without text checks a fresh presenter and the
    // others check that it picks up the new reading.
    TTSPlayerPresenter p(r.coordinator.get(), {});
    if (hasText) {
        r.preprocessor->answer = [](const auto &c) { return article(c.text, 125); };
        startReading(false);
        // Sets the fraction directly, without moving the clock, so the result depends on the
        // text's length and not on the length of the audio.
        r.coordinator->setProgress(progress);
    }
    if (runToEnd) {
        // Longer than the 2 s of audio, so the reading finishes and the coordinator returns to
        // idle. The elapsed time must then equal the total and not fall back to 0:00.
        r.clock.advance(3s);
        r.settle();
        // The bar stays full, the text stays, and only the switch reads it again.
        QCOMPARE(r.stateCase(), TTSState::idle);
        QCOMPARE(p.progress(), 1.0);
        QCOMPARE(p.header(), QStringLiteral("none"));
        QVERIFY(!p.restartEnabled() && !p.playPauseEnabled());
    }
    QTEST(p.elapsedText(), "elapsed");
    QTEST(p.totalText(), "total");
}

void TstTtsViews::modeSwitch_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("withText");
    // The switch has two targets only: full goes to summary, and both summary and podcast go to
    // full. The rows without text check that the mode changes although there is nothing to read
    // again.
    for (bool withText : {true, false}) {
        const char *suffix = withText ? "while reading" : "no text";
        QTest::addRow("full, %s", suffix) << "full" << "summary" << "Switch to Summary mode" << withText;
        QTest::addRow("summary, %s", suffix) << "summary" << "full" << "Switch to Full Text mode" << withText;
        QTest::addRow("podcast, %s", suffix) << "podcast" << "full" << "Switch to Full Text mode" << withText;
    }
}

void TstTtsViews::modeSwitch()
{
    QFETCH(QString, mode);
    QFETCH(QString, target);
    QFETCH(bool, withText);
    TTSRig &r = *m_rig;
    r.coordinator->setCurrentModeName(mode);
    TTSPlayerPresenter p(r.coordinator.get(), {});
    QTEST(p.switchToolTip(), "tip");
    // The label is derived from the raw mode name. The dereference needs a known name, which holds
    // for the three used in the table.
    QCOMPARE(p.modeLabel(), TTSModes::label(*TTSModes::fromRawValue(mode)) + QStringLiteral(" Mode"));
    if (withText) {
        startReading(false);
        r.preprocessor->gate.hold = true; // the new reading waits, so what the switch did shows
    }
    // Taken after startReading(), which has already called the preprocessor once when there is
    // text, so only calls caused by the switch count.
    const int calls = int(r.preprocessor->calls.size());
    p.switchMode();
    QCOMPARE(r.coordinator->currentModeName(), target);
    // The mode is stored in the preferences by its raw name, with or without a reading.
    QCOMPARE(r.defaults.stringValue(QString::fromLatin1(TTSCoordinator::currentModeKey)), std::optional<QString>(target));
    // The old text is dropped at once and the sound stops. With the gate held the new text has not
    // arrived, so there is none yet.
    QVERIFY(!r.coordinator->hasCurrentText());
    QVERIFY(!r.playerOutput->isPlaying());
    if (!withText) {
        // With nothing read there is nothing to repeat: the switch must not start a capture or a
        // reading.
        QCOMPARE(r.preprocessor->calls.size(), calls);
        QCOMPARE(r.stateCase(), TTSState::idle);
        return;
    }
    // The same text again, in the new mode, without a second capture.
    QCOMPARE(r.preprocessor->calls.size(), calls + 1);
    QCOMPARE(r.preprocessor->calls.last().text, r.selection);
    QCOMPARE(TTSModes::rawValue(r.preprocessor->calls.last().mode), target);
    QCOMPARE(r.captures, 1);
    QCOMPARE(r.stateCase(), TTSState::preprocessing);
    // The held reading ends here, not in a suspended frame nobody resumes.
    r.coordinator->stop();
    QTRY_COMPARE(r.preprocessor->gate.waiting, 0);
}

void TstTtsViews::badge_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("translated");
    QTest::addColumn<QString>("badge");
    // A language on the app's list appears under its own name; one outside it, such as ko, falls
    // back to its code in capitals. Without a translation or a source language there is no badge.
    QTest::newRow("it to en") << "it" << true << "Italiano → English";
    QTest::newRow("outside the list") << "ko" << true << "KO → English";
    QTest::newRow("not translated") << "it" << false << "";
    QTest::newRow("no source language") << "" << true << "";
}

void TstTtsViews::badge()
{
    QFETCH(QString, source);
    QFETCH(bool, translated);
    // Captured by value, as the rig keeps this function and calls it later, from within the
    // reading.
    m_rig->preprocessor->answer = [=](const auto &c) {
        ProcessedText t = article(c.text, 4);
        t.wasTranslated = translated;
        // An empty column leaves the field untouched, so the row stands for a text whose source
        // language was never set.
        if (!source.isEmpty())
            t.sourceLanguage = source;
        return t;
    };
    startReading(false);
    TTSPlayerPresenter p(m_rig->coordinator.get(), {});
    QTEST(p.badgeText(), "badge");
}

void TstTtsViews::skips()
{
    TTSRig &r = *m_rig;
    TTSPlayerPresenter p(r.coordinator.get(), {});
    LogCapture log;
    // 2 s of cloud audio, 1.5 s in: forward stops at the end and the bar follows; back goes to 0.
    startReading(false);
    r.clock.advance(1500ms);
    p.skipForward();
    // Both the player and the presenter are asked, because the bar has to move with the skip
    // itself and not wait for the next progress tick.
    QCOMPARE(r.coordinator->audioPlayer()->progress(), 1.0);
    QCOMPARE(p.progress(), 1.0);
    QVERIFY(log.contains(QStringLiteral("Skipped forward 10s")));
    p.skipBackward();
    QCOMPARE(p.progress(), 0.0);
    QVERIFY(log.contains(QStringLiteral("Skipped backward 10s")));

    // The on-device voice cannot skip.
    startReading(true);
    r.clock.advance(300ms);
    const double before = p.progress();
    // The cloud skips above logged the same words, so the log has to be emptied before their
    // absence means anything.
    log.clear();
    p.skipForward();
    p.skipBackward();
    QCOMPARE(p.progress(), before);
    QVERIFY(log.messages().filter(QStringLiteral("Skipped")).isEmpty());
}

// ---- window controller ------------------------------------------------------------------------

void TstTtsViews::placement_data()
{
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QPoint>("position");
    // The position is the right edge less 320 for the card and 20 for the margin, and the top edge
    // plus 20. For the first row that is 0 + 1440 - 340 = 1100; for the second, 1440 + 1920 - 340
    // = 3020. The third shows that the area's own top counts: 24 + 20 = 44.
    QTest::newRow("whole screen") << QRect(0, 0, 1440, 875) << QPoint(1100, 20);
    QTest::newRow("second screen on the right") << QRect(1440, 0, 1920, 1050) << QPoint(3020, 20);
    QTest::newRow("top panel") << QRect(0, 24, 1440, 851) << QPoint(1100, 44);
}

// Checks the calculation by itself first, then that show() really puts the panel there for the
// working area the factory reports.
void TstTtsViews::placement()
{
    QFETCH(QRect, available);
    QFETCH(QPoint, position);
    QCOMPARE(TTSPlayerWindowController::positionTopRight(available), position);
    FakeFloatingPanelFactory panels;
    panels.workingArea = available;
    TTSPlayerWindowController controller(&panels, &m_rig->clock, m_rig->coordinator.get());
    controller.show();
    QCOMPARE(panels.last()->position, position);
}

void TstTtsViews::showAndHide()
{
    FakeFloatingPanelFactory panels;
    TTSPlayerWindowController controller(&panels, &m_rig->clock, m_rig->coordinator.get());
    QCOMPARE(panels.panels.size(), 1);
    // The controller makes its panel in its constructor, so the factory has it before the first
    // show, and every later check in this test watches this same panel.
    const auto panel = panels.last();
    QVERIFY(panel->interactive);
    QCOMPARE(panel->view, QUrl("qrc:/Quorvane/TTSPlayerView.qml"));
    QCOMPARE(panel->properties.value("player").value<QObject *>(), controller.presenter());
    QVERIFY(!panel->visible); // built hidden

    controller.show();
    QVERIFY(panel->visible);
    QCOMPARE(panel->opacity, 1.0);
    QCOMPARE(panel->lastFade, 200ms);
    QCOMPARE(panel->lastEasing, FloatingPanel::Easing::EaseOut);

    // A second show brings a dragged panel back to the corner and fades in again.
    static_cast<FakeFloatingPanel *>(controller.panel())->drag({-300, 200});
    controller.show();
    QCOMPARE(panel->position, QPoint(1100, 20));
    QCOMPARE(panel->shows, 2);
    QCOMPARE(panel->lastFade, 200ms);

    // Close: the reading stops, the panel fades out over 0.15 s, then leaves the screen, kept.
    startReading(false);
    // Goes through the presenter, as the close button does; its callback leads back to the
    // controller, which hides the panel.
    controller.presenter()->close();
    QCOMPARE(m_rig->stateCase(), TTSState::idle);
    QVERIFY(!m_rig->coordinator->hasCurrentText());
    QCOMPARE(panel->opacity, 0.0);
    QCOMPARE(panel->lastFade, 150ms);
    QCOMPARE(panel->lastEasing, FloatingPanel::Easing::EaseIn);
    // Just short of the 150 ms fade: the panel is transparent but still on screen. One more
    // millisecond takes it off.
    m_rig->clock.advance(149ms);
    QVERIFY(panel->visible);
    m_rig->clock.advance(1ms);
    QVERIFY(!panel->visible);
    QVERIFY(!panel->destroyed);

    // A show during the fade-out keeps the panel up.
    controller.hide();
    m_rig->clock.advance(100ms);
    controller.show();
    m_rig->clock.advance(1s);
    QVERIFY(panel->visible);
    QCOMPARE(panel->opacity, 1.0);
    // Shown, dragged, closed and shown again, it is still the one panel made in the constructor.
    QCOMPARE(panels.panels.size(), 1);
}

void TstTtsViews::panelStaysAfterTheReadingEnds()
{
    FakeFloatingPanelFactory panels;
    TTSPlayerWindowController controller(&panels, &m_rig->clock, m_rig->coordinator.get());
    controller.show();
    startReading(false);
    // Well past the 2 s of audio, so the reading has ended by itself. Reaching idle must not hide
    // the panel; it stays until it is closed.
    m_rig->clock.advance(5s);
    m_rig->settle();
    QCOMPARE(m_rig->stateCase(), TTSState::idle);
    QVERIFY(panels.last()->visible);
}

// ---- views ------------------------------------------------------------------------------------

void TstTtsViews::playerIgnoresADarkPalette()
{
    TTSPlayerPresenter p(m_rig->coordinator.get(), [] {});
    auto view = load("TTSPlayerView", {{"player", QVariant::fromValue<QObject *>(&p)}}, {352, 300});
    QVERIFY(view);
    // Draws the same view twice, once with a dark palette forced on it, and compares the pictures
    // pixel by pixel. The null check matters because two null images are equal and would pass.
    const PaletteCheck::Shots shots = PaletteCheck::shoot([&] { return view->grabWindow(); });
    QVERIFY(!shots.light.isNull());
    QVERIFY(shots.darkForced == shots.light);
}

void TstTtsViews::playerView()
{
    TTSRig &r = *m_rig;
    int closes = 0;
    // The callback stands in for the window controller, so the test can count how often close
    // reaches it.
    TTSPlayerPresenter p(r.coordinator.get(), [&] { ++closes; });
    // 352 is the card's 320 with a margin of 16 on both sides.
    auto view = load("TTSPlayerView", {{"player", QVariant::fromValue<QObject *>(&p)}}, {352, 300});
    QVERIFY(view);
    QQuickItem *root = view->rootObject();
    QQuickItem *card = findIn(root, "card");
    QCOMPARE(card->width(), 320.0);
    // Nothing read yet: an empty header, yet every row fits in the card.
    const qreal emptyHeight = card->height();
    QVERIFY2(emptyHeight > 190 && emptyHeight < 230, qPrintable(QString::number(emptyHeight)));
    QVERIFY(!findIn(root, "statusRow")->isVisible() && !findIn(root, "titleText")->isVisible());
    QVERIFY(!findIn(root, "restartButton")->isEnabled());
    QCOMPARE(findIn(root, "restartButton")->opacity(), 0.4);
    QCOMPARE(findIn(root, "elapsedText")->property("text").toString(), QStringLiteral("0:00"));
    QCOMPARE(findIn(root, "barFill")->width(), 0.0);

    // A translated article: title and badge make the card taller; the panel follows its implicit height.
    r.preprocessor->answer = [](const auto &c) {
        ProcessedText t = article(c.text, 125);
        t.articleTitle = QStringLiteral("A title long enough to take two lines of the player's header text");
        t.wasTranslated = true;
        t.sourceLanguage = QStringLiteral("it");
        return t;
    };
    startReading(false);
    QTRY_VERIFY(findIn(root, "titleText")->isVisible());
    QCOMPARE(findIn(root, "badgeText")->property("text").toString(), QStringLiteral("Italiano → English"));
    QTRY_VERIFY(root->implicitHeight() > emptyHeight + 50);
    // No more than two lines of title and the badge, each with its spacing, in the system font's lines.
    const qreal titleLine = QFontMetricsF(findIn(root, "titleText")->property("font").value<QFont>()).lineSpacing();
    const qreal grown = card->implicitHeight() - emptyHeight;
    // Two and a half title lines leave room for two but not for a third. The badge's height and
    // two spacings of 14 make up the rest. Measuring in the font's own line spacing keeps the
    // bound valid for whatever system font is installed.
    QVERIFY2(grown < 2.5 * titleLine + findIn(root, "badge")->height() + 2 * 14,
             qPrintable(QStringLiteral("%1 taller, title lines of %2").arg(grown).arg(titleLine)));

    click(*view, findIn(root, "playPauseButton"));
    QCOMPARE(r.stateCase(), TTSState::paused);
    r.clock.advance(500ms); // paused: nothing moves
    click(*view, findIn(root, "playPauseButton"));
    QCOMPARE(r.stateCase(), TTSState::playing);
    r.clock.advance(1000ms);
    // 1 s of the 2 s of audio fills half of the track. The half second spent paused above would
    // make it three quarters if it counted.
    QTRY_COMPARE(findIn(root, "barFill")->width(), findIn(root, "barFill")->parentItem()->width() * 0.5);
    QCOMPARE(findIn(root, "elapsedText")->property("text").toString(), QStringLiteral("1:02"));
    click(*view, findIn(root, "speedChip3"));
    QCOMPARE(r.coordinator->playbackSpeed(), TTSPlaybackSpeed::faster);
    QCOMPARE(findIn(root, "speedChip3")->property("color").value<QColor>(), TTSPlayerPresenter::accent());

    click(*view, findIn(root, "switchButton"));
    QCOMPARE(r.coordinator->currentMode(), TTSMode::summary);
    QCOMPARE(findIn(root, "modeLabel")->property("text").toString(), QStringLiteral("Summary Mode"));
    // The switch reads the same text again, so the new reading needs to settle before it plays.
    r.settle();
    QCOMPARE(r.stateCase(), TTSState::playing);

    click(*view, findIn(root, "closeButton"));
    QCOMPARE(r.stateCase(), TTSState::idle);
    QCOMPARE(closes, 1);
}

void TstTtsViews::playerColours_data()
{
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("property");
    QTest::addColumn<QColor>("colour");
    // Each row is white at some opacity, so a row needs only its alpha. Icon buttons expose the
    // colour as `tint`, the other items as `color`.
    const auto white = [](qreal a) { return QColor::fromRgbF(1, 1, 1, a); };
    QTest::newRow("status") << "statusText" << "color" << white(0.7);
    QTest::newRow("badge text") << "badgeText" << "color" << white(0.7);
    QTest::newRow("bar track") << "barTrack" << "color" << white(0.2);
    QTest::newRow("elapsed time") << "elapsedText" << "color" << white(0.7);
    QTest::newRow("total time") << "totalText" << "color" << white(0.7);
    QTest::newRow("restart") << "restartButton" << "tint" << white(0.7);
    QTest::newRow("skip back") << "skipBackButton" << "tint" << white(1);
    QTest::newRow("close") << "closeButton" << "tint" << white(0.6);
    // Nothing changes the speed in this test, so chip 1, the normal speed, is the selected one and
    // chip 0 stands for those not selected.
    QTest::newRow("unselected speed") << "speedChip0" << "color" << white(0.15);
    QTest::newRow("unselected speed label") << "speedLabel0" << "color" << white(0.7);
    QTest::newRow("selected speed label") << "speedLabel1" << "color" << white(1);
}

// A translated reading, playing: every text and icon on the black card is white at its opacity.
void TstTtsViews::playerColours()
{
    QFETCH(QString, item);
    QFETCH(QString, property);
    QFETCH(QColor, colour);
    TTSPlayerPresenter p(m_rig->coordinator.get(), {});
    auto view = load("TTSPlayerView", {{"player", QVariant::fromValue<QObject *>(&p)}}, {352, 340});
    QVERIFY(view);
    m_rig->preprocessor->answer = [](const auto &c) {
        ProcessedText t = article(c.text, 125);
        t.wasTranslated = true;
        t.sourceLanguage = QStringLiteral("it");
        return t;
    };
    startReading(false);
    QQuickItem *root = view->rootObject();
    // The items are measured and drawn below, so the rows that appear only with a translated,
    // playing text have to be there first.
    QTRY_VERIFY(findIn(root, "statusText")->isVisible() && findIn(root, "badgeText")->isVisible());
    QQuickItem *target = findIn(root, item);
    QVERIFY(target);
    const QColor drawn = target->property(qPrintable(property)).value<QColor>();
    // A colour kept in 8 bits per channel can be slightly off: 0.7 becomes 179/255, about 0.702.
    // Hence a tolerance of 0.01, still far finer than the steps between the opacities in the
    // table.
    QVERIFY2(qAbs(drawn.redF() - colour.redF()) < 0.01 && qAbs(drawn.greenF() - colour.greenF()) < 0.01
                 && qAbs(drawn.blueF() - colour.blueF()) < 0.01 && qAbs(drawn.alphaF() - colour.alphaF()) < 0.01,
             qPrintable(drawn.name(QColor::HexArgb)));

    // And it shows: the brightest pixel inside the item stands out from the black card.
    const QImage shot = view->grabWindow();
    // Saved only when the variable names a directory, and for one row only, since every row draws
    // the same picture.
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty() && item == u"statusText")
        shot.save(dir + QStringLiteral("/player-playing-translated.png"));
    const QRect box = target->mapRectToScene(QRectF(0, 0, target->width(), target->height())).toAlignedRect();
    // The item's box is in scene units but the grab may be in device pixels. At a scale of 2, x =
    // 10 in the scene is pixel 20 in the picture.
    const qreal scale = shot.width() / qreal(view->width());
    int brightest = 0;
    for (int y = int(box.top() * scale); y < int(box.bottom() * scale); ++y) {
        for (int x = int(box.left() * scale); x < int(box.right() * scale); ++x)
            brightest = qMax(brightest, qGray(shot.pixel(x, y)));
    }
    // The colour property alone would pass for an item that is covered or not drawn. White at 0.2
    // over black gives a grey of about 51, so a limit of 40 still admits the faint bar track.
    QVERIFY2(brightest >= 40, qPrintable(QStringLiteral("%1: brightest grey %2").arg(item).arg(brightest)));
}

void TstTtsViews::interactivePanel()
{
    // The real panel offscreen: takes input, follows its view's height from the top, moves by its
    // card, and a press on the card's background drags it while a press on a button does not.
    QuickFloatingPanelFactory factory;
    TTSPlayerPresenter p(m_rig->coordinator.get(), {});
    auto panel = factory.createInteractive(QUrl("qrc:/Quorvane/TTSPlayerView.qml"),
                                           {{"player", QVariant::fromValue<QObject *>(&p)}});
    QQuickView *view = static_cast<QuickFloatingPanel *>(panel.get())->window();
    QCOMPARE(view->status(), QQuickView::Ready);
    // The three flags go together: the window takes the mouse, refuses the keyboard focus, and on
    // X11 is left alone by the window manager, which could otherwise move or activate it.
    QVERIFY(!(view->flags() & Qt::WindowTransparentForInput));
    QVERIFY(view->flags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(view->flags() & Qt::BypassWindowManagerHint);
    QCOMPARE(view->width(), 352);
    QVERIFY(!panel->isVisible());

    const QPoint corner = TTSPlayerWindowController::positionTopRight(panel->workingArea());
    panel->moveTo(corner);
    QCOMPARE(panel->position(), corner);
    // The panel's position is that of the card. The window starts 16 to the left and 8 above, for
    // the margin around the card.
    QCOMPARE(view->position(), corner - QPoint(16, 8));
    panel->show();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QVERIFY(!QGuiApplication::focusWindow());

    const int shortHeight = view->height();
    m_rig->preprocessor->answer = [](const auto &c) {
        ProcessedText t = article(c.text, 4);
        t.articleTitle = QStringLiteral("On Cats");
        return t;
    };
    startReading(false);
    QTRY_VERIFY(view->height() > shortHeight);
    // The window grows downwards: its height follows the title while the card's corner stays where
    // it was placed.
    QCOMPARE(panel->position(), corner);

    QQuickItem *root = view->rootObject();
    QQuickItem *card = findIn(root, "card");
    // A button takes its press: a click works, and a press that moves on drags nothing.
    const QPoint onButton = QuickViews::centre(findIn(root, "playPauseButton"));
    QTest::mouseClick(view, Qt::LeftButton, {}, onButton);
    QCOMPARE(m_rig->stateCase(), TTSState::paused);
    QTest::mousePress(view, Qt::LeftButton, {}, onButton);
    QTest::mouseMove(view, onButton + QPoint(-40, 30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, onButton + QPoint(-40, 30));
    QCOMPARE(panel->position(), corner);

    // The card's background drags the window.
    const QPoint onCard = card->mapToScene(QPointF(6, card->height() / 2)).toPoint();
    QTest::mousePress(view, Qt::LeftButton, {}, onCard);
    QTest::mouseMove(view, onCard + QPoint(-40, 30));
    QTest::mouseRelease(view, Qt::LeftButton, {}, onCard); // the window moved along with the pointer
    QTRY_COMPARE(panel->position(), corner + QPoint(-40, 30));
    QVERIFY(!QGuiApplication::focusWindow());
}

void TstTtsViews::screenshotChatKeepsClearOfThePlayer_data()
{
    QTest::addColumn<QRect>("area");
    QTest::newRow("1280x800") << QRect(0, 0, 1280, 800);
    QTest::newRow("1600x1000") << QRect(0, 0, 1600, 1000);
    QTest::newRow("1280x800 under a top panel") << QRect(0, 28, 1280, 772);
}

// The player shows in its corner with its tallest content; the chat then opens beside or below
// it, whole on the screen, and grows for its answer without reaching it. Once the player is gone
// the chat takes the corner again.
void TstTtsViews::screenshotChatKeepsClearOfThePlayer()
{
    QFETCH(QRect, area);
    // The player's real size: a two-line title and a translation badge.
    TTSPlayerPresenter presenter(m_rig->coordinator.get(), {});
    auto playerView = load("TTSPlayerView", {{"player", QVariant::fromValue<QObject *>(&presenter)}}, {352, 400});
    QVERIFY(playerView);
    m_rig->preprocessor->answer = [](const auto &c) {
        ProcessedText t = article(c.text, 125);
        t.articleTitle = QStringLiteral("A title long enough to take two lines of the player's header text");
        t.wasTranslated = true;
        t.sourceLanguage = QStringLiteral("it");
        return t;
    };
    startReading(false);
    QQuickItem *playerRoot = playerView->rootObject();
    // The implicit size is read next, so both the title and the badge must be laid out by now, or
    // the player would be measured too small.
    QTRY_VERIFY(findIn(playerRoot, "badgeText")->isVisible() && findIn(playerRoot, "titleText")->isVisible());
    // Rounded up, so that a fraction of a unit cannot leave the chat overlapping the player's
    // edge.
    const QSize playerSize(qCeil(playerRoot->implicitWidth()), qCeil(playerRoot->implicitHeight()));
    const QPoint cardOffset = findIn(playerRoot, "card")->position().toPoint();

    FakeFloatingPanelFactory panels;
    panels.workingArea = area;
    TTSPlayerWindowController player(&panels, &m_rig->clock, m_rig->coordinator.get());
    // The fake panel loads no view and has no size of its own. It gets the measured one before
    // show(), as shownFrame() is what the chat is told to avoid.
    panels.last()->size = playerSize;
    player.show();
    // The panel's position is the card's corner, so the card's offset inside the view is taken off
    // to get the whole window.
    const QRect playerWindow(panels.last()->position - cardOffset, playerSize);
    QVERIFY(area.contains(playerWindow));

    FakeAppWindowFactory windows;
    ScreenshotPromptWindowController::Environment env;
    env.windows = &windows;
    env.availableArea = [area] { return std::optional<QRect>(area); };
    // Asked again at each use, not read once: after player.hide() the same environment reports
    // nothing to avoid. The lambda refers to `player`, which is declared before the chat and so
    // outlives it.
    env.keepClear = [&player] { return player.shownFrame(); };
    ScreenshotPromptWindowController chat(env);
    const auto open = [&chat] { chat.show(QImage(40, 30, QImage::Format_RGB32), {}, {}, {}, {}); };
    open();
    const QRect opened = windows.last()->geometry();
    QVERIFY2(!opened.intersects(playerWindow) && area.contains(opened),
             qPrintable(QStringLiteral("chat %1,%2 %3x%4").arg(opened.x()).arg(opened.y()).arg(opened.width()).arg(opened.height())));
    // An error counts as an answer here and makes the window taller, so growing is tested without
    // any request.
    chat.showError(QStringLiteral("no network"), chat.conversation()); // grown to its answer height
    const QRect grown = windows.last()->geometry();
    QCOMPARE(grown.height(), ScreenshotPromptWindowController::grownHeight);
    QVERIFY(!grown.intersects(playerWindow) && area.contains(grown));
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty()) {
        // The screen as the user sees it: the player's card and the chat's frame.
        QImage screen(area.size(), QImage::Format_RGB32);
        screen.fill(Qt::darkCyan);
        QPainter painter(&screen);
        // Shifts screen coordinates into the picture, whose origin is the area's corner: under a
        // top panel of 28, y = 28 is drawn at row 0.
        painter.translate(-area.topLeft());
        painter.drawImage(playerWindow.topLeft(), playerView->grabWindow().copy(QRect(QPoint(), playerSize)));
        auto chatView = load("ScreenshotPromptContainerView", {{"controller", QVariant::fromValue<QObject *>(&chat)}},
                             grown.size());
        QVERIFY(chatView);
        painter.drawImage(grown.topLeft(), chatView->grabWindow());
        painter.end();
        screen.save(QStringLiteral("%1/chat-beside-player-%2x%3.png").arg(dir).arg(area.width()).arg(area.height()));
    }

    // Closed (after its fade-out), the player leaves the corner to the chat.
    player.hide();
    QVERIFY(player.shownFrame() == std::nullopt);
    // Lets the player's fade-out of 150 ms run to its end before the chat is opened again.
    m_rig->clock.advance(1s);
    open();
    QCOMPARE(windows.last()->geometry(), ScreenshotPromptWindowController::initialFrame(area));
}

void TstTtsViews::listenIn()
{
    TTSRig &r = *m_rig;
    VoiceContentModel page(r.coordinator.get());
    auto view = load("VoiceContentView", {{"page", QVariant::fromValue<QObject *>(&page)}}, {1000, 1600});
    QVERIFY(view);
    QQuickItem *picker = findIn(view->rootObject(), "listenInPicker");
    QCOMPARE(picker->property("displayText").toString(), QStringLiteral("🌐 Original"));

    // Stored before it is published.
    std::optional<QString> storedAtPublish;
    // The slot runs while the signal is being emitted and reads the preferences at that moment.
    // Had the setting been published before it was saved, it would find the old value here.
    connect(r.coordinator.get(), &TTSCoordinator::settingsChanged, this, [&] {
        storedAtPublish = storedSettings(r.defaults).value("listenInLanguage").toString();
    });
    // The picker's `activated` signal is what a choice by the user raises; emitting it tests the
    // page's handler without opening the list.
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 10)); // 日本語
    QCOMPARE(r.coordinator->settings().listenInLanguage, std::optional<QString>("ja"));
    QCOMPARE(storedAtPublish, std::optional<QString>("ja"));
    QTRY_COMPARE(picker->property("displayText").toString(), languageFlagEmoji("ja") + QStringLiteral(" 日本語"));

    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 1)); // the separator
    QCOMPARE(r.coordinator->settings().listenInLanguage, std::optional<QString>("ja"));
    QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 0)); // 🌐 Original
    QCOMPARE(r.coordinator->settings().listenInLanguage, std::nullopt);
    // No language is saved by leaving the key out, not by storing an empty value under it.
    QVERIFY(!storedSettings(r.defaults).contains("listenInLanguage"));
    QTRY_COMPARE(picker->property("displayText").toString(), QStringLiteral("🌐 Original"));
}

void TstTtsViews::modeRows()
{
    TTSRig &r = *m_rig;
    VoiceContentModel page(r.coordinator.get());
    auto view = load("VoiceContentView", {{"page", QVariant::fromValue<QObject *>(&page)}}, {1000, 1600});
    QVERIFY(view);
    QQuickItem *root = view->rootObject();
    // Collects every row whose dot is visible, so comparing with a list of one also proves that no
    // second row is marked. The dot has the same name in each row and is therefore looked up
    // inside its row.
    const auto marked = [&] {
        QList<int> rows;
        for (int i = 0; i < 3; ++i) {
            if (findIn(findIn(root, QStringLiteral("modeRow%1").arg(i)), "selectionDot")->isVisible())
                rows << i;
        }
        return rows;
    };
    QCOMPARE(marked(), QList<int>{0});
    // Changed elsewhere (the tray menu): the mark moves.
    r.coordinator->setCurrentMode(TTSMode::summary);
    QTRY_COMPARE(marked(), QList<int>{1});
    // A click in the row's margin selects it, stored at once.
    click(*view, findIn(root, "modeRow2"), QPointF(4, 4));
    QCOMPARE(r.coordinator->currentMode(), TTSMode::podcast);
    // The key is written out here, so a change to the constant that would lose users' stored mode
    // fails the test.
    QCOMPARE(r.defaults.stringValue("tts_current_mode"), std::optional<QString>("podcast"));
    QTRY_COMPARE(marked(), QList<int>{2});
}

void TstTtsViews::voiceRows()
{
    TTSRig &r = *m_rig;
    VoiceContentModel page(r.coordinator.get());
    auto view = load("VoiceContentView", {{"page", QVariant::fromValue<QObject *>(&page)}}, {1000, 1600});
    QVERIFY(view);
    QQuickItem *root = view->rootObject();
    QCOMPARE(page.voiceRows().size(), 10);
    for (const char *single : {"pt", "nl", "pl", "ja", "zh"})
        QCOMPARE(findIn(findIn(root, QStringLiteral("voiceRow_") + single), "voicePicker")->property("count").toInt(), 1);

    QQuickItem *english = findIn(findIn(root, "voiceRow_en"), "voicePicker");
    QCOMPARE(english->property("count").toInt(), 4);
    QCOMPARE(english->property("displayText").toString(), QStringLiteral("James (M)"));
    QMetaObject::invokeMethod(english, "activated", Q_ARG(int, 2)); // Emma
    // Only the language that was changed enters the map; the other rows keep following their
    // defaults. The index 2 has to arrive as the voice's id, not as its position or its label.
    QCOMPARE(r.coordinator->settings().preferredVoicePerLanguage, (QMap<QString, QString>{{"en", "en-GB-Wavenet-A"}}));
    QCOMPARE(storedSettings(r.defaults).value("preferredVoicePerLanguage").toObject(),
             (QJsonObject{{"en", "en-GB-Wavenet-A"}}));
    QVERIFY(!storedSettings(r.defaults).contains("selectedVoiceId"));
    QTRY_COMPARE(english->property("displayText").toString(), QStringLiteral("Emma (F)"));
    QVERIFY(r.cloud.texts.isEmpty()); // choosing plays nothing
}

void TstTtsViews::preview()
{
    TTSRig &r = *m_rig;
    VoiceContentModel page(r.coordinator.get());
    auto view = load("VoiceContentView", {{"page", QVariant::fromValue<QObject *>(&page)}}, {1000, 1600});
    QVERIFY(view);
    QQuickItem *root = view->rootObject();
    // The models are taken by position and the items by language code, so this relies on Italian
    // being first and English second.
    auto *en = qobject_cast<VoicePickerRowModel *>(page.voiceRows().at(1));
    auto *it = qobject_cast<VoicePickerRowModel *>(page.voiceRows().at(0));
    QQuickItem *enButton = findIn(findIn(root, "voiceRow_en"), "previewButton");
    QQuickItem *itButton = findIn(findIn(root, "voiceRow_it"), "previewButton");
    QQuickItem *enImage = enButton->childItems().first();

    // The stop form at once; the play form as soon as the sample starts, while it plays on.
    r.cloud.gate.hold = true;
    click(*view, enButton);
    QVERIFY(en->isPlaying());
    QTRY_VERIFY(enImage->property("source").toString().contains("stop.circle.fill"));
    QCOMPARE(r.cloud.voices, QList<QString>{"en-US-Wavenet-D"});
    r.cloud.gate.open();
    r.settle();
    // isPlaying() covers the wait for the sample, not the sound: it is false here although the
    // output is playing.
    QVERIFY(!en->isPlaying());
    QVERIFY(r.playerOutput->isPlaying());
    QTRY_VERIFY(enImage->property("source").toString().contains("play.circle.fill"));

    // A second press while the stop form shows stops, and shows the play form at once.
    click(*view, enButton);
    QVERIFY(en->isPlaying());
    click(*view, enButton);
    // The press cancels the pending call, so the row is reset without opening the gate.
    QVERIFY(!en->isPlaying());
    QVERIFY(!r.playerOutput->isPlaying());
    QCOMPARE(r.stateCase(), TTSState::idle);

    // Each row follows its own call: a newer preview supersedes the pending one, whose call returns.
    click(*view, enButton);
    click(*view, itButton);
    QVERIFY(it->isPlaying());
    QVERIFY(!en->isPlaying());
    r.cloud.gate.open();
    r.settle();
    QVERIFY(!it->isPlaying());
    QCOMPARE(r.cloud.voices.last(), QStringLiteral("it-IT-Wavenet-A"));

    // A stored voice the row does not offer: the button does nothing.
    TTSSettings s = r.coordinator->settings();
    // Starts from a copy of the current settings, so only the English voice differs. The id is not
    // among those the row lists.
    s.preferredVoicePerLanguage.insert("en", "com.apple.voice.compact.en-US.Samantha");
    r.coordinator->saveSettings(s);
    // Counted after the earlier previews, so only a request made by the next click would change
    // it.
    const auto calls = r.cloud.voices.size();
    click(*view, enButton);
    QVERIFY(!en->isPlaying());
    QCOMPARE(r.cloud.voices.size(), calls);
}

QTEST_MAIN(TstTtsViews)
#include "tst_ttsviews.moc"
