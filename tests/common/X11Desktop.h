#pragma once

// What tests on a real X server look at: the window the user types in, the input focus and the
// window manager's active window.
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QRasterWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace X11Desktop {

// The window the user types in: keeps the text of the keys it gets.
class Editor : public QRasterWindow {
public:
    QString typed;

protected:
    void keyPressEvent(QKeyEvent *e) override { typed += e->text(); }
    void paintEvent(QPaintEvent *) override { QPainter(this).fillRect(QRect(QPoint(), size()), Qt::white); }
};

inline Display *display()
{
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->display() : nullptr;
}

inline Window inputFocus()
{
    Window w = 0;
    int revert = 0;
    XGetInputFocus(display(), &w, &revert);
    return w;
}

// The root window's _NET_ACTIVE_WINDOW; 0 when there is none.
inline Window activeWindow()
{
    Display *d = display();
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char *data = nullptr;
    Window w = 0;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False,
                           XA_WINDOW, &type, &format, &count, &after, &data) == Success && data) {
        if (count == 1)
            w = *reinterpret_cast<Window *>(data);
        XFree(data);
    }
    return w;
}

} // namespace X11Desktop
