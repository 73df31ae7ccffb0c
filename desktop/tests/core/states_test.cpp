/*
 * Checks the registry that keeps one shared object per type, and the order in which an App takes
 * itself apart. The registry tests cover lookup, a refused or ignored second object, and a missing
 * one. The teardown test plants a witness service in the app's pool and a strand-owning state in
 * its registry; both write to one shared list, whose order is then compared.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <asio/execution_context.hpp>
#include <asio/strand.hpp>

#include "desktop/src/core/app.hpp"
#include "desktop/src/core/states.hpp"

namespace vx {
// Declared outside the unnamed namespace because the expected error texts spell the type as
// vx::Bindings.
struct Bindings {
    int value = 0;
};
namespace {

TEST(StateRegistry, LooksUpByTypeAndRefusesASecondRegistration) {
    StateRegistry states;
    states.manage(std::make_shared<Bindings>(Bindings{7}));
    EXPECT_EQ(states.get<Bindings>().value, 7);
    try {
        // manage() throws on a second object of the same type, whereas manage_if_absent() answers
        // false and leaves the first in place.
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

using Order = std::shared_ptr<std::vector<std::string>>;

// A service of the pool that notes when the pool's services are destroyed, as the strands' are.
struct ServicesGone : asio::execution_context::service {
    using key_type = ServicesGone;
    // asio finds a service through key_type and this static id, so both are needed for use_service
    // to work.
    static inline asio::execution_context::id id;
    explicit ServicesGone(asio::execution_context& context) : service(context) {}
    ServicesGone(const ServicesGone&) = delete;
    ServicesGone& operator=(const ServicesGone&) = delete;
    ~ServicesGone() override {
        // The list is handed over after use_service has built the object, so it can still be null
        // here.
        if (order) order->emplace_back("pool services");
    }
    void shutdown() override {}
    Order order;
};

// A state that serialises its work on a strand of the pool. The strand's body belongs to a service of
// the pool, so the state must go before the pool's services do.
struct StrandedState {
    StrandedState(asio::thread_pool& pool, Order order) : strand(asio::make_strand(pool)), order(std::move(order)) {}
    StrandedState(const StrandedState&) = delete;
    StrandedState& operator=(const StrandedState&) = delete;
    // A destructor's body runs before its members are destroyed, so the note is written while the
    // strand still exists.
    ~StrandedState() { order->emplace_back("state"); }
    asio::strand<asio::thread_pool::executor_type> strand;
    Order order;
};

TEST(StateRegistry, AppReleasesStatesBeforeItsPool) {
    auto order = std::make_shared<std::vector<std::string>>();
    auto app = std::make_unique<App>(AppPaths::under("/nonexistent/roaming", "/nonexistent/local"), 1);
    asio::use_service<ServicesGone>(app->pool()).order = order;
    app->states().manage(std::make_shared<StrandedState>(app->pool(), order));
    // The test holds its own reference to the list, so the list outlives the app and both writers.
    app.reset();
    EXPECT_EQ(*order, (std::vector<std::string>{"state", "pool services"}));
}

TEST(StateRegistry, MissingStateIsAProgrammingError) {
    StateRegistry states;
    // find() reports a missing type with null; get() throws for the same case.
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
