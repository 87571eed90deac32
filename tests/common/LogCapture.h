#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

// Records log lines while alive (and still prints them). Lines look like
// "<category> <level> <message>", e.g. "rez.uroridezev.adu.keychain info Access token saved successfully".
class LogCapture {
public:
    struct Line {
        QString category;
        QtMsgType type;
        QString message;
    };

    LogCapture();
    ~LogCapture();

    QList<Line> lines() const;
    // Messages only, optionally of one category suffix ("keychain").
    QStringList messages(const QString &category = {}) const;
    bool contains(const QString &message) const { return messages().contains(message); }
    int count(const QString &message) const { return int(messages().count(message)); }
    void clear();

private:
    static void handler(QtMsgType type, const QMessageLogContext &ctx, const QString &msg);
    QtMessageHandler m_previous;
};
