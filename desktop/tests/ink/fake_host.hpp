/*
 * Lets a test see what the ink did and in what order. Requests about windows, tray and pointer
 * become lines in one log, and `take_calls` empties that log as it returns it, so each expectation
 * covers only what happened since the last. Ink marks skip the log and are kept whole. One mutex
 * guards the log, the marks, the window sets and the clock, since the ink also polls from a thread
 * of its own.
 */
#pragma once
// An `InkHost` that keeps what the ink asked of it, in order, as short lines, and answers from fields
// the test sets: the monitors, the compositor, the preferences and the running take's telemetry.
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/ink/ink.hpp"

namespace vx::ink::testing {

class FakeHost final : public InkHost {
public:
    bool window_exists(std::string_view label) override {
        std::lock_guard lock(mutex);
        return windows.contains(std::string(label));
    }
    // "pass" means the mouse goes through the layer to what lies below, "take" that the layer gets
    // it.
    void set_ignore_mouse(std::string_view label, bool ignore) override {
        note(fmt::format("{} {}", ignore ? "pass" : "take", label));
    }
    void send(std::string_view label, std::string_view event, std::string_view payload_json) override {
        note(fmt::format("{} {} {}", event, label, payload_json));
    }
    Result<void> open_layer(std::string_view label, const std::string& query) override {
        // Noted before the refusal, so a refused open shows in the log too. The note must also
        // come before the lock: it takes the same mutex, which is not recursive.
        note(fmt::format("open {} {}", label, query));
        std::lock_guard lock(mutex);
        if (refuse_open.contains(std::string(label))) return std::unexpected(failure(FailureKind::shell, "no window"));
        windows.insert(std::string(label));
        return {};
    }
    void close_layer(std::string_view label) override {
        note(fmt::format("close {}", label));
        std::lock_guard lock(mutex);
        windows.erase(std::string(label));
    }
    std::vector<Rect> monitors() override { return monitor_list; }
    bool composited() override { return compositor; }
    std::optional<std::string> capture_prefs() override { return prefs; }
    void tray_checks(std::optional<InkTool> tool) override {
        note(fmt::format("tray {}", tool ? tool_action(*tool) : "none"));
    }
    void escape_changed() override { note("escape"); }
    std::optional<std::string> take_name() override { return take; }
    std::optional<Rect> recorded_surface() override { return surface; }
    std::optional<std::uint64_t> take_time() override {
        std::lock_guard lock(mutex);
        return clock_ms;
    }
    // Runs the builder without the lock, so it may call back into the host. With no surface it is
    // never run, and a builder that returns nothing leaves no mark.
    void record_mark(const MarkBuilder& build) override {
        if (!surface) return;
        if (auto mark = build(*surface)) {
            std::lock_guard lock(mutex);
            marks.push_back(std::move(*mark));
        }
    }
    void pointer_ink(bool armed) override { note(armed ? "pointer ink" : "pointer plain"); }

    void note(std::string line) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(line));
    }
    std::vector<std::string> take_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
    void set_clock(std::optional<std::uint64_t> ms) {
        std::lock_guard lock(mutex);
        clock_ms = ms;
    }

    // Not held for the monitors, compositor, preferences, take name or surface, so a test sets
    // those between ink calls.
    std::mutex mutex;
    std::vector<std::string> calls;
    std::set<std::string> windows, refuse_open;
    std::vector<Rect> monitor_list{{0, 0, 1920, 1080}};
    bool compositor = true;
    std::optional<std::string> prefs;
    std::optional<std::string> take = "rec-1";
    std::optional<Rect> surface = Rect{0, 0, 1920, 1080};
    std::optional<std::uint64_t> clock_ms = 1000;
    std::vector<telemetry::InkMark> marks;
};

}  // namespace vx::ink::testing
