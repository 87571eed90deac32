#pragma once

#include <QRect>
#include <QString>
#include <optional>

class QScreen;

// The window the user is working in (the frontmost application's window).
class ActiveWindow {
public:
    struct Info {
        QString applicationId; // GTK application id, else WM_CLASS class, else the executable's name
        qint64 processId = 0;  // 0 when unknown
        QRect geometry;        // in global (virtual desktop) coordinates; empty when unknown
        QString windowClass;   // WM_CLASS class; empty when unknown
        quint64 window = 0;    // the window system's id of the window; 0 when unknown
        bool tk = false;       // a Tk program's window, whatever class it gives itself
        // Known only for a program running here that we may look into; false otherwise.
        bool terminal = false; // its program holds the master side of a pseudo-terminal
        bool athena = false;   // its program is built on the Athena widgets (Xaw)
    };

    virtual ~ActiveWindow() = default;
    virtual std::optional<Info> current() const = 0;

    // The screen the user works on: the active window's, else the one under the pointer,
    // else the primary screen.
    QScreen *workingScreen() const;
};
