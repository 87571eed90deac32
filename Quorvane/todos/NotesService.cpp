/*
 * Keeps a list of notes in memory and mirrors it to one preferences entry as JSON. The constructor
 * loads the entry; a change then edits the list, emits notesChanged and writes the whole list
 * back. A value that fails to load is held in m_unreadable, and the next save copies it to a key
 * of its own before the original is overwritten.
 */
#include "NotesService.h"

#include "platform/Clock.h"
#include "platform/LocalizedError.h"
#include "platform/Log.h"
#include "platform/Platform.h"
#include "platform/Preferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <utility>

namespace {

// Seconds between the Unix epoch and 2001-01-01T00:00:00Z, the stored time's origin.
constexpr qint64 kReferenceEpochSecs = 978307200;

// Carries the reason a stored value was rejected; loadNotes catches it through its LocalizedError
// base.
class NotesDecodingError : public LocalizedError {
public:
    explicit NotesDecodingError(QString reason) : m_reason(std::move(reason)) {}
    QString errorDescription() const override { return QStringLiteral("The data couldn't be read: ") + m_reason; }

private:
    QString m_reason;
};

} // namespace

NotesService::NotesService(Preferences *defaults, Clock *clock, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_clock(clock)
{
    loadNotes();
}

NotesService &NotesService::shared()
{
    // Platform::current() is read on the first call only, so replacing its preferences or clock
    // later does not reach this instance.
    static NotesService instance(Platform::current().preferences, Platform::current().clock);
    return instance;
}

QByteArray NotesService::encode(const QList<Note> &notes)
{
    QJsonArray array;
    for (const Note &n : notes) {
        // For 1.5 seconds past the origin, 978307201500 ms less 978307200000 leaves 1500, stored
        // as 1.5.
        const double seconds = double(n.createdAt.toMSecsSinceEpoch() - kReferenceEpochSecs * 1000) / 1000.0;
        array.append(QJsonObject{{QStringLiteral("id"), n.id.toString(QUuid::WithoutBraces).toUpper()},
                                 {QStringLiteral("text"), n.text},
                                 {QStringLiteral("createdAt"), seconds}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QList<Note> NotesService::decode(const QByteArray &data)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray())
        throw NotesDecodingError(QStringLiteral("the value is not a JSON array."));
    // QUuid turns malformed text into a null id instead of failing, so the shape is checked before
    // the conversion.
    static const QRegularExpression uuid(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    QList<Note> notes;
    int index = 0;
    for (const QJsonValue &v : doc.array()) {
        // A value that is not an object gives an empty one here, so the lookups below still work
        // and the check rejects it.
        const QJsonObject o = v.toObject();
        const QJsonValue id = o.value(QLatin1String("id"));
        const QJsonValue text = o.value(QLatin1String("text"));
        const QJsonValue created = o.value(QLatin1String("createdAt"));
        // Seconds from the reference date; beyond some thousands of years they cannot be a date.
        constexpr double kLatestSeconds = 1e11;
        // One bad note rejects the whole array: skipping it would let the next save drop it for
        // good. The bound also keeps the milliseconds, at most 1e14 before the origin is added,
        // well inside qint64.
        if (!v.isObject() || !id.isString() || !uuid.match(id.toString()).hasMatch() || !text.isString()
            || !created.isDouble() || !(std::abs(created.toDouble()) <= kLatestSeconds))
            throw NotesDecodingError(QStringLiteral("note %1 is incomplete.").arg(index));
        // Rounding restores the exact millisecond when the stored fraction falls just below it;
        // 1.5 gives 1500 and then 978307201500.
        const qint64 ms = qRound64(created.toDouble() * 1000.0) + kReferenceEpochSecs * 1000;
        notes << Note{QUuid(id.toString()), text.toString(), QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC)};
        ++index;
    }
    return notes;
}

void NotesService::loadNotes()
{
    const QVariant stored = m_defaults->value(userDefaultsKey);
    // No entry is not a failure: the list stays as it is and nothing is marked for keeping.
    if (!stored.isValid())
        return;
    const std::optional<QByteArray> data = m_defaults->dataValue(userDefaultsKey);
    // Set aside only when a change is saved over it: loading writes nothing.
    if (!data) {
        m_unreadable = stored;
        return;
    }
    try {
        // decode returns a complete list or throws, so a failure leaves m_notes untouched.
        m_notes = decode(*data);
        Q_EMIT notesChanged();
    } catch (const LocalizedError &e) {
        qCCritical(lcGeneral, "Failed to load notes: %s", e.errorDescription().toUtf8().constData());
        m_unreadable = stored;
    }
}

void NotesService::keepUnreadable(const QVariant &value)
{
    // UTC keeps the keys in time order across zone changes, and the milliseconds keep close saves
    // apart.
    const QString key = userDefaultsKey + QStringLiteral(".unreadable-") +
                        m_clock->now().toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmsszzz'Z'"));
    m_defaults->setValue(key, value);
    qCWarning(lcGeneral, "Kept the unreadable notes under %s", key.toUtf8().constData());
}

void NotesService::saveNotes()
{
    // This must come before the write below, which replaces the original. The exchange empties
    // m_unreadable, so later saves do not copy it again.
    if (m_unreadable.isValid())
        keepUnreadable(std::exchange(m_unreadable, QVariant()));
    m_defaults->setData(userDefaultsKey, encode(m_notes));
}

void NotesService::addNote(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    // Putting the new note in front is what keeps the list newest first; nothing sorts it.
    m_notes.prepend(Note{QUuid::createUuid(), trimmed, m_clock->now()});
    Q_EMIT notesChanged();
    saveNotes();
}

void NotesService::updateNote(const QUuid &id, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    const auto found = std::find_if(m_notes.begin(), m_notes.end(), [&](const Note &n) { return n.id == id; });
    if (found == m_notes.end())
        return;
    found->text = trimmed;
    Q_EMIT notesChanged();
    saveNotes();
}

void NotesService::deleteNote(const Note &note)
{
    // Matches by id alone, so a copy of the note with older text still removes it.
    m_notes.removeIf([&](const Note &n) { return n.id == note.id; });
    Q_EMIT notesChanged();
    saveNotes();
}
