// The media server alone, for checks from outside with curl: serves <captures folder> (with an optional
// previous folder) and a wallpaper catalogue of "x.jpg" and "y2.jpg" in <wallpapers folder>. Prints its
// base URL on one line, then serves until stdin closes. With --no-states it registers nothing, so every
// request meets the server before set-up.
#include <unistd.h>

#include <iostream>
#include <string>

#include "common/log/log.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/media/server.hpp"

namespace {

class FixtureWallpapers final : public vx::media::WallpaperFiles {
public:
    explicit FixtureWallpapers(std::filesystem::path folder) : folder_(std::move(folder)) {}
    std::filesystem::path folder() const override { return folder_; }
    std::optional<std::string> find_wallpaper(std::string_view name) const override {
        if (name == "x.jpg" || name == "y2.jpg") return std::string(name);
        return std::nullopt;
    }

private:
    std::filesystem::path folder_;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    auto paths = vx::AppPaths::from_environment();
    vx::log::init({.folder = paths.logs, .file_stem = "vestrolux", .to_stdout = false});
    vx::App app(paths, 1);
    if (args.empty() || args[0] != "--no-states") {
        if (args.size() < 2) {
            std::cerr << "usage: media_host <captures> <wallpapers> [<previous>] | --no-states\n";
            return 2;
        }
        auto dir = std::make_shared<vx::media::MediaDir>(args[0], args[0]);
        if (args.size() > 2) dir->set_previous_media_folder(args[2]);
        app.states().manage(dir);
        app.states().manage<vx::media::WallpaperFiles>(std::make_shared<FixtureWallpapers>(args[1]));
    }
    auto server = vx::media::start_media_server(app);
    if (!server) return 1;
    std::cout << server->base_url() << '\n' << std::flush;
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
}
