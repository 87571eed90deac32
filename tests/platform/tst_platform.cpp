#include "platform/CancelToken.h"
#include "platform/LocalizedError.h"
#include "LogCapture.h"
#include "platform/NotificationCenter.h"
#include "platform/fake/FakeClock.h"
#include "platform/fake/FakePreferences.h"
#include "platform/linux/JsonPreferences.h"
#include "platform/linux/SystemClock.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace std::chrono_literals;

class TstPlatform : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preferencesRoundTrip_data();
    void preferencesRoundTrip();
    void preferencesWrongTypedReadsAreAbsent();
    void preferencesUnreadableFileIsKeptAside();
    void preferencesRemove();
    void fakeClockRunsTimersInOrder();
    void sleepOnVirtualTime();
    void sleepCancelled();
    void sleepAlreadyCancelled();
    void systemClockFires();
    void notificationCenterDeliversByName();
};

void TstPlatform::preferencesRoundTrip_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::newRow("bool false") << QVariant(false);
    QTest::newRow("bool true") << QVariant(true);
    QTest::newRow("int") << QVariant::fromValue<qint64>(42);
    QTest::newRow("big int") << QVariant::fromValue<qint64>(9007199254740993LL);
    QTest::newRow("double") << QVariant(2.5);
    QTest::newRow("string") << QVariant(QStringLiteral("héllo"));
    QTest::newRow("string that looks like bool") << QVariant(QStringLiteral("true"));
    QTest::newRow("empty array") << QVariant(QStringList{});
    QTest::newRow("one-element array") << QVariant(QStringList{QStringLiteral("en")});
    QTest::newRow("array") << QVariant(QStringList{QStringLiteral("en"), QStringLiteral("de")});
    QTest::newRow("map") << QVariant::fromValue(Preferences::StringMap{{QStringLiteral("teh"), QStringLiteral("the")}});
    QTest::newRow("empty map") << QVariant::fromValue(Preferences::StringMap{});
    QTest::newRow("data") << QVariant(QByteArray("{\"keyCode\":5}\x00\xff", 15));
    QTest::newRow("empty data") << QVariant(QByteArray());
}

void TstPlatform::preferencesRoundTrip()
{
    QFETCH(QVariant, value);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sub/prefs.json"));
    {
        JsonPreferences p(path);
        p.setValue(QStringLiteral("k"), value);
    }
    JsonPreferences reloaded(path);
    const QVariant back = reloaded.value(QStringLiteral("k"));
    QCOMPARE(back.typeId(), Preferences::normalized(value).typeId());
    QCOMPARE(back, Preferences::normalized(value));
    QCOMPARE(QFile::permissions(path) & (QFileDevice::ReadOther | QFileDevice::ReadGroup), QFileDevice::Permissions{});
}

void TstPlatform::preferencesWrongTypedReadsAreAbsent()
{
    FakePreferences p;
    p.setString(QStringLiteral("soundEnabled"), QStringLiteral("true"));
    p.setInt(QStringLiteral("n"), 3);
    p.setStringArray(QStringLiteral("a"), {QStringLiteral("x")});
    QCOMPARE(p.boolValue(QStringLiteral("soundEnabled")), std::nullopt);
    QCOMPARE(p.boolValue(QStringLiteral("soundEnabled"), true), true);
    QCOMPARE(p.stringValue(QStringLiteral("n")), std::nullopt);
    QCOMPARE(p.doubleValue(QStringLiteral("n")), std::optional<double>(3.0));
    QCOMPARE(p.stringValue(QStringLiteral("a")), std::nullopt);
    QCOMPARE(p.stringArray(QStringLiteral("a")), std::optional<QStringList>(QStringList{QStringLiteral("x")}));
    QCOMPARE(p.intValue(QStringLiteral("missing"), 7), 7);
}

void TstPlatform::preferencesUnreadableFileIsKeptAside()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("{ not json");
    }
    LogCapture logs;
    JsonPreferences p(path);
    QVERIFY(!p.quarantinedPath().isEmpty());
    QFile aside(p.quarantinedPath());
    QVERIFY(aside.open(QIODevice::ReadOnly));
    QCOMPARE(aside.readAll(), QByteArray("{ not json"));
    QVERIFY(p.keys().isEmpty());
    QVERIFY(logs.messages(QStringLiteral("general")).join(u'\n').contains(QStringLiteral("could not be read")));

    p.setBool(QStringLiteral("soundEnabled"), false);
    JsonPreferences again(path);
    QCOMPARE(again.boolValue(QStringLiteral("soundEnabled")), std::optional<bool>(false));
    QVERIFY(again.quarantinedPath().isEmpty());
}

void TstPlatform::preferencesRemove()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("prefs.json"));
    JsonPreferences p(path);
    QSignalSpy changed(&p, &Preferences::valueChanged);
    p.setInt(QStringLiteral("a"), 1);
    p.remove(QStringLiteral("a"));
    QCOMPARE(changed.count(), 2);
    QVERIFY(!JsonPreferences(path).contains(QStringLiteral("a")));
}

void TstPlatform::fakeClockRunsTimersInOrder()
{
    FakeClock clock;
    QStringList order;
    const QDateTime start = clock.now();
    clock.schedule(2000ms, nullptr, [&] { order << QStringLiteral("b"); });
    clock.schedule(500ms, nullptr, [&] {
        order << QStringLiteral("a");
        QCOMPARE(clock.monotonicMs(), 500);
        clock.schedule(100ms, nullptr, [&] { order << QStringLiteral("a2"); });
    });
    const auto cancelled = clock.schedule(1000ms, nullptr, [&] { order << QStringLiteral("x"); });
    auto *ctx = new QObject;
    clock.schedule(700ms, ctx, [&] { order << QStringLiteral("ctx"); });
    delete ctx;
    clock.cancel(cancelled);

    clock.advance(1999ms);
    QCOMPARE(order, (QStringList{QStringLiteral("a"), QStringLiteral("a2")}));
    clock.advance(1ms);
    QCOMPARE(order.last(), QStringLiteral("b"));
    QCOMPARE(clock.now(), start.addMSecs(2000));
    QCOMPARE(clock.pendingTimers(), 0);
}

static QCoro::Task<int> sleeper(Clock &clock, CancelToken::Ptr token, QStringList *events)
{
    try {
        co_await clock.sleep(2000ms, token);
        *events << QStringLiteral("woke");
        co_return 1;
    } catch (const CancelledError &) {
        *events << QStringLiteral("cancelled");
        co_return 0;
    }
}

void TstPlatform::sleepOnVirtualTime()
{
    FakeClock clock;
    QStringList events;
    auto task = sleeper(clock, CancelToken::create(), &events);
    clock.advance(1999ms);
    QVERIFY(events.isEmpty());
    clock.advance(1ms);
    QCOMPARE(events, QStringList{QStringLiteral("woke")});
}

void TstPlatform::sleepCancelled()
{
    FakeClock clock;
    QStringList events;
    auto token = CancelToken::create();
    auto task = sleeper(clock, token, &events);
    clock.advance(500ms);
    token->cancel();
    QCOMPARE(events, QStringList{QStringLiteral("cancelled")});
    QCOMPARE(clock.pendingTimers(), 0);
    clock.advance(5000ms);
    QCOMPARE(events.size(), 1);
}

void TstPlatform::sleepAlreadyCancelled()
{
    FakeClock clock;
    QStringList events;
    auto token = CancelToken::create();
    token->cancel();
    auto task = sleeper(clock, token, &events);
    QCOMPARE(events, QStringList{QStringLiteral("cancelled")});
    QCOMPARE(clock.pendingTimers(), 0);
}

void TstPlatform::systemClockFires()
{
    SystemClock clock;
    bool fired = false, cancelledFired = false;
    clock.schedule(1ms, nullptr, [&] { fired = true; });
    clock.cancel(clock.schedule(1ms, nullptr, [&] { cancelledFired = true; }));
    QTRY_VERIFY_WITH_TIMEOUT(fired, 10000);
    QVERIFY(!cancelledFired);
    QVERIFY(clock.monotonicMs() >= 0);
}

void TstPlatform::notificationCenterDeliversByName()
{
    NotificationCenter &nc = NotificationCenter::shared();
    QVariantMap got;
    int calls = 0;
    {
        QObject ctx;
        nc.observe(QStringLiteral("homeTabChangeRequested"), &ctx, [&](const QVariantMap &m) {
            got = m;
            ++calls;
        });
        nc.post(QStringLiteral("customShortcutsDidChange"));
        nc.post(QStringLiteral("homeTabChangeRequested"), {{QStringLiteral("tab"), QStringLiteral("todos")}});
    }
    nc.post(QStringLiteral("homeTabChangeRequested"));
    QCOMPARE(calls, 1);
    QCOMPARE(got.value(QStringLiteral("tab")).toString(), QStringLiteral("todos"));
}

QTEST_GUILESS_MAIN(TstPlatform)
#include "tst_platform.moc"
