/*
 * Checks the conversions of shortcut text: parsing what a person typed into one normal form or a
 * refusal, and turning that form into a readable description or a list of key caps. The tables fix
 * the exact results, and a seeded random test then feeds all three functions malformed text. The
 * normal form is the link between them, so parsing it again must give the same text.
 */
#include "desktop/src/shortcuts/accelerator.hpp"

#include <random>

#include <gtest/gtest.h>

namespace vx::shortcuts {
namespace {

// The tests compare refusals with these texts in full. The refusal for an unknown key contains the
// key's name, so it is written out in its cases and matched by its ending in the random test.
constexpr std::string_view kOneKey = "A shortcut is one key with modifiers.";
constexpr std::string_view kNoKey = "Add a key to the modifiers.";
constexpr std::string_view kNeedModifier =
    "Use at least one of Ctrl, Alt or Win — without them it would take the key from every app.";
constexpr std::string_view kCtrlAlt = "On many keyboards Ctrl+Alt types a letter. Add Win, or choose another.";

// One of the two results is filled in each case, and an empty refusal selects the accepting branch
// of the loop.
struct ParseCase {
    std::string_view text;
    std::string_view normal;   // empty when refused
    std::string_view refusal;  // empty when accepted
};

TEST(ParseAccelerator, GivesTheNormalFormOrThePersonsReason) {
    // Win, Super, Meta and Cmd all become Cmd, repeated modifiers merge, and the order typed does
    // not matter. " Ctrl ++ Alt+Meta+ keyq " loses its blanks and its empty piece and becomes
    // Ctrl+Alt+Cmd+KeyQ. Letters and digits match in either case, but other keys need their exact
    // spelling: F5 stands alone, f5 does not. The order of the checks shows too: Shift+F5x is told
    // to add a modifier, and F5x is not reported as unknown.
    const ParseCase cases[] = {
        {"ctrl+alt+win+s", "Ctrl+Alt+Cmd+KeyS", ""},
        {"Control + Option + Super + s", "Ctrl+Alt+Cmd+KeyS", ""},
        {"S+Cmd+Alt+Ctrl", "Ctrl+Alt+Cmd+KeyS", ""},
        {" Ctrl ++ Alt+Meta+ keyq ", "Ctrl+Alt+Cmd+KeyQ", ""},
        {"Ctrl+Shift+7", "Ctrl+Shift+Digit7", ""},
        {"Ctrl+Shift+digit7", "Ctrl+Shift+Digit7", ""},
        {"Ctrl+Ctrl+Win+Enter", "Ctrl+Cmd+Enter", ""},
        {"F5", "F5", ""},
        {"Shift+F13", "Shift+F13", ""},
        {"Shift+PrintScreen", "Shift+PrintScreen", ""},
        // The desktop keeps no setting for a lone Print Screen: it is the service's to accept.
        {"PrintScreen", "PrintScreen", ""},
        {"Ctrl+PrintScreen", "Ctrl+PrintScreen", ""},
        // No list of the desktop's own combinations: they fail when grabbed instead.
        {"Win+L", "Cmd+KeyL", ""},
        {"Ctrl+Alt+Win+KeyS", "Ctrl+Alt+Cmd+KeyS", ""},
        {"Ctrl+S+T", "", kOneKey},
        {"Ctrl+Alt", "", kNoKey},
        {"+", "", kNoKey},
        {"", "", kNoKey},
        {" \u00a0+\u2003", "", kNoKey},
        {"Shift+KeyS", "", kNeedModifier},
        {"KeyS", "", kNeedModifier},
        {"Space", "", kNeedModifier},
        {"f5", "", kNeedModifier},
        {"F", "", kNeedModifier},
        {"Shift+F5x", "", kNeedModifier},
        {"Ctrl+Alt+KeyS", "", kCtrlAlt},
        {"Ctrl+Alt+Shift+KeyS", "", kCtrlAlt},
        {"Ctrl+Alt+Delete", "", kCtrlAlt},
        {"Ctrl+Alt+Cmd+Foo", "", "Foo is not a key Vestrolux can listen for."},
        {"Ctrl+Cmd+printscreen", "", "printscreen is not a key Vestrolux can listen for."},
        {"Ctrl+Cmd+F25", "", "F25 is not a key Vestrolux can listen for."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The set of usable keys comes in as a function, which is what refuses Foo and F25 once
        // the modifiers are acceptable.
        auto parsed = parse_accelerator(c.text, service_can_listen);
        if (c.refusal.empty()) {
            ASSERT_TRUE(parsed) << parsed.error();
            EXPECT_EQ(*parsed, c.normal);
            EXPECT_EQ(parse_accelerator(*parsed, service_can_listen), parsed) << "the normal form parses to itself";
        } else {
            ASSERT_FALSE(parsed) << *parsed;
            EXPECT_EQ(parsed.error(), c.refusal);
        }
    }
}

TEST(DescribeKeys, PutsWinFirstAndAltLast) {
    // The description has its own modifier order: Ctrl+Shift+Cmd+Numpad5 is shown as
    // Win+Ctrl+Shift+Num 5. Text with no key, or with two, gives an empty string and not a partial
    // description.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Ctrl+Alt+Cmd+KeyS", "Win+Ctrl+Alt+S"},
        {"Ctrl+Shift+Cmd+Numpad5", "Win+Ctrl+Shift+Num 5"},
        {"Ctrl+Alt+Cmd+Enter", "Win+Ctrl+Alt+Enter"},
        {"Ctrl+Shift+Escape", "Ctrl+Shift+Esc"},
        {"Alt+Cmd+PrintScreen", "Win+Alt+Print Screen"},
        {"Ctrl+Alt+Cmd+KeyX", "Win+Ctrl+Alt+X"},
        {"Cmd+PageDown", "Win+PgDn"},
        {"Cmd+ArrowLeft", "Win+Left"},
        {"Cmd+Backquote", "Win+`"},
        {"Cmd+NumpadAdd", "Win+Num Add"},
        {"Ctrl+Alt", ""},
        {"Ctrl+A+B", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(describe_keys(text), shown) << text;
}

TEST(KeyCaps, ListModifiersInTheirOrderThenTheKey) {
    using Caps = std::vector<std::string>;
    // Caps keep the order of the normal form, unlike describe_keys. Two keys give no caps at all,
    // while Cmd+Key gives an empty second cap because nothing follows the Key prefix.
    const std::pair<std::string_view, Caps> cases[] = {
        {"Ctrl+Shift+Cmd+KeyR", {"⌃", "⇧", "⌘", "R"}},
        {"Ctrl+Alt+Cmd+KeyS", {"⌃", "⌥", "⌘", "S"}},
        {"PrintScreen", {"PrintScreen"}},
        {"Ctrl+Alt+Cmd+Escape", {"⌃", "⌥", "⌘", "⎋"}},
        {"Cmd+Key", {"⌘", ""}},
        {"Cmd+Numpad7", {"⌘", "Keypad 7"}},
        {"Cmd+Backslash", {"⌘", "\\"}},
        {"Cmd+F5", {"⌘", "F5"}},
        {"Ctrl+A+B", {}},
        {"", {}},
    };
    for (const auto& [text, caps] : cases) EXPECT_EQ(key_caps(text), caps) << text;
}

// Random texts from the pieces that matter: every answer is a normal form that parses to itself, or
// one of the refusal texts.
TEST(ParseAccelerator, SeededFuzzGivesNormalFormsOrKnownRefusals) {
    // Besides valid names there are blanks, an empty piece, a byte that cannot occur in UTF-8 and
    // the first two bytes of a three-byte character, so splitting and trimming meet broken text.
    const std::vector<std::string> pieces = {"ctrl",     "Alt",  "SHIFT",  "win", "cmd", "super",       "s",
                                             "7",        "keyq", "digit5", "F5",  "f5",  "PrintScreen", "Escape",
                                             "Numpad5",  "Foo",  "",       " ",   "+",   "\u00a0",      "\xff",
                                             "\xe2\x80", "Key",  "Digit",  "é",   "\t",  "F99"};
    // The standard fixes this generator's output for a given seed, and the remainders below avoid
    // the library's distributions, whose results may differ between implementations. A failing
    // round can therefore be repeated.
    std::mt19937 random(20261217);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        int count = static_cast<int>(random() % 6);
        for (int i = 0; i < count; ++i) {
            // About one piece in four gets a random byte in front of it.
            if (random() % 4 == 0) text += static_cast<char>(random() % 256);
            text += pieces[random() % pieces.size()];
            // About one time in three no plus follows, so two pieces run together: F5 and s become
            // F5s.
            if (random() % 3 != 0) text += '+';
        }
        // The two display functions get the raw text as well, parsed or not. Their results are
        // dropped, since the check is that they return on malformed input.
        auto parsed = parse_accelerator(text, service_can_listen);
        (void)describe_keys(text);
        (void)key_caps(text);
        if (parsed) {
            ASSERT_EQ(parse_accelerator(*parsed, service_can_listen), parsed) << text;
            continue;
        }
        const auto& why = parsed.error();
        bool known = why == kOneKey || why == kNoKey || why == kNeedModifier || why == kCtrlAlt ||
                     why.ends_with(" is not a key Vestrolux can listen for.");
        ASSERT_TRUE(known) << text << " -> " << why;
    }
}

}  // namespace
}  // namespace vx::shortcuts
