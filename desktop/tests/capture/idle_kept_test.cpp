#include "desktop/src/capture/idle_kept.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/wait.hpp"

namespace vx::capture {
namespace {

using namespace std::chrono_literals;

// Counts how many values were set up and how many are alive.
struct Counts {
    std::atomic<int> opened = 0;
    std::atomic<int> alive = 0;
};

class Tracked {
public:
    explicit Tracked(Counts& counts) : counts_(&counts) { ++counts_->alive; }
    Tracked(Tracked&& other) noexcept : counts_(std::exchange(other.counts_, nullptr)) {}
    Tracked& operator=(Tracked&&) = delete;
    ~Tracked() {
        if (counts_) --counts_->alive;
    }
    int uses = 0;

private:
    Counts* counts_;
};

auto opener(Counts& counts, bool fails = false) {
    return [&counts, fails]() -> Result<Tracked> {
        if (fails) return std::unexpected(failure(FailureKind::capture, "no screen"));
        ++counts.opened;
        return Tracked(counts);
    };
}

Result<int> count_use(Tracked& t) { return ++t.uses; }

TEST(IdleKept, OneValueServesARunOfUses) {
    Counts counts;
    IdleKept<Tracked> kept(opener(counts), 1h);
    EXPECT_FALSE(kept.is_kept());
    EXPECT_EQ(kept.with(count_use), 1);
    EXPECT_EQ(kept.with(count_use), 2);
    EXPECT_EQ(kept.with(count_use), 3);
    EXPECT_EQ(counts.opened, 1);
    EXPECT_TRUE(kept.is_kept());
}

TEST(IdleKept, LetsTheValueGoWhenIdleAndSetsUpAnotherOnTheNextUse) {
    Counts counts;
    IdleKept<Tracked> kept(opener(counts), 20ms);
    EXPECT_EQ(kept.with(count_use), 1);
    ASSERT_TRUE(test::eventually([&] { return counts.alive == 0; }));
    EXPECT_FALSE(kept.is_kept());
    EXPECT_EQ(kept.with(count_use), 1);  // a new value
    EXPECT_EQ(counts.opened, 2);
    ASSERT_TRUE(test::eventually([&] { return counts.alive == 0; }));
}

TEST(IdleKept, AFailedUseLetsTheValueGo) {
    Counts counts;
    IdleKept<Tracked> kept(opener(counts), 1h);
    EXPECT_EQ(kept.with(count_use), 1);
    const auto failed =
        kept.with([](Tracked&) -> Result<int> { return std::unexpected(failure(FailureKind::io, "x")); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "x");
    EXPECT_EQ(counts.alive, 0);
    EXPECT_EQ(kept.with(count_use), 1);
    EXPECT_EQ(counts.opened, 2);
}

TEST(IdleKept, AnswersTheSetUpFailureAndKeepsNothing) {
    Counts counts;
    IdleKept<Tracked> kept(opener(counts, true), 1h);
    const auto used = kept.with(count_use);
    ASSERT_FALSE(used);
    EXPECT_EQ(used.error(), failure(FailureKind::capture, "no screen"));
    EXPECT_FALSE(kept.is_kept());
}

TEST(IdleKept, EndsWithAValueStillKept) {
    Counts counts;
    {
        IdleKept<Tracked> kept(opener(counts), 1h);
        EXPECT_EQ(kept.with(count_use), 1);
    }
    EXPECT_EQ(counts.alive, 0);
}

// Uses from several threads, with the closer letting go between them: each use sees a whole value.
TEST(IdleKept, UsesFromManyThreadsMeetTheCloserSafely) {
    Counts counts;
    IdleKept<Tracked> kept(opener(counts), 1ms);
    std::atomic<int> failures = 0;
    {
        std::vector<std::jthread> users;
        users.reserve(4);
        for (int t = 0; t < 4; ++t) {
            users.emplace_back([&] {
                for (int i = 0; i < 200; ++i) {
                    if (!kept.with(count_use)) ++failures;
                    // Every so often all threads stop using it until the closer has let it go.
                    if (i % 50 == 0 && !test::eventually([&] { return counts.alive == 0; })) ++failures;
                }
            });
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_LE(counts.alive, 1);
    ASSERT_TRUE(test::eventually([&] { return counts.alive == 0; }));
}

}  // namespace
}  // namespace vx::capture
