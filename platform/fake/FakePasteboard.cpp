/*
 * Models a clipboard as a list of typed items, a flag for whether this side wrote them, and a
 * change count. Own writes and externalCopy() replace the items and the flag, then call bump().
 * The client functions play another application reading, and are counted only while the content is
 * ours. Reads can cost virtual time through fetchClock. The primary selection has its own text and
 * ownership flag.
 */
#include "FakePasteboard.h"
#include "FakeClock.h"

#include <QStringDecoder>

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
    // The cost is paid before the lookup, so timers due in that time run first and may change the
    // items.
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

QCoro::Task<std::optional<QString>> FakePasteboard::readText(QString mimeType, std::chrono::milliseconds)
{
    if (mimeType == plainType)
        co_return string();
    for (const Item &i : m_items) {
        if (i.mimeType == mimeType) {
            QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
            // Assigning to a QString runs the decoding, which has to happen before hasError() is
            // asked. Invalid UTF-8 gives no text here, whereas string() puts in replacement
            // characters.
            QString text = decoder.decode(i.data);
            co_return decoder.hasError() ? std::nullopt : std::optional(text);
        }
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<QByteArray>> FakePasteboard::readData(QString mimeType, std::chrono::milliseconds wait,
                                                                qsizetype maxBytes)
{
    if (mimeType == plainType) {
        const std::optional<QString> text = string();
        // The limit counts UTF-8 bytes, and exactly maxBytes still passes.
        co_return text && text->toUtf8().size() <= maxBytes ? std::optional(text->toUtf8()) : std::nullopt;
    }
    ++fetches;
    if (fetchClock && fetchCostMs > 0) {
        // A cost of 300 ms with a wait of 200 ms sleeps 200 ms and gives nothing; a cost equal to
        // the wait succeeds.
        const bool late = std::chrono::milliseconds(fetchCostMs) > wait;
        co_await fetchClock->sleep(late ? wait : std::chrono::milliseconds(fetchCostMs));
        if (late)
            co_return std::nullopt;
    }
    // Searched after the sleep, so items written in the meantime are the ones found.
    for (const Item &i : m_items) {
        if (i.mimeType == mimeType)
            co_return i.data.size() <= maxBytes ? std::optional(i.data) : std::nullopt;
    }
    co_return std::nullopt;
}

void FakePasteboard::clearContents()
{
    // A refused write leaves items, ownership and count alone and emits nothing.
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
    // From here on client reads are not counted, until the next own write.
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
    // Callers update the items and flags first, so slots of changed() see the new state and count.
    ++m_count;
    Q_EMIT changed();
}

bool FakePasteboard::setSelectionText(const QString &text)
{
    primary = text;
    primaryOwnerWindow = 0;
    primaryOurs = true;
    if (onSetSelection)
        onSetSelection();
    // Read again after the callback, which may have taken the selection away.
    return primaryOurs;
}

std::optional<QString> FakePasteboard::clientPastePrimary()
{
    if (primary && primaryOurs)
        ++m_fetches;
    return primary;
}
