#include "platform/reveal/reveal.hpp"

#include <gio/gio.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

#include "platform/glib/glib.hpp"

extern char** environ;

namespace vx::platform::reveal {
namespace {

bool is_unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::expected<void, std::string> show_items(const std::filesystem::path& file) {
    glib::Error error;
    auto bus = glib::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, glib::out(error)));
    if (!bus) return std::unexpected(error ? error->message : "no session bus");
    const auto uri = file_uri(file);
    const char* uris[] = {uri.c_str(), nullptr};
    glib::Variant reply(g_dbus_connection_call_sync(
        bus.get(), "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE,
        static_cast<gint>(kShowItemsTimeLimit.count()), nullptr, glib::out(error)));
    if (!reply) return std::unexpected(error ? error->message : "ShowItems failed");
    return {};
}

std::expected<void, std::string> open_folder(const std::filesystem::path& folder) {
    const std::string program = "xdg-open";
    const std::string& target = folder.native();
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
    pid_t child = 0;
    if (const int failed = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ); failed != 0) {
        return std::unexpected(fmt::format("xdg-open: {}", std::strerror(failed)));
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(fmt::format("xdg-open: {}", std::strerror(errno)));
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFEXITED(status)) return std::unexpected(fmt::format("xdg-open exited with status {}", WEXITSTATUS(status)));
    return std::unexpected(std::string("xdg-open did not finish"));
}

}  // namespace

std::string file_uri(const std::filesystem::path& file) {
    std::string uri = "file://";
    for (const char c : file.native()) {
        const auto byte = static_cast<unsigned char>(c);
        if (is_unreserved(byte)) {
            uri.push_back(c);
        } else {
            uri += fmt::format("%{:02X}", byte);
        }
    }
    return uri;
}

std::expected<void, std::string> reveal_file(const std::filesystem::path& file) {
    if (show_items(file)) return {};
    return open_folder(file.parent_path());
}

}  // namespace vx::platform::reveal
