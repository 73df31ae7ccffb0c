#pragma once
// The screen as the capture commands reach it: the X screen opened (or the one kept between
// screenshots), its monitors in logical units, and a target's pixels grabbed from it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/capture/frame.hpp"
#include "desktop/src/capture/geometry.hpp"
#include "desktop/src/capture/idle_kept.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/core/app.hpp"
#include "platform/image/image.hpp"
#include "platform/screen/screen.hpp"

namespace vx::capture {

Result<platform::screen::Screen> open_screen();

struct Desktop {
    std::vector<Monitor> monitors;  // sorted
    std::map<std::uint32_t, std::string> names;
};

Desktop desktop_of(platform::screen::Screen& s);
std::optional<Monitor> display_by_id(const Desktop& desktop, std::uint32_t id);

// The program file a process runs, as /proc links it; nothing for a process that is gone.
std::optional<std::string> executable_path(std::int32_t pid);

// The windows a pointer can land on, front to back, in logical units of their display.
std::vector<ScreenWindow> list_screen_windows(platform::screen::Screen& s, const Desktop& desktop);

CommandFailure grab_failure(const platform::screen::GrabFailure& failed, bool window);
Result<RgbaFrame> to_result(std::expected<platform::screen::Picture, platform::screen::GrabFailure> grabbed,
                            bool window);

// Screenshots come in runs (a burst of them, the pieces of an area across displays): one connection
// with its shared-memory image, and one PNG encoder with its buffers, serve them all instead of being
// set up for each picture, which costs more than the copy itself. Let go after a while without
// screenshots. A managed state.
struct ScreenTools {
    platform::screen::Screen screen;
    platform::image::PngEncoder encoder;
};

inline constexpr std::chrono::seconds kKeepScreenIdle{20};

class KeptScreen : public IdleKept<ScreenTools> {
public:
    KeptScreen()
        : IdleKept(
              []() -> Result<ScreenTools> { return ScreenTools{VX_TRY(open_screen()), platform::image::PngEncoder()}; },
              kKeepScreenIdle) {}
};

// The part of the screen a display or area target shows, in the screen's pixels.
struct ScreenBox {
    std::int32_t x = 0, y = 0;
    std::uint32_t width = 0, height = 0;
};

Result<ScreenBox> screen_box(platform::screen::Screen& s, const TargetRef& target);

// A window is grabbed by its id, whatever it covers; a display or an area by its box on the screen.
Result<RgbaFrame> grab_in(platform::screen::Screen& s, const TargetRef& target, const ScreenBox& box);

// The grab itself, on the kept screen when there is one, without an exclusion guard.
Result<RgbaFrame> grab_target(App& app, const TargetRef& target);

}  // namespace vx::capture
