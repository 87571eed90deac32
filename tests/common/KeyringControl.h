/*
 * Locks and unlocks the default keyring collection and finds the process that serves it, in
 * blocking calls on the caller's thread. Locking goes through libsecret; the other two talk to the
 * session bus directly. Error details are dropped, so a failed call shows only as false, or as a
 * pid of 0.
 */
#pragma once

// Test helpers that act on the desktop session's keyring (libsecret / D-Bus).
#pragma push_macro("signals")
#undef signals
#include <gio/gio.h>
#include <libsecret/secret.h>
#pragma pop_macro("signals")

#include <cstring>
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
    // A one-node list on the stack, so there is no list to free. The lock call returns how many
    // objects it locked, hence the comparison with 1.
    GList objects{c, nullptr, nullptr};
    const int locked = secret_service_lock_sync(s, &objects, nullptr, nullptr, nullptr);
    g_object_unref(c);
    g_object_unref(s);
    return locked == 1;
}

// Unlocks the default collection with its password, without a prompt: gnome-keyring's own
// interface (the standard Unlock needs a prompt). The secret goes over a "plain" session.
inline bool unlockDefaultCollection(const char *password)
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    // Returns null on an error, after 5 seconds without an answer, or when the answer's type
    // differs from reply; a null reply type accepts any answer.
    const auto call = [bus](const char *interface, const char *method, GVariant *args, const GVariantType *reply) {
        return g_dbus_connection_call_sync(bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                           method, args, reply, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    };
    bool unlocked = false;
    GVariant *alias = call("org.freedesktop.Secret.Service", "ReadAlias", g_variant_new("(s)", "default"),
                           G_VARIANT_TYPE("(o)"));
    GVariant *session = call("org.freedesktop.Secret.Service", "OpenSession",
                             g_variant_new("(sv)", "plain", g_variant_new_string("")), G_VARIANT_TYPE("(vo)"));
    if (alias && session) {
        const gchar *collection = nullptr;
        // The & borrows the path from alias, as it does for sessionPath from session, so both
        // replies must stay referenced until the unlock call has used them. output is a reference
        // of its own and is released separately.
        g_variant_get(alias, "(&o)", &collection);
        GVariant *output = nullptr;
        const gchar *sessionPath = nullptr;
        g_variant_get(session, "(v&o)", &output, &sessionPath);
        // Session path, parameters, value and content type. The parameters are empty because a
        // plain session encrypts nothing; the value is the password's bytes without the closing
        // NUL, so "abc" goes as 3 bytes.
        GVariant *secret = g_variant_new(
            "(o@ay@ays)", sessionPath, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
            g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password, std::strlen(password), 1), "text/plain");
        // The answer's content does not matter: getting one without an error is what counts as
        // unlocked.
        GVariant *done = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                              g_variant_new("(o@(oayays))", collection, secret), nullptr);
        unlocked = done != nullptr;
        if (done)
            g_variant_unref(done);
        g_variant_unref(output);
    }
    if (alias)
        g_variant_unref(alias);
    if (session)
        g_variant_unref(session);
    g_object_unref(bus);
    return unlocked;
}

// The process that owns the secret service's bus name.
inline pid_t secretServicePid()
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    GVariant *reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetConnectionUnixProcessID",
        g_variant_new("(s)", "org.freedesktop.secrets"), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        nullptr);
    // Stays 0 when the name has no owner or the call fails.
    guint32 pid = 0;
    if (reply) {
        g_variant_get(reply, "(u)", &pid);
        g_variant_unref(reply);
    }
    g_object_unref(bus);
    return pid_t(pid);
}
