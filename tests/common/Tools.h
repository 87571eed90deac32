// The small programs the desktop tests run (xdotool, xclip, xset, pactl...), each to its end or to its
// bound on the wall clock, whichever comes first: one still running then is killed, and what it was
// asked to do is reported as not done in time. QProcess::execute has no such bound, and `xdotool
// search --sync` or `windowactivate --sync` wait for ever for what never comes. The event loop is
// served meanwhile: the program may need an answer from us (a selection we own, a window of ours).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtTest>

namespace tools {

constexpr int kBoundMs = 30000;

struct Ran {
    QString command; // the program and its arguments, for messages
    int boundMs = 0;
    bool started = false;
    bool ended = false; // by itself, within the bound
    int exitCode = -1;  // -1 unless it ended normally
    QByteArray out;
    QByteArray err;

    bool ok() const { return ended && exitCode == 0; }
    QStringList lines() const { return QString::fromUtf8(out).split(u'\n', Qt::SkipEmptyParts); }

    // What went wrong, for a failed test's message.
    QByteArray failure() const
    {
        QString what;
        if (!started)
            what = QStringLiteral("did not start");
        else if (!ended)
            what = QStringLiteral("did not end within %1 s").arg(boundMs / 1000.0);
        else if (exitCode < 0)
            what = QStringLiteral("crashed");
        else
            what = QStringLiteral("ended with status %1").arg(exitCode);
        const QByteArray said = err.trimmed();
        return (command + QStringLiteral(": ") + what).toUtf8() + (said.isEmpty() ? QByteArray() : ": " + said);
    }
};

inline QString quoted(const QString &arg)
{
    return arg.isEmpty() || arg.contains(u' ') ? QLatin1Char('\'') + arg + QLatin1Char('\'') : arg;
}

// Runs program to its end, or kills it once boundMs have passed; input, if any, goes to its stdin.
inline Ran runOnce(const QString &program, const QStringList &args, int boundMs, const QByteArray &input)
{
    Ran ran;
    ran.boundMs = boundMs;
    ran.command = program;
    for (const QString &arg : args)
        ran.command += QLatin1Char(' ') + quoted(arg);
    QProcess p;
    p.start(program, args);
    if (!p.waitForStarted(boundMs)) {
        ran.err = p.errorString().toUtf8();
        return ran;
    }
    ran.started = true;
    if (!input.isNull())
        p.write(input);
    p.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, boundMs)) {
        p.kill();
        p.waitForFinished(5000);
        ran.err = p.readAllStandardError();
        return ran;
    }
    ran.ended = true;
    ran.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    ran.out = p.readAllStandardOutput();
    ran.err = p.readAllStandardError();
    return ran;
}

// `xdotool search` walks the whole window tree and quits on the X error when any window (any
// program's: a closing window, a menu) goes away between listing it and asking for its children.
inline bool searchHitAVanishedWindow(const QString &program, const QStringList &args, const Ran &ran)
{
    return ran.ended && ran.exitCode == 1 && program.endsWith(QLatin1String("xdotool"))
           && args.contains(QLatin1String("search")) && ran.err.contains("BadWindow");
}

// As runOnce; a window search that hit a vanishing window is made again within the same bound.
inline Ran run(const QString &program, const QStringList &args, int boundMs = kBoundMs, const QByteArray &input = {})
{
    QElapsedTimer since;
    since.start();
    Ran ran = runOnce(program, args, boundMs, input);
    while (searchHitAVanishedWindow(program, args, ran) && since.elapsed() < boundMs) {
        ran = runOnce(program, args, int(boundMs - since.elapsed()), input);
        ran.boundMs = boundMs;
    }
    return ran;
}

} // namespace tools

// Fails, saying which program and how, unless the run (a tools::Ran) ended with status 0.
#define RAN_VERIFY(...)                                  \
    do {                                                 \
        const tools::Ran ran_ = (__VA_ARGS__);           \
        QVERIFY2(ran_.ok(), ran_.failure().constData()); \
    } while (false)

// Runs a program as tools::run does and fails unless it ended with status 0.
#define RUN_VERIFY(...) RAN_VERIFY(tools::run(__VA_ARGS__))
