/*
 * Checks how the app's visible parts look and behave: colours, symbols, toasts, buttons, modals,
 * alerts and the microphone window, plus the bundled sounds. The toast timing tests drive
 * ToastWindowController with a fake clock and fake panels, so stays and fades are checked to the
 * millisecond without waiting. Tests of drawn output open real windows, either from QML text
 * through viewFrom() or from the app's own controllers and presenters, wait until they are
 * exposed, then send mouse and key events and read item properties back. Each test builds its own
 * clock, engine and controllers, so a toast or window of one test does not reach the next.
 */
#include "PaletteCheck.h"
#include "QuickViewTest.h"
#include "platform/fake/FakeDesktopOpener.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeFloatingPanel.h"
#include "platform/linux/QuickAppWindow.h"
#include "platform/linux/PackageManagerUpdater.h"
#include "platform/linux/QuickAlertPresenter.h"
#include "platform/linux/QuickFloatingPanel.h"
#include "platform/linux/X11ScreenCapturePermission.h"
#include "speech/stt/MicrophonePermissionWindowController.h"
#include "ui/SystemSymbols.h"
#include "ui/Theme.h"
#include "ui/ToastWindowController.h"

#include <QDirIterator>
#include <QFontInfo>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QRegularExpression>
#include <QtMath>
#include <QtTest>

using namespace std::chrono_literals;

namespace {
// The first shown top-level window (or widget) of a type.
template <typename T, typename List>
T *firstShown(const List &windows)
{
    // Windows of other types and hidden ones are passed over, and null comes back when nothing
    // matches, so callers can poll this until the window they wait for appears.
    for (auto *w : windows) {
        if (auto *t = qobject_cast<T *>(w); t && t->isVisible())
            return t;
    }
    return nullptr;
}

// The drawn item named name under item (delegates are found by the item tree, not by QObject parents).
QQuickItem *drawnItem(QQuickItem *item, const QString &name)
{
    // Depth first, the item itself before its children. A null item returns null through the same
    // line, so a window without content needs no check of its own.
    if (!item || item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems()) {
        if (QQuickItem *found = drawnItem(child, name))
            return found;
    }
    return nullptr;
}
// The real alert window with these buttons, presented as the app does; *answer gets the choice.
QCoro::Task<void> answerOf(QuickAlertPresenter &alerts, Alert alert, int *answer)
{
    *answer = co_await alerts.present(alert);
}

// Starts an alert and returns its window once it is exposed, or null if it does not appear in
// time. The alert is still unanswered on return: *answer changes only when a button is chosen, so
// the presenter and the int must both outlive that choice. Callers therefore wait for the answer
// before they leave.
QQuickWindow *showAlert(QuickAlertPresenter &alerts, const QStringList &buttons, const QString &informativeText,
                        int *answer)
{
    Alert alert;
    alert.message = QStringLiteral("Screen Recording Permission Required");
    alert.informativeText = informativeText;
    alert.buttons = buttons;
    // Not awaited on purpose: the coroutine runs up to its suspension in present() and resumes
    // when the user answers. Waiting for it here would block before the test could press a key. It
    // takes the alert by value, so it does not depend on this function's local.
    answerOf(alerts, alert, answer);
    QQuickWindow *window = nullptr;
    // The window may come up only after the event loop has run, so it is polled for, up to Qt's
    // default wait of five seconds.
    if (!QTest::qWaitFor([&] { return (window = firstShown<QQuickWindow>(QGuiApplication::topLevelWindows())); }))
        return nullptr;
    return QTest::qWaitForWindowExposed(window) ? window : nullptr;
}
} // namespace

// Qt Test runs init() before each test function and before each row of its data. A slot ending in
// _data fills the table for the slot without that ending, and QFETCH reads the columns back by
// name and exact type, so both sides must change together.
class TstLook : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();

    void colorFromHex_data();
    void colorFromHex();
    void symbolsUsedInCodeHaveEntries();
    void symbolsNeverLoadOutsideTheRegistry();
    void soundsAreBundled();

    void toastStays_data();
    void toastStays();
    void toastReplacesInsteadOfQueueing();
    void toastShownDuringFadeOutSurvives();
    void errorWithASentenceIsNotErasedUnread();

    void toastView();
    void toastIgnoresADarkPalette();
    void buttonSizes_data();
    void buttonSizes();
    void buttonsPressed();
    void textButtonIconAndFont();
    void modalOverlay_data();
    void modalOverlay();
    void microphoneWindowFitsItsContent_data();
    void microphoneWindowFitsItsContent();
    void alertDialogKeys_data();
    void alertDialogKeys();
    void alertButtonsShowWhole_data();
    void alertButtonsShowWhole();
    void updateDialogKeys_data();
    void updateDialogKeys();
    void modalsKeepTabInside();
    void microphoneWindowKeys_data();
    void microphoneWindowKeys();
    void microphoneCommandsSelectable();

private:
    // A view from QML source in a file URL next to the module, so it imports Quorvane like the views do.
    std::unique_ptr<QQuickView> viewFrom(const QByteArray &qml, QSize size);
    void saveShot(QQuickWindow *w, const QString &name);
};

void TstLook::init()
{
    // Turns a warning from one of the module's own QML files, such as a failed binding, into a
    // test failure. Qt Test drops these patterns after each test function, which is why they are
    // set here and not once for the whole run.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/")));
    QTest::failOnWarning(QRegularExpression(QStringLiteral("look-test\\.qml")));
}

// Characters other than letters and digits are stripped from both ends, and the length of what is
// left picks the format: 3 is RGB, 6 is RRGGBB, 8 is AARRGGBB. Other lengths give the fixed value
// 1, 1, 0, 1. The expected lists are red, green, blue, alpha from 0 to 255.
void TstLook::colorFromHex_data()
{
    QTest::addColumn<QString>("hex");
    QTest::addColumn<QList<int>>("rgba");

    QTest::newRow("six digits") << "4A4768" << QList<int>{0x4A, 0x47, 0x68, 255};
    QTest::newRow("number sign") << "#4A4768" << QList<int>{0x4A, 0x47, 0x68, 255};
    QTest::newRow("blanks around") << " 4A4768 " << QList<int>{0x4A, 0x47, 0x68, 255};
    QTest::newRow("lower case") << "4a4768" << QList<int>{0x4A, 0x47, 0x68, 255};
    QTest::newRow("short white") << "FFF" << QList<int>{255, 255, 255, 255};
    // Each short digit stands for itself doubled, which is a multiplication by 17: F is 255, 8 is
    // 8 * 17 = 136 and 0 stays 0.
    QTest::newRow("short orange") << "F80" << QList<int>{255, 136, 0, 255};
    QTest::newRow("alpha first") << "80FF0000" << QList<int>{255, 0, 0, 128};
    QTest::newRow("five digits") << "12345" << QList<int>{1, 1, 0, 1};
    QTest::newRow("empty") << "" << QList<int>{1, 1, 0, 1};
    QTest::newRow("lone number sign") << "#" << QList<int>{1, 1, 0, 1};
    // The length is right, so the six-digit format applies, but no digit can be read: the value is
    // 0, which is opaque black.
    QTest::newRow("six non-hex letters") << "GGGGGG" << QList<int>{0, 0, 0, 255};
    // Inner dashes are not stripped, so this has 8 characters and is read with alpha first.
    // Reading stops at the first dash with the value 0x4A, which lands in the lowest byte: blue
    // 0x4A, and red, green and alpha 0.
    QTest::newRow("inner dashes count") << "4A-47-68" << QList<int>{0, 0, 0x4A, 0};
    // Also 8 characters, so alpha comes first. The prefix is accepted when the number is read,
    // giving 0x004A4768: the right colour with alpha 0.
    QTest::newRow("0x prefix counts as characters") << "0x4A4768" << QList<int>{0x4A, 0x47, 0x68, 0};
    QTest::newRow("trailing punctuation") << "#FFF;" << QList<int>{255, 255, 255, 255};
    // The accented letter is not stripped, so three characters remain and the short format
    // applies. The text does not parse as hex, which leaves 0: opaque black.
    QTest::newRow("letters of other scripts are kept") << "ÄFF" << QList<int>{0, 0, 0, 255};
}

void TstLook::colorFromHex()
{
    // The :: prefix on the call below is needed: inside this class the plain name means the test
    // slot itself.
    QFETCH(QString, hex);
    QFETCH(QList<int>, rgba);
    const QColor c = ::colorFromHex(hex);
    QCOMPARE((QList<int>{c.red(), c.green(), c.blue(), c.alpha()}), rgba);
}

void TstLook::symbolsUsedInCodeHaveEntries()
{
    // Every symbol name written in the code (symbolName("...") in C++, Theme.symbol("...") in QML).
    static const QRegularExpression use(QStringLiteral("(?:symbolName|Theme\\.symbol)\\(\\s*\"([^\"]+)\""));
    // Missing names are collected with their files and reported together, so one run shows them
    // all. Only names written as literals are found; a name put together at run time is not
    // checked here.
    QStringList used;
    // Reads the source tree at the path compiled into the test, so that tree must be present where
    // the test runs.
    QDirIterator it(QStringLiteral(QUORVANE_SOURCE_DIR "/Quorvane"), {"*.cpp", "*.h", "*.qml"}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        for (auto m = use.globalMatch(text); m.hasNext();) {
            const QString name = m.next().captured(1);
            if (!SystemSymbols::contains(name))
                used.append(name + QStringLiteral(" in ") + f.fileName());
        }
    }
    QVERIFY2(used.isEmpty(), qPrintable(QStringLiteral("no registry entry: ") + used.join(u", ")));
    // A fixed name that must be known, so the check does not rest on the scan alone: a scan that
    // matched nothing would leave the list empty and pass.
    QVERIFY(SystemSymbols::contains(QStringLiteral("checkmark.circle.fill")));

    // When the icon set is installed every entry must point at a real icon.
    if (QFile::exists(QStringLiteral(":/symbols/icons/outline/brain.svg"))) {
        // Skipped when this one icon is absent from the resources, so a build without the icon set
        // still passes.
        for (const QString &name : SystemSymbols::names())
            QVERIFY2(SystemSymbols::isBundled(name), qPrintable(name));
    }
}

void TstLook::symbolsNeverLoadOutsideTheRegistry()
{
    // The resource given for a name that is not registered. Every path-like name below must
    // resolve to this same resource, which shows that the name is looked up and not used as a
    // path.
    const QString fallback = SystemSymbols::resource(QStringLiteral("no.such.symbol"));
    for (const char *name : {"../../../etc/passwd", "/etc/passwd", ":/fonts/Outfit-Bold.ttf", "outline/brain",
                             "file:///etc/hostname", ""})
        QCOMPARE(SystemSymbols::resource(QString::fromLatin1(name)), fallback);

    // An unknown name still yields an image of the requested size, with the fallback glyph drawn
    // through its centre, rather than a null image.
    const QImage img = SystemSymbols::render(QStringLiteral("../../../etc/passwd"), Qt::red, QSize(24, 24));
    QCOMPARE(img.size(), QSize(24, 24));
    QVERIFY2(img.pixelColor(12, 12).alpha() > 0, "the fallback glyph draws");

    // The provider draws in the colour of the URL.
    SymbolImageProvider provider;
    QSize size;
    const QUrl url = SystemSymbols::url(QStringLiteral("checkmark.circle.fill"), QColor(0, 255, 0));
    // QML hands an image provider only the part of the URL after the provider's name, so the same
    // part is cut out here. The colour travels inside it.
    const QImage tinted = provider.requestImage(url.toString().section(QStringLiteral("image://symbol/"), 1), &size,
                                                QSize(48, 48));
    QCOMPARE(size, QSize(48, 48));
    // The glyph's edges are blended and only partly opaque, so the search wants one fully opaque
    // pixel of pure green and stops at the first it finds.
    bool green = false;
    for (int y = 0; y < 48 && !green; ++y)
        for (int x = 0; x < 48 && !green; ++x) {
            const QColor c = tinted.pixelColor(x, y);
            green = c.alpha() == 255 && c.green() == 255 && c.red() == 0;
        }
    QVERIFY(green);
}

void TstLook::soundsAreBundled()
{
    for (const char *name : {"Glass", "Basso", "Pop", "Morse"}) {
        QFile f(QStringLiteral(":/sounds/%1.wav").arg(QLatin1String(name)));
        QVERIFY2(f.open(QIODevice::ReadOnly), name);
        // A WAV file starts with the four letters RIFF, a four-byte size and the letters WAVE, so
        // 12 bytes are enough to tell its type. The size check below rules out a file that is
        // little more than a header.
        const QByteArray head = f.read(12);
        QVERIFY(head.startsWith("RIFF") && head.endsWith("WAVE"));
        QVERIFY(f.size() > 1000);
    }
}

// Success stays 1500 ms, error and info 2500 ms. With a sentence under the title the stay is the
// longer of that time and 1000 ms plus 50 ms for each character of title and sentence together.
void TstLook::toastStays_data()
{
    QTest::addColumn<ToastType>("type");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<int>("stayMs");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");
    const QString done = QStringLiteral("Text improved!");
    const QColor success = Color::named("Success");
    const QColor error = Color::named("Error");
    const QColor info(0x00, 0x7A, 0xFF);
    QTest::newRow("success") << ToastType::success << done << "" << 1500 << "checkmark.circle.fill" << success;
    QTest::newRow("error") << ToastType::error << done << "" << 2500 << "xmark.circle.fill" << error;
    QTest::newRow("info") << ToastType::info << done << "" << 2500 << "info.circle.fill" << info;
    // A sentence under the title is read, not glanced at: the toast stays until it can be, a second
    // to notice it and 50 ms a character.
    const QString reason = QStringLiteral("The proxy could not read the request: the text holds characters it does not "
                                          "accept. ")
                               .repeated(5)
                               .left(406);
    // 4 + 10 characters would give 1000 + 50 * 14 = 1700 ms, less than the error's 2500 ms, so the
    // type's time wins.
    QTest::newRow("a short sentence: its type's time")
        << ToastType::error << "Oops" << "Try again." << 2500 << "xmark.circle.fill" << error;
    // 13 + 30 = 43 characters: 1000 + 50 * 43 = 3150 ms, now more than the type's 2500 ms.
    QTest::newRow("a usual error")
        << ToastType::error << "Network error" << "The network request timed out." << 3150 << "xmark.circle.fill" << error;
    // The title adds 13 characters to the 406, hence 419 and a stay of 21950 ms. No upper limit
    // cuts the time short.
    QTest::newRow("a 406-character reason")
        << ToastType::error << "Request error" << reason << 1000 + 50 * 419 << "xmark.circle.fill" << error;
    QTest::newRow("a long title alone: its type's time")
        << ToastType::error << QStringLiteral("Could not reach the AI service. ").repeated(4) << "" << 2500
        << "xmark.circle.fill" << error;
    // 5 + 95 = 100 characters: 1000 + 5000 = 6000 ms. The reading time applies to info as it does
    // to errors.
    QTest::newRow("info with a sentence")
        << ToastType::info << "Saved" << QStringLiteral("x").repeated(95) << 6000 << "info.circle.fill" << info;
}

void TstLook::toastStays()
{
    QFETCH(ToastType, type);
    QFETCH(QString, message);
    QFETCH(QString, detail);
    QFETCH(int, stayMs);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);
    // The stay is checked first as a plain function, then again through the controller, whose
    // timers must follow the same number.
    QCOMPARE(toastStay(type, message, detail), std::chrono::milliseconds(stayMs));

    FakeClock clock;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts(&panels, &clock);
    toasts.show(message, type, detail);

    // The fake panel's record is kept here, so that it can still be read after the controller has
    // let the panel go.
    auto p = panels.last();
    QVERIFY(p);
    QCOMPARE(p->view, QUrl("qrc:/Quorvane/ToastView.qml"));
    QCOMPARE(p->properties.value("message").toString(), message);
    QCOMPARE(p->properties.value("detail").toString(), detail);
    QCOMPARE(p->properties.value("symbol").toString(), symbol);
    QCOMPARE(p->properties.value("symbolColor").value<QColor>(), color);
    QCOMPARE(p->size, QSize(160, 44));
    QVERIFY(p->visible);
    QCOMPARE(p->opacity, 1.0);
    // The last fade the controller asked for: 200 ms to appear, and 300 ms to disappear further
    // down.
    QCOMPARE(p->lastFade, 200ms);

    // One millisecond before the end nothing has changed; the next one starts the fade-out. The
    // same pair of steps brackets the end of the fade, so a timer that is off by 1 ms in either
    // direction fails.
    clock.advance(std::chrono::milliseconds(stayMs - 1));
    QCOMPARE(p->opacity, 1.0);
    clock.advance(1ms);
    QCOMPARE(p->opacity, 0.0); // fading out
    QCOMPARE(p->lastFade, 300ms);
    QVERIFY(p->visible);
    clock.advance(299ms);
    QVERIFY(p->visible);
    clock.advance(1ms);
    QVERIFY(!p->visible);
    QVERIFY(p->destroyed);
    QVERIFY(!toasts.panel());
    // No timer may remain once the toast is gone, as a late one could act on the next toast.
    QCOMPARE(clock.pendingTimers(), 0);
}

// A plain toast, one without a sentence, gives way to a newer one immediately, and the newer one
// gets its full stay counted from its own show.
void TstLook::toastReplacesInsteadOfQueueing()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts(&panels, &clock);
    toasts.show(QStringLiteral("first"), ToastType::error);
    clock.advance(500ms);
    toasts.show(QStringLiteral("second"), ToastType::success);

    QCOMPARE(panels.panels.size(), 2);
    QVERIFY(panels.panels[0]->destroyed); // gone at once, no fade
    QCOMPARE(panels.visibleCount(), 1);
    auto second = panels.panels[1];
    clock.advance(1499ms); // the first toast's 2.5 s pass here without touching the second
    QCOMPARE(second->opacity, 1.0);
    // The second toast came at 500 ms, so its stay ends at 2000 ms and its fade at 2300 ms on the
    // clock.
    clock.advance(1ms + 300ms);
    QVERIFY(second->destroyed);
    // At 2300 ms the first toast's own 2500 ms would not be over yet, so a count of zero shows
    // that replacing it also cancelled its timer.
    QCOMPARE(clock.pendingTimers(), 0);
}

// Guards the overlap of two toasts: the end of the first one's fade-out must not hide or destroy
// the panel of the second.
void TstLook::toastShownDuringFadeOutSurvives()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts(&panels, &clock);
    toasts.show(QStringLiteral("first"), ToastType::success);
    clock.advance(1600ms); // 0.1 s into the fade-out
    QCOMPARE(panels.panels[0]->opacity, 0.0);
    toasts.show(QStringLiteral("second"), ToastType::info);
    QVERIFY(panels.panels[0]->destroyed);

    auto second = panels.panels[1];
    // The second toast came at 1600 ms. The first fade, begun at 1500 ms, would have ended at 1800
    // ms; the clock now stands at 2000 ms.
    clock.advance(400ms); // the first fade-out would have ended here
    QVERIFY(second->visible);
    QCOMPARE(second->opacity, 1.0);
    clock.advance(2100ms); // 2.5 s after its own show
    QCOMPARE(second->opacity, 0.0);
    clock.advance(300ms);
    QVERIFY(second->destroyed);
}

// What comes while an error's sentence is being read waits for it; of the waiting toasts, a newer one
// outdates the others, but never an error with a sentence.
void TstLook::errorWithASentenceIsNotErasedUnread()
{
    FakeClock clock;
    FakeFloatingPanelFactory panels;
    ToastWindowController toasts(&panels, &clock);
    // The titles of all panels made so far, in order, destroyed ones included. A waiting toast has
    // no panel yet, so it is missing from the list until its turn comes.
    const auto shown = [&] {
        QStringList out;
        for (const auto &p : panels.panels)
            out << p->properties.value(QStringLiteral("message")).toString();
        return out;
    };
    // This one stays 3150 ms. The others arrive at 500, 1000, 1500 and 2000 ms: the info outdates
    // the first success, the server error outdates the info, and the last success waits behind the
    // server error because that has a sentence.
    toasts.show(QStringLiteral("Network error"), ToastType::error, QStringLiteral("The network request timed out."));
    auto first = panels.last();
    clock.advance(500ms);
    toasts.show(QStringLiteral("Text improved!"), ToastType::success);
    clock.advance(500ms);
    toasts.show(QStringLiteral("Text looks good!"), ToastType::info);
    clock.advance(500ms);
    toasts.show(QStringLiteral("Server error"), ToastType::error,
                QStringLiteral("The AI service answered with status 500. Please try again later."));
    clock.advance(500ms);
    toasts.show(QStringLiteral("Copied"), ToastType::success);
    QCOMPARE(shown(), QStringList{"Network error"});
    QVERIFY(first->visible);
    QCOMPARE(first->opacity, 1.0);

    // 2000 ms have passed, so this stops the clock at 3149 ms, one short of the end of the first
    // stay.
    clock.advance(3150ms - 2000ms - 1ms);
    QCOMPARE(panels.panels.size(), 1);
    clock.advance(1ms); // its stay is over: the next takes its place at once
    // With a toast waiting, the old panel goes without its 300 ms fade-out, so the two do not
    // overlap.
    QVERIFY(first->destroyed);
    QCOMPARE(shown(), (QStringList{"Network error", "Server error"}));
    auto second = panels.last();
    QVERIFY(second->visible);

    // Worked out from the text the panel really got, so the sentence above can be reworded without
    // a new number here. With 12 + 64 characters it comes to 4800 ms.
    const auto secondStay = toastStay(ToastType::error, QStringLiteral("Server error"),
                                      second->properties.value(QStringLiteral("detail")).toString());
    clock.advance(secondStay);
    QVERIFY(second->destroyed);
    QCOMPARE(shown(), (QStringList{"Network error", "Server error", "Copied"}));
    auto last = panels.last();
    // Not held: a newer toast replaces it at once.
    clock.advance(500ms);
    // The shown toast is a success without a sentence, so nothing holds it, although it had to
    // wait for its own turn.
    toasts.show(QStringLiteral("Done"), ToastType::success);
    QVERIFY(last->destroyed);
    clock.advance(1500ms + 300ms);
    QCOMPARE(panels.visibleCount(), 0);
    QCOMPARE(clock.pendingTimers(), 0);
}

// Returns an exposed window showing the given QML, or null when the file cannot be written, the
// QML has errors or the window does not show; callers check for null before they use it. The
// process id in the file name keeps test programs that run at the same time apart.
std::unique_ptr<QQuickView> TstLook::viewFrom(const QByteArray &qml, QSize size)
{
    const QString path = QDir::temp().filePath(QStringLiteral("look-test-%1.qml").arg(QCoreApplication::applicationPid()));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    f.write(qml);
    f.close();
    auto view = std::make_unique<QQuickView>();
    // Must come before setSource(), because the imports are resolved while the source loads.
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    // The root item takes the window's size, so points in the window and in the root item are the
    // same in the tests below.
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->resize(size);
    view->setSource(QUrl::fromLocalFile(path));
    // A local file is loaded within setSource(), so the file is no longer needed and is removed
    // before any of the returns below.
    QFile::remove(path);
    if (view->status() != QQuickView::Ready) {
        qWarning() << view->errors();
        return nullptr;
    }
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

// Does nothing unless the variable is set, so normal runs write no files. The folder must already
// exist, and a failed save does not fail the test.
void TstLook::saveShot(QQuickWindow *w, const QString &name)
{
    // QUORVANE_SHOT_DIR=/some/dir keeps pictures of the views for a look by eye.
    const QString dir = qEnvironmentVariable("QUORVANE_SHOT_DIR");
    if (!dir.isEmpty())
        w->grabWindow().save(dir + u'/' + name + QStringLiteral(".png"));
}

void TstLook::toastIgnoresADarkPalette()
{
    QuickFloatingPanelFactory factory;
    FakeClock clock;
    ToastWindowController toasts(&factory, &clock);
    // The fake clock never moves in this test, so the toast cannot fade out between the two
    // pictures.
    toasts.show(QStringLiteral("Text improved!"), ToastType::success);
    auto *panel = static_cast<QuickFloatingPanel *>(toasts.panel());
    QVERIFY(panel);
    QQuickView *view = panel->window();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // The view is grabbed once as it is and once with a dark palette forced. The pictures must
    // match pixel for pixel, so a colour taken from the system palette instead of the theme would
    // show up here.
    const PaletteCheck::Shots shots = PaletteCheck::shoot([&] { return view->grabWindow(); });
    QVERIFY(!shots.light.isNull());
    QVERIFY(shots.darkForced == shots.light);
}

void TstLook::toastView()
{
    // The toast through the real panel (offscreen: no compositor, so fades are instant).
    QuickFloatingPanelFactory factory;
    FakeClock clock;
    ToastWindowController toasts(&factory, &clock);
    toasts.show(QStringLiteral("Text improved!"), ToastType::success);
    auto *panel = static_cast<QuickFloatingPanel *>(toasts.panel());
    QVERIFY(panel);
    QQuickView *view = panel->window();
    QCOMPARE(view->status(), QQuickView::Ready);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // The toast must not take the keyboard from the app the user is typing in, must let clicks
    // through to what lies below, and must stay above other windows.
    QVERIFY(view->flags() & Qt::WindowDoesNotAcceptFocus);
    QVERIFY(view->flags() & Qt::WindowTransparentForInput);
    QVERIFY(view->flags() & Qt::WindowStaysOnTopHint);

    auto *pill = view->rootObject()->findChild<QQuickItem *>("pill");
    auto *label = view->rootObject()->findChild<QQuickItem *>("label");
    auto *symbol = view->rootObject()->findChild<QQuickItem *>("symbol");
    QVERIFY(pill && label && symbol);
    QCOMPARE(label->property("text").toString(), QStringLiteral("Text improved!"));
    QCOMPARE(pill->width(), 200.0); // a short message: the pill's minimum width
    QCOMPARE(pill->property("radius").toReal(), CornerRadius::floating);
    QTRY_COMPARE(symbol->property("status").toInt(), 1); // Image.Ready
    QVERIFY(view->width() >= 200 && view->height() >= 44);
    // The font is checked only when all four theme fonts were registered. Otherwise Qt substitutes
    // another family and the check would say nothing about the label.
    if (registerThemeFonts() == 4)
    {
        const QFontInfo info(label->property("font").value<QFont>());
        QVERIFY2(info.family().startsWith(QStringLiteral("Outfit")), qPrintable(info.family()));
        QCOMPARE(info.weight(), int(QFont::DemiBold));
    }

    // The toast is centred on the usable part of the screen. One pixel of slack allows for the
    // rounding of odd sizes.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY(qAbs(view->geometry().center().x() - area.center().x()) <= 1);
    QVERIFY(qAbs(view->geometry().center().y() - area.center().y()) <= 1);
    saveShot(view, QStringLiteral("toast-success"));

    toasts.show(QStringLiteral("A much longer message than the pill's minimum width allows"), ToastType::error);
    // A new toast brings a new panel, so the view and the items inside it must be fetched again;
    // the earlier pointers belong to the replaced window.
    view = static_cast<QuickFloatingPanel *>(toasts.panel())->window();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    pill = view->rootObject()->findChild<QQuickItem *>("pill");
    QVERIFY(pill->width() > 200);
    QVERIFY(view->width() >= pill->width());
    saveShot(view, QStringLiteral("toast-error"));
    // The detail item exists for a toast without a sentence too, only hidden, so it must take no
    // part in the layout then.
    QVERIFY(!view->rootObject()->findChild<QQuickItem *>("detail")->isVisible());

    // A title with the sentence under it: the sentence wraps within the pill, and the pill holds both.
    const QString sentence = QStringLiteral("The AI service refused access. Please sign in again. ").repeated(2).trimmed();
    toasts.show(QStringLiteral("Access refused"), ToastType::error, sentence);
    view = static_cast<QuickFloatingPanel *>(toasts.panel())->window();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    pill = view->rootObject()->findChild<QQuickItem *>("pill");
    auto *title = view->rootObject()->findChild<QQuickItem *>("label");
    auto *detail = view->rootObject()->findChild<QQuickItem *>("detail");
    QVERIFY(detail && detail->isVisible());
    QCOMPARE(detail->property("text").toString(), sentence);
    QVERIFY(detail->property("lineCount").toInt() > 1);
    // Both boxes are mapped into the pill's coordinates, as an item's own position counts from its
    // parent and the two could not be compared otherwise.
    const QRectF titleBox = title->mapRectToItem(pill, QRectF(0, 0, title->width(), title->height()));
    const QRectF detailBox = detail->mapRectToItem(pill, QRectF(0, 0, detail->width(), detail->height()));
    QVERIFY(titleBox.bottom() <= detailBox.top());
    QVERIFY(QRectF(0, 0, pill->width(), pill->height()).contains(detailBox));
    // The pill grows with its text from 200 up to at most 420; past that, the sentence has to
    // wrap.
    QVERIFY(pill->width() <= 420);
    QVERIFY(view->width() >= pill->width() && view->height() >= pill->height());
    saveShot(view, QStringLiteral("toast-error-detail"));

    // Without a compositor nothing blends: the panel leaves the screen as its fade-out starts, instead of
    // showing its bare background.
    clock.advance(toastStay(ToastType::error, QStringLiteral("Access refused"), sentence));
    QVERIFY(toasts.panel());
    QVERIFY(!view->isVisible());
}

void TstLook::buttonSizes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<bool>("fullWidth");
    QTest::newRow("primary") << "PrimaryCTAButtonStyle" << false;
    QTest::newRow("primary full width") << "PrimaryCTAButtonStyle" << true;
    QTest::newRow("outline") << "OutlineButtonStyle" << false;
    QTest::newRow("outline full width") << "OutlineButtonStyle" << true;
}

// Both button styles are 48 high. Normally a button is as wide as its label plus 48; with
// fullWidth it fills the 360 of the layout around it.
void TstLook::buttonSizes()
{
    QFETCH(QString, type);
    QFETCH(bool, fullWidth);
    // The style's type name is put straight into the QML text, so one test body serves both
    // styles.
    const QByteArray qml = "import QtQuick\nimport QtQuick.Layouts\nimport Quorvane\n"
                           "Rectangle { color: Theme.warmBackground\n"
                           " ColumnLayout { x: 20; y: 20; width: 360\n"
                           "  " + type.toUtf8() + " { objectName: \"button\"; text: \"Continue\"; fullWidth: "
                           + (fullWidth ? "true" : "false") + " } } }";
    auto view = viewFrom(qml, QSize(400, 100));
    QVERIFY(view);
    auto *button = view->rootObject()->findChild<QQuickItem *>("button");
    QVERIFY(button);
    auto *label = button->property("contentItem").value<QQuickItem *>();
    QCOMPARE(button->height(), 48.0);
    if (fullWidth)
        QCOMPARE(button->width(), 360.0);
    else
        QVERIFY(qAbs(button->width() - (label->implicitWidth() + 48)) < 1); // whole pixels
    // The row's name becomes the file name, with blanks as hyphens, such as
    // button-primary-full-width.
    saveShot(view.get(), QStringLiteral("button-") + QString(QTest::currentDataTag()).replace(u' ', u'-'));
}

// Each style has its own pressed look on top of the shared shrink to 0.98: the primary's fill
// fades to 0.8, the outline fills up and turns its text white, and the text button only fades its
// text to 0.7 and has no background at all.
void TstLook::buttonsPressed()
{
    const QByteArray qml = "import QtQuick\nimport Quorvane\n"
                           "Rectangle { color: Theme.warmBackground\n"
                           " Column { x: 20; y: 20; spacing: 20\n"
                           "  PrimaryCTAButtonStyle { objectName: \"primary\"; text: \"Save\" }\n"
                           "  OutlineButtonStyle { objectName: \"outline\"; text: \"Cancel\" }\n"
                           "  TextButtonStyle { objectName: \"text\"; text: \"Skip\"; color: Theme.brandPrimary } } }";
    auto view = viewFrom(qml, QSize(300, 220));
    QVERIFY(view);
    for (const char *name : {"primary", "outline", "text"}) {
        auto *button = view->rootObject()->findChild<QQuickItem *>(name);
        QVERIFY(button);
        // Mouse events take window coordinates, so the button's centre is mapped from its own
        // coordinates to the scene.
        const QPoint centre = button->mapToScene(QPointF(button->width() / 2, button->height() / 2)).toPoint();
        QTest::mousePress(view.get(), Qt::LeftButton, {}, centre);
        // The scale is animated, so it is waited for. This also gives the colours read next time
        // to change.
        QTRY_VERIFY(qAbs(button->scale() - 0.98) < 0.002);
        auto *label = button->property("contentItem").value<QQuickItem *>();
        // In a text button the content item is a container for icon and label, so the label is
        // looked up inside it. In the other styles the content item is the label itself.
        if (auto *textLabel = label->findChild<QQuickItem *>("textButtonLabel"))
            label = textLabel;
        const QColor text = label->property("color").value<QColor>();
        if (qstrcmp(name, "primary") == 0) {
            QTRY_VERIFY(qAbs(button->findChild<QQuickItem *>("fill")->opacity() - 0.8) < 0.01);
        } else if (qstrcmp(name, "outline") == 0) {
            QCOMPARE(text, QColor(Qt::white));
            QCOMPARE(button->findChild<QQuickItem *>("fill")->opacity(), 1.0);
        } else {
            QVERIFY(qAbs(text.alphaF() - 0.7) < 0.01);
            QVERIFY(!button->property("background").value<QQuickItem *>());
        }
        if (qstrcmp(name, "outline") == 0)
            saveShot(view.get(), QStringLiteral("buttons-outline-pressed"));
        // Released before the next button's turn, as a button still held down would keep the mouse
        // and the following press would not reach its target.
        QTest::mouseRelease(view.get(), Qt::LeftButton, {}, centre);
        QTRY_VERIFY(qAbs(button->scale() - 1.0) < 0.002);
    }
}

// A text button without settings uses a 14 pixel medium font and shows no icon. A caller can
// replace the font and add an icon, which then stands to the left of the text and counts towards
// the button's width.
void TstLook::textButtonIconAndFont()
{
    const QByteArray qml = "import QtQuick\nimport Quorvane\n"
                           "Rectangle { color: Theme.warmBackground\n"
                           " Column { x: 20; y: 20; spacing: 20\n"
                           "  TextButtonStyle { objectName: \"plain\"; text: \"Skip\" }\n"
                           "  TextButtonStyle { objectName: \"reset\"; text: \"Reset to Defaults\";"
                           "   font: Theme.font(\"Outfit-Regular\", 13);"
                           "   icon.source: Theme.symbol(\"arrow.counterclockwise\", \"gray\") } } }";
    auto view = viewFrom(qml, QSize(300, 120));
    QVERIFY(view);
    auto *plain = view->rootObject()->findChild<QQuickItem *>("plain");
    auto *reset = view->rootObject()->findChild<QQuickItem *>("reset");
    QVERIFY(plain && reset);
    auto labelOf = [](QQuickItem *b) { return b->findChild<QQuickItem *>("textButtonLabel"); };
    auto iconOf = [](QQuickItem *b) { return b->findChild<QQuickItem *>("textButtonIcon"); };
    QCOMPARE(labelOf(plain)->property("font").value<QFont>().pixelSize(), 14);
    QCOMPARE(labelOf(plain)->property("font").value<QFont>().weight(), QFont::Medium);
    QVERIFY(!iconOf(plain)->isVisible());
    QCOMPARE(labelOf(reset)->property("font").value<QFont>().pixelSize(), 13);
    QCOMPARE(labelOf(reset)->property("font").value<QFont>().weight(), QFont::Normal);
    QQuickItem *icon = iconOf(reset);
    QVERIFY(icon->isVisible());
    // The image may load after the window shows, so its status is waited for before its size and
    // place are read.
    QTRY_COMPARE(icon->property("status").toInt(), 1); // Image.Ready
    QVERIFY(icon->width() >= 12 && icon->height() >= 12);
    QVERIFY(icon->x() + icon->width() <= labelOf(reset)->x()); // before the text
    QVERIFY(reset->width() >= icon->width() + labelOf(reset)->implicitWidth());
    saveShot(view.get(), QStringLiteral("text-buttons"));
}

void TstLook::modalOverlay_data()
{
    QTest::addColumn<bool>("withCard");
    QTest::newRow("card") << true;
    QTest::newRow("empty content") << false;
}

// The page owns the open state: the modal's isPresented is bound to page.showAdd, and a dismissal
// only sends a signal that the page answers by clearing the property. If the modal set isPresented
// itself, the binding would be lost and it could not open a second time.
void TstLook::modalOverlay()
{
    QFETCH(bool, withCard);
    QByteArray qml = "import QtQuick\nimport Quorvane\n"
                     "Rectangle { id: page; color: Theme.warmBackground\n"
                     " property bool showAdd: false\n"
                     " DismissableModalModifier { objectName: \"overlay\"; isPresented: page.showAdd\n"
                     "   onDismissRequested: page.showAdd = false\n";
    // Without a card the modal must still open, close and answer the keyboard, so everything
    // outside the block for the card below runs for both rows.
    if (withCard)
        qml += "   modalContent: Component { Rectangle { objectName: \"card\"; width: 200; height: 120;"
               " radius: Theme.cornerRadius.large; color: Theme.warmBackgroundSecondary } }\n";
    qml += " } }";
    auto view = viewFrom(qml, QSize(400, 300));
    QVERIFY(view);
    QObject *page = view->rootObject();
    auto *overlay = page->findChild<QQuickItem *>("overlay");
    QVERIFY(overlay);
    QVERIFY(!overlay->isVisible());

    page->setProperty("showAdd", true);
    QTRY_COMPARE(overlay->opacity(), 1.0);
    // This is the modal's own frame around the content, present in both rows; the item named
    // "card" is the test's content inside it.
    auto *card = page->findChild<QQuickItem *>("modalCard");
    QTRY_COMPARE(card->scale(), 1.0);
    if (withCard) {
        QVERIFY(page->findChild<QQuickItem *>("card"));
        saveShot(view.get(), QStringLiteral("modal"));
        // The middle of the 400 by 300 window, where the card lies. The click must stop there and
        // not fall through to the backdrop, which would dismiss the modal.
        QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(200, 150)); // on the card
        QVERIFY(page->property("showAdd").toBool());
    }

    QTest::mouseClick(view.get(), Qt::LeftButton, {}, QPoint(10, 10)); // on the backdrop
    QCOMPARE(page->property("showAdd").toBool(), false);
    QTRY_VERIFY(!overlay->isVisible());
    // The frame is back at its starting scale, so the next opening can grow from 0.95 to 1 again.
    QCOMPARE(card->scale(), 0.95);

    // The page's binding survives: the modal opens again, and closes from the page as well.
    page->setProperty("showAdd", true);
    QVERIFY(overlay->property("isPresented").toBool());
    QTRY_COMPARE(overlay->opacity(), 1.0);
    QTRY_COMPARE(card->scale(), 1.0);
    page->setProperty("showAdd", false);
    QTRY_VERIFY(!overlay->isVisible());
    page->setProperty("showAdd", true);
    QTRY_COMPARE(overlay->opacity(), 1.0);

    // Escape is the modal's Cancel; Return is left to the card, unless the modal is a one-button alert.
    QTest::keyClick(view.get(), Qt::Key_Return);
    QVERIFY(page->property("showAdd").toBool());
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QCOMPARE(page->property("showAdd").toBool(), false);
    // With this set, Return acts as Escape does. The key is pressed right after opening, with no
    // wait for the animation, so the modal must take the keyboard as soon as it is presented.
    overlay->setProperty("returnDismisses", true);
    page->setProperty("showAdd", true);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCOMPARE(page->property("showAdd").toBool(), false);
}

// "chosen" is an index into the button list: 0 is the default button, and Escape picks the last
// one, which is 0 again when there is only one.
void TstLook::alertDialogKeys_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("tabs"); // pressed first
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("chosen");
    const QStringList one{"OK"};
    const QStringList two{"Open Settings", "Cancel"};
    QTest::newRow("only button, Return") << one << 0 << int(Qt::Key_Return) << 0;
    QTest::newRow("only button, Escape") << one << 0 << int(Qt::Key_Escape) << 0;
    QTest::newRow("default, Return") << two << 0 << int(Qt::Key_Return) << 0;
    QTest::newRow("default, keypad Enter") << two << 0 << int(Qt::Key_Enter) << 0;
    QTest::newRow("cancel, Escape") << two << 0 << int(Qt::Key_Escape) << 1;
    // Two Tabs, because at first no button holds the keyboard: the first Tab reaches button 0, the
    // second button 1. A third wraps back to button 0, as in the last row.
    QTest::newRow("Tab to the second, Return") << two << 2 << int(Qt::Key_Return) << 1;
    QTest::newRow("Tab to the second, Space") << two << 2 << int(Qt::Key_Space) << 1;
    QTest::newRow("Tab round to the first, Return") << two << 3 << int(Qt::Key_Return) << 0;
}

// The real alert window answers the keyboard: Return the default button, Escape the cancel one; Tab
// goes round the buttons, and Return or Space presses the one that holds the keyboard.
void TstLook::alertDialogKeys()
{
    QFETCH(QStringList, buttons);
    QFETCH(int, tabs);
    QFETCH(int, key);
    QFETCH(int, chosen);
    QQmlEngine engine;
    // The engine must be prepared before the presenter loads the dialog with it.
    Theme::prepareEngine(&engine);
    QuickAlertPresenter alerts(&engine, QUrl(QStringLiteral("qrc:/Quorvane/AlertDialog.qml")));
    // A value that is no button index, so the wait below cannot succeed before a button has really
    // been chosen.
    int answer = -2;
    QQuickWindow *window =
        showAlert(alerts, buttons, QStringLiteral("Screenshot AI needs permission to capture your screen."), &answer);
    QVERIFY(window);
    // The presenter deletes its window once answered, maybe before the key press returns.
    const QPointer<QQuickWindow> shown(window);
    for (int i = 0; i < tabs; ++i) {
        QTest::keyClick(window, Qt::Key_Tab);
        // After each Tab the focused control must also show it, or a keyboard user could not tell
        // which button Return would press.
        QVERIFY(QuickViewTest::focusMarked(*window));
    }
    QTest::keyClick(window, Qt::Key(key));
    QTRY_COMPARE(answer, chosen);
    QTRY_VERIFY(!shown || !shown->isVisible());
}

void TstLook::alertButtonsShowWhole_data()
{
    QTest::addColumn<QStringList>("buttons");
    QTest::newRow("short labels") << QStringList{"Open Settings", "Cancel"};
    // The screen capture alert's first button where the session allows no capture.
    QTest::newRow("a long label") << QStringList{X11ScreenCapturePermission().settingsButtonTitle(), "Cancel"};
}

// The real alert window is wide enough for each of its buttons, whatever its label.
void TstLook::alertButtonsShowWhole()
{
    QFETCH(QStringList, buttons);
    QQmlEngine engine;
    Theme::prepareEngine(&engine);
    QuickAlertPresenter alerts(&engine, QUrl(QStringLiteral("qrc:/Quorvane/AlertDialog.qml")));
    int answer = -2;
    QQuickWindow *window =
        showAlert(alerts, buttons, QStringLiteral("Screenshot AI needs to capture your screen."), &answer);
    QVERIFY(window);
    for (int i = 0; i < buttons.size(); ++i) {
        // The buttons are numbered in list order, from alertButton0 on. They are looked up through
        // the item tree, because drawn delegates need not be QObject children of the content item.
        QQuickItem *button = drawnItem(window->contentItem(), QStringLiteral("alertButton%1").arg(i));
        QVERIFY(button);
        // Scene coordinates start at the window's left edge, so the button fits when it lies
        // between 0 and the window's width.
        const QRectF r = button->mapRectToScene(QRectF(0, 0, button->width(), button->height()));
        QVERIFY2(r.left() >= 0 && r.right() <= window->width(),
                 qPrintable(QStringLiteral("%1 spans %2..%3 of %4").arg(buttons[i]).arg(r.left()).arg(r.right()).arg(window->width())));
    }
    const QPointer<QQuickWindow> shown(window);
    // Answers the alert before the test ends: the waiting coroutine still points at the local
    // answer and the presenter. Escape gives the last button, here index 2 - 1 = 1.
    QTest::keyClick(window, Qt::Key_Escape);
    QTRY_COMPARE(answer, int(buttons.size()) - 1);
    QTRY_VERIFY(!shown || !shown->isVisible());
}

void TstLook::updateDialogKeys_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("Escape") << int(Qt::Key_Escape);
}

// The update notice has one button: Return and Escape both close it.
void TstLook::updateDialogKeys()
{
    QFETCH(int, key);
    PackageManagerUpdater updater;
    updater.checkForUpdates();
    QMessageBox *box = nullptr;
    // The box is a widget, not a Quick window, so it is searched for among the widgets, again and
    // again until it shows.
    QTRY_VERIFY((box = firstShown<QMessageBox>(QApplication::topLevelWidgets())));
    // The updater may delete its box as it closes, so the check after the key press goes through a
    // guarded pointer and accepts a deleted box as closed.
    QPointer<QMessageBox> watched(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QTest::keyClick(box, Qt::Key(key));
    QTRY_VERIFY(!watched || !watched->isVisible());
}

void TstLook::microphoneWindowFitsItsContent_data()
{
    QTest::addColumn<bool>("byHand");
    QTest::newRow("as it opens") << false;
    QTest::newRow("no sound settings program") << true; // its button found nothing to open
}

// The microphone window is as tall as its content, so "Close" shows whole, also once the longer way
// by hand has taken the explanation's place; it floats above other windows and offers neither
// minimise nor maximise.
void TstLook::microphoneWindowFitsItsContent()
{
    QFETCH(bool, byHand);
    QQmlEngine engine;
    Theme::prepareEngine(&engine);
    QuickAppWindowFactory windows(&engine);
    // With a null opener the settings button cannot open anything, which is what makes the
    // controller switch to the instructions by hand.
    MicrophonePermissionWindowController controller(&windows, nullptr); // no opener: nothing opens
    controller.show({});
    QQuickView *view = static_cast<QuickAppWindow *>(controller.window())->view();
    QCOMPARE(view->status(), QQuickView::Ready);
    QVERIFY(QTest::qWaitForWindowExposed(view));
    QVERIFY(view->flags() & Qt::WindowStaysOnTopHint);
    QVERIFY(!(view->flags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QQuickItem *root = view->rootObject();
    QQuickItem *dismiss = root->findChild<QQuickItem *>("dismissButton");
    QQuickItem *settings = root->findChild<QQuickItem *>("openSettingsButton");
    QQuickItem *explanation = root->findChild<QQuickItem *>("explanation");
    QVERIFY(dismiss && settings && explanation);
    if (byHand) {
        controller.openSettingsClicked();
        // If the click had scheduled the window for deletion, this carries it out now, so the next
        // check cannot pass on a window that is about to vanish.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(controller.window() && view->isVisible()); // kept: closing would leave nothing to go by
        QCOMPARE(explanation->property("text").toString(), MicrophonePermissionWindowController::byHandText());
        QVERIFY(!settings->isVisible());
    }
    // The wrapped explanation settles the height once the text has its width.
    QTRY_COMPARE(view->height(), qCeil(root->implicitHeight()));
    QCOMPARE(view->width(), qCeil(root->implicitWidth()));
    QVERIFY(view->width() >= 340);
    // The least and the greatest size both equal the current size, so the user cannot resize the
    // window. They must follow when the content changes its height.
    QCOMPARE(view->minimumSize(), view->size());
    QCOMPARE(view->maximumSize(), view->size());
    // Grabbing renders a frame, which brings pending layout up to date before the positions are
    // measured.
    view->grabWindow();
    const QRectF box = dismiss->mapRectToScene(QRectF(0, 0, dismiss->width(), dismiss->height()));
    // 32 pixels must stay free below the button. The half pixel allows for the window's size being
    // rounded to whole pixels.
    QVERIFY2(box.bottom() + 32 <= view->height() + 0.5,
             qPrintable(QStringLiteral("\"Close\" ends at %1 of %2").arg(box.bottom()).arg(view->height())));
    const QRectF text = explanation->mapRectToScene(QRectF(0, 0, explanation->width(), explanation->height()));
    QVERIFY(text.bottom() <= box.top());
    if (!byHand) {
        // The settings button keeps the same 32 pixel margin on both sides. It is hidden once the
        // text by hand shows, so it is measured only before that.
        const QRectF wide = settings->mapRectToScene(QRectF(0, 0, settings->width(), settings->height()));
        QVERIFY(wide.left() >= 32 - 0.5 && wide.right() <= view->width() - 32 + 0.5);
    }
    saveShot(view, byHand ? QStringLiteral("microphone-window-by-hand") : QStringLiteral("microphone-window"));
}

// While a modal shows, Tab and Shift+Tab go round its own controls, never to the page behind it; a
// confirmation over the modal keeps them to its own buttons until it goes, and the keyboard comes back.
void TstLook::modalsKeepTabInside()
{
    // The page has a field and a button behind the modal; the card has a field and two buttons and
    // a delete confirmation of its own. The names let the test follow the keyboard through each
    // layer.
    const QByteArray qml = "import QtQuick\nimport QtQuick.Controls\nimport Quorvane\n"
                           "Rectangle { id: page; color: Theme.warmBackground\n"
                           " property bool open: false\n property bool confirming: false\n"
                           " Column { TextField { objectName: \"behindField\" }\n"
                           "  PrimaryCTAButtonStyle { objectName: \"behindButton\"; text: \"Behind\" } }\n"
                           " DismissableModalModifier { isPresented: page.open; onDismissRequested: page.open = false\n"
                           "  modalContent: Component { Rectangle { width: 300; height: 200\n"
                           "   Column { TextField { objectName: \"cardField\" }\n"
                           "    OutlineButtonStyle { objectName: \"cancel\"; text: \"Cancel\" }\n"
                           "    PrimaryCTAButtonStyle { objectName: \"save\"; text: \"Save\" } }\n"
                           "   DeleteConfirmation { visible: page.confirming; title: \"Delete?\"\n"
                           "    onCancelled: page.confirming = false; onConfirmed: page.confirming = false } } } } }";
    auto view = viewFrom(qml, QSize(500, 400));
    QVERIFY(view);
    QObject *page = view->rootObject();
    using QuickViewTest::focusName;
    using QuickViewTest::walkFocus;
    page->setProperty("open", true);
    QTRY_VERIFY(QuickViewTest::findIn(view->contentItem(), "cardField"));
    // On opening, the modal itself takes the keyboard and none of its controls does, so the first
    // Tab below lands on the card's first control.
    QTRY_COMPARE(focusName(*view), QStringLiteral("modalOverlay"));
    // The fourth Tab wraps from the last control to the first instead of leaving the card. The
    // walk then goes on from cardField, so two steps back give save and cancel.
    QCOMPARE(walkFocus(*view, 4, Qt::Key_Tab), (QStringList{"cardField", "cancel", "save", "cardField"}));
    QCOMPARE(walkFocus(*view, 2, Qt::Key_Tab, Qt::ShiftModifier), (QStringList{"save", "cancel"}));
    QVERIFY(QuickViewTest::focusMarked(*view));
    // Shift+Tab reaches an app as either key, Tab with Shift or Backtab, depending on the
    // platform, so both must step backwards.
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Backtab, Qt::ShiftModifier), (QStringList{"cardField"}));

    // Moves from cardField to cancel, the place the keyboard must return to once the confirmation
    // has gone.
    QTest::keyClick(view.get(), Qt::Key_Tab);
    page->setProperty("confirming", true);
    QTRY_COMPARE(focusName(*view), QStringLiteral("deleteConfirmation"));
    QCOMPARE(walkFocus(*view, 3, Qt::Key_Tab), (QStringList{"cancelDelete", "confirmDelete", "cancelDelete"}));
    // The walk before ended on cancelDelete, so one step back wraps round to confirmDelete, and
    // the Space below presses that.
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab, Qt::ShiftModifier), (QStringList{"confirmDelete"}));
    QTest::keyClick(view.get(), Qt::Key_Space);
    QVERIFY(!page->property("confirming").toBool());
    QTRY_COMPARE(focusName(*view), QStringLiteral("cancel")); // back where it was
    // The field behind the modal is still empty, so none of the keys, the Space included, was
    // typed into the page.
    QVERIFY(QuickViewTest::findIn(view->contentItem(), "behindField")->property("text").toString().isEmpty());

    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!page->property("open").toBool());
    QTRY_VERIFY(!QuickViewTest::findIn(view->contentItem(), "modalOverlay")->isVisible());
    // With the modal closed, Tab reaches the page's own controls again, starting from its first
    // one.
    QCOMPARE(walkFocus(*view, 2, Qt::Key_Tab), (QStringList{"behindField", "behindButton"}));
}

// Tab visits the settings button and then Close; by hand it visits the commands and then Close. So
// three Tabs end on the settings button again, and Return in the commands, which are no button,
// falls to the default, Close.
void TstLook::microphoneWindowKeys_data()
{
    QTest::addColumn<bool>("byHand");
    QTest::addColumn<QList<int>>("keys");
    QTest::addColumn<QString>("pressed"); // "settings" or "close"
    const int tab = Qt::Key_Tab;
    QTest::newRow("Return") << false << QList<int>{Qt::Key_Return} << "settings";
    QTest::newRow("keypad Enter") << false << QList<int>{Qt::Key_Enter} << "settings";
    QTest::newRow("Escape") << false << QList<int>{Qt::Key_Escape} << "close";
    QTest::newRow("Tab, Return") << false << QList<int>{tab, Qt::Key_Return} << "settings";
    QTest::newRow("Tab, Space") << false << QList<int>{tab, Qt::Key_Space} << "settings";
    QTest::newRow("Tab, Tab, Return") << false << QList<int>{tab, tab, Qt::Key_Return} << "close";
    QTest::newRow("Tab, Tab, Tab, Space") << false << QList<int>{tab, tab, tab, Qt::Key_Space} << "settings";
    QTest::newRow("by hand: Return") << true << QList<int>{Qt::Key_Return} << "close";
    QTest::newRow("by hand: Escape") << true << QList<int>{Qt::Key_Escape} << "close";
    QTest::newRow("by hand: Tab, Return in the commands") << true << QList<int>{tab, Qt::Key_Return} << "close";
    QTest::newRow("by hand: Tab, Tab, Space") << true << QList<int>{tab, tab, Qt::Key_Space} << "close";
}

// The microphone window answers the keyboard as the app's alerts do: Return presses the default button
// (the sound settings, or Close once there is none), Escape closes, Tab goes round the controls and
// Space or Return presses the one that holds the keyboard, which is ringed.
void TstLook::microphoneWindowKeys()
{
    QFETCH(bool, byHand);
    QFETCH(QList<int>, keys);
    QFETCH(QString, pressed);
    QQmlEngine engine;
    Theme::prepareEngine(&engine);
    QuickAppWindowFactory windows(&engine);
    FakeDesktopOpener opener;
    // The fake opener reports failure when this is false, which leads the controller to the
    // instructions by hand without a real settings program.
    opener.settingsOpen = !byHand;
    MicrophonePermissionWindowController controller(&windows, &opener);
    int dismissed = 0;
    controller.show([&] { ++dismissed; });
    QQuickView *view = static_cast<QuickAppWindow *>(controller.window())->view();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    // The window must be active, or its items do not get the keyboard focus that Tab moves and the
    // ring shows.
    view->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(view));
    if (byHand) {
        controller.openSettingsClicked();
        QVERIFY(controller.settingsUnavailable());
        // The click above is set-up, so what it left in the list is cleared and the count at the
        // end covers only what the keys did.
        opener.panes.clear();
    }
    const QPointer<QQuickView> window(view);
    for (const int key : keys) {
        // If an earlier key already closed the window, the test fails here instead of sending the
        // next key to a deleted view.
        QVERIFY(window);
        QTest::keyClick(view, Qt::Key(key));
        if (key == Qt::Key_Tab)
            QVERIFY(QuickViewTest::focusMarked(*view));
    }
    // Exactly one of the two things may happen: the settings open once without the dismissal
    // callback, or the callback runs once and nothing opens.
    QCOMPARE(opener.panes.size(), pressed == QLatin1String("settings") ? 1 : 0);
    QCOMPARE(dismissed, pressed == QLatin1String("close") ? 1 : 0);
    QVERIFY(!controller.window()); // either way the window goes
}

// Without a sound settings program the window shows the commands that choose a microphone by hand,
// to be selected and copied, by mouse or from the keyboard.
void TstLook::microphoneCommandsSelectable()
{
    QQmlEngine engine;
    Theme::prepareEngine(&engine);
    QuickAppWindowFactory windows(&engine);
    FakeDesktopOpener opener;
    opener.settingsOpen = false;
    MicrophonePermissionWindowController controller(&windows, &opener);
    controller.show({});
    // Fails to open the settings, so the window swaps the explanation for the instructions and
    // shows the commands.
    controller.openSettingsClicked();
    QQuickView *view = static_cast<QuickAppWindow *>(controller.window())->view();
    QVERIFY(QTest::qWaitForWindowExposed(view));
    view->requestActivate();
    QVERIFY(QTest::qWaitForWindowActive(view));
    QQuickItem *commands = QuickViewTest::findIn(view->contentItem(), "commands");
    QVERIFY(commands && commands->isVisible());
    QCOMPARE(commands->property("text").toString(), MicrophonePermissionWindowController::byHandCommands());
    QVERIFY(MicrophonePermissionWindowController::byHandCommands().startsWith(QStringLiteral("pactl list short sources")));

    QTest::keyClick(view, Qt::Key_Tab);
    QCOMPARE(QuickViewTest::focusName(*view), QStringLiteral("commands"));
    QVERIFY(QuickViewTest::focusMarked(*view));
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(commands->property("selectedText").toString(), MicrophonePermissionWindowController::byHandCommands());
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), MicrophonePermissionWindowController::byHandCommands());
    // A typed letter would replace the selected text if the field could be edited, so the
    // selection made above makes this a strict check.
    QTest::keyClick(view, Qt::Key_X);
    QCOMPARE(commands->property("text").toString(), MicrophonePermissionWindowController::byHandCommands()); // read-only

    // Renders a frame first, so the text's place in the window is final before the click position
    // is worked out.
    view->grabWindow();
    // The point lies just inside the text's top left corner, on the first word. A double click
    // selects a single word, which also replaces the selection of the whole text.
    QTest::mouseDClick(view, Qt::LeftButton, {}, commands->mapToScene(QPointF(8, 6)).toPoint());
    QCOMPARE(commands->property("selectedText").toString(), QStringLiteral("pactl"));
}

// The update notice is a widget and needs a QApplication; this macro creates one when the test is
// built with Qt Widgets.
QTEST_MAIN(TstLook)
#include "tst_look.moc"
