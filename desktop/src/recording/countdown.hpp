#pragma once
// The countdown before a take: where its window goes, the query its page reads, and the tick sound
// played for its three numbers. Pure parts; the window, the events and the sound stream live in
// the start flow.
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/geometry/geometry.hpp"

namespace vx::recording {

inline constexpr int k_countdown_numbers = 3;
inline constexpr int k_countdown_tick_ms = 1000;
inline constexpr double k_countdown_window_size = 260;

// The area the countdown is centred over for a display or window target: the target's frame, or
// for a display with a region, that region placed on the display. Nothing without a frame.
std::optional<Rect> countdown_area(const std::optional<Rect>& target_frame, const std::optional<Rect>& region,
                                   bool is_display);
// The window's left and top edges, centred on the display that holds the area's centre (else the
// first display, else the area itself). Nothing without an area.
std::optional<Point> countdown_position(std::span<const Rect> displays, const std::optional<Rect>& area);
// For a camera-only take: the display under the camera window's centre (else the first display).
// Nothing without displays.
std::optional<Point> camera_countdown_position(std::span<const Rect> displays,
                                               const std::optional<Point>& camera_centre);
// "n=3&tickMs=1000", then "&x=…&y=…&w=260&h=260" when a position is known.
std::string countdown_query(const std::optional<Point>& position);
// The shortest text that reads back as the same double, without a fraction when whole.
std::string shortest_number(double value);

// The tick: 60 ms of mono float at 48 kHz, a 1 ms linear attack, a 12 ms exponential decay, a
// 1.8 kHz tone with its octave, peak gain 0.35.
inline constexpr int k_tick_rate = 48'000;
inline constexpr std::size_t k_tick_samples = 2'880;
inline constexpr std::size_t k_tick_buffer_frames = 98'880;  // the third tick ends 2.06 s in
std::vector<float> tick_shape();
// Interleaved stereo: the shape in both channels at 0 s, 1 s and 2 s, silence elsewhere.
std::vector<float> tick_buffer();

}  // namespace vx::recording
