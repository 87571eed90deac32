/*
 * Runs the clipboard capture and write-back of AccessibilityService against a simulated text
 * application, with clipboard, keys, windows, pings and time all faked. A test sets up the
 * application in a Fixture, starts an operation through collect, and moves the shared FakeClock
 * forward; copies, pauses and restores happen only as that clock advances, so end times are
 * compared to the millisecond. A capture leaves state behind that the next write-back depends on:
 * whether it read a selection, and a restore of the user's clipboard still to come. Several tests
 * therefore run a capture first and then write within or after that half second. The expected key
 * chords, field text and clipboard contents together show what the user would be left with.
 */
#include "FakeTextApp.h"
#include "LogCapture.h"
#include "input/AccessibilityError.h"
#include "input/AccessibilityService.h"
#include "platform/LocalizedError.h"
#include "platform/fake/FakeAccessibilityTrust.h"
#include "platform/fake/FakeActiveWindow.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakeKeyEvents.h"
#include "platform/fake/FakePasteboard.h"
#include "platform/fake/FakeWindowPing.h"

#include <QtTest>

using namespace std::chrono_literals;
using Items = Pasteboard::Items;

namespace {

const QString kPlain = Pasteboard::plainType;
const QString kHtml = Pasteboard::htmlType;
// The length is given because the bytes are binary data and not a C string: 8 bytes up to the last
// newline and 10 for the text after it make 18.
const QByteArray kPng("\x89PNG\r\n\x1a\nfake-image", 18);

// What an awaited operation ended with: its value, or the error it threw.
struct Outcome {
    // Stays false while the operation is suspended, which is how a test tells one that is still
    // waiting from one that ended with an empty value.
    bool done = false;
    QString value;
    QString error; // "cannotReadValue", "keySimulationFailed", "cancelled", "other"
    // Virtual time on the FakeClock, whose start is not zero for an operation that follows another
    // one; such tests subtract a start time first. -1 means that it has not ended.
    qint64 endedAtMs = -1;
};

// Starts the operation and records how it ends. A QCoro task runs at once up to its first
// suspension, so the first key may already be pressed when this returns; the rest runs while the
// test advances the clock. The callers drop the returned task, and the coroutine lives on without
// it, so out and clock must stay alive until done is set.
template<typename T>
QCoro::Task<void> collect(QCoro::Task<T> task, Outcome *out, FakeClock *clock)
{
    try {
        // A write-back yields no value and a capture yields a string. The branch is chosen at
        // compile time, since assigning the result of a void task would not compile.
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
        } else {
            out->value = co_await std::move(task);
        }
    } catch (const AccessibilityError &e) {
        // Two error cases are matched by name and whatever else an AccessibilityError carries is
        // reported as cannotWriteValue, so an error case added later would show up under that name
        // too.
        out->error = e.errorCase() == AccessibilityError::cannotReadValue ? QStringLiteral("cannotReadValue")
                   : e.errorCase() == AccessibilityError::keySimulationFailed ? QStringLiteral("keySimulationFailed")
                                                                                : QStringLiteral("cannotWriteValue");
    } catch (const CancelledError &) {
        // Cancellation is kept apart from errors: an operation that swallowed it, or turned it
        // into cannotReadValue, would fail the cancelled test.
        out->error = QStringLiteral("cancelled");
    } catch (...) {
        out->error = QStringLiteral("other");
    }
    // Reached on success and on failure alike, because the handlers above swallow the exception.
    // Failing operations can thus be checked for their end time as well.
    out->endedAtMs = clock->monotonicMs();
    out->done = true;
}

using FakeApp = FakeTextApp;

// One simulated desktop for one test. The fakes are declared ahead of the service and the
// application because members are initialised in declaration order and destroyed in reverse; moved
// below them, they would be handed over before they exist.
struct Fixture {
    FakeClock clock;
    FakePasteboard pasteboard;
    FakeKeyEvents keys;
    FakeAccessibilityTrust trust;
    FakeActiveWindow window;
    FakeWindowPing ping;
    AccessibilityService service{pasteboard, keys, trust, clock, &window, &ping};
    FakeApp app{clock, pasteboard, keys};
    // Two formats, one of them binary, so that comparing against this after a restore proves the
    // whole clipboard came back and not just its text.
    const Items userClipboard{{kPlain, QByteArrayLiteral("USER")}, {QStringLiteral("image/png"), kPng}};

    Fixture()
    {
        app.ping = &ping;
        app.attach();
        // The user's copy is in place before any operation starts, which makes it what a capture
        // has to save and later put back.
        pasteboard.externalCopy(userClipboard);
        frontmost(QString());
    }

    void frontmost(const QString &applicationId)
    {
        // Replaces the whole description of the window, so flags that a test has set on
        // window.info do not survive a later call.
        window.info = ActiveWindow::Info{applicationId, 1, {}, {}, app.window};
    }

    // Runs a capture (or any operation) to its end on virtual time.
    Outcome run(QCoro::Task<QString> task)
    {
        Outcome o;
        // The outcome is a local of this function, so the operation passed in has to end within
        // the 5 s below; every bound the tests expect of the service is shorter than that.
        collect(std::move(task), &o, &clock);
        // Also long enough for the restore 500 ms after a successful read. When this returns, the
        // clipboard is normally the user's again and no longer the captured text.
        clock.advance(5000ms);
        return o;
    }
    // A capture of a selection or of the whole field, so the next write-back knows which it was.
    void primeLastRead(bool selection)
    {
        // "prime" has 5 characters, so a length of 5 selects all of it and the capture reads a
        // selection. With a length of 0 the first copy yields nothing, and the capture has to
        // select all to get the text.
        app.text = QStringLiteral("prime");
        app.select(0, selection ? 5 : 0);
        const Outcome o = run(service.getPlainTextViaClipboard());
        QVERIFY(o.done && o.error.isEmpty());
        QCOMPARE(service.lastReadWasSelection(), selection);
        // The capture's own keys are dropped so that a test sees just those of the write-back. The
        // clock is not reset: it stands 5 s further on, and tests that check durations measure
        // from their own start.
        keys.presses.clear();
        app.pressTimes.clear();
    }
};

} // namespace

// Qt Test runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot of the same name without that ending, which then runs once for each row with a fresh
// Fixture.
class TstAccessibility : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void capture_data();
    void capture();
    void selectionOrCopiedLine_data();
    void selectionOrCopiedLine();
    void copiedLineAskedNoAnswer();
    void copyThatIsNoText_data();
    void copyThatIsNoText();
    void clearThatDidNotTake();
    void restoreGuard_data();
    void restoreGuard();
    void saveBudgetLeavesSlowFormatsBehind();
    void writeBack_data();
    void writeBack();
    void htmlToPlain_data();
    void htmlToPlain();
    void tagTest_data();
    void tagTest();
    void capturesAreServedInOrder();
    void cancelled_data();
    void cancelled();
    void userModifiers_data();
    void userModifiers();
    void layoutWithoutLatinLetters_data();
    void layoutWithoutLatinLetters();
    void keySimulationFailure();
    void applicationConventions_data();
    void applicationConventions();
    void pasteNobodyTakes();
    void pasteIntoFormerOwner_data();
    void pasteIntoFormerOwner();
    void pasteWhereTheCopyIsTakenBack_data();
    void pasteWhereTheCopyIsTakenBack();
    void captureFromFormerOwner_data();
    void captureFromFormerOwner();
    void trustCheck_data();
    void trustCheck();
    void terminalClasses();
};

void TstAccessibility::capture_data()
{
    QTest::addColumn<bool>("withHtml");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLen");
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("copyDelay");
    // How the application answers pings: "" at once, or once done with a copy that keeps it busy;
    // "no pings": it answers none; "hung": never; "page process": at once, its copy comes later.
    QTest::addColumn<QString>("pings");
    // The full list of chords pressed, in order. An extra key fails a row just as a missing one
    // does, since a stray Ctrl+A would cost the user the selection.
    QTest::addColumn<QStringList>("chords");
    QTest::addColumn<QString>("expected"); // the text, or "!" and the error
    QTest::addColumn<bool>("lastReadWasSelection");
    QTest::addColumn<int>("endsAtMs");

    const QString fox = QStringLiteral("The quick fox");
    const QStringList c{QStringLiteral("ctrl+c")};
    const QStringList cac{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")};
    // A selection is read as soon as it is copied. With nothing selected the application answers
    // its two pings at 2 and 4 ms; 150 ms later the capture selects all.
    QTest::newRow("plain, selection") << false << false << fox << 4 << 5 << QString() << 20 << "" << c << "quick" << true
                                      << 20;
    // A capture with HTML returns the markup when it holds a tag. In the next row the HTML has
    // none, so the plain format "quick" is returned and not the HTML's "quick as text".
    QTest::newRow("html, selection with a tag")
        << true << false << fox << 4 << 5 << "<b>quick</b>" << 20 << "" << c << "<b>quick</b>" << true << 20;
    QTest::newRow("html, HTML without a tag")
        << true << false << fox << 4 << 5 << "quick as text" << 20 << "" << c << "quick" << true << 20;
    QTest::newRow("plain ignores HTML") << false << false << fox << 4 << 5 << "<b>quick</b>" << 20 << "" << c << "quick"
                                        << true << 20;
    // The timeline is: Ctrl+C at 0, pings answered at 2 and 4, Ctrl+A at 154, a pause of 50 ms,
    // Ctrl+C at 204, and the copy 20 ms later at 224.
    QTest::newRow("html, nothing selected") << true << false << fox << 0 << 0 << QString() << 20 << "" << cac << fox
                                            << false << 154 + 50 + 20;
    // A plain capture pauses for 300 ms after Ctrl+A where one with HTML pauses for 50: Ctrl+A at
    // 154, Ctrl+C at 454, and the copy at 474.
    QTest::newRow("plain, nothing selected") << false << false << fox << 0 << 0 << QString() << 20 << "" << cac << fox
                                             << false << 154 + 300 + 20;
    QTest::newRow("html, select-all gives HTML") << true << false << fox << 0 << 0 << "<i>The quick fox</i>" << 20 << ""
                                                 << cac << "<i>The quick fox</i>" << false << 224;
    // The second Ctrl+C, at 204, finds nothing to copy either. The wait after it runs as the first
    // one did, with two pings and 150 ms, so the capture gives up at 204 + 154 = 358 and does not
    // select all again.
    QTest::newRow("empty field") << true << false << QString() << 0 << 0 << QString() << 20 << "" << cac
                                 << "!cannotReadValue" << false << 204 + 154;
    // A slow copy is waited for, however long the application takes to get to it.
    QTest::newRow("application busy for 0.35 s before it copies")
        << false << false << fox << 4 << 5 << QString() << 350 << "" << c << "quick" << true << 350;
    // Here the pings are answered while the copy is still being made, so they prove nothing about
    // it. The copy at 100 ms still counts because it comes before select-all is due at 154.
    QTest::newRow("copy made in a page process after the answers")
        << false << false << fox << 4 << 5 << QString() << 100 << "page process" << c << "quick" << true << 100;
    QTest::newRow("no pings answered: a slow copy is still waited for")
        << false << false << fox << 4 << 5 << QString() << 350 << "no pings" << c << "quick" << true << 350;
    // Without pings there is no early sign that the copy was handled. The capture waits out its 2
    // s bound before it selects all: 2000 + 300 + 20 = 2320.
    QTest::newRow("no pings answered, nothing selected: select-all after 2 s")
        << false << false << fox << 0 << 0 << QString() << 20 << "no pings" << cac << fox << false << 2000 + 300 + 20;
    // Copied so late that select-all had already replaced its selection: the text is left as it was.
    QTest::newRow("a copy made elsewhere comes after select-all")
        << false << false << fox << 4 << 5 << QString() << 300 << "page process"
        << QStringList{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+a")} << "!cannotReadValue" << false << 154 + 300;
    // No sign of it within the bound: it may still copy a selection, so nothing selects all.
    QTest::newRow("application that never answers") << false << false << fox << 4 << 5 << QString() << 2500 << "hung"
                                                     << c << "!cannotReadValue" << false << 2000;
    QTest::newRow("terminal, selection") << false << true << fox << 4 << 5 << QString() << 20 << ""
                                         << QStringList{QStringLiteral("ctrl+shift+c")} << "quick" << true << 20;
    // Fails at 154, the moment at which another application would get its Ctrl+A. The row asks for
    // HTML and still gets no select-all, so the rule for terminals does not depend on the format.
    QTest::newRow("terminal, nothing selected: no select-all")
        << true << true << fox << 0 << 0 << QString() << 20 << "" << QStringList{QStringLiteral("ctrl+shift+c")}
        << "!cannotReadValue" << false << 154;
}

void TstAccessibility::capture()
{
    QFETCH(bool, withHtml);
    QFETCH(bool, terminal);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLen);
    QFETCH(QString, html);
    QFETCH(int, copyDelay);
    QFETCH(QString, pings);
    QFETCH(QStringList, chords);
    QFETCH(QString, expected);
    QFETCH(bool, lastReadWasSelection);
    QFETCH(int, endsAtMs);

    Fixture f;
    f.frontmost(terminal ? QStringLiteral("org.gnome.Terminal") : QStringLiteral("org.xfce.mousepad"));
    f.app.terminal = terminal;
    f.app.text = text;
    f.app.select(selStart, selLen);
    f.app.html = html;
    f.app.copyDelayMs = copyDelay;
    f.ping.answersAsks = pings != QLatin1String("no pings");
    // With -1 the application does not answer at all, which is the hung case. With 2 the first
    // answer comes at 2 ms and the second ping's at 4 ms.
    f.app.answerDelayMs = pings == QLatin1String("hung") ? -1 : 2;
    f.app.copyBlocksLoop = pings != QLatin1String("page process");

    Outcome o;
    collect(withHtml ? f.service.getTextViaClipboard() : f.service.getPlainTextViaClipboard(), &o, &f.clock);
    // Advancing exactly to the expected end makes the two checks below a pair: done fails if the
    // operation is late, and endedAtMs fails if it was early.
    f.clock.advance(std::chrono::milliseconds(endsAtMs));
    QVERIFY(o.done);
    QCOMPARE(o.endedAtMs, qint64(endsAtMs));
    QCOMPARE(f.keys.chords(), chords);
    QVERIFY(!f.app.interrupted);
    QCOMPARE(f.service.lastReadWasSelection(), lastReadWasSelection);

    if (expected.startsWith(u'!')) {
        QCOMPARE(o.error, expected.mid(1));
        // Put back at once, untouched by a restore later on.
        QCOMPARE(f.pasteboard.items(), f.userClipboard);
        // In the hung row the capture ends at 2000 ms while the application's copy is due at 2500,
        // so one timer is left. In the other failing rows zero shows that no restore is still
        // scheduled, which might later overwrite something the user copies.
        QCOMPARE(f.clock.pendingTimers(), pings == QLatin1String("hung") ? 1 : 0); // the late copy
    } else {
        QCOMPARE(o.error, QString());
        QCOMPARE(o.value, expected);
        QVERIFY(f.pasteboard.string().has_value()); // the copy stays until the restore
        // Pins the restore to 500 ms after the read: at 499 ms the capture is still on the
        // clipboard, and one millisecond later the user's formats are all back.
        f.clock.advance(499ms);
        QVERIFY(f.pasteboard.items() != f.userClipboard);
        f.clock.advance(1ms);
        QCOMPARE(f.pasteboard.items(), f.userClipboard);
    }
}

// Editors that copy the cursor's line when nothing is selected: a copied line is asked about with
// Shift+Right, a copy and Shift+Left, whatever PRIMARY holds; the application is left as it was.
void TstAccessibility::selectionOrCopiedLine_data()
{
    QTest::addColumn<QString>("application"); // "" for one with the usual keys
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selStart");
    QTest::addColumn<int>("selLen");
    QTest::addColumn<bool>("backward");    // selected upwards: the moving end is the start
    QTest::addColumn<bool>("rightToLeft");
    QTest::addColumn<QString>("primary");  // PRIMARY before ("" for none, "=" for the copied line)
    QTest::addColumn<QString>("expected"); // the capture, or "!" and the error
    QTest::addColumn<QStringList>("chords");
    QTest::addColumn<QString>("gotLine");  // in the log

    // The first arg fills %1 and the second fills the %2 that remains, giving for instance "Got 24
    // characters as plain text via select-all".
    const QString got = QStringLiteral("Got %1 characters as plain text %2");
    // 24 characters in lines that start at 0, 4, 8, 14 and 19. A start of 4 with length 4 is thus
    // "two\n", 4 with 15 is the three middle lines, and 19 with 5 reaches the end of the text.
    const QString lines = QStringLiteral("one\ntwo\nthree\nfour\nfive\n");
    const QString fail = QStringLiteral("!cannotReadValue");
    const QString c = QStringLiteral("ctrl+c"), a = QStringLiteral("ctrl+a"), right = QStringLiteral("shift+right"),
                  left = QStringLiteral("shift+left");
    // The second copy decides. With a bare cursor at 5, Shift+Right selects one character and the
    // copy is "w". With "two\n" selected downwards it grows to "two\nt", and selected upwards it
    // shrinks to "wo\n"; neither is a single character, so the line was a selection. Shift+Left
    // then undoes the move.
    const QStringList probe{c, right, c, left};
    const QStringList probeThenAll = probe + QStringList{a, c};
    // Three letters and a line end, then five letters and a line end: 4 + 6 = 10 characters. The
    // second line starts at 4, which is where the rows below select from.
    const QString hebrew = QString::fromUtf8("\xd7\x90\xd7\x97\xd7\xaa\n\xd7\xa9\xd7\xaa\xd7\x99\xd7\x99\xd7\x9d\n");
    // The thumb with its skin tone is two code points in four UTF-16 units but one character to
    // the user. This text is 14 units long and 11 characters, and positions in the rows are in
    // units while the log counts characters.
    const QString thumbs = QString::fromUtf8("a \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd b\nnext\n");
    // The first line is 4 units for the thumb and 4 for " ok\n", so it is selected with length 8
    // and logged as 5 characters.
    const QString thumbsFirst = QString::fromUtf8("\xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd ok\nnext\n");

    QTest::newRow("nothing selected, the cursor in a line") << "" << lines << 5 << 0 << false << false << "older"
                                                            << lines << probeThenAll << got.arg(24).arg("via select-all");
    // PRIMARY holding the same text as the copy does not make it a selection: the row expects the
    // same keys and the same result as with an unrelated "older" there.
    QTest::newRow("nothing selected, the copied line also on PRIMARY")
        << "" << lines << 5 << 0 << false << false << "=" << lines << probeThenAll << got.arg(24).arg("via select-all");
    QTest::newRow("nothing selected, the cursor at the line's end")
        << "" << lines << 7 << 0 << false << false << "" << lines << probeThenAll << got.arg(24).arg("via select-all");
    // One Shift+Right takes the whole thumb, so the second copy is four UTF-16 units long. It has
    // to count as a single character, or the bare cursor would pass for a selection.
    QTest::newRow("nothing selected, the cursor before a character of several code points")
        << "" << thumbs << 2 << 0 << false << false << "" << thumbs << probeThenAll << got.arg(11).arg("via select-all");
    QTest::newRow("nothing selected in right-to-left text")
        << "" << hebrew << 6 << 0 << false << true << "" << hebrew << probeThenAll << got.arg(10).arg("via select-all");
    // Shift+Right moves nothing at the text's end: Shift+Left asks instead, and Shift+Right takes it back.
    const QStringList otherWay{c, right, c, left, c, right};
    // The cursor is at 7, the length of the text, so the copy after Shift+Right is the same line
    // again and tells nothing. Shift+Left then selects "o", a single character, which shows that
    // nothing was selected.
    QTest::newRow("nothing selected, the cursor at the text's end")
        << "" << QStringLiteral("one\ntwo") << 7 << 0 << false << false << "" << "one\ntwo"
        << otherWay + QStringList{a, c} << got.arg(7).arg("via select-all");
    // An empty line copies as its line end alone, which is also the one character beside a cursor in it.
    QTest::newRow("nothing selected, the cursor in an empty line")
        << "" << QStringLiteral("one\n\nthree\n") << 4 << 0 << false << false << "" << fail << QStringList{c}
        << QString();
    // Selected or not, the empty line copies as "\n". One copy cannot tell the two apart and the
    // question with Shift+Right would not either, so the capture fails with no further key and the
    // cursor stays where it was.
    QTest::newRow("an empty line selected") << "" << QStringLiteral("one\n\nthree\n") << 4 << 1 << false << false << ""
                                            << fail << QStringList{c} << QString();
    QTest::newRow("nothing selected, the cursor at the end of a text of one line")
        << "" << QStringLiteral("one") << 3 << 0 << false << false << "" << "one" << otherWay + QStringList{a, c}
        << got.arg(3).arg("via select-all");
    QTest::newRow("a line selected downwards") << "" << lines << 4 << 4 << false << false << "" << "two\n" << probe
                                               << got.arg(4).arg("from selection");
    QTest::newRow("a line selected downwards, not on PRIMARY")
        << "" << lines << 4 << 4 << false << false << "older" << "two\n" << probe << got.arg(4).arg("from selection");
    QTest::newRow("a line selected upwards") << "" << lines << 4 << 4 << true << false << "" << "two\n" << probe
                                             << got.arg(4).arg("from selection");
    QTest::newRow("a line of right-to-left text selected")
        << "" << hebrew << 4 << 6 << false << true << "" << hebrew.mid(4) << probe << got.arg(6).arg("from selection");
    QTest::newRow("a line of right-to-left text selected upwards")
        << "" << hebrew << 4 << 6 << true << true << "" << hebrew.mid(4) << probe << got.arg(6).arg("from selection");
    QTest::newRow("a line beginning with a character of several code points selected upwards")
        << "" << thumbsFirst << 0 << 8 << true << false << "" << thumbsFirst.left(8) << probe
        << got.arg(5).arg("from selection");
    // The selection runs from 19 to 24, the end of the text, so Shift+Right cannot extend it.
    // Shift+Left shrinks it to "five", which is more than one character and so proves a selection;
    // the closing Shift+Right restores it.
    QTest::newRow("the last line selected, the text's end after it")
        << "" << lines << 19 << 5 << false << false << "" << "five\n" << otherWay << got.arg(5).arg("from selection");
    // In right-to-left text Shift+Right moves towards the start. The moving end is already at 0,
    // so the first question changes nothing and the other direction has to be tried.
    QTest::newRow("the first line of right-to-left text selected upwards, the text's start before it")
        << "" << hebrew << 0 << 4 << true << true << "" << hebrew.left(4) << otherWay << got.arg(4).arg("from selection");
    // Shift+Right shrinks "x\n" to "\n", one character, which is also what a bare cursor could
    // give. The case cannot be decided, so the capture fails after taking the move back and does
    // not risk replacing the wrong text.
    QTest::newRow("a line of one character selected upwards: either")
        << "" << QStringLiteral("x\ny\n") << 0 << 2 << true << false << "" << fail << probe << QString();
    // A copied line is one line: several are a selection, wherever PRIMARY is.
    QTest::newRow("lines selected") << "" << lines << 4 << 15 << false << false << "older" << "two\nthree\nfour\n"
                                    << QStringList{c} << got.arg(15).arg("from selection");
    // Eight UTF-16 units, of which the thumb takes four, are logged as 5 characters. The copy has
    // no line end, so it cannot be a copied line and no probing follows.
    QTest::newRow("characters, not UTF-16 units") << "" << QString::fromUtf8("a \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd \xc3\xa9") << 0
                                                  << 8 << false << false << "" << QString::fromUtf8("a \xf0\x9f\x91\x8d\xf0\x9f\x8f\xbd \xc3\xa9")
                                                  << QStringList{c} << got.arg(5).arg("from selection");
    // Tk and terminals copy nothing without a selection and put every selection on PRIMARY: no key
    // is pressed to ask (in a terminal it would reach the program).
    QTest::newRow("Tk: a line selected") << "tk" << lines << 4 << 4 << false << false << "=" << "two\n" << QStringList{c}
                                         << got.arg(4).arg("from selection");
    QTest::newRow("terminal: a line selected") << "org.gnome.Terminal" << lines << 4 << 4 << false << false << "="
                                               << "two\n" << QStringList{QStringLiteral("ctrl+shift+c")}
                                               << got.arg(4).arg("from selection");
}

void TstAccessibility::selectionOrCopiedLine()
{
    QFETCH(QString, application);
    QFETCH(QString, text);
    QFETCH(int, selStart);
    QFETCH(int, selLen);
    QFETCH(bool, backward);
    QFETCH(bool, rightToLeft);
    QFETCH(QString, primary);
    QFETCH(QString, expected);
    QFETCH(QStringList, chords);
    QFETCH(QString, gotLine);

    Fixture f;
    f.frontmost(application);
    f.app.terminal = AccessibilityService::isTerminal(application);
    f.app.copiesLineWithoutSelection = !f.app.terminal;
    // The application does not publish its selection on PRIMARY by itself, so PRIMARY holds
    // exactly what the row puts there.
    f.app.selectionOnPrimary = false;
    f.app.text = text;
    f.app.select(selStart, selLen);
    f.app.selectedBackward = backward;
    f.app.rightToLeft = rightToLeft;
    if (primary == QLatin1String("=")) {
        // Finds the start of the cursor's line, to build what the editor would copy. For a cursor
        // at 5 the search goes back from 4, finds the line end at 3 and gives 4; the line end at 7
        // then makes the length 4, "two\n". Rows that use "=" without a selection need a cursor
        // past 0, since a start of -1 makes Qt search from the end of the text.
        const qsizetype from = text.lastIndexOf(u'\n', selStart - 1) + 1;
        f.pasteboard.primary = selLen > 0 ? text.mid(selStart, selLen) : text.mid(from, text.indexOf(u'\n', from) + 1 - from);
    } else if (!primary.isEmpty()) {
        f.pasteboard.primary = primary;
    }
    LogCapture logs;
    // The run lasts beyond the restore, so the write-back further down starts with the user's
    // clipboard in place and depends just on what the capture remembered.
    const Outcome o = f.run(f.service.getPlainTextViaClipboard());
    QCOMPARE(f.keys.chords(), chords);
    if (expected.startsWith(u'!')) {
        // Nothing changed: the text, and what was selected.
        QCOMPARE(o.error, expected.mid(1));
        QCOMPARE(f.app.text, text);
        QCOMPARE(f.app.selStart, selStart);
        QCOMPARE(f.app.selLen, selLen);
        QCOMPARE(f.pasteboard.items(), f.userClipboard);
        return;
    }
    QCOMPARE(o.value, expected);
    const bool selection = selLen > 0;
    QCOMPARE(f.service.lastReadWasSelection(), selection);
    // The log tells how the text was obtained, which the value alone would not: a selection that
    // covers everything and a select-all read the same.
    QVERIFY2(logs.messages(QStringLiteral("accessibility")).contains(gotLine),
             qPrintable(logs.messages(QStringLiteral("accessibility")).join(u'|')));
    if (selection) {
        // Asked and put back as it was.
        QCOMPARE(f.app.selStart, selStart);
        QCOMPARE(f.app.selLen, selLen);
    }

    // The following write-back replaces what was read: the whole field, not a line above it.
    Outcome w;
    // Select-all is not forced here, so whether the whole field is replaced rests on what the
    // capture found. Had a copied line passed for a selection, "NEW" would go in at the cursor and
    // the old text would stay around it.
    collect(f.service.setTextViaClipboard(QStringLiteral("NEW"), false, true), &w, &f.clock);
    f.clock.advance(2000ms);
    QCOMPARE(w.error, QString());
    // The replacement is made on a copy of the row's text, at the original selection. A probe that
    // left the selection one character longer or shorter would make this comparison fail.
    QCOMPARE(f.app.text, selection ? QString(text).replace(selStart, selLen, QStringLiteral("NEW")) : QStringLiteral("NEW"));
}

// The copy once Shift+Right was pressed never comes: nothing can tell, and the move is taken back.
void TstAccessibility::copiedLineAskedNoAnswer()
{
    Fixture f;
    f.app.copiesLineWithoutSelection = true;
    f.app.text = QStringLiteral("one\ntwo\nthree\n");
    f.app.select(4, 4);
    // Passes every key on to the application except the second Ctrl+C. The press counts itself, as
    // it is already in chords() when this runs, so the first copy is let through at a count of 1.
    // Shift+Right and Shift+Left still arrive, and the selection really moves and comes back.
    f.keys.onPress = [&f](const FakeKeyEvents::Press &p) {
        if (p.character != QLatin1String("c") || f.keys.chords().count(QStringLiteral("ctrl+c")) < 2)
            f.app.onPress(p);
    };
    const Outcome o = f.run(f.service.getPlainTextViaClipboard());
    QCOMPARE(o.error, QStringLiteral("cannotReadValue"));
    QCOMPARE(f.keys.chords(), (QStringList{QStringLiteral("ctrl+c"), QStringLiteral("shift+right"),
                                           QStringLiteral("ctrl+c"), QStringLiteral("shift+left")}));
    QCOMPARE(f.app.text, QStringLiteral("one\ntwo\nthree\n"));
    // Unchanged position and length show that the closing Shift+Left was pressed although no copy
    // answered the question. Without it, "two\nt" would stay selected and the user's next key
    // would delete one character too many.
    QCOMPARE(f.app.selStart, 4);
    QCOMPARE(f.app.selLen, 4);
    QCOMPARE(f.pasteboard.items(), f.userClipboard);
}

// A copy was made, but holds no text to read: the selection is something else, which selecting all
// would lose. The capture fails, and presses nothing more.
void TstAccessibility::copyThatIsNoText_data()
{
    QTest::addColumn<Items>("copies");
    QTest::addColumn<bool>("withHtml");
    QTest::newRow("an image") << Items{{QStringLiteral("image/png"), kPng}} << true;
    QTest::newRow("files") << Items{{QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///tmp/a\r\n")}} << true;
    // The same kind of copy could serve a capture that accepts HTML. Read as plain text it holds
    // nothing usable, and markup is not converted in its place.
    QTest::newRow("HTML alone, read as plain text") << Items{{kHtml, QByteArrayLiteral("<b>quick</b>")}} << false;
}

void TstAccessibility::copyThatIsNoText()
{
    QFETCH(Items, copies);
    QFETCH(bool, withHtml);
    Fixture f;
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    // Replaces what the application offers for its selection, so a copy does arrive and the
    // clipboard changes, but without a text format the request can use.
    f.app.copies = copies;
    LogCapture logs;
    const Outcome o = f.run(withHtml ? f.service.getTextViaClipboard() : f.service.getPlainTextViaClipboard());
    QCOMPARE(o.error, QStringLiteral("cannotReadValue"));
    QCOMPARE(f.keys.chords(), QStringList{QStringLiteral("ctrl+c")});
    QCOMPARE(f.app.text, QStringLiteral("The quick fox"));
    // The selection still has its 5 characters, so no Ctrl+A reached the application.
    QCOMPARE(f.app.selLen, 5);
    QCOMPARE(f.pasteboard.items(), f.userClipboard);
    QVERIFY(logs.contains(QStringLiteral("The application copied no text: leaving the text as it was")));
}

void TstAccessibility::clearThatDidNotTake()
{
    // Another client keeps the clipboard: what is there is the user's old copy, not the selection.
    Fixture f;
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    f.app.copyDelayMs = 1000; // too late: only the old copy is there while we look
    // The service clears the clipboard before it asks for a copy, and that clear is refused here.
    // "USER" stays readable the whole time, and returning it would pass the user's old copy off as
    // the selected text.
    f.pasteboard.refuseOwnWrites = true;
    const Outcome o = f.run(f.service.getPlainTextViaClipboard());
    QCOMPARE(o.error, QStringLiteral("cannotReadValue"));
    // One Ctrl+C and no Ctrl+A: with the clipboard not its own, the capture does not conclude that
    // nothing was selected.
    QCOMPARE(f.keys.chords(), QStringList{QStringLiteral("ctrl+c")});
}

void TstAccessibility::restoreGuard_data()
{
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<QString>("finalText");
    QTest::addColumn<bool>("imageBack");
    // The image column separates a real restore from a lookalike: the text could be right by
    // chance, but the image comes back only when the whole saved clipboard does.
    QTest::newRow("untouched") << "untouched" << "USER" << true;
    QTest::newRow("user copies within 0.5 s") << "user copy" << "NEWER" << false;
    QTest::newRow("two captures within 0.5 s") << "two captures" << "USER" << true;
    // Keeping the answer means that the user's earlier copy is given up, image included. The next
    // row does not keep it and must bring back both formats, although the clipboard held the
    // capture when the write began.
    QTest::newRow("write-back keepOnClipboard true") << "keep" << "ANSWER" << false;
    QTest::newRow("write-back keepOnClipboard false") << "no keep" << "USER" << true;
    QTest::newRow("insert keepOnClipboard false") << "insert" << "USER" << true;
}

void TstAccessibility::restoreGuard()
{
    QFETCH(QString, scenario);
    QFETCH(QString, finalText);
    QFETCH(bool, imageBack);

    Fixture f;
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    Outcome first, second;
    collect(f.service.getTextViaClipboard(), &first, &f.clock);
    // The copy arrives at 20 ms, so the first restore is due at 520. Every scenario below steps in
    // before that.
    f.clock.advance(100ms);
    QCOMPARE(first.value, QStringLiteral("quick"));

    if (scenario == QLatin1String("user copy")) {
        f.clock.advance(200ms);
        // At 300 ms somebody else takes the clipboard. The restore due at 520 must notice and do
        // nothing, or the user would lose what was just copied.
        f.pasteboard.externalCopyText(QStringLiteral("NEWER"));
    } else if (scenario == QLatin1String("two captures")) {
        f.clock.advance(100ms);
        collect(f.service.getTextViaClipboard(), &second, &f.clock);
        // The second capture starts at 200 and reads at 220, so its restore is due at 720. At 650
        // the first one's time of 520 has passed, and "quick" still being there proves that the
        // older restore no longer acts.
        f.clock.advance(450ms); // past the first restore, before the second
        QCOMPARE(second.value, QStringLiteral("quick"));
        QCOMPARE(f.pasteboard.string(), std::optional<QString>(QStringLiteral("quick")));
    } else if (scenario == QLatin1String("keep") || scenario == QLatin1String("no keep")) {
        // Counts reads of clipboard data so far. When the answer is to stay, nothing needs saving,
        // and asking the application for its own copy again would cost time for no use.
        const int fetchesBefore = f.pasteboard.fetches;
        collect(f.service.setTextViaClipboard(QStringLiteral("ANSWER"), false, scenario == QLatin1String("keep")), &second,
                &f.clock);
        f.clock.advance(400ms); // the application still owns its copy: it may need a moment to see ours

        QVERIFY(second.done);
        QCOMPARE(f.app.text, QStringLiteral("The ANSWER fox"));
        if (scenario == QLatin1String("keep"))
            QCOMPARE(f.pasteboard.fetches, fetchesBefore); // the dropped copy is never fetched
    } else if (scenario == QLatin1String("insert")) {
        collect(f.service.insertTextViaClipboard(QStringLiteral("ANSWER"), false), &second, &f.clock);
        f.clock.advance(400ms);
        QVERIFY(second.done);
    }

    f.clock.advance(3000ms);
    // In the scenario with two captures the second one finds "quick" on the clipboard. Saving that
    // as the user's copy would bring back "quick" here in place of "USER".
    QCOMPARE(f.pasteboard.string(), std::optional<QString>(finalText));
    QCOMPARE(f.pasteboard.data(QStringLiteral("image/png")).has_value(), imageBack);
    if (imageBack)
        QCOMPARE(f.pasteboard.items(), f.userClipboard);
}

void TstAccessibility::saveBudgetLeavesSlowFormatsBehind()
{
    Fixture f;
    const Items user{{kPlain, QByteArrayLiteral("USER")},
                     {kHtml, QByteArrayLiteral("<b>USER</b>")},
                     {QStringLiteral("text/uri-list"), QByteArrayLiteral("file:///tmp/a\r\n")},
                     {QStringLiteral("image/png"), kPng}};
    f.pasteboard.externalCopy(user);
    f.pasteboard.fetchClock = &f.clock;
    // Every format fetched costs 600 ms of virtual time, so the text is saved at 600 and the HTML
    // at 1200. The file list would need until 1800 and is cut off on the way.
    f.pasteboard.fetchCostMs = 600;
    f.app.text = QStringLiteral("abc");
    f.app.select(0, 3);
    LogCapture logs;
    const Outcome o = f.run(f.service.getPlainTextViaClipboard());
    QCOMPARE(o.value, QStringLiteral("abc"));
    // The file list, which would come after the budget is spent, is given up when it is; the image
    // is not asked for. The rest comes back.
    QCOMPARE(f.pasteboard.items(), user.mid(0, 2));
    QVERIFY(logs.contains(QStringLiteral("Not keeping text/uri-list of the clipboard: it did not come whole in time")));
    QVERIFY(logs.contains(QStringLiteral("Clipboard save took too long, not keeping image/png")));
}

void TstAccessibility::writeBack_data()
{
    QTest::addColumn<bool>("lastReadSelection");
    QTest::addColumn<bool>("forceSelectAll");
    QTest::addColumn<bool>("terminal");
    QTest::addColumn<bool>("insert");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("chords");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<Items>("clipboard");
    QTest::addColumn<int>("endsAtMs");

    const QStringList v{QStringLiteral("ctrl+v")};
    const QStringList av{QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")};
    const Items plainNew{{kPlain, QByteArrayLiteral("new")}};
    // Without select-all the operation takes 100 ms. Ctrl+A adds a pause of 50 ms before the
    // paste, hence 150 in the rows that use it, whether the previous read or the force flag asks
    // for it.
    QTest::newRow("after a selection") << true << false << false << false << "new" << v << "xx new yy" << plainNew << 100;
    QTest::newRow("after select-all") << false << false << false << false << "new" << av << "new" << plainNew << 150;
    QTest::newRow("forced select-all") << true << true << false << false << "new" << av << "new" << plainNew << 150;
    // Both reasons to select all are present, a previous read of the whole field and the force
    // flag, and the terminal overrides them.
    QTest::newRow("terminal never selects all")
        << false << true << true << false << "new" << QStringList{QStringLiteral("ctrl+shift+v")} << "xx new yy" << plainNew
        << 100;
    // A line end pasted into a shell would run the command at once, so "\r\n" is cut off. The
    // clipboard also holds just "new".
    QTest::newRow("terminal: no line break at the end")
        << true << false << true << false << "new\r\n" << QStringList{QStringLiteral("ctrl+shift+v")} << "xx new yy"
        << plainNew << 100;
    // An insert puts text at the cursor. The previous read was of the whole field, and still there
    // is no Ctrl+A, which would replace everything.
    QTest::newRow("insert never selects all") << false << true << false << true << "new" << v << "xx new yy" << plainNew
                                              << 100;
    // Markup is offered in both formats: applications with rich text take the HTML, and the
    // simulated field takes the plain text made from it, "new bold".
    QTest::newRow("HTML goes with a plain copy")
        << true << false << false << false << "<p>new <b>bold</b></p>" << v << "xx new bold yy"
        << Items{{kHtml, QByteArrayLiteral("<p>new <b>bold</b></p>")}, {kPlain, QByteArrayLiteral("new bold")}} << 100;
    // A NUL goes; bidi controls and other characters stay as received.
    const QString withNul = QStringLiteral("n") + QChar(u'\0') + QStringLiteral("ew\u200f\u202e");
    QTest::newRow("NUL removed, nothing else") << true << false << false << false << withNul << v
                                               << QStringLiteral("xx new\u200f\u202e yy")
                                               << Items{{kPlain, QStringLiteral("new\u200f\u202e").toUtf8()}} << 100;
    // The same kind of markup that a write-back would offer as HTML goes out here in the plain
    // format alone and arrives with its tags visible.
    QTest::newRow("insert pastes markup as text")
        << true << false << false << true << "<b>x</b>" << v << "xx <b>x</b> yy" << Items{{kPlain, QByteArrayLiteral("<b>x</b>")}}
        << 100;
}

void TstAccessibility::writeBack()
{
    QFETCH(bool, lastReadSelection);
    QFETCH(bool, forceSelectAll);
    QFETCH(bool, terminal);
    QFETCH(bool, insert);
    QFETCH(QString, answer);
    QFETCH(QStringList, chords);
    QFETCH(QString, fieldAfter);
    QFETCH(Items, clipboard);
    QFETCH(int, endsAtMs);

    Fixture f;
    // Must come before the window is changed: the priming capture uses the keys of an ordinary
    // application, and it overwrites the text and selection set below.
    f.primeLastRead(lastReadSelection);
    f.frontmost(terminal ? QStringLiteral("org.gnome.Terminal") : QStringLiteral("org.xfce.mousepad"));
    f.app.terminal = terminal;
    f.app.text = QStringLiteral("xx old yy");
    f.app.select(3, 3);

    Outcome o;
    // Priming has moved the clock on by 5 s, so the expected duration is measured from here.
    const qint64 start = f.clock.monotonicMs();
    collect(insert ? f.service.insertTextViaClipboard(answer, true)
                   : f.service.setTextViaClipboard(answer, forceSelectAll, true),
            &o, &f.clock);
    f.clock.advance(std::chrono::milliseconds(endsAtMs));
    QVERIFY(o.done);
    QCOMPARE(o.error, QString());
    QCOMPARE(o.endedAtMs - start, qint64(endsAtMs));
    QCOMPARE(f.keys.chords(), chords);
    QCOMPARE(f.app.text, fieldAfter);
    // Gives a restore time to fire, should one be pending. The comparison is of all formats, so an
    // extra or missing HTML entry would fail too.
    f.clock.advance(2000ms);
    QCOMPARE(f.pasteboard.items(), clipboard); // kept on the clipboard
}

void TstAccessibility::htmlToPlain_data()
{
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("plain");
    QTest::newRow("tags removed, no breaks added") << "<p>Hello <b>world</b></p><p>again</p>"
                                                   << "Hello worldagain";
    QTest::newRow("entities") << "<p>a&nbsp;b &quot;c&quot; &lt;d&gt; e &amp; f</p>" << "a b \"c\" <d> e & f";
    // "&amp;" must not be decoded in a way that feeds the other entities: "&amp;lt;" becomes
    // "&lt;" and stops there. Decoded again, it would turn into "<" and change what the author of
    // the text showed.
    QTest::newRow("escaped entity stays as shown") << "<p>one &amp;lt; two</p><p>three</p>" << "one &lt; twothree";
    QTest::newRow("other entities untouched") << "<i>it&#39;s</i>" << "it&#39;s";
}

void TstAccessibility::htmlToPlain()
{
    QFETCH(QString, html);
    QFETCH(QString, plain);
    QCOMPARE(AccessibilityService::plainTextFromHtml(html), plain);
}

void TstAccessibility::tagTest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("isHtml");
    // A "<" followed by a space opens no tag. This test decides whether captured HTML is worth
    // returning, so a comparison in plain text must not count as markup.
    QTest::newRow("plain") << "a < b and c > d" << false;
    QTest::newRow("tag") << "x <b>y</b>" << true;
    QTest::newRow("tag with attributes") << "<span style=\"x\">y" << true;
    QTest::newRow("number in brackets") << "<1>" << false;
    // A closing tag without an opening one is not enough to call the text HTML.
    QTest::newRow("closing tag only") << "</p>" << false;
}

void TstAccessibility::tagTest()
{
    QFETCH(QString, text);
    QFETCH(bool, isHtml);
    QCOMPARE(AccessibilityService::containsTag(text), isHtml);
}

void TstAccessibility::capturesAreServedInOrder()
{
    Fixture f;
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    Outcome first, second;
    collect(f.service.getTextViaClipboard(), &first, &f.clock);
    f.clock.advance(10ms);
    collect(f.service.getPlainTextViaClipboard(), &second, &f.clock);
    // The second capture was started at 10 ms while the first is waiting for its copy. If it
    // pressed Ctrl+C now, the two could not tell whose copy arrives.
    QCOMPARE(f.app.pressTimes, (QList<qint64>{0})); // the second waits its turn
    f.clock.advance(10ms);
    QVERIFY(first.done);
    f.clock.advance(20ms);
    QVERIFY(second.done);
    // The first capture reads at 20 ms, and the second presses in the same millisecond: it waits
    // for the first to end, not for the restore half a second later. Its own copy comes 20 ms
    // later, at 40.
    QCOMPARE(f.app.pressTimes, (QList<qint64>{0, 20}));
    QCOMPARE(first.value, QStringLiteral("quick"));
    QCOMPARE(second.value, QStringLiteral("quick"));
    QCOMPARE(second.endedAtMs, 40);
    f.clock.advance(1000ms);
    // The second capture began while the first one's "quick" was on the clipboard, yet the user's
    // formats are what comes back in the end.
    QCOMPARE(f.pasteboard.items(), f.userClipboard);
}

void TstAccessibility::cancelled_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("cancelAtMs");
    QTest::addColumn<QStringList>("chords");
    QTest::newRow("capture, waiting for the copy") << "capture" << 50 << QStringList{QStringLiteral("ctrl+c")};
    // Cancelled between Ctrl+A at 154 ms and the Ctrl+C that would follow at 204, so the list ends
    // with Ctrl+A.
    QTest::newRow("capture, after select-all")
        << "capture" << 180 << QStringList{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+a")};
    // The one Ctrl+C belongs to the capture in front. The cancelled one is still waiting and has
    // pressed nothing.
    QTest::newRow("capture, waiting for its turn") << "queued capture" << 10 << QStringList{QStringLiteral("ctrl+c")};
    // The pause after Ctrl+A lasts 50 ms, so at 20 ms the paste key is still to come.
    QTest::newRow("write-back between select-all and paste")
        << "write-back" << 20 << QStringList{QStringLiteral("ctrl+a")};
    QTest::newRow("before it starts") << "already cancelled" << 0 << QStringList{};
}

void TstAccessibility::cancelled()
{
    QFETCH(QString, operation);
    QFETCH(int, cancelAtMs);
    QFETCH(QStringList, chords);

    Fixture f;
    f.app.text = QStringLiteral("The quick fox");
    // Nothing is selected, so a capture that is left alone goes on to select all. The queued case
    // selects a word below, because its first capture has to succeed.
    f.app.select(0, 0);
    auto token = CancelToken::create();
    Outcome o, blocker;
    if (operation == QLatin1String("capture")) {
        collect(f.service.getTextViaClipboard(token), &o, &f.clock);
    } else if (operation == QLatin1String("queued capture")) {
        f.app.select(4, 5);
        collect(f.service.getTextViaClipboard(), &blocker, &f.clock);
        collect(f.service.getTextViaClipboard(token), &o, &f.clock);
    } else if (operation == QLatin1String("write-back")) {
        collect(f.service.setTextViaClipboard(QStringLiteral("ANSWER"), true, false, token), &o, &f.clock);
    } else {
        token->cancel();
        collect(f.service.getTextViaClipboard(token), &o, &f.clock);
    }
    f.clock.advance(std::chrono::milliseconds(cancelAtMs));
    token->cancel();
    // The clock has not moved since the cancel. The operation has to end inside the call to cancel
    // and not at its next timer.
    QVERIFY(o.done);
    QCOMPARE(o.error, QStringLiteral("cancelled"));
    // In the queued case the capture in front is still at work and the clipboard belongs to it, so
    // the user's copy is expected later, after that capture's restore.
    if (operation != QLatin1String("queued capture"))
        QCOMPARE(f.pasteboard.items(), f.userClipboard); // put back at once
    f.clock.advance(3000ms);
    // Checked after another 3 s, long enough for any timer the cancelled operation left behind to
    // press its next key.
    QCOMPARE(f.keys.chords(), chords); // no key pressed after the cancel
    QCOMPARE(f.pasteboard.items(), f.userClipboard);
    if (operation == QLatin1String("queued capture"))
        QCOMPARE(blocker.value, QStringLiteral("quick"));
}

void TstAccessibility::userModifiers_data()
{
    QTest::addColumn<int>("userReleasesAtMs"); // -1: never
    QTest::addColumn<int>("firstPressAtMs");
    QTest::addColumn<int>("releasedByUs");
    QTest::newRow("not held") << 0 << 0 << 0;
    // The service looks again at intervals, so the release at 50 ms is noticed at 60, and nothing
    // had to be released for the user.
    QTest::newRow("let go after 50 ms") << 50 << 60 << 0;
    // After 500 ms the wait ends and the keys still down are released once by the service.
    // Pressing C with them held would make a different shortcut.
    QTest::newRow("still held: released for the user") << -1 << 500 << 1;
}

void TstAccessibility::userModifiers()
{
    QFETCH(int, userReleasesAtMs);
    QFETCH(int, firstPressAtMs);
    QFETCH(int, releasedByUs);

    Fixture f;
    f.app.text = QStringLiteral("abc");
    f.app.select(0, 3);
    // 0 stands for not held. -1 sets the flag and schedules no release below, so the modifiers
    // stay down until the service acts.
    f.keys.modifiersHeld = userReleasesAtMs != 0;
    if (userReleasesAtMs > 0)
        f.clock.schedule(std::chrono::milliseconds(userReleasesAtMs), nullptr, [&] { f.keys.modifiersHeld = false; });
    const Outcome o = f.run(f.service.getTextViaClipboard());
    QCOMPARE(o.value, QStringLiteral("abc"));
    QCOMPARE(f.app.pressTimes, (QList<qint64>{firstPressAtMs}));
    QCOMPARE(f.keys.releaseCalls, releasedByUs);
}

void TstAccessibility::layoutWithoutLatinLetters_data()
{
    QTest::addColumn<bool>("canBorrow");
    QTest::addColumn<QList<quint32>>("keyCodes");
    QTest::addColumn<QString>("expected");
    // The key in the C position, never some spare code: browsers match Ctrl shortcuts by position.
    QTest::newRow("the key in the C position types the letter") << true << QList<quint32>{54} << "quick";
    // The keys in the C, A and C positions are pressed as they are. They type Cyrillic letters,
    // the simulated application sees no shortcut in them, and the capture runs through select-all
    // to its failure.
    QTest::newRow("nothing can be bound: the key in the C position as it is")
        << false << QList<quint32>{54, 38, 54} << "!cannotReadValue";
}

void TstAccessibility::layoutWithoutLatinLetters()
{
    QFETCH(bool, canBorrow);
    QFETCH(QList<quint32>, keyCodes);
    QFETCH(QString, expected);

    Fixture f;
    // The three keys carry Cyrillic letters, among them one at code 54 that looks like a Latin "c"
    // and is not. No key types the Latin letters the shortcuts need.
    f.keys.layout = {{38, QStringLiteral("ф")}, {54, QStringLiteral("с")}, {55, QStringLiteral("м")}};
    f.keys.canBorrow = canBorrow;
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    const Outcome o = f.run(f.service.getTextViaClipboard());
    QList<quint32> codes;
    for (const auto &p : f.keys.presses)
        codes << p.keyCode;
    QCOMPARE(codes, keyCodes);
    // One comparison for both outcomes: where the row expects an error, the actual error gets the
    // same "!" in front.
    QCOMPARE(expected.startsWith(u'!') ? u'!' + o.error : o.value, expected);
    QVERIFY(f.keys.remapped.isEmpty()); // given back when the exchange ended
    // A borrowed key is given back once for the exchange. Where nothing could be borrowed, there
    // must be no attempt to give it back.
    QCOMPARE(f.keys.restoreCalls, canBorrow ? 1 : 0);
}

void TstAccessibility::keySimulationFailure()
{
    Fixture f;
    f.keys.failPosts = true;
    LogCapture logs;
    const Outcome capture = f.run(f.service.getTextViaClipboard());
    QCOMPARE(capture.error, QStringLiteral("keySimulationFailed"));
    // A capture that could not press its key has gained nothing, so the user's clipboard is back.
    // The write-back below ends the other way round.
    QCOMPARE(f.pasteboard.items(), f.userClipboard);
    QVERIFY(logs.contains(QStringLiteral("Failed to send a synthetic key press - the X server may not allow them")));

    Outcome write;
    // The answer is not meant to stay on the clipboard, and after the failure it does all the
    // same: restoring the old copy would throw away the text the user was waiting for.
    collect(f.service.setTextViaClipboard(QStringLiteral("ANSWER"), false, false), &write, &f.clock);
    f.clock.advance(2000ms);
    QCOMPARE(write.error, QStringLiteral("keySimulationFailed"));
    // Left on the clipboard, so the user can still paste it by hand.
    QCOMPARE(f.pasteboard.string(), std::optional<QString>(QStringLiteral("ANSWER")));
}

void TstAccessibility::pasteNobodyTakes()
{
    Fixture f;
    f.primeLastRead(true);
    // Set after priming, which needs the application to react. The key press itself succeeds from
    // here on, but nobody asks for the clipboard.
    f.keys.onPress = nullptr; // the field ignores our keys
    Outcome o;
    const qint64 start = f.clock.monotonicMs();
    collect(f.service.setTextViaClipboard(QStringLiteral("ANSWER"), false, true), &o, &f.clock);
    f.clock.advance(3000ms);
    QCOMPARE(o.error, QStringLiteral("cannotWriteValue"));
    // The write-back waits one second for somebody to fetch the answer. It then reports failure,
    // since a key that was sent does not prove that text was pasted.
    QCOMPARE(o.endedAtMs - start, 1000);
    // Left on the clipboard, so the user can still paste it by hand.
    QCOMPARE(f.pasteboard.string(), std::optional<QString>(QStringLiteral("ANSWER")));
}

void TstAccessibility::pasteIntoFormerOwner_data()
{
    QTest::addColumn<int>("ownerCheckDelay");
    QTest::addColumn<QString>("fieldAfter");
    QTest::addColumn<QString>("error");
    QTest::newRow("notices at once") << -1 << "The ANSWER fox" << "";
    QTest::newRow("notices when it asked us for our formats") << 40 << "The ANSWER fox" << "";
    // The application learns of the change after 2000 ms, well past the second that the write-back
    // waits for its text to be fetched.
    QTest::newRow("notices too late: the paste is not reported as done") << 2000 << "The quick fox"
                                                                          << "cannotWriteValue";
}

void TstAccessibility::pasteIntoFormerOwner()
{
    QFETCH(int, ownerCheckDelay);
    QFETCH(QString, fieldAfter);
    QFETCH(QString, error);

    // The answer comes back before the capture's restore: the application still owns its copy.
    Fixture f;
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    f.app.ownerCheckDelayMs = ownerCheckDelay;
    Outcome capture, write;
    collect(f.service.getPlainTextViaClipboard(), &capture, &f.clock);
    // The copy was read at 20 ms and its restore is due at 520, so at 150 the write-back meets an
    // application that takes the clipboard for its own.
    f.clock.advance(150ms);
    QCOMPARE(capture.value, QStringLiteral("quick"));
    collect(f.service.setTextViaClipboard(QStringLiteral("ANSWER"), false, true), &write, &f.clock);
    f.clock.advance(3000ms);
    QVERIFY(write.done);
    QCOMPARE(write.error, error);
    QCOMPARE(f.app.text, fieldAfter);
}

void TstAccessibility::pasteWhereTheCopyIsTakenBack_data()
{
    QTest::addColumn<QString>("applicationId"); // "XTerm": read from PRIMARY, pasted from PRIMARY
    QTest::addColumn<int>("takeBacks");         // how often it takes its copy back
    QTest::addColumn<int>("takeBackAfterMs");   // after it lost it; 1: on the next turn of its loop
    QTest::addColumn<QStringList>("chords");    // pressed for the paste
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<QString>("error");
    const QStringList ctrlV{QStringLiteral("ctrl+v")}, shiftInsert{QStringLiteral("shift+insert")};
    QTest::newRow("clipboard taken back once: taken again") << "" << 1 << 1 << ctrlV << "The ANSWER fox" << "";
    // Nine times is more often than the service tries. It gives up without pressing the key,
    // because a paste would insert the old copy in place of the answer.
    QTest::newRow("clipboard taken back every time: nothing pressed")
        << "" << 9 << 1 << QStringList() << "The quick fox" << "cannotWriteValue";
    // The take-back comes 300 ms after the loss, when the key has already been pressed. It cannot
    // be called back, but the result must be an error and not a success.
    QTest::newRow("clipboard taken back while the paste key is on its way: not reported as done")
        << "" << 1 << 300 << ctrlV << "The quick fox" << "cannotWriteValue";
    // This window pastes at the end of the selection, position 9, and does not replace it: "The
    // quick" + "ANSWER" + " fox".
    QTest::newRow("selection taken back once: taken again") << "XTerm" << 1 << 1 << shiftInsert
                                                            << "The quickANSWER fox" << "";
    QTest::newRow("selection taken back before our take is through: taken again")
        << "XTerm" << 1 << 0 << shiftInsert << "The quickANSWER fox" << "";
    QTest::newRow("selection taken back every time: nothing pressed")
        << "XTerm" << 9 << 1 << QStringList() << "The quick fox" << "cannotWriteValue";
}

void TstAccessibility::pasteWhereTheCopyIsTakenBack()
{
    QFETCH(QString, applicationId);
    QFETCH(int, takeBacks);
    QFETCH(int, takeBackAfterMs);
    QFETCH(QStringList, chords);
    QFETCH(QString, textAfter);
    QFETCH(QString, error);

    // The answer comes back at once: the program still holds the copy (or the selection) that the
    // capture read, and takes it back when it learns that we took it. It pastes 100 ms after the key.
    Fixture f;
    f.frontmost(applicationId);
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    f.app.takeBacks = takeBacks;
    // Limits the take-backs to the first second after the loss. The service's attempts fall into
    // that time, so the count above is what ends them.
    f.app.takeBackWithinMs = 1000;
    f.app.takeBackAfterMs = takeBackAfterMs;
    f.app.pasteDelayMs = 100;
    Outcome capture, write;
    collect(f.service.getPlainTextViaClipboard(), &capture, &f.clock);
    f.clock.advance(100ms);
    QCOMPARE(capture.value, QStringLiteral("quick"));
    f.keys.presses.clear();
    // Starts at 100 ms, before the capture's restore, because the clash arises only while the
    // application has its copy or selection to defend.
    collect(f.service.setTextViaClipboard(QStringLiteral("ANSWER"), false, true), &write, &f.clock);
    f.clock.advance(3000ms);
    QVERIFY(write.done);
    QCOMPARE(write.error, error);
    QCOMPARE(f.keys.chords(), chords);
    QCOMPARE(f.app.text, textAfter);
}

void TstAccessibility::captureFromFormerOwner_data()
{
    QTest::addColumn<bool>("takesBackBare");
    QTest::addColumn<qint64>("ownerCheckDelayMs");
    QTest::newRow("the first Ctrl+C goes nowhere") << false << qint64(10);
    QTest::newRow("the first Ctrl+C takes the clipboard back bare") << true << qint64(10);
    // A busy application: it asks what we offer only long after its take.
    QTest::newRow("taken back bare, our formats asked for late") << true << qint64(3000);
}

void TstAccessibility::captureFromFormerOwner()
{
    QFETCH(bool, takesBackBare);
    QFETCH(qint64, ownerCheckDelayMs);
    // The user copied in this application before: it learns of our clear only when it asks us
    // for our formats, and the first Ctrl+C copies nothing.
    Fixture f;
    f.app.text = QStringLiteral("The quick fox");
    f.app.select(4, 5);
    f.app.ownerCheckDelayMs = ownerCheckDelayMs;
    f.app.takesBackBare = takesBackBare;
    f.pasteboard.externalCopyText(QStringLiteral("copied in the app"));
    // Set by hand because the copy above is made through the fake clipboard, not by a key press in
    // the application. It now acts as the owner until it checks.
    f.app.believesOwner = true;
    const Outcome o = f.run(f.service.getPlainTextViaClipboard());
    QCOMPARE(o.value, QStringLiteral("quick"));
    QVERIFY(f.service.lastReadWasSelection());
    // The answer to the failed copy is a second Ctrl+C and not Ctrl+A. Selecting all would have
    // lost the selected "quick" and read the whole field.
    QCOMPARE(f.keys.chords(), (QStringList{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+c")}));
}

void TstAccessibility::trustCheck_data()
{
    QTest::addColumn<QList<bool>>("answers");
    QTest::addColumn<int>("maxAttempts");
    QTest::addColumn<bool>("cancelled");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("endsAtMs");
    QTest::newRow("trusted") << QList<bool>{true} << 3 << false << true << 1 << 0;
    // The second attempt comes after a pause of 100 ms and finds the permission granted.
    QTest::newRow("trusted on the second attempt") << QList<bool>{false, true} << 3 << false << true << 2 << 100;
    // Three attempts have two pauses between them, 200 ms in all, and none after the last. The
    // trust is asked for 4 times, once more than the attempts; the row with one attempt shows the
    // same with 2 calls and no pause.
    QTest::newRow("never trusted, 3 attempts") << QList<bool>{} << 3 << false << false << 4 << 200;
    QTest::newRow("never trusted, 1 attempt") << QList<bool>{} << 1 << false << false << 2 << 0;
    // Cancelling takes away the pauses but not the attempts: still 4 calls, all at 0 ms, and the
    // result is false and not an exception.
    QTest::newRow("cancelled pauses end at once") << QList<bool>{} << 3 << true << false << 4 << 0;
}

void TstAccessibility::trustCheck()
{
    QFETCH(QList<bool>, answers);
    QFETCH(int, maxAttempts);
    QFETCH(bool, cancelled);
    QFETCH(bool, result);
    QFETCH(int, calls);
    QFETCH(int, endsAtMs);

    Fixture f;
    f.trust.answers = answers;
    // The answer once the list is used up, so an empty list means never trusted.
    f.trust.trusted = false;
    auto token = CancelToken::create();
    if (cancelled)
        token->cancel();
    // Starts as the opposite of what is expected, so a check that never finishes cannot pass by
    // chance.
    bool got = !result;
    qint64 endedAt = -1;
    // The coroutine reaches its captures through the lambda object, which therefore has to outlive
    // it. Called as a temporary, the lambda would be gone at the first pause.
    auto run = [&]() -> QCoro::Task<void> {
        got = co_await f.service.checkAccessibilityWithRetry(maxAttempts, token);
        endedAt = f.clock.monotonicMs();
    };
    run();
    f.clock.advance(1000ms);
    QCOMPARE(got, result);
    QCOMPARE(f.trust.calls, calls);
    QCOMPARE(endedAt, qint64(endsAtMs));

    f.service.openAccessibilitySettings();
    QCOMPARE(f.trust.openCalls, 1);
}

void TstAccessibility::terminalClasses()
{
    for (const char *id : {"XTerm", "org.gnome.Terminal", "konsole", "Alacritty", "kitty", "org.xfce.terminal"})
        QVERIFY2(AccessibilityService::isTerminal(QString::fromLatin1(id)), id);
    // "terminal-notes" has the word in its name and still is no terminal, so a search for the word
    // would be wrong. An empty id, from a window without a class, is none either.
    for (const char *id : {"org.xfce.mousepad", "firefox", "", "terminal-notes"})
        QVERIFY2(!AccessibilityService::isTerminal(QString::fromLatin1(id)), id);
}

void TstAccessibility::applicationConventions_data()
{
    // "tk:", "term:", "xaw:" (or "term+xaw:") prefix: a window of that class that is known to be a Tk
    // program's, a terminal's (its program holds a pseudo-terminal master), an Athena program's
    QTest::addColumn<QString>("windowClass");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("selLen");        // selected from the start; 0: nothing selected
    QTest::addColumn<int>("primaryOwner");  // window whose program holds PRIMARY (the focused one is 1)
    QTest::addColumn<QString>("expected");  // the capture, or "!" and the error
    QTest::addColumn<QStringList>("captureChords");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("writeChords");
    QTest::addColumn<QString>("textAfter");
    QTest::addColumn<bool>("leftOnClipboard");

    const QString count = QStringLiteral("count 41");
    const QString fail = QStringLiteral("!cannotReadValue");
    const QStringList none;
    // Gvim's selection is read from PRIMARY without a key, and the answer is not pasted: the text
    // stays as it was, and the user finds "total" on the clipboard.
    QTest::newRow("gvim: its own selection, nothing pressed") << "Gvim" << count << 5 << 1 << "count" << none << "total"
                                                              << none << count << true;
    // PRIMARY belongs to window 2 while window 1 has the focus. What it holds was selected
    // elsewhere, so the capture fails and does not return it.
    QTest::newRow("gvim: another program's selection is stale") << "Gvim" << count << 0 << 2 << fail << none << QString()
                                                                << none << count << false;
    QTest::newRow("emacs: nothing selected") << "Emacs" << count << 0 << 0 << fail << none << QString() << none << count
                                             << false;
    QTest::newRow("xterm: PRIMARY in, Shift+Insert out")
        << "XTerm" << count << 5 << 1 << "count" << none << "word" << QStringList{QStringLiteral("shift+insert")}
        << "countword 41" << false;
    QTest::newRow("xterm: nothing selected") << "XTerm" << count << 0 << 2 << fail << none << QString() << none << count
                                             << false;
    // Here a paste does not replace the selection, it inserts beside it. Delete goes first, and
    // "count 41" becomes " 41" and then "total 41".
    QTest::newRow("tk: delete the selection before the paste")
        << "Tk" << count << 5 << 1 << "count" << QStringList{QStringLiteral("ctrl+c")} << "total"
        << QStringList{QStringLiteral("delete"), QStringLiteral("ctrl+v")} << "total 41" << false;
    // Select-all also picks up the line end that closes the widget's text, so the capture is
    // "count 41\n". Writing "COUNT\n" back would add one more each time, which is why the answer
    // loses its own.
    QTest::newRow("tk text: Ctrl+/ selects all, no line end added")
        << "Tk" << count + u'\n' << 0 << 0 << count + u'\n'
        << QStringList{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+/"), QStringLiteral("ctrl+c")} << "COUNT\n"
        << QStringList{QStringLiteral("ctrl+/"), QStringLiteral("delete"), QStringLiteral("ctrl+v")} << "COUNT" << false;
    QTest::newRow("tk under a class of its own: Tk's keys")
        << "tk:Notes" << count + u'\n' << 0 << 0 << count + u'\n'
        << QStringList{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+/"), QStringLiteral("ctrl+c")} << "COUNT\n"
        << QStringList{QStringLiteral("ctrl+/"), QStringLiteral("delete"), QStringLiteral("ctrl+v")} << "COUNT" << false;
    // Ctrl+A and Ctrl+V work as usual here, but what was read includes a paragraph end. Both line
    // ends of "COUNT\n\n" are removed, not just one.
    QTest::newRow("abiword: select-all read with a paragraph end")
        << "Abiword" << count + u'\n' << 0 << 0 << count + u'\n'
        << QStringList{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")} << "COUNT\n\n"
        << QStringList{QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")} << "COUNT" << false;
    // A terminal no table lists: its Ctrl+Shift+C may be a ^C, so it is read and pasted as xterm is.
    QTest::newRow("unlisted terminal: PRIMARY in, Shift+Insert out, no line end")
        << "term:Scratchterm" << count << 5 << 1 << "count" << none << "word\n"
        << QStringList{QStringLiteral("shift+insert")} << "countword 41" << false;
    QTest::newRow("unlisted terminal: nothing selected, nothing pressed")
        << "term:Scratchterm" << count << 0 << 2 << fail << none << QString() << none << count << false;
    // Both flags are set, and being a terminal wins: the answer is pasted with Shift+Insert, where
    // an Athena program would have it left on the clipboard.
    QTest::newRow("xterm-like under a class of its own (Athena too): a terminal")
        << "term+xaw:Scratchterm" << count << 5 << 1 << "count" << none << "word"
        << QStringList{QStringLiteral("shift+insert")} << "countword 41" << false;
    // A listed name keeps its own rules, whatever else the program does.
    QTest::newRow("listed terminal: its own copy and paste keys")
        << "term:xfce4-terminal" << count << 5 << 1 << "count" << QStringList{QStringLiteral("ctrl+shift+c")} << "word"
        << QStringList{QStringLiteral("ctrl+shift+v")} << "word 41" << false;
    QTest::newRow("emacs running a shell: Emacs's rules") << "term:Emacs" << count << 5 << 1 << "count" << none
                                                          << "total" << none << count << true;
    // The Athena Text widget: Ctrl+C inserts the cut buffer, Ctrl+A goes to the line start.
    QTest::newRow("unlisted athena program: PRIMARY in, answer left on the clipboard")
        << "xaw:Scratchpad" << count << 5 << 1 << "count" << none << "total" << none << count << true;
    QTest::newRow("unlisted athena program: nothing selected, nothing pressed")
        << "xaw:Scratchpad" << count << 0 << 0 << fail << none << QString() << none << count << false;
    // Recognised by the class name alone, with no flag set, and treated as the flagged Athena
    // program above is.
    QTest::newRow("xedit by its name (a remote window)") << "Xedit" << count << 5 << 1 << "count" << none << "total"
                                                          << none << count << true;
    // The counterpart to the rows above: with no known convention the answer is pasted unchanged,
    // and its line end stays.
    QTest::newRow("unknown application: as ever")
        << "Mousepad" << count + u'\n' << 0 << 0 << count + u'\n'
        << QStringList{QStringLiteral("ctrl+c"), QStringLiteral("ctrl+a"), QStringLiteral("ctrl+c")} << "COUNT\n"
        << QStringList{QStringLiteral("ctrl+a"), QStringLiteral("ctrl+v")} << "COUNT\n" << false;
}

void TstAccessibility::applicationConventions()
{
    QFETCH(QString, windowClass);
    QFETCH(QString, text);
    QFETCH(int, selLen);
    QFETCH(int, primaryOwner);
    QFETCH(QString, expected);
    QFETCH(QStringList, captureChords);
    QFETCH(QString, answer);
    QFETCH(QStringList, writeChords);
    QFETCH(QString, textAfter);
    QFETCH(bool, leftOnClipboard);

    Fixture f;
    ActiveWindow::Info info;
    // "term+xaw:Scratchterm" gives the kinds "term" and "xaw". A class without a colon has no
    // kinds, and the check is needed for it because section would return the whole name.
    const QStringList kinds = windowClass.contains(u':') ? windowClass.section(u':', 0, 0).split(u'+') : QStringList();
    info.tk = kinds.contains(QLatin1String("tk"));
    info.terminal = kinds.contains(QLatin1String("term"));
    info.athena = kinds.contains(QLatin1String("xaw"));
    // The last part is the class itself; for a name without a colon, such as "Gvim", that is the
    // whole string.
    info.applicationId = windowClass.section(u':', -1);
    info.windowClass = info.applicationId;
    info.window = 1;
    f.window.info = info;
    f.app.text = text;
    f.app.select(0, selLen);
    // Owner 2 gets a text of its own, so a capture that ignored the owner would return "STALE" and
    // be caught. 0 stands for a PRIMARY that nobody holds.
    if (primaryOwner == 2)
        f.pasteboard.primary = QStringLiteral("STALE");
    f.pasteboard.primaryOwnerWindow = quint64(primaryOwner);

    const Outcome read = f.run(f.service.getPlainTextViaClipboard());
    QCOMPARE(read.error.isEmpty() ? read.value : QLatin1Char('!') + read.error, expected);
    QCOMPARE(f.keys.chords(), captureChords);
    if (!read.error.isEmpty()) {
        QCOMPARE(f.pasteboard.string(), std::optional<QString>(QStringLiteral("USER")));
        // Rows that expect a failed capture leave the answer empty, as there would be nothing to
        // write back.
        return;
    }
    f.keys.presses.clear();
    Outcome write;
    // Select-all is not forced, so the keys expected here follow from what the capture read and
    // from the window's conventions.
    collect(f.service.setTextViaClipboard(answer, false, true), &write, &f.clock);
    f.clock.advance(2000ms);
    QVERIFY(write.done);
    QCOMPARE(write.error, QString());
    QCOMPARE(f.keys.chords(), writeChords);
    QCOMPARE(f.app.text, textAfter);
    QCOMPARE(f.service.lastWriteLeftOnClipboard(), leftOnClipboard);
    if (leftOnClipboard)
        QCOMPARE(f.pasteboard.string(), std::optional<QString>(answer));
}

// Runs the tests with an event loop but without a GUI application, so no display is needed. The
// include after it brings in the meta-object code, which a class with Q_OBJECT declared in a
// source file requires.
QTEST_GUILESS_MAIN(TstAccessibility)
#include "tst_accessibility.moc"
