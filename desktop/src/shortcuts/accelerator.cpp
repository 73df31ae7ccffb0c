/*
 * Reads a shortcut written as text, checks whether it may be used and writes it out for storing or
 * showing. `split_accelerator` does the reading for all of them, turning the text into four
 * modifier flags and one key name. `parse_accelerator` adds the rules for a usable shortcut and
 * returns the normal form, while `describe_keys` and `key_caps` only format and give an empty
 * result for text that does not split. Nothing is kept between calls.
 */
#include "desktop/src/shortcuts/accelerator.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/result/result.hpp"
#include "common/text/text.hpp"
#include "common/wire/protocol.hpp"
#include "platform/hotkeys/combo.hpp"

namespace vx::shortcuts {
namespace {

// Names a field of `SplitAccelerator`, so that the table below can be a constant; `flag_of` turns
// the name into the field.
enum class Flag { ctrl, alt, shift, cmd };

// Matched against a whole piece, ignoring ASCII case. Several words share a flag, so "Super+Win+K"
// just sets `cmd` twice.
constexpr auto kModifierWords = std::to_array<std::pair<std::string_view, Flag>>({
    {"ctrl", Flag::ctrl},
    {"control", Flag::ctrl},
    {"alt", Flag::alt},
    {"option", Flag::alt},
    {"shift", Flag::shift},
    {"cmd", Flag::cmd},
    {"command", Flag::cmd},
    {"win", Flag::cmd},
    {"windows", Flag::cmd},
    {"meta", Flag::cmd},
    {"super", Flag::cmd},
});

// Holds only the keys whose word differs from what `key_cap` gives. "Space" is absent because its
// cap is already a word.
constexpr auto kKeyWords = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"Tab", "Tab"},
    {"End", "End"},
    {"Home", "Home"},
    {"Enter", "Enter"},
    {"Delete", "Delete"},
    {"Backspace", "Backspace"},
    {"Escape", "Esc"},
    {"PageUp", "PgUp"},
    {"PageDown", "PgDn"},
    {"ArrowUp", "Up"},
    {"ArrowDown", "Down"},
    {"ArrowLeft", "Left"},
    {"ArrowRight", "Right"},
    {"PrintScreen", "Print Screen"},
});

constexpr auto kKeyCaps = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"Space", "Space"},  {"Enter", "↩"},     {"Tab", "⇥"},       {"Backspace", "⌫"},   {"Delete", "⌦"},
    {"Escape", "⎋"},     {"Home", "↖"},      {"End", "↘"},       {"PageUp", "⇞"},      {"PageDown", "⇟"},
    {"ArrowUp", "↑"},    {"ArrowDown", "↓"}, {"ArrowLeft", "←"}, {"ArrowRight", "→"},  {"Minus", "-"},
    {"Equal", "="},      {"Quote", "'"},     {"Comma", ","},     {"Period", "."},      {"Slash", "/"},
    {"Backslash", "\\"}, {"Semicolon", ";"}, {"Backquote", "`"}, {"BracketLeft", "["}, {"BracketRight", "]"},
});

// Plain ASCII tests, which depend on no locale and, unlike std::isalpha, take a negative char, as
// in the bytes of a UTF-8 character.
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Brings the short and long spellings of letters and digits to one name: "c" and "keyc" become
// "KeyC", "5" and "digit5" become "Digit5". Any other piece keeps its spelling and case, so "f5"
// stays "f5" and is not the function key "F5".
std::string key_name_of(std::string_view piece) {
    if (piece.size() == 1 && is_ascii_letter(piece[0])) return std::string("Key") + upper(piece[0]);
    if (piece.size() == 1 && is_ascii_digit(piece[0])) return std::string("Digit") + piece[0];
    if (piece.size() == 4 && text::starts_with_ignoring_ascii_case(piece, "key"))
        return std::string("Key") + upper(piece[3]);
    if (piece.size() == 6 && text::starts_with_ignoring_ascii_case(piece, "digit"))
        return std::string("Digit") + upper(piece[5]);
    return std::string(piece);
}

// Returns a reference, so the caller sets the field through it. `cmd` leaves the switch by `break`
// so that every path ends in a return.
bool& flag_of(SplitAccelerator& split, Flag flag) {
    switch (flag) {
        case Flag::ctrl: return split.ctrl;
        case Flag::alt: return split.alt;
        case Flag::shift: return split.shift;
        case Flag::cmd: break;
    }
    return split.cmd;
}

// A capital F and one or more digits, nothing else.
bool is_function_key(std::string_view key) {
    // The number has no upper bound, so "F99" passes too; in `parse_accelerator` the `can_listen`
    // check still follows.
    if (key.size() < 2 || key[0] != 'F') return false;
    for (char c : key.substr(1))
        if (!is_ascii_digit(c)) return false;
    return true;
}

std::string key_word(std::string_view key) {
    // Comes before the fallback to `key_cap`, which would say "Keypad 5" for "Numpad5" where this
    // says "Num 5".
    if (key.starts_with("Numpad")) return "Num " + std::string(key.substr(6));
    for (const auto& [name, word] : kKeyWords)
        if (name == key) return std::string(word);
    return key_cap(key);
}

}  // namespace

// Pieces may come in any order with spaces around them: "k + Shift+ctrl" gives `ctrl`, `shift` and
// "KeyK".
std::expected<SplitAccelerator, std::string> split_accelerator(std::string_view text) {
    SplitAccelerator split;
    bool has_key = false;
    std::size_t start = 0;
    // `<=` allows a last, empty piece after a trailing "+". Once the final piece is read, `start`
    // is one past the size and the loop ends.
    while (start <= text.size()) {
        auto plus = text.find('+', start);
        auto end = plus == std::string_view::npos ? text.size() : plus;
        auto piece = wire::trim_unicode_space(text.substr(start, end - start));
        start = end + 1;
        // Empty pieces are passed over, so "Ctrl++A" reads as "Ctrl+A". The "+" sign itself can
        // therefore never be the key.
        if (piece.empty()) continue;
        bool is_modifier = false;
        for (const auto& [word, flag] : kModifierWords) {
            if (!text::equals_ignoring_ascii_case(piece, word)) continue;
            flag_of(split, flag) = true;
            is_modifier = true;
            break;
        }
        if (is_modifier) continue;
        // A second piece that is no modifier is refused, even when it repeats the key, as in
        // "A+A".
        if (has_key) return std::unexpected("A shortcut is one key with modifiers.");
        split.key = key_name_of(piece);
        has_key = true;
    }
    if (!has_key) return std::unexpected("Add a key to the modifiers.");
    return split;
}

// The fixed order makes equal shortcuts equal texts: "shift+ctrl+k" and "Ctrl+Shift+K" both give
// "Ctrl+Shift+KeyK". Splitting that text again yields the same flags and key.
std::string normal_form(const SplitAccelerator& split) {
    std::string out;
    for (auto [present, name] : {std::pair{split.ctrl, "Ctrl+"}, std::pair{split.alt, "Alt+"},
                                 std::pair{split.shift, "Shift+"}, std::pair{split.cmd, "Cmd+"}})
        if (present) out += name;
    return out + split.key;
}

std::expected<std::string, std::string> parse_accelerator(std::string_view text, const CanListen& can_listen) {
    const auto split = VX_TRY(split_accelerator(text));
    // Shift does not count as a modifier here, since Shift with a letter is ordinary typing:
    // "Shift+A" is refused. "PrintScreen" and function keys such as "F5" type nothing and may
    // stand alone.
    if (!split.ctrl && !split.alt && !split.cmd && split.key != "PrintScreen" && !is_function_key(split.key))
        return std::unexpected(
            "Use at least one of Ctrl, Alt or Win — without them it would take the key from every app.");
    // Built ahead of the last check because `can_listen` takes the normal form. Ctrl with Alt is
    // refused before that whatever the key, so "Ctrl+Alt+F5" fails while "Ctrl+Alt+Cmd+K" goes on
    // to `can_listen`.
    auto normal = normal_form(split);
    // The desktop's own combinations are not listed here: the desktop holds them as grabs of its
    // own, and the service then refuses them with the "another app" message.
    if (split.ctrl && split.alt && !split.cmd)
        return std::unexpected("On many keyboards Ctrl+Alt types a letter. Add Win, or choose another.");
    if (!can_listen(normal))
        return std::unexpected(fmt::format("{} is not a key Vestrolux can listen for.", split.key));
    return normal;
}

bool service_can_listen(std::string_view normal_form) {
    return platform::hotkeys::parse_combo(normal_form).has_value();
}

// For showing only: "Ctrl+Cmd+ArrowUp" becomes "Win+Ctrl+Up", with the modifiers in another order
// than in the normal form. It must not be stored as a shortcut, because "Up" would split into a
// key named "Up" and not "ArrowUp".
std::string describe_keys(std::string_view text) {
    auto split = split_accelerator(text);
    if (!split) return {};
    std::string out;
    for (auto [present, word] : {std::pair{split->cmd, "Win+"}, std::pair{split->ctrl, "Ctrl+"},
                                 std::pair{split->shift, "Shift+"}, std::pair{split->alt, "Alt+"}})
        if (present) out += word;
    return out + key_word(split->key);
}

// Gives one string per key, modifiers first and the key last: "Cmd+Shift+Enter" gives "⇧", "⌘" and
// "↩".
std::vector<std::string> key_caps(std::string_view text) {
    auto split = split_accelerator(text);
    if (!split) return {};
    std::vector<std::string> caps;
    for (auto [present, cap] : {std::pair{split->ctrl, "⌃"}, std::pair{split->alt, "⌥"}, std::pair{split->shift, "⇧"},
                                std::pair{split->cmd, "⌘"}})
        if (present) caps.emplace_back(cap);
    caps.push_back(key_cap(split->key));
    return caps;
}

// The prefixes are cut by their lengths: "KeyK" gives "K", "Digit5" gives "5" and "Numpad5" gives
// "Keypad 5". A name that is not in the table, such as "F5", comes back unchanged.
std::string key_cap(std::string_view key_name) {
    if (key_name.starts_with("Key")) return std::string(key_name.substr(3));
    if (key_name.starts_with("Digit")) return std::string(key_name.substr(5));
    if (key_name.starts_with("Numpad")) return "Keypad " + std::string(key_name.substr(6));
    for (const auto& [name, cap] : kKeyCaps)
        if (name == key_name) return std::string(cap);
    return std::string(key_name);
}

}  // namespace vx::shortcuts
