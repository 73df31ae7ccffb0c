// The shell's main-loop timer on a real GTK loop, under a display of the test's own.
#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "platform/shell/linux_shell.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::shell {
namespace {

using namespace std::chrono_literals;

TEST(ShellTimer, RepeatsOnTheMainThreadUntilItAnswersFalse) {
    vx::test::TempFolder temp("vx-timer-test");
    const auto& folder = temp.path();
    auto created = LinuxShell::create(Options{folder / "data", folder / "cache"}, Embedder{});
    ASSERT_TRUE(created) << created.error().message;
    auto shell = *created;
    const auto main_thread = std::this_thread::get_id();

    int runs = 0;
    bool always_on_main = true;
    ASSERT_TRUE(shell->post_after(10ms, [&] {
        always_on_main = always_on_main && std::this_thread::get_id() == main_thread;
        if (++runs < 3) return true;
        shell->request_exit(7);
        return false;
    }));
    bool other_ran_on_main = false;
    std::thread([&] {
        EXPECT_TRUE(shell->post_after(1ms, [&] {
            other_ran_on_main = std::this_thread::get_id() == main_thread;
            return false;
        }));
    }).join();

    EXPECT_EQ(shell->run(), 7);
    EXPECT_EQ(runs, 3);
    EXPECT_TRUE(always_on_main);
    EXPECT_TRUE(other_ran_on_main);
    // The loop has ended: no timer is taken any more.
    EXPECT_FALSE(shell->post_after(1ms, [] { return false; }));
}

}  // namespace
}  // namespace vx::platform::shell
