/*
 * Converts between physical pixels and logical units, and decides from plain values what can be
 * captured and where it lies. Monitors are sorted first, and the lookups and listings take that
 * sorted list, so its order settles ties and display numbers. Areas become crop boxes or
 * multi-display plans, and window facts become targets or are refused. Nothing here keeps state
 * between calls.
 */
#include "desktop/src/capture/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "common/text/text.hpp"

namespace vx::capture {
namespace {

constexpr double kMinAreaSide = 8;

// Bounds are checked before the cast, because converting an out-of-range double to an integer is
// undefined. Negative values and NaN give 0, large ones the 32-bit maximum; 2.5 gives 3.
std::uint32_t round_to_pixels(double value) {
    const double rounded = std::round(value);  // halves away from zero
    if (!(rounded > 0)) return 0;
    if (rounded >= 4294967295.0) return 4294967295u;
    return static_cast<std::uint32_t>(rounded);
}

// Covers spaces that take up room or break lines, including the no-break space 0xa0; the
// zero-width space 0x200b is not among them and survives trimming.
bool is_unicode_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0a:
        case 0x0b:
        case 0x0c:
        case 0x0d:
        case 0x20:
        case 0x85:
        case 0xa0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202f:
        case 0x205f:
        case 0x3000: return true;
        default: return c >= 0x2000 && c <= 0x200a;
    }
}

}  // namespace

std::vector<Monitor> sort_monitors(std::vector<Monitor> monitors) {
    std::stable_sort(monitors.begin(), monitors.end(),
                     [](const Monitor& a, const Monitor& b) { return a.primary && !b.primary; });
    return monitors;
}

std::optional<Monitor> monitor_at_point(const std::vector<Monitor>& sorted, std::int64_t px, std::int64_t py) {
    if (sorted.empty()) return std::nullopt;
    for (const auto& m : sorted) {
        // The right and bottom edges are exclusive: a monitor at 0 with width 1920 holds 1919 but
        // not 1920, so two monitors side by side never both claim a point. The sums are 64-bit so
        // that they cannot overflow.
        if (m.x <= px && px < std::int64_t{m.x} + m.width && m.y <= py && py < std::int64_t{m.y} + m.height) return m;
    }
    if (sorted.size() == 1) return sorted.front();
    // Distance along one axis, 0 within the monitor's span. With monitors covering 0 to 1919 and
    // 2000 onwards, x = 1950 is 31 from the first and 50 from the second, so the first is nearer.
    const auto distance = [](std::int64_t p, std::int64_t low, std::int64_t size) -> std::int64_t {
        const std::int64_t high = low + size - 1;
        if (p < low) return low - p;
        if (p > high) return p - high;
        return 0;
    };
    const Monitor* best = nullptr;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (const auto& m : sorted) {
        const auto dx = distance(px, m.x, m.width);
        const auto dy = distance(py, m.y, m.height);
        // Squared distances order the same way as true ones, so no root is needed; the strict
        // comparison keeps the earlier monitor on a tie.
        if (dx * dx + dy * dy < best_distance) {
            best_distance = dx * dx + dy * dy;
            best = &m;
        }
    }
    return *best;
}

Rect logical_frame(const Monitor& m) { return {m.x / m.scale, m.y / m.scale, m.width / m.scale, m.height / m.scale}; }

// On a 3840 × 2160 monitor at scale 2 the logical size is 1920 × 1080. A region at x = 1900 with
// width 100 keeps only 20 units, and its crop runs from pixel 3800 to 3840, 40 wide.
Result<AreaOfDisplay> area_of_display(const Monitor& monitor, const Rect& region) {
    const double scale = monitor.scale;
    const double w = monitor.width / scale;
    const double h = monitor.height / scale;
    const double x0 = std::clamp(region.x, 0.0, w);
    const double y0 = std::clamp(region.y, 0.0, h);
    const double width = std::min(w - x0, region.width);
    const double height = std::min(h - y0, region.height);
    // Written as negated comparisons so that a NaN width or height, which a NaN origin leads to,
    // is refused as well.
    if (!(width >= kMinAreaSide) || !(height >= kMinAreaSide))
        return std::unexpected(failure(FailureKind::invalid, "the selected area is too small to capture"));
    const auto wp = static_cast<std::uint32_t>(std::max(0, monitor.width));
    const auto hp = static_cast<std::uint32_t>(std::max(0, monitor.height));
    // Edges are rounded, not sizes, so that adjoining areas share a pixel edge. At scale 1.25, x =
    // 10 and width 10 give 12.5, rounded to 13, and 25: 12 pixels wide, and an area starting at 20
    // begins at pixel 25.
    const std::uint32_t left = std::min(wp, round_to_pixels(x0 * scale));
    const std::uint32_t top = std::min(hp, round_to_pixels(y0 * scale));
    const std::uint32_t right = std::min(wp, round_to_pixels((x0 + width) * scale));
    const std::uint32_t bottom = std::min(hp, round_to_pixels((y0 + height) * scale));
    return AreaOfDisplay{
        {monitor.x / scale + x0, monitor.y / scale + y0, width, height},
        {left, top, right > left ? right - left : 0, bottom > top ? bottom - top : 0},
    };
}

std::optional<Rect> window_frame_on_display(const std::vector<Monitor>& sorted, std::int32_t x, std::int32_t y,
                                            std::int32_t width, std::int32_t height) {
    // The centre picks one monitor, whose scale then applies to the whole frame, even where the
    // window reaches onto another display.
    const auto monitor = monitor_at_point(sorted, std::int64_t{x} + width / 2, std::int64_t{y} + height / 2);
    if (!monitor) return std::nullopt;
    const double s = monitor->scale;
    return Rect{x / s, y / s, width / s, height / s};
}

// Cuts the area into one part per display, then places the parts in a picture at the highest scale
// among them. Take two 1920 × 1080 logical frames side by side, scales 1 and 2, and an area at x =
// 1820, 200 wide and 100 high: the picture is 400 × 200, the first piece fills x 0 to 200, the
// second 200 to 400, and their sources start at x = 1820 and x = 0 of their own displays.
Result<SpanPlan> plan_span(const Rect& area, const std::vector<SpanDisplay>& displays) {
    if (!std::isfinite(area.x) || !std::isfinite(area.y) || !std::isfinite(area.width) || !std::isfinite(area.height))
        return std::unexpected(failure(FailureKind::invalid, "the selected area is not a rectangle"));
    struct Touched {
        const SpanDisplay* display;
        Rect part;
    };
    std::vector<Touched> touched;
    for (const auto& d : displays) {
        const double left = std::max(d.frame.x, area.x);
        const double top = std::max(d.frame.y, area.y);
        const double right = std::min(d.frame.x + d.frame.width, area.x + area.width);
        const double bottom = std::min(d.frame.y + d.frame.height, area.y + area.height);
        // A display the area overlaps by less than 8 units on either axis is left out, so a sliver
        // across a border adds no piece.
        if (right - left >= kMinAreaSide && bottom - top >= kMinAreaSide)
            touched.push_back({&d, {left, top, right - left, bottom - top}});
    }
    if (touched.empty())
        return std::unexpected(failure(FailureKind::invalid, "the selected area is not on any display"));

    // The picture is bounded by the touched parts, not by the requested area, so whatever reaches
    // past the displays is trimmed off. A gap between displays stays inside the bounds with no
    // piece to cover it.
    double min_left = touched[0].part.x, min_top = touched[0].part.y;
    double max_right = min_left + touched[0].part.width, max_bottom = min_top + touched[0].part.height;
    // Starting at 1 means displays scaled below 1 do not shrink the picture.
    double s = 1.0;
    for (const auto& t : touched) {
        min_left = std::min(min_left, t.part.x);
        min_top = std::min(min_top, t.part.y);
        max_right = std::max(max_right, t.part.x + t.part.width);
        max_bottom = std::max(max_bottom, t.part.y + t.part.height);
        s = std::max(s, t.display->scale);
    }
    const auto px = [s](double v) { return round_to_pixels(v * s); };
    SpanPlan plan;
    plan.width = px(max_right - min_left);
    // Rounding saturates instead of wrapping, so an enormous area still arrives here as a large
    // number and is refused.
    if (plan.width > kMaxPictureSide)
        return std::unexpected(
            failure(FailureKind::invalid, "the selected area is too large to capture as one picture"));
    plan.height = px(max_bottom - min_top);
    if (plan.height > kMaxPictureSide)
        return std::unexpected(
            failure(FailureKind::invalid, "the selected area is too large to capture as one picture"));
    for (const auto& t : touched) {
        // Both edges are measured from the picture's corner and rounded the same way, so pieces
        // that share a logical edge meet without a gap or overlap.
        const auto x0 = px(t.part.x - min_left);
        const auto y0 = px(t.part.y - min_top);
        const auto x1 = std::min(plan.width, px(t.part.x + t.part.width - min_left));
        const auto y1 = std::min(plan.height, px(t.part.y + t.part.height - min_top));
        if (x1 <= x0 || y1 <= y0) continue;
        plan.pieces.push_back(
            {{t.part.x - t.display->frame.x, t.part.y - t.display->frame.y, t.part.width, t.part.height},
             t.display->id,
             x0,
             y0,
             x1 - x0,
             y1 - y0});
    }
    return plan;
}

std::uint32_t effective_max_edge(std::optional<double> wanted) {
    if (!wanted) return 1600;
    // The clamp comes before the cast, which drops any fraction: 99.9 gives 99.
    return static_cast<std::uint32_t>(std::clamp(*wanted, 64.0, 1600.0));
}

std::pair<std::uint32_t, std::uint32_t> preview_size(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t max_edge) {
    const std::uint32_t long_edge = std::max(width, height);
    if (max_edge < long_edge) {
        // A 3840 × 2160 picture with a longest side of 1600 becomes 1600 × 900. A 5000 × 1 strip
        // would round to a height of 0, which the minimum below raises to 2.
        const double factor = static_cast<double>(max_edge) / long_edge;
        width = round_to_pixels(width * factor);
        height = round_to_pixels(height * factor);
    }
    return {std::max(width, 2u), std::max(height, 2u)};
}

std::string trim_unicode(std::string_view text) {
    std::size_t begin = 0;
    while (begin < text.size()) {
        const auto step = text::decode_utf8(text, begin);
        if (!is_unicode_space(step.code)) break;
        begin += step.length;
    }
    std::size_t end = text.size();
    // Walks back by whole characters and stops at `begin`, so text of whitespace alone gives an
    // empty string.
    while (end > begin) {
        const auto start = text::previous_utf8_start(text, end, begin);
        if (!is_unicode_space(text::decode_utf8(text, start).code)) break;
        end = start;
    }
    return std::string(text.substr(begin, end - begin));
}

std::vector<CaptureTarget> display_targets(const std::vector<Monitor>& sorted,
                                           const std::map<std::uint32_t, std::string>& names) {
    std::vector<CaptureTarget> targets;
    for (std::size_t k = 0; k < sorted.size(); ++k) {
        const auto& m = sorted[k];
        std::string title;
        if (auto found = names.find(m.id); found != names.end()) title = trim_unicode(found->second);
        // The number is the place in the sorted list, not the monitor's id, so an unnamed primary
        // monitor is "Display 1".
        if (title.empty()) title = fmt::format("Display {}", k + 1);
        targets.push_back(
            {"display", m.id, std::move(title), std::nullopt, logical_frame(m), m.scale, std::nullopt, true});
    }
    return targets;
}

std::optional<CaptureTarget> window_target(
    const WindowFacts& facts, const std::vector<Monitor>& sorted, bool include_own,
    const std::function<std::optional<std::string>(std::int32_t pid)>& app_name) {
    // Our overlays and panel are always on top or tool windows, so the first rule already keeps them out.
    if (facts.own && (!include_own || facts.topmost || facts.tool)) return std::nullopt;
    if (facts.tool || facts.owned || facts.shell) return std::nullopt;
    auto title = trim_unicode(facts.title);
    if (title.empty()) return std::nullopt;
    // The size limit below is in logical units of the monitor at the window's centre: 90 pixels
    // pass at scale 1, but at scale 2 they are 45 units and the window is refused.
    const auto monitor =
        monitor_at_point(sorted, std::int64_t{facts.x} + facts.width / 2, std::int64_t{facts.y} + facts.height / 2);
    if (!monitor) return std::nullopt;
    const double s = monitor->scale;
    if (facts.width / s < kMinWindowSide || facts.height / s < kMinWindowSide) return std::nullopt;
    std::optional<std::string> app;
    // Looked up only after the last refusal, so rejected windows cost no lookup.
    if (facts.pid) app = app_name(*facts.pid);
    // Minimised windows and those on another workspace are still listed, with `onScreen` false.
    return CaptureTarget{"window",
                         facts.id,
                         std::move(title),
                         std::move(app),
                         {facts.x / s, facts.y / s, facts.width / s, facts.height / s},
                         s,
                         facts.pid,
                         !facts.elsewhere && !facts.minimised};
}

std::optional<std::uint32_t> hit_window(const std::vector<ScreenWindow>& front_to_back, Point point) {
    for (const auto& w : front_to_back) {
        // The list must be front to back, as the first match wins; the point must be in the same
        // logical units as the frames.
        if (!w.topmost && w.frame.contains(point)) return w.id;
    }
    return std::nullopt;
}

}  // namespace vx::capture
