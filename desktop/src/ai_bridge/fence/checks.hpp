#pragma once
// The pure checks on what the worker page answers: the result conformed to the tool's output
// schema, the preview JPEG's header, and the reply metadata with its failure record.
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "common/wire/protocol.hpp"

namespace vx::ai_bridge {

// The result with only what the schema names, or nothing when it does not conform. Honours type,
// items, properties, required, enum (strings) and anyOf; nothing else.
std::optional<nlohmann::json> check_against_schema(const nlohmann::json& schema, const nlohmann::json& value);

// 6 to 409600 bytes, SOI ... EOI, a frame header before any scan, neither side 0 nor over 1280.
bool check_preview_jpeg(std::string_view bytes);

bool tool_has_preview(std::string_view tool);
bool is_export_tool(std::string_view tool);

struct ReplyMetadata {
    std::optional<nlohmann::json> result;
    std::optional<wire::Failure> error;
};

// {"result", "error"} (both optional, null meaning absent, other members skipped) or [result, error].
// A member given twice, trailing text or a malformed failure is the reader's message.
std::variant<ReplyMetadata, std::string> parse_reply_metadata(std::string_view text);

// The worker's message reaches the assistant only when it is one of the page's known texts and its
// code is one the page uses with them.
wire::Failure relay_worker_failure(const wire::Failure& failure);

}  // namespace vx::ai_bridge
