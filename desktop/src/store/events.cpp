// The store operations that involve the application: its managed `Store` and `store://changed`.
#include <map>

#include <nlohmann/json.hpp>

#include "common/json/raw_json.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::store {
namespace {

// The batch with its members in ascending key order (a later duplicate wins), each as the JSON writer
// writes it. A value that writer cannot read (a lone surrogate escape, which a page sends when it cut
// its text inside an emoji) was stored all the same, so the pages get that batch's raw texts instead.
std::string announced_values(std::string_view text) {
    auto values = nlohmann::json::parse(text, nullptr, false);
    if (values.is_object()) {
        nlohmann::json payload = nlohmann::json::object();
        for (auto& [key, value] : values.items()) payload[key] = {{"newValue", std::move(value)}};
        return payload.dump();
    }
    std::map<std::string, std::string_view> raw_values;
    if (auto members = json::raw::object_members(text)) {
        for (const auto& member : *members) raw_values.insert_or_assign(member.key, member.raw);
    }
    std::string payload = "{";
    for (const auto& [key, raw] : raw_values) {
        if (payload.size() > 1) payload += ',';
        json::raw::append_string(payload, key);
        payload += ":{\"newValue\":";
        payload += raw;
        payload += '}';
    }
    payload += '}';
    return payload;
}

}  // namespace

Result<void> emit_store_changed(App& app, std::string_view payload) {
    // The same reader that let the values in: a value the store took is always announced.
    if (auto checked = json::raw::whole_value(payload); !checked)
        return std::unexpected(failure(FailureKind::json, checked.error()));
    app.emit_text("store://changed", payload);
    return {};
}

Result<void> emit_store_removed(App& app, const std::vector<std::string>& keys) {
    if (keys.empty()) return {};
    std::string payload = "{";
    for (const auto& key : keys) {
        if (payload.size() > 1) payload += ',';
        json::raw::append_string(payload, key);
        payload += ":{}";
    }
    payload += '}';
    return emit_store_changed(app, payload);
}

Result<void> store_write_values(App& app, Store& store, std::string_view text) {
    VX_TRY(store_apply_values(store, text));
    return emit_store_changed(app, announced_values(text));
}

Result<void> store_write_value(App& app, Store& store, std::string_view key, std::string_view raw) {
    const std::string quoted = json::raw::quote(key);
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
