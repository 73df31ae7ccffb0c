// The desktop around the program: `xdg-open` for addresses and folders, the file manager's D-Bus
// service for showing a file, and the launcher entry's progress. Nothing here waits on the main thread:
// the session bus is reached asynchronously.
#include <filesystem>

#include "common/log/log.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {
namespace {

auto logger() { return log::get("vestrolux_lib::shell"); }

// Runs `task` with the session bus once it is connected (null when there is none).
using BusTask = std::function<void(GDBusConnection*)>;

void with_session_bus(BusTask task) {
    auto connected = [](GObject*, GAsyncResult* result, gpointer data) {
        auto pending = glib::take<BusTask>(data);
        auto bus = glib::adopt(g_bus_get_finish(result, nullptr));
        (*pending)(bus.get());
    };
    g_bus_get(G_BUS_TYPE_SESSION, nullptr, connected, glib::give(std::make_unique<BusTask>(std::move(task))));
}

void open_folder_of(const std::string& path) { open_with_desktop(std::filesystem::path(path).parent_path().string()); }

void on_items_shown(GObject* bus, GAsyncResult* result, gpointer data) {
    auto path = glib::take<std::string>(data);
    glib::Variant answer(g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr));
    if (!answer) open_folder_of(*path);
}

}  // namespace

void open_with_desktop(const std::string& target) {
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
    glib::Error error;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, glib::out(error))) {
        logger()->warn("opener: could not open {}: {}", target, glib::message(error));
    }
}

void reveal_in_folder(const std::string& path) {
    glib::Chars uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    if (!uri) return;
    with_session_bus([path, uri = std::string(uri.get())](GDBusConnection* bus) {
        if (!bus) return open_folder_of(path);
        const gchar* uris[] = {uri.c_str(), nullptr};
        g_dbus_connection_call(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                               "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
                               G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, on_items_shown,
                               glib::give(std::make_unique<std::string>(path)));
    });
}

// Docks and task bars that show a launcher's progress listen for this signal on the session bus.
void show_launcher_progress(std::optional<double> percent) {
    with_session_bus([percent](GDBusConnection* bus) {
        if (!bus) return;
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(percent.value_or(0) / 100.0));
        g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(percent.has_value()));
        g_dbus_connection_emit_signal(
            bus, nullptr, "/com/vestrolux/desktop", "com.canonical.Unity.LauncherEntry", "Update",
            g_variant_new("(sa{sv})", "application://vestrolux.desktop", &properties), nullptr);
    });
}

}  // namespace vx::platform::shell
