/*
 * Checks the controller that floats a small panel with a symbol and a label for the current app
 * state. Most tests give it a fake clock and a fake panel factory, so time moves only when told to
 * and whatever reached the panel can be read back. The last two load the real QML view in a window
 * and check pulsing and shaking there. The life cycle under test is show, change content in place,
 * hold a final state for 250 ms, fade for 200 ms, then destroy the panel.
 */
#include "app/LoadingIndicatorController.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/linux/QuickFloatingPanel.h"
#include "ui/Theme.h"

#include <QAnimationDriver>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// Drives the views' animations on time the test advances.
class ManualAnimationDriver : public QAnimationDriver {
public:
    // Qt reads the current animation time from here while the driver is installed, so animations
    // stand still between calls to step().
    qint64 elapsed() const override { return m_ms; }
    void step(qint64 ms)
    {
        // Moves in ticks of at most 10 ms so that animations pass through their intermediate
        // values instead of jumping to the end. The last tick is cut to fit: step(25) from 0
        // visits 10, 20 and 25. The time is set before advance(), which makes Qt read elapsed().
        for (qint64 end = m_ms + ms; m_ms < end;) {
            m_ms = std::min(end, m_ms + 10);
            advance();
        }
    }

private:
    qint64 m_ms = 0;
};
} // namespace

class TstIndicator : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each test and each data row, which is needed because QtTest drops the pattern
    // when a test function ends. QML errors are reported as warnings that carry the file's URL, so
    // a broken binding fails the test instead of only being logged.
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/"))); }

    void stateTable_data();
    void stateTable();
    void actionSequence();
    void updateWithNoneUpShowsNothing();
    void showRightAfterFinalStateKeepsItUp();
    void showDuringFadeOutKeepsItUp();
    void hideDuringFinalState();
    void view_data();
    void view();
    void errorShakeEndsAtThreeTenths();
};

void TstIndicator::stateTable_data()
{
    QTest::addColumn<AppState>("state");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("pulses");
    const QColor white(Qt::white);
    // The explicit AppState matters: QtTest checks each streamed value's type against its column.
    // Idle shares its symbol and label with customShortcutProcessing, and only the pulse tells
    // them apart.
    QTest::newRow("idle") << AppState(AppState::idle) << "brain" << "Working..." << white << false;
    QTest::newRow("checkingPermissions") << AppState(AppState::checkingPermissions) << "lock.open" << "Checking..." << white << false;
    QTest::newRow("readingText") << AppState(AppState::readingText) << "doc.text.magnifyingglass" << "Reading..." << white << true;
    QTest::newRow("fixingGrammar") << AppState(AppState::fixingGrammar) << "text.cursor" << "Fixing..." << white << true;
    QTest::newRow("enhancingText") << AppState(AppState::enhancingText) << "wand.and.sparkles" << "Improving..." << white << true;
    QTest::newRow("translating") << AppState(AppState::translating) << "character.book.closed" << "Translating..." << white << true;
    QTest::newRow("askAIProcessing") << AppState(AppState::askAIProcessing) << "sparkles" << "Thinking..." << white << true;
    QTest::newRow("customShortcutProcessing") << AppState(AppState::customShortcutProcessing) << "brain" << "Working..." << white << true;
    QTest::newRow("screenshotCapturing") << AppState(AppState::screenshotCapturing) << "camera.viewfinder" << "Capturing..." << white << true;
    QTest::newRow("writingText") << AppState(AppState::writingText) << "pencil" << "Writing..." << white << true;
    QTest::newRow("success") << AppState(AppState::success) << "checkmark" << "Done!" << Color::named("Success") << false;
    // The message passed to makeError() does not reach the label, which stays a plain "Error".
    QTest::newRow("error") << AppState::makeError("Network error: offline") << "xmark" << "Error" << Color::named("Error") << false;
}

void TstIndicator::stateTable()
{
    QFETCH(AppState, state);
    QFETCH(QString, symbol);
    QFETCH(QString, label);
    QFETCH(QColor, color);
    QFETCH(bool, pulses);
    const auto look = LoadingIndicatorController::look(state);
    QCOMPARE(look.symbol, symbol);
    QCOMPARE(look.label, label);
    QCOMPARE(look.symbolColor, color);
    QCOMPARE(look.pulses, pulses);
}

void TstIndicator::actionSequence()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    LoadingIndicatorController indicator(&panels, &clock);

    indicator.show(AppState::checkingPermissions);
    QCOMPARE(panels.panels.size(), 1);
    auto p = panels.last();
    QCOMPARE(p->view, QUrl("qrc:/Quorvane/LoadingIndicatorView.qml"));
    QCOMPARE(p->size, QSize(220, 56));
    QVERIFY(p->visible);
    QCOMPARE(p->lastFade, 150ms);
    QCOMPARE(p->properties["content"].toMap()["label"].toString(), QStringLiteral("Checking..."));

    // With a panel already up, show() acts like update(): it replaces the content and leaves the
    // panel where it is.
    indicator.show(AppState::readingText);
    indicator.update(AppState::fixingGrammar);
    indicator.update(AppState::writingText);
    QCOMPARE(panels.panels.size(), 1); // not rebuilt
    QCOMPARE(p->shows, 1);             // not re-shown or re-centred
    QCOMPARE(p->properties["content"].toMap()["label"].toString(), QStringLiteral("Writing..."));

    indicator.showFinalState(AppState::success);
    QCOMPARE(p->properties["content"].toMap()["label"].toString(), QStringLiteral("Done!"));
    // 249 ms and then 1 ms more pin the hold to exactly 250 ms. The fake panel takes on the target
    // opacity at once and records the duration apart, so opacity reads 0.0 while the 200 ms fade
    // still has to run and isUp() is still true.
    clock.advance(249ms);
    QCOMPARE(p->opacity, 1.0);
    clock.advance(1ms);
    QCOMPARE(p->opacity, 0.0);
    QCOMPARE(p->lastFade, 200ms);
    QVERIFY(indicator.isUp());
    clock.advance(200ms);
    QVERIFY(!indicator.isUp());
    QVERIFY(p->destroyed);
    // A leftover timer could fire later against a panel that is gone.
    QCOMPARE(clock.pendingTimers(), 0);
}

void TstIndicator::updateWithNoneUpShowsNothing()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    LoadingIndicatorController indicator(&panels, &clock);
    indicator.update(AppState::fixingGrammar);
    indicator.showFinalState(AppState::success);
    // Well past the 450 ms of hold and fade, so a timer started without a panel would have fired
    // by now.
    clock.advance(1s);
    QVERIFY(panels.panels.isEmpty());
    QVERIFY(!indicator.isUp());
}

void TstIndicator::showRightAfterFinalStateKeepsItUp()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    LoadingIndicatorController indicator(&panels, &clock);
    indicator.show(AppState::readingText);
    indicator.showFinalState(AppState::makeError("boom"));
    clock.advance(100ms);
    indicator.show(AppState::readingText); // the next action starts
    // The final state would have been gone at 450 ms. Still being up after 2.1 s proves that
    // show() cancelled the pending hide.
    clock.advance(2s);
    QVERIFY(indicator.isUp());
    QCOMPARE(panels.panels.size(), 1);
    QCOMPARE(panels.last()->opacity, 1.0);
    QCOMPARE(panels.last()->properties["content"].toMap()["label"].toString(), QStringLiteral("Reading..."));
}

void TstIndicator::showDuringFadeOutKeepsItUp()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    LoadingIndicatorController indicator(&panels, &clock);
    indicator.show(AppState::readingText);
    indicator.showFinalState(AppState::success);
    clock.advance(350ms); // 0.1 s into the fade-out
    QCOMPARE(panels.last()->opacity, 0.0);
    indicator.show(AppState::checkingPermissions);
    QCOMPARE(panels.last()->opacity, 1.0); // restored at once
    clock.advance(1s);                     // past the old fade-out's end
    QVERIFY(indicator.isUp());
    QVERIFY(panels.last()->visible);
    QCOMPARE(panels.panels.size(), 1);
}

void TstIndicator::hideDuringFinalState()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    LoadingIndicatorController indicator(&panels, &clock);
    indicator.show(AppState::readingText);
    indicator.showFinalState(AppState::success);
    // Takes the panel down at once, skipping the rest of the hold and the fade.
    indicator.hide();
    QVERIFY(!indicator.isUp());
    QVERIFY(panels.last()->destroyed);
    // Lets the abandoned hold time run out, to show that it brings up no second panel.
    clock.advance(1s);
    QCOMPARE(panels.panels.size(), 1);
}

void TstIndicator::view_data()
{
    QTest::addColumn<AppState>("first");
    QTest::addColumn<AppState>("next");
    QTest::addColumn<bool>("pulsing");
    QTest::addColumn<bool>("shakes");
    // The two flags describe the view after it has switched from the first state to the next.
    QTest::newRow("working") << AppState(AppState::checkingPermissions) << AppState(AppState::readingText) << true << false;
    QTest::newRow("done") << AppState(AppState::writingText) << AppState(AppState::success) << false << false;
    QTest::newRow("error") << AppState(AppState::writingText) << AppState::makeError("x") << false << true;
}

void TstIndicator::view()
{
    QFETCH(AppState, first);
    QFETCH(AppState, next);
    QFETCH(bool, pulsing);
    QFETCH(bool, shakes);

    QuickFloatingPanelFactory factory;
    FakeClock clock;
    LoadingIndicatorController indicator(&factory, &clock);
    indicator.show(first);
    // The cast holds only because the factory above makes Quick panels. The fake clock is never
    // advanced here, so no controller timer can take the window away while the real event loop
    // runs.
    auto *view = static_cast<QuickFloatingPanel *>(indicator.panel())->window();
    QCOMPARE(view->status(), QQuickView::Ready);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QQuickItem *root = view->rootObject();
    QCOMPARE(root->property("isPulsing").toBool(), LoadingIndicatorController::look(first).pulses);

    // The signal is declared in QML and has no C++ member to point to, hence the string form. The
    // spy must exist before the second show() to catch the start of the shake.
    QSignalSpy shaking(root, SIGNAL(isShakingChanged()));
    indicator.show(next);
    QCOMPARE(static_cast<QuickFloatingPanel *>(indicator.panel())->window(), view); // same view, new content
    auto *label = root->findChild<QQuickItem *>("label");
    auto *symbol = root->findChild<QQuickItem *>("symbol");
    auto *pill = root->findChild<QQuickItem *>("pill");
    QCOMPARE(label->property("text").toString(), LoadingIndicatorController::look(next).label);
    QTRY_COMPARE(symbol->property("status").toInt(), 1);
    QCOMPARE(root->property("isPulsing").toBool(), pulsing);
    // The width is the same for every row, however long the label.
    QCOMPARE(pill->width(), 200.0);
    if (shakes) {
        QCOMPARE(root->property("isShaking").toBool(), true);
        QTRY_COMPARE_WITH_TIMEOUT(root->property("isShaking").toBool(), false, 5000); // settles
        // One change to true and one back to false; a shake that restarted would add more.
        QCOMPARE(shaking.count(), 2);
    } else {
        QCOMPARE(shaking.count(), 0);
    }
    // Screenshots are optional and named after the row, such as indicator-error.png.
    const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR");
    if (!dir.isEmpty())
        view->grabWindow().save(dir + QStringLiteral("/indicator-") + QTest::currentDataTag() + QStringLiteral(".png"));
}

void TstIndicator::errorShakeEndsAtThreeTenths()
{
    ManualAnimationDriver driver;
    // Installed before the view is created, so its animations run on the test's time from the
    // start.
    driver.install();
    QuickFloatingPanelFactory factory;
    FakeClock clock;
    LoadingIndicatorController indicator(&factory, &clock);
    indicator.show(AppState::writingText);
    auto *view = static_cast<QuickFloatingPanel *>(indicator.panel())->window();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QQuickItem *root = view->rootObject();
    // Despite its name, this holds the parent of the item called "pill", as symbolOffset is read
    // from there.
    auto *pill = root->findChild<QQuickItem *>("pill")->parentItem();

    indicator.showFinalState(AppState::makeError("x"));
    QCoreApplication::processEvents(); // animations start on the next turn
    QVERIFY(root->property("isShaking").toBool());
    driver.step(120);
    QVERIFY(pill->property("symbolOffset").toReal() < 0); // mid-shake
    // Now at 280 ms and still shaking. The next step reaches 320 ms, so the end must fall between
    // the two, which leaves room around 300 ms for the 10 ms ticks.
    driver.step(160);
    QVERIFY(root->property("isShaking").toBool());
    driver.step(40); // 0.32 s
    QVERIFY(!root->property("isShaking").toBool());
    QCOMPARE(pill->property("symbolOffset").toReal(), 0.0);
    driver.uninstall();
}

// The moc include below is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TstIndicator)
#include "tst_indicator.moc"
