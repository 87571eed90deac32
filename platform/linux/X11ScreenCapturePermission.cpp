/*
 * Judges screen capture by the session type alone, read from the environment again at each call.
 */
#include "X11ScreenCapturePermission.h"

#include "platform/Log.h"

bool X11ScreenCapturePermission::isWaylandSession()
{
    // Either sign is enough: a non-empty WAYLAND_DISPLAY, or a session type of "wayland" in any
    // letter case.
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        || qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0;
}

bool X11ScreenCapturePermission::isGranted() const
{
    return !isWaylandSession();
}

QString X11ScreenCapturePermission::settingsButtonTitle() const
{
    return QStringLiteral("Sign out, then choose an X11 (Xorg) session at sign-in");
}

void X11ScreenCapturePermission::openSettings()
{
    // There is no setting to change: the session type is chosen at sign-in.
    qCInfo(lcGeneral, "Screen capture needs an X11 session; the user was told how to choose one");
}
