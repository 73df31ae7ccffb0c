#include "desktop/src/program/run.hpp"

#include <iostream>
#include <variant>

#include "common/log/log.hpp"
#include "desktop/src/appearance/wiring.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/server.hpp"
#include "desktop/src/program/assembly.hpp"
#include "desktop/src/program/core_commands.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/program/setup.hpp"
#include "desktop/src/program/shell_embedder.hpp"
#include "desktop/src/program/shell_events.hpp"
#include "desktop/src/program/start_args.hpp"
#include "desktop/src/program/window_events.hpp"
#include "desktop/src/updates/updates.hpp"
#include "desktop/src/verified/verified.hpp"
#include "platform/instance/instance.hpp"
#include "platform/process/process.hpp"
#include "platform/shell/linux_shell.hpp"
#include "platform/xdg/xdg.hpp"

namespace vx::program {
namespace {

namespace instance = platform::instance;

// Names the socket folder and the socket, as the assistant pipe names its own.
constexpr std::string_view kProgram = "vestrolux";

std::optional<std::filesystem::path> current_folder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    if (error) return std::nullopt;
    return folder;
}

// Takes the first-instance lock, or hands this start to the program that holds it. The lock is in the
// data folder, so another user spoiling the socket folder can cost later starts their hand-over but
// never lets two runs share the data.
std::expected<instance::Claim, std::string> claim_first_start(const AppPaths& paths,
                                                              const std::vector<std::string>& args) {
    auto logger = log::get("vestrolux_lib");
    auto folder = platform::xdg::runtime_folder(kProgram, true);
    instance::Places places{
        .lock_file = paths.roaming / "instance.lock",
        .socket_folder = folder ? std::optional(folder->path) : std::nullopt,
        .socket_name = instance::socket_name(kProgram, paths.roaming),
    };
    auto cwd = current_folder();
    auto claim = instance::claim_or_hand_over(places, {args, cwd ? cwd->string() : std::string()});
    if (!claim || !std::holds_alternative<std::unique_ptr<instance::FirstInstance>>(*claim)) return claim;
    if (folder) {
        logger->info("single-instance: later starts are handed over in {} ({})", folder->path.string(),
                     platform::xdg::describe(folder->kind));
    } else {
        logger->warn("single-instance: no folder of this user alone to put the socket in; later starts will fail");
    }
    return claim;
}

}  // namespace

int run(int argc, char** argv, const RunOptions& options) {
    auto paths = AppPaths::from_environment();
    // Before anything is written there: the lock file, the log.
    if (auto prepared = prepare_app_folders(paths); !prepared) {
        std::cerr << "Failed to setup app: " << prepared.error().message << '\n';
        return 1;
    }
    log::init({.folder = paths.logs, .file_stem = "vestrolux"});
    auto logger = log::get("vestrolux_lib");
    std::vector<std::string> args(argv, argv + argc);

    auto claim = claim_first_start(paths, args);
    if (!claim) {
        std::cerr << "Vestrolux did not start: " << claim.error() << '\n';
        return 1;
    }
    if (std::holds_alternative<instance::HandedOver>(*claim)) return 0;
    auto first = std::move(std::get<std::unique_ptr<instance::FirstInstance>>(*claim));

    // Declared before the app, so that it outlives the app's pool, whose threads may still be emitting.
    std::optional<ShellEvents> events;
    App app(paths);
    register_states(app);
    if (options.update_server)
        app.state<updates::Updates>().use_server(*options.update_server, options.updater_key.value_or(""));
    if (options.update_server || options.models_manifest || options.wallpapers_catalogue)
        app.states().manage(std::make_shared<verified::TestSources>(
            verified::TestSources{options.update_server, options.models_manifest, options.wallpapers_catalogue}));
    if (options.publish) app.states().manage(std::make_shared<publish::PublishTestOptions>(*options.publish));
    if (options.bind_commands) options.bind_commands(app);
    else bind_commands(app);

    platform::shell::Options shell_options{.data_folder = paths.roaming / "webview",
                                           .cache_folder = paths.local / "webview",
                                           .mock_capture_devices = options.mock_capture_devices,
                                           .test_proxy = options.web_proxy};
    auto created = platform::shell::LinuxShell::create(std::move(shell_options), shell_embedder(app, options));
    if (!created) {
        std::cerr << "Vestrolux could not start: " << created.error().message << '\n';
        return 1;
    }
    auto window_shell = *created;
    app.states().manage<platform::shell::Shell>(window_shell);
    events.emplace(window_shell);
    app.set_event_sink(&*events);
    auto media_server = media::start_media_server(app);
    window_shell->set_media_origin(media_server ? std::optional(media_server->base_url()) : std::nullopt);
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
    first->serve([&app, weak = std::weak_ptr<platform::shell::Shell>(window_shell)](instance::SecondStart second) {
        auto shell = weak.lock();
        if (!shell) return;
        shell->post([&app, second = std::move(second)] { on_second_instance(app, second); });
    });

    int code = window_shell->run();
    app.state<RunState>().quitting = true;
    first->stop();
    logger->info("app: exiting with code {}", code);
    run_exit_sequence(app);
    window_shell->destroy_all();
    app.set_event_sink(nullptr);
    if (code == kRestartCode) {
        first.reset();
        logger->error("app: could not start again: {}", platform::process::restart_self(args));
        return 1;
    }
    return code;
}

}  // namespace vx::program
