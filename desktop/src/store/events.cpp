// The store operations that involve the application: its managed `Store` and `store://changed`.
#include <nlohmann/json.hpp>

#include "desktop/src/core/app.hpp"
#include "desktop/src/store/raw_json.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::store {

Result<void> emit_store_changed(App& app, std::string_view payload) {
    auto parsed = nlohmann::json::parse(payload, nullptr, false);
    if (parsed.is_discarded()) {
        auto problem = rawjson::whole_value(payload);
        return std::unexpected(failure(FailureKind::json, problem ? "not a JSON value" : problem.error()));
    }
    app.emit_text("store://changed", payload);
    return {};
}

Result<void> emit_store_removed(App& app, const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    std::string payload = "{";
    for (const auto& key : keys) {
        if (payload.size() > 1) payload += ',';
        rawjson::append_string(payload, key);
        payload += ":{}";
    }
    payload += '}';
    return emit_store_changed(app, payload);
}

Result<void> store_write_values(App& app, Store& store, std::string_view text) {
    VX_TRY(store_apply_values(store, text));
    // The pages get the values as the JSON writer writes them, members in ascending key order.
    auto values = nlohmann::json::parse(text, nullptr, false);
    nlohmann::json payload = nlohmann::json::object();
    if (values.is_object()) {
        for (auto& [key, value] : values.items()) payload[key] = {{"newValue", std::move(value)}};
    }
    return emit_store_changed(app, payload.dump());
}

Result<void> store_write_value(App& app, Store& store, std::string_view key, std::string_view raw) {
    const std::string quoted = rawjson::quote(key);
    VX_TRY(store_apply_values(store, "{" + quoted + ":" + std::string(raw) + "}"));
    return emit_store_changed(app, "{" + quoted + ":{\"newValue\":" + std::string(raw) + "}}");
}

std::optional<std::string> store_read_key(App& app, std::string_view key) {
    auto store = app.states().find<Store>();
    if (!store) return std::nullopt;
    auto answer = store_read_keys(*store, std::vector<std::string>{std::string(key)});
    if (!answer) return std::nullopt;
    return std::move(*answer);
}

}  // namespace vx::store
