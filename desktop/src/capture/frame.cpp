/*
 * Grabs pictures of a capture target, either once or repeatedly through a grabber that keeps its
 * screen connection. For displays both paths hold an exclusion guard while pixels are read; the
 * one-off path holds it for a single grab, the grabber for its whole life.
 */
#include "desktop/src/capture/frame.hpp"

#include <memory>

#include "desktop/src/capture/exclusion.hpp"
#include "desktop/src/capture/screen_access.hpp"

namespace vx::capture {

std::vector<ScreenWindow> list_screen_windows() {
    auto s = open_screen();
    if (!s) return {};
    return list_screen_windows(*s, desktop_of(*s));
}

Result<RgbaFrame> capture_one_frame(App& app, const TargetRef& target) {
    // A window capture shows only that window: it takes no exclusion.
    if (target.kind != TargetKind::display) return grab_target(app, target);
    // Must stay a named local: it lives until the grab has returned, and then releases on success
    // and failure alike.
    ExclusionGuard guard(app, target.includeOwnWindows);
    return grab_target(app, target);
}

struct FrameGrabber::State {
    State(App& app, const TargetRef& target_in, platform::screen::Screen s)
        : target(target_in),
          screen(std::move(s)),
          exclusion(target_in.kind == TargetKind::display
                        ? std::make_unique<ExclusionGuard>(app, target_in.includeOwnWindows)
                        : nullptr) {}
    // Members are destroyed in reverse order, so the exclusion is released before the screen
    // closes. The guard inside keeps a pointer to the app, which must outlive the grabber.
    TargetRef target;
    platform::screen::Screen screen;
    std::unique_ptr<ExclusionGuard> exclusion;
    ScreenBox box;
};

Result<std::unique_ptr<FrameGrabber>> FrameGrabber::open(App& app, const TargetRef& target) {
    if (target.kind == TargetKind::camera)
        return std::unexpected(failure(FailureKind::invalid, "a camera recording has no screen to capture"));
    // A screen that fails to open returns here, before any exclusion is taken. If the box fails on
    // the next line, destroying the state releases the exclusion.
    auto state = std::make_unique<State>(app, target, VX_TRY(open_screen()));
    if (target.kind == TargetKind::display) state->box = VX_TRY(screen_box(state->screen, target));
    return std::unique_ptr<FrameGrabber>(new FrameGrabber(std::move(state)));
}

FrameGrabber::FrameGrabber(std::unique_ptr<State> state) : state_(std::move(state)) {}
FrameGrabber::~FrameGrabber() = default;

Result<RgbaFrame> FrameGrabber::grab() { return grab_in(state_->screen, state_->target, state_->box); }

}  // namespace vx::capture
