#include "onboarding/PermissionStepViewModel.h"
#include "platform/fake/FakeClock.h"
#include "platform/linux/X11AccessibilityTrust.h"

#include <QGuiApplication>
#include <QtTest>

// The permission step against the real trust check of an X11 session with XTEST.
class TstOnboardingDesktop : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void grantedOnTheFirstCheck()
    {
        QCOMPARE(QGuiApplication::platformName(), QString("xcb"));
        X11AccessibilityTrust trust;
        QVERIFY(trust.canBeTrusted());
        FakeClock clock;
        PermissionStepViewModel model(&trust, &clock);
        model.startPolling();
        QVERIFY(!model.isGranted()); // the answer lands on a later turn
        QTRY_VERIFY_WITH_TIMEOUT(model.isGranted(), 30000);
        QVERIFY(!model.isPolling());
        QCOMPARE(clock.pendingTimers(), 0);
    }
};

QTEST_MAIN(TstOnboardingDesktop)
#include "tst_onboarding_desktop.moc"
