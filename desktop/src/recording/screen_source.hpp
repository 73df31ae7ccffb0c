#pragma once
// Frame sources over the X11 screen layer: a whole display, an area of one, or one window.
//
// The screen layer pushes nothing, so a source looks at its target once per picture interval: a
// display or an area asks DAMAGE whether anything was drawn (and reads only the rows that were), a
// window is grabbed and compared with its last picture. A still screen costs no picture. With the
// pointer drawn in, its moves and shape changes are changes too.
#include <cstdint>

#include "desktop/src/core/app.hpp"
#include "desktop/src/recording/frame_source.hpp"

namespace vx::recording {

// Desktop scale of X: one for every monitor, GDK_SCALE as the toolkit reads it, else 1.
double screen_scale();

class ScreenSourceFactory final : public FrameSourceFactory {
public:
    // With `app`, a display or area source keeps the program's own windows out of its pictures while
    // it lives (the counted exclusion of the capture module).
    explicit ScreenSourceFactory(App* app = nullptr) : app_(app) {}
    Result<std::unique_ptr<FrameSource>> open(const TakeTarget& target, bool draw_pointer, std::uint32_t fps) override;

private:
    App* app_;
};

}  // namespace vx::recording
