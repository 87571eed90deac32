// The chat window as the application opens it, on a real X server and window manager: answers
// that come at once and answers that come only after the thinking row has been on screen, each
// judged in the window's own geometry once it has drawn.
#include "FakeTextApp.h"
#include "QuickViewTest.h"
#include "input/AccessibilityService.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/linux/QuickAppWindow.h"
#include "screenshot/ScreenshotPromptWindowController.h"
#include "ui/Theme.h"
#include "ui/ToastWindowController.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QScreen>
#include <QtTest>

using QuickViewTest::findIn;

namespace {

constexpr int kWaitMs = 20000;

struct Chat {
    FakeClock clock;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeAccessibilityTrust trust;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts{&panels, &clock};
    AccessibilityService clipboard{pasteboard, keys, trust, clock};
    QQmlEngine engine;
    std::unique_ptr<QuickAppWindowFactory> windows;
    std::unique_ptr<ScreenshotPromptWindowController> chat;
    int frames = 0;

    Chat()
    {
        Theme::prepareEngine(&engine);
        windows = std::make_unique<QuickAppWindowFactory>(&engine);
        ScreenshotPromptWindowController::Environment env;
        env.windows = windows.get();
        env.toasts = &toasts;
        env.clipboard = &clipboard;
        env.clock = &clock;
        env.availableArea = [] { return std::optional<QRect>(QGuiApplication::primaryScreen()->availableGeometry()); };
        chat = std::make_unique<ScreenshotPromptWindowController>(env);
        QImage image(200, 100, QImage::Format_RGB32);
        image.fill(Qt::red);
        chat->show(image, {}, {}, {}, {});
    }
    QQuickView *view() const { return static_cast<QuickAppWindow *>(chat->window())->view(); }
    QQuickItem *find(const char *name) const { return findIn(view()->contentItem(), QString::fromLatin1(name)); }
    QQuickItem *newest() const
    {
        QQuickItem *list = find("conversation");
        QQuickItem *row = nullptr;
        if (list)
            QMetaObject::invokeMethod(list, "itemAtIndex", Qt::DirectConnection, Q_RETURN_ARG(QQuickItem *, row),
                                      Q_ARG(int, list->property("count").toInt() - 1));
        return row;
    }
    // The row's bottom inside the list's edges; at the list's bottom once the rows overflow it.
    bool bottomInView(QQuickItem *row) const
    {
        QQuickItem *list = find("conversation");
        if (!list || !row || !row->isVisible())
            return false;
        const QRectF edges = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        const qreal bottom = row->mapToScene(QPointF(0, row->height())).y();
        if (bottom < edges.top() || bottom > edges.bottom() + 0.5)
            return false;
        const bool overflows = list->property("contentHeight").toReal() > list->height();
        return !overflows || bottom >= edges.bottom() - 0.5;
    }
    // Waits until the window has drawn `count` more frames (it draws only when asked).
    bool drawn(int count)
    {
        const int until = frames + count;
        return QTest::qWaitFor(
            [&] {
                view()->update();
                return frames >= until;
            },
            kWaitMs);
    }
};

} // namespace

class TstChatWindowDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void newestAnswerEndsInView();
};

// Two quick follow-ups, then answers that come late, after the thinking row has been drawn and the
// list has stopped: each answer's bottom ends where the list ends, and stays there.
void TstChatWindowDesktop::newestAnswerEndsInView()
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        QSKIP("needs the desktop session");
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    Chat c;
    QQuickView *view = c.view();
    QVERIFY(QTest::qWaitForWindowExposed(view, kWaitMs));
    connect(view, &QQuickWindow::frameSwapped, view, [&c] { ++c.frames; });
    const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR");

    const QStringList answers{
        QStringLiteral("A red rectangle."),
        QStringLiteral("The image shows a red rectangle on a white background; nothing else is in it."),
        QStringLiteral("Open the menu, choose the entry and confirm it in the dialog. ").repeated(3),
        QStringLiteral("Step: open the menu, choose the entry and confirm it in the dialog.\n\n").repeated(6).trimmed(),
        QStringLiteral("Red."),
    };
    for (int i = 0; i < 8; ++i) {
        const bool late = i >= 3;
        QVERIFY(i == 0 ? c.chat->ask(QStringLiteral("What is on this screen?"))
                       : c.chat->send(QStringLiteral("And then, question %1?").arg(i)));
        if (late) {
            // The answer waits until the thinking row has been on screen, whole, and the list has stopped.
            QVERIFY(QTest::qWaitFor([&] { return c.bottomInView(c.find("thinkingRow")); }, kWaitMs));
            QVERIFY(c.drawn(3));
            QVERIFY(c.bottomInView(c.find("thinkingRow")));
        }
        // Every frame drawn from the answer on shows it ending where the list ends, not only the last.
        const int rows = 2 * (i + 1);
        QStringList drawnWrong;
        const QMetaObject::Connection frameCheck = connect(
            view, &QQuickWindow::beforeSynchronizing, view,
            [&] {
                QQuickItem *list = c.find("conversation");
                QQuickItem *row = c.newest();
                if (list->property("count").toInt() != rows || !c.bottomInView(row))
                    drawnWrong << QStringLiteral("%1 rows, the newest ending at %2 of %3")
                                      .arg(list->property("count").toInt())
                                      .arg(row ? row->mapToItem(list, QPointF(0, row->height())).y() : -1)
                                      .arg(list->height());
            },
            Qt::DirectConnection); // the window's thread, while the one of the items waits
        c.chat->showResponse(answers.at(i % answers.size()), c.chat->conversation());
        const auto settled = [&] {
            return c.find("conversation")->property("count").toInt() == rows && c.bottomInView(c.newest())
                && c.find("thinkingFooter")->height() == 0;
        };
        QVERIFY2(QTest::qWaitFor(settled, kWaitMs), qPrintable(QStringLiteral("answer %1").arg(i)));
        QVERIFY(c.drawn(3));
        disconnect(frameCheck);
        QVERIFY2(settled(), qPrintable(QStringLiteral("answer %1, drawn").arg(i)));
        QVERIFY2(drawnWrong.isEmpty(),
                 qPrintable(QStringLiteral("answer %1: %2").arg(i).arg(drawnWrong.join(QStringLiteral("; ")))));
        if (!dir.isEmpty())
            view->grabWindow().save(QStringLiteral("%1/chat-answer-%2.png").arg(dir).arg(i));
    }
}

QTEST_MAIN(TstChatWindowDesktop)
#include "tst_chatwindow_desktop.moc"
