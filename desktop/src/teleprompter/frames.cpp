#include "desktop/src/teleprompter/frames.hpp"

#include <map>

#include <nlohmann/json.hpp>

#include "desktop/src/app_windows/frames.hpp"
#include "desktop/src/app_windows/kinds.hpp"

namespace vx::teleprompter {

Rect logical_frame(const platform::shell::WindowFrame& measured) {
    const double scale = measured.scale;
    return {measured.outer_position.x / scale, measured.outer_position.y / scale, measured.outer_size.width / scale,
            measured.outer_size.height / scale};
}

std::optional<std::string> frames_batch(std::string_view stored, const std::vector<app_windows::MonitorInfo>& monitors,
                                        Rect frame) {
    auto holder = app_windows::monitor_holding(monitors, frame.centre());
    if (!holder) return std::nullopt;
    // The window builder reads the map back; what it cannot read is left out, so the map never carries
    // a frame nobody would place a window by.
    std::map<std::string, Rect> frames = app_windows::teleprompter_frames(stored);
    frames.insert_or_assign(monitors[*holder].name, frame);
    // Members in the order x, y, width, height; monitors in ascending byte order (the std::map's). A
    // non-finite number is written as null by the JSON writer.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [name, f] : frames)
        map[name] = nlohmann::ordered_json{{"x", f.x}, {"y", f.y}, {"width", f.width}, {"height", f.height}};
    nlohmann::ordered_json batch;
    batch[std::string(app_windows::kTeleprompterKey)] = std::move(map);
    return batch.dump();
}

}  // namespace vx::teleprompter
