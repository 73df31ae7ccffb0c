/*
 * Carries window frames between the shell's measurements, the store's JSON and the place where a
 * window opens. On the way in, the stored text is parsed strictly, the wanted member is picked
 * out, and its numbers are checked before they become a point or a rectangle. On the way out, a
 * measured frame is scaled to logical pixels and wrapped in a one-member batch under the same key.
 * The placing functions accept a saved frame only if it still suits the present monitors, and
 * otherwise compute a default.
 */
#include "desktop/src/app_windows/frames.hpp"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace vx::app_windows {
namespace {

using Json = nlohmann::json;

// A record's numbers from an object with exactly these fields (others ignored, none twice) or from an
// array of its field values in order.
template <std::size_t N>
std::optional<std::array<double, N>> read_record(const Json& value, const std::array<std::string_view, N>& fields) {
    std::array<double, N> numbers{};
    if (value.is_array()) {
        // For two fields, [10, 20] reads but [10, 20, 30] does not, whereas an object with an
        // extra member still reads.
        if (value.size() != N) return std::nullopt;
        for (std::size_t i = 0; i < N; ++i) {
            if (!value[i].is_number()) return std::nullopt;
            numbers[i] = value[i].template get<double>();
        }
        return numbers;
    }
    if (!value.is_object()) return std::nullopt;
    for (std::size_t i = 0; i < N; ++i) {
        auto found = value.find(fields[i]);
        // A null member is not a number, so one bad field makes the whole record unreadable.
        if (found == value.end() || !found->is_number()) return std::nullopt;
        numbers[i] = found->template get<double>();
    }
    return numbers;
}

bool all_finite(std::initializer_list<double> numbers) {
    return std::all_of(numbers.begin(), numbers.end(), [](double n) { return std::isfinite(n); });
}

// Members given twice make a record unreadable, so the parser must see duplicates.
Json parse_strict(std::string_view text) {
    // A stack with one key list per open object, so the same key may occur in different objects.
    // {"a":{"x":1},"b":{"x":2}} is accepted, {"x":1,"x":2} is not.
    std::vector<std::vector<std::string>> seen;
    bool duplicate = false;
    auto callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) seen.emplace_back();
        if (event == Json::parse_event_t::object_end && !seen.empty()) seen.pop_back();
        if (event == Json::parse_event_t::key && !seen.empty()) {
            auto key = parsed.get<std::string>();
            auto& keys = seen.back();
            if (std::find(keys.begin(), keys.end(), key) != keys.end()) duplicate = true;
            keys.push_back(std::move(key));
        }
        (void)depth;
        return true;
    };
    // The last argument turns exceptions off, so malformed text comes back as a discarded value.
    Json value = Json::parse(text, callback, false);
    // A repeat at any depth discards the whole text, not just the object that holds it.
    if (duplicate) return Json(Json::value_t::discarded);
    return value;
}

// The member named by the key, or null when the text does not read or the member is absent.
Json stored_member(std::string_view stored, std::string_view key) {
    Json value = parse_strict(stored);
    if (value.is_discarded() || !value.is_object()) return nullptr;
    auto found = value.find(key);
    return found == value.end() ? Json(nullptr) : *found;
}

constexpr std::array<std::string_view, 2> kPositionFields{"x", "y"};
// The order must match Rect's members, because read_frame fills them by index.
constexpr std::array<std::string_view, 4> kFrameFields{"x", "y", "width", "height"};

std::optional<Rect> read_frame(const Json& value) {
    auto numbers = read_record(value, kFrameFields);
    if (!numbers) return std::nullopt;
    Rect frame{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
    // Needed before the callers compare sizes: a NaN width would slip past a test such as width <
    // 640.
    if (!all_finite({frame.x, frame.y, frame.width, frame.height})) return std::nullopt;
    return frame;
}

// The upper limit first, then the lower one, so a small work area still gives the minimum.
double limit(double value, double low, double high) { return std::max(std::min(value, high), low); }

}  // namespace

std::optional<Point> camera_bubble_frame(std::string_view stored) {
    auto numbers = read_record(stored_member(stored, kBubbleKey), kPositionFields);
    if (!numbers || !all_finite({(*numbers)[0], (*numbers)[1]})) return std::nullopt;
    return Point{(*numbers)[0], (*numbers)[1]};
}

std::optional<Rect> camera_window_frame(std::string_view stored) {
    auto frame = read_frame(stored_member(stored, kCameraKey));
    // The limits themselves are allowed: 640 by 420 is kept, while 639 by 420 counts as nothing
    // saved.
    if (!frame || frame->width < 640 || frame->height < 420) return std::nullopt;
    return frame;
}

std::map<std::string, Rect> teleprompter_frames(std::string_view stored) {
    std::map<std::string, Rect> frames;
    Json value = stored_member(stored, kTeleprompterKey);
    if (!value.is_object()) return frames;
    // Each monitor's entry is judged alone, so an unreadable or too small one is left out and the
    // rest survive.
    for (const auto& [name, member] : value.items()) {
        auto frame = read_frame(member);
        if (frame && frame->width >= 320 && frame->height >= 96) frames.emplace(name, *frame);
    }
    return frames;
}

Rect logical_outer_frame(const platform::shell::WindowFrame& measured) {
    // The scale must be above zero, which window_frame_changed checks before measuring. At scale
    // 2, an outer position of (200, 100) and a size of 1200 by 800 give (100, 50) and 600 by 400.
    const double scale = measured.scale;
    return {measured.outer_position.x / scale, measured.outer_position.y / scale, measured.outer_size.width / scale,
            measured.outer_size.height / scale};
}

Rect logical_inner_frame(const platform::shell::WindowFrame& measured) {
    const double scale = measured.scale;
    return {measured.outer_position.x / scale, measured.outer_position.y / scale, measured.inner_size.width / scale,
            measured.inner_size.height / scale};
}

namespace {

// Members in the order x, y, width, height, as the pages wrote them.
nlohmann::ordered_json frame_record(Rect frame) {
    // The JSON library makes an object from a list of pairs that each start with a string.
    return {{"x", frame.x}, {"y", frame.y}, {"width", frame.width}, {"height", frame.height}};
}

std::string batch_of(std::string_view key, nlohmann::ordered_json value) {
    nlohmann::ordered_json batch;
    batch[std::string(key)] = std::move(value);
    return batch.dump();
}

}  // namespace

std::optional<std::string> camera_bubble_batch(Rect frame) {
    // The JSON writer turns a non-finite number into null, which the reader would refuse anyway.
    if (!all_finite({frame.x, frame.y})) return std::nullopt;
    return batch_of(kBubbleKey, {{"x", frame.x}, {"y", frame.y}});
}

std::optional<std::string> camera_window_batch(Rect frame) {
    if (!all_finite({frame.x, frame.y, frame.width, frame.height})) return std::nullopt;
    return batch_of(kCameraKey, frame_record(frame));
}

std::optional<std::string> teleprompter_frames_batch(std::string_view stored, const std::vector<MonitorInfo>& monitors,
                                                     Rect frame) {
    auto holder = monitor_holding(monitors, frame.centre());
    if (!holder) return std::nullopt;
    // The window builder reads the map back; what it cannot read is left out, so the map never carries
    // a frame nobody would place a window by.
    std::map<std::string, Rect> frames = teleprompter_frames(stored);
    // Replaces the frame under this monitor's name and keeps those of other monitors, including
    // ones not connected now.
    frames.insert_or_assign(monitors[*holder].name, frame);
    // Monitors in ascending byte order (the std::map's). A non-finite number is written as null.
    nlohmann::ordered_json map = nlohmann::ordered_json::object();
    for (const auto& [name, f] : frames) map[name] = frame_record(f);
    return batch_of(kTeleprompterKey, std::move(map));
}

Point place_bubble(const std::vector<MonitorInfo>& monitors, std::optional<Point> saved) {
    if (saved) {
        for (const auto& m : monitors) {
            // The offset of 100 is half the bubble's 200 by 200 size, so its centre decides. A
            // bubble partly off the screen therefore keeps its place.
            if (m.rect.contains(saved->x + 100, saved->y + 100)) return {saved->x, saved->y};
        }
    }
    if (monitors.empty()) return {24, 24};
    const auto& work = monitors.front().work;
    // 224 is the bubble's 200 plus a margin of 24 from the bottom right corner. A work area of
    // 1920 by 1040 at the origin gives (1696, 816).
    return {work.x + work.width - 224, work.y + work.height - 224};
}

Rect place_camera(const std::vector<MonitorInfo>& monitors, std::optional<Rect> saved) {
    if (saved) {
        double cx = saved->x + saved->width / 2;
        double cy = saved->y + saved->height / 2;
        for (const auto& m : monitors) {
            if (!m.rect.contains(cx, cy)) continue;
            // Only the size is compared with the work area, not the position. The first monitor
            // holding the centre settles it: if the frame is too large there, the default is used.
            if (saved->width <= m.work.width && saved->height <= m.work.height) return *saved;
            break;
        }
    }
    if (monitors.empty()) return {24, 24, 960, 604};
    const auto& work = monitors.front().work;
    // A work area of 1920 by 1040 at the origin gives 960 by 604 at (480, 218). One of 660 by 440
    // leaves 612 by 392 after the margins, which is raised to the minimum of 640 by 420.
    double width = limit(work.width - 48, 640, 960);
    double height = limit(work.height - 48, 420, 604);
    return {work.x + (work.width - width) / 2, work.y + (work.height - height) / 2, width, height};
}

Rect place_teleprompter(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer,
                        const std::map<std::string, Rect>& saved) {
    const auto* target = target_monitor(monitors, pointer);
    if (!target) return {24, 24, 520, 160};
    if (auto found = saved.find(target->name); found != saved.end()) {
        const auto& frame = found->second;
        // A monitor can keep its name and move in the layout, so the saved frame must still be
        // centred on it.
        bool centred_on = target->rect.contains(frame.x + frame.width / 2, frame.y + frame.height / 2);
        if (centred_on && frame.width <= target->work.width && frame.height <= target->work.height) return frame;
    }
    const auto& work = target->work;
    double width = limit(work.width - 48, 320, 520);
    double height = limit(work.height - 48, 96, 160);
    double x = target->rect.x + (target->rect.width - width) / 2;
    // Centring uses the whole monitor, then the result is pulled into the work area. The inner max
    // keeps clamp's bounds in order, as it requires: with a work area 300 wide the width is 320,
    // and the upper bound would otherwise fall 20 below the lower one.
    x = std::clamp(x, work.x, std::max(work.x, work.x + work.width - width));
    return {x, work.y + 8, width, height};
}

}  // namespace vx::app_windows
