/*
 * Stands in for a real shell by keeping window records, a call log, emitted events and timers in
 * memory behind one mutex. Window operations such as show go through record, which refuses or logs
 * them, and some then change the window's record under a second lock. Queries answer from the
 * records or from public fields the test sets, and timers run only when the test calls run_timers.
 */
#pragma once
// A shell without a display for tests: windows are records, every operation is logged as one line
// ("show home"), and monitors and the pointer are whatever the test sets.
#include <map>
#include <mutex>

#include <fmt/format.h>

#include "platform/shell/shell.hpp"

namespace vx::platform::shell {

class FakeShell final : public Shell {
public:
    struct Window {
        WindowSpec spec;
        std::string url;
        bool visible = false;
        Theme theme = Theme::system;
    };

    // The public fields are read without the mutex in places (monitors, post), so set them while
    // no other thread is using the shell.
    std::vector<Monitor> monitor_list;
    std::optional<Point> pointer_position;
    bool composited_screen = true;
    // Compared whole with the word given to record: "size" fails set_size but not set_position,
    // and "close" matches nothing because close is recorded as "destroy".
    std::optional<std::string> failing;  // an operation word ("show") that fails
    // While true, record refuses what it is given, and post and post_after return false; emit and
    // lookups such as exists still work.
    bool loop_gone = false;
    bool system_dark = false;  // what a window following the desktop looks like

    std::vector<std::string> calls() {
        std::lock_guard lock(mutex_);
        // The copy is made before the guard unlocks, so later operations do not alter the log a
        // test already holds.
        return calls_;
    }
    std::optional<Window> window(std::string_view label) {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(std::string(label));
        if (found == windows_.end()) return std::nullopt;
        return found->second;
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> emitted() {
        std::lock_guard lock(mutex_);
        return emitted_;
    }

    Result<void> build(const WindowSpec& spec) override {
        // record takes the mutex itself, and the mutex is not recursive, so it must return before
        // the lock below is taken. Coming first also means that a refused build adds no window.
        // The other operations that log and then change a record keep this order.
        VX_TRY_VOID(record("build", spec.label));
        std::lock_guard lock(mutex_);
        // Building a label that already exists replaces its whole record: the start address again,
        // hidden, and the theme back to following the desktop.
        windows_[spec.label] = {spec, std::string(kAppOrigin) + spec.address, false};
        return {};
    }
    bool exists(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_.contains(std::string(label));
    }
    std::vector<std::string> labels() override {
        std::lock_guard lock(mutex_);
        std::vector<std::string> list;
        list.reserve(windows_.size());
        for (const auto& [label, window] : windows_) list.push_back(label);
        return list;
    }
    Result<std::string> address(std::string_view label) override {
        std::lock_guard lock(mutex_);
        auto found = windows_.find(std::string(label));
        if (found == windows_.end()) return std::unexpected(shell_failure("window not found"));
        return found->second.url;
    }
    Result<void> navigate(std::string_view label, std::string_view url) override {
        VX_TRY_VOID(record("navigate", fmt::format("{} {}", label, url)));
        std::lock_guard lock(mutex_);
        windows_[std::string(label)].url = url;
        return {};
    }
    Result<void> set_position(std::string_view label, Point p) override {
        return record("position", fmt::format("{} {} {}", label, p.x, p.y));
    }
    Result<void> set_size(std::string_view label, Size s) override {
        return record("size", fmt::format("{} {} {}", label, s.width, s.height));
    }
    Result<void> set_title(std::string_view label, std::string_view title) override {
        return record("title", fmt::format("{} {}", label, title));
    }
    Result<void> unminimize(std::string_view label) override { return record("unminimize", label); }
    Result<void> show(std::string_view label) override {
        VX_TRY_VOID(record("show", label));
        std::lock_guard lock(mutex_);
        windows_[std::string(label)].visible = true;
        return {};
    }
    Result<void> hide(std::string_view label) override { return record("hide", label); }
    Result<void> focus(std::string_view label) override { return record("focus", label); }
    Result<bool> is_visible(std::string_view label) override {
        std::lock_guard lock(mutex_);
        return windows_[std::string(label)].visible;
    }
    // Logged as "destroy home", just like a direct destroy, with no separate close step.
    Result<void> close(std::string_view label) override { return destroy(label); }
    Result<void> destroy(std::string_view label) override {
        VX_TRY_VOID(record("destroy", label));
        std::lock_guard lock(mutex_);
        windows_.erase(std::string(label));
        return {};
    }
    Result<void> set_focusable(std::string_view label, bool on) override {
        return record("focusable", fmt::format("{} {}", label, on));
    }
    Result<void> set_ignore_mouse(std::string_view label, bool on) override {
        return record("ignore-mouse", fmt::format("{} {}", label, on));
    }
    Result<std::uint64_t> native_handle(std::string_view label) override {
        std::lock_guard lock(mutex_);
        if (!windows_.contains(std::string(label))) return std::unexpected(shell_failure("window not found"));
        // The same label gives the same number within one run, but the number belongs to no real
        // window.
        return std::hash<std::string_view>{}(label);
    }
    Result<WindowFrame> frame(std::string_view label) override {
        std::lock_guard lock(mutex_);
        // Frames are kept apart from the window records, so one can be set before its window is
        // built and it outlasts destroy.
        auto found = frames_.find(std::string(label));
        return found == frames_.end() ? WindowFrame{} : found->second;
    }
    // What `frame` answers for a window from now on (a default frame until set).
    void set_frame(std::string_view label, WindowFrame frame) {
        std::lock_guard lock(mutex_);
        frames_[std::string(label)] = frame;
    }
    Result<void> evaluate(std::string_view label, std::string_view script) override {
        // require comes before record, so an unknown window answers "window not found" and leaves
        // no log line, even while loop_gone or failing is set.
        VX_TRY_VOID(require(label));
        return record("evaluate", fmt::format("{} {}", label, script));
    }
    Result<void> set_theme(std::string_view label, Theme theme) override {
        VX_TRY_VOID(require(label));
        VX_TRY_VOID(record("theme", fmt::format("{} {}", label, theme_word(theme))));
        std::lock_guard lock(mutex_);
        windows_[std::string(label)].theme = theme;
        return {};
    }
    Result<Theme> theme(std::string_view label) override {
        VX_TRY_VOID(require(label));
        std::lock_guard lock(mutex_);
        auto theme = windows_[std::string(label)].theme;
        // Only Theme::system is resolved here: with system_dark true, a window left at system
        // answers dark, while one set to light still answers light.
        return theme == Theme::system ? (system_dark ? Theme::dark : Theme::light) : theme;
    }
    Result<void> set_background(std::string_view label, Rgba c) override {
        VX_TRY_VOID(require(label));
        return record("background", fmt::format("{} {} {} {} {}", label, c.red, c.green, c.blue, c.alpha));
    }
    Result<void> set_webview_background(std::string_view label, Rgba c) override {
        VX_TRY_VOID(require(label));
        return record("webview-background", fmt::format("{} {} {} {} {}", label, c.red, c.green, c.blue, c.alpha));
    }
    std::vector<Monitor> monitors() override { return monitor_list; }
    bool composited() override { return composited_screen; }
    std::optional<Point> pointer() override { return pointer_position; }
    void emit(std::string_view event, std::string_view, std::optional<std::string_view> target,
              std::optional<std::string_view>) override {
        std::lock_guard lock(mutex_);
        // Only the event name and target are kept; payload and source are dropped. The target is
        // copied into a string of its own because the view belongs to the caller, and nullopt
        // records an event emitted without a target.
        emitted_.emplace_back(std::string(event), target ? std::optional<std::string>(*target) : std::nullopt);
    }
    bool post(std::function<void()> task) override {
        if (loop_gone) return false;
        // Runs on the caller's thread before post returns, with no lock held, so the task may call
        // the shell itself.
        task();
        return true;
    }
    // Timers wait for the test: `run_timers` is one tick of every timer.
    bool post_after(std::chrono::milliseconds delay, std::function<bool()> task) override {
        if (loop_gone) return false;
        std::lock_guard lock(mutex_);
        timers_.push_back({delay, std::move(task)});
        return true;
    }
    std::vector<std::chrono::milliseconds> timer_delays() {
        std::lock_guard lock(mutex_);
        std::vector<std::chrono::milliseconds> delays;
        delays.reserve(timers_.size());
        for (const auto& timer : timers_) delays.push_back(timer.delay);
        return delays;
    }
    // Runs each waiting timer once, without the lock (tasks call the shell); keeps those that answer true.
    void run_timers() {
        std::vector<Timer> due;
        {
            std::lock_guard lock(mutex_);
            // Taking the whole list first means that a task calling post_after adds to an emptied
            // timers_, and the new timer waits for the next tick.
            due.swap(timers_);
        }
        std::vector<Timer> again;
        for (auto& timer : due) {
            if (timer.task()) again.push_back(std::move(timer));
        }
        std::lock_guard lock(mutex_);
        // Kept timers go ahead of those added during the tick: if A answers true, B answers false
        // and B's task added C, the list becomes A, C.
        again.insert(again.end(), std::make_move_iterator(timers_.begin()), std::make_move_iterator(timers_.end()));
        timers_ = std::move(again);
    }
    void request_exit(int) override {}

private:
    static std::string_view theme_word(Theme theme) {
        return theme == Theme::light ? "light" : theme == Theme::dark ? "dark" : "system";
    }
    Result<void> require(std::string_view label) {
        std::lock_guard lock(mutex_);
        if (!windows_.contains(std::string(label))) return std::unexpected(shell_failure("window not found"));
        return {};
    }
    Result<void> record(std::string_view word, std::string_view detail) {
        std::lock_guard lock(mutex_);
        // Both refusals come before the push, so the log holds only operations that were let
        // through. A gone loop is reported ahead of a failing word.
        if (loop_gone) return std::unexpected(shell_failure(loop_gone_text()));
        if (failing && *failing == word) return std::unexpected(shell_failure(fmt::format("{} failed", word)));
        calls_.push_back(fmt::format("{} {}", word, detail));
        return {};
    }

    struct Timer {
        std::chrono::milliseconds delay;
        std::function<bool()> task;
    };

    std::mutex mutex_;
    std::vector<Timer> timers_;
    std::map<std::string, Window> windows_;
    std::vector<std::string> calls_;
    std::vector<std::pair<std::string, std::optional<std::string>>> emitted_;
    std::map<std::string, WindowFrame> frames_;
};

}  // namespace vx::platform::shell
