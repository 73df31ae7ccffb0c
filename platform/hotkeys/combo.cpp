#include "platform/hotkeys/combo.hpp"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include <array>
#include <utility>

namespace vx::platform::hotkeys {
namespace {

struct NamedKey {
    std::string_view name;
    std::uint32_t keysym;
};

// Key-code names whose keysym is not derived from the name's own letters or digits.
constexpr auto kNamedKeys = std::to_array<NamedKey>({
    {"Escape", XK_Escape},
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"ArrowUp", XK_Up},
    {"ArrowDown", XK_Down},
    {"ArrowLeft", XK_Left},
    {"ArrowRight", XK_Right},
    {"PrintScreen", XK_Print},
    {"Pause", XK_Pause},
    {"ScrollLock", XK_Scroll_Lock},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Quote", XK_apostrophe},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Backquote", XK_grave},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"ContextMenu", XK_Menu},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    {"AudioVolumeDown", XF86XK_AudioLowerVolume},
    {"AudioVolumeMute", XF86XK_AudioMute},
    {"MediaPlayPause", XF86XK_AudioPlay},
    {"MediaStop", XF86XK_AudioStop},
    {"MediaTrackNext", XF86XK_AudioNext},
    {"MediaTrackPrevious", XF86XK_AudioPrev},
});

constexpr auto kModifierNames = std::to_array<std::pair<std::string_view, Modifier>>({
    {"Ctrl", kCtrl},
    {"Alt", kAlt},
    {"Shift", kShift},
    {"Cmd", kSuper},
});

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "F1" to "F24": a capital F and a number without a leading zero.
std::optional<std::uint32_t> function_key(std::string_view name) {
    if (name.size() < 2 || name.size() > 3 || name[0] != 'F' || name[1] == '0') return std::nullopt;
    unsigned number = 0;
    for (char c : name.substr(1)) {
        if (!is_digit(c)) return std::nullopt;
        number = number * 10 + static_cast<unsigned>(c - '0');
    }
    if (number < 1 || number > 24) return std::nullopt;
    return XK_F1 + (number - 1);
}

}  // namespace

std::optional<std::uint32_t> keysym_for_key_name(std::string_view name) {
    // The layout's first level: "KeyS" is the key that types "s".
    if (name.size() == 4 && name.starts_with("Key") && name[3] >= 'A' && name[3] <= 'Z')
        return XK_a + static_cast<std::uint32_t>(name[3] - 'A');
    if (name.size() == 6 && name.starts_with("Digit") && is_digit(name[5]))
        return XK_0 + static_cast<std::uint32_t>(name[5] - '0');
    if (name.size() == 7 && name.starts_with("Numpad") && is_digit(name[6]))
        return XK_KP_0 + static_cast<std::uint32_t>(name[6] - '0');
    if (auto f = function_key(name)) return f;
    for (const auto& key : kNamedKeys)
        if (key.name == name) return key.keysym;
    return std::nullopt;
}

std::optional<Combo> parse_combo(std::string_view text, std::string* problem) {
    auto refuse = [&](std::string why) -> std::optional<Combo> {
        if (problem) *problem = std::move(why);
        return std::nullopt;
    };
    Combo combo;
    bool has_key = false;
    while (true) {
        auto plus = text.find('+');
        auto piece = text.substr(0, plus);
        bool is_last = plus == std::string_view::npos;
        if (has_key) return refuse("the key must come last");
        bool is_modifier = false;
        for (const auto& [word, bit] : kModifierNames) {
            if (piece != word) continue;
            if (is_last) return refuse("no key after the modifiers");
            combo.modifiers |= bit;
            is_modifier = true;
        }
        if (!is_modifier) {
            auto keysym = keysym_for_key_name(piece);
            if (!keysym) return refuse("unknown key name \"" + std::string(piece) + "\"");
            combo.keysym = *keysym;
            has_key = true;
        }
        if (is_last) break;
        text.remove_prefix(plus + 1);
    }
    return combo;
}

}  // namespace vx::platform::hotkeys
