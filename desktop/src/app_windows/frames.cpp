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
    Json value = Json::parse(text, callback, false);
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
constexpr std::array<std::string_view, 4> kFrameFields{"x", "y", "width", "height"};

std::optional<Rect> read_frame(const Json& value) {
    auto numbers = read_record(value, kFrameFields);
    if (!numbers) return std::nullopt;
    Rect frame{(*numbers)[0], (*numbers)[1], (*numbers)[2], (*numbers)[3]};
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
    if (!frame || frame->width < 640 || frame->height < 420) return std::nullopt;
    return frame;
}

std::map<std::string, Rect> teleprompter_frames(std::string_view stored) {
    std::map<std::string, Rect> frames;
    Json value = stored_member(stored, kTeleprompterKey);
    if (!value.is_object()) return frames;
    for (const auto& [name, member] : value.items()) {
        auto frame = read_frame(member);
        if (frame && frame->width >= 320 && frame->height >= 96) frames.emplace(name, *frame);
    }
    return frames;
}

Point place_bubble(const std::vector<MonitorInfo>& monitors, std::optional<Point> saved) {
    if (saved) {
        for (const auto& m : monitors) {
            if (m.rect.contains(saved->x + 100, saved->y + 100)) return {saved->x, saved->y};
        }
    }
    if (monitors.empty()) return {24, 24};
    const auto& work = monitors.front().work;
    return {work.x + work.width - 224, work.y + work.height - 224};
}

Rect place_camera(const std::vector<MonitorInfo>& monitors, std::optional<Rect> saved) {
    if (saved) {
        double cx = saved->x + saved->width / 2;
        double cy = saved->y + saved->height / 2;
        for (const auto& m : monitors) {
            if (!m.rect.contains(cx, cy)) continue;
            if (saved->width <= m.work.width && saved->height <= m.work.height) return *saved;
            break;
        }
    }
    if (monitors.empty()) return {24, 24, 960, 604};
    const auto& work = monitors.front().work;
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
        bool centred_on = target->rect.contains(frame.x + frame.width / 2, frame.y + frame.height / 2);
        if (centred_on && frame.width <= target->work.width && frame.height <= target->work.height) return frame;
    }
    const auto& work = target->work;
    double width = limit(work.width - 48, 320, 520);
    double height = limit(work.height - 48, 96, 160);
    double x = target->rect.x + (target->rect.width - width) / 2;
    x = std::clamp(x, work.x, std::max(work.x, work.x + work.width - width));
    return {x, work.y + 8, width, height};
}

}  // namespace vx::app_windows
