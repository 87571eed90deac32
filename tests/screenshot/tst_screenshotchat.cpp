/*
 * Checks the screenshot chat from the controller's side, with fake window, clock and pasteboard,
 * and then from the user's side, with the QML views drawn and typed into. A question goes in by
 * ask() or send(), which call the handlers given to show(); the fixture writes those calls down.
 * The answer comes back by showResponse() or showError() with the number from conversation(),
 * which decides whether it still belongs to the chat. An answer is added to the messages, switches
 * the page, grows the window and is copied to the pasteboard a little later, so tests wait for the
 * copy.
 */
#include "FakeTextApp.h"
#include "QuickViewTest.h"
#include "input/AccessibilityService.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeAppWindow.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "screenshot/ScreenshotPromptWindowController.h"
#include "screenshot/SelectionModel.h"
#include "ui/ToastWindowController.h"

#include <QAbstractItemModelTester>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using namespace std::chrono_literals;
using State = ScreenshotPromptWindowController::ScreenshotPanelState;

namespace {

// The order of the members matters: toasts and clipboard are built from the fakes above them, and
// the controller, declared after the services it is given pointers to, is destroyed before them.
struct Fixture {
    FakeClock clock;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeAccessibilityTrust trust;
    FakeFloatingPanelFactory panels;
    FakeAppWindowFactory windows;
    ToastWindowController toasts{&panels, &clock};
    AccessibilityService clipboard{pasteboard, keys, trust, clock};
    std::unique_ptr<ScreenshotPromptWindowController> chat;
    QStringList calls; // what the handlers were asked, in order
    QRect area{0, 0, 1280, 800};
    QImage image{200, 100, QImage::Format_RGB32};

    Fixture()
    {
        ScreenshotPromptWindowController::Environment env;
        env.windows = &windows;
        env.toasts = &toasts;
        env.clipboard = &clipboard;
        env.clock = &clock;
        // Reads the member at the time of the call, so a test may change area after the fixture is
        // built.
        env.availableArea = [this] { return std::optional<QRect>(area); };
        chat = std::make_unique<ScreenshotPromptWindowController>(env);
        image.fill(Qt::red);
    }
    void show()
    {
        // Each handler writes one line to calls. The two that end the chat also note whether the
        // controller still had its window at that moment, which is how a test sees the order of
        // closing and calling.
        chat->show(
            image, [this](const QString &q) { calls << "submit:" + q; },
            [this](const QString &q) { calls << "followUp:" + q; },
            [this] { calls << QStringLiteral("retake, window %1").arg(chat->window() ? "held" : "gone"); },
            [this] { calls << QStringLiteral("cancel, window %1").arg(chat->window() ? "held" : "gone"); });
    }
    FakeAppWindow *window() const { return windows.last(); }
    // The messages as "role: text" lines, so that one comparison checks order, sender and content.
    QStringList conversation() const
    {
        QStringList out;
        for (const ChatMessage &m : chat->messages())
            out << (m.role == MessageRole::user ? "user: " : "assistant: ") + m.content;
        return out;
    }
    // Reads the message of each panel the factory holds. The chat's own window comes from the
    // other factory, so it does not turn up here.
    QStringList toastTexts() const
    {
        QStringList out;
        for (const auto &p : panels.panels)
            out << p->properties.value(QStringLiteral("message")).toString();
        return out;
    }
};

using QuickViewTest::findIn;

} // namespace

class TstScreenshotChat : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void showOpensAFreshChatTopRight();
    void conversationInOrder();
    void messagesAreAddedAsRows();
    void sendRule_data();
    void sendRule();
    void retakeAndCancelCloseThenRun_data();
    void retakeAndCancelCloseThenRun();
    void earlierConversationDropped();
    void grownFrame_data();
    void grownFrame();
    void copyWaitsForTheExchangeInProgress();
    void viewsAskAndFollowUp();
    void questionFieldKeepsTheKeyboard_data();
    void questionFieldKeepsTheKeyboard();
    void newestMessageShownWhole();
    void questionPageFitsItsWindow_data();
    void questionPageFitsItsWindow();
    void overlayViewDrawsTheModel();
};

void TstScreenshotChat::showOpensAFreshChatTopRight()
{
    Fixture f;
    f.show();
    QVERIFY(f.window());
    QCOMPARE(f.window()->options.title, QStringLiteral("Screenshot AI"));
    QVERIFY(f.window()->options.floating && f.window()->options.fixedSize);
    QCOMPARE(f.window()->view, ScreenshotPromptWindowController::viewUrl);
    // 20 from the right and the top edge of the 1280 wide area: x = 1280 - 420 - 20 = 840.
    QCOMPARE(f.window()->geometry(), QRect(1280 - 420 - 20, 20, 420, 340));
    QVERIFY(f.window()->visible);
    QCOMPARE(f.chat->currentImage(), f.image);

    // Leaves a used chat behind, with a question, an error and a response text, so that the second
    // show() has something to clear.
    f.chat->ask(QStringLiteral("first"));
    f.chat->showError(QStringLiteral("boom"), f.chat->conversation());
    FakeAppWindow *first = f.window();
    f.show();
    QVERIFY(!first || !first->visible);
    // A second show() opens a window of its own instead of filling the first again, at the height
    // of the question page.
    QVERIFY(f.window() != first);
    QCOMPARE(f.chat->currentState(), State::prompt);
    QVERIFY(f.chat->messages().isEmpty());
    QVERIFY(!f.chat->isLoading());
    QVERIFY(f.chat->responseText().isEmpty());
    QCOMPARE(f.window()->geometry().height(), 340);
}

void TstScreenshotChat::conversationInOrder()
{
    Fixture f;
    f.pasteboard.setItems({{Pasteboard::plainType, "USER-CLIP"}});
    f.show();
    // One number serves the whole chat: the follow-ups below are answered with it too.
    const quint64 conv = f.chat->conversation();
    // The spaces and the newline around the question are dropped before it reaches the handler and
    // the messages.
    QVERIFY(f.chat->ask(QStringLiteral("  what is this?\n")));
    QCOMPARE(f.calls, QStringList{"submit:what is this?"});
    QCOMPARE(f.conversation(), QStringList{"user: what is this?"});
    QVERIFY(f.chat->isLoading());
    // The question is already a message, but the page changes only with the answer; until then the
    // chat is loading and a second question is refused.
    QCOMPARE(f.chat->currentState(), State::prompt);
    QVERIFY(!f.chat->ask(QStringLiteral("again")));

    f.chat->showResponse(QStringLiteral("A red square."), conv);
    QCOMPARE(f.chat->currentState(), State::response);
    QVERIFY(!f.chat->isLoading());
    // The copy finishes after showResponse() has returned, so it is waited for; the toast is
    // expected once the text is there.
    QTRY_COMPARE(f.pasteboard.string(), std::optional<QString>("A red square."));
    QCOMPARE(f.toastTexts(), QStringList{"Response copied to clipboard!"});
    // Grown to 480 with its top edge where it was.
    QCOMPARE(f.window()->geometry(), QRect(840, 20, 420, 480));

    QVERIFY(f.chat->send(QStringLiteral("why?")));
    QCOMPARE(f.calls.last(), QStringLiteral("followUp:why?"));
    f.chat->showResponse(QStringLiteral("Because."), conv);
    QTRY_COMPARE(f.pasteboard.string(), std::optional<QString>("Because."));
    QCOMPARE(f.toastTexts().size(), 2);

    f.chat->send(QStringLiteral("and?"));
    f.chat->showError(QStringLiteral("The server is busy"), conv);
    QCOMPARE(f.conversation(), (QStringList{"user: what is this?", "assistant: A red square.", "user: why?",
                                            "assistant: Because.", "user: and?", "assistant: Error: The server is busy"}));
    // The prefix is part of the stored text, so the message and the response text read the same.
    QCOMPARE(f.chat->responseText(), QStringLiteral("Error: The server is busy"));
    // Gives a copy that might be under way the chance to happen. Without this the two checks
    // below, that an error is neither copied nor announced, could pass too early.
    QCoreApplication::processEvents();
    QCOMPARE(f.pasteboard.string(), std::optional<QString>("Because."));
    QCOMPARE(f.toastTexts().size(), 2);
    QCOMPARE(f.window()->geometry().height(), 480);
}

// The views get each new message as a row added at the end: a list keeps the rows it has laid out
// and its place. Only a new chat starts the rows afresh.
void TstScreenshotChat::messagesAreAddedAsRows()
{
    Fixture f;
    f.show();
    ChatMessageModel *rows = f.chat->messageModel();
    // Checks the model's own consistency at every change it signals, and fails the test on a
    // breach.
    QAbstractItemModelTester tester(rows, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The spies start after the first show(), so a reset made by opening the chat is not counted.
    QSignalSpy inserted(rows, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(rows, &QAbstractItemModel::modelReset);
    const quint64 conv = f.chat->conversation();
    QVERIFY(f.chat->ask(QStringLiteral("what is this?")));
    f.chat->showResponse(QStringLiteral("A red square."), conv);
    QVERIFY(f.chat->send(QStringLiteral("why?")));
    f.chat->showError(QStringLiteral("The server is busy"), conv);

    QCOMPARE(reset.size(), 0);
    // Two questions, an answer and an error: four rows, and no reset on the way.
    QCOMPARE(inserted.size(), 4);
    // The signal carries parent, first and last row. Without the parent, {i, i} says that one row
    // was added, and at the end, since i rows were there before it.
    for (int i = 0; i < inserted.size(); ++i)
        QCOMPARE(inserted.at(i).mid(1), (QVariantList{i, i}));
    QStringList shown;
    for (int row = 0; row < rows->rowCount(); ++row) {
        const QVariantMap m = rows->index(row).data(ChatMessageModel::messageRole).toMap();
        // Views get the id as text without braces; it must belong to the message at the same place
        // in the controller's list.
        QCOMPARE(m.value(QStringLiteral("id")).toString(), f.chat->messages().at(row).id.toString(QUuid::WithoutBraces));
        shown << m.value(QStringLiteral("role")).toString() + ": " + m.value(QStringLiteral("content")).toString();
    }
    QCOMPARE(shown, f.conversation());
    QCOMPARE(rows->roleNames().value(ChatMessageModel::messageRole), QByteArray("message"));

    f.show();
    QCOMPARE(reset.size(), 1);
    QCOMPARE(rows->rowCount(), 0);
}

// A question can be sent if something is left after trimming and no answer is awaited. The last
// row has good text and fails on the loading alone.
void TstScreenshotChat::sendRule_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<bool>("sendable");
    QTest::newRow("empty") << "" << false << false;
    QTest::newRow("spaces and newlines") << "  \n\t " << false << false;
    QTest::newRow("spaced words") << " what? " << false << true;
    QTest::newRow("while loading") << "what?" << true << false;
}

void TstScreenshotChat::sendRule()
{
    QFETCH(QString, text);
    QFETCH(bool, loading);
    QFETCH(bool, sendable);
    // The rule is checked by itself first, then through ask(), so that the two cannot drift apart.
    QCOMPARE(ScreenshotPromptWindowController::isSendable(text, loading), sendable);
    Fixture f;
    f.show();
    // A first question without an answer puts the chat into the loading state. It calls the
    // handler too, so the calls are counted from after it.
    if (loading)
        f.chat->ask(QStringLiteral("first"));
    const int before = f.calls.size();
    QCOMPARE(f.chat->ask(text), sendable);
    QCOMPARE(f.calls.size(), before + (sendable ? 1 : 0));
}

// "gone" is what the handler saw: the controller must let go of its window before it calls,
// whichever of the three ways ended the chat.
void TstScreenshotChat::retakeAndCancelCloseThenRun_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    QTest::newRow("retake") << "retake" << "retake, window gone";
    QTest::newRow("cancel") << "cancel" << "cancel, window gone";
    // The title bar's close button ends the chat as Cancel does.
    QTest::newRow("title bar") << "title bar" << "cancel, window gone";
}

void TstScreenshotChat::retakeAndCancelCloseThenRun()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    Fixture f;
    f.show();
    FakeAppWindow *window = f.window();
    if (how == "retake")
        f.chat->retake();
    else if (how == "cancel")
        f.chat->cancel();
    else
        window->close();
    QCOMPARE(f.calls, QStringList{expected});
    QVERIFY(!f.chat->window());
    // The picture is let go with the window; currentImage() is null from here on.
    QVERIFY(f.chat->currentImage().isNull());
    // The handlers went with the window.
    f.chat->cancel();
    // Neither a second cancel nor a late prompt reaches a handler: the list still holds the one
    // call.
    f.chat->submitPrompt(QStringLiteral("late"));
    QCOMPARE(f.calls, QStringList{expected});
}

void TstScreenshotChat::earlierConversationDropped()
{
    Fixture f;
    f.show();
    const quint64 first = f.chat->conversation();
    f.chat->ask(QStringLiteral("q"));
    f.chat->retake();
    // Retake drops the conversation. An answer under its number is ignored while no chat is open,
    // and also once the next one is, where it would otherwise appear under another picture.
    f.chat->showResponse(QStringLiteral("late"), first);
    f.show();
    f.chat->showResponse(QStringLiteral("later"), first);
    f.chat->showError(QStringLiteral("x"), first);
    QVERIFY(f.chat->messages().isEmpty());
    // Lets a wrongly started copy run before the checks that there was none.
    QCoreApplication::processEvents();
    QVERIFY(f.toastTexts().isEmpty());
    QVERIFY(!f.pasteboard.string());

    // After Cancel the answer still arrives, and is copied.
    const quint64 second = f.chat->conversation();
    f.chat->ask(QStringLiteral("q2"));
    f.chat->cancel();
    // Unlike Retake, Cancel leaves the number valid: there is no window to show the answer in, but
    // it still goes to the pasteboard.
    f.chat->showResponse(QStringLiteral("kept"), second);
    QTRY_COMPARE(f.pasteboard.string(), std::optional<QString>("kept"));
}

void TstScreenshotChat::grownFrame_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("grown");
    const QRect area(0, 24, 1280, 776);
    QTest::newRow("top right") << QRect(840, 44, 420, 340) << QRect(840, 44, 420, 480);
    // The area ends at 24 + 776 = 800. Growing down from 500 would reach 980, so the window moves
    // up until its bottom is at 800, which puts its top at 320.
    QTest::newRow("near the bottom moves up") << QRect(840, 500, 420, 340) << QRect(840, 800 - 480, 420, 480);
    // Growing twice changes nothing, so each further answer may ask for it again.
    QTest::newRow("already grown") << QRect(840, 44, 420, 480) << QRect(840, 44, 420, 480);
}

void TstScreenshotChat::grownFrame()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, grown);
    QCOMPARE(ScreenshotPromptWindowController::grownFrame(frame, QRect(0, 24, 1280, 776)), grown);
    // An area too short for the window: its top stays inside.
    QCOMPARE(ScreenshotPromptWindowController::grownFrame(frame, QRect(0, 24, 1280, 300)).top(), 24);
}

// The answer and another clipboard exchange meet. The copy has to wait for its turn: writing at
// once would put ANSWER where the other action expects the selected words.
void TstScreenshotChat::copyWaitsForTheExchangeInProgress()
{
    Fixture f;
    FakeTextApp app{f.clock, f.pasteboard, f.keys};
    app.attach();
    app.text = QStringLiteral("selected words");
    app.select(0, int(app.text.size()));
    f.show();
    const quint64 conv = f.chat->conversation();
    f.chat->ask(QStringLiteral("q"));

    // Another action is reading the user's selection when the answer comes.
    auto capture = f.clipboard.getPlainTextViaClipboard();
    std::optional<QString> read;
    capture.then([&](QString text) { read = text; });
    f.chat->showResponse(QStringLiteral("ANSWER"), conv);
    // The exchange waits on the fake clock, so time is moved by hand, with the event loop run
    // after each step. At most 100 steps of 20 ms, two seconds of fake time, so a stuck exchange
    // fails the test instead of hanging it.
    for (int i = 0; i < 100 && !read; ++i) {
        f.clock.advance(20ms);
        QCoreApplication::processEvents();
    }
    QCOMPARE(read, std::optional<QString>("selected words"));
    // The answer must also be what stays in the end, after the exchange is over, and be announced
    // once.
    QTRY_COMPARE(f.pasteboard.string(), std::optional<QString>("ANSWER"));
    QCOMPARE(f.toastTexts(), QStringList{"Response copied to clipboard!"});
}

void TstScreenshotChat::viewsAskAndFollowUp()
{
    // A QML warning, such as a binding that fails, is an error here even if the checks themselves
    // pass.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    Fixture f;
    f.show();
    // The controller's window is a fake, so the page is loaded into a view of the test's own,
    // working on the same controller. Declared after the fixture, the view is gone before the
    // controller it points to.
    QQuickView view;
    // Has to come before setSource(), which creates the root object with these properties.
    view.setInitialProperties({{"controller", QVariant::fromValue<QObject *>(f.chat.get())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 340);
    view.setSource(ScreenshotPromptWindowController::viewUrl);
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    view.requestActivate();
    // Keyboard focus needs an active window; an exposed one is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&view));

    QQuickItem *ask = findIn(view.contentItem(), "askButton");
    QVERIFY(ask);
    QVERIFY(!ask->isEnabled());
    QCOMPARE(ask->opacity(), 0.5);
    // The field takes the focus by itself; Ctrl+Return asks.
    QQuickItem *field = findIn(view.contentItem(), "questionField");
    QTRY_VERIFY(field->hasActiveFocus());
    for (const QChar c : QStringLiteral(" red? "))
        QTest::keyClick(&view, c.toLatin1());
    QVERIFY(ask->isEnabled());
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    // The field's text went through the same trimming as a question asked directly.
    QCOMPARE(f.calls, QStringList{"submit:red?"});
    QTRY_VERIFY(!ask->isEnabled());

    // The conversation page replaces the question page with the first answer, so its items are
    // looked up from here on.
    f.chat->showResponse(QStringLiteral("It is red."), f.chat->conversation());
    QTRY_VERIFY(findIn(view.contentItem(), "assistantBubble"));
    QVERIFY(findIn(view.contentItem(), "userBubble"));
    QQuickItem *followUp = findIn(view.contentItem(), "followUpField");
    QVERIFY(followUp);
    followUp->forceActiveFocus();
    for (const QChar c : QStringLiteral("why"))
        QTest::keyClick(&view, c.toLatin1());
    QTest::keyClick(&view, Qt::Key_Return, Qt::ControlModifier);
    QCOMPARE(f.calls.last(), QStringLiteral("followUp:why"));
    // The field is emptied once the question is sent, and the thinking row stands in for the
    // answer.
    QTRY_COMPARE(followUp->property("text").toString(), QString());
    QTRY_VERIFY(findIn(view.contentItem(), "thinkingRow"));
}

void TstScreenshotChat::questionFieldKeepsTheKeyboard_data()
{
    QTest::addColumn<QString>("ask"); // how the first question goes out
    QTest::addColumn<bool>("failed");
    QTest::addColumn<bool>("keeps");
    // Plain Return sends as well as Ctrl+Return, and an error leaves the keyboard where an answer
    // does; the row with the click is the one that expects no focus.
    QTest::newRow("Return, answered") << "Return" << false << true;
    QTest::newRow("Ctrl+Return, failed") << "Ctrl+Return" << true << true;
    QTest::newRow("Ask AI clicked") << "click" << false << false;
}

// Typing a question and sending it from the field, the keyboard stays in the chat's field when the
// answer (or the error) comes, on the conversation page too: the next question is typed straight
// away. A click on Ask AI took the keyboard from the field, and the conversation leaves it alone.
void TstScreenshotChat::questionFieldKeepsTheKeyboard()
{
    QFETCH(QString, ask);
    QFETCH(bool, failed);
    QFETCH(bool, keeps);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    Fixture f;
    f.show();
    QQuickView view;
    view.setInitialProperties({{"controller", QVariant::fromValue<QObject *>(f.chat.get())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 340);
    view.setSource(ScreenshotPromptWindowController::viewUrl);
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    view.requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(&view));
    QTRY_VERIFY(findIn(view.contentItem(), "questionField")->hasActiveFocus());
    const auto type = [&](const QString &text) {
        for (const QChar c : text)
            QTest::keyClick(&view, c.toLatin1());
    };
    type(QStringLiteral("red?"));
    if (ask == u"click")
        QVERIFY(QuickViewTest::click(view, findIn(view.contentItem(), "askButton")));
    else
        QTest::keyClick(&view, Qt::Key_Return, ask == u"Return" ? Qt::NoModifier : Qt::ControlModifier);
    QCOMPARE(f.calls, QStringList{"submit:red?"});
    if (failed)
        f.chat->showError(QStringLiteral("offline"), f.chat->conversation());
    else
        f.chat->showResponse(QStringLiteral("It is red."), f.chat->conversation());
    QQuickItem *followUp = nullptr;
    // The field comes with the conversation page, so the lookup is part of the condition and is
    // repeated until it finds one.
    QTRY_VERIFY((followUp = findIn(view.contentItem(), "followUpField")));
    if (!keeps) {
        // Drawing a frame lets the new page lay out and take the focus if it were going to;
        // checking before that would prove nothing.
        view.grabWindow(); // settled
        QVERIFY(!followUp->hasActiveFocus());
        return;
    }
    QTRY_VERIFY(followUp->hasActiveFocus());
    type(QStringLiteral("why"));
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(f.calls.last(), QStringLiteral("followUp:why"));
    // A disabled item has no active focus in Qt Quick, so the keyboard has to be given back when
    // the answer enables the field again, which the last check waits for.
    QVERIFY(!followUp->isEnabled()); // while its answer is out
    f.chat->showResponse(QStringLiteral("Its colour."), f.chat->conversation());
    QTRY_VERIFY(followUp->hasActiveFocus());
}

// Follow-up after follow-up in the grown window, each new row (the question, the thinking row, the
// answer) ends up whole inside the conversation's edges once it has laid out, without a scroll by hand.
void TstScreenshotChat::newestMessageShownWhole()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    Fixture f;
    f.show();
    QQuickView view;
    view.setInitialProperties({{"controller", QVariant::fromValue<QObject *>(f.chat.get())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // The size comes from the controller's fake window. Growing that one does not resize this
    // view, so the loop below does it by hand.
    view.resize(f.window()->geometry().size());
    view.setSource(ScreenshotPromptWindowController::viewUrl);
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // True if the row lies within the list's edges, compared in the coordinates of the scene. Half
    // a pixel is allowed on each side, for rows at fractional positions.
    const auto shownWhole = [&](QQuickItem *row) {
        QQuickItem *list = findIn(view.contentItem(), "conversation");
        if (!list || !row || !row->isVisible())
            return false;
        const QRectF edges = list->mapRectToScene(QRectF(0, 0, list->width(), list->height()));
        return edges.adjusted(-0.5, -0.5, 0.5, 0.5).contains(row->mapRectToScene(QRectF(0, 0, row->width(), row->height())));
    };
    // Asks the list for its last row. The result is null while that row has not been made, or in
    // an empty list, where the index is -1; shownWhole() takes null as not shown, so the waiting
    // goes on.
    const auto newest = [&] {
        QQuickItem *list = findIn(view.contentItem(), "conversation");
        QQuickItem *row = nullptr;
        if (list)
            QMetaObject::invokeMethod(list, "itemAtIndex", Q_RETURN_ARG(QQuickItem *, row), Q_ARG(int, list->property("count").toInt() - 1));
        return row;
    };
    QString answer;
    for (int i = 0; i < 7; ++i) {
        if (i == 0)
            QVERIFY(f.chat->ask(QStringLiteral("What is on this screen?")));
        else
            QVERIFY(f.chat->send(QStringLiteral("And then, step %1?").arg(i)));
        // The first question still shows on the question page, which has no rows to look at.
        if (i > 0) {
            QTRY_VERIFY(shownWhole(newest()));
            QTRY_VERIFY(shownWhole(findIn(view.contentItem(), "thinkingRow")));
        }
        // Each step adds 70 characters: the answers are 70 and 140 long, then 210 cut to 200. The
        // cut keeps a row small enough to fit between the list's edges, without which it could not
        // be shown whole.
        answer += QStringLiteral("Step %1: open the menu, choose the entry and confirm it in the dialog. ").arg(i);
        f.chat->showResponse(answer.left(200) + QStringLiteral("The end."), f.chat->conversation());
        view.resize(f.window()->geometry().size()); // the window grows with the first answer
        QTRY_VERIFY2(shownWhole(newest()), qPrintable(QStringLiteral("answer %1").arg(i)));
    }
}

void TstScreenshotChat::questionPageFitsItsWindow_data()
{
    QTest::addColumn<int>("lines"); // of the question typed
    QTest::newRow("no question") << 0;
    QTest::newRow("five lines") << 5;
    QTest::newRow("eight lines: the field stops growing at five") << 8;
}

// The question page keeps to its 420 x 340 window whatever the question's length and the system
// font's line height: the picture gives up height, and the field and the buttons stay whole inside
// the page's 20 of space.
void TstScreenshotChat::questionPageFitsItsWindow()
{
    QFETCH(int, lines);
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    Fixture f;
    // 4:3, so that the check of the picture's shape at the end has simple numbers.
    f.image = QImage(400, 300, QImage::Format_RGB32); // as high as the page lets a picture be
    f.image.fill(Qt::red);
    f.show();
    QQuickView view;
    view.setInitialProperties({{"controller", QVariant::fromValue<QObject *>(f.chat.get())}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(420, 340);
    view.setSource(ScreenshotPromptWindowController::viewUrl);
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    // Set directly instead of typed; with 0 lines the text is empty. Eight lines must take no more
    // room than five.
    findIn(view.contentItem(), "questionField")->setProperty("text", QStringList(lines, QStringLiteral("a line")).join(u'\n'));
    view.grabWindow(); // laid out
    // The 20 of space on every side, less half a pixel for rounding: from 19.5 to 400.5 across and
    // to 320.5 down.
    const QRectF inside = QRectF(0, 0, 420, 340).adjusted(19.5, 19.5, -19.5, -19.5);
    // Top to bottom: each item below the one before it (the three buttons share a row).
    QRectF above;
    // above starts as an empty rectangle with its bottom at 0, so the picture, the first in the
    // list, has nothing to keep clear of.
    for (const char *name : {"thumbnailButton", "questionFrame", "retakeButton", "cancelButton", "askButton"}) {
        QQuickItem *item = findIn(view.contentItem(), QLatin1String(name));
        QVERIFY2(item && item->isVisible(), name);
        const QRectF at = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        QVERIFY2(inside.contains(at), qPrintable(QStringLiteral("%1 at %2").arg(QLatin1String(name), QDebug::toString(at))));
        QVERIFY2(at.top() >= above.bottom(), qPrintable(QStringLiteral("%1 overlaps what is above it").arg(QLatin1String(name))));
        // Only the picture and the question move the mark. The buttons are each measured against
        // the question's frame, as they would fail against one another in their shared row.
        if (QByteArrayView(name) == "thumbnailButton" || QByteArrayView(name) == "questionFrame")
            above = at;
    }
    const QQuickItem *picture = findIn(view.contentItem(), "thumbnailButton");
    // The picture may shrink for a long question but stays over 50 high, and 150 is the most it
    // gets. For a 4:3 image that is 200 wide, and the width must follow the height to within 1.
    QVERIFY(picture->height() > 50 && picture->height() <= 150);
    QVERIFY2(qAbs(picture->width() - picture->height() * 4 / 3) <= 1, "the picture keeps its shape");
}

void TstScreenshotChat::overlayViewDrawsTheModel()
{
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
    SelectionModel selection;
    QImage frozen(640, 400, QImage::Format_RGB32);
    frozen.fill(Qt::green);
    QQuickView view;
    // The view gets the model and the still picture it draws under the dimming, both before its
    // source is loaded.
    view.setInitialProperties({{"selection", QVariant::fromValue<QObject *>(&selection)}, {"frozen", frozen}});
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(640, 400);
    view.setSource(QUrl(QStringLiteral("qrc:/Quorvane/RegionOverlayView.qml")));
    QCOMPARE(view.status(), QQuickView::Ready);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QQuickItem *hint = findIn(view.contentItem(), "hint");
    QVERIFY(hint && hint->isVisible());
    selection.press(QPointF(600, 380));
    // Spans (500, 380) to (600, 399), one short of the bottom of the 400 high view.
    selection.drag(QPointF(500, 399));
    // No wait here or for the label: the bindings follow the model's change within the call.
    QVERIFY(!hint->isVisible());
    QQuickItem *label = findIn(view.contentItem(), "sizeLabel");
    QVERIFY(label->isVisible());
    // Below a selection at the bottom edge there is no room: the label stays 4 inside the screen.
    QCOMPARE(label->y() + label->height(), 400.0 - 4);
    // Across there is room, so the label ends 4 inside the selection's right edge, at 596.
    QCOMPARE(label->x() + label->width(), 600.0 - 4);
    // Undimmed inside the selection: the frozen green shows as it is.
    const QImage shot = view.grabWindow();
    // 5 in and 4 down from the selection's top left corner, clear of its edge; the second point is
    // far outside, where the dimming must change the green.
    QCOMPARE(shot.pixelColor(505, 384), QColor(Qt::green));
    QVERIFY(shot.pixelColor(100, 100) != QColor(Qt::green));
}

// Starts a GUI application, which the views and their key events need.
QTEST_MAIN(TstScreenshotChat)
#include "tst_screenshotchat.moc"
