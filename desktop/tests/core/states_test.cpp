#include <gtest/gtest.h>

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
