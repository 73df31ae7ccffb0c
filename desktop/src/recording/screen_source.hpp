#pragma once
// Frame sources over the X11 screen layer: a whole display, an area of one, or one window.
//
// The screen layer pushes nothing, so a source looks at its target once per picture interval and
// reports a change when the pixels differ from the last picture it handed out; a still screen costs
// one grab per interval and no picture.
#include <cstdint>

#include "desktop/src/recording/frame_source.hpp"

namespace vx::recording {

// Desktop scale of X: one for every monitor, GDK_SCALE as the toolkit reads it, else 1.
double screen_scale();

class ScreenSourceFactory final : public FrameSourceFactory {
public:
    Result<std::unique_ptr<FrameSource>> open(const TakeTarget& target, bool draw_pointer, std::uint32_t fps) override;
};

}  // namespace vx::recording
