#pragma once
// Waiting for something another thread or process does: poll a condition until it holds or a
// deadline passes, instead of sleeping for a fixed time. A passing test returns as soon as the
// condition holds; the deadline only bounds a failing one, so it is generous.
#include <chrono>
#include <functional>
#include <thread>

namespace vx::test {

// True as soon as `condition` holds; false when it still does not hold at the deadline.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds limit = std::chrono::seconds(20),
                       std::chrono::milliseconds poll = std::chrono::milliseconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) return true;
        std::this_thread::sleep_for(poll);
    }
    return condition();
}

}  // namespace vx::test
