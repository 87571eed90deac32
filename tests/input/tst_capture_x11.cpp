// Capture and write-back against real applications on a real X server (run inside the desktop
// session harness). Every wait is for an event or a state, with a generous bound.
#include "input/AccessibilityError.h"
#include "input/AccessibilityService.h"
#include "LogCapture.h"
#include "Tools.h"
#include "Waits.h"
#include "platform/LocalizedError.h"
#include "platform/fake/FakeClock.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11Pasteboard.h"
#include "platform/linux/X11WindowPing.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <functional>
#include <csignal>
#include <map>
#include <thread>
#include <xcb/xcb.h>
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

namespace {

constexpr int kTimeout = 15000;

using tools::Ran;

// Runs a helper program while our event loop keeps going (we may own the clipboard it reads).
Ran run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    return tools::run(program, args, kTimeout, input);
}

QByteArray clipboardOut(const QString &target = {})
{
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")};
    if (!target.isEmpty())
        args << QStringLiteral("-t") << target;
    const Ran r = run(QStringLiteral("xclip"), args);
    return r.exitCode == 0 ? r.out : QByteArray("<none>");
}

void xdotool(const QStringList &args)
{
    RUN_VERIFY(QStringLiteral("xdotool"), args, kTimeout);
}

xcb_connection_t *xConnection()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

// The X input focus is in window (or in a window inside it).
bool holdsFocus(xcb_window_t window)
{
    xcb_connection_t *c = xConnection();
    auto *focus = xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr);
    xcb_window_t w = focus ? focus->focus : xcb_window_t(XCB_NONE);
    free(focus);
    while (window && w != XCB_NONE && w != XCB_INPUT_FOCUS_POINTER_ROOT) {
        if (w == window)
            return true;
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
        w = tree && tree->parent != tree->root ? tree->parent : xcb_window_t(XCB_NONE);
        free(tree);
    }
    return false;
}

// Once the window manager has handled all that reached it before now: asked to take a state off
// window that it does not have, it writes the window's state anew. On a connection of our own, so
// that Qt does not take the answer.
bool windowManagerCaughtUp(xcb_window_t window)
{
    static xcb_connection_t *const c = xcb_connect(nullptr, nullptr);
    const auto atom = [](const char *name) {
        auto *r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(qstrlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_NONE);
        free(r);
        return a;
    };
    static const xcb_atom_t state = atom("_NET_WM_STATE"), below = atom("_NET_WM_STATE_BELOW");
    if (!window || xcb_connection_has_error(c))
        return false;
    uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = window;
    ask.type = state;
    ask.data.data32[0] = 0; // remove
    ask.data.data32[1] = below;
    ask.data.data32[3] = 2; // asked for by the user
    xcb_send_event(c, 0, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char *>(&ask));
    xcb_flush(c);
    bool written = false;
    const bool answered = QTest::qWaitFor(
        [&] {
            while (xcb_generic_event_t *e = xcb_poll_for_event(c)) {
                const auto *p = reinterpret_cast<const xcb_property_notify_event_t *>(e);
                written = written
                    || ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY && p->window == window && p->atom == state);
                free(e);
            }
            return written;
        },
        kTimeout);
    mask = 0;
    xcb_change_window_attributes(c, window, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return answered;
}

// Where a double click selects the first word of an Athena Text that fills most of a window, in root
// coordinates: in its first line, past a scroll bar at its left. The Text is found by going down into
// the largest child window while it covers at least half of its parent: xedit's editing pane, below
// its buttons and message area, however much room their fonts take.
std::optional<QPoint> firstWordOfText(xcb_window_t window)
{
    xcb_connection_t *c = xConnection();
    struct Box {
        xcb_window_t id;
        int x, y, width, height; // within the parent, the border included
        qint64 area() const { return qint64(width) * height; }
    };
    const auto box = [c](xcb_window_t id) -> std::optional<Box> {
        auto *attributes = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, id), nullptr);
        auto *g = xcb_get_geometry_reply(c, xcb_get_geometry(c, id), nullptr);
        std::optional<Box> b;
        if (attributes && g && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            b = Box{id, g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
        free(attributes);
        free(g);
        return b;
    };
    std::optional<Box> pane = box(window);
    while (pane) {
        QList<Box> inside;
        if (auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, pane->id), nullptr)) {
            const xcb_window_t *ids = xcb_query_tree_children(tree);
            for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
                if (const auto b = box(ids[i]))
                    inside << *b;
            }
            free(tree);
        }
        const auto largest = std::max_element(inside.cbegin(), inside.cend(),
                                              [](const Box &a, const Box &b) { return a.area() < b.area(); });
        if (largest != inside.cend() && 2 * largest->area() >= pane->area()) {
            pane = *largest;
            continue;
        }
        int left = 0;
        for (const Box &b : inside) {
            if (b.x <= 0)
                left = std::max(left, b.x + b.width);
        }
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        auto *at = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, pane->id, root, int16_t(left + 6), 8), nullptr);
        std::optional<QPoint> point;
        if (at)
            point = QPoint(at->dst_x, at->dst_y);
        free(at);
        return point;
    }
    return std::nullopt;
}

// The keyboard group in effect (0 is the first layout of the list).
int keyboardGroup()
{
    xcb_connection_t *c = xConnection();
    auto *st = xcb_xkb_get_state_reply(c, xcb_xkb_get_state(c, XCB_XKB_ID_USE_CORE_KBD), nullptr);
    const int group = st ? st->group : -1;
    free(st);
    return group;
}

// "ru", "de", "us,ru:1" (the layouts, and the group to make active).
bool setLayout(const QString &spec)
{
    if (run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), spec.section(u':', 0, 0)}).exitCode != 0)
        return false;
    if (!spec.contains(u':'))
        return true;
    const int group = spec.section(u':', 1).toInt();
    xcb_connection_t *c = xConnection();
    free(xcb_request_check(c, xcb_xkb_latch_lock_state_checked(c, XCB_XKB_ID_USE_CORE_KBD, 0, 0, 1, quint8(group), 0, 0, 0)));
    return QTest::qWaitFor([&] { return keyboardGroup() == group; }, kTimeout);
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A real application, started once for a whole table of rows.
struct App {
    QProcess proc;
    QTemporaryDir dir;
    ~App() { stop(); }
    void stop()
    {
        if (proc.state() == QProcess::NotRunning)
            return;
        proc.terminate();
        if (!proc.waitForFinished(10000))
            proc.kill();
        proc.waitForFinished(1000);
    }
};

// Our own text window, driven over its stdin.
class Target {
public:
    Target()
    {
        QObject::connect(&m_proc, &QProcess::readyReadStandardOutput, [this] {
            m_buffer += m_proc.readAllStandardOutput();
            for (qsizetype i; (i = m_buffer.indexOf('\n')) >= 0; m_buffer.remove(0, i + 1))
                m_replies << QJsonDocument::fromJson(m_buffer.left(i)).object();
        });
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QCoreApplication::applicationDirPath() + QStringLiteral("/capture_target"), {});
    }
    ~Target()
    {
        m_proc.closeWriteChannel();
        QTest::qWaitFor([this] { return m_proc.state() == QProcess::NotRunning; }, 5000);
        if (m_proc.state() != QProcess::NotRunning) {
            m_proc.kill();
            m_proc.waitForFinished(1000);
        }
    }
    qint64 pid() const { return m_proc.processId(); }
    QJsonObject send(const QString &command)
    {
        const qsizetype before = m_replies.size();
        m_proc.write(command.toUtf8() + '\n');
        QTest::qWaitFor([&] { return m_replies.size() > before; }, kTimeout);
        return m_replies.size() > before ? m_replies.last() : QJsonObject();
    }

private:
    QProcess m_proc;
    QByteArray m_buffer;
    QList<QJsonObject> m_replies;
};

// What an operation ended with: its text ("" for none), or "!" and the error.
template<typename T>
QCoro::Task<void> settle(QCoro::Task<T> task, QString *out, bool *done)
{
    try {
        if constexpr (std::is_void_v<T>)
            co_await std::move(task);
        else
            *out = co_await std::move(task);
    } catch (const AccessibilityError &e) {
        *out = e.errorCase() == AccessibilityError::cannotReadValue ? QStringLiteral("!cannotReadValue")
                                                                     : QStringLiteral("!keySimulationFailed");
    } catch (const std::exception &e) {
        *out = QStringLiteral("!") + QString::fromUtf8(e.what());
    }
    *done = true;
}

// Waits with the event loop running (we serve the clipboard meanwhile).
template<typename T>
QString outcome(QCoro::Task<T> task)
{
    QString result;
    bool done = false;
    settle(std::move(task), &result, &done);
    QTest::qWaitFor([&] { return done; }, kTimeout);
    return done ? result : QStringLiteral("!timed out");
}

} // namespace

class TstCaptureX11 : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void trust();
    void pasteboardChangeCount();
    void copyInTheMillisecondOfOurClear();
    void windowPing();
    void qtField_data();
    void qtField();
    void slowCopy_data();
    void slowCopy();
    void lateCopyElsewhere();
    void gtkEditor_data();
    void gtkEditor();
    void terminal_data();
    void terminal();
    void browserLayouts_data();
    void browserLayouts();
    void browserRichText();
    void libreOfficeWriter();
    void wordProcessorParagraphs_data();
    void wordProcessorParagraphs();
    void kwriteNothingSelected();
    void keyboardSelection_data();
    void keyboardSelection();
    void ownKeys_data();
    void ownKeys();
    void ownSelectionReadWhileTheAppRuns_data();
    void ownSelectionReadWhileTheAppRuns();
    void readsWithTheLoopStopped_data();
    void readsWithTheLoopStopped();
    void copyReadWhileTheAppRuns_data();
    void copyReadWhileTheAppRuns();
    void savedClipboardRead_data();
    void savedClipboardRead();
    void savedClipboardBehindManyFormats_data();
    void savedClipboardBehindManyFormats();
    void copierGivesUpItsCopy();
    void unlistedBesideTk();
    void copyOfNoText_data();
    void copyOfNoText();
    void copyRefusedAtFirst();
    void codeMirror_data();
    void codeMirror();

private:
    bool waitForActive(qint64 pid);
    bool makeSelection(const QString &app, const QString &wanted);
    bool pasteAndSave(const QByteArray &content, const QString &path);
    bool waitForActiveTitle(const QString &part);
    bool settled(const std::function<bool()> &isActive);
    QString activeTitle();
    bool startBrowser();
    bool startWordProcessor(const QString &app);
    QString documentText();
    bool setDocument(const QString &text);

    std::unique_ptr<App> m_mousepad;
    std::map<QString, std::unique_ptr<App>> m_editors;
    std::unique_ptr<App> m_browser;
    std::unique_ptr<App> m_wordProcessor;
    QString m_wordProcessorName;

    SystemClock m_clock;
    std::unique_ptr<X11Pasteboard> m_pasteboard;
    std::unique_ptr<X11KeyEvents> m_keys;
    X11AccessibilityTrust m_trust;
    std::unique_ptr<X11ActiveWindow> m_activeWindow;
    std::unique_ptr<X11WindowPing> m_windowPing;
    std::unique_ptr<AccessibilityService> m_service;
};

void TstCaptureX11::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    m_pasteboard = std::make_unique<X11Pasteboard>(&m_clock);
    m_keys = std::make_unique<X11KeyEvents>();
    m_activeWindow = std::make_unique<X11ActiveWindow>();
    m_windowPing = std::make_unique<X11WindowPing>();
    m_service = std::make_unique<AccessibilityService>(*m_pasteboard, *m_keys, m_trust, m_clock, m_activeWindow.get(),
                                                       m_windowPing.get());
}

void TstCaptureX11::cleanupTestCase()
{
    m_mousepad.reset();
    m_editors.clear();
    m_browser.reset();
    m_wordProcessor.reset();
    run(QStringLiteral("setxkbmap"), {QStringLiteral("-layout"), QStringLiteral("us")});
}

QString TstCaptureX11::activeTitle()
{
    if (!m_activeWindow->current())
        return QString();
    return QString::fromUtf8(
        run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(m_activeWindow->currentWindow())})
            .out.trimmed());
}

// Generous: a cold start of a big application on a busy machine.
bool TstCaptureX11::waitForActiveTitle(const QString &part)
{
    return QTest::qWaitFor([&] { return settled([&] { return activeTitle().contains(part); }); }, 120000);
}

bool TstCaptureX11::waitForActive(qint64 pid)
{
    return QTest::qWaitFor(
        [&] {
            return settled([&] {
                const auto info = m_activeWindow->current();
                return info && info->processId == pid;
            });
        },
        kTimeout);
}

// The active window is the one the user works in once it holds the input focus and still is the
// active one after the window manager has caught up. Until then it may name a window that has
// just closed, whose id a new program's window took over, and hand the focus to another window
// before this one.
bool TstCaptureX11::settled(const std::function<bool()> &isActive)
{
    const quint64 window = m_activeWindow->currentWindow();
    return isActive() && holdsFocus(window) && windowManagerCaughtUp(window) && isActive()
        && m_activeWindow->currentWindow() == window && holdsFocus(window);
}

void TstCaptureX11::trust()
{
    QVERIFY(m_trust.isProcessTrusted());
    qputenv("WAYLAND_DISPLAY", "wayland-0");
    const bool underWayland = m_trust.isProcessTrusted();
    qunsetenv("WAYLAND_DISPLAY");
    QVERIFY(!underWayland);
}

void TstCaptureX11::pasteboardChangeCount()
{
    const qint64 start = m_pasteboard->changeCount();
    m_pasteboard->setItems({{Pasteboard::plainType, QByteArrayLiteral("ours")}});
    QCOMPARE(m_pasteboard->changeCount(), start + 1);
    // Serving another client's read takes a round trip: by then the echo of our own
    // ownership change has come back, and must not have counted again.
    QCOMPARE(clipboardOut(), QByteArray("ours"));
    QCOMPARE(m_pasteboard->changeCount(), start + 1);

    m_pasteboard->clearContents();
    QCOMPARE(m_pasteboard->changeCount(), start + 2);
    QVERIFY(m_pasteboard->types().isEmpty());
    QCOMPARE(m_pasteboard->string(), std::nullopt);
    QVERIFY(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")})
                .out.isEmpty());
    QCOMPARE(m_pasteboard->changeCount(), start + 2);

    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                 "theirs")
                 .exitCode,
             0);
    WAIT_COMPARE(m_pasteboard->changeCount(), start + 3, kTimeout);
    QCOMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("theirs")));
}

// A Qt window answers; a window that does not take part is not asked.
void TstCaptureX11::windowPing()
{
    Target target;
    QVERIFY(waitForActive(target.pid()));
    QSignalSpy answered(m_windowPing.get(), &WindowPing::answered);
    QVERIFY(m_windowPing->ping(m_activeWindow->currentWindow()));
    QVERIFY(answered.wait(kTimeout));

    xcb_connection_t *c = xConnection();
    const xcb_window_t plain = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, plain, xcb_setup_roots_iterator(xcb_get_setup(c)).data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); // created before the ping looks at it
    QVERIFY(!m_windowPing->ping(plain));
    xcb_destroy_window(c, plain);
    xcb_flush(c);
}

void TstCaptureX11::qtField_data()
{
    QTest::addColumn<QString>("content");    // "html:" prefix for rich text
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLen");
    QTest::addColumn<QString>("layout");     // xkb layout during the row
    QTest::addColumn<bool>("numLock");
    QTest::addColumn<QString>("heldKey");    // a modifier the user still holds from the shortcut
    QTest::addColumn<bool>("withHtml");
    QTest::addColumn<QString>("expected");   // the capture, or "!" and the error
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("fieldAfter"); // plain text of the field after the write-back

    const QString fox = QStringLiteral("The quick brown fox");
    QTest::newRow("selection") << fox << 4 << 11 << "us" << false << QString() << false << "quick brown"
                               << "NEW" << "The NEW fox";
    QTest::newRow("whole field selected") << fox << 0 << 19 << "us" << false << QString() << false << fox << "NEW"
                                          << "NEW";
    QTest::newRow("nothing selected: select-all") << fox << 19 << 0 << "us" << false << QString() << false << fox
                                                  << "NEW" << "NEW";
    QTest::newRow("empty field") << QString() << 0 << 0 << "us" << false << QString() << false << "!cannotReadValue"
                                 << QString() << QString();
    QTest::newRow("NumLock on") << fox << 4 << 11 << "us" << true << QString() << false << "quick brown" << "NEW"
                                << "The NEW fox";
    QTest::newRow("Super still held") << fox << 4 << 11 << "us" << false << "Super_L" << false << "quick brown" << "NEW"
                                      << "The NEW fox";
    QTest::newRow("non-Latin layout") << fox << 4 << 11 << "ru" << false << QString() << false << "quick brown"
                                      << "NEW" << "The NEW fox";
    QTest::newRow("us,ru with ru active: nothing selected") << fox << 19 << 0 << "us,ru:1" << false << QString() << false
                                                            << fox << "NEW" << "NEW";
    QTest::newRow("HTML and plain offered") << "html:<b>bold</b> words" << 0 << 4 << "us" << false << QString() << true
                                            << "<b>"
                                            << "<p>new <b>x</b></p>" << "new x";
}

void TstCaptureX11::qtField()
{
    QFETCH(QString, content);
    QFETCH(int, selStart);
    QFETCH(int, selLen);
    QFETCH(QString, layout);
    QFETCH(bool, numLock);
    QFETCH(QString, heldKey);
    QFETCH(bool, withHtml);
    QFETCH(QString, expected);
    QFETCH(QString, answer);
    QFETCH(QString, fieldAfter);

    Target target;
    QVERIFY(waitForActive(target.pid()));
    if (content.startsWith(QLatin1String("html:")))
        target.send(QStringLiteral("html ") + content.mid(5));
    else
        target.send(QStringLiteral("text ") + content);
    target.send(QStringLiteral("select %1 %2").arg(selStart).arg(selLen));
    const QByteArray png = QByteArray::fromBase64(target.send(QStringLiteral("clip USER-CLIP")).value(QStringLiteral("png")).toString().toLatin1());
    QVERIFY(!png.isEmpty());
    WAIT_COMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-CLIP")), kTimeout);

    if (layout != QLatin1String("us"))
        QVERIFY(setLayout(layout));
    if (numLock)
        xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")});
    if (!heldKey.isEmpty())
        xdotool({QStringLiteral("keydown"), heldKey});
    const auto undo = qScopeGuard([&] {
        if (!heldKey.isEmpty())
            run(QStringLiteral("xdotool"), {QStringLiteral("keyup"), heldKey});
        if (numLock)
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});
        if (layout != QLatin1String("us"))
            setLayout(QStringLiteral("us"));
    });

    const QString got = outcome(withHtml ? m_service->getTextViaClipboard() : m_service->getPlainTextViaClipboard());
    if (withHtml) {
        QVERIFY2(got.contains(expected) || got.contains(QLatin1String("font-weight")), qPrintable(got));
        QVERIFY(AccessibilityService::containsTag(got));
    } else {
        QCOMPARE(got, expected);
    }
    // The user's text and image come back, served by us, whatever the capture found.
    WAIT_COMPARE(clipboardOut(), QByteArray("USER-CLIP"), kTimeout);
    QCOMPARE(clipboardOut(QStringLiteral("image/png")), png);
    if (layout != QLatin1String("us")) {
        // The borrowed key and the group are given back.
        QCOMPARE(m_keys->keyCodeForCharacter(QStringLiteral("c")), std::nullopt);
        if (layout.contains(u':'))
            QCOMPARE(keyboardGroup(), layout.section(u':', 1).toInt());
    }
    if (expected.startsWith(u'!'))
        return;

    QCOMPARE(outcome(m_service->setTextViaClipboard(answer, false, true)), QString());
    WAIT_VERIFY(target.send(QStringLiteral("get")).value(QStringLiteral("text")).toString().startsWith(fieldAfter),
                kTimeout);
    const QString field = target.send(QStringLiteral("get")).value(QStringLiteral("text")).toString();
    if (!withHtml)
        QCOMPARE(field, fieldAfter);
    // The answer stays on the clipboard; HTML always with a plain copy beside it.
    QCOMPARE(clipboardOut(), withHtml ? AccessibilityService::plainTextFromHtml(answer).toUtf8() : answer.toUtf8());
    if (withHtml) {
        const QByteArray targets = clipboardOut(QStringLiteral("TARGETS"));
        QVERIFY2(targets.contains("text/html") && targets.contains("UTF8_STRING"), targets.constData());
    }
}

// An application busy for a while before it copies (as a word processor's first copy after its
// start): the copy is waited for, and only the selection changes.
void TstCaptureX11::slowCopy_data()
{
    QTest::addColumn<int>("selLen");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("fieldAfter");
    QTest::newRow("part selected") << 11 << "quick brown" << "The NEW fox";
    QTest::newRow("nothing selected") << 0 << "The quick brown fox" << "NEW";
}

void TstCaptureX11::slowCopy()
{
    QFETCH(int, selLen);
    QFETCH(QString, expected);
    QFETCH(QString, fieldAfter);

    Target target;
    QVERIFY(waitForActive(target.pid()));
    target.send(QStringLiteral("text The quick brown fox"));
    target.send(QStringLiteral("select %1 %2").arg(selLen ? 4 : 19).arg(selLen));
    target.send(QStringLiteral("slowcopy 350"));
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), expected);
    QCOMPARE(m_service->lastReadWasSelection(), selLen > 0);
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("NEW"), false, true)), QString());
    WAIT_COMPARE(target.send(QStringLiteral("get")).value(QStringLiteral("text")).toString(), fieldAfter, kTimeout);
}

// The selection copied elsewhere (a browser's page process) some time after the application
// answered: when it comes after select-all, the action fails and the text stays as it was. Never is
// the whole field replaced by what was selected.
void TstCaptureX11::lateCopyElsewhere()
{
    Target target;
    QVERIFY(waitForActive(target.pid()));
    target.send(QStringLiteral("text The quick brown fox"));
    target.send(QStringLiteral("select 4 11"));
    target.send(QStringLiteral("latecopy 300"));
    const auto field = [&] { return target.send(QStringLiteral("get")).value(QStringLiteral("text")).toString(); };
    const QString got = outcome(m_service->getPlainTextViaClipboard());
    if (got == QLatin1String("!cannotReadValue")) {
        QCOMPARE(field(), QStringLiteral("The quick brown fox"));
        return;
    }
    // Copied before the capture stopped waiting (a slow machine): the selection, and only it changes.
    QCOMPARE(got, QStringLiteral("quick brown"));
    QVERIFY(m_service->lastReadWasSelection());
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("NEW"), false, true)), QString());
    WAIT_COMPARE(field(), QStringLiteral("The NEW fox"), kTimeout);
}

// Pastes content over the whole text of the active editor and saves it to path, again until the file
// holds it (the editor may still be starting). A fetch of ours is no sign of a paste: KWrite reads every
// new clipboard for its history.
bool TstCaptureX11::pasteAndSave(const QByteArray &content, const QString &path)
{
    m_pasteboard->setItems({{Pasteboard::plainType, content}});
    return waits::retry(
        [] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v"), QStringLiteral("ctrl+s")}); },
        [&] { return fileBytes(path) == content; }, kTimeout);
}

void TstCaptureX11::gtkEditor_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QStringList>("keys"); // xdotool keys that make the selection
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("fileAfter");

    const QByteArray fox("The quick brown fox");
    const QStringList all{QStringLiteral("ctrl+a")};
    const QStringList first{QStringLiteral("ctrl+Home"), QStringLiteral("shift+ctrl+Right")};
    const QStringList none{QStringLiteral("ctrl+End")};
    QTest::newRow("whole text selected") << fox << all << "us" << "The quick brown fox" << QByteArray("ANSWER")
                                         << QByteArray("ANSWER");
    QTest::newRow("partial selection") << fox << first << "us" << "The" << QByteArray("ANSWER")
                                       << QByteArray("ANSWER quick brown fox");
    QTest::newRow("nothing selected") << fox << none << "us" << "The quick brown fox" << QByteArray("ANSWER")
                                      << QByteArray("ANSWER");
    QTest::newRow("ru") << fox << first << "ru" << "The" << QByteArray("ANSWER") << QByteArray("ANSWER quick brown fox");
    QTest::newRow("us,ru with ru active") << fox << none << "us,ru:1" << "The quick brown fox" << QByteArray("ANSWER")
                                          << QByteArray("ANSWER");
    QTest::newRow("us,ru with us active") << fox << first << "us,ru:0" << "The" << QByteArray("ANSWER")
                                          << QByteArray("ANSWER quick brown fox");
    QTest::newRow("de") << fox << none << "de" << "The quick brown fox" << QByteArray("ANSWER") << QByteArray("ANSWER");
    // Lines 2-3 of a file with LF line ends: read and written back byte for byte.
    QTest::newRow("lines of a file") << QByteArray("one\ntwo\nthree\nfour\n")
                                     << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"),
                                                    QStringLiteral("shift+Down"), QStringLiteral("shift+Down")}
                                     << "us" << "two\nthree\n" << QByteArray("TWO\nTHREE\n")
                                     << QByteArray("one\nTWO\nTHREE\nfour\n");
}

void TstCaptureX11::gtkEditor()
{
    QFETCH(QByteArray, content);
    QFETCH(QStringList, keys);
    QFETCH(QString, layout);
    QFETCH(QString, expected);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, fileAfter);

    // One editor for every row; each row starts from its own text.
    if (!m_mousepad) {
        m_mousepad = std::make_unique<App>();
        const QString path = m_mousepad->dir.filePath(QStringLiteral("note.txt"));
        QVERIFY(writeFile(path, "start"));
        m_mousepad->proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_mousepad->proc.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path});
        QVERIFY(m_mousepad->proc.waitForStarted(kTimeout));
    }
    const QString path = m_mousepad->dir.filePath(QStringLiteral("note.txt"));
    QVERIFY(waitForActive(m_mousepad->proc.processId()));
    WAIT_COMPARE(m_activeWindow->current()->applicationId, QStringLiteral("org.xfce.mousepad"), kTimeout);
    // The row's text, pasted over everything and saved.
    QVERIFY2(pasteAndSave(content, path), "the editor did not take the text, or did not save it, within 15 s");

    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                 "USER-GTK")
                 .exitCode,
             0);
    WAIT_COMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-GTK")), kTimeout);
    for (const QString &k : keys)
        xdotool({QStringLiteral("key"), k});
    if (layout != QLatin1String("us"))
        QVERIFY(setLayout(layout));
    const auto undo = qScopeGuard([&] {
        if (layout != QLatin1String("us"))
            setLayout(QStringLiteral("us"));
    });

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), expected);
    WAIT_COMPARE(clipboardOut(), QByteArray("USER-GTK"), kTimeout);

    QCOMPARE(outcome(m_service->setTextViaClipboard(QString::fromUtf8(answer), false, true)), QString());
    if (layout.contains(u':'))
        QCOMPARE(keyboardGroup(), layout.section(u':', 1).toInt());
    setLayout(QStringLiteral("us"));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    WAIT_COMPARE(fileBytes(path), fileAfter, kTimeout);
    QCOMPARE(clipboardOut(), answer);
}

void TstCaptureX11::terminal_data()
{
    QTest::addColumn<QStringList>("command"); // the terminal, up to the option that runs a program
    QTest::addColumn<QString>("runAs"); // started through a link of that name: GTK names its class after it
    QTest::addColumn<bool>("lineEnd"); // a line selected by a triple click ends in its line end
    const QStringList lxterminal{QStringLiteral("lxterminal"), QStringLiteral("--no-remote"),
                                 QStringLiteral("--geometry=80x10"), QStringLiteral("-e")};
    QTest::newRow("lxterminal") << lxterminal << QString() << true;
    QTest::newRow("xfce4-terminal") << QStringList{QStringLiteral("xfce4-terminal"), QStringLiteral("--disable-server"),
                                                   QStringLiteral("--geometry=80x10"), QStringLiteral("-x")}
                                    << QString() << true;
    // Ctrl+Shift+C is a ^C in pterm and xterm. Under a class no table lists, a terminal is known by the
    // pseudo-terminal it runs, and read from PRIMARY and pasted on Shift+Insert, VTE's as well.
    QTest::newRow("pterm") << QStringList{QStringLiteral("pterm"), QStringLiteral("-geometry"), QStringLiteral("80x10"),
                                          QStringLiteral("-e")}
                           << QString() << true;
    QTest::newRow("xterm under a class of its own")
        << QStringList{QStringLiteral("xterm"), QStringLiteral("-class"), QStringLiteral("Scratchterm"),
                       QStringLiteral("-geometry"), QStringLiteral("80x10"), QStringLiteral("-e")}
        << QString() << true;
    QTest::newRow("lxterminal under a class of its own") << lxterminal << "scratchterm" << true;
    // Terminology's Ctrl+Shift+C is a ^C when nothing is selected. It takes its selection back when
    // it loses it right after making it, and later gives it up to nobody, either stamped after our
    // take; it pastes PRIMARY on Shift+Insert.
    const QStringList terminology{QStringLiteral("terminology"), QStringLiteral("--no-wizard=1"),
                                  QStringLiteral("--geometry=80x10"), QStringLiteral("-e")};
    QTest::newRow("terminology") << terminology << QString() << false;
    QTest::newRow("terminology under a class of its own") << terminology << "scratchterm" << false;
}

void TstCaptureX11::terminal()
{
    QFETCH(QStringList, command);
    QFETCH(QString, runAs);
    QFETCH(bool, lineEnd);
    const QString program = QStandardPaths::findExecutable(command.first());
    if (program.isEmpty())
        QSKIP("terminal not installed");
    // A shell in a real terminal: it notes an interrupt in a file, and whatever is pasted arrives
    // on its standard input. The screen fills with one long word, so a double click selects it
    // and a triple click its line.
    QTemporaryDir dir;
    const QString interrupted = dir.filePath(QStringLiteral("interrupted"));
    const QString received = dir.filePath(QStringLiteral("received"));
    const QString word(40, u'q');
    QVERIFY(writeFile(dir.filePath(QStringLiteral("shell.sh")),
                      QStringLiteral("trap 'echo INT >> %1' INT\n"
                                     "i=0; while [ $i -lt 60 ]; do printf '%3\\n'; i=$((i+1)); done\n"
                                     "while true; do if read -r line; then printf '%s\\n' \"$line\" >> %2; fi; done\n")
                          .arg(interrupted, received, word)
                          .toUtf8()));
    QProcess term;
    term.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // EFL reports at length that the session has no system bus.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("EINA_LOG_LEVEL"), QStringLiteral("-1"));
    term.setProcessEnvironment(env);
    const QString script = dir.filePath(QStringLiteral("shell.sh"));
    QStringList args = command.mid(1);
    // These take the program and its arguments as one command line.
    if (command.first() == QLatin1String("lxterminal") || command.first() == QLatin1String("terminology"))
        args << QStringLiteral("sh ") + script;
    else
        args << QStringLiteral("sh") << script;
    const QString link = dir.filePath(runAs);
    QVERIFY(runAs.isEmpty() || QFile::link(program, link));
    term.start(runAs.isEmpty() ? program : link, args);
    const auto stop = qScopeGuard([&] {
        term.terminate();
        if (!term.waitForFinished(5000))
            term.kill();
    });
    QVERIFY(term.waitForStarted(kTimeout));
    QVERIFY(waitForActive(term.processId()));
    QVERIFY2(AppConventions::forWindow(*m_activeWindow->current()).terminal,
             qPrintable(m_activeWindow->current()->applicationId));

    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                 "USER-TERM")
                 .exitCode,
             0);
    WAIT_COMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-TERM")), kTimeout);

    // Nothing selected: no select-all, nothing read, the program is not interrupted.
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("!cannotReadValue"));
    WAIT_COMPARE(clipboardOut(), QByteArray("USER-TERM"), kTimeout);

    // Clicked again until it holds: the shell may not have filled the screen yet, and the window
    // manager may still move the window. Every row but the last holds the word. Each try clicks
    // another cell: pterm counts quick clicks in one cell on, round from a triple to a single.
    int tries = 0;
    const auto select = [&](int clicks, const QByteArray &selected) {
        const auto click = [&] {
            const QByteArray window = run(QStringLiteral("xdotool"),
                                          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
                                           QString::number(term.processId())})
                                          .out.split('\n')
                                          .value(0);
            if (!window.isEmpty())
                run(QStringLiteral("xdotool"),
                    {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(window),
                     QString::number(++tries % 2 ? 60 : 150), QStringLiteral("60"), QStringLiteral("click"),
                     QStringLiteral("--repeat"), QString::number(clicks), QStringLiteral("1")});
        };
        return waits::retry(click, [&] { return run(QStringLiteral("xclip"), {QStringLiteral("-o")}).out == selected; },
                            kTimeout);
    };
    QVERIFY2(select(2, word.toUtf8()), "no word selected by a double click within 15 s");
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), word);
    WAIT_COMPARE(clipboardOut(), QByteArray("USER-TERM"), kTimeout);

    // A whole line comes with its own line end, as the terminal has it (no carriage return).
    const QString line = lineEnd ? word + u'\n' : word;
    QVERIFY2(select(3, line.toUtf8()), "no line selected by a triple click within 15 s");
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), line);

    // An answer ending in a line break must not press Enter: what we type next joins its line.
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("pasted answer\r\n"), false, true)), QString());
    xdotool({QStringLiteral("type"), QStringLiteral("X\n")});
    WAIT_COMPARE(QString::fromUtf8(fileBytes(received)), QStringLiteral("pasted answerX\n"), kTimeout);
    QVERIFY(!QFile::exists(interrupted));
}

bool TstCaptureX11::startBrowser()
{
    if (m_browser)
        return true;
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        return false;
    // A textarea, and a rich field that takes the focus (all of it selected) once the textarea
    // holds "RICH". The window title mirrors both.
    const QString page = QStringLiteral(
        "<textarea id=t>start</textarea>"
        "<div id=e contenteditable><p><b>bold</b> and <a href=\"https://example.com/\">link</a></p>"
        "<p>second paragraph</p></div><script>"
        "const t=document.getElementById('t'),e=document.getElementById('e');let rich=false;t.focus();"
        "setInterval(()=>{document.title='T['+t.value+']E['+e.innerHTML+']';"
        "if(!rich&&t.value==='RICH'){rich=true;e.focus();const r=document.createRange();"
        "r.selectNodeContents(e);const s=getSelection();s.removeAllRanges();s.addRange(r);}},50);"
        "</script>");
    m_browser = std::make_unique<App>();
    QDir dir(m_browser->dir.path());
    if (!writeFile(dir.filePath(QStringLiteral("page.html")), page.toUtf8()))
        return false;
    m_browser->proc.start(chromium, {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                                     QStringLiteral("--disable-gpu"), QStringLiteral("--password-store=basic"),
                                     QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                                     QStringLiteral("--app=file://") + dir.filePath(QStringLiteral("page.html"))});
    return m_browser->proc.waitForStarted(kTimeout) && waitForActiveTitle(QStringLiteral("T[start]"));
}

void TstCaptureX11::browserLayouts_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("us") << "us";
    QTest::newRow("ru") << "ru";
    QTest::newRow("us,ru with ru active") << "us,ru:1";
    QTest::newRow("us,ru with us active") << "us,ru:0";
    QTest::newRow("de") << "de";
}

void TstCaptureX11::browserLayouts()
{
    QFETCH(QString, layout);
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium is not installed");
    QVERIFY(startBrowser());

    // The textarea's text, typed afresh, and its first word selected (on the US layout).
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("The quick brown fox")});
    QVERIFY(waitForActiveTitle(QStringLiteral("T[The quick brown fox]")));
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+ctrl+Right")});
    QVERIFY(setLayout(layout));
    const auto undo = qScopeGuard([&] { setLayout(QStringLiteral("us")); });

    // Copy and paste over a selection.
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("The"));
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("NEW"), false, true)), QString());
    QVERIFY(waitForActiveTitle(QStringLiteral("T[NEW quick brown fox]")));
    // Nothing selected: select-all, copy, and select-all again before the paste.
    xdotool({QStringLiteral("key"), QStringLiteral("End")});
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("NEW quick brown fox"));
    QVERIFY(!m_service->lastReadWasSelection());
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("ALL"), false, true)), QString());
    QVERIFY(waitForActiveTitle(QStringLiteral("T[ALL]")));
    if (layout.contains(u':'))
        QCOMPARE(keyboardGroup(), layout.section(u':', 1).toInt());
}

void TstCaptureX11::browserRichText()
{
    if (QStandardPaths::findExecutable(QStringLiteral("chromium")).isEmpty())
        QSKIP("chromium is not installed");
    QVERIFY(startBrowser());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a")});
    xdotool({QStringLiteral("type"), QStringLiteral("RICH")});
    QVERIFY(waitForActiveTitle(QStringLiteral("T[RICH]")));

    // The formatted selection comes as HTML: bold, the link and both paragraphs.
    const QString html = outcome(m_service->getTextViaClipboard());
    for (const char *part : {"<b", "bold</b>", "<a ", "href=\"https://example.com/\"", "link</a>", "second paragraph"})
        QVERIFY2(html.contains(QLatin1String(part)), qPrintable(html));
    QVERIFY2(html.count(QLatin1String("<p")) >= 2, qPrintable(html));

    // An answer that changed only the text between the tags keeps the formatting.
    QString answer = html;
    answer.replace(QLatin1String("bold</b>"), QLatin1String("BOLD</b>"));
    answer.replace(QLatin1String("second paragraph"), QLatin1String("Second paragraph."));
    QCOMPARE(outcome(m_service->setTextViaClipboard(answer, false, true)), QString());
    QVERIFY(waitForActiveTitle(QStringLiteral("Second paragraph.")));
    const QString field = activeTitle().section(QStringLiteral("]E["), 1);
    QVERIFY2(field.contains(QRegularExpression(QStringLiteral("<b[^>]*>BOLD</b>"))), qPrintable(field));
    QVERIFY2(field.contains(QRegularExpression(QStringLiteral("<a [^>]*href=\"https://example.com/\"[^>]*>link</a>"))),
             qPrintable(field));
    QVERIFY2(field.count(QLatin1String("<p")) >= 2, qPrintable(field));
}

// LibreOffice Writer ("writer" on its GTK plugin, "writer-x11" on the plain X11 one) or AbiWord,
// started once for the rows that use it, on a document and a new profile of its own; starting one
// stops the other.
bool TstCaptureX11::startWordProcessor(const QString &app)
{
    if (m_wordProcessor && m_wordProcessorName == app)
        return true;
    m_wordProcessor.reset();
    const bool writer = app.startsWith(QLatin1String("writer"));
    const QString program = QStandardPaths::findExecutable(writer ? QStringLiteral("soffice") : app);
    m_wordProcessor = std::make_unique<App>();
    m_wordProcessorName = app;
    auto dropIt = qScopeGuard([this] { m_wordProcessor.reset(); });
    App &a = *m_wordProcessor;
    QDir dir(a.dir.path());
    const QString doc = dir.filePath(QStringLiteral("letter.txt"));
    if (!writeFile(doc, "The quick brown fox"))
        return false;
    if (writer) {
        // A profile that skips the first-start dialogs.
        if (!dir.mkpath(QStringLiteral("profile/user"))
            || !writeFile(dir.filePath(QStringLiteral("profile/user/registrymodifications.xcu")),
                          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<oor:items xmlns:oor=\"http://openoffice.org/2001/registry\" "
                          "xmlns:xs=\"http://www.w3.org/2001/XMLSchema\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\n"
                          "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"ShowTipOfTheDay\" "
                          "oor:op=\"fuse\"><value>false</value></prop></item>\n"
                          "<item oor:path=\"/org.openoffice.Office.Common/Misc\"><prop oor:name=\"FirstRun\" "
                          "oor:op=\"fuse\"><value>false</value></prop></item>\n"
                          "<item oor:path=\"/org.openoffice.Setup/Office\"><prop oor:name=\"ooSetupInstCompleted\" "
                          "oor:op=\"fuse\"><value>true</value></prop></item>\n"
                          "</oor:items>\n"))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("SAL_USE_VCLPLUGIN"), app == QLatin1String("writer") ? QStringLiteral("gtk3")
                                                                                     : QStringLiteral("gen"));
        a.proc.setProcessEnvironment(env);
        a.proc.start(program, {QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("profile")),
                               QStringLiteral("--norestore"), QStringLiteral("--nologo"), QStringLiteral("--writer"), doc});
    } else {
        a.proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        a.proc.start(program, {doc});
    }
    if (!a.proc.waitForStarted(kTimeout)
        || !(writer ? waitForActiveTitle(QStringLiteral("letter.txt"))
                                            : waitForActive(a.proc.processId())))
        return false;
    dropIt.dismiss();
    return true;
}

// The document's text as the word processor copies it: one line end between paragraphs. Read over
// a marker of ours, once the copy has replaced it: what the clipboard held before (the text just
// pasted, say) is never taken for the document.
QString TstCaptureX11::documentText()
{
    const QByteArray marker("<not copied yet>");
    m_pasteboard->setItems({{Pasteboard::plainType, marker}});
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c"), QStringLiteral("ctrl+Home")});
    QByteArray copied;
    // Writer's X11 plugin offers no Latin-1 STRING, xclip's default.
    QTest::qWaitFor([&] { return (copied = clipboardOut(QStringLiteral("UTF8_STRING"))) != marker; }, kTimeout);
    return QString::fromUtf8(copied.replace(QByteArray(1, '\0'), QByteArray())).trimmed();
}

// Pasted over the whole document, again until it is there (the application may still be starting).
bool TstCaptureX11::setDocument(const QString &text)
{
    return QTest::qWaitFor(
        [&] {
            m_pasteboard->setItems({{Pasteboard::plainType, text.toUtf8()}});
            const qint64 fetched = m_pasteboard->dataFetches();
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")});
            QTest::qWaitFor([&] { return m_pasteboard->dataFetches() > fetched; }, 2000);
            return documentText() == text;
        },
        120000);
}

void TstCaptureX11::libreOfficeWriter()
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        QSKIP("LibreOffice is not installed");
    QVERIFY(startWordProcessor(QStringLiteral("writer")));
    QVERIFY(setDocument(QStringLiteral("The quick brown fox")));

    // The answer comes back at once, while Writer still owns its copy of the selection: each
    // round must land, or fail, never be reported done while the field is unchanged.
    QString previous = QStringLiteral("The");
    for (const QString &word : {QStringLiteral("ONE"), QStringLiteral("TWO"), QStringLiteral("SIX")}) {
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+Right"),
                 QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
        QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), previous);
        QCOMPARE(outcome(m_service->setTextViaClipboard(word, false, true)), QString());
        WAIT_COMPARE(documentText(), word + QStringLiteral(" quick brown fox"), kTimeout);
        previous = word;
    }
}

void TstCaptureX11::wordProcessorParagraphs_data()
{
    QTest::addColumn<QString>("app");
    QTest::addColumn<QStringList>("keys"); // xdotool keys that make the selection
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("after"); // the document, one line end between paragraphs

    const QStringList whole{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("shift+Down"),
                            QStringLiteral("shift+Down"), QStringLiteral("shift+Down")};
    const QStringList word{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("shift+ctrl+Right")};
    const QStringList toEnd{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("shift+End")};
    // Writer's X11 plugin keeps a keyboard selection off PRIMARY.
    for (const char *app : {"writer", "writer-x11", "abiword"}) {
        // Paragraphs 2-4 with their paragraph ends: the fifth stays a paragraph of its own.
        QTest::addRow("%s: whole paragraphs", app)
            << app << whole << "second line\nthird line\nfourth line I wrote.\n"
            << "Second line.\nThird line.\nFourth line, I wrote.\n"
            << "The quick brown fox\nSecond line.\nThird line.\nFourth line, I wrote.\nlast line stays";
        // Within one paragraph: no line end gained or lost.
        QTest::addRow("%s: part of a paragraph", app)
            << app << word << "second " << "SECOND "
            << "The quick brown fox\nSECOND line\nthird line\nfourth line I wrote.\nlast line stays";
        QTest::addRow("%s: a paragraph without its end", app)
            << app << toEnd << "second line" << "Second line."
            << "The quick brown fox\nSecond line.\nthird line\nfourth line I wrote.\nlast line stays";
        // One paragraph and its end, as a copied line looks: asked about, and only it changes. (AbiWord
        // pastes a paragraph with its end over one such as an extra empty paragraph, asked or not.)
        if (qstrcmp(app, "abiword") != 0)
            QTest::addRow("%s: one paragraph with its end", app)
                << app << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("shift+Down")}
                << "second line\n" << "Second line.\n"
                << "The quick brown fox\nSecond line.\nthird line\nfourth line I wrote.\nlast line stays";
    }
}

void TstCaptureX11::wordProcessorParagraphs()
{
    QFETCH(QString, app);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    QFETCH(QString, answer);
    QFETCH(QString, after);

    if (QStandardPaths::findExecutable(app.startsWith(QLatin1String("writer")) ? QStringLiteral("soffice") : app).isEmpty())
        QSKIP("not installed");
    QVERIFY(startWordProcessor(app));
    QVERIFY(setDocument(QStringLiteral("The quick brown fox\nsecond line\nthird line\nfourth line I wrote.\nlast line stays")));
    for (const QString &k : keys)
        xdotool({QStringLiteral("key"), k});

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), expected);
    QVERIFY(m_service->lastReadWasSelection());
    QCOMPARE(outcome(m_service->setTextViaClipboard(answer, false, true)), QString());
    // Read until it matches, within a real deadline (each read takes a copy and a round trip).
    QString document;
    QTest::qWaitFor([&] { return (document = documentText()) == after; }, kTimeout);
    QCOMPARE(document, after);
}

void TstCaptureX11::kwriteNothingSelected()
{
    const QString kwrite = QStandardPaths::findExecutable(QStringLiteral("kwrite"));
    if (kwrite.isEmpty())
        QSKIP("kwrite is not installed");
    App editor;
    const QString path = editor.dir.filePath(QStringLiteral("lines.txt"));
    QVERIFY(writeFile(path, "The quick brown fox\nsecond line\n"));
    editor.proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.proc.start(kwrite, {path});
    QVERIFY(editor.proc.waitForStarted(kTimeout));
    QVERIFY(waitForActiveTitle(QStringLiteral("lines.txt")));

    // The cursor sits in the first line, nothing selected: the whole text, not that line.
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("The quick brown fox\nsecond line\n"));
    QVERIFY(!m_service->lastReadWasSelection());
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("ANSWER\n"), false, true)), QString());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    WAIT_COMPARE(fileBytes(path), QByteArray("ANSWER\n"), kTimeout);
}

// Lines selected with the keyboard in editors that put such a selection on PRIMARY (KWrite) and
// that do not (FeatherPad): only those lines change. With nothing selected, KWrite copies the
// line the cursor is in, which is not the selection even when an older one of its own is on PRIMARY.
// A copy of one line is asked about with keys (Shift+Right, a copy, Shift+Left).
void TstCaptureX11::keyboardSelection_data()
{
    QTest::addColumn<QString>("editor");
    QTest::addColumn<QStringList>("keys"); // xdotool keys that make the selection
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QByteArray>("fileAfter");

    const QStringList lines{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("shift+Down"),
                            QStringLiteral("shift+Down"), QStringLiteral("shift+Down")};
    // A line selected, then the cursor moved off it.
    const QStringList none{QStringLiteral("ctrl+Home"), QStringLiteral("shift+Down"), QStringLiteral("Down"),
                           QStringLiteral("Down")};
    const QString all = QStringLiteral("one\ntwo\nthree\nfour\nfive\n");
    const QStringList lineDown{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                               QStringLiteral("shift+Down")};
    const QStringList lastLine{QStringLiteral("ctrl+End"), QStringLiteral("Up"), QStringLiteral("Home"),
                               QStringLiteral("shift+Down")};
    const QStringList characterUp{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                                  QStringLiteral("shift+Left"), QStringLiteral("shift+Left")};
    for (const char *editor : {"featherpad", "kwrite"}) {
        QTest::addRow("%s: lines 2-4 selected with Shift+Down", editor)
            << editor << lines << "two\nthree\nfour\n" << QByteArray("TWO\nTHREE\nFOUR\n")
            << QByteArray("one\nTWO\nTHREE\nFOUR\nfive\n");
        QTest::addRow("%s: nothing selected", editor) << editor << none << all << QByteArray("ANSWER\n")
                                                      << QByteArray("ANSWER\n");
        // One line and its line end: the selection, or the cursor's line copied for want of one.
        QTest::addRow("%s: line 2 selected with Shift+Down", editor)
            << editor << lineDown << "two\n" << QByteArray("TWO\n") << QByteArray("one\nTWO\nthree\nfour\nfive\n");
        QTest::addRow("%s: line 2 selected with Shift+Up", editor)
            << editor << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Down"),
                                     QStringLiteral("shift+Up")}
            << "two\n" << QByteArray("TWO\n") << QByteArray("one\nTWO\nthree\nfour\nfive\n");
        QTest::addRow("%s: nothing selected, the cursor in line 2", editor)
            << editor << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Right")}
            << all << QByteArray("ANSWER\n") << QByteArray("ANSWER\n");
        QTest::addRow("%s: line 2 selected, then the cursor moved up into it", editor)
            << editor << lineDown + QStringList{QStringLiteral("Up")} << all << QByteArray("ANSWER\n")
            << QByteArray("ANSWER\n");
        // Shift+Right moves nothing at the text's end: Shift+Left asks instead.
        QTest::addRow("%s: the last line selected, the text's end after it", editor)
            << editor << lastLine << "five\n" << QByteArray("FIVE\n") << QByteArray("one\ntwo\nthree\nfour\nFIVE\n");
        // A character and a line end selected upwards: Shift+Right leaves the line end, which is also
        // what a cursor before it would select. Nothing can tell: the text stays as it was, and so does
        // the selection ("X" typed afterwards replaces it; the editor ends the file in a line end).
        QTest::addRow("%s: one character and its line end selected upwards", editor)
            << editor << characterUp << "!cannotReadValue" << QByteArray("X")
            << QByteArray("onXtwo\nthree\nfour\nfive\n");
        // The cursor in the empty line after the last line end: FeatherPad copies nothing, KWrite that
        // empty line, which cannot be told from an empty line selected.
        const bool copiesEmptyLine = qstrcmp(editor, "kwrite") == 0;
        QTest::addRow("%s: nothing selected, the cursor at the text's end", editor)
            << editor << QStringList{QStringLiteral("ctrl+End")} << (copiesEmptyLine ? "!cannotReadValue" : all)
            << QByteArray(copiesEmptyLine ? "X" : "ANSWER\n")
            << QByteArray(copiesEmptyLine ? "one\ntwo\nthree\nfour\nfive\nX\n" : "ANSWER\n");
    }
}

void TstCaptureX11::keyboardSelection()
{
    QFETCH(QString, editor);
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    QFETCH(QByteArray, answer);
    QFETCH(QByteArray, fileAfter);

    const QString program = QStandardPaths::findExecutable(editor);
    if (program.isEmpty())
        QSKIP("not installed");
    // One editor at a time, started once for its rows; each row starts from its own text.
    const QByteArray content("one\ntwo\nthree\nfour\nfive\n");
    if (!m_editors.count(editor))
        m_editors.clear();
    std::unique_ptr<App> &app = m_editors[editor];
    if (!app) {
        app = std::make_unique<App>();
        QVERIFY(writeFile(app->dir.filePath(QStringLiteral("keyboard.txt")), content));
        app->proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList args{app->dir.filePath(QStringLiteral("keyboard.txt"))};
        if (editor == QLatin1String("featherpad"))
            args.prepend(QStringLiteral("--standalone"));
        app->proc.start(program, args);
        QVERIFY(app->proc.waitForStarted(kTimeout));
    }
    const QString path = app->dir.filePath(QStringLiteral("keyboard.txt"));
    QVERIFY(QTest::qWaitFor([&] { return activeTitle().contains(QLatin1String("keyboard.txt")); }, 120000));
    QVERIFY(waitForActive(app->proc.processId()));
    // The row's text, pasted over everything and saved.
    QVERIFY2(pasteAndSave(content, path), "the editor did not take the text, or did not save it, within 15 s");
    // Another program's selection is on PRIMARY, as it is after the user selected something there.
    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-i")},
                 "ELSEWHERE")
                 .exitCode,
             0);
    for (const QString &k : keys)
        xdotool({QStringLiteral("key"), k});

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), expected);
    if (expected.startsWith(u'!'))
        xdotool({QStringLiteral("type"), QString::fromUtf8(answer)});
    else
        QCOMPARE(outcome(m_service->setTextViaClipboard(QString::fromUtf8(answer), false, true)), QString());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    WAIT_COMPARE(fileBytes(path), fileAfter, kTimeout);
}

// A program's own selection on PRIMARY, as a terminal or an editor holds it.
QByteArray primaryOut()
{
    const Ran r = run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-o")});
    // AbiWord's text comes with its C string terminator.
    return r.exitCode == 0 ? QByteArray(r.out).replace(QByteArray(1, '\0'), QByteArray()) : QByteArray("<none>");
}

// Makes a selection in the active window of an application of ownKeys, as its user would, again until
// the application holds wanted on PRIMARY (it may still be starting), for up to a minute.
bool TstCaptureX11::makeSelection(const QString &app, const QString &wanted)
{
    const auto select = [&] {
        const QString window = QString::number(m_activeWindow->currentWindow());
        if (app == QLatin1String("xterm")) {
            run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), window,
                                            QStringLiteral("60"), QStringLiteral("60"), QStringLiteral("click"),
                                            QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        } else if (app == QLatin1String("gvim")) {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Escape"), QStringLiteral("g"),
                                            QStringLiteral("g"), QStringLiteral("0"), QStringLiteral("v"), QStringLiteral("e")});
        } else if (app == QLatin1String("emacs")) {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+g"), QStringLiteral("ctrl+Home"),
                                            QStringLiteral("ctrl+space"), QStringLiteral("alt+f")});
        } else if (app == QLatin1String("xedit") || app.startsWith(QLatin1String("xaw-"))) {
            // No key selects in an Athena Text: a double click on the first word (the cursor goes to its start).
            if (const auto at = firstWordOfText(m_activeWindow->currentWindow()))
                run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QString::number(at->x()),
                                                QString::number(at->y()), QStringLiteral("click"), QStringLiteral("--repeat"),
                                                QStringLiteral("2"), QStringLiteral("1")});
        } else if (app == QLatin1String("abiword")) {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("ctrl+Home"), QStringLiteral("shift+Right"),
                                            QStringLiteral("shift+Right"), QStringLiteral("shift+Right")});
        } else {
            run(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("shift+ctrl+Right")});
        }
    };
    return waits::retry(select, [&] { return primaryOut() == wanted.toUtf8(); }, 60000);
}

void TstCaptureX11::ownKeys_data()
{
    // tk-entry, tk-text: a Tk field; xaw-text: an Athena Text; ":Class" names the class it gives itself
    QTest::addColumn<QString>("app");
    QTest::addColumn<bool>("selected"); // the row makes a selection in the application
    QTest::addColumn<QString>("expected"); // the capture, or "!" and the error
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("pasted"); // false: the answer is left on the clipboard, nothing pressed
    QTest::addColumn<QByteArray>("after"); // saved file, program input or field value after typing "X"

    const QString fail = QStringLiteral("!cannotReadValue");
    // A shell that traps INT; the next line typed after the action arrives on its input.
    QTest::newRow("xterm: selection") << "xterm" << true << QString(40, u'q') << "pasted answer\n" << true
                                      << QByteArray("pasted answerX\n");
    QTest::newRow("xterm: nothing selected") << "xterm" << false << fail << QString() << false << QByteArray("X\n");
    // vim: Ctrl+A would have made "count 41" "count 42".
    QTest::newRow("gvim: selection") << "gvim" << true << "count" << "TOTAL" << false << QByteArray("Xcount 41 here\n");
    QTest::newRow("gvim: nothing selected") << "gvim" << false << fail << QString() << false
                                            << QByteArray("Xcount 41 here\n");
    // Emacs: a Ctrl+C prefix left waiting would swallow the "X".
    QTest::newRow("emacs: selection") << "emacs" << true << "count" << "TOTAL" << false << QByteArray("countX 41 here\n");
    QTest::newRow("emacs: nothing selected") << "emacs" << false << fail << QString() << false
                                             << QByteArray("Xcount 41 here\n");
    // Tk: Ctrl+V keeps the selection, Ctrl+/ selects all, a Text's select-all takes its final line end.
    QTest::newRow("tk entry: selection") << "tk-entry" << true << "hello" << "HI" << true << QByteArray("HIX world");
    QTest::newRow("tk entry: nothing selected") << "tk-entry" << false << "hello world" << "ALL" << true
                                                << QByteArray("ALLX");
    QTest::newRow("tk text: selection") << "tk-text" << true << "line" << "LINE" << true
                                        << QByteArray("LINEX one\nline two");
    QTest::newRow("tk text: nothing selected") << "tk-text" << false << "line one\nline two\n" << "NEW\n" << true
                                               << QByteArray("NEWX");
    // Tk under a class no table lists: still Tk's keys.
    QTest::newRow("tk entry of its own class: selection") << "tk-entry:Scratchpad" << true << "hello" << "HI" << true
                                                          << QByteArray("HIX world");
    QTest::newRow("tk text of its own class: nothing selected")
        << "tk-text:Scratchpad" << false << "line one\nline two\n" << "NEW\n" << true << QByteArray("NEWX");
    // The Athena Text widget: Ctrl+C would insert the cut buffer, Ctrl+A go to the line start.
    QTest::newRow("xedit: selection") << "xedit" << true << "count" << "TOTAL" << false << QByteArray("Xcount 41 here\n");
    QTest::newRow("xedit: nothing selected") << "xedit" << false << fail << QString() << false
                                             << QByteArray("Xcount 41 here\n");
    QTest::newRow("athena text of its own class: selection") << "xaw-text:Scratchpad" << true << "count" << "TOTAL"
                                                             << false << QByteArray("Xcount 41 here\n");
    // AbiWord: the select-all copy ends in the paragraph end the document keeps.
    QTest::newRow("abiword: selection") << "abiword" << true << "The" << "A" << true
                                        << QByteArray("AX quick brown fox\n");
    QTest::newRow("abiword: nothing selected") << "abiword" << false << "The quick brown fox\n" << "ANSWER\n" << true
                                               << QByteArray("ANSWERX\n");
}

void TstCaptureX11::ownKeys()
{
    QFETCH(QString, app);
    QFETCH(bool, selected);
    QFETCH(QString, expected);
    QFETCH(QString, answer);
    QFETCH(bool, pasted);
    QFETCH(QByteArray, after);

    const bool field = app.startsWith(QLatin1String("tk-")) || app.startsWith(QLatin1String("xaw-"));
    const QString program = field ? QStringLiteral("python3") : app;
    if (QStandardPaths::findExecutable(program).isEmpty())
        QSKIP("not installed");
    App a;
    QDir dir(a.dir.path());
    const QString file = dir.filePath(QStringLiteral("text.txt"));
    const QString interrupted = dir.filePath(QStringLiteral("interrupted"));
    const QString title = QStringLiteral("tkfield-") + QString::number(QRandomGenerator::global()->generate());
    QVERIFY(writeFile(file, app == QLatin1String("abiword") ? "The quick brown fox\n" : "count 41 here\n"));
    a.proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (app == QLatin1String("xterm")) {
        const QString word(40, u'q');
        QVERIFY(writeFile(dir.filePath(QStringLiteral("shell.sh")),
                          QStringLiteral("trap 'echo INT >> %1' INT\n"
                                         "i=0; while [ $i -lt 60 ]; do printf '%3\\n'; i=$((i+1)); done\n"
                                         "while true; do if read -r line; then printf '%s\\n' \"$line\" >> %2; fi; done\n")
                              .arg(interrupted, file, word)
                              .toUtf8()));
        QVERIFY(writeFile(file, ""));
        a.proc.start(QStringLiteral("xterm"), {QStringLiteral("-geometry"), QStringLiteral("80x10"), QStringLiteral("-e"),
                                               QStringLiteral("sh"), dir.filePath(QStringLiteral("shell.sh"))});
    } else if (app == QLatin1String("gvim")) {
        a.proc.start(app, {QStringLiteral("-f"), QStringLiteral("-N"), QStringLiteral("-n"), QStringLiteral("-i"),
                           QStringLiteral("NONE"), file});
    } else if (app == QLatin1String("emacs")) {
        a.proc.start(app, {QStringLiteral("-Q"), file});
    } else if (app == QLatin1String("abiword")) {
        a.proc.start(app, {file});
    } else if (app == QLatin1String("xedit")) {
        // The one X font every server has, for all its parts: the same layout whatever fonts are installed.
        a.proc.start(app, {QStringLiteral("-title"), title, QStringLiteral("-fn"), QStringLiteral("fixed"),
                           QStringLiteral("-geometry"), QStringLiteral("590x440"), file});
    } else if (app.startsWith(QLatin1String("xaw-"))) {
        a.proc.start(program, {QStringLiteral(XAW_FIELD_SCRIPT), title, QStringLiteral("count 41 here\n"), file,
                               app.section(u':', 1)});
    } else {
        const QString kind = app.section(u':', 0, 0).section(u'-', 1);
        const QString text = kind == QLatin1String("entry") ? QStringLiteral("hello world")
                                                            : QStringLiteral("line one\nline two");
        QStringList args{QStringLiteral(TK_FIELD_SCRIPT), kind, title, text, file};
        if (app.contains(u':'))
            args << app.section(u':', 1);
        a.proc.start(program, args);
    }
    QVERIFY(a.proc.waitForStarted(kTimeout));
    if (field || app == QLatin1String("xedit"))
        QVERIFY(waitForActiveTitle(title)); // Tk and Xt name no process id
    else
        QVERIFY(waitForActive(a.proc.processId()));

    // A stale selection of another program is never read.
    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("primary"), QStringLiteral("-i")},
                 "STALE")
                 .exitCode,
             0);
    WAIT_COMPARE(primaryOut(), QByteArray("STALE"), kTimeout);
    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                 "USER-CLIP")
                 .exitCode,
             0);
    WAIT_COMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-CLIP")), kTimeout);

    // AbiWord is ready once it selects; then nothing is selected, the cursor at the start.
    const bool abiword = app == QLatin1String("abiword");
    if (const QString made = selected ? expected : abiword ? QStringLiteral("The") : QString(); !made.isEmpty()) {
        QVERIFY2(makeSelection(app, made), qPrintable(QStringLiteral("\"%1\" not selected within 60 s: PRIMARY holds \"%2\"")
                                                          .arg(made, QString::fromUtf8(primaryOut()))));
    }
    if (abiword && !selected)
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+Home")});

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), expected);
    // AbiWord takes the clipboard back when it loses it: nothing of the user's to compare.
    if (app != QLatin1String("abiword"))
        WAIT_COMPARE(clipboardOut(), QByteArray("USER-CLIP"), kTimeout);
    if (!expected.startsWith(u'!')) {
        QCOMPARE(outcome(m_service->setTextViaClipboard(answer, false, true)), QString());
        QCOMPARE(m_service->lastWriteLeftOnClipboard(), !pasted);
        if (!pasted)
            QCOMPARE(clipboardOut(), answer.toUtf8());
    }

    // The next key the user types lands where it should; then the result is read back.
    if (app == QLatin1String("xterm")) {
        xdotool({QStringLiteral("type"), QStringLiteral("X\n")});
        WAIT_COMPARE(fileBytes(file), after, kTimeout);
    } else if (app == QLatin1String("gvim")) {
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        xdotool({QStringLiteral("type"), QStringLiteral("0iX")});
        xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
        xdotool({QStringLiteral("type"), QStringLiteral(":w\n")});
        WAIT_COMPARE(fileBytes(file), after, kTimeout);
    } else if (app == QLatin1String("emacs") || app == QLatin1String("xedit")) {
        xdotool({QStringLiteral("type"), QStringLiteral("X")});
        xdotool({QStringLiteral("key"), QStringLiteral("ctrl+x"), QStringLiteral("ctrl+s")});
        WAIT_COMPARE(fileBytes(file), after, kTimeout);
    } else if (app == QLatin1String("abiword")) {
        xdotool({QStringLiteral("type"), QStringLiteral("X")});
        // The document as AbiWord copies it: one line end per paragraph (and a NUL).
        const auto copied = [] { return clipboardOut().replace(QByteArray(1, '\0'), QByteArray()); };
        waits::retry([] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")}); },
                     [&] { return copied() == after; }, kTimeout);
        QCOMPARE(copied(), after);
    } else {
        xdotool({QStringLiteral("type"), QStringLiteral("X")});
        WAIT_COMPARE(fileBytes(file), after, kTimeout);
    }
    QVERIFY(!QFile::exists(interrupted));
}

namespace {
// What primary_owner serves: lines of 63 letters and a line end.
QString sampleText(int bytes)
{
    QByteArray text(bytes, '\n');
    for (int i = 0; i < bytes; ++i) {
        if (i % 64 != 63)
            text[i] = char('a' + (i / 64 + i) % 26);
    }
    return QString::fromLatin1(text);
}

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return 0;
}

// A selection owner of our primary_owner's kinds, started for one test.
struct Owner {
    QProcess proc;
    QByteArray said;
    explicit Owner(const QStringList &args)
    {
        QObject::connect(&proc, &QProcess::readyReadStandardOutput, [this] { said += proc.readAllStandardOutput(); });
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proc.start(QCoreApplication::applicationDirPath() + QStringLiteral("/primary_owner"), args);
    }
    // Closing its input makes it leave, its window and selections gone before it exits.
    ~Owner()
    {
        proc.closeWriteChannel();
        if (!proc.waitForFinished(kTimeout))
            proc.kill();
        proc.waitForFinished(kTimeout);
    }
    bool holds() { return QTest::qWaitFor([&] { return said.contains("owner\n"); }, kTimeout); }
};

// The most a read may add to our memory: what it keeps, and what the action makes of it.
constexpr qint64 kReadMemory = 128 * 1024 * 1024;

// Our resident memory, watched from a thread of its own while a read may hold up the event loop:
// an owner that would take it all, or keep a read going for ever, is stopped.
class MemoryWatch {
public:
    explicit MemoryWatch(qint64 ownerPid)
        : m_thread([this, ownerPid] {
              QElapsedTimer since;
              since.start();
              while (m_watching) {
                  m_peak = qMax<qint64>(m_peak, residentBytes());
                  if (m_peak - m_before > kReadMemory || since.elapsed() > 60000)
                      ::kill(pid_t(ownerPid), SIGKILL);
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          })
    {
    }
    ~MemoryWatch() { stop(); }
    void stop()
    {
        m_watching = false;
        if (m_thread.joinable())
            m_thread.join();
    }
    qint64 added() const { return m_peak - m_before; }

private:
    const qint64 m_before = residentBytes();
    std::atomic<qint64> m_peak = m_before;
    std::atomic<bool> m_watching = true;
    std::thread m_thread;
};

bool logged(const LogCapture &logs, const QString &part)
{
    const QStringList messages = logs.messages();
    return std::any_of(messages.begin(), messages.end(), [&](const QString &m) { return m.contains(part); });
}
} // namespace

// A copy key pressed in the millisecond in which we cleared the clipboard: the program stamps its
// copy with the time of our clear, and the copy is seen all the same.
void TstCaptureX11::copyInTheMillisecondOfOurClear()
{
    Owner copier({QStringLiteral("text"), QStringLiteral("7"), QStringLiteral("copy-on-change")});
    QVERIFY(copier.holds());
    const qint64 before = m_pasteboard->changeCount();
    m_pasteboard->clearContents();
    QVERIFY(QTest::qWaitFor([&] { return copier.said.contains("copied\n") || copier.said.contains("refused\n"); },
                            kTimeout));
    QVERIFY(copier.said.contains("copied\n"));
    WAIT_COMPARE(m_pasteboard->changeCount(), before + 2, kTimeout);
    QCOMPARE(m_pasteboard->string(), std::optional(sampleText(7)));
    // Gone before the next test: its going empties the clipboard, a change too.
    copier.proc.kill();
    QVERIFY(copier.proc.waitForFinished(kTimeout));
    WAIT_COMPARE(m_pasteboard->changeCount(), before + 3, kTimeout);
}

// An xterm-like program holds PRIMARY and answers never, slowly, without end, with too much, or
// with what is no text: the app goes on meanwhile, its memory stays bounded, and the owner gets
// a bounded time for the whole text, on the clock.
void TstCaptureX11::ownSelectionReadWhileTheAppRuns_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("expected"); // the text read, or the error
    const QString none = QStringLiteral("!cannotReadValue");
    const int max = int(Pasteboard::selectionMaxBytes);
    QTest::newRow("an owner that never answers") << "silent" << 0 << none;
    QTest::newRow("a long text in pieces") << "text" << 3 * 1024 * 1024 << sampleText(3 * 1024 * 1024);
    QTest::newRow("20 MB in pieces: its beginning") << "text" << 20 * 1024 * 1024 << sampleText(max);
    QTest::newRow("pieces without end: their beginning") << "endless" << 0 << sampleText(max);
    QTest::newRow("small pieces now and then") << "drip" << 0 << none;
    QTest::newRow("a number") << "number" << 0 << none;
    QTest::newRow("Latin-1 text") << "latin1" << 0 << QStringLiteral("caf\u00e9");
    QTest::newRow("text that is no UTF-8") << "badutf8" << 0 << none;
}

void TstCaptureX11::ownSelectionReadWhileTheAppRuns()
{
    QFETCH(QString, mode);
    QFETCH(int, bytes);
    QFETCH(QString, expected);
    FakeClock clock;
    X11Pasteboard pasteboard(&clock);
    AccessibilityService service(pasteboard, *m_keys, m_trust, clock, m_activeWindow.get());

    Owner owner({mode, QString::number(bytes)});
    QVERIFY(owner.holds());
    QVERIFY(waitForActive(owner.proc.processId()));

    LogCapture logs;
    QString result;
    bool done = false;
    const qint64 memoryBefore = residentBytes();
    qint64 memoryPeak = memoryBefore;
    const auto doneOrTooBig = [&] {
        memoryPeak = qMax(memoryPeak, residentBytes());
        return done || memoryPeak - memoryBefore > kReadMemory;
    };
    settle(service.getPlainTextViaClipboard(), &result, &done);
    QVERIFY(!done);
    // The event loop runs while the read waits: a timer fires, the owner's output arrives.
    bool timerFiredWhileReading = false;
    QTimer::singleShot(0, this, [&] { timerFiredWhileReading = !done; });
    if (mode == QLatin1String("silent") || mode == QLatin1String("drip")) {
        const QByteArray sign = mode == QLatin1String("silent") ? "request\n" : "piece\n";
        QVERIFY(QTest::qWaitFor([&] { return owner.said.contains(sign) && timerFiredWhileReading; }, kTimeout));
        clock.advance(Pasteboard::selectionWait - std::chrono::milliseconds(1));
        QCoreApplication::processEvents(); // an ended read resumes the capture on a later turn
        QVERIFY(!done);
        // The pieces that come meanwhile give the owner no more time.
        const qsizetype pieces = owner.said.count(sign);
        if (mode == QLatin1String("drip"))
            QVERIFY(QTest::qWaitFor([&] { return owner.said.count(sign) >= pieces + 2; }, kTimeout));
        clock.advance(std::chrono::milliseconds(1));
        QVERIFY(QTest::qWaitFor([&] { return done; }, kTimeout));
    } else {
        // No key is pressed for this window: one would leave the capture waiting on the fake clock.
        const auto pressedKey = [&] {
            const QList<LogCapture::Line> lines = logs.lines();
            return std::any_of(lines.cbegin(), lines.cend(),
                               [](const LogCapture::Line &l) { return l.message.contains(QLatin1String("key code")); });
        };
        QVERIFY(QTest::qWaitFor([&] { return doneOrTooBig() || pressedKey(); }, 120000));
        QVERIFY(!pressedKey());
        QVERIFY2(memoryPeak - memoryBefore <= kReadMemory,
                 qPrintable(QStringLiteral("the read took %1 MiB").arg((memoryPeak - memoryBefore) >> 20)));
        QVERIFY(timerFiredWhileReading);
    }
    QCOMPARE(result.size(), expected.size());
    QVERIFY(result == expected);
    if (expected == QLatin1String("!cannotReadValue"))
        QVERIFY(logs.contains(QStringLiteral("No selection found, and no key copies safely here: pressing nothing")));
    else
        QVERIFY(logs.contains(
            QStringLiteral("Got %1 characters as plain text from the selection (PRIMARY)").arg(expected.size())));
}

// Reads that wait with the event loop stopped: the clipboard's UTF8_STRING, fetched beside GTK's
// text/plain with CRLF line ends for the application's own, and the selection (PRIMARY). Their
// owner answers with what is no text, without end, or with too much: each read ends soon, its
// memory bounded, and a UTF8_STRING that is no whole text leaves the text/plain one.
void TstCaptureX11::readsWithTheLoopStopped_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<std::optional<QString>>("selection");
    const QString crlf = QStringLiteral("one\r\ntwo");
    const int max = int(Pasteboard::selectionMaxBytes);
    QTest::newRow("its own line ends") << "text" << 100 << sampleText(100) << std::optional(sampleText(100));
    QTest::newRow("Latin-1") << "latin1" << 0 << QStringLiteral("caf\u00e9") << std::optional(QStringLiteral("caf\u00e9"));
    QTest::newRow("a number") << "number" << 0 << crlf << std::optional<QString>();
    QTest::newRow("pieces without end") << "endless" << 0 << crlf << std::optional(sampleText(max));
    QTest::newRow("more than is read") << "text" << max + 1 << crlf << std::optional(sampleText(max));
}

void TstCaptureX11::readsWithTheLoopStopped()
{
    QFETCH(QString, mode);
    QFETCH(int, bytes);
    QFETCH(QString, clipboard);
    QFETCH(std::optional<QString>, selection);
    Owner owner({mode, QString::number(bytes), QStringLiteral("clipboard")});
    QVERIFY(owner.holds());
    QVERIFY(QTest::qWaitFor([&] { return m_pasteboard->types().contains(Pasteboard::plainType); }, kTimeout));

    MemoryWatch watch(owner.proc.processId());
    const std::optional<QString> clipboardText = m_pasteboard->string();
    const std::optional<QString> selectionText = m_pasteboard->selectionText();
    watch.stop();
    QVERIFY2(watch.added() <= kReadMemory, qPrintable(QStringLiteral("the reads took %1 MiB").arg(watch.added() >> 20)));
    QCOMPARE(clipboardText, std::optional(clipboard));
    QCOMPARE(selectionText.has_value(), selection.has_value());
    QVERIFY(selectionText == selection);
}

// The focused application answers the copy key by taking the clipboard, and then answers never
// in full, slowly, without end, with too much, or with what is no text: the read ends within its
// bound on the clock, our memory stays bounded, and only text is read as text.
void TstCaptureX11::copyReadWhileTheAppRuns_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QStringList>("targets"); // those that answer as the mode says
    QTest::addColumn<bool>("withHtml");
    QTest::addColumn<QString>("expected"); // the text read, or the error
    QTest::addColumn<QString>("because");  // in the log, when the read gave none
    const QString none = QStringLiteral("!cannotReadValue");
    const int max = int(Pasteboard::selectionMaxBytes);
    const QStringList utf8{QStringLiteral("UTF8_STRING")}, plain{QStringLiteral("text/plain;charset=utf-8")},
        html{QStringLiteral("text/html")};
    QTest::newRow("a long text in pieces") << "text" << 3 * 1024 * 1024 << utf8 << false
                                           << sampleText(3 * 1024 * 1024) << QString();
    QTest::newRow("20 MB in pieces: its beginning") << "text" << 20 * 1024 * 1024 << utf8 << false << sampleText(max)
                                                    << QString();
    QTest::newRow("pieces without end: their beginning") << "endless" << 0 << utf8 << false << sampleText(max)
                                                         << QString();
    QTest::newRow("small pieces now and then") << "drip" << 0 << utf8 << false << none << "did not come within";
    QTest::newRow("a number") << "number" << 0 << utf8 << false << none << "not what was asked for";
    QTest::newRow("a number as text/plain: the UTF8_STRING") << "number" << 0 << plain << false << "kept" << QString();
    QTest::newRow("Latin-1 text for UTF8_STRING") << "latin1" << 0 << utf8 << false << QStringLiteral("caf\u00e9")
                                                  << QString();
    QTest::newRow("HTML without end: its beginning")
        << "endless" << 0 << html << true << QStringLiteral("<p>") + sampleText(max).mid(3) << QString();
}

void TstCaptureX11::copyReadWhileTheAppRuns()
{
    QFETCH(QString, mode);
    QFETCH(int, bytes);
    QFETCH(QStringList, targets);
    QFETCH(bool, withHtml);
    QFETCH(QString, expected);
    QFETCH(QString, because);
    FakeClock clock;
    X11Pasteboard pasteboard(&clock);
    AccessibilityService service(pasteboard, *m_keys, m_trust, clock, m_activeWindow.get());

    Owner owner(QStringList{mode, QString::number(bytes), QStringLiteral("copykey")} + targets);
    QVERIFY(owner.holds());
    QVERIFY(waitForActive(owner.proc.processId()));

    LogCapture logs;
    MemoryWatch watch(owner.proc.processId());
    QString result;
    bool done = false;
    if (withHtml)
        settle(service.getTextViaClipboard(), &result, &done);
    else
        settle(service.getPlainTextViaClipboard(), &result, &done);
    // Until the read ends, time stands still but for what the capture does at once.
    const auto until = [&](const std::function<bool()> &ready) {
        return QTest::qWaitFor([&] { clock.advance(std::chrono::milliseconds(0)); return ready(); }, 120000);
    };
    if (mode == QLatin1String("drip")) {
        QVERIFY(until([&] { return owner.said.contains("piece\n"); }));
        clock.advance(Pasteboard::selectionWait - std::chrono::milliseconds(1));
        QCoreApplication::processEvents();
        QVERIFY(!logged(logs, because));
        // The pieces that come meanwhile give the owner no more time.
        const qsizetype pieces = owner.said.count("piece\n");
        QVERIFY(QTest::qWaitFor([&] { return owner.said.count("piece\n") >= pieces + 2; }, kTimeout));
        clock.advance(std::chrono::milliseconds(1));
    }
    // A read that gave none is followed by another wait for a copy, then a select-all: on the clock.
    const bool ended = until([&] { return done || (!because.isEmpty() && logged(logs, because)); })
                       && QTest::qWaitFor([&] { clock.advance(std::chrono::milliseconds(20)); return done; }, 60000);
    watch.stop();
    QVERIFY2(watch.added() <= kReadMemory, qPrintable(QStringLiteral("the read took %1 MiB").arg(watch.added() >> 20)));
    QVERIFY(ended);
    QCOMPARE(result.size(), expected.size());
    QVERIFY(result == expected);
}

// The user's earlier copy, fetched to be put back after the action, is held by a program that
// answers one of its formats slowly, without end, with too much, or with another type: that
// format is left behind (the rest comes back), within the save's time, our memory bounded.
void TstCaptureX11::savedClipboardRead_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("target"); // the one that answers as the mode says
    QTest::addColumn<bool>("keptToo");    // it is put back beside the text
    QTest::newRow("an image without end") << "endless" << 0 << "image/png" << false;
    QTest::newRow("HTML in small pieces now and then") << "drip" << 0 << "text/html" << false;
    QTest::newRow("HTML that is a number") << "number" << 0 << "text/html" << false;
    QTest::newRow("a 12 MB image in pieces") << "text" << 12 * 1024 * 1024 << "image/png" << true;
}

void TstCaptureX11::savedClipboardRead()
{
    QFETCH(QString, mode);
    QFETCH(int, bytes);
    QFETCH(QString, target);
    QFETCH(bool, keptToo);
    FakeClock clock;
    X11Pasteboard pasteboard(&clock);
    AccessibilityService service(pasteboard, *m_keys, m_trust, clock, m_activeWindow.get(), m_windowPing.get());

    Owner owner({mode, QString::number(bytes), QStringLiteral("holds"), target});
    QVERIFY(owner.holds());
    Target field;
    QVERIFY(waitForActive(field.pid()));
    field.send(QStringLiteral("text The quick brown fox"));
    field.send(QStringLiteral("select 4 5"));

    LogCapture logs;
    MemoryWatch watch(owner.proc.processId());
    QString result;
    bool done = false;
    const qint64 before = pasteboard.changeCount();
    settle(service.getPlainTextViaClipboard(), &result, &done);
    // Until the save ends (with our clear), time stands still but for what the capture does at once.
    const auto until = [&](const std::function<bool()> &ready) {
        return QTest::qWaitFor([&] { clock.advance(std::chrono::milliseconds(0)); return ready(); }, 120000);
    };
    if (mode == QLatin1String("drip")) {
        // The save has a second in all.
        QVERIFY(until([&] { return owner.said.contains("piece\n"); }));
        clock.advance(std::chrono::milliseconds(999));
        QCoreApplication::processEvents();
        QVERIFY(!logged(logs, QStringLiteral("did not come within")));
        const qsizetype pieces = owner.said.count("piece\n");
        QVERIFY(QTest::qWaitFor([&] { return owner.said.count("piece\n") >= pieces + 2; }, kTimeout));
        clock.advance(std::chrono::milliseconds(1));
    }
    const bool ended = until([&] { return pasteboard.changeCount() != before; })
                       && QTest::qWaitFor([&] { clock.advance(std::chrono::milliseconds(10)); return done; }, 60000);
    watch.stop();
    QVERIFY2(watch.added() <= kReadMemory, qPrintable(QStringLiteral("the save took %1 MiB").arg(watch.added() >> 20)));
    QVERIFY(ended);
    QCOMPARE(result, QStringLiteral("quick"));
    clock.advance(std::chrono::milliseconds(600)); // the restore
    QCOMPARE(pasteboard.string(), std::optional<QString>(QStringLiteral("kept")));
    QCOMPARE(pasteboard.types().contains(target), keptToo);
    if (keptToo)
        QCOMPARE(pasteboard.data(target).value_or(QByteArray()).size(), bytes);
}

// The user's earlier copy offers its text and its image only after a long list of other formats:
// the whole list is looked through, and both come back after the action.
void TstCaptureX11::savedClipboardBehindManyFormats_data()
{
    QTest::addColumn<int>("formats");
    QTest::newRow("1,500 formats before them") << 1500;
    QTest::newRow("60,000 formats before them") << 60000;
}

void TstCaptureX11::savedClipboardBehindManyFormats()
{
    QFETCH(int, formats);
    Owner owner({QStringLiteral("text"), QStringLiteral("12"), QStringLiteral("holds"), QString::number(formats),
                 QStringLiteral("image/png")});
    QVERIFY(owner.holds());
    Target field;
    QVERIFY(waitForActive(field.pid()));
    field.send(QStringLiteral("text The quick brown fox"));
    field.send(QStringLiteral("select 4 5"));

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("quick"));
    // Put back half a second later, and served by us.
    WAIT_COMPARE(clipboardOut(), QByteArray("kept"), kTimeout);
    QCOMPARE(clipboardOut(QStringLiteral("image/png")), QByteArray("abcdefghijkl"));
}

// The program we copied from gives its copy up to nobody when it loses it, stamped with the time of
// our take (EFL programs do): the user's earlier copy, put back after the action, stays.
void TstCaptureX11::copierGivesUpItsCopy()
{
    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                 "USER-COPY")
                 .exitCode,
             0);
    WAIT_COMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-COPY")), kTimeout);
    Owner copier({QStringLiteral("text"), QStringLiteral("0"), QStringLiteral("copykey-gives-up"),
                  QStringLiteral("text/html")});
    QVERIFY(copier.holds());
    QVERIFY(waitForActive(copier.proc.processId()));

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("kept"));
    WAIT_VERIFY(copier.said.contains("nobody holds it\n"), kTimeout);
    WAIT_COMPARE(clipboardOut(), QByteArray("USER-COPY"), kTimeout);
    QVERIFY(m_pasteboard->ownsClipboard());
}

// A Tk program running beside it makes no other program Tk: an unlisted one keeps Ctrl+C, Ctrl+V and Ctrl+A.
void TstCaptureX11::unlistedBesideTk()
{
    if (QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty())
        QSKIP("not installed");
    App tk;
    const QString title = QStringLiteral("tkbeside-") + QString::number(QRandomGenerator::global()->generate());
    tk.proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tk.proc.start(QStringLiteral("python3"), {QStringLiteral(TK_FIELD_SCRIPT), QStringLiteral("entry"), title,
                                              QStringLiteral("hello world"), tk.dir.filePath(QStringLiteral("text.txt")),
                                              QStringLiteral("Scratchpad")});
    QVERIFY(tk.proc.waitForStarted(kTimeout));
    QVERIFY(waitForActiveTitle(title));

    Target target;
    QVERIFY(waitForActive(target.pid()));
    target.send(QStringLiteral("text The quick brown fox"));
    target.send(QStringLiteral("select 19 0"));
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("The quick brown fox"));
    QVERIFY(!m_service->lastReadWasSelection());
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("NEW"), false, true)), QString());
    WAIT_COMPARE(target.send(QStringLiteral("get")).value(QStringLiteral("text")).toString(),
                 QStringLiteral("NEW"), kTimeout);
}

// The copy key made a copy, but one that reads as no text: a picture, a value of another type, text
// still coming when the read's time is up, an answer sent to another window. Something was selected:
// the capture fails and presses nothing more (no Ctrl+A reaches the program), and the text stays.
void TstCaptureX11::copyOfNoText_data()
{
    QTest::addColumn<QString>("owner"); // primary_owner's mode on the copy key; "" for our field copying a PNG
    QTest::newRow("an image alone") << "";
    QTest::newRow("a number for text") << "number";
    QTest::newRow("text still coming at the read's end") << "drip";
    QTest::newRow("an answer sent to another window") << "elsewhere";
    QTest::newRow("text listed, every ask for it refused") << "refusing";
}

void TstCaptureX11::copyOfNoText()
{
    QFETCH(QString, owner);
    LogCapture logs;
    if (owner.isEmpty()) {
        Target field;
        QVERIFY(waitForActive(field.pid()));
        field.send(QStringLiteral("text The quick brown fox"));
        field.send(QStringLiteral("select 4 5"));
        field.send(QStringLiteral("imagecopy"));
        QCOMPARE(outcome(m_service->getTextViaClipboard()), QStringLiteral("!cannotReadValue"));
        // A Ctrl+A would have selected everything, a paste replaced it.
        const QJsonObject after = field.send(QStringLiteral("get"));
        QCOMPARE(after.value(QStringLiteral("text")).toString(), QStringLiteral("The quick brown fox"));
        QCOMPARE(after.value(QStringLiteral("selection")).toString(), QStringLiteral("quick"));
    } else {
        Owner copier({owner, QStringLiteral("0"), QStringLiteral("copykey"), QStringLiteral("UTF8_STRING")});
        QVERIFY(copier.holds());
        QVERIFY(waitForActive(copier.proc.processId()));
        // Up to the read's bound of 5 s, on the real clock.
        QString result;
        bool done = false;
        settle(m_service->getPlainTextViaClipboard(), &result, &done);
        QVERIFY(QTest::qWaitFor([&] { return done; }, 60000));
        QCOMPARE(result, QStringLiteral("!cannotReadValue"));
        // One key with Ctrl reached it: the copy key.
        QCOMPARE(copier.said.count("copied\n"), 1);
    }
    QVERIFY(logged(logs, QStringLiteral("The application copied no text: leaving the text as it was")));
}

// The program takes the clipboard on the copy key and lists text, but refuses the first asks for it
// (LibreOffice's X11 plugin on a busy machine): it is asked again, and its copy read.
void TstCaptureX11::copyRefusedAtFirst()
{
    LogCapture logs;
    Owner copier({QStringLiteral("refusing"), QStringLiteral("3"), QStringLiteral("copykey"), QStringLiteral("UTF8_STRING")});
    QVERIFY(copier.holds());
    QVERIFY(waitForActive(copier.proc.processId()));
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("quick brown"));
    QVERIFY(m_service->lastReadWasSelection());
    QCOMPARE(copier.said.count("copied\n"), 1);
    QVERIFY(logged(logs, QStringLiteral("Asking again for the text the clipboard's owner lists")));
}

// A CodeMirror editor in a browser page copies the cursor's line when nothing is selected, and puts
// that line on PRIMARY too. The page shows its text in its title, line ends as "|".
void TstCaptureX11::codeMirror_data()
{
    QTest::addColumn<QStringList>("keys"); // xdotool keys that make the selection
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("textAfter");

    const QString all = QStringLiteral("one\ntwo\nthree\nfour\nfive\n");
    QTest::newRow("line 2 selected with Shift+Down")
        << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                       QStringLiteral("shift+Down")}
        << "two\n" << "TWO\n" << "one|TWO|three|four|five|";
    QTest::newRow("line 2 selected with Shift+Up")
        << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Down"),
                       QStringLiteral("shift+Up")}
        << "two\n" << "TWO\n" << "one|TWO|three|four|five|";
    QTest::newRow("nothing selected, the cursor in line 2")
        << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Right")} << all
        << "ANSWER\n" << "ANSWER|";
    QTest::newRow("line 2 selected, then the cursor moved up into it")
        << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                       QStringLiteral("shift+Down"), QStringLiteral("Up")}
        << all << "ANSWER\n" << "ANSWER|";
    QTest::newRow("the last line selected, the text's end after it")
        << QStringList{QStringLiteral("ctrl+End"), QStringLiteral("Up"), QStringLiteral("Home"),
                       QStringLiteral("shift+Down")}
        << "five\n" << "FIVE\n" << "one|two|three|four|FIVE|";
    QTest::newRow("nothing selected, the cursor at the text's end") << QStringList{QStringLiteral("ctrl+End")} << all
                                                                    << "ANSWER\n" << "ANSWER|";
    // Nothing can tell: the text stays as it was, and so does the selection ("X" typed afterwards
    // replaces it).
    QTest::newRow("one character and its line end selected upwards")
        << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("Down"), QStringLiteral("Home"),
                       QStringLiteral("shift+Left"), QStringLiteral("shift+Left")}
        << "!cannotReadValue" << "X" << "onXtwo|three|four|five|";
}

void TstCaptureX11::codeMirror()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, expected);
    QFETCH(QString, answer);
    QFETCH(QString, textAfter);

    const QString library = QStringLiteral("/usr/share/javascript/codemirror");
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty() || !QFile::exists(library + QStringLiteral("/lib/codemirror.js")))
        QSKIP("chromium or libjs-codemirror is not installed");
    if (!m_editors.count(QStringLiteral("codemirror")))
        m_editors.clear();
    std::unique_ptr<App> &app = m_editors[QStringLiteral("codemirror")];
    if (!app) {
        app = std::make_unique<App>();
        const QString page = QStringLiteral(
            "<link rel=stylesheet href=\"file://%1/lib/codemirror.css\">"
            "<script src=\"file://%1/lib/codemirror.js\"></script><body><script>"
            "const cm=CodeMirror(document.body,{value:'start'});cm.focus();"
            "setInterval(()=>{document.title='CM['+cm.getValue().replace(/\\n/g,'|')+']';},50);"
            "</script>").arg(library);
        QDir dir(app->dir.path());
        QVERIFY(writeFile(dir.filePath(QStringLiteral("codemirror.html")), page.toUtf8()));
        app->proc.start(chromium, {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                                   QStringLiteral("--disable-gpu"), QStringLiteral("--password-store=basic"),
                                   QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                                   QStringLiteral("--app=file://") + dir.filePath(QStringLiteral("codemirror.html"))});
        QVERIFY(app->proc.waitForStarted(kTimeout));
        QVERIFY(waitForActiveTitle(QStringLiteral("CM[start]")));
    }
    // The row's text, pasted over everything (again, until the page shows it: it may still be starting).
    m_pasteboard->setItems({{Pasteboard::plainType, QByteArrayLiteral("one\ntwo\nthree\nfour\nfive\n")}});
    QVERIFY2(waits::retry([] { xdotool({QStringLiteral("key"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")}); },
                          [&] { return activeTitle() == QLatin1String("CM[one|two|three|four|five|]"); }, 120000),
             qPrintable(activeTitle()));
    for (const QString &k : keys)
        xdotool({QStringLiteral("key"), k});

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), expected);
    if (expected.startsWith(u'!'))
        xdotool({QStringLiteral("type"), answer});
    else
        QCOMPARE(outcome(m_service->setTextViaClipboard(answer, false, true)), QString());
    QVERIFY2(QTest::qWaitFor([&] { return activeTitle() == QStringLiteral("CM[%1]").arg(textAfter); }, kTimeout),
             qPrintable(activeTitle()));
}

QTEST_MAIN(TstCaptureX11)
#include "tst_capture_x11.moc"
