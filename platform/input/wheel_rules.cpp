#include "platform/input/wheel_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vx::platform::input {

namespace {

Rect logical_of(const DisplayRect& d) {
    return {d.left / d.scale, d.top / d.scale, d.width / d.scale, d.height / d.scale};
}

double axis_gap(double v, double start, double length) {
    if (v < start) return start - v;
    if (v >= start + length) return v - (start + length);
    return 0;
}

std::int32_t round_clamped(double v) {
    if (std::isnan(v)) return 0;
    const double r = std::round(v);
    if (r <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (r >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(r);
}

}  // namespace

std::optional<PhysicalPoint> to_physical_point(const std::vector<DisplayRect>& displays, double x, double y) {
    if (displays.empty()) return std::nullopt;
    const DisplayRect* chosen = nullptr;
    for (const auto& d : displays)
        if (logical_of(d).contains(x, y)) {
            chosen = &d;
            break;
        }
    if (!chosen) {
        double best = std::numeric_limits<double>::infinity();
        for (const auto& d : displays) {
            const Rect r = logical_of(d);
            const double dx = axis_gap(x, r.x, r.width), dy = axis_gap(y, r.y, r.height);
            const double distance = dx * dx + dy * dy;
            if (distance < best) {
                best = distance;
                chosen = &d;
            }
        }
        if (!chosen) chosen = &displays.front();
    }
    return PhysicalPoint{round_clamped(x * chosen->scale), round_clamped(y * chosen->scale)};
}

std::optional<Point> to_logical_point(const std::vector<DisplayRect>& displays, std::int32_t x, std::int32_t y) {
    if (displays.empty()) return std::nullopt;
    const DisplayRect* chosen = nullptr;
    double best = std::numeric_limits<double>::infinity();
    for (const auto& d : displays) {
        const double dx = axis_gap(x, d.left, d.width), dy = axis_gap(y, d.top, d.height);
        const double distance = dx * dx + dy * dy;
        if (distance < best) {
            best = distance;
            chosen = &d;
        }
    }
    return Point{x / chosen->scale, y / chosen->scale};
}

std::int64_t whole_click_units(double units) {
    if (!std::isfinite(units)) return 0;
    const double clicks = std::trunc(units / kUnitsPerClick);
    constexpr std::int64_t kMostClicks = std::numeric_limits<std::int32_t>::max() / kUnitsPerClick;
    constexpr auto kMost = static_cast<double>(kMostClicks);
    return static_cast<std::int64_t>(std::clamp(clicks, -kMost, kMost)) * kUnitsPerClick;
}

WheelClicks wheel_clicks(std::int32_t units) {
    const std::int64_t wide = units;
    return {wide >= 0 ? 5U : 4U, static_cast<std::uint32_t>((wide >= 0 ? wide : -wide) / kUnitsPerClick)};
}

MouseAct classify_button(std::uint32_t button) {
    switch (button) {
        case 1:
        case 2:
        case 3:
        case 8:
        case 9: return MouseAct::down;
        case 4:
        case 5:
        case 6:
        case 7: return MouseAct::wheel;
        default: return MouseAct::other;
    }
}

std::optional<std::uint32_t> scroll_turn(std::span<const ScrollAxis> axes, std::span<const unsigned char> mask,
                                         std::span<const double> values) {
    std::size_t value = 0;
    for (std::size_t bit = 0; bit < mask.size() * 8 && value < values.size(); ++bit) {
        if ((mask[bit / 8] & (1U << (bit % 8))) == 0) continue;
        const double moved = values[value++];
        if (moved == 0 || !std::isfinite(moved)) continue;
        for (const ScrollAxis& axis : axes) {
            if (axis.valuator != static_cast<int>(bit)) continue;
            const bool forward = (moved > 0) == (axis.increment >= 0);
            if (axis.horizontal) return forward ? 7U : 6U;
            return forward ? 5U : 4U;
        }
    }
    return std::nullopt;
}

void InjectedClicks::note(std::uint32_t button, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    entries_.push_back({button, at});
    // Clicks the server never echoed (no XInput, a grab elsewhere) must not pile up.
    while (!entries_.empty() && at - entries_.front().at > kMaxAge) entries_.pop_front();
}

bool InjectedClicks::claim(std::uint32_t button, Clock::time_point at) {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it) {
        if (at - it->at > kMaxAge) continue;
        if (it->button != button) continue;
        entries_.erase(it);
        return true;
    }
    return false;
}

std::shared_ptr<InjectedClicks> ClickNotes::subscribe() {
    auto notes = std::make_shared<InjectedClicks>();
    std::lock_guard lock(mutex_);
    watchers_.push_back(notes);
    return notes;
}

void ClickNotes::unsubscribe(const std::shared_ptr<InjectedClicks>& notes) {
    std::lock_guard lock(mutex_);
    std::erase(watchers_, notes);
}

void ClickNotes::note(std::uint32_t button, InjectedClicks::Clock::time_point at) {
    std::lock_guard lock(mutex_);
    for (const auto& watcher : watchers_) watcher->note(button, at);
}

ClickNotes& click_notes() {
    static ClickNotes notes;
    return notes;
}

double glide_ramp(double seconds_since_start) {
    const double u = std::clamp(seconds_since_start / 0.35, 0.0, 1.0);
    return (3 - 2 * u) * u * u;
}

GlideStep glide_step(double carried, double rate, double ramp, double speed, double seconds) {
    const double acc = carried + rate * ramp * speed * seconds;
    const std::int64_t send = whole_click_units(acc);
    return {acc - static_cast<double>(send), send};
}

}  // namespace vx::platform::input
