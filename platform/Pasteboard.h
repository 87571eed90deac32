#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QCoro/QCoroTask>
#include <chrono>
#include <optional>

// The system clipboard. changeCount() rises by one for every change of contents or owner: our own
// writes count at once (and only once, and only when they took effect), other clients' copies when
// their ownership change is seen.
class Pasteboard : public QObject {
    Q_OBJECT
public:
    struct Item {
        QString mimeType;
        QByteArray data; // text types as UTF-8
        bool operator==(const Item &o) const { return mimeType == o.mimeType && data == o.data; }
    };
    using Items = QList<Item>;

    static inline const QString plainType = QStringLiteral("text/plain");
    static inline const QString htmlType = QStringLiteral("text/html");

    virtual qint64 changeCount() const = 0;
    // Formats offered now; empty when nothing was copied, including after clearContents().
    virtual QStringList types() const = 0;
    // One format's data; nullopt when it is not offered or could not be fetched.
    virtual std::optional<QByteArray> data(const QString &mimeType) const = 0;
    // The plain text; nullopt when none is offered.
    virtual std::optional<QString> string() const = 0;

    // The same, read while the event loop runs on, bounded as readSelectionText(): another program
    // has wait for the whole read, and a text is taken only from a value whose type says it is text.
    // Our own contents come at once.
    // The formats offered; empty when none came in time.
    virtual QCoro::Task<QStringList> readTypes(std::chrono::milliseconds wait) = 0;
    // The plain text (plainType) or the HTML (htmlType); nullopt when there is none. A text of more
    // than selectionMaxBytes is read no further and reads as its beginning, more characters than
    // any action takes.
    virtual QCoro::Task<std::optional<QString>> readText(QString mimeType, std::chrono::milliseconds wait) = 0;
    // One format's data (text as UTF-8); nullopt when it is not offered, or did not come whole
    // within wait and maxBytes.
    virtual QCoro::Task<std::optional<QByteArray>> readData(QString mimeType, std::chrono::milliseconds wait,
                                                            qsizetype maxBytes) = 0;

    // Takes the clipboard with nothing to paste, so a clipboard manager has nothing to refill.
    virtual void clearContents() = 0;
    // Replaces the contents with these formats in one change.
    virtual void setItems(const Items &items) = 0;

    // True when the system says the clipboard is ours now (another program may have taken it, or
    // kept it, whatever our last write believed).
    virtual bool ownsClipboard() const = 0;

    // While we own the clipboard: how often other clients asked which formats we offer, and how
    // often they fetched one (a paste). Our own reads do not count.
    virtual qint64 formatQueries() const = 0;
    virtual qint64 dataFetches() const = 0;

    // The text of the selection the user last made anywhere (X11's PRIMARY); nullopt when there is
    // none, or the system has no such thing. Only text counts: a value of another kind reads as
    // none. Its owner has 1 s for it, the event loop stopped; a text of more than selectionMaxBytes
    // is read no further and reads as its beginning, more characters than any action takes.
    virtual std::optional<QString> selectionText() const = 0;
    // The same, read while the event loop runs on: its owner has wait to hand over the whole
    // text, else it reads as none.
    virtual QCoro::Task<std::optional<QString>> readSelectionText(std::chrono::milliseconds wait = selectionWait) = 0;
    static constexpr std::chrono::milliseconds selectionWait{5000};
    static constexpr qsizetype selectionMaxBytes = 4 * 1024 * 1024;
    // True when that selection is held by the program that owns window (another of its windows
    // counts too).
    virtual bool selectionOwnedByClientOf(quint64 window) const = 0;
    // Makes text the selection (PRIMARY), served by us; false when that did not take. Fetches of
    // it count in dataFetches().
    virtual bool setSelectionText(const QString &text) = 0;
    // True when the system says that selection is ours now.
    virtual bool ownsSelection() const = 0;

Q_SIGNALS:
    void changed();
};
