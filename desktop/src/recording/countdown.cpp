/*
 * Works out where the countdown window goes and what its tick sounds like. A target's frame and
 * region become an area, the area's centre picks a display, and the window's corner on that
 * display goes into the page's query. Separately, one synthesised tick is copied to each second of
 * a stereo buffer. The functions share no state, so call order matters only where one's result
 * feeds another.
 */
#include "desktop/src/recording/countdown.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace vx::recording {

namespace {

Point centred_on(const Rect& chosen) {
    // Half is 130, so a 1920 by 1080 display at 0,0 gives 830,410.
    double half = k_countdown_window_size / 2;
    return {chosen.x + chosen.width * 0.5 - half, chosen.y + chosen.height * 0.5 - half};
}

const Rect* display_holding(std::span<const Rect> displays, Point point) {
    auto found = std::ranges::find_if(displays, [&](const Rect& display) { return display.contains(point); });
    if (found != displays.end()) return &*found;
    // Null comes back only for an empty list, which is why a caller that has ruled that out may
    // dereference the result.
    return displays.empty() ? nullptr : &displays.front();
}

}  // namespace

std::optional<Rect> countdown_area(const std::optional<Rect>& target_frame, const std::optional<Rect>& region,
                                   bool is_display) {
    if (!target_frame) return std::nullopt;
    if (!is_display || !region) return target_frame;
    // The region counts from the display's own corner: x 100 on a display at 1920 becomes 2020.
    return Rect{region->x + target_frame->x, region->y + target_frame->y, region->width, region->height};
}

std::optional<Point> countdown_position(std::span<const Rect> displays, const std::optional<Rect>& area) {
    if (!area) return std::nullopt;
    Point centre{area->x + area->width * 0.5, area->y + area->height * 0.5};
    const Rect* chosen = display_holding(displays, centre);
    return centred_on(chosen ? *chosen : *area);
}

std::optional<Point> camera_countdown_position(std::span<const Rect> displays,
                                               const std::optional<Point>& camera_centre) {
    if (displays.empty()) return std::nullopt;
    const Rect* chosen = camera_centre ? display_holding(displays, *camera_centre) : &displays.front();
    return centred_on(*chosen);
}

std::string shortest_number(double value) {
    char text[32];
    // std::to_chars ignores the locale, so the decimal mark in the query is always a point.
    auto [end, error] = std::to_chars(std::begin(text), std::end(text), value);
    if (error != std::errc{}) return "0";
    return std::string(text, end);
}

std::string countdown_query(const std::optional<Point>& position) {
    auto query = fmt::format("n={}&tickMs={}", k_countdown_numbers, k_countdown_tick_ms);
    if (!position) return query;
    return query + fmt::format("&x={}&y={}&w={}&h={}", shortest_number(position->x), shortest_number(position->y),
                               shortest_number(k_countdown_window_size), shortest_number(k_countdown_window_size));
}

std::vector<float> tick_shape() {
    // The two angular frequencies are 2π × 1800 Hz and 2π × 3600 Hz as single-precision values, so
    // the samples come out the same on every build.
    constexpr float k_tone = 11309.7333984375f;
    constexpr float k_octave = 22619.466796875f;
    std::vector<float> shape(k_tick_samples);
    for (std::size_t n = 0; n < shape.size(); ++n) {
        float t = static_cast<float>(n) / static_cast<float>(k_tick_rate);
        float attack = std::min(t / 0.001f, 1.0f);
        // After 60 ms this is down to e^-5, about 0.007, so cutting the shape there makes no
        // audible click.
        float decay = std::exp(t / -0.012f);
        shape[n] = attack * 0.35f * decay * (0.7f * std::sin(k_tone * t) + 0.3f * std::sin(k_octave * t));
    }
    return shape;
}

std::vector<float> tick_buffer() {
    auto shape = tick_shape();
    // The last tick starts at frame 96,000 and ends exactly at 98,880; more numbers or a longer
    // shape would write past the end unless k_tick_buffer_frames grows too.
    std::vector<float> buffer(k_tick_buffer_frames * 2, 0.0f);
    for (std::size_t second = 0; second < k_countdown_numbers; ++second) {
        std::size_t first_frame = second * k_tick_rate;
        for (std::size_t n = 0; n < shape.size(); ++n) {
            buffer[(first_frame + n) * 2] = shape[n];
            buffer[(first_frame + n) * 2 + 1] = shape[n];
        }
    }
    return buffer;
}

}  // namespace vx::recording
