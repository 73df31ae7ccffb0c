/*
 * Opens settings pages and links through the desktop's own programs. A settings page is served by
 * walking a fixed candidate list, looking each program up on PATH and starting the first hit
 * through a double fork, while a link is handed to GIO, which picks the handler. No state is kept
 * between calls, and failures come back as text.
 */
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

#include "platform/glib/glib.hpp"

namespace vx::platform::launch {
namespace {

struct Candidate {
    std::string_view program;
    std::string_view argument;  // empty: none
};

// In order of preference for each page.
constexpr std::array kKeyboard{Candidate{"gnome-control-center", "keyboard"}, Candidate{"xfce4-keyboard-settings", ""},
                               Candidate{"systemsettings", "kcm_keys"}};
// Both lists need the same number of entries: open_settings_page binds one reference to either of
// them, and std::array carries its length in its type.
constexpr std::array kNotifications{Candidate{"gnome-control-center", "notifications"},
                                    Candidate{"xfce4-notifyd-config", ""},
                                    Candidate{"systemsettings", "kcm_notifications"}};

// Cuts PATH at each colon and returns the first match that may be executed. With
// "/opt/bin::/usr/bin" it tries /opt/bin, skips the empty middle piece, then tries /usr/bin.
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
    // The strings and argv are built before the fork, because allocating in the child could block
    // on a lock another thread held. argv points into both strings, so they must stay unchanged
    // until exec.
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
    // A failed second fork makes the intermediate child exit with 127, which arrives here as an
    // error.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::unexpected(path + " could not be started");
    return {};
}

}  // namespace

std::expected<void, std::string> open_settings_page(Page page) {
    const auto& candidates = page == Page::keyboard ? kKeyboard : kNotifications;
    for (const auto& candidate : candidates) {
        auto found = find_on_path(candidate.program);
        if (!found) continue;
        // The first hit decides: if starting it fails, later candidates are not tried.
        return start_detached(*found, candidate.argument);
    }
    return std::unexpected("no settings program found");
}

std::expected<void, std::string> open_link(const std::string& uri) {
    glib::Error error;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, glib::out(error))) return {};
    return std::unexpected(std::string(error ? error->message : "no handler"));
}

}  // namespace vx::platform::launch
