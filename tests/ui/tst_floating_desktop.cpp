#include "app/LoadingIndicatorController.h"
#include "platform/linux/QtSystemSound.h"
#include "platform/linux/QuickFloatingPanel.h"
#include "platform/fake/FakeClock.h"
#include "ui/ToastWindowController.h"
#include "Tools.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QSoundEffect>
#include <QtTest>

#include "X11Desktop.h" // last: Xlib's macros clash with Qt's names

using namespace X11Desktop;

class TstFloatingDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void noticesNeverTakeTheFocus();
    void alertSoundsPlay();
};

void TstFloatingDesktop::noticesNeverTakeTheFocus()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs the desktop session");

    Editor editor;
    editor.resize(400, 200);
    editor.setTitle(QStringLiteral("editor"));
    editor.show();
    editor.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&editor, 20000));
    QTRY_COMPARE_WITH_TIMEOUT(inputFocus(), Window(editor.winId()), 20000);

    // Their own timers wait for the test: a slow machine must not see the toast time out mid-check.
    FakeClock clock;
    QuickFloatingPanelFactory panels;
    LoadingIndicatorController indicator(&panels, &clock);
    ToastWindowController toasts(&panels, &clock);

    // The indicator is up before the copy key press; then a toast joins it.
    indicator.show(AppState::readingText);
    toasts.show(QStringLiteral("Text improved!"), ToastType::success);
    auto *indicatorView = static_cast<QuickFloatingPanel *>(indicator.panel())->window();
    auto *toastView = static_cast<QuickFloatingPanel *>(toasts.panel())->window();
    QVERIFY(QTest::qWaitForWindowExposed(indicatorView, 20000));
    QVERIFY(QTest::qWaitForWindowExposed(toastView, 20000));

    for (QQuickView *v : {indicatorView, toastView}) {
        XWindowAttributes attrs;
        QVERIFY(XGetWindowAttributes(display(), Window(v->winId()), &attrs));
        QVERIFY2(attrs.override_redirect, "never managed, so never focused and on every desktop");
        const QRect area = v->screen()->availableGeometry();
        QVERIFY(qAbs(v->geometry().center().x() - area.center().x()) <= 1);
        QVERIFY(qAbs(v->geometry().center().y() - area.center().y()) <= 1);
    }
    QCOMPARE(indicatorView->size(), QSize(220, 56));
    // Faded in (at once without a compositor).
    QTRY_COMPARE_WITH_TIMEOUT(indicatorView->rootObject()->opacity(), 1.0, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(toastView->rootObject()->opacity(), 1.0, 20000);

    // Real key presses from outside go to the editor while both notices are up.
    RUN_VERIFY(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("20"),
                                           QStringLiteral("abc")}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(editor.typed, QStringLiteral("abc"), 20000);
    QCOMPARE(inputFocus(), Window(editor.winId()));
    QCOMPARE(QGuiApplication::focusWindow(), &editor);
    QVERIFY(indicatorView->isVisible() && toastView->isVisible());
    if (const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR"); !dir.isEmpty())
        indicatorView->screen()->grabWindow(0).save(dir + QStringLiteral("/desktop-notices.png"));

    // Both go away by themselves when their time is up.
    indicator.showFinalState(AppState::success);
    clock.runAll();
    QTRY_VERIFY_WITH_TIMEOUT(!indicator.isUp(), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!toasts.panel(), 20000);
    QCOMPARE(inputFocus(), Window(editor.winId()));
}

void TstFloatingDesktop::alertSoundsPlay()
{
    if (!qEnvironmentVariableIsSet("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session");
    QtSystemSound sounds;
    for (const QString &name : QtSystemSound::names()) {
        QSoundEffect *sample = sounds.sample(name);
        QVERIFY2(sample, qPrintable(name));
        QTRY_VERIFY_WITH_TIMEOUT(sample->status() == QSoundEffect::Ready || sample->status() == QSoundEffect::Error,
                                 20000);
        QCOMPARE(sample->status(), QSoundEffect::Ready);
        sounds.play(name);
        QPointer<QSoundEffect> player = sounds.player(name);
        QVERIFY(player);
        QSignalSpy playing(player.data(), &QSoundEffect::playingChanged);
        // Started, ended by itself, and let go with its audio stream: nothing keeps waking afterwards.
        QTRY_VERIFY_WITH_TIMEOUT(playing.count() >= 1, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(!player, 20000);
        QVERIFY(!sounds.player(name));
        QVERIFY(!sample->isPlaying());
    }
    sounds.play(QStringLiteral("../../etc/passwd")); // unknown names are ignored
}

QTEST_MAIN(TstFloatingDesktop)
#include "tst_floating_desktop.moc"
