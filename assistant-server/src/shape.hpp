#pragma once
// Fitting the desktop program's answer to the tool's output schema: undeclared members are dropped,
// an answer that does not fit is refused, and the MCP tool result is built from what remains.
#include <optional>

#include <nlohmann/json.hpp>

#include "assistant-server/src/call.hpp"
#include "common/catalogue/catalogue.hpp"

namespace vx::mcp {

// The fitted copy of `value`, or nothing. Reads only type, properties, required, items, anyOf, enum.
std::optional<nlohmann::json> conform_to_schema(const nlohmann::json& schema, const nlohmann::json& value);

// The `tools/call` result of a successful call.
nlohmann::json shape_answer(const catalogue::ToolSpec& tool, const ToolAnswer& answer);

// The `tools/call` result of a failed call: "{message} (code: {code})".
nlohmann::json failure_result(const Failure& failure);

}  // namespace vx::mcp
