/*
 * Carries out the settings page's shortcut commands: list, set, reset, suspend, open the keyboard
 * settings, and use Print Screen for area capture. The changing commands share one path: check the
 * input, then under accelerators_mutex swap registrations, update the map and save it, then
 * release the lock, refresh the tray and answer with the new rows. The lock must be gone before
 * those last steps because both the tray refresh and the list take it themselves. Binding at the
 * end connects each command name to its function.
 */
#include "desktop/src/shortcuts/commands.hpp"

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/shortcuts/accelerator.hpp"
#include "platform/launch/launch.hpp"

namespace vx::shortcuts {
namespace {

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

void warn_not_registered(std::string_view accelerator, std::string_view why) {
    log::get(kLogTarget)->warn("shortcut {} not registered: {}", accelerator, why);
}

// A Print Screen grab is not a setting the desktop keeps: nothing is taken from it, so there is
// nothing to give back after a change.
void give_back_system_keys(App&) {}

}  // namespace

// Compact output with non-ASCII letters left readable. The replace handler matters because the
// name comes from outside: by default the dump throws on invalid UTF-8, while here the bad bytes
// become replacement characters.
std::string unknown_action_message(std::string_view text) {
    // nlohmann writes exactly the quoting asked for: quote and backslash escaped, controls as escapes.
    return "no shortcut is called " + Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Binds an action to a new combination, or unbinds it when no accelerator is given. Unknown names
// and refused texts return before any lock is taken or any grab changes.
Result<Json> shortcuts_set(App& app, Bindings& bindings, std::string_view action_text,
                           const std::optional<std::string>& accelerator) {
    const auto* action = find_action(action_text);
    if (!action) return std::unexpected(invalid(unknown_action_message(action_text)));
    std::optional<std::string> wanted;
    if (accelerator) {
        // From here on the normal form is used, so the same keys written in another way compare
        // equal to what is already bound.
        auto accepted = parse_accelerator(*accelerator, service_can_listen);
        if (!accepted) return std::unexpected(invalid(accepted.error()));
        wanted = *accepted;
    }
    {
        std::unique_lock lock(bindings.accelerators_mutex);
        // A copy, because the slot is overwritten below while the old value is still needed for
        // unregistering or restoring.
        auto old = bindings.accelerators[std::string(action->id)];
        if (old == wanted) {
            // list_bindings locks the same non-recursive mutex, so returning with it held would
            // block this thread on itself.
            lock.unlock();
            return list_bindings(bindings);
        }
        if (wanted) {
            // Setting "studio" to Ctrl+Alt+Cmd+KeyS while "screen" has it stops here with a
            // message naming Capture a Screen. Unlike a reset, a set does not take a combination
            // from another action.
            for (const auto& [other, bound] : bindings.accelerators) {
                if (other == action->id || bound != wanted) continue;
                return std::unexpected(invalid(
                    fmt::format("{} is already the shortcut for {}.", describe_keys(*wanted), action_title(other))));
            }
        }
        if (old) unregister_accelerator(bindings, *old);
        if (wanted) {
            if (auto done = register_binding(bindings, action->id, *wanted); !done) {
                warn_not_registered(*wanted, done.error());
                // The map still holds the old value at this point, so registering it again is
                // enough to go back; nothing has been saved.
                if (old) (void)register_binding(bindings, action->id, *old);
                return std::unexpected(invalid(
                    fmt::format("Another app is using {}. Choose a different combination.", describe_keys(*wanted))));
            }
        }
        bindings.accelerators[std::string(action->id)] = wanted;
        // Saved under the lock so that two changes made at once cannot write their maps in the
        // wrong order.
        if (auto saved = save_bindings(app, bindings.accelerators); !saved) return std::unexpected(saved.error());
    }
    register_tray_accelerators(app, bindings);
    give_back_system_keys(app);
    return list_bindings(bindings);
}

// Resets the one named action, or every action in the table when no name is given.
Result<Json> shortcuts_reset(App& app, Bindings& bindings, const std::optional<std::string>& action_text) {
    std::vector<std::string> ids;
    if (action_text) {
        const auto* action = find_action(*action_text);
        if (!action) return std::unexpected(invalid(unknown_action_message(*action_text)));
        ids.emplace_back(action->id);
    } else {
        for (const auto& action : kActions) ids.emplace_back(action.id);
    }
    {
        std::lock_guard lock(bindings.accelerators_mutex);
        // Other actions may move too: one that holds a default being restored goes back to its
        // own, which is why the whole map is saved and listed.
        default_bindings(bindings, ids);
        if (auto saved = save_bindings(app, bindings.accelerators); !saved) return std::unexpected(saved.error());
    }
    register_tray_accelerators(app, bindings);
    give_back_system_keys(app);
    return list_bindings(bindings);
}

// The desktop keeps no setting that reserves Print Screen: taking it is only grabbing it, and a
// desktop's own screenshot key is another client's grab, which refuses ours.
Result<Json> shortcuts_use_system_keys(App& app, Bindings& bindings) {
    constexpr std::string_view kAction = "area";
    constexpr std::string_view kKey = "PrintScreen";
    Json held_elsewhere = Json::array();
    {
        std::lock_guard lock(bindings.accelerators_mutex);
        auto old = bindings.accelerators[std::string(kAction)];
        if (old != std::optional<std::string>(kKey)) {
            // Runs first so that an action already bound to Print Screen gives it up; otherwise
            // our own grab would stand in the way of this one.
            free_accelerator(bindings, kAction, kKey);
            if (old) unregister_accelerator(bindings, *old);
            if (auto done = register_binding(bindings, kAction, kKey); done) {
                bindings.accelerators[std::string(kAction)] = std::string(kKey);
            } else {
                warn_not_registered(kKey, done.error());
                // After a refusal area capture gets its former combination back, and the key is
                // reported under heldElsewhere. The command itself still succeeds.
                if (old) (void)register_binding(bindings, kAction, *old);
                held_elsewhere.push_back(describe_keys(kKey));
            }
        }
        // Saved even after a refusal, since freeing the key may already have moved another action
        // to its default.
        if (auto saved = save_bindings(app, bindings.accelerators); !saved) return std::unexpected(saved.error());
    }
    register_tray_accelerators(app, bindings);
    Json answer = Json::object();
    // Built after the lock is released, so the rows show the state after any fallback.
    answer["shortcuts"] = list_bindings(bindings);
    answer["applied"] = true;
    answer["heldElsewhere"] = std::move(held_elsewhere);
    return answer;
}

void bind_shortcut_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("shortcuts_list", with_state<Bindings>("bindings", [](Invocation&, Bindings& bindings) -> Outcome {
                      return list_bindings(bindings);
                  }));
    commands.bind(
        "shortcuts_set", with_state<Bindings>("bindings", [](Invocation& in, Bindings& bindings) -> Outcome {
            return VX_TRY(shortcuts_set(in.app(), bindings, in.text("action"), in.optional_text("accelerator")));
        }));
    commands.bind("shortcuts_reset",
                  with_state<Bindings>("bindings", [](Invocation& in, Bindings& bindings) -> Outcome {
                      return VX_TRY(shortcuts_reset(in.app(), bindings, in.optional_text("action")));
                  }));
    commands.bind("shortcuts_suspend",
                  with_state<Bindings>("bindings", [](Invocation& in, Bindings& bindings) -> Outcome {
                      // The suspension changes registrations only and saves nothing, so the caller
                      // must send false to bring the shortcuts back.
                      suspend_shortcuts(bindings, in.boolean("suspended"));
                      return Json(nullptr);
                  }));
    // Needs no bindings, so unlike its neighbours it is bound without the managed state.
    commands.bind("shortcuts_open_keyboard_settings", [](Invocation&) -> Outcome {
        auto opened = platform::launch::open_settings_page(platform::launch::Page::keyboard);
        if (!opened) return std::unexpected(invalid(fmt::format("Settings could not be opened: {}", opened.error())));
        return Json(nullptr);
    });
    commands.bind("shortcuts_use_system_keys",
                  with_state<Bindings>("bindings", [](Invocation& in, Bindings& bindings) -> Outcome {
                      return VX_TRY(shortcuts_use_system_keys(in.app(), bindings));
                  }));
}

}  // namespace vx::shortcuts
