/*
 * Runs the flow's time on the steady clock, unmoved by wall-clock changes, through one shared
 * instance that lives until program exit.
 */
#include "desktop/src/recording/flow_clock.hpp"

#include <thread>

namespace vx::recording {

namespace {

class SteadyFlowClock final : public FlowClock {
public:
    time_point now() override { return std::chrono::steady_clock::now(); }
    void sleep_until(time_point until) override { std::this_thread::sleep_until(until); }
};

}  // namespace

FlowClock& steady_flow_clock() {
    static SteadyFlowClock clock;
    return clock;
}

}  // namespace vx::recording
