// The floating player on a real X server with a window manager: the real panel and view over a
// coordinator on fakes, while an editor has the focus. Clicks and drags on the player never move
// the focus, and typed keys keep reaching the editor.
#include "QuickViews.h"
#include "TTSRig.h"
#include "Tools.h"
#include "platform/linux/QuickFloatingPanel.h"
#include "speech/tts/TTSPlayerWindowController.h"

#include <QScreen>

#include "X11Desktop.h" // last: Xlib's macros clash with Qt's names

using namespace std::chrono_literals;

namespace {

constexpr int kWaitMs = 20000;

using namespace X11Desktop;

// Where the X server has the window, in root coordinates.
QPoint serverPosition(QWindow *w)
{
    Window child = 0;
    int x = 0, y = 0;
    XTranslateCoordinates(display(), Window(w->winId()), DefaultRootWindow(display()), 0, 0, &x, &y, &child);
    return {x, y};
}

bool isMapped(QWindow *w)
{
    XWindowAttributes attrs;
    return XGetWindowAttributes(display(), Window(w->winId()), &attrs) && attrs.map_state == IsViewable;
}

tools::Ran xdotool(const QStringList &args)
{
    return tools::run(QStringLiteral("xdotool"), args, kWaitMs);
}

QStringList at(QPoint p)
{
    return {QStringLiteral("mousemove"), QString::number(p.x()), QString::number(p.y())};
}

} // namespace

class TstTtsPlayerDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // As the application draws: no GPU, and a grab lays out and draws at once.
    void initTestCase() { QQuickWindow::setGraphicsApi(QSGRendererInterface::Software); }
    void playerTakesClicksButNeverTheFocus();
};

void TstTtsPlayerDesktop::playerTakesClicksButNeverTheFocus()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs the desktop session");

    Editor editor;
    editor.resize(500, 300);
    editor.setTitle(QStringLiteral("editor"));
    editor.show();
    editor.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&editor, kWaitMs));
    QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), Window(editor.winId()), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(activeWindow() != 0, kWaitMs);
    const Window active = activeWindow();
    const auto focusUnchanged = [&] { return activeWindow() == active && inputFocus() == Window(editor.winId()); };

    TTSRig rig;
    rig.build();
    QuickFloatingPanelFactory panels;
    TTSPlayerWindowController controller(&panels, &rig.clock, rig.coordinator.get());
    QQuickView *view = static_cast<QuickFloatingPanel *>(controller.panel())->window();
    QCOMPARE(view->status(), QQuickView::Ready);

    // At the top-right corner of the available area, never managed.
    controller.show();
    QVERIFY(QTest::qWaitForWindowExposed(view, kWaitMs));
    XWindowAttributes attrs;
    QVERIFY(XGetWindowAttributes(display(), Window(view->winId()), &attrs));
    QVERIFY2(attrs.override_redirect, "never managed, so never focused and on every desktop");
    const QRect area = view->screen()->availableGeometry();
    const QPoint corner(area.x() + area.width() - 320 - 20, area.y() + 20);
    QCOMPARE(controller.panel()->position(), corner);
    QTRY_COMPARE_WITH_TIMEOUT(serverPosition(view), view->position(), kWaitMs);

    rig.coordinator->speakSelectedText();
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateCase(), TTSState::playing, kWaitMs);
    QQuickItem *root = view->rootObject();
    QQuickItem *card = QuickViews::find(root, "card");
    const auto global = [&](const QString &name) {
        view->grabWindow(); // the layout follows what changed before anything is measured
        QQuickItem *item = QuickViews::find(root, name);
        return view->mapToGlobal(item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
    };

    // Play/pause, a speed chip and the switch work by real clicks.
    RAN_VERIFY(xdotool(at(global("playPauseButton")) + QStringList{"click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateCase(), TTSState::paused, kWaitMs);
    RAN_VERIFY(xdotool(at(global("speedChip4")) + QStringList{"click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.coordinator->playbackSpeed(), TTSPlaybackSpeed::double_, kWaitMs);
    RAN_VERIFY(xdotool(at(global("switchButton")) + QStringList{"click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.coordinator->currentMode(), TTSMode::summary, kWaitMs);
    QVERIFY(focusUnchanged());

    // Dragging the card's background moves the panel.
    view->grabWindow();
    const QPoint grip = view->mapToGlobal(card->mapToScene(QPointF(8, card->height() / 2)).toPoint());
    RAN_VERIFY(xdotool(at(grip) + QStringList{"mousedown", "1"}));
    RAN_VERIFY(xdotool(at(grip + QPoint(-120, 60))));
    RAN_VERIFY(xdotool(at(grip + QPoint(-200, 100)) + QStringList{"mouseup", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(controller.panel()->position(), corner + QPoint(-200, 100), kWaitMs);
    QTRY_COMPARE_WITH_TIMEOUT(serverPosition(view), view->position(), kWaitMs);
    QVERIFY(focusUnchanged());

    // Keys still go to the editor.
    RAN_VERIFY(xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"), QStringLiteral("abc")}));
    QTRY_COMPARE_WITH_TIMEOUT(editor.typed, QStringLiteral("abc"), kWaitMs);
    QVERIFY(focusUnchanged());
    QCOMPARE(QGuiApplication::focusWindow(), &editor);

    // Close stops the reading and takes the panel off screen after its fade.
    RAN_VERIFY(xdotool(at(global("closeButton")) + QStringList{"click", "1"}));
    QTRY_COMPARE_WITH_TIMEOUT(rig.stateCase(), TTSState::idle, kWaitMs);
    rig.clock.advance(TTSPlayerWindowController::fadeOutDuration);
    QTRY_VERIFY_WITH_TIMEOUT(!isMapped(view), kWaitMs);

    // The next show brings it back to the corner.
    controller.show();
    QTRY_VERIFY_WITH_TIMEOUT(isMapped(view), kWaitMs);
    QCOMPARE(controller.panel()->position(), corner);
    QTRY_COMPARE_WITH_TIMEOUT(serverPosition(view), view->position(), kWaitMs);
    QVERIFY(focusUnchanged());
}

QTEST_MAIN(TstTtsPlayerDesktop)
#include "tst_ttsplayer_desktop.moc"
