#pragma once
// The answers a session gives a test, in the order they came, for tests that wait on them.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "desktop/src/core/dispatch.hpp"

namespace vx::test {

struct Answers {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Reply> replies;

    Responder responder() {
        return [this](Reply reply) {
            std::lock_guard lock(mutex);
            replies.push_back(std::move(reply));
            changed.notify_all();
        };
    }
    // Whether `count` answers came within a minute.
    bool wait_for(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [&] { return replies.size() >= count; });
    }
    // The first answer, checked to have come; a failure saying so when none did.
    Reply first() {
        EXPECT_TRUE(wait_for(1));
        std::lock_guard lock(mutex);
        return replies.empty() ? Reply{failure(FailureKind::capture, "no answer")} : replies.front();
    }
    std::size_t failures_with(std::string_view text) {
        std::lock_guard lock(mutex);
        std::size_t count = 0;
        for (const auto& reply : replies) {
            const auto* failed = std::get_if<CommandFailure>(&reply);
            if (failed && failed->message == text) ++count;
        }
        return count;
    }
};

}  // namespace vx::test
