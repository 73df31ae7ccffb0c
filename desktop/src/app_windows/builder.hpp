#pragma once
// Opening windows by kind and label: an existing window is brought forward (and pointed at the new
// query), a new one is built from its kind's row. Safe from any thread; window work happens on the
// main thread through the shell.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result/result.hpp"
#include "desktop/src/app_windows/kinds.hpp"
#include "desktop/src/core/app.hpp"

namespace vx::platform::shell {
struct WindowSpec;
}

namespace vx::app_windows {

// A window the builder has just built: its kind's row, its label and its native handle, when the shell
// has one.
struct BuiltWindow {
    const KindInfo& kind;
    std::string_view label;
    std::optional<std::uint64_t> handle;
};

// Modules that act on every new window (its theme, its place in captures) register here in their own
// set-up, so the builder never names them. Spec listeners may add to a window's spec before it is
// built; built listeners hear it right after. Both run on the thread that builds (the main thread), in
// the order they registered, outside the builder's lock.
using WindowSpecListener = std::function<void(platform::shell::WindowSpec&)>;
using WindowBuiltListener = std::function<void(const BuiltWindow&)>;

// What the builder keeps between calls, as a managed state: the native handles of the listed windows
// for the capture subsystem, the labels of windows that handed the person on to another window, and
// whether the tray popup is being kept on the pointer's monitor. Safe from any thread.
class BuilderState {
public:
    // At most one entry per label: a label listed again replaces its entry.
    void list_handle(std::string_view label, std::uint64_t handle);
    std::vector<std::pair<std::string, std::uint64_t>> handles() const;
    void forget_handle(std::string_view label);

    void mark_handed_off(std::string_view label);
    // Whether the label was marked; the mark is used up.
    bool take_handed_off(std::string_view label);

    // True for exactly one caller until `stop_following`.
    bool start_following() { return !following_.exchange(true); }
    void stop_following() { following_.store(false); }

    void on_window_spec(WindowSpecListener listener);
    void on_window_built(WindowBuiltListener listener);
    void prepare(platform::shell::WindowSpec& spec) const;
    void built(const BuiltWindow& window) const;

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<const WindowSpecListener>> spec_listeners_;
    std::vector<std::shared_ptr<const WindowBuiltListener>> built_listeners_;
    std::vector<std::pair<std::string, std::uint64_t>> handles_;
    std::set<std::string, std::less<>> handed_off_;
    std::atomic<bool> following_{false};
};

void register_app_windows_states(App& app);

// Registrations with the builder state; nothing happens while it is not registered.
void on_window_spec(App& app, WindowSpecListener listener);
void on_window_built(App& app, WindowBuiltListener listener);

Result<void> open_app_window(App& app, WindowKind kind, std::string_view label,
                             const std::optional<std::string>& query = std::nullopt);

// Native handles of the main windows and the tray, by label, for the capture subsystem.
std::vector<std::pair<std::string, std::uint64_t>> main_window_handles(App& app);
void forget_main_window(App& app, std::string_view label);

// After the recorder or the camera window was destroyed: brings the home window back, unless it handed
// off or the program is quitting.
void return_home_after_close(App& app, std::string_view label, bool quitting);

// Keeps the tray popup on the pointer's monitor while it exists: a timer of the main loop that looks
// four times a second, started unless one runs already.
void follow_pointer_monitor(App& app);

// The window commands.
void bind_app_windows_commands(App& app);

}  // namespace vx::app_windows
