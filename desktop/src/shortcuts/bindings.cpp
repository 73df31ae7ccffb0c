/*
 * Keeps three things in step: the accelerator bound to each action, what is registered with the
 * shortcut service, and the stored overrides. Start-up turns the stored text into a full map,
 * registers each bound entry and then updates the tray; later changes edit the map under
 * accelerators_mutex and write back only what differs from the defaults. While-recording actions
 * are grabbed for good only during a take, and outside one a registration is a brief trial whose
 * result is kept in the refused set. Functions that copy the map first release its lock before
 * they call the service or the tray.
 */
#include "desktop/src/shortcuts/bindings.hpp"

#include "common/log/log.hpp"
#include "desktop/src/shortcuts/accelerator.hpp"
#include "desktop/src/store/store.hpp"
#include "platform/hotkeys/combo.hpp"

namespace vx::shortcuts {
namespace {

void warn_not_registered(std::string_view accelerator, std::string_view why) {
    log::get(kLogTarget)->warn("shortcut {} not registered: {}", accelerator, why);
}

Accelerators defaults() {
    Accelerators out;
    for (const auto& action : kActions) out.emplace(std::string(action.id), std::string(action.default_accelerator));
    return out;
}

// The handler a registration owns: it knows its action, never the key combination.
KeyHandler handler_for(Bindings& bindings, const ShortcutAction& action) {
    // The router is copied into the closure and the id views a string literal in the constant
    // table, so the handler holds no reference to the bindings. Rebinding an action needs no
    // change to its handler's logic.
    return [router = bindings.router(), id = action.id](bool pressed) {
        if (router) router(id, pressed);
    };
}

}  // namespace

const ShortcutAction* find_action(std::string_view id) {
    for (const auto& action : kActions)
        if (action.id == id) return &action;
    return nullptr;
}

bool is_while_recording(std::string_view id) {
    const auto* action = find_action(id);
    return action && action->while_recording;
}

std::string_view action_title(std::string_view id) {
    const auto* action = find_action(id);
    return action ? action->title : std::string_view("another action");
}

// Starts from the full default map and lets stored entries replace slots, so every action in the
// table has an entry in the result.
Accelerators bindings_from_stored(std::optional<std::string_view> stored_object_text) {
    auto out = defaults();
    if (!stored_object_text) return out;
    // The store answers an object holding the one key; its value is the overrides object.
    auto outer = Json::parse(*stored_object_text, nullptr, false);
    if (outer.is_discarded() || !outer.is_object() || !outer.contains(kShortcutsKey)) return out;
    const auto& saved = outer[std::string(kShortcutsKey)];
    if (!saved.is_object()) return out;
    // Checked over the whole object before anything is applied: one number or nested object among
    // the values gives back the untouched defaults, not a half-applied mix.
    for (const auto& [name, value] : saved.items())
        if (!value.is_string() && !value.is_null()) return out;
    // A repeated member name keeps the later value (the parser overwrites).
    for (const auto& [name, value] : saved.items()) {
        const auto* action = find_action(name);
        // A name that is not in the table is skipped and does not spoil the rest.
        if (!action) continue;
        auto& slot = out[std::string(action->id)];
        if (value.is_null()) {
            // An empty slot means the person unbound the action, which differs from a missing
            // name: that one keeps its default.
            slot = std::nullopt;
            continue;
        }
        // Stored text goes through the same rules as new input and is kept in normal form, which
        // later comparisons by plain text rely on. A refused text costs only its own action the
        // override.
        auto accepted = parse_accelerator(value.get<std::string>(), service_can_listen);
        slot = accepted ? *accepted : std::string(action->default_accelerator);
    }
    return out;
}

// If "pause" is unbound and the rest are at their defaults, the result is {"pause":null}. Leaving
// defaults out means an untouched action follows the table when it is read back.
std::string overrides_text(const Accelerators& accelerators) {
    Json overrides = Json::object();
    for (const auto& action : kActions) {
        auto found = accelerators.find(action.id);
        // An action missing from the map is written like an unbound one, so callers must pass a
        // full map.
        if (found == accelerators.end() || !found->second) {
            overrides[std::string(action.id)] = nullptr;
            continue;
        }
        if (*found->second != action.default_accelerator) overrides[std::string(action.id)] = *found->second;
    }
    return overrides.dump();
}

// Parses first, then registers, and returns the first error. For a while-recording action it also
// records the outcome in the refused set; the map of accelerators is left to the caller.
std::expected<void, std::string> register_binding(Bindings& bindings, std::string_view action,
                                                  std::string_view accelerator) {
    const auto* row = find_action(action);
    std::expected<void, std::string> outcome = bindings.service().parse(accelerator);
    if (outcome && row) outcome = bindings.service().register_shortcut(accelerator, handler_for(bindings, *row));
    if (!row || !row->while_recording) return outcome;
    // Outside a recording a while-recording registration only learns whether the combination is
    // free. Registration happens on this thread, so holding the lock meanwhile waits for nobody.
    std::lock_guard lock(bindings.registration_mutex);
    // A success clears an earlier refusal, so the set reflects the latest attempt for each action.
    if (outcome) {
        bindings.refused.erase(std::string(action));
        // The trial grab is given back at once, leaving the combination to other apps until a take
        // starts. This call takes no lock, so it can run under registration_mutex.
        if (!bindings.recording) unregister_accelerator(bindings, accelerator);
    } else {
        bindings.refused.insert(std::string(action));
    }
    return outcome;
}

void unregister_accelerator(Bindings& bindings, std::string_view accelerator) {
    if (!bindings.service().parse(accelerator)) return;
    (void)bindings.service().unregister(accelerator);
}

void suspend_shortcuts(Bindings& bindings, bool suspended) {
    Accelerators copy;
    {
        std::lock_guard lock(bindings.accelerators_mutex);
        copy = bindings.accelerators;
    }
    // Suspending only drops the grabs; the map stays as it is, and resuming registers again from
    // it.
    for (const auto& [action, accelerator] : copy) {
        if (!accelerator) continue;
        if (suspended) {
            unregister_accelerator(bindings, *accelerator);
            continue;
        }
        // Skips what is still registered, so resuming twice does not grab a combination twice.
        // Outside a take, while-recording actions are not registered, so they go through the trial
        // again.
        if (bindings.service().parse(*accelerator) && bindings.service().is_registered(*accelerator)) continue;
        if (auto done = register_binding(bindings, action, *accelerator); !done)
            warn_not_registered(*accelerator, done.error());
    }
}

void set_recording_shortcuts(Bindings& bindings, bool on) {
    {
        std::lock_guard lock(bindings.registration_mutex);
        if (bindings.recording == on) return;
        // Set before the loop because register_binding reads it to decide whether to keep the
        // grab. The lock must also be released by then, since register_binding takes the same
        // non-recursive mutex.
        bindings.recording = on;
    }
    Accelerators copy;
    {
        std::lock_guard lock(bindings.accelerators_mutex);
        copy = bindings.accelerators;
    }
    for (const auto& action : kActions) {
        if (!action.while_recording) continue;
        auto found = copy.find(action.id);
        if (found == copy.end() || !found->second) continue;
        const auto& accelerator = *found->second;
        if (!on) {
            unregister_accelerator(bindings, accelerator);
            continue;
        }
        if (auto done = register_binding(bindings, action.id, accelerator); !done)
            log::get(kLogTarget)->warn("shortcut {} not registered for the recording: {}", accelerator, done.error());
    }
}

void setup_shortcuts(App& app, Bindings& bindings) {
    std::optional<std::string> stored;
    if (app.states().contains<store::Store>()) stored = store::store_read_key(app, kShortcutsKey);
    auto loaded = bindings_from_stored(stored);
    {
        // Held while register_binding takes registration_mutex, which is the documented lock
        // order.
        std::lock_guard lock(bindings.accelerators_mutex);
        for (const auto& action : kActions) {
            const auto& accelerator = loaded[std::string(action.id)];
            if (accelerator) {
                if (auto done = register_binding(bindings, action.id, *accelerator); !done)
                    warn_not_registered(*accelerator, done.error());
            }
            // Stored even if the registration failed, so the settings list can show the binding as
            // not registered.
            bindings.accelerators[std::string(action.id)] = accelerator;
        }
    }
    // Called after the block above has ended, because it locks accelerators_mutex itself.
    register_tray_accelerators(app, bindings);
}

Result<void> save_bindings(App& app, const Accelerators& accelerators) {
    Json batch = Json::object();
    // The overrides are parsed back into an object so that they nest as JSON under the key instead
    // of being stored as a quoted string.
    batch[std::string(kShortcutsKey)] = Json::parse(overrides_text(accelerators));
    auto store = app.states().find<store::Store>();
    if (!store) return std::unexpected(failure(FailureKind::invalid, "the store is not open yet"));
    VX_TRY(store::store_apply_values(*store, batch.dump()));
    return {};
}

// Takes a combination away from whichever other action holds it and sends that action back to its
// default. The comparison is by text, so the accelerator must be in normal form.
void free_accelerator(Bindings& bindings, std::string_view action, std::string_view accelerator) {
    for (auto& [other, bound] : bindings.accelerators) {
        if (other == action || !bound || *bound != accelerator) continue;
        unregister_accelerator(bindings, accelerator);
        const auto* row = find_action(other);
        if (!row) return;
        if (auto done = register_binding(bindings, other, row->default_accelerator); !done)
            warn_not_registered(row->default_accelerator, done.error());
        // Set whether or not the default could be registered; a failure is logged and shows in the
        // list.
        bound = std::string(row->default_accelerator);
        return;
    }
}

void default_bindings(Bindings& bindings, const std::vector<std::string>& ids) {
    for (const auto& action : kActions) {
        if (std::find(ids.begin(), ids.end(), action.id) == ids.end()) continue;
        // If "window" had taken Ctrl+Alt+Cmd+KeyS, resetting "screen" first moves "window" back to
        // Ctrl+Alt+Cmd+KeyW, so the two do not end up sharing a combination.
        free_accelerator(bindings, action.id, action.default_accelerator);
        auto& slot = bindings.accelerators[std::string(action.id)];
        // The action's own old grab has to go before the slot is overwritten, as the slot is the
        // only record here of which combination to unregister.
        if (slot) unregister_accelerator(bindings, *slot);
        if (auto done = register_binding(bindings, action.id, action.default_accelerator); !done)
            warn_not_registered(action.default_accelerator, done.error());
        slot = std::string(action.default_accelerator);
    }
}

Json list_bindings(Bindings& bindings) {
    Accelerators copy;
    {
        std::lock_guard lock(bindings.accelerators_mutex);
        copy = bindings.accelerators;
    }
    std::set<std::string, std::less<>> refused;
    bool recording = false;
    {
        // Taken after the other lock is released, so the two copies may come from slightly
        // different moments.
        std::lock_guard lock(bindings.registration_mutex);
        refused = bindings.refused;
        recording = bindings.recording;
    }
    Json rows = Json::array();
    for (const auto& action : kActions) {
        auto found = copy.find(action.id);
        std::optional<std::string> bound = found == copy.end() ? std::nullopt : found->second;
        bool registered = false;
        // Outside a take the trial grab has been given back, so asking the service would report a
        // free combination as unregistered. The last trial's outcome answers instead.
        if (bound && action.while_recording && !recording) registered = !refused.contains(action.id);
        else if (bound) registered = bindings.service().parse(*bound) && bindings.service().is_registered(*bound);
        Json row = Json::object();
        row["action"] = action.id;
        row["whileRecording"] = action.while_recording;
        row["keys"] = bound ? key_caps(*bound) : std::vector<std::string>{};
        row["defaultKeys"] = key_caps(action.default_accelerator);
        row["isDefault"] = bound && *bound == action.default_accelerator;
        row["registered"] = registered;
        row["systemKeys"] = action.id == "area" ? key_caps("PrintScreen") : std::vector<std::string>{};
        rows.push_back(std::move(row));
    }
    return rows;
}

void register_tray_accelerators(App& app, Bindings& bindings) {
    Accelerators copy;
    {
        std::lock_guard lock(bindings.accelerators_mutex);
        copy = bindings.accelerators;
    }
    auto tray = app.states().find<TrayAccelerators>();
    if (!tray) return;
    for (auto action : tray->actions()) {
        auto found = copy.find(action);
        std::optional<std::string> shown;
        // An unbound action, or one whose text the hotkey layer cannot parse, passes none and so
        // clears what the item showed.
        if (found != copy.end() && found->second && platform::hotkeys::parse_combo(*found->second))
            shown = found->second;
        if (auto done = tray->show(action, shown); !done)
            log::get("vestrolux_lib::tray")->warn("tray: could not show the {} shortcut: {}", action, done.error());
    }
}

}  // namespace vx::shortcuts
