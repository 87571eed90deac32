/*
 * Decides from the session type, Qt's platform plugin and the server's extensions whether
 * synthetic key presses can work, and opens the accessibility settings outside Wayland.
 */
#include "X11AccessibilityTrust.h"

#include "LinuxDesktopOpener.h"
#include "platform/Log.h"

#include <QGuiApplication>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

bool X11AccessibilityTrust::isWaylandSession()
{
    // Either variable is enough. The plugin name cannot replace this test, since Qt also runs on
    // xcb under XWayland.
    return qEnvironmentVariable("XDG_SESSION_TYPE").compare(QLatin1String("wayland"), Qt::CaseInsensitive) == 0
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

bool X11AccessibilityTrust::isProcessTrusted()
{
    if (isWaylandSession() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t *c = x11 ? x11->connection() : nullptr;
    if (!c)
        return false;
    // xcb caches this reply and owns it, so it must not be freed.
    const xcb_query_extension_reply_t *ext = xcb_get_extension_data(c, &xcb_test_id);
    return ext && ext->present;
}

bool X11AccessibilityTrust::openSettings()
{
    if (isWaylandSession()) {
        qCInfo(lcAccessibility, "Synthetic key presses need an X11 session: log out and choose an X11 (Xorg) "
                                "session at the login screen");
        return false;
    }
    return LinuxDesktopOpener::openSettingsPane(DesktopOpener::SettingsPane::accessibility);
}
