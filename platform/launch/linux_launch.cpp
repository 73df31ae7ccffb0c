#include "platform/launch/launch.hpp"

#include <gio/gio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace vx::platform::launch {
namespace {

struct Candidate {
    std::string_view program;
    std::string_view argument;  // empty: none
};

// In order of preference for each page.
constexpr std::array kKeyboard{Candidate{"gnome-control-center", "keyboard"}, Candidate{"xfce4-keyboard-settings", ""},
                               Candidate{"systemsettings", "kcm_keys"}};
constexpr std::array kNotifications{Candidate{"gnome-control-center", "notifications"},
                                    Candidate{"xfce4-notifyd-config", ""},
                                    Candidate{"systemsettings", "kcm_notifications"}};

std::optional<std::filesystem::path> find_on_path(std::string_view program) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto colon = rest.find(':');
        auto folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        if (folder.empty()) continue;
        auto candidate = std::filesystem::path(folder) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

// Starts the program through an intermediate child that exits at once, so the settings program is
// never our child to reap.
std::expected<void, std::string> start_detached(const std::filesystem::path& program, std::string_view argument) {
    std::string path = program.string();
    std::string arg(argument);
    std::vector<char*> argv{path.data()};
    if (!arg.empty()) argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t child = ::fork();
    if (child < 0) return std::unexpected(std::string(std::strerror(errno)));
    if (child == 0) {
        ::setsid();
        // Only async-signal-safe calls between fork and exec: this process has threads.
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            ::execv(path.c_str(), argv.data());
            ::_exit(127);
        }
        ::_exit(grandchild > 0 ? 0 : 127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(path + " could not be started");
    return {};
}

}  // namespace

std::expected<void, std::string> open_settings_page(Page page) {
    const auto& candidates = page == Page::keyboard ? kKeyboard : kNotifications;
    for (const auto& candidate : candidates) {
        auto found = find_on_path(candidate.program);
        if (!found) continue;
        return start_detached(*found, candidate.argument);
    }
    return std::unexpected("no settings program found");
}

std::expected<void, std::string> open_link(const std::string& uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string why = error ? error->message : "no handler";
    if (error) g_error_free(error);
    return std::unexpected(why);
}

std::expected<void, std::string> reveal_file(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        std::string why = error ? error->message : "not an absolute path";
        if (error) g_error_free(error);
        return std::unexpected(why);
    }
    std::string file_uri(uri);
    g_free(uri);
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        const gchar* uris[] = {file_uri.c_str(), nullptr};
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        g_object_unref(bus);
        if (result) {
            g_variant_unref(result);
            return {};
        }
    }
    gchar* folder = g_path_get_dirname(path.c_str());
    gchar* folder_uri = g_filename_to_uri(folder, nullptr, nullptr);
    g_free(folder);
    if (!folder_uri) return std::unexpected(std::string("no folder for ") + path);
    auto opened = open_link(folder_uri);
    g_free(folder_uri);
    return opened;
}

}  // namespace vx::platform::launch
