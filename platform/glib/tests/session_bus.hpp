#pragma once
// For tests on a session bus of their own (dbus-run-session): running the default main context until
// a condition holds, and asking the bus whether a name has an owner.
#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/glib/glib.hpp"

namespace vx::platform::glib::testing {

// Runs the default main context until the condition holds or ten seconds pass.
inline bool pump_until(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

inline GDBusConnection* session_bus() {
    static GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return connection;
}

inline bool name_has_owner(const char* name) {
    const Variant reply(g_dbus_connection_call_sync(
        session_bus(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr));
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply.get(), "(b)", &owned);
    return owned;
}

}  // namespace vx::platform::glib::testing
