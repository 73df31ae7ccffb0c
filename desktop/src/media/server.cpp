#include "desktop/src/media/server.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "common/identity/identity.hpp"
#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/media/files.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/media/protocol.hpp"

namespace vx::media {
namespace {

platform::http::Response status_only(int status) { return platform::http::Response{.status = status}; }

// The file a path names, or the status that answers it.
std::expected<fs::path, int> target_of(App& app, std::string_view path) {
    auto kind = classify_request_path(path);
    if (const auto* wallpaper = std::get_if<WallpaperPath>(&kind)) {
        auto catalogue = app.states().find<WallpaperFiles>();
        if (!catalogue) return std::unexpected(503);
        auto file = catalogue->find_wallpaper(wallpaper->name);
        if (!file) return std::unexpected(400);
        return catalogue->folder() / *file;
    }
    auto dir = app.states().find<MediaDir>();
    if (!dir) return std::unexpected(503);
    auto resolved = resolve_media_path(*dir, std::get<MediaPath>(kind).name);
    if (!resolved) return std::unexpected(400);
    return *resolved;
}

platform::http::Response io_failure(std::string_view path, int error) {
    if (error == ENOENT || error == ENOTDIR) return status_only(404);
    log::get("vestrolux_lib::media_protocol")->warn("media protocol: {}: {}", path, error_text(error));
    return status_only(500);
}

std::expected<std::string_view, int> content_type(int fd, const fs::path& target) {
    if (auto known = content_type_by_extension(target.filename().native())) return *known;
    char first[12];
    for (;;) {
        const ssize_t got = ::pread(fd, first, sizeof first, 0);
        if (got >= 0) return sniff_content_type(std::string_view(first, static_cast<std::size_t>(got)));
        if (errno != EINTR) return std::unexpected(errno);
    }
}

}  // namespace

platform::http::Response serve_media_request(App& app, const platform::http::Request& request) {
    std::string_view path = request.path;
    while (path.starts_with('/')) path.remove_prefix(1);
    auto target = target_of(app, path);
    if (!target) return status_only(target.error());

    auto file = open_regular(*target);
    if (!file) return io_failure(path, file.error());
    struct stat info{};
    if (::fstat(file->get(), &info) != 0) return io_failure(path, errno);
    const auto length = static_cast<std::uint64_t>(info.st_size);
    auto type = content_type(file->get(), *target);
    if (!type) return io_failure(path, type.error());

    const auto plan = plan_range(request.header("range"), length);
    if (std::holds_alternative<Unsatisfiable>(plan)) {
        return platform::http::Response{.status = 416,
                                        .headers = {{"Content-Range", fmt::format("bytes */{}", length)}}};
    }
    const auto* range = std::get_if<ByteRange>(&plan);
    const std::uint64_t start = range ? range->start : 0;
    const std::uint64_t served = range ? range->end - range->start + 1 : length;

    platform::http::Response response{.status = range ? 206 : 200};
    response.headers = {
        {"Content-Type", std::string(*type)},
        {"Content-Length", std::to_string(served)},
        {"Accept-Ranges", "bytes"},
        // Only the program's own pages may read the answers.
        {"Access-Control-Allow-Origin", std::string(identity::kAppOrigin)},
        {"Access-Control-Expose-Headers", "content-range"},
    };
    if (range)
        response.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range->start, range->end, length));
    if (request.method != "HEAD" && served > 0) response.file.emplace(file->release(), start, served);
    return response;
}

std::unique_ptr<platform::http::LoopbackServer> start_media_server(App& app) {
    auto logger = log::get("vestrolux_lib::media");
    // Each connection holds a descriptor; the historical soft limit of 1,024 would leave little room for
    // the program's own files once the server is busy.
    platform::http::raise_descriptor_limit();
    platform::http::ServerOptions options{.allowed_origin = std::string(identity::kAppOrigin),
                                          .thread_name = "media-http"};
    auto started = platform::http::LoopbackServer::start(
        std::move(options),
        [&app](const platform::http::Request& request) { return serve_media_request(app, request); });
    if (!started) {
        logger->error("media server: could not start: {}", started.error());
        return nullptr;
    }
    // The base URL holds the server's secret; only the bare origin is written down.
    logger->info("media server: listening on {}", (*started)->origin());
    return std::move(*started);
}

}  // namespace vx::media
