/*
 * Works out a take's sizes, bitrate, frame slots and finishing time from plain numbers, with no
 * state kept between calls. A surface goes through captured_size and then encoded_size, whose
 * result feeds average_bitrate and shown_area. The slot functions count in ticks of take time from
 * 0.
 */
#include "desktop/src/recording/take_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::recording {

namespace {

// Rounds to the nearest whole number, then down to an even one: 1081 gives 1080, and anything that
// ends below 3 gives 2.
std::uint32_t even_at_least_two(double length) {
    auto whole = static_cast<std::int64_t>(std::round(length));
    whole -= whole % 2;
    return whole < 3 ? 2 : static_cast<std::uint32_t>(whole);
}

}  // namespace

Rect logical_area(PixelBox box, double display_scale) {
    const double s = std::max(display_scale, 1.0);
    return {box.x / s, box.y / s, box.width / s, box.height / s};
}

Rect shown_area(PixelBox box, double display_scale, bool standard, PixelSize encoded) {
    auto area = logical_area(box, display_scale);
    if (standard && display_scale > 1) return area;  // scaled to the logical size as a whole
    // Only a difference of exactly one pixel is a cut edge; any other means the picture was scaled
    // and still shows the whole area. A box 1001 wide encoded at 1000 keeps 1000/1001 of its
    // width.
    if (box.width == encoded.width + 1) area.width = area.width * encoded.width / box.width;
    if (box.height == encoded.height + 1) area.height = area.height * encoded.height / box.height;
    return area;
}

PixelSize captured_size(PixelSize surface, bool standard, double display_scale) {
    PixelSize size{std::max(surface.width, 1u), std::max(surface.height, 1u)};
    if (!standard) return size;
    double s = std::max(display_scale, 1.0);
    if (s <= 1) return size;
    return {even_at_least_two(std::max(std::round(size.width / s), 2.0)),
            even_at_least_two(std::max(std::round(size.height / s), 2.0))};
}

double logged_scale(bool standard, double display_scale) { return standard ? std::max(display_scale, 1.0) : 1.0; }

PixelSize encoded_size(PixelSize captured) {
    double width = captured.width, height = captured.height;
    // One ratio for both lengths keeps the shape, and the 1.0 prevents enlarging: 5120 × 2880 gets
    // 0.8 and becomes 4096 × 2304.
    double r = std::min({4096.0 / width, 2304.0 / height, 1.0});
    return {even_at_least_two(std::min(std::round(width * r), 4096.0)),
            even_at_least_two(std::min(std::round(height * r), 2304.0))};
}

std::uint32_t average_bitrate(std::uint32_t fps, PixelSize encoded) {
    double bits = static_cast<double>(fps) * encoded.width * encoded.height * 0.1;
    // Clamped while still a double, because converting a value too large for 32 bits is undefined.
    return static_cast<std::uint32_t>(
        std::clamp(std::trunc(bits), 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

std::uint32_t take_fps(std::int64_t requested) {
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(requested, 1, 120));
}

std::int64_t frame_interval_ticks(std::uint32_t fps) { return 10'000'000 / std::max(fps, 1u); }

std::int64_t next_grid_slot(std::int64_t after, std::int64_t interval) {
    if (interval <= 0) return after + 1;
    if (after < 0) return 0;
    // Strictly after `after`, even when that lies on a slot: with interval 100, both 200 and 250
    // give 300.
    return (after / interval + 1) * interval;
}

std::int64_t missed_slots(std::int64_t since, std::int64_t taken, std::int64_t interval) {
    if (interval <= 0 || since < 0 || taken <= since) return 0;
    // With interval 100, since 150 and taken 420, slots 200 and 300 were missed: 4 - 1 - 1 = 2.
    // Neighbouring slots give 0, and the same slot would give -1 without the max.
    return std::max<std::int64_t>(taken / interval - since / interval - 1, 0);
}

std::chrono::milliseconds finishing_wait(std::chrono::steady_clock::duration take_length) {
    using namespace std::chrono;
    auto length = std::max(duration_cast<milliseconds>(take_length), milliseconds{0});
    // A 60 s take gets 60 s; the limit is reached at 19 minutes.
    return std::min(milliseconds{30'000} + length / 2, milliseconds{600'000});
}

}  // namespace vx::recording
