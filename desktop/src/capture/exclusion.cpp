/*
 * Marks the process's own windows as excluded from capture and lifts the marks again when the last
 * counted capture ends. A capture takes a guard value and hands it back on release; a count tracks
 * overlapping captures, and a list remembers which windows to restore. A hook on the window
 * builder applies the same rules to windows built in the meantime. The count and the list change
 * only under the mutex.
 */
#include "desktop/src/capture/exclusion.hpp"

#include <unistd.h>

#include <algorithm>

#include "desktop/src/app_windows/builder.hpp"
#include "platform/screen/screen.hpp"

namespace vx::capture {
namespace {

namespace screen = platform::screen;

class ScreenMarks final : public WindowMarks {
public:
    std::vector<OwnWindow> own_windows() override {
        auto opened = screen::Screen::open();
        if (!opened) return {};
        std::vector<OwnWindow> own;
        const auto pid = static_cast<std::int32_t>(::getpid());
        for (const auto& w : opened->windows_of_process(pid)) own.push_back({w.id, w.title, w.above});
        return own;
    }
    bool is_excluded(std::uint64_t handle) override {
        // X window ids have 32 bits, so narrowing the wider handle loses nothing.
        return screen::is_excluded_from_capture(static_cast<std::uint32_t>(handle));
    }
    void set_excluded(std::uint64_t handle, bool excluded) override {
        screen::set_excluded_from_capture(static_cast<std::uint32_t>(handle), excluded);
    }
};

bool is_overlay(const OwnWindow& w, const std::vector<std::uint64_t>& main_handles) {
    // Tested first, so a main window that is kept on top, or carries an overlay's title, still
    // counts as main.
    if (std::ranges::find(main_handles, w.handle) != main_handles.end()) return false;
    return w.topmost || w.title == kOverlayWindowTitle || w.title == kPanelWindowTitle;
}

void remember(std::vector<std::uint64_t>& list, std::uint64_t handle) {
    if (std::ranges::find(list, handle) == list.end()) list.push_back(handle);
}

}  // namespace

std::unique_ptr<WindowMarks> screen_window_marks() { return std::make_unique<ScreenMarks>(); }

ExclusionState::ExclusionState(std::unique_ptr<WindowMarks> marks,
                               std::function<std::vector<std::uint64_t>()> main_handles)
    : marks_(std::move(marks)), main_handles_(std::move(main_handles)) {}

// Overlays get marked on either path, but only a call that leaves out the main windows raises the
// count. With `include_own_windows` true the answer is false, so the matching release does
// nothing.
bool ExclusionState::exclude_own_windows(bool include_own_windows) {
    std::lock_guard lock(mutex_);
    const auto mains = main_handles_ ? main_handles_() : std::vector<std::uint64_t>{};
    for (const auto& w : marks_->own_windows()) {
        const bool overlay = is_overlay(w, mains);
        if (!overlay && include_own_windows) continue;
        if (!marks_->is_excluded(w.handle)) marks_->set_excluded(w.handle, true);
        // Overlays stay off this list, which is why the last release leaves their marks in place.
        if (!overlay) remember(hidden_, w.handle);
    }
    if (include_own_windows) return false;
    ++count_;
    // No pause here: the screen layer's first composed grab waits for the windows below to repaint.
    return true;
}

void ExclusionState::release_own_windows_exclusion(bool guard) {
    if (!guard) return;
    std::lock_guard lock(mutex_);
    // With two captures running, the first release takes the count from 2 to 1 and stops; the
    // second takes it from 1 to 0 and goes on to lift the marks. At 0 it stays 0, since the
    // unsigned count would otherwise wrap.
    const auto old = count_;
    count_ = old == 0 ? 0 : old - 1;
    if (old > 1) return;
    // The exchange empties the list as it is walked, so the next capture starts from a clean one.
    for (auto handle : std::exchange(hidden_, {})) marks_->set_excluded(handle, false);
}

void ExclusionState::exclude_new_window(std::uint64_t handle) {
    std::lock_guard lock(mutex_);
    if (count_ == 0) return;
    if (!marks_->is_excluded(handle)) marks_->set_excluded(handle, true);
    remember(hidden_, handle);
}

// The handle is not remembered and the count is not consulted, so the mark outlasts any release.
void ExclusionState::exclude_overlay(std::uint64_t handle) {
    if (!marks_->is_excluded(handle)) marks_->set_excluded(handle, true);
}

std::uint64_t ExclusionState::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

std::vector<std::uint64_t> ExclusionState::hidden() const {
    std::lock_guard lock(mutex_);
    return hidden_;
}

void register_exclusion_state(App& app, std::function<std::vector<std::uint64_t>()> main_handles) {
    app.states().manage(std::make_shared<ExclusionState>(screen_window_marks(), std::move(main_handles)));
}

void leave_out_new_windows(App& app) {
    // The state is looked up at each build, not captured once; a window built without a state or a
    // handle is passed over.
    app_windows::on_window_built(app, [&app](const app_windows::BuiltWindow& window) {
        auto state = app.states().find<ExclusionState>();
        if (!state || !window.handle) return;
        if (window.kind.has(app_windows::Trait::always_excluded)) state->exclude_overlay(*window.handle);
        else state->exclude_new_window(*window.handle);
    });
}

bool exclude_own_windows(App& app, bool include_own_windows) {
    auto state = app.states().find<ExclusionState>();
    // False without a state makes the later release a no-op, so callers can pair the two calls
    // unconditionally.
    return state && state->exclude_own_windows(include_own_windows);
}

void release_own_windows_exclusion(App& app, bool guard) {
    if (auto state = app.states().find<ExclusionState>()) state->release_own_windows_exclusion(guard);
}

}  // namespace vx::capture
