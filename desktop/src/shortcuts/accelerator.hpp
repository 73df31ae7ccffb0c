#pragma once
// Accelerator texts: how a text the page or the settings store gives is read into one key and its
// modifiers, the checks that decide whether it may become a global shortcut, its normal form
// ("Ctrl+Alt+Cmd+KeyS"), and the two ways it is shown back: a display text («Win+Ctrl+Alt+S») and
// key caps (["⌃", "⌥", "⌘", "S"]).
//
// Pure functions of their input; safe on any thread.
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::shortcuts {

struct SplitAccelerator {
    std::string key;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool cmd = false;
    friend bool operator==(const SplitAccelerator&, const SplitAccelerator&) = default;
};

// The key name and flags, or the refusal text for the person.
std::expected<SplitAccelerator, std::string> split_accelerator(std::string_view text);

// "Ctrl", "Alt", "Shift", "Cmd", then the key, joined by "+".
std::string normal_form(const SplitAccelerator& split);

// What `parse_accelerator` asks outside its input: whether the global-shortcut service can listen
// for a normal form. (The desktop has no setting that keeps a lone Print Screen for itself, so that
// question of the accelerator rules always answers "free" here.)
using CanListen = std::function<bool(std::string_view normal_form)>;

// The normal form, or the refusal message for the person.
std::expected<std::string, std::string> parse_accelerator(std::string_view text, const CanListen& can_listen);

// The service's own parser: whether the hotkey layer knows every name in the text.
bool service_can_listen(std::string_view normal_form);

std::string describe_keys(std::string_view text);
std::vector<std::string> key_caps(std::string_view text);
std::string key_cap(std::string_view key_name);

}  // namespace vx::shortcuts
