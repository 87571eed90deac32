#include "FakePasteboard.h"
#include "FakeClock.h"

QStringList FakePasteboard::types() const
{
    QStringList out;
    for (const Item &i : m_items)
        out << i.mimeType;
    return out;
}

std::optional<QByteArray> FakePasteboard::data(const QString &mimeType) const
{
    ++fetches;
    if (fetchClock && fetchCostMs > 0)
        fetchClock->advance(std::chrono::milliseconds(fetchCostMs));
    for (const Item &i : m_items) {
        if (i.mimeType == mimeType)
            return i.data;
    }
    return std::nullopt;
}

std::optional<QString> FakePasteboard::string() const
{
    for (const Item &i : m_items) {
        if (i.mimeType == plainType)
            return QString::fromUtf8(i.data);
    }
    return std::nullopt;
}

void FakePasteboard::clearContents()
{
    if (refuseOwnWrites)
        return;
    m_items.clear();
    m_cleared = true;
    m_ours = true;
    ++ownWrites;
    bump();
}

void FakePasteboard::setItems(const Items &items)
{
    if (refuseOwnWrites)
        return;
    m_items = items;
    m_cleared = false;
    m_ours = true;
    ++ownWrites;
    bump();
}

void FakePasteboard::externalCopy(const Items &items)
{
    m_items = items;
    m_cleared = false;
    m_ours = false;
    bump();
}

std::optional<QString> FakePasteboard::clientPaste()
{
    const std::optional<QString> s = string();
    if (s && m_ours)
        ++m_fetches;
    return s;
}

QStringList FakePasteboard::clientQueryFormats()
{
    if (m_ours)
        ++m_queries;
    return types();
}

void FakePasteboard::bump()
{
    ++m_count;
    Q_EMIT changed();
}

bool FakePasteboard::setSelectionText(const QString &text)
{
    primary = text;
    primaryOwnerWindow = 0;
    primaryOurs = true;
    return true;
}

std::optional<QString> FakePasteboard::clientPastePrimary()
{
    if (primary && primaryOurs)
        ++m_fetches;
    return primary;
}
