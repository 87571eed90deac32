#pragma once

#include "platform/Pasteboard.h"

#include <functional>

class FakeClock;

// An in-memory clipboard. externalCopy() stands for another client taking the clipboard.
class FakePasteboard : public Pasteboard {
    Q_OBJECT
public:
    qint64 changeCount() const override { return m_count; }
    QStringList types() const override;
    std::optional<QByteArray> data(const QString &mimeType) const override;
    std::optional<QString> string() const override;
    QCoro::Task<QStringList> readTypes(std::chrono::milliseconds) override { co_return types(); }
    QCoro::Task<std::optional<QString>> readText(QString mimeType, std::chrono::milliseconds wait) override;
    QCoro::Task<std::optional<QByteArray>> readData(QString mimeType, std::chrono::milliseconds wait,
                                                    qsizetype maxBytes) override;
    void clearContents() override;
    void setItems(const Items &items) override;

    bool ownsClipboard() const override { return m_ours; }
    qint64 formatQueries() const override { return m_queries; }
    qint64 dataFetches() const override { return m_fetches; }
    std::optional<QString> selectionText() const override { return primary; }
    QCoro::Task<std::optional<QString>> readSelectionText(std::chrono::milliseconds = selectionWait) override
    {
        co_return primary;
    }
    bool selectionOwnedByClientOf(quint64 window) const override { return primary && window == primaryOwnerWindow; }
    bool setSelectionText(const QString &text) override;
    bool ownsSelection() const override { return primary && primaryOurs; }

    void externalCopy(const Items &items);
    // Another client pastes: the plain text, counted as a fetch when we own the clipboard.
    std::optional<QString> clientPaste();
    // Another client looks at the formats on offer (as some do when the owner changes).
    QStringList clientQueryFormats();
    void externalCopyText(const QString &text) { externalCopy({{plainType, text.toUtf8()}}); }
    const Items &items() const { return m_items; }
    bool isCleared() const { return m_cleared; }

    // A slow owner: every data() fetch advances fetchClock by fetchCostMs; a readData() of a format
    // other than the plain text takes that long on it, and gives up at its wait.
    FakeClock *fetchClock = nullptr;
    qint64 fetchCostMs = 0;
    mutable int fetches = 0;
    int ownWrites = 0;
    // Our writes do not take effect (another client keeps the clipboard).
    bool refuseOwnWrites = false;
    std::optional<QString> primary;
    quint64 primaryOwnerWindow = 0; // the window whose program holds primary
    bool primaryOurs = false;
    // Another client pastes PRIMARY (a middle click, xterm's Shift+Insert).
    std::optional<QString> clientPastePrimary();
    // Called when we have taken PRIMARY (its former owner learns of it, and may take it back then).
    std::function<void()> onSetSelection;

private:
    void bump();
    Items m_items;
    bool m_cleared = false;
    bool m_ours = false;
    qint64 m_count = 0;
    qint64 m_queries = 0;
    qint64 m_fetches = 0;
};
