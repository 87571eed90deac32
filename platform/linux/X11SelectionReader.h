#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>

#include <xcb/xcb.h>

class Clock;
class QSocketNotifier;

// Reads another program's selection (PRIMARY, CLIPBOARD) on an X connection of its own, driven by
// the event loop (or, with readNow, waited for): its owner may answer late, never, or in INCR pieces
// of a long value while the app runs on. Bounded, since an owner may also send pieces slowly or
// without end: the whole value must come within `wait` on the clock, and it is read no further than
// maxBytes. A value is taken by the type its owner gives it: a number or an image is no text,
// whatever its bytes spell. finished() is emitted once; it may already have been when start()
// returns (no display, no owner).
class X11SelectionReader : public QObject {
    Q_OBJECT
public:
    enum class Kind {
        text,    // UTF8_STRING, else text/plain;charset=utf-8, else STRING
        html,    // text/html, as text
        formats, // the formats offered (TARGETS), by name
        bytes,   // one format's value as it is
    };

    X11SelectionReader(Clock *clock, std::chrono::milliseconds wait, qsizetype maxBytes, QObject *parent = nullptr);
    ~X11SelectionReader() override;

    // target: the format, for Kind::bytes.
    void start(const char *selection, Kind kind = Kind::text, const QByteArray &target = {});
    bool isFinished() const { return m_finished; }
    // The text (text, html) once finished; nullopt when there was none or it did not come in time. A
    // text longer than maxBytes reads as its beginning, when that plainly holds more characters than
    // any action takes, else as none.
    std::optional<QString> text() const { return m_text; }
    // False when text() is only the beginning.
    bool isWhole() const { return m_whole; }
    // The owner refused every format asked for (as opposed to answering with something else, or late).
    bool wasRefused() const { return m_refused; }
    // The value (bytes), only when it came whole.
    std::optional<QByteArray> bytes() const { return m_bytes; }
    QStringList formats() const { return m_formats; }

    // The text, waited for with the event loop stopped: at most wait, on the system's time.
    static std::optional<QString> readNow(const char *selection, std::chrono::milliseconds wait, qsizetype maxBytes,
                                          bool *whole = nullptr);

Q_SIGNALS:
    void finished();

private:
    enum class Encoding { none, utf8, latin1, html, atoms, raw };
    Encoding encodingOf(quint32 type, quint8 format) const;
    bool open(const char *selection, const QByteArray &target);
    void request(quint32 target);
    QByteArray atomName(quint32 atom) const;
    bool requestNext();
    void readEvents();
    void handle(const xcb_generic_event_t *event);
    // Up to the bytes still allowed (and one more, to tell a longer value), deleting the property
    // when read whole (which asks an INCR owner for the next piece). False when it could not be read.
    struct Value {
        quint32 type = 0;
        quint8 format = 0;
        QByteArray bytes;
        bool whole = true;
    };
    std::optional<Value> takeProperty();
    void take(const Value &value);
    void finish(std::optional<QString> text);
    void finishWithPieces(bool whole);
    void finishFormats();

    Clock *m_clock;
    std::chrono::milliseconds m_wait;
    qsizetype m_maxBytes;
    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    quint64 m_bound = 0;
    quint32 m_window = 0;
    Kind m_kind = Kind::text;
    quint32 m_selection = 0, m_utf8 = 0, m_string = 0, m_plainUtf8 = 0, m_property = 0, m_incrType = 0;
    quint32 m_targets = 0, m_html = 0, m_format = 0;
    // What is asked for now, and what is left to ask for when the owner has none of it.
    quint32 m_target = 0;
    QList<quint32> m_next;
    bool m_incr = false;
    Encoding m_encoding = Encoding::none;
    quint32 m_type = 0;
    QByteArray m_pieces;
    bool m_finished = false;
    bool m_whole = true;
    bool m_refused = false;
    std::optional<QString> m_text;
    std::optional<QByteArray> m_bytes;
    QStringList m_formats;
};
