#include "desktop/src/publish/store_json.hpp"

#include "desktop/src/core/app.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::publish {

std::optional<nlohmann::json> read_store_json(App& app, std::string_view key) {
    // The store answers an object holding the key, or `{}` when it is not set.
    auto text = store::store_read_key(app, key);
    if (!text) return std::nullopt;
    auto object = nlohmann::json::parse(*text, nullptr, false);
    if (!object.is_object()) return std::nullopt;
    auto found = object.find(std::string(key));
    if (found == object.end()) return std::nullopt;
    return std::move(*found);
}

}  // namespace vx::publish
