#pragma once

#include "platform/Pasteboard.h"

class QMimeData;

// The CLIPBOARD selection through QClipboard. Qt's X11 backend reports other clients' ownership
// changes from XFixes selection events and filters out the echo of our own; our own writes are
// counted here, synchronously, exactly once.
class X11Pasteboard : public Pasteboard {
    Q_OBJECT
public:
    X11Pasteboard();

    qint64 changeCount() const override { return m_count; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &mimeType) const override;
    std::optional<QString> string() const override;
    void clearContents() override;
    void setItems(const Items &items) override;

    // The only format we offer after clearContents(): pastes nothing, reads as nothing copied.
    static inline const QString clearedMarker = QStringLiteral("application/x-quorvane-cleared");

private:
    const QMimeData *contents() const;
    void write(QMimeData *data);

    qint64 m_count = 0;
    bool m_writing = false;
};
