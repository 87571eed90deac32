// Waits of the tests on a real desktop: for a state, never for a time, each bounded by a deadline on
// the wall clock. The check runs again, the event loop served in between, until it holds or the
// deadline has passed (then once more). QTRY_* is no such bound: it counts its time-out in steps and
// leaves out what the check itself takes, so a check that runs a helper program can keep it going for
// many times its time-out, and a failing one tries for twice as long.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtTest>

namespace waits {

// Does act() and gives the program up to settleMs to show done(), again until deadlineMs have passed:
// for a step a program may miss while it is still starting (a key pressed before its window took it).
// Each try waits for its outcome, so quick tries never add up to one (two double clicks to a triple).
template <typename Act, typename Done>
bool retry(Act act, Done done, int deadlineMs, int settleMs = 2000)
{
    QElapsedTimer since;
    since.start();
    do {
        act();
        if (QTest::qWaitFor(done, qBound(0, int(deadlineMs - since.elapsed()), settleMs)))
            return true;
    } while (since.elapsed() < deadlineMs);
    return done();
}

inline QByteArray missed(const char *what, int ms)
{
    return QStringLiteral("not within %1 s: %2").arg(ms / 1000.0).arg(QLatin1String(what)).toUtf8();
}

inline QByteArray text(const QString &s) { return s.toUtf8(); }
inline QByteArray text(const QByteArray &b) { return b; }
inline QByteArray text(const char *s) { return QByteArray(s); }

} // namespace waits

// Fails, naming what did not come and its bound, unless expr holds within ms of wall time.
#define WAIT_VERIFY(expr, ms) \
    QVERIFY2(QTest::qWaitFor([&] { return bool(expr); }, (ms)), waits::missed(#expr, (ms)).constData())

// The same, adding message (what was seen instead), made once the wait has failed.
#define WAIT_VERIFY2(expr, message, ms)                                                 \
    do {                                                                                \
        if (!QTest::qWaitFor([&] { return bool(expr); }, (ms)))                         \
            QFAIL((waits::missed(#expr, (ms)) + ": " + waits::text(message)).constData()); \
    } while (false)

// Fails unless actual comes to equal expected within ms of wall time, showing both as QCOMPARE does.
#define WAIT_COMPARE(actual, expected, ms)                                                        \
    do {                                                                                          \
        const auto waitExpected_ = (expected);                                                    \
        auto waitActual_ = (actual);                                                              \
        if (!(waitActual_ == waitExpected_)                                                       \
            && !QTest::qWaitFor([&] { return (waitActual_ = (actual)) == waitExpected_; }, (ms))) \
            qWarning("%s", waits::missed(#actual " == " #expected, (ms)).constData());            \
        if (!QTest::qCompare(waitActual_, waitExpected_, #actual, #expected, __FILE__, __LINE__))  \
            return;                                                                               \
    } while (false)
