#include "desktop/src/store/commands.hpp"

#include <fmt/format.h>

#include "desktop/src/store/raw_json.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::store {
namespace {

std::optional<std::vector<std::string>> requested_keys(const Invocation& in) {
    if (!in.has("keys")) return std::nullopt;
    return in.text_list("keys");
}

Outcome answer_failure(CommandFailure failed) { return std::unexpected(std::move(failed)); }

Outcome finish_removal(Invocation& in, const std::vector<std::string>& removed, Store& store) {
    if (std::find(removed.begin(), removed.end(), "vestrolux_follow_system_accent") != removed.end()) {
        store.react(Reaction::system_accent, in.app());
    }
    if (auto sent = emit_store_removed(in.app(), removed); !sent) return answer_failure(sent.error());
    return Json(nullptr);
}

Outcome store_get(Invocation& in, Store& store) {
    auto answer = store_read_keys(store, requested_keys(in));
    if (!answer) return answer_failure(answer.error());
    return RawBytes{std::move(*answer)};
}

Outcome store_set(Invocation& in, Store& store) {
    // A call with JSON arguments has no body at all, while a raw body, even an empty one, has bytes.
    if (!in.has_raw_body()) return answer_failure(failure(FailureKind::invalid, "store_set takes a raw JSON body"));
    auto changes = store_apply_values(store, in.body());
    if (!changes) return answer_failure(changes.error());

    bool capture_prefs = false, theme = false, accent = false;
    std::string payload;
    payload.reserve(64);
    payload += '{';
    for (const auto& change : *changes) {
        capture_prefs |= change.key == "vestrolux_capture_prefs";
        theme |= change.key == "vestrolux_theme";
        accent |= change.key == "vestrolux_follow_system_accent";
        if (payload.size() > 1) payload += ',';
        rawjson::append_string(payload, change.key);
        if (change.spilled) {
            payload += ":{\"spilled\":true}";
        } else {
            payload += ":{\"newValue\":";
            payload += change.raw;
            payload += '}';
        }
    }
    payload += '}';
    if (auto sent = emit_store_changed(in.app(), payload); !sent) return answer_failure(sent.error());

    if (capture_prefs) store.react(Reaction::camera_bubble, in.app());
    if (theme) store.react(Reaction::window_theme, in.app());
    if (accent) store.react(Reaction::system_accent, in.app());
    return Json(nullptr);
}

Outcome store_remove(Invocation& in, Store& store) {
    return finish_removal(in, store_remove_keys(store, in.text_list("keys")), store);
}

Outcome store_clear(Invocation& in, Store& store) {
    return finish_removal(in, store_remove_keys(store, store_keys_with_prefix(store, "")), store);
}

Outcome bytes_in_use(Invocation& in, Store& store) { return Json(store_bytes_in_use(store, requested_keys(in))); }

}  // namespace

void bind_store_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("store_get", with_state<Store>("store", store_get));
    commands.bind("store_set", with_state<Store>("store", store_set));
    commands.bind("store_remove", with_state<Store>("store", store_remove));
    commands.bind("store_clear", with_state<Store>("store", store_clear));
    commands.bind("store_bytes_in_use", with_state<Store>("store", bytes_in_use));
}

}  // namespace vx::store
