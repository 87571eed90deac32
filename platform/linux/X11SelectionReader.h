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
// event loop: its owner may answer late, never, or in INCR pieces of a long text while the app runs
// on. A wait for the owner longer than `wait` on the clock gives up. finished() is emitted once;
// it may already have been when start() returns (no display, no owner).
class X11SelectionReader : public QObject {
    Q_OBJECT
public:
    X11SelectionReader(Clock *clock, std::chrono::milliseconds wait, QObject *parent = nullptr);
    ~X11SelectionReader() override;

    void start(const char *selection);
    bool isFinished() const { return m_finished; }
    // The text once finished; nullopt when there was none or it did not come in time.
    std::optional<QString> text() const { return m_text; }

Q_SIGNALS:
    void finished();

private:
    void request(quint32 target);
    void readEvents();
    void handle(const xcb_generic_event_t *event);
    // The property's value, deleted once read (which asks an INCR owner for the next piece).
    std::optional<QByteArray> takeProperty(quint32 *type);
    void armBound();
    void finish(std::optional<QString> text);

    Clock *m_clock;
    std::chrono::milliseconds m_wait;
    xcb_connection_t *m_connection = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    quint64 m_bound = 0;
    quint32 m_window = 0;
    quint32 m_selection = 0, m_utf8 = 0, m_string = 0, m_property = 0, m_incrType = 0;
    quint32 m_target = 0;
    bool m_incr = false;
    QByteArray m_pieces;
    bool m_finished = false;
    std::optional<QString> m_text;
};
