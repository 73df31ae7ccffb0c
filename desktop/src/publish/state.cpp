/*
 * Brings publishing up at program start and keeps it reachable through the app's managed states.
 * The set-up goes folder, database, sweep, engine, registration, and a step that fails returns
 * before `PublishState` is registered; a failed sweep is logged and passed over. Registered test
 * options replace origins, timeouts, engine settings or the whole target list, and what they leave
 * unset keeps its built-in value. The stop and the two studio hooks look the state up at each call
 * and do nothing when it is absent. Both hooks work on its `rendering` flag: one reads it, the
 * other clears it.
 */
#include "desktop/src/publish/state.hpp"

#include <sys/stat.h>

#include <array>
#include <charconv>
#include <mutex>
#include <system_error>

#include "common/log/log.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/facebook_graph.hpp"
#include "desktop/src/publish/facebook_video.hpp"
#include "desktop/src/publish/sweep.hpp"
#include "desktop/src/publish/youtube_target.hpp"

namespace vx::publish {
namespace {

constexpr std::string_view kFolderName = "publish";

// The first set-up of the process fixes it; finished jobs before it are not the tray's news.
std::int64_t publishing_started_at() {
    // A function-local static is initialised once, so a second set-up in the same process gets the
    // first one's time. `setup_publishing` calls this before its other work, so a job that
    // finishes after that moment is not older than the mark.
    static const std::int64_t fixed = system_wall_ms();
    return fixed;
}

Result<std::filesystem::path> make_publish_folder(const App& app) {
    auto folder = app.paths().roaming / kFolderName;
    std::error_code error;
    // An existing folder is no error here. The chmod then runs at each start, which also narrows a
    // folder that was made earlier with wider rights.
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected(failure(FailureKind::io, error.message()));
    // `errno` is read straight after the failed call, before another library call can change it.
    if (::chmod(folder.c_str(), 0700) != 0) return std::unexpected(os_failure(errno));
    return folder;
}

void sweep_and_log(PublishDb& db) {
    auto logger = log::get(kCommandsLogTarget);
    auto swept = launch_sweep(db);
    // The failure stops here: publishing still starts with the rows and files as the sweep left
    // them.
    if (!swept) {
        logger->error("publish: launch sweep failed: {}", swept.error().message);
        return;
    }
    if (swept->any()) logger->info("publish: launch sweep {}", swept_text(*swept));
}

// Plain http is allowed only to the loopback origins a test program gave.
std::vector<std::string> loopback_origins(const PublishTestOptions& options) {
    std::vector<std::string> origins;
    for (const auto* origin :
         {&options.youtube_api_origin, &options.token_url, &options.graph_origin, &options.graph_video_origin}) {
        if (*origin && origin->value().starts_with("http://127.0.0.1:")) origins.push_back(**origin);
    }
    return origins;
}

std::shared_ptr<const platform::http::Session> make_client(const PublishTestOptions& options) {
    platform::http::SessionOptions settings;
    if (options.connect_timeout) settings.connect = *options.connect_timeout;
    // One test value sets both limits, so neither keeps a default that differs from it.
    if (options.total_timeout) {
        settings.total = *options.total_timeout;
        settings.longest = *options.total_timeout;
    }
    settings.ca_file = options.ca_file;
    settings.loopback_origins = loopback_origins(options);
    return std::make_shared<const platform::http::Session>(std::move(settings));
}

// YouTube first, then Facebook: the engine takes the first target with a YouTube API for tokens.
Targets platform_targets(const PublishTestOptions& options) {
    // The targets are move-only objects owned by this list, hence one push for each in place of an
    // initialiser list.
    Targets targets;
    targets.push_back(
        std::make_unique<YouTubeTarget>(YouTubeApi(options.youtube_api_origin.value_or(std::string(kYouTubeApiOrigin)),
                                                   options.token_url.value_or(std::string(kGoogleTokenUrl)))));
    targets.push_back(
        std::make_unique<FacebookTarget>(options.graph_origin.value_or(std::string(kGraphOrigin)),
                                         options.graph_video_origin.value_or(std::string(kGraphVideoOrigin))));
    return targets;
}

// Copies just the values a test gave; the rest stay as `EngineSettings` initialises them.
EngineSettings engine_settings(const PublishTestOptions& options) {
    EngineSettings settings;
    if (options.chunk_size) settings.chunk_size = *options.chunk_size;
    if (options.retry_base) settings.retry_base = *options.retry_base;
    if (options.retry_max) settings.retry_max = *options.retry_max;
    if (options.poll_unit) settings.poll_unit = *options.poll_unit;
    return settings;
}

std::vector<tray::UploadTargetRow> tray_rows() {
    std::vector<tray::UploadTargetRow> rows;
    for (const auto& info : target_infos()) {
        tray::UploadTargetRow row{.id = std::string(info.id),
                                  .label = std::string(info.label),
                                  .open_label = std::string(info.open_label),
                                  .view_link = info.view_link,
                                  .scheduled_link = nullptr};
        // YouTube's table row has a null function here, so its tray row keeps the null link;
        // Facebook's gets its function.
        if (info.scheduled_link) row.scheduled_link = info.scheduled_link;
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

Result<void> setup_publishing(App& app) {
    const auto started_at = publishing_started_at();
    const auto test_options = app.states().find<PublishTestOptions>();
    // A copy with defaults stands in when no options are registered, so the code below needs no
    // null checks.
    const PublishTestOptions options = test_options ? *test_options : PublishTestOptions{};

    const auto folder = VX_TRY(make_publish_folder(app));
    auto db = VX_TRY(open_publish_db(folder));
    // Must run before the active jobs are read and before the engine exists. The sweep rewrites
    // job states and deletes rows, and would otherwise change jobs the engine may already be
    // working on.
    sweep_and_log(*db);

    EngineParts parts;
    // A test's own target list takes the place of both platforms; the origin options then no
    // longer choose a target's address, though the loopback ones still reach the client.
    parts.targets = options.targets ? options.targets() : platform_targets(options);
    parts.settings = engine_settings(options);
    // The engine and this function share the database object, which is still needed for the query
    // below.
    parts.db = db;
    parts.accounts = make_store_accounts(app);
    parts.sink = make_signal_sink(app);
    parts.client = make_client(options);
    auto engine = std::make_shared<PublishEngine>(std::move(parts));

    // Read after the sweep, so uploads it moved to waiting for the network are seen in their new
    // state. A failure here returns with nothing registered.
    const auto active = VX_TRY(active_jobs(*db));
    auto state = std::make_shared<PublishState>();
    state->engine = engine;
    app.states().manage_if_absent(make_uploads_seam(tray_rows(), started_at));
    app.states().manage(state);
    // Comes after the registration, so `PublishState` can already be found when the engine starts
    // on leftover jobs. With no active job the engine is not woken.
    if (!active.empty()) wake_engine(*engine);
    return {};
}

void stop_publishing(App& app) {
    // After a failed set-up there is no state and so nothing to stop.
    if (auto state = app.states().find<PublishState>()) stop_engine(*state->engine);
}

bool hold_studio_close(App& app, std::string_view label) {
    if (label != "studio") return false;
    auto state = app.states().find<PublishState>();
    // Relaxed order is enough because the flag stands alone: no other data is read on the strength
    // of it.
    if (!state || !state->rendering.load(std::memory_order_relaxed)) return false;
    // The page has to be told, because the held close leaves the window open with no other sign
    // from here.
    app.emit_to("studio", "publish://close-requested", nullptr);
    return true;
}

void studio_page_loading(App& app, std::string_view label) {
    if (label != "studio") return;
    // Without this reset, a page reloaded in the middle of a render would leave the flag set, and
    // `hold_studio_close` would go on holding closes for a render that no longer exists.
    if (auto state = app.states().find<PublishState>()) state->rendering.store(false, std::memory_order_relaxed);
}

}  // namespace vx::publish
