#pragma once
// Keeping the program's own windows out of its screenshots and recordings of displays and areas: the
// overlays (pickers, outline, panel, countdown, ink and the like) always, the main windows unless the
// capture asks for them. Overlapping captures count: the main windows come back only when the last
// capture that left them out has ended. Window captures take no exclusion.
//
// A window's mark ("excluded from capture") lives in the screen layer, which composes its grabs from
// what lies below marked windows; the mark is read and set through `WindowMarks`, so the counting can
// be tested without a display.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/src/core/app.hpp"

namespace vx::capture {

// Titles of the windows that are overlays by title alone.
inline constexpr std::string_view kOverlayWindowTitle = "Vestrolux Overlay";
inline constexpr std::string_view kPanelWindowTitle = "Vestrolux Panel";

struct OwnWindow {
    std::uint64_t handle = 0;
    std::string title;
    bool topmost = false;
};

class WindowMarks {
public:
    virtual ~WindowMarks() = default;
    // Every top-level window of this process, shown or not.
    virtual std::vector<OwnWindow> own_windows() = 0;
    virtual bool is_excluded(std::uint64_t handle) = 0;
    virtual void set_excluded(std::uint64_t handle, bool excluded) = 0;
};

// The marks of the X screen layer.
std::unique_ptr<WindowMarks> screen_window_marks();

// The process-wide exclusion state, a managed state. `main_handles` reads the window builder's list of
// main windows; it is called under the exclusion lock (lock order: exclusion, then the builder's list).
class ExclusionState {
public:
    ExclusionState(std::unique_ptr<WindowMarks> marks, std::function<std::vector<std::uint64_t>()> main_handles);

    // Answers the guard: true when the call was counted and must be released once.
    bool exclude_own_windows(bool include_own_windows);
    void release_own_windows_exclusion(bool guard);
    // A main window built while own windows are left out joins them, and comes back with them.
    void exclude_new_window(std::uint64_t handle);
    // An overlay kind is left out from the moment it is built, whatever the capture.
    void exclude_overlay(std::uint64_t handle);

    std::uint64_t count() const;
    std::vector<std::uint64_t> hidden() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<WindowMarks> marks_;
    std::function<std::vector<std::uint64_t>()> main_handles_;
    std::uint64_t count_ = 0;
    std::vector<std::uint64_t> hidden_;
};

// Registers the state with the screen layer's marks and the given main-window list.
void register_exclusion_state(App& app, std::function<std::vector<std::uint64_t>()> main_handles);

// Registers with the window builder: an overlay kind is left out from the moment it is built, a main
// window while own windows are left out.
void leave_out_new_windows(App& app);

// The guard when a state is registered; false (nothing to release) without one.
bool exclude_own_windows(App& app, bool include_own_windows);
void release_own_windows_exclusion(App& app, bool guard);

// Holds one counted exclusion for a scope.
class ExclusionGuard {
public:
    ExclusionGuard(App& app, bool include_own_windows)
        : app_(&app), guard_(exclude_own_windows(app, include_own_windows)) {}
    ExclusionGuard(const ExclusionGuard&) = delete;
    ExclusionGuard& operator=(const ExclusionGuard&) = delete;
    ~ExclusionGuard() { release_own_windows_exclusion(*app_, guard_); }

private:
    App* app_;
    bool guard_;
};

}  // namespace vx::capture
