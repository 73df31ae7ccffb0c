/*
 * Checks `parse_combo` against a table of texts, each paired with the exact combination it must
 * give or with nothing. The refused texts pin the grammar: case counts, modifiers come first, and
 * one key must end the text.
 */
#include "platform/hotkeys/combo.hpp"

#include <X11/keysym.h>

#include <gtest/gtest.h>

namespace vx::platform::hotkeys {
namespace {

TEST(ParseCombo, ReadsTheNormalFormsExactly) {
    struct Case {
        std::string_view text;
        std::optional<Combo> combo;
    };
    // F13 is read while F0 and F25 are not, and "Keys" fails where "KeyS" passes by its last
    // letter alone. A letter gives the lower-case keysym, even with modifiers.
    const Case cases[] = {
        {"Ctrl+Alt+Cmd+KeyS", Combo{XK_s, kCtrl | kAlt | kSuper}},
        {"Ctrl+Shift+Digit7", Combo{XK_7, kCtrl | kShift}},
        {"PrintScreen", Combo{XK_Print, 0}},
        {"Shift+F13", Combo{XK_F13, kShift}},
        {"Cmd+Numpad5", Combo{XK_KP_5, kSuper}},
        {"Escape", Combo{XK_Escape, 0}},
        {"f5", std::nullopt},
        {"F0", std::nullopt},
        {"F25", std::nullopt},
        {"Ctrl+Foo", std::nullopt},
        {"ctrl+KeyS", std::nullopt},
        {"Ctrl", std::nullopt},
        {"KeyS+Ctrl", std::nullopt},
        {"", std::nullopt},
        {"Ctrl++KeyS", std::nullopt},
        {"Keys", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_combo(c.text), c.combo) << c.text;
}

}  // namespace
}  // namespace vx::platform::hotkeys
