#include "desktop/src/program/start_args.hpp"

#include <algorithm>
#include <array>

#include "desktop/src/app_windows/builder.hpp"
#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "desktop/src/config/config.hpp"

namespace vx::program {
namespace {

constexpr std::string_view kBackground = "--background";

bool studio_opens(const std::filesystem::path& file) {
    static constexpr std::array<std::string_view, 10> kExtensions{".png", ".jpg", ".jpeg", ".gif", ".webp",
                                                                  ".bmp", ".mp4", ".mov", ".webm", ".m4v"};
    auto extension = text::to_lower_ascii(file.extension().string());
    return std::find(kExtensions.begin(), kExtensions.end(), extension) != kExtensions.end();
}

}  // namespace

bool is_embedding_arg(std::string_view arg) {
    if (arg.size() != 10 || (arg.front() != '-' && arg.front() != '/')) return false;
    return text::to_lower_ascii(arg.substr(1)) == "embedding";
}

bool launched_in_background(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg == kBackground || is_embedding_arg(arg); });
}

std::optional<std::filesystem::path> openable_file(std::string_view arg, const std::filesystem::path& cwd) {
    if (arg.empty() || arg == kBackground || is_embedding_arg(arg)) return std::nullopt;
    std::filesystem::path path;
    if (arg.starts_with("file://")) {
        auto rest = arg.substr(7);
        if (rest.starts_with("localhost/")) rest.remove_prefix(9);
        if (!rest.starts_with('/')) return std::nullopt;
        auto decoded = text::percent_decode(rest);
        if (!decoded) return std::nullopt;
        path = *decoded;
    } else {
        path = std::filesystem::path(arg);
        if (path.is_relative()) path = cwd / path;
    }
    std::error_code error;
    auto canonical = std::filesystem::canonical(path, error);
    if (error || !std::filesystem::is_regular_file(canonical, error) || !studio_opens(canonical)) return std::nullopt;
    return canonical;
}

bool take_opened_files(App& app, const std::vector<std::string>& args, const std::filesystem::path& cwd) {
    auto opened = app.states().find<OpenedFiles>();
    auto scope = app.states().find<config::AssetScope>();
    if (!opened) return false;
    bool took = false;
    for (const auto& arg : args) {
        auto file = openable_file(arg, cwd);
        if (!file) continue;
        {
            std::lock_guard lock(opened->mutex);
            opened->files.push_back(*file);
        }
        if (scope) scope->allow_file(*file);
        took = true;
    }
    if (!took) return false;
    auto studio = app_windows::open_app_window(app, app_windows::WindowKind::studio, "studio", "opened=1");
    if (!studio) log::get("vestrolux_lib")->warn("open with: {}", studio.error().message);
    return true;
}

void on_second_instance(App& app, const platform::instance::SecondStart& start) {
    if (launched_in_background(start.args)) return;
    std::vector<std::string> rest(start.args.begin() + (start.args.empty() ? 0 : 1), start.args.end());
    if (take_opened_files(app, rest, start.cwd)) return;
    if (auto home = app_windows::open_app_window(app, app_windows::WindowKind::home, "home"); !home) {
        log::get("vestrolux_lib")->error("single-instance: {}", home.error().message);
    }
}

}  // namespace vx::program
