#pragma once
// The accelerator syntax of the global-shortcut service: modifier names "Ctrl", "Alt", "Shift",
// "Cmd" (the Super key) and one key-code name ("KeyS", "Digit7", "F5", "PrintScreen", "ArrowUp"),
// joined by "+". Names are matched exactly, letter case included: "f5" is not a key here.
//
// Pure: no display is needed, so the product's checks can ask whether a text parses anywhere.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::hotkeys {

enum Modifier : std::uint8_t {
    kCtrl = 1,
    kAlt = 2,
    kShift = 4,
    kSuper = 8,
};

struct Combo {
    std::uint32_t keysym = 0;     // the X keysym of the key in the layout's first level
    std::uint8_t modifiers = 0;   // Modifier bits
    friend bool operator==(const Combo&, const Combo&) = default;
};

// The X keysym for a key-code name, or nothing for a name the service does not know.
std::optional<std::uint32_t> keysym_for_key_name(std::string_view name);

// The combination a text names, or the reason it does not parse.
std::optional<Combo> parse_combo(std::string_view text, std::string* problem = nullptr);

}  // namespace vx::platform::hotkeys
