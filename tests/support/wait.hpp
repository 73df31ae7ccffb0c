#pragma once
// Waiting for something another thread or process does: poll a condition until it holds or a
// deadline passes, instead of sleeping for a fixed time. A passing test returns as soon as the
// condition holds; the deadline only bounds a failing one, so it is generous.
#include <poll.h>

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

// True as soon as `fd` has something to read or its peer hung up; false when `limit` passed first. A
// stand-in that paces what it sends (a client trickling its request) waits on this between its sends,
// so it stops as soon as the other end has answered or given up.
inline bool readable_within(int fd, std::chrono::milliseconds limit) {
    pollfd watch{fd, POLLIN, 0};
    return ::poll(&watch, 1, static_cast<int>(limit.count())) > 0;
}

}  // namespace vx::test
