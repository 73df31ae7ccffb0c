/*
 * Merges assistant pointer hints into the recorded events, renders the result as compact JSON and
 * stores it through a temporary file. `assemble_events` drops hints that come too close to real
 * pointer activity and fills the way to the others with eased moves. `side_file_text` builds
 * events and viewport by hand to control the number forms, and leaves ink marks to an
 * insertion-ordered JSON object. `write_side_file` gives the finished text its final name only
 * after it has been flushed and synced.
 */
#include "desktop/src/telemetry/side_file.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdio>

#include <unistd.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace vx::telemetry {

namespace {

constexpr std::uint64_t k_hint_quiet_ms = 1000;
constexpr std::uint64_t k_hint_ease_ms = 600;
constexpr std::uint64_t k_hint_step_ms = 16;

bool inside(const TelemetryEvent& event, AreaSize area) {
    return event.x >= 0 && event.x < area.width && event.y >= 0 && event.y < area.height;
}

// Subtracts the smaller from the larger, since an unsigned difference would otherwise wrap.
std::uint64_t distance(std::uint64_t a, std::uint64_t b) { return a > b ? a - b : b - a; }

// Cubic ease-in and ease-out over 0 to 1, symmetric about the middle: 0.25 gives 0.0625, 0.5 gives
// 0.5 and 0.75 gives 0.9375.
float ease(float a) {
    if (a < 0.5f) return 4 * a * a * a;
    auto rest = 2 - 2 * a;
    return 1 - rest * rest * rest / 2;
}

// Shortest decimal that reads back as the same double, in plain (not exponent) form: 1, 1.25, 1920.
std::string plain_number(double value) {
    // Large enough for plain notation, where the largest double alone takes 309 digits.
    char text[400];
    auto [end, error] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (error != std::errc{}) return "0";
    return {text, end};
}

std::string_view kind_word(EventKind kind) {
    switch (kind) {
        case EventKind::move: return "move";
        case EventKind::click: return "click";
        case EventKind::scroll: return "scroll";
        case EventKind::key: return "key";
    }
    return "move";
}

// Keys carry only their time. `hint` and `ink` appear only when true, and a `first_position` event
// looks like any other move.
void append_event(std::string& out, const TelemetryEvent& event) {
    if (event.kind == EventKind::key) {
        out += fmt::format(R"({{"kind":"key","t":{}}})", event.t);
        return;
    }
    out +=
        fmt::format(R"({{"kind":"{}","t":{},"x":{:.1f},"y":{:.1f})", kind_word(event.kind), event.t, event.x, event.y);
    if (event.origin == EventOrigin::hint) out += R"(,"hint":true)";
    if (event.ink) out += R"(,"ink":true)";
    out += '}';
}

// Mark points are rounded to one decimal in single precision and shown as the double they widen to.
nlohmann::ordered_json mark_coordinate(float value) {
    // JSON has no form for NaN or infinity, so such a value becomes null.
    if (!std::isfinite(value)) return nullptr;
    // For example 12.34 is rounded to the float 12.3, which is shown as 12.300000190734863.
    return static_cast<double>(std::round(value * 10.0f) / 10.0f);
}

// Members come out in the order they are assigned here, so reordering these lines changes the
// file's bytes.
nlohmann::ordered_json mark_json(const InkMark& mark) {
    nlohmann::ordered_json points = nlohmann::ordered_json::array();
    for (auto point : mark.points) points.push_back({mark_coordinate(point.x), mark_coordinate(point.y)});
    nlohmann::ordered_json json = nlohmann::ordered_json::object();
    json["color"] = mark.color;
    json["endMs"] = mark.end_ms;
    json["points"] = std::move(points);
    json["startMs"] = mark.start_ms;
    json["thickness"] = std::isfinite(mark.thickness) ? nlohmann::ordered_json(mark.thickness) : nullptr;
    json["tool"] = mark.tool;
    return json;
}

}  // namespace

std::vector<TelemetryEvent> assemble_events(std::vector<TelemetryEvent> events, const std::vector<PointerHint>& hints,
                                            AreaSize area) {
    if (hints.empty()) return events;
    // Times of real pointer activity inside the area. Keys, outside events and the
    // `first_position` event do not silence hints.
    std::vector<std::uint64_t> observed;
    for (const auto& event : events)
        if (event.origin == EventOrigin::observed && event.kind != EventKind::key && inside(event, area))
            observed.push_back(event.t);
    std::vector<PointerHint> retained;
    // With activity at 5000, a hint at 5999 is dropped and one at 6000 kept. Without any activity
    // every hint stays.
    for (const auto& hint : hints)
        if (std::ranges::all_of(observed, [&](auto t) { return distance(t, hint.t) >= k_hint_quiet_ms; }))
            retained.push_back(hint);
    if (retained.empty()) return events;

    // Done only once a hint is kept, so that an ease does not set out from an observed move
    // outside the area.
    std::erase_if(events, [&](const TelemetryEvent& event) {
        return event.origin == EventOrigin::observed && event.kind == EventKind::move && !inside(event, area);
    });
    std::uint64_t previous_hint_t = 0;
    for (const auto& hint : retained) {
        const TelemetryEvent* last = nullptr;
        // Scans everything because events of earlier hints are appended at the end, unsorted. On
        // equal times the later entry wins, so a hint starts from where the previous one ended.
        for (const auto& event : events)
            if (event.kind != EventKind::key && event.t <= hint.t && (!last || event.t >= last->t)) last = &event;
        if (last && !(last->x == hint.x && last->y == hint.y)) {
            // Copied out because the appends below may reallocate `events` and leave `last`
            // dangling.
            auto from_x = last->x, from_y = last->y;
            // The ease lasts at most 600 ms and never begins before the last event or previous
            // hint. For a hint at 3000 with the last event at 2900, moves fall at 2916, 2932 and
            // so on to 2996. If start equals the hint's time, the loop does not run and the zero
            // span is never divided by.
            auto start = std::max({hint.t < k_hint_ease_ms ? 0 : hint.t - k_hint_ease_ms, last->t, previous_hint_t});
            auto span = static_cast<float>(hint.t - start);
            for (auto tau = start + k_hint_step_ms; tau < hint.t; tau += k_hint_step_ms) {
                auto e = ease(static_cast<float>(tau - start) / span);
                events.push_back({tau, from_x + e * (hint.x - from_x), from_y + e * (hint.y - from_y), EventKind::move,
                                  EventOrigin::hint, false});
            }
        }
        events.push_back({hint.t, hint.x, hint.y, EventKind::move, EventOrigin::hint, false});
        if (hint.click) events.push_back({hint.t, hint.x, hint.y, EventKind::click, EventOrigin::hint, false});
        previous_hint_t = hint.t;
    }
    // Stable, so at equal times a hint's move stays ahead of its click.
    std::ranges::stable_sort(events, {}, &TelemetryEvent::t);
    return events;
}

std::string side_file_text(const SideFile& file) {
    std::string out;
    out.reserve(64 + file.events.size() * 48);
    out += R"({"keyboardCaptured":)";
    out += file.keyboard_captured ? "true" : "false";
    out += R"(,"events":[)";
    for (std::size_t i = 0; i < file.events.size(); ++i) {
        if (i) out += ',';
        append_event(out, file.events[i]);
    }
    out += fmt::format(
        R"(],"viewports":[{{"t":0,"devicePixelRatio":{},"innerWidth":{},"innerHeight":{},)" R"("visualScale":1,"scrollX":0,"scrollY":0}}],"marks":[)",
        plain_number(file.device_pixel_ratio), plain_number(file.area.width), plain_number(file.area.height));
    for (std::size_t i = 0; i < file.marks.size(); ++i) {
        if (i) out += ',';
        // `dump()` without arguments adds no whitespace. It throws on invalid UTF-8, so a mark's
        // color and tool must be valid.
        out += mark_json(file.marks[i]).dump();
    }
    out += "]}";
    return out;
}

Result<void> write_side_file(const std::filesystem::path& path, const SideFile& file) {
    auto partial = path;
    partial += ".partial";
    auto text = side_file_text(file);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(partial.c_str(), "wb"), std::fclose);
    if (!out) return std::unexpected(os_failure(errno));
    std::setvbuf(out.get(), nullptr, _IOFBF, std::size_t{64} * 1024);
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size() || std::fflush(out.get()) != 0)
        return std::unexpected(os_failure(errno));
    // Synced before the rename, so that the final name does not come to stand for contents that
    // never reached the disk.
    if (::fsync(fileno(out.get())) != 0) return std::unexpected(os_failure(errno));
    // Released from the pointer first, so the file is closed once and a failing close is still
    // reported.
    if (std::fclose(out.release()) != 0) return std::unexpected(os_failure(errno));
    std::error_code error;
    std::filesystem::rename(partial, path, error);
    if (error) return std::unexpected(failure(FailureKind::io, error.message()));
    return {};
}

}  // namespace vx::telemetry
