/*
 * Checks accelerator parsing against a table of texts, then walks one menu through the life of its
 * items: made, shown, edited, taken out, put back and discarded. The second test is a single
 * sequence, so its positions, revision and notice count depend on the calls before them.
 */
#include "platform/tray/menu.hpp"

#include <gtest/gtest.h>

namespace vx::platform::tray {
namespace {

using Keys = std::vector<std::string>;

TEST(ShortcutKeys, NamesModifiersAndTheKeyAsHostsExpect) {
    struct Case {
        std::string_view accelerator;
        std::optional<Keys> keys;  // none: refused
    };
    // The refusals cover an empty key after the last "+", an unknown modifier, a repeated one, a
    // key name in the wrong case and an empty text.
    const Case cases[] = {
        {"CmdOrCtrl+,", Keys{"Control", "comma"}},
        {"Ctrl+Alt+Cmd+KeyS", Keys{"Control", "Alt", "Super", "s"}},
        {"Ctrl+Shift+Cmd+KeyR", Keys{"Control", "Shift", "Super", "r"}},
        {"Alt+F5", Keys{"Alt", "F5"}},
        {"PrintScreen", Keys{"Print"}},
        {"Ctrl+Digit7", Keys{"Control", "7"}},
        {"Ctrl++", Keys{"Control", "plus"}},
        {"Shift+A", Keys{"Shift", "a"}},
        {"Ctrl+", std::nullopt},
        {"Hyper+KeyS", std::nullopt},
        {"Ctrl+Ctrl+KeyS", std::nullopt},
        {"Ctrl+f5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.accelerator);
        auto keys = shortcut_keys(c.accelerator);
        // A mismatch ends the test here, so below this line `*keys` is read only when both
        // optionals hold a value.
        ASSERT_EQ(keys.has_value(), c.keys.has_value()) << (keys ? "" : keys.error());
        if (c.keys) {
            EXPECT_EQ(*keys, *c.keys);
        }
    }
}

TEST(Menu, ItemsComeAndGoWhileKeepingTheirState) {
    Menu menu;
    int changes = 0;
    menu.listen([&] { ++changes; });
    ASSERT_TRUE(menu.create({"a", "A"}));
    ASSERT_TRUE(menu.create({"b", "B", ItemKind::check}));
    ASSERT_TRUE(menu.create({"sep", "", ItemKind::separator}));
    EXPECT_FALSE(menu.create({"a", "again"})) << "ids are unique";
    EXPECT_FALSE(menu.create({"", "no id"}));

    ASSERT_TRUE(menu.append("a"));
    ASSERT_TRUE(menu.append("sep"));
    // Goes in ahead of "sep", moving it from position 1 to 2.
    ASSERT_TRUE(menu.insert("b", 1));
    EXPECT_FALSE(menu.insert("b", 0)) << "never twice in the menu";
    EXPECT_FALSE(menu.insert("zzz", 0));
    EXPECT_EQ(menu.entries(), (std::vector<std::string>{"a", "b", "sep"}));
    EXPECT_EQ(menu.position("sep"), 2u);

    ASSERT_TRUE(menu.set_checked("b", true));
    ASSERT_TRUE(menu.set_accelerator("b", "Ctrl+Shift+KeyS"));
    // The refusal must leave the shortcut set just above untouched; it is compared after the
    // removal.
    EXPECT_FALSE(menu.set_accelerator("b", "Ctrl+nope"));
    ASSERT_TRUE(menu.remove("b"));
    EXPECT_FALSE(menu.remove("b"));
    auto kept = menu.item("b");
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->spec.checked);
    EXPECT_EQ(kept->shortcut, (Keys{"Control", "Shift", "s"}));
    EXPECT_FALSE(menu.id_of(kept->number)) << "an item out of the menu cannot be clicked";

    ASSERT_TRUE(menu.insert("b", 99));
    EXPECT_EQ(menu.entries().back(), "b");
    EXPECT_EQ(menu.id_of(kept->number), "b");

    auto layout = menu.layout();
    ASSERT_EQ(layout.entries.size(), 3u);
    EXPECT_NE(layout.entries[0].number, 0) << "0 is the menu itself";
    auto revision = layout.revision;
    ASSERT_TRUE(menu.set_label("a", "A2"));
    EXPECT_GT(menu.layout().revision, revision);
    // Three insertions, the mark, the accelerator, the removal, the reinsertion and the label make
    // eight. Creating items and refused calls do not count.
    EXPECT_EQ(changes, 8);

    auto unnamed = menu.create_unnamed("status", false);
    ASSERT_TRUE(menu.append(unnamed));
    EXPECT_FALSE(menu.item(unnamed)->spec.enabled);
    menu.discard(unnamed);
    EXPECT_FALSE(menu.item(unnamed));
    EXPECT_FALSE(menu.contains(unnamed));
}

}  // namespace
}  // namespace vx::platform::tray
