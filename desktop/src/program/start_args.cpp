/*
 * Decides whether a start keeps its windows closed, and routes a second start: a background switch
 * ends it, then files are tried, and the home window opens only if none were taken.
 */
#include "desktop/src/program/start_args.hpp"

#include <algorithm>
#include <array>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/exchange/picked.hpp"

namespace vx::program {
namespace {

constexpr std::string_view kBackground = "--background";

}  // namespace

bool is_embedding_arg(std::string_view arg) {
    // Ten characters are the prefix plus the nine letters of `embedding`; checking the size first
    // also keeps front() off an empty argument.
    if (arg.size() != 10 || (arg.front() != '-' && arg.front() != '/')) return false;
    return text::to_lower_ascii(arg.substr(1)) == "embedding";
}

bool launched_in_background(const std::vector<std::string>& args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return arg == kBackground || is_embedding_arg(arg); });
}

void on_second_instance(App& app, const platform::instance::SecondStart& start) {
    if (launched_in_background(start.args)) return;
    // The first argument is left out of the file search; for an empty list the offset is 0,
    // keeping the range valid.
    std::vector<std::string> rest(start.args.begin() + (start.args.empty() ? 0 : 1), start.args.end());
    if (exchange::take_opened_files(app, rest, start.cwd)) return;
    if (auto home = app_windows::open_app_window(app, app_windows::WindowKind::home, "home"); !home) {
        log::get("vestrolux_lib")->error("single-instance: {}", home.error().message);
    }
}

}  // namespace vx::program
