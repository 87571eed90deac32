#pragma once

#include "screenshot/ChatMessage.h"

#include <QAbstractListModel>
#include <QList>

// The chat's messages for the views, one row each. A new message is a row added at the end, so a
// list keeps the rows it has laid out and its place; a reset would rebuild every row from estimates.
class ChatMessageModel : public QAbstractListModel {
    Q_OBJECT
public:
    // The one role, "message": what ChatMessage::toVariant gives.
    static constexpr int messageRole = Qt::UserRole + 1;

    using QAbstractListModel::QAbstractListModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    const QList<ChatMessage> &messages() const { return m_messages; }
    void append(const ChatMessage &message);
    void clear();

private:
    QList<ChatMessage> m_messages;
};
