#pragma once
// One settings-store key as JSON, for publishing. A secret key is read like any other, so nothing
// here logs what it read or why it could not read it (a parser's message quotes the text).
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx {
class App;
}

namespace vx::publish {

// Nothing when the store is not registered, the read fails, the key is absent or its text is not JSON.
std::optional<nlohmann::json> read_store_json(App& app, std::string_view key);

}  // namespace vx::publish
