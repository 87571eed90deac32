/*
 * Holds the draft of a new or edited to-do while its dialog is in use. The constructor copies the
 * task's text and due date into the draft and keeps the task itself unchanged, as the baseline for
 * canSubmit. The draft's setters share one changed signal, emitted on a real change only; submit
 * and confirmDelete emit signals for the owner to act on.
 */
#include "TaskSheetModel.h"

#include "DueDateParser.h"
#include "PageText.h"
#include "platform/Clock.h"
#include "platform/TextCount.h"

#include <QLocale>

TaskSheetModel::TaskSheetModel(Clock *clock, QTimeZone zone, std::optional<ToDoItem> task, QObject *parent)
    : QObject(parent), m_clock(clock), m_zone(std::move(zone)), m_task(std::move(task))
{
    if (m_task) {
        m_text = m_task->text;
        m_dueDate = m_task->dueDate;
    }
}

QString TaskSheetModel::title() const
{
    return isEdit() ? QStringLiteral("Edit Task") : QStringLiteral("Add Task");
}

QString TaskSheetModel::placeholder() const
{
    return isEdit() ? QStringLiteral("Task...") : QStringLiteral("What needs to be done?");
}

void TaskSheetModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

int TaskSheetModel::characterCount() const
{
    // Counts the trimmed text, so spaces around it do not use up the limit.
    return countCharacters(trimmedText());
}

bool TaskSheetModel::canSubmit() const
{
    const QString trimmed = trimmedText();
    if (trimmed.isEmpty() || isOverLimit())
        return false;
    if (!m_task)
        return true;
    // Removing the date counts as a change too, since an empty optional differs from any day.
    return trimmed != m_task->text || m_dueDate != m_task->dueDate;
}

void TaskSheetModel::setDueDate(std::optional<QDate> day)
{
    if (day == m_dueDate)
        return;
    m_dueDate = day;
    Q_EMIT changed();
}

QString TaskSheetModel::dueDateText() const
{
    if (!m_dueDate)
        return {};
    return QLocale(QStringLiteral("en_US")).toString(*m_dueDate, QStringLiteral("d MMM"));
}

void TaskSheetModel::setShowCustomDateInput(bool show)
{
    if (show == m_showCustomDateInput)
        return;
    m_showCustomDateInput = show;
    Q_EMIT changed();
}

void TaskSheetModel::setCustomDateText(const QString &text)
{
    if (text == m_customDateText)
        return;
    m_customDateText = text;
    Q_EMIT changed();
}

QString TaskSheetModel::deleteTitle() const
{
    return m_task ? PageText::deleteQuestion(m_task->text) : QString();
}

QDate TaskSheetModel::today() const
{
    // The zone decides the day: 23:30 UTC is already the next day at UTC+1.
    return m_clock->now().toTimeZone(m_zone).date();
}

void TaskSheetModel::setQuickDate(int days)
{
    setDueDate(today().addDays(days));
}

void TaskSheetModel::submitCustomDate()
{
    if (m_customDateText.isEmpty())
        return;
    const std::optional<QDate> day = parseDueDateText(m_customDateText, today());
    // The typed text and the open field are left alone, so the user can correct the entry.
    if (!day)
        return;
    // The members are set directly, so one signal covers all three and no listener sees the new
    // date with the field still open.
    m_dueDate = day;
    m_customDateText.clear();
    m_showCustomDateInput = false;
    Q_EMIT changed();
}

void TaskSheetModel::submit()
{
    if (canSubmit())
        Q_EMIT submitted();
}

void TaskSheetModel::requestDelete()
{
    if (!m_task || m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = true;
    Q_EMIT changed();
}

void TaskSheetModel::cancelDelete()
{
    if (!m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = false;
    Q_EMIT changed();
}

void TaskSheetModel::confirmDelete()
{
    if (!m_showDeleteConfirmation)
        return;
    m_showDeleteConfirmation = false;
    // Listeners see the question closed before the owner starts the delete.
    Q_EMIT changed();
    Q_EMIT deleteConfirmed();
}
