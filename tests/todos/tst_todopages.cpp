/*
 * Tests the tasks page and the notes page, first through their models alone and then through the
 * QML views with real clicks and key presses. Actions go into a model or a view, and the checks
 * read back the model, the stored notes, the toasts and the requests the fake transport recorded.
 * A test queues its scripted answers before the action that sends a request. QTRY checks wait
 * where a coroutine, a loader or an animation may still be under way, while plain checks demand
 * that the effect is there at once.
 */
#include "LogCapture.h"
#include "QuickViews.h"
#include "ToDoFixture.h"
#include "platform/fake/FakePreferences.h"
#include "todos/NotesContentModel.h"
#include "todos/NotesService.h"
#include "todos/ToDoContentModel.h"

#include <QJsonDocument>
#include <QQuickItem>
#include <QQuickView>
#include <QtTest>

using Mode = ToDoContentModel::FilterMode;

namespace {

// The page over the fixture's service, "today" being 10 March 2026 in UTC.
struct Page {
    // Declared before the model and so destroyed after it: the model holds plain pointers to this
    // fixture's service and clock.
    ToDoFixture f;
    QStringList toasts;
    std::unique_ptr<ToDoContentModel> model;

    // Without rows nothing is fetched, which leaves the first fetch to the test. With rows the
    // list is loaded before the model exists, so the model starts on a filled service.
    explicit Page(const QJsonArray &rows = {})
    {
        if (!rows.isEmpty())
            f.load(rows);
        ToDoContentModel::Environment env;
        env.service = f.service.get();
        env.clock = &f.clock;
        env.zone = QTimeZone::utc();
        env.shortcutCaps = {QStringLiteral("Super"), QStringLiteral("L")};
        // The callback captures this Page, so a Page must not be moved once built.
        env.showError = [this](const QString &text) { toasts << text; };
        model = std::make_unique<ToDoContentModel>(env);
    }
    QStringList shown() const
    {
        QStringList out;
        for (const ToDoItem &t : model->filteredTodos())
            out << t.text;
        return out;
    }
};

using QuickViewTest::findIn;
using QuickViews::click;

// Looks the item up afresh on each call. Items that appear late are awaited by putting the call
// itself inside QTRY_VERIFY, which repeats it until it gives something.
QQuickItem *find(QQuickView &view, const QString &name)
{
    return findIn(view.contentItem(), name);
}

// The QML reaches the model under the name "page". The model is not handed over, so it has to
// outlive the view; the tests declare it first for that reason.
std::unique_ptr<QQuickView> load(const QString &file, QObject *page)
{
    return QuickViewTest::load(file, {{QStringLiteral("page"), QVariant::fromValue(page)}}, {1000, 700});
}

// An empty state sits in the middle of the page's content column: it spans the column, and every
// line of it is centred in it.
void verifyCentred(QQuickView &view, QQuickItem *state)
{
    // A failed check in this helper returns from the helper alone: the test is marked as failed,
    // but its remaining lines still run.
    QVERIFY(state && state->isVisible());
    view.grabWindow(); // polishes the layouts first
    QQuickItem *column = state->parentItem();
    // Both middles are taken in scene coordinates, so they can be compared although the lines and
    // the column have different parents.
    const qreal middle = column->mapToScene(QPointF(column->width() / 2, 0)).x();
    QTRY_VERIFY2(qAbs(state->width() - column->width()) < 1, "the empty state does not span the column");
    int lines = 0;
    for (QQuickItem *child : state->childItems()) {
        // Hidden or zero-width children draw no line, and their position says nothing about the
        // centring.
        if (!child->isVisible() || child->width() <= 0)
            continue;
        const qreal centre = child->mapToScene(QPointF(child->width() / 2, 0)).x();
        QVERIFY2(qAbs(centre - middle) < 1.5, qPrintable(QStringLiteral("%1 is centred at %2, the column at %3")
                                                             .arg(child->metaObject()->className())
                                                             .arg(centre)
                                                             .arg(middle)));
        ++lines;
    }
    // Without a minimum, a state whose children were all skipped above would pass unchecked.
    QVERIFY(lines >= 2);
    // Not pushed to the left edge: the column is wide, the lines are not.
    QVERIFY(column->mapToScene(QPointF(0, 0)).x() + 100 < middle);
}

} // namespace

// Qt Test runs the private slots in the order they are declared. A slot ending in _data supplies
// the rows for its namesake, which then runs once per row, and init runs before each of those
// runs.
class TstToDoPages : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void filtersAndOrders();
    void countsAndStates();
    void drops_data();
    void drops();
    void editSave_data();
    void editSave();
    void failedCallsToast();
    void sheetText_data();
    void sheetText();
    void quickDates_data();
    void quickDates();
    void customDate();
    void notesStore();
    void notesUnreadableValueIsKept_data();
    void notesUnreadableValueIsKept();
    void noteModals();
    void tasksPageView();
    void notesPageView();
    void notesModalKeys();
    void taskSheetsTakeTheKeyboard_data();
    void taskSheetsTakeTheKeyboard();
    void taskSheetByKeyboard();
};

void TstToDoPages::init()
{
    // A QML warning, such as a binding that hits null, would otherwise only be printed while the
    // test passes. The filter is dropped when a test function ends, so it is set again here each
    // time.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("qrc:/Quorvane/|\\.qml")));
}

void TstToDoPages::filtersAndOrders()
{
    // Builds a completed row with a completion time of its own. The creation time is the same for
    // these rows, so it cannot be what orders them.
    auto done = [](const QString &id, const QString &text, const QString &completedAt) {
        QJsonObject row = todoRow(id, text, 0, std::nullopt, true, QStringLiteral("2026-03-01T11:30:00Z"));
        row.insert("completed_at", completedAt);
        return row;
    };
    Page p({todoRow(todoId(1), "in 3 days", 5, QStringLiteral("2026-03-13")), todoRow(todoId(2), "undated", 0),
            todoRow(todoId(3), "tomorrow", 2, QStringLiteral("2026-03-11")), todoRow(todoId(4), "today p4", 4, QStringLiteral("2026-03-10")),
            todoRow(todoId(5), "today p1", 1, QStringLiteral("2026-03-10")), todoRow(todoId(6), "yesterday", 0, QStringLiteral("2026-03-09")),
            todoRow(todoId(7), "week ago", 0, QStringLiteral("2026-03-03")), done(todoId(8), "done 10", "2026-03-09T10:00:00Z"),
            done(todoId(9), "done 11", "2026-03-09T11:00:00Z"), todoRow(todoId(10), "done no time", 0, std::nullopt, true,
                                                                        QStringLiteral("2026-03-09T10:30:00Z"))});
    ToDoContentModel &m = *p.model;
    // Pending is the filter a new page starts with. It lists by due date, earliest first, with the
    // undated task last. Of the two tasks due today it shows p4 before p1, although p4 has the
    // higher position.
    QCOMPARE(m.filterMode(), Mode::pending);
    QCOMPARE(p.shown(), (QStringList{"week ago", "yesterday", "today p4", "today p1", "tomorrow", "in 3 days", "undated"}));
    m.setFilterMode(Mode::today);
    // Here the position decides: 1 comes before 4, the reverse of what Pending shows for the same
    // two tasks.
    QCOMPARE(p.shown(), (QStringList{"today p1", "today p4"}));
    m.setFilterMode(Mode::overdue);
    QCOMPARE(p.shown(), (QStringList{"week ago", "yesterday"}));
    m.setFilterMode(Mode::completed);
    // Latest completion first. "done no time" has no completed_at and falls back to its creation
    // at 10:30, which puts it between the ones completed at 11:00 and 10:00.
    QCOMPARE(p.shown(), (QStringList{"done 11", "done no time", "done 10"}));
    for (const QVariant &row : m.rows())
        QVERIFY(!row.toMap().value("showDragHandle").toBool());
    m.setFilterMode(Mode::all);
    const QVariantList rows = m.rows();
    // Ten to-dos and the headers make 12 rows: PENDING at 0, seven open tasks at 1 to 7, COMPLETED
    // at 8 and three done tasks at 9 to 11. The indexes below rest on this layout.
    QCOMPARE(rows.size(), 12); // two headers
    QCOMPARE(rows.first().toMap().value("title").toString(), QStringLiteral("PENDING"));
    QCOMPARE(rows.at(8).toMap().value("title").toString(), QStringLiteral("COMPLETED"));
    QVERIFY(rows.at(1).toMap().value("showDragHandle").toBool());
    QVERIFY(!rows.at(9).toMap().value("showDragHandle").toBool());
    // "Completed " is exactly ten characters long; the time text after it is left out of the
    // comparison.
    QCOMPARE(rows.at(9).toMap().value("timeText").toString().left(10), QStringLiteral("Completed "));
    // Row 1 is "week ago", the earliest due date. Row 6 is the sixth open task, "in 3 days", whose
    // badge names the weekday.
    QCOMPARE(rows.at(1).toMap().value("dueBadgeText").toString(), QStringLiteral("Overdue"));
    QCOMPARE(rows.at(6).toMap().value("dueBadgeText").toString(), QStringLiteral("Friday")); // 13 March
    QCOMPARE(rows.at(6).toMap().value("dueBadgeColor").toString(), QStringLiteral("#3b82f6"));
    QCOMPARE(ToDoContentModel::dueBadgeText(QDate(2026, 3, 30), DueDateStatus::dueLater), QStringLiteral("30 Mar"));
    QCOMPARE(ToDoContentModel::dueBadgeColor(DueDateStatus::overdue, true), QStringLiteral("secondary"));
    // The raw value is matched with its case: "Overdue" gives the mode, "overdue" gives nothing.
    QCOMPARE(ToDoContentModel::filterModeFromRawValue("Overdue"), std::optional<Mode>(Mode::overdue));
    QVERIFY(!ToDoContentModel::filterModeFromRawValue("overdue"));
}

// Walks the page through its content states: no to-dos, loading, list, empty filter, and back to
// no to-dos. Held answers make the moments in between observable.
void TstToDoPages::countsAndStates()
{
    Page p;
    ToDoContentModel &m = *p.model;
    QCOMPARE(m.contentState(), QStringLiteral("noTodos"));
    QVERIFY(!m.showPills());
    QCOMPARE(m.subtitle(), QStringLiteral("0 pending "));
    QCOMPARE(m.shortcutCaps(), (QStringList{"Super", "L"}));

    // hold keeps the answer back until release, so the page can be inspected while the request is
    // still open; an immediate answer might skip the loading state.
    p.f.transport.hold(HttpResponse::withJson(200, QJsonArray{todoRow(todoId(1), "due today", 0, QStringLiteral("2026-03-10")),
                                                              todoRow(todoId(2), "done", 0, std::nullopt, true)}));
    m.appear();
    QCOMPARE(m.contentState(), QStringLiteral("loading"));
    p.f.transport.release();
    // The released answer still has to travel through the waiting coroutine, hence the retrying
    // check.
    QTRY_COMPARE(m.contentState(), QStringLiteral("list"));
    QVERIFY(m.showPills());
    QCOMPARE(m.subtitle(), QStringLiteral("1 pending of 2 total"));
    QCOMPARE(m.clearLabel(), QStringLiteral("Clear 1 Done"));
    // The one open task is due today, so it counts under pending and under today. Overdue has
    // none, completed has one, and the full list has two.
    QList<int> counts;
    for (const QVariant &pill : m.filterPills())
        counts << pill.toMap().value("count").toInt();
    QCOMPARE(counts, (QList<int>{1, 0, 1, 1, 2}));

    m.setFilterMode(Mode::overdue);
    QCOMPARE(m.contentState(), QStringLiteral("emptyFilter"));
    QCOMPARE(m.emptyText(), QStringLiteral("No overdue tasks"));
    QCOMPARE(m.emptySymbol(), QStringLiteral("calendar.badge.checkmark"));

    // A refresh while to-dos are held keeps the list.
    m.setFilterMode(Mode::pending);
    // The second answer is empty. While it is held the old list stays up instead of "loading", and
    // only its arrival empties the page.
    p.f.transport.hold(HttpResponse::withJson(200, QJsonArray{}));
    m.appear();
    QCOMPARE(m.contentState(), QStringLiteral("list"));
    p.f.transport.release();
    QTRY_COMPARE(m.contentState(), QStringLiteral("noTodos"));
}

// Rows for dropping one task onto another, each with the ids involved, whether the drop is taken
// and the order that results.
void TstToDoPages::drops_data()
{
    QTest::addColumn<QString>("dragged");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QStringList>("pending"); // the Pending order afterwards
    const QStringList unchanged{"A", "B", "C", "D"};
    // Dragging down puts the task after its target and dragging up puts it before, so for the
    // neighbours C and D both directions end in D, C.
    QTest::newRow("undated down") << todoId(3) << todoId(4) << true << QStringList{"A", "B", "D", "C"};
    QTest::newRow("undated up") << todoId(4) << todoId(3) << true << QStringList{"A", "B", "D", "C"};
    QTest::newRow("onto itself") << todoId(3) << todoId(3) << false << unchanged;
    // The dragged value is the task's text rather than its id, as a drop from elsewhere might
    // carry; it has to be refused without touching the order.
    QTest::newRow("not a UUID") << "C" << todoId(3) << false << unchanged;
    QTest::newRow("onto a completed one") << todoId(3) << todoId(5) << false << unchanged;
}

// Checks the answer handleDrop gives, the order shown right after it and the number of requests
// sent.
void TstToDoPages::drops()
{
    QFETCH(QString, dragged);
    QFETCH(QString, target);
    QFETCH(bool, accepted);
    QFETCH(QStringList, pending);
    // A and B are dated and stay in front. C and D are undated, so their order is free to change.
    // E is completed and does not show under Pending.
    Page p({todoRow(todoId(1), "A", 0, QStringLiteral("2026-05-05")), todoRow(todoId(2), "B", 0, QStringLiteral("2026-05-07")),
            todoRow(todoId(3), "C", 0), todoRow(todoId(4), "D", 1), todoRow(todoId(5), "E", 0, std::nullopt, true)});
    p.f.transport.handler = [](const HttpRequest &) -> FakeHttpTransport::Answer { return HttpResponse{204, {}, {}}; };
    QCOMPARE(p.model->handleDrop(dragged, target), accepted);
    QCOMPARE(p.shown(), pending);
    // An accepted drop sends four requests, as many as there are pending tasks; a refused one
    // sends none. The cast gives QCOMPARE two operands of one type.
    QCOMPARE(p.f.transport.requests.size(), size_t(accepted ? 4 : 0));
}

// Each row names what the user leaves in the sheet and the exact request bodies expected, in
// order. An empty list means that nothing may be sent.
void TstToDoPages::editSave_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("dueDate"); // invalid: none
    QTest::addColumn<QStringList>("calls");
    const QDate due(2026, 3, 12);
    QTest::newRow("unchanged") << "Call Ann" << due << QStringList{};
    QTest::newRow("date only") << "Call Ann" << due.addDays(1) << QStringList{R"({"due_date":"2026-03-13"})"};
    // A removed date is sent as an explicit null; leaving the key out would not tell the backend
    // to clear it.
    QTest::newRow("date removed") << "Call Ann" << QDate() << QStringList{R"({"due_date":null})"};
    QTest::newRow("text only") << "Call Bob" << due << QStringList{R"({"text":"Call Bob"})"};
    // Text and date travel as separate requests, text first.
    QTest::newRow("both") << "Call Bob" << QDate() << QStringList{R"({"text":"Call Bob"})", R"({"due_date":null})"};
}

// Edits a stored task through its sheet and checks that only the changed fields are sent.
void TstToDoPages::editSave()
{
    QFETCH(QString, text);
    QFETCH(QDate, dueDate);
    QFETCH(QStringList, calls);
    Page p({todoRow(todoId(1), "Call Ann", 0, QStringLiteral("2026-03-12"))});
    p.f.transport.handler = [](const HttpRequest &) -> FakeHttpTransport::Answer { return HttpResponse{204, {}, {}}; };
    p.model->editTask(todoId(1));
    TaskSheetModel *sheet = p.model->editSheet();
    QVERIFY(sheet && p.model->showEditModal());
    // A freshly opened sheet holds the stored values, so there is nothing to save yet.
    QVERIFY(!sheet->canSubmit());
    // The padding has to be trimmed before comparing: in the "unchanged" row the field holds "Call
    // Ann" between blanks and a line break, and that must not count as an edit.
    sheet->setText(QStringLiteral("  ") + text + QStringLiteral("\n"));
    if (dueDate.isValid())
        sheet->setDueDate(dueDate);
    else
        sheet->clearDueDate();
    QCOMPARE(sheet->canSubmit(), !calls.isEmpty());
    // Called even when canSubmit is false. In that case submit must do nothing, which leaves the
    // modal open and the request list empty.
    sheet->submit();
    QCOMPARE(p.model->showEditModal(), calls.isEmpty()); // closes at once when something is sent
    QStringList sent;
    for (const HttpRequest &r : p.f.transport.requests)
        sent << QString::fromUtf8(r.body);
    QCOMPARE(sent, calls);
    QVERIFY(p.toasts.isEmpty());
}

// Covers failures while saving and while signed out: each has to reach the user as a toast, and
// one failed request must not hold back the other.
void TstToDoPages::failedCallsToast()
{
    Page p({todoRow(todoId(1), "Call Ann", 0, QStringLiteral("2026-03-12"))});
    // The text update fails; the date update still goes out.
    p.f.transport.respond(HttpResponse{500, {}, QByteArray("down")});
    // Queued answers are used in order, so this success goes to the date update that follows the
    // failed text update.
    p.f.transport.respond(HttpResponse{204, {}, {}});
    p.model->editTask(todoId(1));
    p.model->editSheet()->setText(QStringLiteral("Call Bob"));
    p.model->editSheet()->clearDueDate();
    p.model->editSheet()->submit();
    QCOMPARE(p.f.transport.requests.size(), size_t(2));
    // One toast for one failure, carrying the response body. The held task shows the same split:
    // the old text remains, while the date is gone.
    QCOMPARE(p.toasts, QStringList{"Server error: down"});
    QCOMPARE(p.f.service->todos().first().text, QStringLiteral("Call Ann"));
    QVERIFY(!p.f.service->todos().first().dueDate);

    // A typed task that cannot be stored is not lost without a word.
    p.toasts.clear();
    // Without a token the service reports that the user has to sign in, so no answer is queued for
    // the calls below.
    p.f.tokens.currentToken.reset();
    p.model->openAddModal();
    p.model->addSheet()->setText(QStringLiteral("Buy milk"));
    p.model->addSheet()->submit();
    // The sheet closes although the task was not stored; the toast is what tells the user.
    QVERIFY(!p.model->showAddModal());
    QCOMPARE(p.toasts, QStringList{"Please sign in to use to-dos"});
    p.model->toggleTask(todoId(1));
    p.model->clearCompleted();
    // Toggling and clearing add one toast each to the one from the failed add.
    QCOMPARE(p.toasts.size(), 3);
}

// Rows around the limit of 500 characters, counted after trimming.
void TstToDoPages::sheetText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("canAdd");
    // A thumbs-up with a skin tone is two code points and four UTF-16 units, yet one character to
    // the reader. After 499 letters the string is 503 units long and must still count as 500.
    const QString thumbs = QString::fromUtf8("👍🏽");
    QTest::newRow("blank") << " \n\t " << 0 << false;
    // The blanks around the text are trimmed first, so 502 typed characters count as 500.
    QTest::newRow("500") << " " + QString(500, QLatin1Char('x')) + " " << 500 << true;
    QTest::newRow("501") << QString(501, QLatin1Char('x')) << 501 << false;
    QTest::newRow("emoji counts once") << QString(499, QLatin1Char('x')) + thumbs << 500 << true;
    // Only the ends are trimmed; a line break inside the text counts as a character.
    QTest::newRow("inner line break") << "a\nb" << 3 << true;
}

void TstToDoPages::sheetText()
{
    QFETCH(QString, text);
    QFETCH(int, count);
    QFETCH(bool, canAdd);
    FakeClock clock;
    // No task is passed, which makes this an add sheet: the text alone decides whether it can be
    // submitted.
    TaskSheetModel sheet(&clock, QTimeZone::utc(), std::nullopt);
    sheet.setText(text);
    QCOMPARE(sheet.characterCount(), count);
    QCOMPARE(sheet.canSubmit(), canAdd);
    QCOMPARE(sheet.isOverLimit(), count > 500);
    QSignalSpy submitted(&sheet, &TaskSheetModel::submitted);
    sheet.submit();
    // submit checks canSubmit itself, so a blank or overlong text emits nothing even when the call
    // gets through.
    QCOMPARE(submitted.count(), canAdd ? 1 : 0);

    // The delete question cuts the stored text at 20 characters.
    ToDoItem task;
    task.text = QString(20, QLatin1Char('a'));
    // Twenty characters fit uncut; the twenty-first brings the cut and the three dots.
    QCOMPARE(TaskSheetModel(&clock, QTimeZone::utc(), task).deleteTitle(), "Delete \"" + task.text + "\"?");
    task.text += QLatin1Char('b');
    QCOMPARE(TaskSheetModel(&clock, QTimeZone::utc(), task).deleteTitle(), "Delete \"" + task.text.left(20) + "...\"?");
    // A stored text with a blank at its end counts as changed once trimmed.
    task.text = QStringLiteral("Call Ann ");
    TaskSheetModel edit(&clock, QTimeZone::utc(), task);
    QVERIFY(edit.canSubmit());
}

// Moments close to midnight in Berlin, where counting in hours or in the wrong zone could land on
// a neighbouring day.
void TstToDoPages::quickDates_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("days");
    QTest::addColumn<QDate>("expected");
    const QTimeZone berlin("Europe/Berlin");
    QTest::newRow("today at 23:59") << QDateTime(QDate(2026, 3, 10), QTime(23, 59), berlin) << 0 << QDate(2026, 3, 10);
    QTest::newRow("tomorrow at 23:59") << QDateTime(QDate(2026, 3, 10), QTime(23, 59), berlin) << 1 << QDate(2026, 3, 11);
    // The clocks go forward on 29 March 2026. Seven times 24 hours after 23:30 on 28 March would
    // be 00:30 on 5 April, so the sheet has to count calendar days to reach 4 April.
    QTest::newRow("next week over the clock change") << QDateTime(QDate(2026, 3, 28), QTime(23, 30), berlin) << 7
                                                     << QDate(2026, 4, 4);
}

void TstToDoPages::quickDates()
{
    QFETCH(QDateTime, now);
    QFETCH(int, days);
    QFETCH(QDate, expected);
    // The clock runs in UTC and the sheet gets the zone separately, so "today" has to come from
    // converting one into the other.
    FakeClock clock(now.toUTC());
    TaskSheetModel sheet(&clock, QTimeZone("Europe/Berlin"), std::nullopt);
    sheet.setShowCustomDateInput(true);
    sheet.setQuickDate(days);
    QCOMPARE(sheet.dueDate(), std::optional<QDate>(expected));
    QVERIFY(sheet.showCustomDateInput()); // the chips change only the date
    sheet.clearDueDate();
    QVERIFY(!sheet.hasDueDate());
    QVERIFY(sheet.showCustomDateInput());
}

// Types a date by hand: empty, unreadable and valid input in turn on one sheet.
void TstToDoPages::customDate()
{
    FakeClock clock(QDateTime(QDate(2026, 6, 10), QTime(12, 0), Qt::UTC));
    TaskSheetModel sheet(&clock, QTimeZone::utc(), std::nullopt);
    sheet.setShowCustomDateInput(true);
    sheet.submitCustomDate(); // empty: nothing
    QVERIFY(sheet.showCustomDateInput());
    sheet.setCustomDateText(QStringLiteral("soon"));
    sheet.submitCustomDate();
    // Unreadable input stays in the field, which remains open, so the user can correct it.
    QCOMPARE(sheet.customDateText(), QStringLiteral("soon"));
    QVERIFY(sheet.showCustomDateInput() && !sheet.hasDueDate());
    sheet.setCustomDateText(QStringLiteral("15/1"));
    sheet.submitCustomDate();
    // Read as day and month. On 10 June 2026 the 15th of January has already passed, so the date
    // falls in 2027. The short text below does not show that year.
    QCOMPARE(sheet.dueDate(), std::optional<QDate>(QDate(2027, 1, 15)));
    QCOMPARE(sheet.dueDateText(), QStringLiteral("15 Jan"));
    QVERIFY(!sheet.showCustomDateInput());
    // Once accepted, the input closes and is emptied, ready for the next use.
    QVERIFY(sheet.customDateText().isEmpty());
}

// Follows notes from an empty store through saving, reopening, editing and deletion, looking at
// the stored bytes as well as at the service.
void TstToDoPages::notesStore()
{
    FakePreferences prefs;
    FakeClock clock;
    {
        LogCapture log;
        NotesService store(&prefs, &clock);
        QVERIFY(store.notes().isEmpty());
        // Opening an empty store neither writes the key nor logs: a missing value is an ordinary
        // first start.
        QVERIFY(!prefs.contains(NotesService::userDefaultsKey));
        QVERIFY(log.messages().isEmpty());
        store.addNote(QStringLiteral(" \n "));
        QVERIFY(!prefs.contains(NotesService::userDefaultsKey));
        store.addNote(QStringLiteral("  Buy milk \n"));
        // The extra half second shows that fractions of a second survive storing: the reopened
        // note must equal clock.now() exactly.
        clock.advance(std::chrono::milliseconds(1500));
        store.addNote(QStringLiteral("Second"));
        // New notes go to the front.
        QCOMPARE(store.notes().first().text, QStringLiteral("Second"));
    }
    // A second service on the same preferences has only the stored value to read, so what it shows
    // was really saved.
    NotesService reopened(&prefs, &clock);
    QCOMPARE(reopened.notes().size(), 2);
    QCOMPARE(reopened.notes().at(1).text, QStringLiteral("Buy milk"));
    QCOMPARE(reopened.notes().at(0).createdAt, clock.now());
    const QJsonArray stored = QJsonDocument::fromJson(*prefs.dataValue(NotesService::userDefaultsKey)).array();
    // Ids are stored in upper case and without braces.
    QCOMPARE(stored.at(0).toObject().value("id").toString(), reopened.notes().at(0).id.toString(QUuid::WithoutBraces).toUpper());
    QCOMPARE(stored.at(1).toObject().value("createdAt").toDouble(), 788950800.0); // 2026-01-01T09:00Z since 2001

    // Two notes sharing one id: an edit changes the first, a delete removes both.
    const Note twin = reopened.notes().at(0);
    // Written straight into the preferences, since addNote takes only a text and cannot produce a
    // repeated id. The service built next reads this pair.
    prefs.setData(NotesService::userDefaultsKey, NotesService::encode({twin, Note{twin.id, "twin", twin.createdAt}}));
    NotesService twins(&prefs, &clock);
    twins.updateNote(twin.id, QStringLiteral("edited"));
    QCOMPARE(twins.notes().at(0).text, QStringLiteral("edited"));
    QCOMPARE(twins.notes().at(1).text, QStringLiteral("twin"));
    // An edit to blank text is ignored rather than saved or treated as a deletion.
    twins.updateNote(twin.id, QStringLiteral("   "));
    QCOMPARE(twins.notes().at(0).text, QStringLiteral("edited"));
    twins.deleteNote(twin);
    QVERIFY(twins.notes().isEmpty());
    // Deleting the last note stores an empty array; the key itself stays.
    QCOMPARE(*prefs.dataValue(NotesService::userDefaultsKey), QByteArray("[]"));
}

// Two stored values that are valid JSON but cannot be turned into a note: one lacks its text, the
// other has a date out of range.
void TstToDoPages::notesUnreadableValueIsKept_data()
{
    QTest::addColumn<QByteArray>("unreadable");
    QTest::newRow("no text") << QByteArray(R"([{"id":"00000000-0000-0000-0000-000000000001","createdAt":1}])");
    QTest::newRow("date beyond any calendar")
        << QByteArray(R"([{"id":"00000000-0000-0000-0000-000000000001","text":"t","createdAt":1e300}])");
}

// A value that cannot be read must survive the next save, which would otherwise overwrite the
// user's notes.
void TstToDoPages::notesUnreadableValueIsKept()
{
    QFETCH(QByteArray, unreadable);
    FakePreferences prefs;
    FakeClock clock;
    prefs.setData(NotesService::userDefaultsKey, unreadable);
    LogCapture log;
    NotesService store(&prefs, &clock);
    QVERIFY(store.notes().isEmpty());
    QVERIFY(log.contains("Failed to load notes: The data couldn't be read: note 0 is incomplete."));
    store.addNote(QStringLiteral("new"));
    // The original bytes are expected once, under a separate key that starts with this prefix,
    // after the new note has been added.
    QStringList kept = prefs.keys().filter(QStringLiteral("lumoret_notes.unreadable-"));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(*prefs.dataValue(kept.first()), unreadable);
}

// Drives the edit and add modals through the page model without a view.
void TstToDoPages::noteModals()
{
    FakePreferences prefs;
    FakeClock clock;
    NotesService store(&prefs, &clock);
    // One spelling has é as a single code point, the other as e followed by a combining accent.
    // They look alike but differ as strings, which the check below confirms so that the later
    // comparison means something.
    const QString composed = QString::fromUtf8("caf\u00e9");
    const QString decomposed = QStringLiteral("cafe") + QChar(0x0301);
    QVERIFY(composed != decomposed);
    store.addNote(composed);
    NotesContentModel page(&store, QTimeZone::utc());
    page.editRow(0);
    NoteModalModel *edit = page.editModal();
    QVERIFY(!edit->canSubmit());
    edit->setText(decomposed + QStringLiteral("  "));
    QVERIFY(!edit->canSubmit()); // the same text under canonical equivalence
    edit->setText(QStringLiteral("tea"));
    // Saving closes the modal and stores the text in the same call, so no waiting is needed.
    edit->submit();
    QVERIFY(!page.showEditModal());
    QCOMPARE(store.notes().first().text, QStringLiteral("tea"));

    page.openAddModal();
    QVERIFY(!page.addModal()->canSubmit());
    page.addModal()->setText(QStringLiteral("  Buy milk \n"));
    page.addModal()->submit();
    QVERIFY(!page.showAddModal());
    QCOMPARE(store.notes().first().text, QStringLiteral("Buy milk"));
}

// Takes one page through its whole life: loading, adding, editing, deleting, clearing and both
// empty states. The steps build on one another, so the order and the queued answers belong
// together.
void TstToDoPages::tasksPageView()
{
    Page p;
    // Queued before the view is loaded, because the page fetches its list as it comes up; the test
    // makes no call of its own for that.
    p.f.transport.respondJson(200, QJsonArray{todoRow(todoId(1), "<b>Call</b> Ann", 0, QStringLiteral("2026-03-10")),
                                              todoRow(todoId(2), "Done", 0, std::nullopt, true)});
    auto view = load("ToDoContentView", p.model.get());
    QVERIFY(view);
    QTRY_VERIFY(find(*view, "todoRow0"));
    QCOMPARE(find(*view, "subtitle")->property("text").toString(), QStringLiteral("1 pending of 2 total"));
    QCOMPARE(findIn(find(*view, "todoRow0"), "todoText")->property("text").toString(), QStringLiteral("<b>Call</b> Ann"));
    QVERIFY(find(*view, "clearButton")->isVisible());

    // Add through the sheet.
    p.f.transport.respondJson(201, QJsonArray{todoRow(todoId(3), "Buy milk")});
    // The answer to the add request is already queued above, before the sheet opens.
    click(*view, find(*view, "addTaskButton"));
    QTRY_VERIFY(find(*view, "addTaskModal"));
    p.model->addSheet()->setText(QStringLiteral("Buy milk"));
    click(*view, find(*view, "todayChip"));
    QTRY_COMPARE(find(*view, "selectedDateText")->property("text").toString(), QStringLiteral("10 Mar"));
    click(*view, find(*view, "submitButton"));
    // The sheet closes as soon as it is submitted, while the new count may have to wait for the
    // answer.
    QVERIFY(!p.model->showAddModal());
    QTRY_COMPARE(find(*view, "subtitle")->property("text").toString(), QStringLiteral("2 pending of 3 total"));
    // The overlay can outlast the modal's state. The next click aims at the list beneath, so it
    // has to wait until the overlay is gone.
    QTRY_VERIFY(!find(*view, "addModalOverlay")->isVisible());

    // Edit, then delete after the confirmation.
    click(*view, findIn(find(*view, "todoRow0"), "timeText"));
    QVERIFY(p.model->showEditModal());
    QTRY_VERIFY(find(*view, "editTaskModal"));
    click(*view, find(*view, "deleteButton"));
    QTRY_VERIFY(find(*view, "deleteConfirmation")->isVisible());
    // Queued before the click that confirms, since that click sends the delete request.
    p.f.transport.respond(HttpResponse{204, {}, {}});
    click(*view, find(*view, "confirmDelete"));
    QVERIFY(!p.model->showEditModal());
    QTRY_COMPARE(find(*view, "subtitle")->property("text").toString(), QStringLiteral("1 pending of 2 total"));

    // The empty state shows the shortcut.
    QTRY_VERIFY(!find(*view, "editModalOverlay")->isVisible());
    p.f.transport.respond(HttpResponse{204, {}, {}});
    click(*view, find(*view, "filterPill3")); // Completed
    QCOMPARE(p.model->filterMode(), Mode::completed);
    // Uses the answer queued before the pill was clicked; choosing a filter is not expected to
    // send a request.
    p.model->clearCompleted();
    p.f.transport.respond(HttpResponse{204, {}, {}});
    p.model->editTask(todoId(3)); // what is left: the added one
    p.model->editSheet()->requestDelete();
    p.model->editSheet()->confirmDelete();
    // Holds only once both the clearing and the last deletion have gone through.
    QTRY_COMPARE(p.model->contentState(), QStringLiteral("noTodos"));
    QTRY_VERIFY(find(*view, "noTodosState")->isVisible());
    QVERIFY(!find(*view, "filterPills")->isVisible());
    verifyCentred(*view, find(*view, "noTodosState"));
    QuickViewTest::saveShots(*view, "tasks-empty");

    // A filter with nothing in it: its own empty state, centred too.
    p.f.transport.respondJson(201, QJsonArray{todoRow(todoId(4), "Later", 0, QStringLiteral("2026-03-20"))});
    // The new task is open, so Completed stays empty while the page as a whole does not. That is
    // why the pills show here and were hidden in the state before.
    p.model->openAddModal();
    QTRY_VERIFY(p.model->addSheet());
    p.model->addSheet()->setText(QStringLiteral("Later"));
    p.model->addSheet()->submit();
    QTRY_VERIFY(!find(*view, "addModalOverlay")->isVisible());
    QTRY_VERIFY(find(*view, "filterPills")->isVisible());
    p.model->selectFilter(3); // Completed: none yet
    QTRY_VERIFY(find(*view, "emptyFilterState")->isVisible());
    verifyCentred(*view, find(*view, "emptyFilterState"));
    QuickViewTest::saveShots(*view, "tasks-empty-filter");
}

// Adds and deletes a note by mouse. The text contains markup, which has to reach the row and the
// delete question unchanged.
void TstToDoPages::notesPageView()
{
    FakePreferences prefs;
    FakeClock clock;
    NotesService store(&prefs, &clock);
    NotesContentModel page(&store, QTimeZone::utc());
    auto view = load("NotesContentView", &page);
    QVERIFY(view);
    QVERIFY(find(*view, "emptyState")->isVisible());
    verifyCentred(*view, find(*view, "emptyState"));
    QuickViewTest::saveShots(*view, "notes-empty");
    click(*view, find(*view, "addNoteButton"));
    QTRY_VERIFY(find(*view, "addNoteModal"));
    page.addModal()->setText(QStringLiteral("<i>plain</i>"));
    click(*view, find(*view, "submitButton"));
    QTRY_VERIFY(find(*view, "noteRow0"));
    QCOMPARE(findIn(find(*view, "noteRow0"), "noteText")->property("text").toString(), QStringLiteral("<i>plain</i>"));
    QTRY_VERIFY(!find(*view, "addModalOverlay")->isVisible());
    click(*view, find(*view, "noteRow0"));
    QTRY_VERIFY(find(*view, "editNoteModal"));
    click(*view, find(*view, "deleteButton"));
    QTRY_VERIFY(find(*view, "deleteConfirmation")->isVisible());
    QCOMPARE(find(*view, "deleteTitle")->property("text").toString(), QStringLiteral("Delete \"<i>plain</i>\"?"));
    click(*view, find(*view, "confirmDelete"));
    // The store is empty as soon as the click returns; the view catches up afterwards and is
    // awaited.
    QVERIFY(store.notes().isEmpty());
    QTRY_VERIFY(find(*view, "emptyState")->isVisible());
}

// Escape is the modal's Cancel; Return keeps its meaning in the note's text; the delete confirmation
// takes Escape (keep) and Return (delete) for itself; Tab goes round the modal, Ctrl+Return adds.
void TstToDoPages::notesModalKeys()
{
    FakePreferences prefs;
    FakeClock clock;
    NotesService store(&prefs, &clock);
    store.addNote(QStringLiteral("tea"));
    NotesContentModel page(&store, QTimeZone::utc());
    auto view = load("NotesContentView", &page);
    QVERIFY(view);

    click(*view, find(*view, "addNoteButton"));
    // Key presses go to the item with active focus, so typing has to wait until the editor has it.
    QTRY_VERIFY(find(*view, "noteEditor") && find(*view, "noteEditor")->hasActiveFocus());
    const auto type = [&](const char *text) {
        for (const char *c = text; *c; ++c)
            QTest::keyClick(view.get(), *c);
    };
    type("milk");
    QTest::keyClick(view.get(), Qt::Key_Return);
    type("eggs");
    QVERIFY(page.showAddModal());
    QCOMPARE(page.addModal()->text(), QStringLiteral("milk\neggs"));
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QVERIFY(!page.showAddModal());
    // Only "tea" is left: Escape threw away the typed text without storing it.
    QCOMPARE(store.notes().size(), 1);
    QTRY_VERIFY(!find(*view, "addModalOverlay")->isVisible());

    click(*view, find(*view, "noteRow0"));
    QTRY_VERIFY(find(*view, "editNoteModal"));
    QTRY_VERIFY(find(*view, "noteEditor") && find(*view, "noteEditor")->hasActiveFocus()); // the modal is settled
    click(*view, find(*view, "deleteButton"));
    QTRY_VERIFY(find(*view, "deleteConfirmation")->isVisible());
    // The confirmation has to hold the focus before Escape is sent, or the key would reach the
    // modal and close that instead.
    QTRY_VERIFY(find(*view, "deleteConfirmation")->hasActiveFocus());
    // Waits for full opacity so that the picture shows the finished state.
    QTRY_COMPARE(find(*view, "editModalOverlay")->opacity(), 1.0);
    QuickViewTest::saveShots(*view, "note-delete-confirmation");
    QTest::keyClick(view.get(), Qt::Key_Escape);
    QTRY_VERIFY(!find(*view, "deleteConfirmation")->isVisible());
    QVERIFY(page.showEditModal()); // only the confirmation went
    click(*view, find(*view, "deleteButton"));
    QTRY_VERIFY(find(*view, "deleteConfirmation")->isVisible());
    QTest::keyClick(view.get(), Qt::Key_Return);
    QVERIFY(store.notes().isEmpty());
    QVERIFY(!page.showEditModal());

    // Tab leaves the note for the button and comes back, typing no tab; Ctrl+Return adds.
    QTRY_VERIFY(!find(*view, "editModalOverlay")->isVisible());
    click(*view, find(*view, "addNoteButton"));
    QTRY_VERIFY(find(*view, "noteEditor") && find(*view, "noteEditor")->hasActiveFocus());
    type("milk");
    using QuickViewTest::walkFocus;
    // Two steps go round the whole modal, from the editor to the button and back. The text check
    // further down shows that no tab was typed on the way.
    QCOMPARE(walkFocus(*view, 2, Qt::Key_Tab), (QStringList{"submitButton", "noteEditor"}));
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab, Qt::ShiftModifier), QStringList{"submitButton"});
    QVERIFY(QuickViewTest::focusMarked(*view));
    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab, Qt::ShiftModifier), QStringList{"noteEditor"});
    QCOMPARE(page.addModal()->text(), QStringLiteral("milk"));
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    // "tea" was deleted above, so the one note in the store is the one just added.
    QCOMPARE(store.notes().size(), 1);
    QCOMPARE(store.notes().first().text, QStringLiteral("milk"));
    QVERIFY(!page.showAddModal());
}

// The same keyboard check for the add sheet and the edit sheet.
void TstToDoPages::taskSheetsTakeTheKeyboard_data()
{
    QTest::addColumn<bool>("add");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("Add Task") << true << "addTaskModal";
    QTest::newRow("Edit Task") << false << "editTaskModal";
}

// A task sheet opens with the keyboard in its text, where Return is a line break: it neither adds
// nor saves, and the sheet stays.
void TstToDoPages::taskSheetsTakeTheKeyboard()
{
    QFETCH(bool, add);
    QFETCH(QString, sheet);
    Page p;
    p.f.transport.respondJson(200, QJsonArray{todoRow(todoId(1), "Tea", 0)});
    auto view = load("ToDoContentView", p.model.get());
    QVERIFY(view);
    QTRY_VERIFY(find(*view, "todoRow0"));
    // Taken after the page's own fetch, so that the final comparison covers just the typing.
    const size_t requests = p.f.transport.requests.size();
    click(*view, add ? find(*view, "addTaskButton") : findIn(find(*view, "todoRow0"), "todoText"));
    QTRY_VERIFY(find(*view, sheet));
    QQuickItem *editor = nullptr;
    // The lookup sits inside the retried condition, so the pointer is refreshed on each attempt
    // until an editor exists and has the focus.
    QTRY_VERIFY((editor = find(*view, "taskEditor")) && editor->hasActiveFocus());
    // Moves to the end of the text first, so that the edit sheet's "Tea" becomes "Team", then a
    // line break and "e". The add sheet starts empty and gives "m", a line break and "e".
    QTest::keyClick(view.get(), Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(view.get(), Qt::Key_M);
    QTest::keyClick(view.get(), Qt::Key_Return);
    QTest::keyClick(view.get(), Qt::Key_E);
    QCOMPARE(editor->property("text").toString(), add ? QStringLiteral("m\ne") : QStringLiteral("Team\ne"));
    QVERIFY(add ? p.model->showAddModal() : p.model->showEditModal());
    QCOMPARE(p.f.transport.requests.size(), requests);
}

// The add sheet by keyboard alone: Tab leaves the text without typing a tab and goes round the date
// chips and the button, ringed; Space picks a date, and the keyboard moves on from the chip that went to
// the control that shows; Ctrl+Return in the text adds.
void TstToDoPages::taskSheetByKeyboard()
{
    Page p;
    p.f.transport.respondJson(200, QJsonArray{todoRow(todoId(1), "Tea", 0)});
    auto view = load("ToDoContentView", p.model.get());
    QVERIFY(view);
    QTRY_VERIFY(find(*view, "todoRow0"));
    click(*view, find(*view, "addTaskButton"));
    QQuickItem *editor = nullptr;
    QTRY_VERIFY((editor = find(*view, "taskEditor")) && editor->hasActiveFocus());
    using QuickViewTest::focusName;
    using QuickViewTest::walkFocus;
    QTest::keyClick(view.get(), Qt::Key_M);
    // Five controls and the editor make a round of six steps, so the walk ends where it began.
    QCOMPARE(walkFocus(*view, 6, Qt::Key_Tab),
             (QStringList{"todayChip", "tomorrowChip", "nextWeekChip", "otherChip", "submitButton", "taskEditor"}));
    QCOMPARE(walkFocus(*view, 2, Qt::Key_Tab, Qt::ShiftModifier), (QStringList{"submitButton", "otherChip"}));
    QCOMPARE(editor->property("text").toString(), QStringLiteral("m"));

    // Goes on backwards from otherChip and stops on todayChip, the one Space then presses.
    QCOMPARE(walkFocus(*view, 3, Qt::Key_Tab, Qt::ShiftModifier), (QStringList{"nextWeekChip", "tomorrowChip", "todayChip"}));
    QVERIFY(QuickViewTest::focusMarked(*view));
    QTest::keyClick(view.get(), Qt::Key_Space);
    QVERIFY(find(*view, "selectedDatePill")->isVisible());
    // The chip disappears once a date is set. The focus has to move to clearDate, or the keyboard
    // would be left on a hidden item.
    QTRY_COMPARE(focusName(*view), QStringLiteral("clearDate"));
    QVERIFY(QuickViewTest::focusMarked(*view));
    QTest::keyClick(view.get(), Qt::Key_Return);
    QVERIFY(!find(*view, "selectedDatePill")->isVisible());
    // Clearing hides the focused control in turn. The check asks just for some visible item with
    // the focus, not for a particular one.
    QTRY_VERIFY(view->activeFocusItem() && view->activeFocusItem()->isVisible());

    QCOMPARE(walkFocus(*view, 1, Qt::Key_Tab, Qt::ShiftModifier).size(), 1);
    // Puts the focus back in the text, where Ctrl+Return is to be tried.
    editor->forceActiveFocus();
    const size_t requests = p.f.transport.requests.size();
    p.f.transport.respondJson(201, QJsonArray{todoRow(todoId(2), "m", 1)});
    QTest::keyClick(view.get(), Qt::Key_Return, Qt::ControlModifier);
    // Exactly one more request than before. Its body is a JSON array, with the new task as the
    // first element.
    QTRY_COMPARE(p.f.transport.requests.size(), requests + 1);
    QCOMPARE(p.f.transport.requests.back().method, QByteArray("POST"));
    QCOMPARE(QJsonDocument::fromJson(p.f.transport.requests.back().body).array().at(0)["text"].toString(), QStringLiteral("m"));
}

// Supplies main with a GUI application. The moc output is included below because the Q_OBJECT
// class is defined in this source file and not in a header.
QTEST_MAIN(TstToDoPages)
#include "tst_todopages.moc"
