#include "desktop/src/program/setup.hpp"

#include <functional>

#include "common/log/log.hpp"
#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/analytics/analytics.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/app_windows/kept_frames.hpp"
#include "desktop/src/appearance/wiring.hpp"
#include "desktop/src/bubble/bubble.hpp"
#include "desktop/src/compose/commands.hpp"
#include "desktop/src/config/config.hpp"
#include "desktop/src/edits/setup.hpp"
#include "desktop/src/exchange/exchange.hpp"
#include "desktop/src/exchange/masks.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/login_item/login_item.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/start_duties.hpp"
#include "desktop/src/media/thumbs.hpp"
#include "desktop/src/models/setup.hpp"
#include "desktop/src/notify/hooks.hpp"
#include "desktop/src/oauth/commands.hpp"
#include "desktop/src/program/ink_host.hpp"
#include "desktop/src/program/recording_host.hpp"
#include "desktop/src/program/run_events.hpp"
#include "desktop/src/program/speech_model.hpp"
#include "desktop/src/program/start_args.hpp"
#include "desktop/src/publish/state.hpp"
#include "desktop/src/scroll/commands.hpp"
#include "desktop/src/secrets/credential_vault.hpp"
#include "desktop/src/shortcuts/bindings.hpp"
#include "desktop/src/store/setup.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/subject/subject.hpp"
#include "desktop/src/transcribe/setup.hpp"
#include "desktop/src/tray/tray.hpp"
#include "desktop/src/updates/updates.hpp"
#include "desktop/src/video_encoder/commands.hpp"
#include "desktop/src/voice_over/commands.hpp"
#include "desktop/src/wallpapers/wallpapers.hpp"
#include "platform/pipe/pipe.hpp"

namespace vx::program {
namespace {

enum class OnFailure {
    fatal,   // the failure ends set-up
    logged,  // the step logs it and set-up goes on
};

struct SetupStep {
    std::string_view name;
    OnFailure on_failure;
    bool needs_windows;
    std::function<Result<void>(App&, const StartContext&)> run;
};

struct ExitStep {
    std::string_view name;
    std::function<void(App&)> run;
};

Result<void> first_window(App& app, const StartContext& start) {
    if (launched_in_background(start.args)) return {};
    return app_windows::open_app_window(app, app_windows::WindowKind::home, "home");
}

Result<void> usage_queue(App& app, const StartContext&) {
    auto store = app.states().find<store::Store>();
    const bool store_has_keys = store && !store::store_keys_with_prefix(*store, "").empty();
    analytics::load_analytics(app, app.paths().roaming, store_has_keys, config::package_info().version,
                              analytics::now_ms());
    return {};
}

Result<void> files_from_command_line(App& app, const StartContext& start) {
    if (start.cwd) exchange::take_opened_files(app, start.args, *start.cwd);
    return {};
}

// The pipe is named after the folder the program runs from, as `vestrolux-mcp` beside it names it.
Result<void> setup_assistant_bridge(App& app, const StartContext&) {
    auto exe = platform::pipe::own_executable();
    if (!exe) return std::unexpected(failure(FailureKind::io, "could not read the path of the running program"));
    ai_bridge::BridgeOptions options;
    options.install_folder = exe->parent_path();
    return ai_bridge::setup_bridge(app, std::move(options));
}

// In the order the program relies on: later steps use the states earlier ones registered.
const std::vector<SetupStep>& setup_steps() {
    static const std::vector<SetupStep> steps = {
        {"notification identity", OnFailure::logged, false,
         [](App& app, const StartContext&) -> Result<void> {
             notify::setup_notification_identity(app);
             return {};
         }},
        {"app folders", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return prepare_app_folders(app.paths()); }},
        {"settings store", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return store::setup_store(app, secrets::open_credential_vault); }},
        {"accent colour", OnFailure::logged, false,
         [](App& app, const StartContext&) { return appearance::setup_appearance(app); }},
        {"usage queue", OnFailure::logged, false, usage_queue},
        {"camera bubble", OnFailure::logged, false,
         [](App& app, const StartContext&) -> Result<void> {
             bubble::watch_capture_prefs(app);
             return {};
         }},
        {"edits database", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return edits::setup_edits(app); }},
        {"captures folder", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return media::setup_media_folder(app); }},
        {"wallpapers", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return wallpapers::setup_wallpapers(app); }},
        {"models", OnFailure::fatal, false,
         [](App& app, const StartContext&) -> Result<void> {
             VX_TRY_VOID(models::setup_models(app));
             // Subject masks lease and load the subject bundle through the same models.
             app.states().manage_if_absent<subject::SubjectModels>(
                 subject::masks_models(app.states().find<models::Models>()));
             // Transcriptions lease the speech bundle through them and run the speech model's steps.
             return transcribe::setup_transcription(app, speech_model_steps());
         }},
        {"thumbnails folder", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return media::setup_thumbs_folder(app); }},
        {"subject masks folder", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return exchange::setup_masks_folder(app); }},
        {"export folder", OnFailure::fatal, false,
         [](App& app, const StartContext&) -> Result<void> {
             VX_TRY_VOID(media::setup_export_folder(app));
             exchange::remove_export_leftovers(app);
             return {};
         }},
        {"scrolling-capture leftovers", OnFailure::logged, false,
         [](App& app, const StartContext&) -> Result<void> {
             scroll::remove_leftover_strips(app);
             return {};
         }},
        {"assistant bridge", OnFailure::fatal, false, setup_assistant_bridge},
        {"tray", OnFailure::fatal, true,
         [](App& app, const StartContext&) {
             return tray::build_tray_menu(app, {.quit = [&app] { request_program_exit(app, 0); }});
         }},
        // Before any command can arrive: the sweep repairs what the last run left before anyone reads it.
        {"publishing", OnFailure::fatal, false,
         [](App& app, const StartContext&) { return publish::setup_publishing(app); }},
        {"shortcuts", OnFailure::logged, false,
         [](App& app, const StartContext&) -> Result<void> {
             if (auto bindings = app.states().find<shortcuts::Bindings>()) shortcuts::setup_shortcuts(app, *bindings);
             return {};
         }},
        // Not in the command harness: its own path is not the program's.
        {"start at login", OnFailure::logged, true,
         [](App&, const StartContext&) -> Result<void> {
             login_item::sync_login_item();
             return {};
         }},
        {"first window", OnFailure::fatal, true, first_window},
        {"files from the command line", OnFailure::logged, true, files_from_command_line},
        {"share cleanup", OnFailure::logged, false,
         [](App& app, const StartContext&) -> Result<void> {
             media::spawn_share_cleanup(app);
             return {};
         }},
        {"update schedule", OnFailure::logged, false,
         [](App& app, const StartContext&) -> Result<void> {
             updates::start_update_schedule(app);
             return {};
         }},
    };
    return steps;
}

const std::vector<ExitStep>& exit_steps() {
    static const std::vector<ExitStep> steps = {
        // First: the transfer in flight is aborted and nothing more is recorded; the next start resumes it.
        {"publishing", [](App& app) { publish::stop_publishing(app); }},
        // Narration still recording is thrown away, never kept, before the recording is finished.
        {"voice-over", [](App& app) { voice_over::discard_voice_overs_at_exit(app); }},
        // The compose sessions before the encoder sessions: each holds one of its own.
        {"compose", [](App& app) { compose::close_sessions_at_exit(app); }},
        // An export's encoder ends with its page; each session's thread is joined.
        {"video encoder", [](App& app) { video_encoder::close_sessions_at_exit(app); }},
        // First, while the shortcuts and the pages are still there: a take ends in a plain file.
        {"recording", [](App& app) { recording::finish_recording_at_exit(app); }},
        // After the take, whose end closed the drawing layers: the held-key watchdog ends.
        {"ink", [](App& app) { stop_ink(app); }},
        {"assistant bridge", [](App& app) { ai_bridge::stop_bridge(app); }},
        {"update schedule", [](App& app) { updates::stop_update_schedule(app); }},
        // Each job stops at its next check and its thread is joined, ending its hold on the model files.
        {"transcriptions", [](App& app) { transcribe::stop_transcriptions(app); }},
        // A sign-in still waiting for the browser gives its port back and its thread is joined.
        {"sign-ins", [](App& app) { oauth::stop_sign_ins(app); }},
        // Each download stops within a second and deletes its .part before the process ends.
        {"downloads",
         [](App& app) {
             models::stop_model_downloads(app);
             wallpapers::stop_wallpaper_downloads(app);
         }},
        {"scrolling capture", [](App& app) { scroll::cancel_scroll_capture(app); }},
        // A window frame a saver still waits on is written while the store is open.
        {"window frames", [](App& app) { app_windows::stop_frame_savers(app); }},
        {"settings store", [](App& app) { store::close_registered_store(app); }},
        // A restart replaces this process in place: the server must know our grabs are gone first.
        {"shortcuts",
         [](App& app) {
             if (auto bindings = app.states().find<shortcuts::Bindings>()) bindings->service().release_all();
         }},
        {"tray", [](App& app) { tray::remove_tray_icon(app); }},
        // Last: when the kept update installs, the process ends or becomes the new program here.
        {"staged update", [](App& app) { updates::install_staged_update(app); }},
    };
    return steps;
}

}  // namespace

Result<void> setup_app(App& app, const StartContext& start) {
    auto logger = log::get("vestrolux_lib::setup");
    for (const auto& step : setup_steps()) {
        if (step.needs_windows && !start.with_windows) continue;
        logger->info("setup: {}", step.name);
        auto done = step.run(app, start);
        if (done) continue;
        if (step.on_failure == OnFailure::fatal) return done;
        logger->warn("setup: {} failed: {}", step.name, done.error().message);
    }
    logger->info("setup: done");
    return {};
}

void run_exit_sequence(App& app) {
    for (const auto& step : exit_steps()) step.run(app);
}

}  // namespace vx::program
