#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>
#include <QVariant>

class Clock;
class Preferences;

// A short text kept on this machine.
struct Note {
    QUuid id;
    QString text;
    QDateTime createdAt;

    bool operator==(const Note &o) const = default;
};

// The notes, newest first, stored as JSON bytes under "lumoret_notes" after every change. A stored
// value that cannot be read is kept aside under "lumoret_notes.unreadable-<time>" before anything
// overwrites it.
class NotesService : public QObject {
    Q_OBJECT
public:
    static inline const QString userDefaultsKey = QStringLiteral("lumoret_notes");

    NotesService(Preferences *defaults, Clock *clock, QObject *parent = nullptr);
    static NotesService &shared();

    const QList<Note> &notes() const { return m_notes; }
    // Each trims the text; an empty result changes nothing.
    void addNote(const QString &text);
    void updateNote(const QUuid &id, const QString &text);
    void deleteNote(const Note &note);

    void loadNotes();
    void saveNotes();

    // The stored form: [{"id", "text", "createdAt": seconds since 2001-01-01T00:00:00Z}].
    static QByteArray encode(const QList<Note> &notes);
    // Throws NotesDecodingError.
    static QList<Note> decode(const QByteArray &data);

Q_SIGNALS:
    void notesChanged();

private:
    void keepUnreadable(const QVariant &value);

    Preferences *m_defaults;
    Clock *m_clock;
    QList<Note> m_notes;
    QVariant m_unreadable; // the stored value that could not be read, until a save would replace it
};
