#pragma once
// What pages name when they capture: a target (display, area of a display, window or camera), a
// rectangle, and a recording request, with their strict readers.
//
// Readers work on the JSON text itself, so a field given twice is refused instead of silently taking
// one of the values. Each record is read from an object (unknown keys skipped) or from an array of
// its fields in order; failure texts are the reader's own ("missing field `kind`", "invalid length 3,
// expected struct Rect with 4 elements"), followed by where in the text it stopped.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "common/geometry/geometry.hpp"
#include "desktop/src/capture/overlay_query.hpp"
#include "desktop/src/core/dispatch.hpp"

namespace vx::capture {

enum class TargetKind { display, window, camera };

std::string_view kind_text(TargetKind kind);

struct TargetRef {
    TargetKind kind = TargetKind::display;
    std::uint32_t id = 0;
    std::optional<Rect> region;  // display targets only; logical units from the display's top-left corner
    bool includeOwnWindows = false;
    friend bool operator==(const TargetRef&, const TargetRef&) = default;
};

struct RecordingRequest {
    std::string id;
    TargetRef target;
    std::uint32_t fps = 60;
    bool microphone = false;
    std::optional<std::string> microphoneId;
    bool systemAudio = false;
    bool showsCursor = true;
    bool telemetry = true;
    bool keyboardTiming = false;
    bool standard = false;
    friend bool operator==(const RecordingRequest&, const RecordingRequest&) = default;
};

std::expected<TargetKind, std::string> read_target_kind(std::string_view json);
std::expected<Rect, std::string> read_rect(std::string_view json);
std::expected<TargetRef, std::string> read_target_ref(std::string_view json);
std::expected<RecordingRequest, std::string> read_recording_request(std::string_view json);

// One display an overlay window covers: `name` is the record's name in failures ("struct RegionDisplay").
std::expected<OverlayDisplay, std::string> read_overlay_display(std::string_view json, std::string_view name);
// A JSON integer from 0 to 4294967295.
std::expected<std::uint32_t, std::string> read_u32_value(std::string_view json);

// {"x", "y", "width", "height"}, in this order.
Json rect_json(const Rect& rect);

// A point as {"x", "y"} or [x, y], in logical units.
std::expected<Point, std::string> read_cursor_location(std::string_view json);

// A record argument of a command, or the shell's argument failure naming it.
std::expected<TargetRef, ShellRejection> target_arg(const Invocation& in);
std::expected<RecordingRequest, ShellRejection> request_arg(const Invocation& in);
std::expected<Point, ShellRejection> point_arg(const Invocation& in);
std::expected<Rect, ShellRejection> rect_arg(const Invocation& in, std::string_view key);

}  // namespace vx::capture
