#pragma once
// The numbers a take is set up with: the size it is recorded and encoded at, its bitrate and frame
// rate, and how long its finish may take. Pure, so the table tests pin them down.
#include <chrono>
#include <cstdint>

#include "common/geometry/geometry.hpp"

namespace vx::recording {

struct PixelSize {
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// A box on the desktop (the root window), in physical pixels.
struct PixelBox {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// The recorded area as the take's pointer telemetry tells positions against it: the box in logical
// units (the display's scale, below 1 counting as 1).
Rect logical_area(PixelBox box, double display_scale);
// The recorded area as the encoded picture shows it, in the same units: a capture one pixel longer
// than its even picture loses that last column or row rather than being scaled, so the area the
// pointer is told against loses it too. `encoded` is the picture's size.
Rect shown_area(PixelBox box, double display_scale, bool standard, PixelSize encoded);

// The captured size: at least 1 each; with `standard` and a display scale above 1, the logical
// size instead (even, at least 2).
PixelSize captured_size(PixelSize surface, bool standard, double display_scale);
// The scale the start's log line names: the display's (at least 1) with `standard`, else 1.
double logged_scale(bool standard, double display_scale);
// Fits the captured size into 4096 × 2304 without enlarging it, keeping both lengths even.
PixelSize encoded_size(PixelSize captured);
// fps × width × height × 0.1, truncated, limited to 32 bits.
std::uint32_t average_bitrate(std::uint32_t fps, PixelSize encoded);
// The request's rate with 0 raised to 1 and anything above 120 lowered to 120.
std::uint32_t take_fps(std::int64_t requested);
// One picture's slot in the frame-rate grid, in ticks (fps 0 counts as 1).
std::int64_t frame_interval_ticks(std::uint32_t fps);
// The first slot of the grid (multiples of `interval` from the take's start) after take time `after`.
std::int64_t next_grid_slot(std::int64_t after, std::int64_t interval);
// Slots a changing picture went without: a picture taken at `taken` serves its own slot; the slots
// between it and the slot of `since` (the later of the last picture and the last look that found no
// change) passed while the change waited.
std::int64_t missed_slots(std::int64_t since, std::int64_t taken, std::int64_t interval);
// How long the finish may take to write the file: 30 s plus half the take, at most 10 minutes.
std::chrono::milliseconds finishing_wait(std::chrono::steady_clock::duration take_length);

}  // namespace vx::recording
