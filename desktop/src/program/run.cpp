#include "desktop/src/program/run.hpp"

#include <unistd.h>

#include <iostream>
#include <variant>

#include "desktop/src/appearance/wiring.hpp"
#include "common/log/log.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/program/assembly.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/program/setup.hpp"
#include "desktop/src/program/shell_embedder.hpp"
#include "desktop/src/program/shell_events.hpp"
#include "desktop/src/program/start_args.hpp"
#include "desktop/src/program/window_events.hpp"
#include "platform/shell/linux_shell.hpp"
#include "platform/shell/single_instance.hpp"

namespace vx {
namespace {

std::optional<std::filesystem::path> current_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return folder;
}

enum class Instance { first, handed_over, failed };

// Claims the first-instance lock, or hands this start to the program that holds it.
Instance claim_or_hand_over(const AppPaths& paths, const std::vector<std::string>& args,
                            std::unique_ptr<shell::InstanceServer>& server) {
    auto logger = log::get("vestrolux_lib");
    auto folder = shell::user_runtime_folder();
    if (!folder) {
        logger->warn("single-instance: {}; starting without it", folder.error());
        return Instance::first;
    }
    auto name = shell::instance_name(paths.roaming);
    auto claimed = shell::claim_instance(*folder, name);
    if (claimed) {
        server = std::move(*claimed);
        return Instance::first;
    }
    if (const auto* problem = std::get_if<std::string>(&claimed.error())) {
        logger->warn("single-instance: {}; starting without it", *problem);
        return Instance::first;
    }
    auto cwd = current_folder();
    auto handed = shell::hand_to_first(*folder, name, {args, cwd ? cwd->string() : std::string()});
    if (handed) return Instance::handed_over;
    std::cerr << "Vestrolux is already running and did not take this start: " << handed.error() << '\n';
    return Instance::failed;
}

}  // namespace

int run(int argc, char** argv, const RunOptions& options) {
    auto paths = AppPaths::from_environment();
    log::init({.folder = paths.logs, .file_stem = "vestrolux"});
    auto logger = log::get("vestrolux_lib");
    std::vector<std::string> args(argv, argv + argc);

    std::unique_ptr<shell::InstanceServer> instance;
    switch (claim_or_hand_over(paths, args, instance)) {
        case Instance::handed_over: return 0;
        case Instance::failed: return 1;
        case Instance::first: break;
    }

    // Declared before the app, so that it outlives the app's pool, whose threads may still be emitting.
    std::optional<ShellEvents> events;
    App app(paths);
    register_states(app);
    if (options.bind_commands) options.bind_commands(app);
    else bind_commands(app);

    platform::shell::Options shell_options{.data_folder = paths.roaming / "webview", .cache_folder = paths.local / "webview"};
    auto created = platform::shell::LinuxShell::create(std::move(shell_options), shell_embedder(app, options));
    if (!created) {
        std::cerr << "Vestrolux could not start: " << created.error().message << '\n';
        return 1;
    }
    auto window_shell = *created;
    app.states().manage<platform::shell::Shell>(window_shell);
    events.emplace(window_shell);
    app.set_event_sink(&*events);
    // The desktop's accent can be read only now that the display is open.
    appearance::start_following_system_accent(app);

    std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
    StartContext start{.args = rest, .cwd = current_folder(), .with_windows = true};
    if (auto ready = setup_app(app, start); !ready) {
        std::cerr << "Failed to setup app: " << ready.error().message << '\n';
        window_shell->destroy_all();
        return 1;
    }
    if (options.after_setup) options.after_setup(app);
    if (instance) {
        instance->start([&app, weak = std::weak_ptr<platform::shell::Shell>(window_shell)](shell::SecondStart second) {
            auto shell = weak.lock();
            if (!shell) return;
            shell->post([&app, second = std::move(second)] { on_second_instance(app, second); });
        });
    }

    int code = window_shell->run();
    quitting = true;
    if (instance) instance->stop();
    logger->info("app: exiting with code {}", code);
    run_exit_sequence(app);
    window_shell->destroy_all();
    app.set_event_sink(nullptr);
    if (code == kRestartCode) {
        instance.reset();
        ::execv("/proc/self/exe", argv);
        logger->error("app: could not start again: {}", std::strerror(errno));
        return 1;
    }
    return code;
}

}  // namespace vx
