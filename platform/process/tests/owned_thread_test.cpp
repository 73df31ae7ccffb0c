#include "platform/process/owned_thread.hpp"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <gtest/gtest.h>

#include "platform/process/process.hpp"
#include "tests/support/wait.hpp"

namespace vx::platform::process {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A body that ends only when let go, whatever its stop token says: a read that never returns.
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};

    void let_go() {
        open = true;
        open.notify_all();
    }
};

OwnedThread::Body held_by(const std::shared_ptr<Gate>& gate) {
    return [gate](const std::stop_token&) {
        gate->entered = true;
        gate->open.wait(false);
    };
}

OwnedThread::Body until_stopped(const std::shared_ptr<std::atomic<bool>>& saw_stop) {
    return [saw_stop](const std::stop_token& stop) {
        std::mutex mutex;
        std::condition_variable_any woken;
        std::unique_lock lock(mutex);
        woken.wait(lock, stop, [] { return false; });
        *saw_stop = true;
    };
}

TEST(OwnedThread, IsNamedAndDroppingItStopsAndJoinsIt) {
    auto saw_stop = std::make_shared<std::atomic<bool>>(false);
    auto name = std::make_shared<std::string>();
    {
        auto thread = OwnedThread::start("vx-owned-thread-test", [saw_stop, name](const std::stop_token& stop) {
            *name = current_thread_name();
            until_stopped(saw_stop)(stop);
        });
        ASSERT_TRUE(thread.has_value());
        EXPECT_TRUE(thread->is_running());
    }
    EXPECT_TRUE(*saw_stop);
    EXPECT_EQ(*name, "vx-owned-thread");
}

TEST(OwnedThread, JoinUntilAnswersWhetherTheBodyReturned) {
    auto gate = std::make_shared<Gate>();
    auto thread = OwnedThread::start("held", held_by(gate));
    ASSERT_TRUE(thread.has_value());
    ASSERT_TRUE(test::eventually([&] { return gate->entered.load(); }));
    EXPECT_FALSE(thread->join_until(Clock::now() + 10ms));
    EXPECT_TRUE(thread->is_running());
    gate->let_go();
    EXPECT_TRUE(thread->join_until(Clock::now() + 20s));
    EXPECT_FALSE(thread->is_running());
    EXPECT_TRUE(thread->has_ended());
}

TEST(ThreadYard, KeepJoinsThreadsThatHaveEnded) {
    ThreadYard yard("vx_test::yard", 20s);
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    yard.keep(*OwnedThread::start("first", held_by(first)));
    yard.keep(*OwnedThread::start("second", held_by(second)));
    EXPECT_EQ(yard.size(), 2u);
    first->let_go();
    ASSERT_TRUE(test::eventually([&] {
        yard.keep(OwnedThread());
        return yard.size() == 1;
    }));
    second->let_go();
}

TEST(ThreadYard, ShutdownJoinsWhatStopsAndAbandonsOnlyWhatOutlastsTheLimit) {
    auto stuck = std::make_shared<Gate>();
    auto saw_stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::string> left;
    {
        ThreadYard yard("vx_test::yard", 50ms);
        yard.keep(*OwnedThread::start("stoppable", until_stopped(saw_stop)));
        yard.keep(*OwnedThread::start("stuck-read", held_by(stuck)));
        ASSERT_TRUE(test::eventually([&] { return stuck->entered.load(); }));
        left = yard.shutdown();
        EXPECT_EQ(yard.size(), 0u);
    }  // a yard already shut down has nothing left to wait for
    EXPECT_TRUE(*saw_stop);
    EXPECT_EQ(left, std::vector<std::string>{"stuck-read"});
    // The abandoned thread still runs on what it holds, and ends by itself.
    stuck->let_go();
}

}  // namespace
}  // namespace vx::platform::process
