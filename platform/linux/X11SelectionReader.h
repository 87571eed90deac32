#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <chrono>
#include <optional>

#include <xcb/xcb.h>

class Clock;
class QSocketNotifier;

// Reads a selection's text (UTF8_STRING, else STRING) on an X connection of its own, driven by the
// event loop (or, with readNow, waited for): its owner may answer late, never, or in INCR pieces of a long text while the app runs
// on. Bounded, since an owner may also send pieces slowly or without end: the whole text must come
// within `wait` on the clock, and it is read no further than maxBytes. A value that is not text
// (by its type, or by its bytes) reads as none. finished() is emitted once; it may already have
// been when start() returns (no display, no owner).
class X11SelectionReader : public QObject {
    Q_OBJECT
public:
    X11SelectionReader(Clock *clock, std::chrono::milliseconds wait, qsizetype maxBytes, QObject *parent = nullptr);
    ~X11SelectionReader() override;

    void start(const char *selection);
    bool isFinished() const { return m_finished; }
    // The text once finished; nullopt when there was none or it did not come in time. A text longer
    // than maxBytes reads as its beginning, when that plainly holds more characters than any action
    // takes, else as none.
    std::optional<QString> text() const { return m_text; }
    // False when text() is only the beginning.
    bool isWhole() const { return m_whole; }

    // The same read, waited for with the event loop stopped: at most wait, on the system's time.
    static std::optional<QString> readNow(const char *selection, std::chrono::milliseconds wait, qsizetype maxBytes,
                                          bool *whole = nullptr);

Q_SIGNALS:
    void finished();

private:
    enum class Encoding { none, utf8, latin1 };
    Encoding encodingOf(quint32 type, quint8 format) const;
    bool open(const char *selection);
    void request(quint32 target);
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

    Clock *m_clock;
    std::chrono::milliseconds m_wait;
    qsizetype m_maxBytes;
    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    quint64 m_bound = 0;
    quint32 m_window = 0;
    quint32 m_selection = 0, m_utf8 = 0, m_string = 0, m_plainUtf8 = 0, m_property = 0, m_incrType = 0;
    quint32 m_target = 0;
    bool m_incr = false;
    Encoding m_encoding = Encoding::none;
    QByteArray m_pieces;
    bool m_finished = false;
    bool m_whole = true;
    std::optional<QString> m_text;
};
