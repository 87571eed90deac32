#pragma once

#include "platform/Pasteboard.h"
#include "X11ServerTime.h"

#include <QClipboard>
#include <QPointer>

class Clock;
class QMimeData;

// The CLIPBOARD selection through QClipboard; during an action, another program's is read with
// X11SelectionReader. Qt's X11 backend reports other clients' ownership
// changes from XFixes selection events and filters out the echo of our own; our own writes are
// counted here, synchronously, exactly once.
class X11Pasteboard : public Pasteboard {
    Q_OBJECT
public:
    // The clock bounds the waits for another program's selection.
    explicit X11Pasteboard(Clock *clock);

    qint64 changeCount() const override { return m_count; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &mimeType) const override;
    std::optional<QString> string() const override;
    QCoro::Task<QStringList> readTypes(std::chrono::milliseconds wait) override;
    QCoro::Task<std::optional<QString>> readText(QString mimeType, std::chrono::milliseconds wait) override;
    QCoro::Task<std::optional<QByteArray>> readData(QString mimeType, std::chrono::milliseconds wait,
                                                    qsizetype maxBytes) override;
    void clearContents() override;
    void setItems(const Items &items) override;
    bool ownsClipboard() const override { return ours(); }
    qint64 formatQueries() const override { return m_queries; }
    qint64 dataFetches() const override { return m_fetches; }
    std::optional<QString> selectionText() const override;
    QCoro::Task<std::optional<QString>> readSelectionText(std::chrono::milliseconds wait = selectionWait) override;
    bool selectionOwnedByClientOf(quint64 window) const override;
    bool setSelectionText(const QString &text) override;
    bool ownsSelection() const override { return holder(QClipboard::Selection) == Holder::us; }

    // The only format we offer after clearContents(): pastes nothing, reads as nothing copied.
    static inline const QString clearedMarker = QStringLiteral("application/x-quorvane-cleared");

private:
    class Offered;
    friend class Offered;

    enum class Holder { us, nobody, other };
    // What we last offered as the selection (by QClipboard::Mode), while Qt holds it.
    struct Taken {
        qint64 atMs = -1;
        QPointer<QMimeData> data;
        bool retaken = false;
    };

    Holder holder(QClipboard::Mode mode) const;
    bool ours() const;
    const QMimeData *contents() const;
    QMimeData *copyOf(const QMimeData &data) const;
    bool take(QClipboard::Mode mode, QMimeData *data);
    bool takeBackGivenUp(QClipboard::Mode mode);
    void write(QMimeData *data);

    Clock *m_clock;
    qint64 m_count = 0;
    bool m_writing = false;
    // Set while we look at the clipboard ourselves: only other clients' requests are counted.
    mutable int m_reading = 0;
    qint64 m_queries = 0;
    qint64 m_fetches = 0;
    mutable quint32 m_clipboardAtom = 0;
    Taken m_taken[2];
    X11ServerTime m_serverTime;
};
