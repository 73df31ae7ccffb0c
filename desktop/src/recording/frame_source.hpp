#pragma once
// What the video thread needs of the screen: a recorded target that says when it changed, hands
// over its current picture, and says whether it still exists. The X11 screen layer implements it
// (damage and pointer motion as changes, XShm or the window's composite pixmap as pictures); tests
// use a synthetic source.
//
// One source belongs to one take's video thread, which makes every call on it; a source opens its
// own display connection.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "common/geometry/geometry.hpp"
#include "common/result/result.hpp"
#include "desktop/src/recording/take_clock.hpp"
#include "desktop/src/recording/take_rules.hpp"
#include "platform/encode/take_writer.hpp"

namespace vx::recording {

struct GrabbedFrame {
    // Valid until the next grab or the source's end.
    platform::encode::BgraFrame pixels;
    Tick tick = 0;  // when the picture was taken
};

class FrameSource {
public:
    virtual ~FrameSource() = default;
    // The size of the surface pictures come from (a window's or a display's pixels; for an area,
    // the display's), and the display's scale.
    virtual PixelSize surface_size() const = 0;
    virtual double display_scale() const = 0;
    // For an area of a display: the part of the surface recorded, in its pixels.
    virtual std::optional<platform::encode::CropRect> crop() const = 0;
    // Where the recorded pictures lie on the desktop when the take starts, in the desktop's pixels (a
    // window's frame, a display's or an area's box): pointer positions are told relative to it.
    virtual PixelBox desktop_box() const = 0;
    // Waits up to `timeout` for the picture to change; true when it did (or may have).
    virtual bool wait_for_change(std::chrono::milliseconds timeout) = 0;
    // Takes the current picture; failures are the grab's ("the window is gone", an X error).
    virtual Result<GrabbedFrame> grab() = 0;
    // False once the recorded window is closed or the display is no longer connected.
    virtual bool target_exists() = 0;
};

enum class TargetKind { display, window, camera };

// What a take records, as the take session hands it to the screen layer.
struct TakeTarget {
    TargetKind kind = TargetKind::display;
    std::uint32_t id = 0;
    std::optional<Rect> region;  // logical units, relative to the display
    bool include_own_windows = false;
};

// Opens the source of a target; the start's failure when it cannot (kind and text its own).
class FrameSourceFactory {
public:
    virtual ~FrameSourceFactory() = default;
    // `fps` is the take's picture rate: a source that has to look for changes looks that often.
    virtual Result<std::unique_ptr<FrameSource>> open(const TakeTarget& target, bool draw_pointer,
                                                      std::uint32_t fps) = 0;
};

}  // namespace vx::recording
