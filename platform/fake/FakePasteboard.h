#pragma once

#include "platform/Pasteboard.h"

class FakeClock;

// An in-memory clipboard. externalCopy() stands for another client taking the clipboard.
class FakePasteboard : public Pasteboard {
    Q_OBJECT
public:
    qint64 changeCount() const override { return m_count; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &mimeType) const override;
    std::optional<QString> string() const override;
    void clearContents() override;
    void setItems(const Items &items) override;

    void externalCopy(const Items &items);
    void externalCopyText(const QString &text) { externalCopy({{plainType, text.toUtf8()}}); }
    const Items &items() const { return m_items; }
    bool isCleared() const { return m_cleared; }

    // A slow owner: every data() fetch advances fetchClock by fetchCostMs.
    FakeClock *fetchClock = nullptr;
    qint64 fetchCostMs = 0;
    mutable int fetches = 0;
    int ownWrites = 0;

private:
    void bump();
    Items m_items;
    bool m_cleared = false;
    qint64 m_count = 0;
};
