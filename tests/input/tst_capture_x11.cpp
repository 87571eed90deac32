// Capture and write-back against real applications on a real X server (run inside the desktop
// session harness). Every wait is for an event or a state, with a generous bound.
#include "input/AccessibilityError.h"
#include "input/AccessibilityService.h"
#include "platform/LocalizedError.h"
#include "platform/linux/SystemClock.h"
#include "platform/linux/X11AccessibilityTrust.h"
#include "platform/linux/X11ActiveWindow.h"
#include "platform/linux/X11KeyEvents.h"
#include "platform/linux/X11Pasteboard.h"

#include <QCoro/QCoroTask>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {

constexpr int kTimeout = 15000;

struct Ran {
    int exitCode = -1;
    QByteArray out;
};

// Runs a helper program while our event loop keeps going (we may own the clipboard it reads).
Ran run(const QString &program, const QStringList &args, const QByteArray &input = {})
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(kTimeout))
        return {};
    if (!input.isNull())
        p.write(input);
    p.closeWriteChannel();
    QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, kTimeout);
    if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(1000);
        return {};
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, p.readAllStandardOutput()};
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
    QCOMPARE(run(QStringLiteral("xdotool"), args).exitCode, 0);
}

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
    void trust();
    void pasteboardChangeCount();
    void qtField_data();
    void qtField();
    void gtkEditor_data();
    void gtkEditor();
    void terminal();
    void browser();

private:
    bool waitForActive(qint64 pid);

    SystemClock m_clock;
    std::unique_ptr<X11Pasteboard> m_pasteboard;
    std::unique_ptr<X11KeyEvents> m_keys;
    X11AccessibilityTrust m_trust;
    std::unique_ptr<X11ActiveWindow> m_activeWindow;
    std::unique_ptr<AccessibilityService> m_service;
};

void TstCaptureX11::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("QUORVANE_DESKTOP_SESSION"))
        QSKIP("needs the desktop session harness");
    m_pasteboard = std::make_unique<X11Pasteboard>();
    m_keys = std::make_unique<X11KeyEvents>();
    m_activeWindow = std::make_unique<X11ActiveWindow>();
    m_service = std::make_unique<AccessibilityService>(*m_pasteboard, *m_keys, m_trust, m_clock, m_activeWindow.get());
}

bool TstCaptureX11::waitForActive(qint64 pid)
{
    return QTest::qWaitFor(
        [&] {
            const auto info = m_activeWindow->current();
            return info && info->processId == pid;
        },
        kTimeout);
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
    QTRY_COMPARE_WITH_TIMEOUT(m_pasteboard->changeCount(), start + 3, kTimeout);
    QCOMPARE(m_pasteboard->string(), std::optional<QString>(QStringLiteral("theirs")));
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
    QTRY_COMPARE_WITH_TIMEOUT(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-CLIP")), kTimeout);

    if (layout != QLatin1String("us"))
        QCOMPARE(run(QStringLiteral("setxkbmap"), {layout}).exitCode, 0);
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
            run(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    });

    const QString got = outcome(withHtml ? m_service->getTextViaClipboard() : m_service->getPlainTextViaClipboard());
    if (withHtml) {
        QVERIFY2(got.contains(expected) || got.contains(QLatin1String("font-weight")), qPrintable(got));
        QVERIFY(AccessibilityService::containsTag(got));
    } else {
        QCOMPARE(got, expected);
    }
    // The user's text and image come back, served by us, whatever the capture found.
    QTRY_COMPARE_WITH_TIMEOUT(clipboardOut(), QByteArray("USER-CLIP"), kTimeout);
    QCOMPARE(clipboardOut(QStringLiteral("image/png")), png);
    if (layout != QLatin1String("us"))
        QCOMPARE(m_keys->keyCodeForCharacter(QStringLiteral("c")), std::nullopt); // spare key given back
    if (expected.startsWith(u'!'))
        return;

    QCOMPARE(outcome(m_service->setTextViaClipboard(answer, false, true)), QString());
    QTRY_VERIFY_WITH_TIMEOUT(
        target.send(QStringLiteral("get")).value(QStringLiteral("text")).toString().startsWith(fieldAfter), kTimeout);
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

void TstCaptureX11::gtkEditor_data()
{
    QTest::addColumn<QStringList>("keys"); // xdotool keys that make the selection
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("fileAfter");
    QTest::newRow("whole text selected") << QStringList{QStringLiteral("ctrl+a")} << "us" << "The quick brown fox"
                                         << "ANSWER";
    QTest::newRow("partial selection") << QStringList{QStringLiteral("ctrl+Home"), QStringLiteral("shift+ctrl+Right")}
                                       << "us" << "The" << "ANSWER quick brown fox";
    QTest::newRow("nothing selected") << QStringList{QStringLiteral("ctrl+End")} << "us" << "The quick brown fox"
                                      << "ANSWER";
    QTest::newRow("non-Latin layout") << QStringList{QStringLiteral("ctrl+a")} << "ru" << "The quick brown fox"
                                      << "ANSWER";
}

void TstCaptureX11::gtkEditor()
{
    QFETCH(QStringList, keys);
    QFETCH(QString, layout);
    QFETCH(QString, expected);
    QFETCH(QString, fileAfter);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("note.txt"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("The quick brown fox");
    }
    QProcess editor;
    editor.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    editor.start(QStringLiteral("mousepad"), {QStringLiteral("--disable-server"), path});
    const auto stop = qScopeGuard([&] {
        editor.terminate();
        if (!editor.waitForFinished(5000))
            editor.kill();
    });
    QVERIFY(editor.waitForStarted(kTimeout));
    QVERIFY(waitForActive(editor.processId()));
    QTRY_COMPARE_WITH_TIMEOUT(m_activeWindow->current()->applicationId, QStringLiteral("org.xfce.mousepad"), kTimeout);

    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                 "USER-GTK")
                 .exitCode,
             0);
    QTRY_COMPARE_WITH_TIMEOUT(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-GTK")), kTimeout);
    for (const QString &k : keys)
        xdotool({QStringLiteral("key"), k});
    if (layout != QLatin1String("us"))
        QCOMPARE(run(QStringLiteral("setxkbmap"), {layout}).exitCode, 0);
    const auto undo = qScopeGuard([&] {
        if (layout != QLatin1String("us"))
            run(QStringLiteral("setxkbmap"), {QStringLiteral("us")});
    });

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), expected);
    QTRY_COMPARE_WITH_TIMEOUT(clipboardOut(), QByteArray("USER-GTK"), kTimeout);

    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("ANSWER"), false, true)), QString());
    xdotool({QStringLiteral("key"), QStringLiteral("ctrl+s")});
    const auto fileText = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(fileText(), fileAfter, kTimeout);
    QCOMPARE(clipboardOut(), QByteArray("ANSWER"));
}

void TstCaptureX11::terminal()
{
    // A shell in a real terminal: it notes an interrupt in a file, and whatever is pasted arrives
    // on its standard input. The screen fills with one long word, so a double click selects it.
    QTemporaryDir dir;
    const QString interrupted = dir.filePath(QStringLiteral("interrupted"));
    const QString received = dir.filePath(QStringLiteral("received"));
    const QString word(40, u'q');
    {
        QFile script(dir.filePath(QStringLiteral("shell.sh")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write(QStringLiteral("trap 'echo INT >> %1' INT\n"
                                    "i=0; while [ $i -lt 60 ]; do printf '%3\\n'; i=$((i+1)); done\n"
                                    "while true; do if read -r line; then printf '%s\\n' \"$line\" >> %2; fi; done\n")
                         .arg(interrupted, received, word)
                         .toUtf8());
    }
    QProcess term;
    term.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    term.start(QStringLiteral("lxterminal"), {QStringLiteral("--no-remote"), QStringLiteral("--geometry=80x10"),
                                               QStringLiteral("-e"), QStringLiteral("sh ") + dir.filePath(QStringLiteral("shell.sh"))});
    const auto stop = qScopeGuard([&] {
        term.terminate();
        if (!term.waitForFinished(5000))
            term.kill();
    });
    QVERIFY(term.waitForStarted(kTimeout));
    QVERIFY(waitForActive(term.processId()));
    QVERIFY2(AccessibilityService::isTerminal(m_activeWindow->current()->applicationId),
             qPrintable(m_activeWindow->current()->applicationId));

    QCOMPARE(run(QStringLiteral("xclip"), {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")},
                 "USER-TERM")
                 .exitCode,
             0);
    QTRY_COMPARE_WITH_TIMEOUT(m_pasteboard->string(), std::optional<QString>(QStringLiteral("USER-TERM")), kTimeout);

    // Nothing selected: no select-all, nothing read, the program is not interrupted.
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("!cannotReadValue"));
    QTRY_COMPARE_WITH_TIMEOUT(clipboardOut(), QByteArray("USER-TERM"), kTimeout);

    // Clicked again until it holds: the shell may not have filled the screen yet, and the window
    // manager may still move the window. Every row but the last holds the word.
    const auto selectWord = [&] {
        const QByteArray window = run(QStringLiteral("xdotool"), {QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                                  QStringLiteral("--pid"), QString::number(term.processId())})
                                      .out.split('\n')
                                      .value(0);
        if (window.isEmpty())
            return false;
        run(QStringLiteral("xdotool"), {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::fromLatin1(window),
                                        QStringLiteral("60"), QStringLiteral("60"), QStringLiteral("click"),
                                        QStringLiteral("--repeat"), QStringLiteral("2"), QStringLiteral("1")});
        return run(QStringLiteral("xclip"), {QStringLiteral("-o")}).out == word.toUtf8();
    };
    bool selected = false;
    QTRY_VERIFY_WITH_TIMEOUT(selected || (selected = selectWord()), kTimeout);
    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), word);
    QTRY_COMPARE_WITH_TIMEOUT(clipboardOut(), QByteArray("USER-TERM"), kTimeout);

    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("pasted answer\n"), false, true)), QString());
    const auto receivedText = [&] {
        QFile f(received);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(receivedText(), QStringLiteral("pasted answer\n"), kTimeout);
    QVERIFY(!QFile::exists(interrupted));
}

void TstCaptureX11::browser()
{
    const QString chromium = QStandardPaths::findExecutable(QStringLiteral("chromium"));
    if (chromium.isEmpty())
        QSKIP("chromium is not installed");
    // A textarea with "quick brown" selected; once its text changed, the rich field's bold word is
    // selected instead. The window title mirrors both fields.
    const QString page = QStringLiteral(
        "<textarea id=t>The quick brown fox</textarea><div id=e contenteditable><b>bold</b> words</div><script>"
        "const t=document.getElementById('t'),e=document.getElementById('e');let moved=false;"
        "t.focus();t.setSelectionRange(4,15);"
        "setInterval(()=>{document.title='T['+t.value+']E['+e.innerHTML+']';"
        "if(!moved&&t.value!=='The quick brown fox'){moved=true;e.focus();const r=document.createRange();"
        "r.selectNodeContents(e.firstChild);const s=getSelection();s.removeAllRanges();s.addRange(r);}},50);"
        "</script>");
    QTemporaryDir dir;
    {
        QFile f(dir.filePath(QStringLiteral("page.html")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(page.toUtf8());
    }
    QProcess browser;
    browser.start(chromium, {QStringLiteral("--no-sandbox"), QStringLiteral("--no-first-run"),
                             QStringLiteral("--disable-gpu"), QStringLiteral("--password-store=basic"),
                             QStringLiteral("--user-data-dir=") + dir.filePath(QStringLiteral("profile")),
                             QStringLiteral("--app=file://") + dir.filePath(QStringLiteral("page.html"))});
    const auto stop = qScopeGuard([&] {
        browser.terminate();
        if (!browser.waitForFinished(10000))
            browser.kill();
    });
    QVERIFY(browser.waitForStarted(kTimeout));
    const auto title = [&] {
        const auto info = m_activeWindow->current();
        if (!info)
            return QString();
        return QString::fromUtf8(run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"),
                                                                 QString::number(m_activeWindow->currentWindow())})
                                     .out.trimmed());
    };
    QTRY_VERIFY_WITH_TIMEOUT(title().startsWith(QLatin1String("T[The quick brown fox]")), 60000);

    QCOMPARE(outcome(m_service->getPlainTextViaClipboard()), QStringLiteral("quick brown"));
    // HTML into a textarea: the plain copy beside it is what arrives.
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("<b>NEW</b>"), false, true)), QString());
    QTRY_VERIFY_WITH_TIMEOUT(title().startsWith(QLatin1String("T[The NEW fox]")), kTimeout);

    // The rich field (the page moved the focus there with the title's update) offers HTML.
    const QString html = outcome(m_service->getTextViaClipboard());
    QVERIFY2(html.contains(QLatin1String("<b")) && html.contains(QLatin1String("bold")), qPrintable(html));
    QCOMPARE(outcome(m_service->setTextViaClipboard(QStringLiteral("<i>new</i>"), false, true)), QString());
    QTRY_VERIFY_WITH_TIMEOUT(title().contains(QLatin1String("<i")) && title().contains(QLatin1String("new</i>")), kTimeout);
}

QTEST_MAIN(TstCaptureX11)
#include "tst_capture_x11.moc"
