/*
 * Lists the connected assistants and withdraws what the person allowed them. Assistants are
 * matched by the client_id that identify_assistant derives from the announced name, so several
 * sessions can stand for one entry. Both ways of withdrawing save the shortened list through
 * remove_allowed before they emit the state event, and a failed save returns early without it.
 */
#include "desktop/src/ai_bridge/consent/connections.hpp"

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::ai_bridge {
namespace {

std::vector<wire::ClientInfo> live_sessions(Bridge& bridge) {
    std::vector<wire::ClientInfo> sessions;
    for (const auto& live : bridge.connections()) {
        if (live.watch && live.client) sessions.push_back(*live.client);
    }
    return sessions;
}

// The allowed list without `id`, saved first and installed only when the store took it.
Result<void> remove_allowed(App& app, Bridge& bridge, const std::string& id) {
    // Carries the failure out of the callback, because update_allowed's false alone would not say
    // why nothing changed. An `id` that is not listed is no failure: the same list is saved again.
    bool failed = false;
    bridge.consent().update_allowed([&](const std::vector<Client>& current) -> std::optional<std::vector<Client>> {
        std::vector<Client> next;
        for (const auto& client : current) {
            if (client.id != id) next.push_back(client);
        }
        auto batch = allowed_clients_batch(next);
        auto store = app.states().find<store::Store>();
        if (!batch || (store && !store::store_apply_values(*store, *batch))) {
            failed = true;
            return std::nullopt;
        }
        return next;
    });
    if (failed) return std::unexpected(failure(FailureKind::invalid, "Vestrolux could not do that."));
    return {};
}

}  // namespace

std::vector<std::pair<std::string, std::string>> list_connections(Bridge& bridge) {
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& session : live_sessions(bridge)) {
        // Also true for every session once the refused set is full, which leaves the answer empty.
        if (bridge.consent().is_session_refused(session)) continue;
        auto identity = identify_assistant(session.client);
        bool listed = std::ranges::any_of(pairs, [&](const auto& pair) { return pair.first == identity.client_id; });
        if (!listed) pairs.emplace_back(identity.client_id, identity.title);
    }
    return pairs;
}

Result<void> forget_client(App& app, Bridge& bridge, const std::string& id) {
    VX_TRY_VOID(remove_allowed(app, bridge, id));
    app.emit("ai://state", nullptr);
    return {};
}

Result<void> disconnect_client(App& app, Bridge& bridge, const std::string& id) {
    // Refusing comes before the removal, so a job arriving in between is turned down rather than
    // asked about, and a question still open cannot put the allowance back.
    for (const auto& session : live_sessions(bridge)) {
        if (identify_assistant(session.client).client_id == id) bridge.consent().refuse(id, session_key(session));
    }
    VX_TRY_VOID(remove_allowed(app, bridge, id));
    // Wider than the loop above: connections that are not watch sessions are cut too, as long as
    // they have announced a client.
    bridge.disconnect_if([&](const LiveConnection& live) {
        return live.client && identify_assistant(live.client->client).client_id == id;
    });
    app.emit("ai://state", nullptr);
    return {};
}

}  // namespace vx::ai_bridge
