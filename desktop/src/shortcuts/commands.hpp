#pragma once
// The shortcut commands of the settings page: list, set, reset, suspend, the keyboard settings and
// the system screenshot keys.
#include "desktop/src/core/app.hpp"
#include "desktop/src/shortcuts/bindings.hpp"

namespace vx::shortcuts {

void bind_shortcut_commands(App& app);

// The bodies, for tests that call them without the dispatch.
Result<Json> shortcuts_set(App& app, Bindings& bindings, std::string_view action,
                           const std::optional<std::string>& accelerator);
Result<Json> shortcuts_reset(App& app, Bindings& bindings, const std::optional<std::string>& action);
Result<Json> shortcuts_use_system_keys(App& app, Bindings& bindings);

// "no shortcut is called " and the page's text as a quoted JSON-style string.
std::string unknown_action_message(std::string_view text);

}  // namespace vx::shortcuts
