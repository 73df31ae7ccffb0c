/*
 * Connects the page's start and stop commands to the shared `Takes` state and turns its results
 * into JSON. A take can also end without a command: the recorder reports a lost microphone through
 * the notice built here, and a destroyed studio window or the program's exit discards what is
 * recording.
 */
#include "desktop/src/voice_over/commands.hpp"

#include <spdlog/spdlog.h>
#include <asio/post.hpp>

#include "common/log/log.hpp"
#include "desktop/src/media/names.hpp"
#include "desktop/src/voice_over/takes.hpp"

namespace vx::voice_over {

namespace {

constexpr std::string_view k_device_lost = "device-lost";

// Tells the window that its take ended by itself; the take stays until the page stops it.
std::function<void()> ended_notice(App& app, std::string label) {
    return [&app, label = std::move(label)] {
        log::get("vestrolux_lib::capture::voice_over")
            ->info("voice-over: the take in {} ended by itself ({})", label, k_device_lost);
        nlohmann::json payload;
        payload["reason"] = k_device_lost;
        app.emit_to(label, "voice-over://ended", payload);
    };
}

Outcome voice_over_start(Invocation& in, Takes& takes) {
    auto media = in.app().states().find<media::MediaDir>();
    if (!media) return std::unexpected(unmanaged_state(in, "media"));
    const auto started = VX_TRY(takes.start(in.label(), media->current_media_folder(), in.text("filename"),
                                            in.optional_text("deviceId"), ended_notice(in.app(), in.label())));
    Json answer = Json::object();
    answer["startedAtMs"] = started;
    return answer;
}

Outcome voice_over_stop(Invocation& in, Takes& takes) {
    const auto stopped = VX_TRY(takes.stop(in.label(), in.boolean("keep")));
    // A take that was thrown away has no length to report, so the page gets null.
    if (!stopped) return Json(nullptr);
    Json answer = Json::object();
    answer["durationMs"] = stopped->duration_ms;
    answer["leadMs"] = stopped->lead_ms;
    return answer;
}

}  // namespace

void register_voice_over_states(App& app) { app.states().manage(std::make_shared<Takes>()); }

void bind_voice_over_commands(App& app) {
    app.commands().bind("voice_over_start", with_state<Takes>("takes", voice_over_start));
    app.commands().bind("voice_over_stop", with_state<Takes>("takes", voice_over_stop));
}

void on_window_destroyed(App& app, const std::string& label) {
    if (label != "studio") return;
    auto takes = app.states().find<Takes>();
    if (!takes) return;
    // Stopping can wait for the recorder to close its file, so it is kept off the calling thread;
    // the captured pointer keeps `Takes` alive until then.
    asio::post(app.pool(), [takes, label] { takes->stop_window(label); });
}

void discard_voice_overs_at_exit(App& app) {
    auto takes = app.states().find<Takes>();
    if (!takes) return;
    // `labels()` returns a copy, so the loop can go on while `stop_window` erases slots. Takes
    // still opening are skipped here and left to `end_threads`.
    for (const auto& label : takes->labels()) takes->stop_window(label);
    takes->end_threads();
}

}  // namespace vx::voice_over
