#pragma once
// One settings-store key as JSON, for publishing. A secret key is read like any other, so nothing
// here logs what it read or why it could not read it (a parser's message quotes the text).
#include <cstdint>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx {
class App;
}

namespace vx::publish {

// Nothing when the store is not registered, the read fails, the key is absent or its text is not JSON.
std::optional<nlohmann::json> read_store_json(App& app, std::string_view key);

// A count or byte offset from a platform's answer: a whole non-negative JSON number, or a non-empty text
// of digits (one leading "+" allowed) that fits 64 bits. Anything else is nothing.
std::optional<std::uint64_t> json_count(const nlohmann::json& value);

}  // namespace vx::publish
