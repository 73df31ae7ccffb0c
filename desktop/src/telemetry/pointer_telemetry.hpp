#pragma once
// A take's pointer telemetry: the thread "pointer-telemetry" follows the pointer (raw input events
// and a 20 ms sampler), clicks, wheel turns and, when asked, the moments of key presses, in logical
// pixels relative to the recorded area and take milliseconds; at the end it writes the side file
// together with the hints and ink marks other parts left in the take's log.
//
// The log belongs to the take's `PointerTelemetry`: other parts reach it through the running take.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "desktop/src/telemetry/side_file.hpp"
#include "platform/input/raw_input.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::telemetry {

using WallClock = std::chrono::steady_clock;

// Take time in whole milliseconds. `running` is nothing before the start and while paused;
// `frozen` is nothing only before the start (a pause's start stands for now).
struct TelemetryClock {
    std::function<std::optional<std::uint64_t>(WallClock::time_point)> running;
    std::function<std::optional<std::uint64_t>(WallClock::time_point)> frozen;
};

struct Area {
    double left = 0, top = 0, width = 0, height = 0;
};

// A display in physical pixels and its scale; a point's logical position is physical / scale.
struct DisplayScale {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    double scale = 1;
};

// What the thread has just handled: one raw input (whether it was kept or not), or nothing for a
// sample of the pointer; and every event recorded so far, in order.
struct TelemetryProgress {
    std::optional<platform::input::RawInput> input;
    std::span<const TelemetryEvent> recorded;
};

struct TelemetryRequest {
    std::filesystem::path side_file;  // "<name>.telemetry.json"
    TelemetryClock clock;
    Area area;
    double device_pixel_ratio = 1;
    bool keyboard_timing = false;
    std::vector<DisplayScale> displays;
    // Told on the thread after each raw input and each sample, for a caller that must know what the
    // thread has seen before it goes on (input comes through the X server at its own pace). Must not
    // block: the thread reads no input meanwhile.
    std::function<void(const TelemetryProgress&)> on_progress;
};

// What became of an assistant's pointer hint.
enum class HintVerdict { not_recording, outside, skipped, kept };
// The rule for one hint, given the take time (nothing while paused or not started), the recorded area
// in screen points and the last hint kept: a point on the right or bottom edge, or one that is not a
// number, is outside; a move less than 50 ms after a move is skipped. `hint` is filled when kept.
HintVerdict judge_pointer_hint(std::optional<std::uint64_t> take_ms, const Area& area,
                               const std::optional<PointerHint>& last, double x, double y, bool click,
                               PointerHint& hint);

class PointerTelemetry {
public:
    // Installs the log, starts the thread and waits for it to report. Fails (kind `capture`, "the
    // pointer could not be followed") when raw input cannot be watched; the log is then absent.
    static Result<std::unique_ptr<PointerTelemetry>> start(TelemetryRequest request);
    ~PointerTelemetry();
    PointerTelemetry(const PointerTelemetry&) = delete;
    PointerTelemetry& operator=(const PointerTelemetry&) = delete;

    bool keyboard_captured() const { return keyboard_captured_; }
    // Ends the thread, which writes the side file; the writing's outcome. Once only.
    Result<void> stop();

    // What other parts leave in the take's side file, from any thread; once the thread has taken the
    // log for writing they are dropped.
    void append_pointer_hint(const PointerHint& hint);
    // The hint rule applied to the take's log, under its lock; `not_recording` once the log is written.
    HintVerdict record_pointer_hint(double x, double y, bool click);
    void append_ink_mark(const InkMark& mark);
    // Under the log's lock: `build` is given the recorded area and answers the mark to keep, if any.
    void append_ink_mark_from(const std::function<std::optional<InkMark>(const Area& area)>& build);
    // The recorded area the log measures against; none once the log was taken for writing.
    std::optional<Area> recorded_area() const;
    // Take milliseconds of now on the take's clock, for hint and mark times.
    std::optional<std::uint64_t> take_time() const;
    // While the ink layer has a drawing tool armed, clicks carry the ink flag.
    void set_ink_armed(bool armed);
    // Input the program injects itself (automatic scrolling) is noted here before it is sent, so the
    // raw events it causes are not recorded: one entry per event.
    void note_injected_input(std::uint32_t events);

    // What the thread shares with the parts above.
    struct Shared;

private:
    PointerTelemetry() = default;
    UniqueFd wake_;
    std::shared_ptr<Shared> shared_;
    platform::process::OwnedThread thread_;
    std::shared_ptr<Result<void>> outcome_;
    bool keyboard_captured_ = false;
    bool stopped_ = false;
};

}  // namespace vx::telemetry
