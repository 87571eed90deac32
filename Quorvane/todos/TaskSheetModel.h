#pragma once

#include "ToDoItem.h"

#include <QObject>
#include <QTimeZone>

class Clock;

// The add and the edit task sheet: the text with its 500-character limit, the due date (quick
// chips, a typed day, the selected-date pill) and, when editing, the confirmed delete. The sheet
// calls no service: the page reads its result when it reports submitted() or deleteConfirmed().
class TaskSheetModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isEdit READ isEdit CONSTANT)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString placeholder READ placeholder CONSTANT)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
    Q_PROPERTY(int characterCount READ characterCount NOTIFY changed)
    Q_PROPERTY(int characterLimit READ characterLimit CONSTANT)
    Q_PROPERTY(bool isOverLimit READ isOverLimit NOTIFY changed)
    Q_PROPERTY(bool canSubmit READ canSubmit NOTIFY changed)
    Q_PROPERTY(bool hasDueDate READ hasDueDate NOTIFY changed)
    Q_PROPERTY(QString dueDateText READ dueDateText NOTIFY changed)
    Q_PROPERTY(bool showCustomDateInput READ showCustomDateInput WRITE setShowCustomDateInput NOTIFY changed)
    Q_PROPERTY(QString customDateText READ customDateText WRITE setCustomDateText NOTIFY changed)
    Q_PROPERTY(bool showDeleteConfirmation READ showDeleteConfirmation NOTIFY changed)
    Q_PROPERTY(QString deleteTitle READ deleteTitle CONSTANT)
public:
    static constexpr int limit = 500;

    // task: the to-do being edited; none for a new one. today: read from clock in zone.
    TaskSheetModel(Clock *clock, QTimeZone zone, std::optional<ToDoItem> task, QObject *parent = nullptr);

    bool isEdit() const { return m_task.has_value(); }
    const std::optional<ToDoItem> &task() const { return m_task; }
    QString title() const;
    QString placeholder() const;
    QString text() const { return m_text; }
    void setText(const QString &text);
    QString trimmedText() const { return m_text.trimmed(); }
    int characterCount() const;
    int characterLimit() const { return limit; }
    bool isOverLimit() const { return characterCount() > limit; }
    // Add: a text within the limit. Edit: that, and a change of the text or the date.
    bool canSubmit() const;

    std::optional<QDate> dueDate() const { return m_dueDate; }
    void setDueDate(std::optional<QDate> day);
    bool hasDueDate() const { return m_dueDate.has_value(); }
    // "5 Mar": the day and the English month, no year.
    QString dueDateText() const;
    bool showCustomDateInput() const { return m_showCustomDateInput; }
    void setShowCustomDateInput(bool show);
    QString customDateText() const { return m_customDateText; }
    void setCustomDateText(const QString &text);

    bool showDeleteConfirmation() const { return m_showDeleteConfirmation; }
    QString deleteTitle() const;

    // Today plus days (0 today, 1 tomorrow, 7 next week) as calendar days.
    Q_INVOKABLE void setQuickDate(int days);
    // Return in the custom field: a day it reads becomes the due date and closes the field;
    // anything else changes nothing.
    Q_INVOKABLE void submitCustomDate();
    Q_INVOKABLE void clearDueDate() { setDueDate(std::nullopt); }
    Q_INVOKABLE void submit();
    Q_INVOKABLE void requestDelete();
    Q_INVOKABLE void cancelDelete();
    Q_INVOKABLE void confirmDelete();

    QDate today() const;

Q_SIGNALS:
    void changed();
    void submitted();
    void deleteConfirmed();

private:
    Clock *m_clock;
    QTimeZone m_zone;
    std::optional<ToDoItem> m_task;
    QString m_text;
    std::optional<QDate> m_dueDate;
    bool m_showCustomDateInput = false;
    QString m_customDateText;
    bool m_showDeleteConfirmation = false;
};
