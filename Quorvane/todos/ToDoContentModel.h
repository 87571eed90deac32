#pragma once

#include "TaskSheetModel.h"
#include "ToDoItem.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>
#include <functional>

class Clock;
class ToDoService;

// The Tasks page: the shared to-do list narrowed by a filter, its counts and content state, the
// add and edit sheets, and every user action as one call of the to-do service. A failed call
// shows its description as an error toast; the list changes only when the service succeeds.
class ToDoContentModel : public QObject {
    Q_OBJECT
    // What the list draws, in order: maps with kind "header" (title, first) or "row" (id, text,
    // isCompleted, timeText, hasDueDate, dueBadgeText, dueBadgeIcon, dueBadgeColor,
    // showDragHandle).
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    // One per filter, in order: title, count, isSelected.
    Q_PROPERTY(QVariantList filterPills READ filterPills NOTIFY changed)
    Q_PROPERTY(bool showPills READ showPills NOTIFY changed)
    // "loading", "noTodos", "emptyFilter" or "list".
    Q_PROPERTY(QString contentState READ contentState NOTIFY changed)
    Q_PROPERTY(QString emptySymbol READ emptySymbol NOTIFY changed)
    Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
    Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
    Q_PROPERTY(int completedCount READ completedCount NOTIFY changed)
    Q_PROPERTY(QString clearLabel READ clearLabel NOTIFY changed)
    Q_PROPERTY(QStringList shortcutCaps READ shortcutCaps CONSTANT)
    Q_PROPERTY(bool showAddModal READ showAddModal WRITE setShowAddModal NOTIFY addModalChanged)
    Q_PROPERTY(TaskSheetModel *addSheet READ addSheet NOTIFY addModalChanged)
    Q_PROPERTY(bool showEditModal READ showEditModal WRITE setShowEditModal NOTIFY editModalChanged)
    Q_PROPERTY(TaskSheetModel *editSheet READ editSheet NOTIFY editModalChanged)
public:
    enum class FilterMode { today, overdue, pending, completed, all };
    static QString rawValue(FilterMode mode);
    static std::optional<FilterMode> filterModeFromRawValue(const QString &text);
    static const QList<FilterMode> &allFilterModes();

    struct Environment {
        ToDoService *service = nullptr;
        Clock *clock = nullptr;
        QTimeZone zone = QTimeZone::systemTimeZone();
        // The extract-to-dos shortcut as key caps, for the state without to-dos.
        QStringList shortcutCaps;
        // Shows a failed call's description (an error toast).
        std::function<void(const QString &)> showError;
    };

    explicit ToDoContentModel(Environment env, QObject *parent = nullptr);

    FilterMode filterMode() const { return m_filterMode; }
    void setFilterMode(FilterMode mode);
    Q_INVOKABLE void selectFilter(int index);

    QDate today() const;
    QList<ToDoItem> sortedPendingTodos() const;
    QList<ToDoItem> sortedCompletedTodos() const;
    QList<ToDoItem> filteredTodos() const;
    int filterCount(FilterMode mode) const;
    // Whether a row of this to-do under the current filter can be dragged and dropped on.
    bool isReorderable(const ToDoItem &item) const;

    QVariantList rows() const;
    QVariantList filterPills() const;
    bool showPills() const;
    QString contentState() const;
    QString emptySymbol() const;
    QString emptyText() const;
    QString subtitle() const;
    int completedCount() const;
    QString clearLabel() const;
    QStringList shortcutCaps() const { return m_env.shortcutCaps; }

    bool showAddModal() const { return m_showAddModal; }
    // Opening builds a fresh sheet.
    void setShowAddModal(bool show);
    TaskSheetModel *addSheet() const { return m_addSheet; }
    bool showEditModal() const { return m_taskToEdit.has_value(); }
    // Only closing has an effect: a row opens the sheet.
    void setShowEditModal(bool show);
    TaskSheetModel *editSheet() const { return m_editSheet; }
    std::optional<ToDoItem> taskToEdit() const { return m_taskToEdit; }

    // The page came on screen: fetch the list.
    Q_INVOKABLE void appear();
    Q_INVOKABLE void openAddModal() { setShowAddModal(true); }
    Q_INVOKABLE void editTask(const QString &id);
    Q_INVOKABLE void toggleTask(const QString &id);
    Q_INVOKABLE void clearCompleted();
    // A dragged to-do's id (the dropped text) let go on the row of targetId; false: refused.
    Q_INVOKABLE bool handleDrop(const QString &droppedText, const QString &targetId);

    // Badge wording, symbol and colour ("#rrggbb", or "brand" / "secondary") of a due date.
    static QString dueBadgeText(const QDate &dueDate, DueDateStatus status);
    static QString dueBadgeIcon(DueDateStatus status);
    static QString dueBadgeColor(DueDateStatus status, bool isCompleted);

Q_SIGNALS:
    void changed();
    void addModalChanged();
    void editModalChanged();

private:
    std::optional<ToDoItem> find(const QString &id) const;
    std::optional<qint64> dueDayOffset(const ToDoItem &item) const;
    QVariantMap rowFor(const ToDoItem &item) const;
    void onAdd();
    void onSave();
    void onDelete();

    Environment m_env;
    FilterMode m_filterMode = FilterMode::pending;
    bool m_showAddModal = false;
    std::optional<ToDoItem> m_taskToEdit;
    QPointer<TaskSheetModel> m_addSheet;
    QPointer<TaskSheetModel> m_editSheet;
};
