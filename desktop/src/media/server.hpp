#pragma once
// The `media` address: pages play captures, sounds and wallpapers from our own loopback HTTP server,
// since the web view cannot play media from a custom scheme. Each request names one file and is
// answered whole or by one byte range.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/core/app.hpp"
#include "platform/http/loopback_server.hpp"

namespace vx::media {

// What the server needs of the wallpaper catalogue; the wallpapers module registers it as a managed
// state. Until it does, wallpaper requests answer 503.
class WallpaperFiles {
public:
    virtual ~WallpaperFiles() = default;
    // The downloaded wallpapers' folder.
    virtual std::filesystem::path folder() const = 0;
    // The file name of the catalogue entry with exactly that name.
    virtual std::optional<std::string> find_wallpaper(std::string_view name) const = 0;
};

// Answers one request of the server; `request.path` is what follows the server's secret. Blocks on the
// disk only to open the file and read its first bytes; the body is sent from the open file.
platform::http::Response serve_media_request(App& app, const platform::http::Request& request);

// Starts the server for the program's pages, before any window. On failure it logs why and answers
// nothing: the pages then have no media origin.
std::unique_ptr<platform::http::LoopbackServer> start_media_server(App& app);

}  // namespace vx::media
