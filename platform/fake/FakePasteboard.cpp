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
    m_items.clear();
    m_cleared = true;
    ++ownWrites;
    bump();
}

void FakePasteboard::setItems(const Items &items)
{
    m_items = items;
    m_cleared = false;
    ++ownWrites;
    bump();
}

void FakePasteboard::externalCopy(const Items &items)
{
    m_items = items;
    m_cleared = false;
    bump();
}

void FakePasteboard::bump()
{
    ++m_count;
    Q_EMIT changed();
}
