/*
 * Serves the messages to views as a flat list with a single role, and brackets every change with
 * the base model's begin and end calls so that attached views stay in step.
 */
#include "ChatMessageModel.h"

int ChatMessageModel::rowCount(const QModelIndex &parent) const
{
    // A valid parent is itself a message, which has no children.
    return parent.isValid() ? 0 : int(m_messages.size());
}

QVariant ChatMessageModel::data(const QModelIndex &index, int role) const
{
    if (role != messageRole || !checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return m_messages.at(index.row()).toVariant();
}

QHash<int, QByteArray> ChatMessageModel::roleNames() const
{
    return {{messageRole, QByteArrayLiteral("message")}};
}

void ChatMessageModel::append(const ChatMessage &message)
{
    const int row = int(m_messages.size());
    beginInsertRows({}, row, row);
    m_messages.append(message);
    endInsertRows();
}

void ChatMessageModel::clear()
{
    if (m_messages.isEmpty())
        return;
    beginResetModel();
    m_messages.clear();
    endResetModel();
}
