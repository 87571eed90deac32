/*
 * Checks the decisions behind the sign-in screen and the reset-password sheet as plain calls, with
 * no widget or view model involved. The table tests come in pairs: the function ending in _data
 * fills the rows, and Qt Test runs its partner once for each row. The last test is about timing
 * instead, so it moves a FakeClock by hand and records the callbacks in a list.
 */
#include "account/AuthScreenRules.h"
#include "platform/fake/FakeClock.h"

#include <QtTest>

using namespace AuthScreen;
using SheetDisplay = ResetPasswordSheetRules::Display;

class TstAuthScreen : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void returnGating_data();
    void returnGating();
    void labels();
    void resetDisplay_data();
    void resetDisplay();
    void canSubmit_data();
    void canSubmit();
    void successClosesThenAnnounces();
};

void TstAuthScreen::returnGating_data()
{
    // Enum values travel through the table as int, so the columns need only built-in types.
    // returnGating() casts the field back before the call and compares the result as int.
    QTest::addColumn<int>("field");
    QTest::addColumn<bool>("signUp");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("loading");
    QTest::addColumn<int>("expected");
    const int email = int(Field::email), password = int(Field::password), confirm = int(Field::confirmPassword);
    QTest::newRow("password signs in") << password << false << true << false << int(Submit::signIn);
    QTest::newRow("password, invalid form") << password << false << false << false << int(Submit::none);
    QTest::newRow("password, loading") << password << false << true << true << int(Submit::none);
    // In sign-up mode Return in the password field does nothing even when the form is valid,
    // because only the confirmation field submits there.
    QTest::newRow("password in sign-up mode") << password << true << true << false << int(Submit::none);
    QTest::newRow("confirmation signs up") << confirm << true << true << false << int(Submit::signUp);
    QTest::newRow("confirmation, mismatch") << confirm << true << false << false << int(Submit::none);
    QTest::newRow("confirmation, loading") << confirm << true << true << true << int(Submit::none);
    QTest::newRow("email never") << email << false << true << false << int(Submit::none);
}

void TstAuthScreen::returnGating()
{
    QFETCH(int, field);
    QFETCH(bool, signUp);
    QFETCH(bool, valid);
    QFETCH(bool, loading);
    QFETCH(int, expected);
    QCOMPARE(int(returnAction(Field(field), signUp, valid, loading)), expected);
    // Every row also checks the button rule, which ignores field and mode: valid with loading set,
    // as in "password, loading", must give false.
    QCOMPARE(submitEnabled(valid, loading), valid && !loading);
}

void TstAuthScreen::labels()
{
    QCOMPARE(resendLabel(37), QString("Resend (37s)"));
    QCOMPARE(resendLabel(0), QString("Resend Email"));
    QCOMPARE(noticeMessage(std::nullopt), QString("An error occurred"));
    QCOMPARE(noticeMessage(QString("Invalid login credentials")), QString("Invalid login credentials"));
}

void TstAuthScreen::resetDisplay_data()
{
    QTest::addColumn<bool>("verifying");
    QTest::addColumn<bool>("tokenError");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("verified");
    QTest::addColumn<int>("expected");
    // Rows with several flags set fix the precedence: verifying, then the link error, then
    // success, then the form.
    QTest::newRow("verifying hides all") << true << true << true << true << int(SheetDisplay::verifying);
    QTest::newRow("error beats success") << false << true << true << true << int(SheetDisplay::linkError);
    QTest::newRow("success") << false << false << true << true << int(SheetDisplay::success);
    QTest::newRow("form") << false << false << false << true << int(SheetDisplay::form);
    // The form needs verified to be true. With no flag set the sheet stays on verifying instead of
    // offering a form that has no accepted link behind it.
    QTest::newRow("nothing set") << false << false << false << false << int(SheetDisplay::verifying);
}

void TstAuthScreen::resetDisplay()
{
    QFETCH(bool, verifying);
    QFETCH(bool, tokenError);
    QFETCH(bool, success);
    QFETCH(bool, verified);
    QFETCH(int, expected);
    QCOMPARE(int(ResetPasswordSheetRules::display(verifying, tokenError, success, verified)), expected);
}

void TstAuthScreen::canSubmit_data()
{
    QTest::addColumn<bool>("updating");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<bool>("expected");
    QTest::newRow("5 characters") << false << "abcde" << "abcde" << false;
    QTest::newRow("6 characters") << false << "abcdef" << "abcdef" << true;
    // The accent joins the e before it, so six UTF-16 units make five characters, one below the
    // minimum of six. The next row has seven units and six characters and passes.
    QTest::newRow("combining accent counts once") << false << QString("abcde\u0301") << QString("abcde\u0301") << false;
    QTest::newRow("6 with a combining accent") << false << QString("abcdee\u0301") << QString("abcdee\u0301") << true;
    // Both entries are long enough in this row and the next, so only the comparison can refuse
    // them: nothing is trimmed and case counts.
    QTest::newRow("trailing space") << false << "abcdef" << "abcdef " << false;
    QTest::newRow("case") << false << "abcdef" << "Abcdef" << false;
    QTest::newRow("updating") << true << "abcdef" << "abcdef" << false;
}

void TstAuthScreen::canSubmit()
{
    QFETCH(bool, updating);
    QFETCH(QString, password);
    QFETCH(QString, confirm);
    QFETCH(bool, expected);
    QCOMPARE(ResetPasswordSheetRules::canSubmit(updating, password, confirm), expected);
}

void TstAuthScreen::successClosesThenAnnounces()
{
    FakeClock clock;
    QStringList calls;
    // Allocated with new so that the test can delete it while its delay is still running.
    auto *closer = new ResetSuccessCloser(&clock, [&] { calls << "close"; }, [&] { calls << "toast"; });
    closer->observe(false);
    closer->observe(true);
    closer->observe(true); // no second schedule for the same success
    clock.advance(std::chrono::milliseconds(1799));
    // The delay is 1800 ms from the first true, so nothing may have run after 1799. The last
    // millisecond, which passes after the delete, must run both callbacks, close before toast.
    QVERIFY(calls.isEmpty());
    // The sheet may be gone by then; the close still runs.
    delete closer;
    clock.advance(std::chrono::milliseconds(1));
    QCOMPARE(calls, (QStringList{"close", "toast"}));
}

QTEST_GUILESS_MAIN(TstAuthScreen)
#include "tst_authscreen.moc"
