/*
 * Turns the shell's physical monitors into logical ones and finds the pointer and the tray popup
 * on them. Each monitor is divided by its own scale, so neighbours that touch physically may
 * overlap or part in logical pixels. For that reason `pointer_monitor` picks the monitor by
 * physical rectangles and only then scales the pointer; its result is what `target_monitor` and
 * `tray_position` expect, along with the list from `enumerate_monitors`.
 */
#include "desktop/src/app_windows/monitors.hpp"

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "desktop/src/app_windows/kinds.hpp"

namespace vx::app_windows {

std::vector<MonitorInfo> enumerate_monitors(const std::vector<platform::shell::Monitor>& physical) {
    std::vector<MonitorInfo> list;
    for (const auto& m : physical) {
        // A zero or negative scale counts as 1, which keeps the divisions below finite. At 1.25, a
        // monitor at x 1920 of 1920x1080 becomes x 1536 of 1536x864.
        double scale = m.scale > 0 ? m.scale : 1.0;
        MonitorInfo info;
        info.rect = {m.x / scale, m.y / scale, m.width / scale, m.height / scale};
        info.work = {m.work_x / scale, m.work_y / scale, m.work_width / scale, m.work_height / scale};
        info.name = m.name.empty() ? fmt::format("{}x{}", info.rect.width, info.rect.height) : m.name;
        list.push_back(std::move(info));
    }
    return list;
}

std::optional<Point> pointer_monitor(const std::vector<platform::shell::Monitor>& physical,
                                     std::optional<Point> pointer) {
    if (!pointer || physical.empty()) return std::nullopt;
    std::vector<const platform::shell::Monitor*> ordered;
    ordered.reserve(physical.size());
    for (const auto& m : physical) ordered.push_back(&m);
    // Stable, so monitors after the primary keep the shell's order, which settles overlaps and
    // ties below.
    std::stable_partition(ordered.begin(), ordered.end(), [](const platform::shell::Monitor* m) { return m->primary; });
    auto holds = [&](const platform::shell::Monitor* m) {
        // Right and bottom edges are exclusive: with monitors at 0 and 1920, both 1920 wide, x
        // 1920 belongs to the second alone.
        return m->x <= pointer->x && pointer->x < m->x + m->width && m->y <= pointer->y &&
               pointer->y < m->y + m->height;
    };
    const platform::shell::Monitor* chosen = nullptr;
    for (const auto* m : ordered) {
        if (holds(m)) {
            chosen = m;
            break;
        }
    }
    if (!chosen && ordered.size() == 1) chosen = ordered.front();
    if (!chosen) {
        double best = 0;
        for (const auto* m : ordered) {
            // Pixels to the nearest column inside, 0 within the span. The last column is x + width
            // - 1, hence the + 1: pointer 1925 against 0..1919 gives 6.
            double dx = std::max({m->x - pointer->x, pointer->x + 1 - (m->x + m->width), 0.0});
            double dy = std::max({m->y - pointer->y, pointer->y + 1 - (m->y + m->height), 0.0});
            double distance = dx * dx + dy * dy;
            // Strictly less, so on a tie the earlier monitor stays.
            if (!chosen || distance < best) {
                chosen = m;
                best = distance;
            }
        }
    }
    double scale = chosen->scale > 0 ? chosen->scale : 1.0;
    // Not clamped: a pointer outside its monitor stays outside, and `target_monitor` may then fall
    // back to the first.
    return Point{pointer->x / scale, pointer->y / scale};
}

std::optional<std::size_t> monitor_holding(const std::vector<MonitorInfo>& monitors, Point point) {
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        if (monitors[i].rect.contains(point)) return i;
    }
    return std::nullopt;
}

const MonitorInfo* target_monitor(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer) {
    if (monitors.empty()) return nullptr;
    if (pointer) {
        if (auto index = monitor_holding(monitors, *pointer)) return &monitors[*index];
    }
    return &monitors.front();
}

std::optional<Point> tray_position(const std::vector<MonitorInfo>& monitors, std::optional<Point> pointer) {
    constexpr double kInset = 24;
    const auto* target = target_monitor(monitors, pointer);
    if (!target) return std::nullopt;
    // The tray's row must have a size. With a work area 824 high from y 0 and a popup of 400, y is
    // 824 - 400 - 24 = 400.
    const double height = info(WindowKind::tray).size->height;
    return Point{target->work.x + kInset, target->work.y + target->work.height - height - kInset};
}

std::optional<std::uint32_t> display_number(std::string_view device_name) {
    while (!device_name.empty() && device_name.back() == '\0') device_name.remove_suffix(1);
    std::size_t start = device_name.size();
    while (start > 0 && std::isdigit(static_cast<unsigned char>(device_name[start - 1]))) --start;
    auto digits = device_name.substr(start);
    if (digits.empty()) return std::nullopt;
    std::uint32_t value = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits beyond 32 bits fail here instead of wrapping; leading zeros are accepted, so "007"
    // gives 7.
    if (error != std::errc() || end != digits.data() + digits.size() || value == 0) return std::nullopt;
    return value;
}

}  // namespace vx::app_windows
