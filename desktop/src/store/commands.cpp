/*
 * Answers the page's store commands by passing them to the managed Store and turning its results
 * into Outcomes. Commands that change the store do so first, then both announce the keys to the
 * pages and run the store's reactions for them. An announcement that fails is only logged, so the
 * answer still reflects the change itself.
 */
#include "desktop/src/store/commands.hpp"

#include "common/json/raw_json.hpp"
#include "desktop/src/store/store.hpp"
#include "desktop/src/store/store_internal.hpp"

namespace vx::store {
namespace {

// Keeps a call without "keys" (nullopt) apart from one with an empty list, and leaves it to the
// store functions to treat them differently.
std::optional<std::vector<std::string>> requested_keys(const Invocation& in) {
    if (!in.has("keys")) return std::nullopt;
    return in.text_list("keys");
}

Outcome answer_failure(CommandFailure failed) { return std::unexpected(std::move(failed)); }

void react(Invocation& in, Store& store, const std::vector<std::string>& keys, KeyChange change) {
    // Reactions run one after another on the calling thread, so the command answers only once they
    // have all returned.
    for (const auto& reaction : store.reactions(keys, change)) reaction(in.app());
}

// The change is made by now; a page that is not told of it reads it again later, while a failure
// answered here would tell it the change did not happen.
void announce(Result<void> sent) {
    if (!sent) store_log()->error("store: change not announced: {}", sent.error().message);
}

Outcome finish_removal(Invocation& in, const std::vector<std::string>& removed, Store& store) {
    // Takes the keys the store reports as removed, not the ones asked for. With an empty list
    // nothing is announced.
    react(in, store, removed, KeyChange::removed);
    announce(emit_store_removed(in.app(), removed));
    return Json(nullptr);
}

Outcome store_get(Invocation& in, Store& store) {
    auto answer = store_read_keys(store, requested_keys(in));
    if (!answer) return answer_failure(answer.error());
    // The store's answer is already JSON text, so it is moved out as bytes without being parsed
    // again.
    return RawBytes{std::move(*answer)};
}

Outcome store_set(Invocation& in, Store& store) {
    // A call with JSON arguments has no body at all, while a raw body, even an empty one, has bytes.
    if (!in.has_raw_body()) return answer_failure(failure(FailureKind::invalid, "store_set takes a raw JSON body"));
    auto changes = store_apply_values(store, in.body());
    // A failure leaves here before anything is announced or any reaction runs.
    if (!changes) return answer_failure(changes.error());

    std::vector<std::string> written;
    written.reserve(changes->size());
    std::string payload;
    payload.reserve(64);
    payload += '{';
    for (const auto& change : *changes) {
        written.push_back(change.key);
        // A size above 1 means a member already follows the opening brace. Setting a to 1 and a
        // spilled b gives {"a":{"newValue":1},"b":{"spilled":true}}.
        if (payload.size() > 1) payload += ',';
        json::raw::append_string(payload, change.key);
        // A spilled value is announced by a marker alone, so a page that wants its text has to
        // read the key.
        if (change.spilled) {
            payload += ":{\"spilled\":true}";
        } else {
            payload += ":{\"newValue\":";
            // The raw text is JSON already and goes in unescaped, unlike the key;
            // emit_store_changed checks the finished payload before sending it.
            payload += change.raw;
            payload += '}';
        }
    }
    payload += '}';
    announce(emit_store_changed(in.app(), payload));
    react(in, store, written, KeyChange::written);
    return Json(nullptr);
}

Outcome store_remove(Invocation& in, Store& store) {
    return finish_removal(in, store_remove_keys(store, in.text_list("keys")), store);
}

Outcome store_clear(Invocation& in, Store& store) {
    // Clearing is a removal of the listed keys, so reactions and pages see it just as they see
    // store_remove.
    return finish_removal(in, store_remove_keys(store, store_keys_with_prefix(store, "")), store);
}

Outcome bytes_in_use(Invocation& in, Store& store) { return Json(store_bytes_in_use(store, requested_keys(in))); }

}  // namespace

void bind_store_commands(App& app) {
    auto& commands = app.commands();
    // Callers reach the handlers by these names, so renaming one breaks the pages that use it;
    // with_state supplies the Store& each handler takes.
    commands.bind("store_get", with_state<Store>("store", store_get));
    commands.bind("store_set", with_state<Store>("store", store_set));
    commands.bind("store_remove", with_state<Store>("store", store_remove));
    commands.bind("store_clear", with_state<Store>("store", store_clear));
    commands.bind("store_bytes_in_use", with_state<Store>("store", bytes_in_use));
}

}  // namespace vx::store
