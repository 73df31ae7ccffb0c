/*
 * Handles the capture_app_icon command, which answers with the icon of a running process as a 64
 * by 64 PNG. The process id leads to an executable path and to the windows of that process; the
 * first window with icons supplies the picture, and the icon theme is asked when none does. The
 * chosen pixels are then reordered to RGBA, resized and encoded.
 */
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/capture/command_groups.hpp"
#include "desktop/src/capture/resample.hpp"
#include "desktop/src/capture/screen_access.hpp"
#include "platform/image/image.hpp"
#include "platform/screen/screen.hpp"

namespace vx::capture {
namespace {

namespace screen = platform::screen;

// Of the icons a window offers: the smallest of at least 64 pixels, else the largest.
const screen::Icon* pick_icon(const std::vector<screen::Icon>& icons) {
    // Stays null for an empty list, which the caller takes as no icon. The result points into the
    // list, so it holds only while that list is unchanged.
    const screen::Icon* best = nullptr;
    for (const auto& icon : icons) {
        const auto side = std::min(icon.width, icon.height);
        if (!best) {
            best = &icon;
            continue;
        }
        const auto best_side = std::min(best->width, best->height);
        const bool fits = side >= 64, best_fits = best_side >= 64;
        // With sides 32, 128, 64 in turn, 128 beats 32 because it fits, then 64 beats 128 as the
        // smaller fit. Equal sides keep the earlier icon.
        if ((fits && (!best_fits || side < best_side)) || (!fits && !best_fits && side > best_side)) best = &icon;
    }
    return best;
}

// A process id is a signed 32-bit whole number; anything else is a malformed call, not an unknown app.
std::optional<std::string> pid_problem(const Json& value) {
    if (value.is_number_float()) return fmt::format("invalid type: floating point `{}`, expected i32", value.dump());
    // Unsigned values are compared as unsigned: 18446744073709551615 read as signed would become
    // -1 and pass.
    const bool fits = value.is_number_unsigned()
                          ? value.get<std::uint64_t>() <= 2147483647u
                          : value.get<std::int64_t>() >= -2147483648LL && value.get<std::int64_t>() <= 2147483647LL;
    if (!fits) return fmt::format("invalid value: integer `{}`, expected i32", value.dump());
    return std::nullopt;
}

Outcome capture_app_icon(Invocation& in) {
    const auto process = in.value("pid").get<std::int32_t>();
    // Zero and negatives are valid i32 values, so pid_problem lets them through and they are
    // refused here.
    if (process <= 0) return refuse(failure(FailureKind::invalid, "no such app"));
    const auto path = executable_path(process);
    if (!path) return refuse(failure(FailureKind::invalid, "no such app"));
    auto s = VX_TRY(open_screen());
    const screen::Icon* chosen = nullptr;
    // Declared outside the loop because chosen still points into it afterwards.
    std::vector<screen::Icon> icons;
    std::optional<std::string> wm_class;  // of the app's first window
    for (const auto& w : s.windows()) {
        if (w.pid != process) continue;
        if (!wm_class) wm_class = w.wm_class;
        icons = s.icons(w.id);
        chosen = pick_icon(icons);
        if (chosen) break;
    }
    // Many programs leave their icon to the icon theme instead of giving it to their windows.
    std::optional<screen::Icon> themed;
    if (!chosen) {
        themed = screen::themed_icon(*path, wm_class.value_or(""), 64);
        if (themed) chosen = &*themed;
    }
    if (!chosen)
        return refuse(
            failure(FailureKind::capture, "the app has no icon: neither its windows nor the icon theme offer one"));
    std::vector<std::uint8_t> rgba(std::size_t{chosen->width} * chosen->height * 4);
    for (std::size_t i = 0; i < chosen->argb.size(); ++i) {
        // 0x80FF0000 becomes the bytes 255, 0, 0, 128: alpha moves from the top byte to the last.
        const auto p = chosen->argb[i];
        rgba[i * 4 + 0] = static_cast<std::uint8_t>(p >> 16);
        rgba[i * 4 + 1] = static_cast<std::uint8_t>(p >> 8);
        rgba[i * 4 + 2] = static_cast<std::uint8_t>(p);
        rgba[i * 4 + 3] = static_cast<std::uint8_t>(p >> 24);
    }
    const auto icon = resize_rgba(rgba, chosen->width, chosen->height, 64, 64);
    auto png = platform::image::encode_png({icon, 64, 64});
    if (!png) return refuse(failure(FailureKind::capture, "png: " + png.error()));
    return RawBytes{std::move(*png)};
}

}  // namespace

// capture_app_icon reads pid as an int32 without a type check of its own, so pid_problem is bound
// along with it.
void bind_icon_commands(App& app) { app.commands().bind("capture_app_icon", capture_app_icon, {{"pid", pid_problem}}); }

}  // namespace vx::capture
