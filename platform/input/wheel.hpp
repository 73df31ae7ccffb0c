#pragma once
// The program's own mouse wheel: clicks injected through XTest (they reach the window under the
// pointer, as the person's own would), clicks sent to one window (XSendEvent), the pointer moved into
// place, and a watcher that tells the person's clicks and wheel turns from ours (XInput2 raw events).
//
// Each `Wheel` and each `MouseWatch` is its own X connection for one thread. X errors on them are
// noted and never end the program. The rules behind them are in wheel_rules.hpp.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "platform/input/wheel_rules.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::platform::input {

// Wheel clicks the display refused (no XTEST), every injector of the process together.
std::uint64_t refused_wheels();
void reset_refused_wheels();

class Wheel {
public:
    // Fails (kind `capture`) without a display.
    static Result<std::unique_ptr<Wheel>> open();
    ~Wheel();
    Wheel(const Wheel&) = delete;
    Wheel& operator=(const Wheel&) = delete;

    // Injects `units` (whole clicks of 120; a remainder is cut) at the pointer; answers the clicks the
    // display took. Refused clicks count in `refused_wheels`.
    std::uint32_t send_wheel(std::int32_t units);
    // Sends the clicks to `window` as if the pointer stood at the physical point; false when the window
    // is gone or the display refused.
    bool post_wheel(std::uint32_t window, std::int32_t units, PhysicalPoint at);
    std::optional<PhysicalPoint> pointer();
    bool move_pointer(PhysicalPoint to);
    // Whether Shift, Ctrl, Alt or a Super key is down now.
    bool modifiers_down();
    // The displays (primary first), each with `scale`.
    std::vector<DisplayRect> displays(double scale);

    struct State;

private:
    explicit Wheel(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// A thread watching the person's mouse over the whole desktop: `callback` hears every press of a
// button and every wheel turn that is not one of our injected clicks, on the watcher's thread.
class MouseWatch {
public:
    using Callback = std::function<void(MouseAct act, std::uint32_t button)>;
    // Starts the thread (named `thread_name`) and waits until it watches. Fails when the thread cannot
    // start, there is no display, or the display has no XInput 2.
    static Result<std::unique_ptr<MouseWatch>> start(std::string thread_name, Callback callback);
    // Stops and joins the thread.
    ~MouseWatch();
    MouseWatch(const MouseWatch&) = delete;
    MouseWatch& operator=(const MouseWatch&) = delete;

private:
    MouseWatch() = default;
    UniqueFd stop_;
    platform::process::OwnedThread thread_;
};

// The cells a glide shares with its owner, all without locks.
struct GlideCells {
    std::atomic<double> rate{1.2};  // wheel units per point; the owner may change it while it runs
    std::atomic<bool> stop_requested{false};
    std::atomic<bool> away{false};    // the pointer is outside the area
    std::atomic<bool> steady{false};  // inside the area for 0.8 s
    std::atomic<std::int64_t> sent{0};  // units handed to the wheel
};

struct GlideParams {
    std::shared_ptr<GlideCells> cells;
    Rect area;            // logical
    double speed = 0;     // logical points a second
    double scale = 1.0;   // physical pixels per logical point
    bool at_pointer = true;  // inject at the pointer while it rests on the area; else send to `window`
    std::uint32_t window = 0;
};

// Scrolls at `speed` in 60 steps a second, easing in over 350 ms, until `stop_requested`; whole
// clicks only, fractions carried. Body of its own thread; opens its own connection.
void run_glide(const GlideParams& params);

}  // namespace vx::platform::input
