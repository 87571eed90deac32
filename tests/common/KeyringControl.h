#pragma once

// Test helpers that act on the desktop session's keyring (libsecret / D-Bus).
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <sys/types.h>

// Locks the default collection, as the user's screen lock would.
inline bool lockDefaultCollection()
{
    SecretService *s = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, nullptr);
    SecretCollection *c = s ? secret_collection_for_alias_sync(s, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                              nullptr, nullptr)
                            : nullptr;
    if (!c)
        return false;
    GList objects{c, nullptr, nullptr};
    const int locked = secret_service_lock_sync(s, &objects, nullptr, nullptr, nullptr);
    g_object_unref(c);
    g_object_unref(s);
    return locked == 1;
}

// The process that owns the secret service's bus name.
inline pid_t secretServicePid()
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    guint32 pid = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return pid_t(pid);
}
