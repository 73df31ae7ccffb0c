#include "desktop/src/sound/commands.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>
#include <asio/post.hpp>

#include "desktop/src/sound/mic_meter.hpp"
#include "platform/audio/capture.hpp"

namespace vx::sound {

namespace {

constexpr auto k_device_deadline = std::chrono::seconds(5);

Json reading_json(const MicReading& reading) {
    Json answer = Json::object();
    answer["level"] = float_for_json(reading.level);
    answer["peak"] = float_for_json(reading.peak);
    return answer;
}

Outcome mic_meter_start(Invocation& in, MicMeter& meters) {
    VX_TRY_VOID(meters.start(in.label(), in.optional_text("deviceId")));
    return Json(nullptr);
}

Outcome mic_meter_level(Invocation& in, MicMeter& meters) {
    auto reading = meters.level(in.label());
    if (!reading) return Json(nullptr);
    return reading_json(*reading);
}

Outcome mic_meter_stop(Invocation& in, MicMeter& meters) {
    meters.stop(in.label());
    return Json(nullptr);
}

Outcome mic_input_volume(Invocation& in) {
    auto level = platform::audio::read_input_volume(in.optional_text("deviceId"), k_device_deadline);
    if (!level || !std::isfinite(*level)) return Json(nullptr);
    return Json(float_for_json(*level));
}

Outcome mic_input_volume_set(Invocation& in) {
    auto device = in.optional_text("deviceId");
    auto volume = static_cast<float>(in.number("volume"));
    if (!std::isfinite(volume)) return std::unexpected(failure(FailureKind::invalid, "volume is not a number"));
    volume = std::clamp(volume, 0.0f, 1.0f);
    auto written = platform::audio::write_input_volume(device, volume, k_device_deadline);
    if (written) return Json(nullptr);
    if (written.error().refusal == platform::audio::VolumeRefusal::not_connected)
        return std::unexpected(failure(FailureKind::invalid, "that microphone is not connected"));
    return std::unexpected(failure(FailureKind::capture,
                                   fmt::format("PulseAudio refused the microphone volume ({})", written.error().text)));
}

}  // namespace

double float_for_json(float value) {
    char text[32];
    auto [end, error] = std::to_chars(text, text + sizeof text - 1, value);
    if (error != std::errc{}) return value;
    *end = '\0';
    return std::strtod(text, nullptr);
}

void register_sound_states(App& app) { app.states().manage(std::make_shared<MicMeter>()); }

void on_window_destroyed(App& app, const std::string& label) {
    if (label != "home" && label != "recorder") return;
    auto meters = app.states().find<MicMeter>();
    if (!meters) return;
    asio::post(app.pool(), [meters, label] { meters->stop(label); });
}

void bind_sound_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("mic_meter_start", with_state<MicMeter>("micMeter", mic_meter_start));
    commands.bind("mic_meter_level", with_state<MicMeter>("micMeter", mic_meter_level));
    commands.bind("mic_meter_stop", with_state<MicMeter>("micMeter", mic_meter_stop));
    commands.bind("mic_input_volume", mic_input_volume);
    commands.bind("mic_input_volume_set", mic_input_volume_set);
}

}  // namespace vx::sound
