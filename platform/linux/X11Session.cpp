/*
 * Settles the Qt platform first and then tries the display with a throwaway connection, so the
 * answer is empty both when X11 works and when another platform was asked for.
 */
#include "X11Session.h"

#include <QtGlobal>
#include <xcb/xcb.h>

QString x11SessionProblem()
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", "xcb");
    else if (!platform.startsWith(QLatin1String("xcb")))
        return {};
    const QString display = qEnvironmentVariable("DISPLAY");
    if (display.isEmpty()) {
        return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
            ? QStringLiteral("no display is set (DISPLAY is empty)")
            : QStringLiteral("this Wayland session offers no X11 display (DISPLAY is empty; is XWayland running?)");
    }
    // xcb_connect hands back an object even when it fails, so the error is asked of it and it is
    // disconnected in both cases.
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    xcb_disconnect(connection);
    if (failed)
        return QStringLiteral("the X11 display %1 cannot be opened").arg(display);
    return {};
}
