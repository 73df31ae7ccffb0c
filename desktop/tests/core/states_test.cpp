#include <gtest/gtest.h>

#include <asio/strand.hpp>

#include "desktop/src/core/app.hpp"
#include "desktop/src/core/states.hpp"

namespace vx {
struct Bindings {
    int value = 0;
};
namespace {

TEST(StateRegistry, LooksUpByTypeAndRefusesASecondRegistration) {
    StateRegistry states;
    states.manage(std::make_shared<Bindings>(Bindings{7}));
    EXPECT_EQ(states.get<Bindings>().value, 7);
    try {
        states.manage(std::make_shared<Bindings>());
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "state for type 'vx::Bindings' is already being managed");
    }
}

TEST(StateRegistry, SetupRegistrationKeepsTheFirstObject) {
    StateRegistry states;
    EXPECT_TRUE(states.manage_if_absent(std::make_shared<Bindings>(Bindings{1})));
    EXPECT_FALSE(states.manage_if_absent(std::make_shared<Bindings>(Bindings{2})));
    EXPECT_EQ(states.get<Bindings>().value, 1);
}

// A state that serialises its work on a strand of the pool. The strand's body belongs to a service of
// the pool, so the state must go before the pool does (the address sanitizer reports it otherwise).
struct StrandedState {
    explicit StrandedState(asio::thread_pool& pool) : strand(asio::make_strand(pool)) {}
    asio::strand<asio::thread_pool::executor_type> strand;
};

TEST(StateRegistry, AppReleasesStatesBeforeItsPool) {
    auto app = std::make_unique<App>(AppPaths::under("/nonexistent/roaming", "/nonexistent/local"), 1);
    app->states().manage(std::make_shared<StrandedState>(app->pool()));
    app.reset();
}

TEST(StateRegistry, MissingStateIsAProgrammingError) {
    StateRegistry states;
    EXPECT_EQ(states.find<Bindings>(), nullptr);
    try {
        (void)states.get<Bindings>();
        FAIL();
    } catch (const std::logic_error& error) {
        EXPECT_STREQ(error.what(), "state() called before manage() for vx::Bindings");
    }
}

}  // namespace
}  // namespace vx
