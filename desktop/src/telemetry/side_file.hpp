#pragma once
// The telemetry side file "<name>.telemetry.json" beside a take: pointer moves, clicks, wheel
// turns and key presses in take milliseconds, the recorded area's viewport, and the ink marks drawn
// over the take. Its bytes are a fixed format the studio reads: one object, no whitespace, members
// in a fixed order, numbers in fixed forms.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "common/result/result.hpp"

namespace vx::telemetry {

enum class EventKind : std::uint8_t { move, click, scroll, key };
enum class EventOrigin : std::uint8_t { observed, first_position, hint };

struct TelemetryEvent {
    std::uint64_t t = 0;  // take milliseconds
    float x = 0, y = 0;   // relative to the recorded area, logical pixels; unused for keys
    EventKind kind = EventKind::move;
    EventOrigin origin = EventOrigin::observed;
    bool ink = false;
    friend bool operator==(const TelemetryEvent&, const TelemetryEvent&) = default;
};

struct PointerHint {
    std::uint64_t t = 0;
    float x = 0, y = 0;
    bool click = false;
};

struct InkPoint {
    float x = 0, y = 0;
};

struct InkMark {
    std::vector<InkPoint> points;
    std::string color, tool;
    std::uint64_t start_ms = 0, end_ms = 0;
    double thickness = 0;
};

struct AreaSize {
    double width = 0, height = 0;
};

// The recorded events with the retained hints merged in (moves eased from the last known position
// towards each hint), sorted by time. Without hints: the events as they are.
std::vector<TelemetryEvent> assemble_events(std::vector<TelemetryEvent> events, const std::vector<PointerHint>& hints,
                                            AreaSize area);

struct SideFile {
    bool keyboard_captured = false;
    std::vector<TelemetryEvent> events;
    double device_pixel_ratio = 1;
    AreaSize area;
    std::vector<InkMark> marks;
};

// The file's exact bytes.
std::string side_file_text(const SideFile& file);

// Writes "<path>.partial" and renames it to `path`; the partial file stays on a failure (kind `io`).
Result<void> write_side_file(const std::filesystem::path& path, const SideFile& file);

}  // namespace vx::telemetry
