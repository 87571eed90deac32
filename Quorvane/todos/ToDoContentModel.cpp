/*
 * Turns a service's to-do list into what a page shows: filtered and sorted rows, counts, badges
 * and empty-state texts. Lists and counts are not cached; the getters read the service again, and
 * its signals are passed on as changed so that the view asks again. User actions run the other
 * way: a sheet emits a signal, the handler closes the sheet and starts a coroutine with copies of
 * its values, and that coroutine calls the service and reports a failure through showError.
 * Questions about days go through today(), in the configured zone.
 */
#include "ToDoContentModel.h"

#include "PageText.h"
#include "ToDoService.h"
#include "platform/Clock.h"
#include "platform/LocalizedError.h"
#include "platform/Log.h"

#include <QLocale>
#include <algorithm>

namespace {

using Report = std::function<void(const QString &)>;

// The failure is logged in either case, but shown only when a callback was set, as calling an
// empty std::function throws.
void report(const Report &show, const std::exception &e)
{
    qCWarning(lcGeneral, "To-do change failed: %s", logDescriptionOf(e).constData());
    if (show)
        show(errorDescriptionOf(e));
}

// The page's calls run on after the page is gone (a tab switch): they hold only the shared service
// and the way to report.
QCoro::Task<void> runAdd(ToDoService *service, Report show, QString text, std::optional<QDate> dueDate)
{
    // The text and date are by-value parameters, so the coroutine's frame owns them after the
    // sheet is gone. The exception is caught here because the caller drops the task and nobody
    // awaits its result.
    try {
        co_await service->createTodo(text, dueDate);
    } catch (const std::exception &e) {
        report(show, e);
    }
}

// Sends the text and the date as two calls in sequence, each only if it differs from the original.
// Each has its own catch, so a double failure is reported twice.
QCoro::Task<void> runSave(ToDoService *service, Report show, ToDoItem original, QString text, std::optional<QDate> dueDate)
{
    if (text != original.text) {
        try {
            co_await service->updateTodoText(original.id, text);
        } catch (const std::exception &e) {
            report(show, e); // the date is still saved
        }
    }
    if (dueDate != original.dueDate) {
        try {
            co_await service->updateDueDate(original.id, dueDate);
        } catch (const std::exception &e) {
            report(show, e);
        }
    }
}

QCoro::Task<void> runDelete(ToDoService *service, Report show, QUuid id)
{
    try {
        co_await service->deleteTodo(id);
    } catch (const std::exception &e) {
        report(show, e);
    }
}

// Works on a copy of the task as it was when the user toggled it, even if the list changes during
// the call.
QCoro::Task<void> runToggle(ToDoService *service, Report show, ToDoItem item)
{
    try {
        co_await service->toggleCompletion(item);
    } catch (const std::exception &e) {
        report(show, e);
    }
}

QCoro::Task<void> runClear(ToDoService *service, Report show)
{
    try {
        co_await service->deleteCompletedTodos();
    } catch (const std::exception &e) {
        report(show, e);
    }
}

} // namespace

// These names are both the pill titles and the keys that filterModeFromRawValue matches, so
// rewording one changes both.
QString ToDoContentModel::rawValue(FilterMode mode)
{
    switch (mode) {
    case FilterMode::today: return QStringLiteral("Today");
    case FilterMode::overdue: return QStringLiteral("Overdue");
    case FilterMode::pending: return QStringLiteral("Pending");
    case FilterMode::completed: return QStringLiteral("Completed");
    case FilterMode::all: return QStringLiteral("All");
    }
    return {};
}

// Finds the mode by comparing with each name exactly: "Today" matches, "today" gives none.
std::optional<ToDoContentModel::FilterMode> ToDoContentModel::filterModeFromRawValue(const QString &text)
{
    for (FilterMode mode : allFilterModes()) {
        if (rawValue(mode) == text)
            return mode;
    }
    return std::nullopt;
}

// The order here sets the order of the pills and the meaning of the index given to selectFilter,
// so both move together.
const QList<ToDoContentModel::FilterMode> &ToDoContentModel::allFilterModes()
{
    static const QList<FilterMode> modes{FilterMode::today, FilterMode::overdue, FilterMode::pending,
                                         FilterMode::completed, FilterMode::all};
    return modes;
}

ToDoContentModel::ToDoContentModel(Environment env, QObject *parent) : QObject(parent), m_env(std::move(env))
{
    connect(m_env.service, &ToDoService::todosChanged, this, &ToDoContentModel::changed);
    // Loading is passed on as well because contentState depends on it.
    connect(m_env.service, &ToDoService::isLoadingChanged, this, &ToDoContentModel::changed);
}

void ToDoContentModel::setFilterMode(FilterMode mode)
{
    if (mode == m_filterMode)
        return;
    m_filterMode = mode;
    Q_EMIT changed();
}

void ToDoContentModel::selectFilter(int index)
{
    // An index outside the list is ignored and the current filter stays.
    if (index >= 0 && index < allFilterModes().size())
        setFilterMode(allFilterModes().at(index));
}

QDate ToDoContentModel::today() const
{
    // The clock is read on each call and the moment is cut to a day in the configured zone, so
    // both due today and overdue follow that zone.
    return m_env.clock->now().toTimeZone(m_env.zone).date();
}

std::optional<qint64> ToDoContentModel::dueDayOffset(const ToDoItem &item) const
{
    if (!item.dueDate)
        return std::nullopt;
    // Negative means past: due yesterday gives -1, today 0, tomorrow 1.
    return today().daysTo(*item.dueDate);
}

QList<ToDoItem> ToDoContentModel::sortedPendingTodos() const
{
    // handleDrop takes its indexes from this same order, so a change here also changes where a
    // dropped task lands.
    return ToDoService::sortedPending(m_env.service->todos());
}

QList<ToDoItem> ToDoContentModel::sortedCompletedTodos() const
{
    QList<ToDoItem> done = m_env.service->completedTodos();
    // Latest completion first. A task without a completion time is placed by its creation time,
    // and the stable sort leaves ties in the service's order.
    std::stable_sort(done.begin(), done.end(), [](const ToDoItem &a, const ToDoItem &b) {
        return a.completedAt.value_or(a.createdAt) > b.completedAt.value_or(b.createdAt);
    });
    return done;
}

QList<ToDoItem> ToDoContentModel::filteredTodos() const
{
    QList<ToDoItem> out;
    switch (m_filterMode) {
    case FilterMode::today:
        for (const ToDoItem &t : m_env.service->pendingTodos()) {
            // An empty optional never equals 0, so tasks without a due date are left out.
            if (dueDayOffset(t) == 0)
                out << t;
        }
        std::stable_sort(out.begin(), out.end(), [](const ToDoItem &a, const ToDoItem &b) { return a.position < b.position; });
        return out;
    case FilterMode::overdue:
        for (const ToDoItem &t : m_env.service->pendingTodos()) {
            const std::optional<qint64> offset = dueDayOffset(t);
            if (offset && *offset < 0)
                out << t;
        }
        // The longest overdue come first. Each task here passed the offset test above, which needs
        // a due date, so both dereferences have a value.
        std::stable_sort(out.begin(), out.end(), [](const ToDoItem &a, const ToDoItem &b) { return *a.dueDate < *b.dueDate; });
        return out;
    case FilterMode::pending:
        return sortedPendingTodos();
    case FilterMode::completed:
        return sortedCompletedTodos();
    case FilterMode::all:
        // Pending before completed, the same sequence that rows() builds with headers in between.
        return sortedPendingTodos() + sortedCompletedTodos();
    }
    // Reached only if the mode holds a value outside the enumerators.
    return out;
}

// Repeats the tests of filteredTodos without the sorting. The two must stay in step, or a pill's
// number would differ from the length of its list.
int ToDoContentModel::filterCount(FilterMode mode) const
{
    const QList<ToDoItem> pending = m_env.service->pendingTodos();
    switch (mode) {
    case FilterMode::today:
        return int(std::count_if(pending.begin(), pending.end(), [&](const ToDoItem &t) { return dueDayOffset(t) == 0; }));
    case FilterMode::overdue:
        return int(std::count_if(pending.begin(), pending.end(), [&](const ToDoItem &t) {
            const std::optional<qint64> offset = dueDayOffset(t);
            return offset && *offset < 0;
        }));
    case FilterMode::pending:
        return int(pending.size());
    case FilterMode::completed:
        return completedCount();
    case FilterMode::all:
        return int(m_env.service->todos().size());
    }
    return 0;
}

bool ToDoContentModel::isReorderable(const ToDoItem &item) const
{
    // Under All, pending rows can be dragged and completed ones cannot; handleDrop likewise looks
    // only among the pending tasks.
    return m_filterMode != FilterMode::completed && !item.isCompleted;
}

QString ToDoContentModel::dueBadgeText(const QDate &dueDate, DueDateStatus status)
{
    // The fixed locale keeps weekdays and months in the same language as the fixed words such as
    // "Overdue", whatever the user's locale.
    const QLocale english(QStringLiteral("en_US"));
    switch (status) {
    case DueDateStatus::overdue: return QStringLiteral("Overdue");
    case DueDateStatus::dueToday: return QStringLiteral("Today");
    case DueDateStatus::dueTomorrow: return QStringLiteral("Tomorrow");
    case DueDateStatus::dueThisWeek: {
        const QString weekday = english.toString(dueDate, QStringLiteral("dddd"));
        return weekday.left(1).toUpper() + weekday.mid(1);
    }
    // rowFor asks for a badge only when there is a date, so the second case is here to complete
    // the switch.
    case DueDateStatus::dueLater:
    case DueDateStatus::noDueDate:
        return english.toString(dueDate, QStringLiteral("d MMM"));
    }
    return {};
}

QString ToDoContentModel::dueBadgeIcon(DueDateStatus status)
{
    switch (status) {
    case DueDateStatus::overdue: return QStringLiteral("calendar.badge.exclamationmark");
    case DueDateStatus::dueToday: return QStringLiteral("calendar.badge.clock");
    default: return QStringLiteral("calendar");
    }
}

// Picks a colour by urgency, but completion wins: a finished task that is past its day gets
// "secondary", not red. The result is either a hex value or one of the names "secondary" and
// "brand", so the view has to handle both forms.
QString ToDoContentModel::dueBadgeColor(DueDateStatus status, bool isCompleted)
{
    if (isCompleted)
        return QStringLiteral("secondary");
    switch (status) {
    case DueDateStatus::overdue: return QStringLiteral("#dc2626");
    case DueDateStatus::dueToday: return QStringLiteral("brand");
    case DueDateStatus::dueTomorrow: return QStringLiteral("#f59e0b");
    case DueDateStatus::dueThisWeek: return QStringLiteral("#3b82f6");
    default: return QStringLiteral("secondary");
    }
}

QVariantMap ToDoContentModel::rowFor(const ToDoItem &item) const
{
    const DueDateStatus status = item.dueDateStatus(today());
    // The presence of completedAt, not the isCompleted flag, selects the wording and which time is
    // shown.
    const QString time = item.completedAt ? QStringLiteral("Completed ") + PageText::dateTimeText(*item.completedAt, m_env.zone)
                                          : PageText::dateTimeText(item.createdAt, m_env.zone);
    QVariantMap row{{QStringLiteral("kind"), QStringLiteral("row")},
                    {QStringLiteral("id"), item.id.toString(QUuid::WithoutBraces)},
                    {QStringLiteral("text"), item.text},
                    {QStringLiteral("isCompleted"), item.isCompleted},
                    {QStringLiteral("timeText"), time},
                    {QStringLiteral("hasDueDate"), item.dueDate.has_value()},
                    {QStringLiteral("showDragHandle"), isReorderable(item)}};
    // The badge keys exist only for a task with a date, so a reader has to check hasDueDate first.
    if (item.dueDate) {
        row.insert(QStringLiteral("dueBadgeText"), dueBadgeText(*item.dueDate, status));
        row.insert(QStringLiteral("dueBadgeIcon"), dueBadgeIcon(status));
        row.insert(QStringLiteral("dueBadgeColor"), dueBadgeColor(status, item.isCompleted));
    }
    return row;
}

QVariantList ToDoContentModel::rows() const
{
    QVariantList out;
    // Headers and tasks share one list; "kind" tells the view which keys an entry has, and "first"
    // marks the header at the top.
    const auto header = [](FilterMode mode, bool first) {
        return QVariantMap{{QStringLiteral("kind"), QStringLiteral("header")},
                           {QStringLiteral("title"), rawValue(mode).toUpper()},
                           {QStringLiteral("first"), first}};
    };
    // All is built here and not through filteredTodos, because the joined list no longer shows
    // where the completed part starts.
    if (m_filterMode == FilterMode::all) {
        const QList<ToDoItem> pending = sortedPendingTodos();
        const QList<ToDoItem> done = sortedCompletedTodos();
        // Headers appear only when both parts have tasks: 3 pending and 2 completed give 7
        // entries, while 3 pending alone give 3 plain rows.
        const bool sections = !pending.isEmpty() && !done.isEmpty();
        if (sections)
            out << header(FilterMode::pending, true);
        for (const ToDoItem &t : pending)
            out << rowFor(t);
        if (sections)
            out << header(FilterMode::completed, false);
        for (const ToDoItem &t : done)
            out << rowFor(t);
        return out;
    }
    for (const ToDoItem &t : filteredTodos())
        out << rowFor(t);
    return out;
}

QVariantList ToDoContentModel::filterPills() const
{
    QVariantList out;
    // Counts are worked out for each mode, not just the selected one, so every pill shows its
    // number at once.
    for (FilterMode mode : allFilterModes())
        out << QVariantMap{{QStringLiteral("title"), rawValue(mode)},
                           {QStringLiteral("count"), filterCount(mode)},
                           {QStringLiteral("isSelected"), mode == m_filterMode}};
    return out;
}

bool ToDoContentModel::showPills() const
{
    return !m_env.service->todos().isEmpty();
}

QString ToDoContentModel::contentState() const
{
    const bool empty = m_env.service->todos().isEmpty();
    // Loading shows only while there are no tasks at all, so refreshing a filled list keeps its
    // rows on screen.
    if (empty && m_env.service->isLoading())
        return QStringLiteral("loading");
    if (empty)
        return QStringLiteral("noTodos");
    // Tasks exist at this point, so an empty result is due to the filter and gets the filter's own
    // message.
    if (filteredTodos().isEmpty())
        return QStringLiteral("emptyFilter");
    return QStringLiteral("list");
}

QString ToDoContentModel::emptySymbol() const
{
    switch (m_filterMode) {
    case FilterMode::today:
    case FilterMode::overdue: return QStringLiteral("calendar.badge.checkmark");
    case FilterMode::pending: return QStringLiteral("checkmark.circle");
    case FilterMode::completed:
    case FilterMode::all: return QStringLiteral("circle");
    }
    return {};
}

QString ToDoContentModel::emptyText() const
{
    switch (m_filterMode) {
    case FilterMode::today: return QStringLiteral("No tasks due today");
    case FilterMode::overdue: return QStringLiteral("No overdue tasks");
    case FilterMode::pending: return QStringLiteral("All tasks completed!");
    case FilterMode::completed: return QStringLiteral("No completed tasks yet");
    case FilterMode::all: return QStringLiteral("No tasks");
    }
    return {};
}

QString ToDoContentModel::subtitle() const
{
    const qsizetype total = m_env.service->todos().size();
    // With 3 pending among 5 tasks this gives "3 pending of 5 total"; the total is left out for an
    // empty list.
    QString text = QString::number(filterCount(FilterMode::pending)) + QStringLiteral(" pending ");
    if (total > 0)
        text += QStringLiteral("of ") + QString::number(total) + QStringLiteral(" total");
    return text;
}

int ToDoContentModel::completedCount() const
{
    return int(m_env.service->completedTodos().size());
}

QString ToDoContentModel::clearLabel() const
{
    return QStringLiteral("Clear ") + QString::number(completedCount()) + QStringLiteral(" Done");
}

std::optional<ToDoItem> ToDoContentModel::find(const QString &id) const
{
    // Text that is not a UUID parses to a null id, which is turned away before the search.
    const QUuid uuid(id);
    if (uuid.isNull())
        return std::nullopt;
    for (const ToDoItem &t : m_env.service->todos()) {
        // The task is returned as a copy, so callers can keep it while the service's list changes.
        if (t.id == uuid)
            return t;
    }
    return std::nullopt;
}

void ToDoContentModel::setShowAddModal(bool show)
{
    // A second open request changes nothing, so it cannot wipe a draft in progress.
    if (show == m_showAddModal)
        return;
    m_showAddModal = show;
    if (show) {
        // The previous sheet outlives its closing and is released only here; deferring the
        // deletion lets a running signal handler finish with it.
        if (m_addSheet)
            m_addSheet->deleteLater();
        m_addSheet = new TaskSheetModel(m_env.clock, m_env.zone, std::nullopt, this);
        connect(m_addSheet, &TaskSheetModel::submitted, this, &ToDoContentModel::onAdd);
    }
    Q_EMIT addModalChanged();
}

void ToDoContentModel::setShowEditModal(bool show)
{
    // Only closing acts here; opening needs a task, which editTask looks up.
    if (show || !m_taskToEdit)
        return;
    m_taskToEdit.reset();
    Q_EMIT editModalChanged();
}

void ToDoContentModel::editTask(const QString &id)
{
    // The row may name a task that has since left the list; then no sheet opens.
    const std::optional<ToDoItem> item = find(id);
    if (!item)
        return;
    m_taskToEdit = item;
    if (m_editSheet)
        m_editSheet->deleteLater();
    // The sheet gets its own copy of the task, the baseline that onSave later compares with.
    m_editSheet = new TaskSheetModel(m_env.clock, m_env.zone, item, this);
    connect(m_editSheet, &TaskSheetModel::submitted, this, &ToDoContentModel::onSave);
    connect(m_editSheet, &TaskSheetModel::deleteConfirmed, this, &ToDoContentModel::onDelete);
    Q_EMIT editModalChanged();
}

void ToDoContentModel::appear()
{
    // No result is used here: the view is refreshed through the service signals connected in the
    // constructor.
    m_env.service->fetchTodos();
}

void ToDoContentModel::onAdd()
{
    TaskSheetModel *sheet = m_addSheet;
    // A sheet still exists after it closes, so the flag is what stops a second submit from adding
    // the task twice.
    if (!sheet || !m_showAddModal)
        return;
    // Closing resets the flag but keeps the sheet object, so it can still be read below. The sheet
    // does not wait for the service; a failure is reported after it has closed.
    setShowAddModal(false);
    runAdd(m_env.service, m_env.showError, sheet->trimmedText(), sheet->dueDate());
}

void ToDoContentModel::onSave()
{
    TaskSheetModel *sheet = m_editSheet;
    if (!sheet || !m_taskToEdit)
        return;
    // The task as it was when the sheet opened. runSave compares with this, so a field the user
    // did not touch is not sent and cannot overwrite a change made elsewhere meanwhile.
    const ToDoItem original = *sheet->task();
    setShowEditModal(false);
    runSave(m_env.service, m_env.showError, original, sheet->trimmedText(), sheet->dueDate());
}

void ToDoContentModel::onDelete()
{
    TaskSheetModel *sheet = m_editSheet;
    if (!sheet || !m_taskToEdit)
        return;
    // Copied before closing, so the delete depends on nothing the sheet owns.
    const QUuid id = sheet->task()->id;
    setShowEditModal(false);
    runDelete(m_env.service, m_env.showError, id);
}

void ToDoContentModel::toggleTask(const QString &id)
{
    // The task is looked up at the moment of the click, so the service gets its current state and
    // not that of an older row.
    if (const std::optional<ToDoItem> item = find(id))
        runToggle(m_env.service, m_env.showError, *item);
}

void ToDoContentModel::clearCompleted()
{
    // Takes no account of the selected filter: the service is asked to remove completed tasks,
    // whichever rows are visible.
    runClear(m_env.service, m_env.showError);
}

// Moves a dragged task to the place of the one it was dropped on, and returns whether a move was
// requested. Dropped text that is not a UUID is refused.
bool ToDoContentModel::handleDrop(const QString &droppedText, const QString &targetId)
{
    const QUuid dragged(droppedText);
    const QUuid target(targetId);
    if (dragged.isNull() || target.isNull())
        return false;
    // Indexes refer to the full pending list, not to the visible rows, so a drop under Today or
    // Overdue is still placed among all pending tasks.
    const QList<ToDoItem> pending = sortedPendingTodos();
    const auto indexOf = [&](const QUuid &id) {
        for (int i = 0; i < pending.size(); ++i) {
            if (pending.at(i).id == id)
                return i;
        }
        return -1;
    };
    const int from = indexOf(dragged);
    const int to = indexOf(target);
    // A completed or vanished task has index -1 and is refused, as is a task dropped on itself.
    if (from < 0 || to < 0 || from == to)
        return false;
    // Going down, the destination is one past the target; going up, it is the target's own index.
    // Dragging index 0 onto 2 passes 3, and dragging 3 onto 1 passes 1.
    m_env.service->moveTodo({from}, from < to ? to + 1 : to);
    return true;
}
