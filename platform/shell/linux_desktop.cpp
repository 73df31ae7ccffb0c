// The desktop around the program: `xdg-open` for addresses and the launcher entry's progress. Nothing
// here waits on the main thread: the session bus is reached asynchronously.
#include <algorithm>

#include "common/identity/identity.hpp"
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

// The launcher entry speaks for the desktop file named after the program; its object path is the
// application's identifier written as a path ("/com/example/app").
std::string launcher_object_path() {
    std::string path = "/" + std::string(identity::kIdentifier);
    std::ranges::replace(path, '.', '/');
    return path;
}

}  // namespace

void open_with_desktop(const std::string& target) {
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
    glib::Error error;
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, glib::out(error))) {
        logger()->warn("opener: could not open {}: {}", target, glib::message(error));
    }
}

// Docks and task bars that show a launcher's progress listen for this signal on the session bus.
void show_launcher_progress(std::optional<double> percent) {
    with_session_bus([percent](GDBusConnection* bus) {
        static const std::string object_path = launcher_object_path();
        static const std::string application = "application://" + std::string(identity::kName) + ".desktop";
        if (!bus) return;
        GVariantBuilder properties;
        g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
        g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(percent.value_or(0) / 100.0));
        g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(percent.has_value()));
        g_dbus_connection_emit_signal(bus, nullptr, object_path.c_str(), "com.canonical.Unity.LauncherEntry", "Update",
                                      g_variant_new("(sa{sv})", application.c_str(), &properties), nullptr);
    });
}

}  // namespace vx::platform::shell
