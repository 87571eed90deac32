#pragma once

#include <QObject>
#include <QtGlobal>

// Asks the program behind a window to answer once its event loop has got through what was sent to
// it before the ask (X11's _NET_WM_PING). Sent after a key press, the answer says that the
// program has read the key; a program handles it in the same turn of its loop, or a turn later.
class WindowPing : public QObject {
    Q_OBJECT
public:
    // Asks window's program and forgets any earlier ask; false when it does not answer asks.
    virtual bool ping(quint64 window) = 0;
    // No longer waits for the answer to the last ask.
    virtual void forget() = 0;

Q_SIGNALS:
    // The program answered the last ask.
    void answered();
};
