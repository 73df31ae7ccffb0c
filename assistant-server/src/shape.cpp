/*
 * Turns a tool call's outcome into the result object sent to the assistant. shape_answer parses
 * the tool's output schema and passes the answer through conform_to_schema, which recurses through
 * the object and array helpers and builds a fitted copy. One misfit at a required place empties
 * the whole result, and a version-mismatch error is sent instead. Failed calls go through
 * failure_result.
 */
#include "assistant-server/src/shape.hpp"

#include "assistant-server/src/wording.hpp"

namespace vx::mcp {
namespace {

using nlohmann::json;

// Carries its own code suffix because it goes straight to text_result, not through failure_result.
constexpr std::string_view kVersionMismatch =
    "Vestrolux answered in a form this connection does not know: Vestrolux and the assistant's Vestrolux "
    "connection are from different versions. Ask the person to restart this assistant so it reconnects "
    "to the Vestrolux they have now. (code: failed)";

json text_result(std::string text, bool is_error) {
    return {{"content", json::array({{{"type", "text"}, {"text", std::move(text)}}})}, {"isError", is_error}};
}

// Walks the schema's properties, not the value's, which is how undeclared members drop out. With
// integer a required and string b optional, {a:1, c:2} becomes {a:1}, {b:"x"} is refused for
// lacking a, and {a:1, b:2} is refused because a present member must fit even when optional.
std::optional<json> conform_object(const json& schema, const json& value) {
    auto properties = schema.find("properties");
    if (!value.is_object() || properties == schema.end() || !properties->is_object()) return std::nullopt;
    if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
        for (const auto& name : *required)
            if (!name.is_string() || !value.contains(name.get_ref<const std::string&>())) return std::nullopt;
    }
    json out = json::object();
    for (const auto& [name, property] : properties->items()) {
        auto member = value.find(name);
        if (member == value.end()) continue;
        auto fitted = conform_to_schema(property, *member);
        if (!fitted) return std::nullopt;
        out[name] = std::move(*fitted);
    }
    return out;
}

// Without an items schema only an empty array fits, as there is nothing to check elements against.
std::optional<json> conform_array(const json& schema, const json& value) {
    if (!value.is_array()) return std::nullopt;
    auto items = schema.find("items");
    json out = json::array();
    for (const auto& element : value) {
        if (items == schema.end()) return std::nullopt;
        auto fitted = conform_to_schema(*items, element);
        if (!fitted) return std::nullopt;
        out.push_back(std::move(*fitted));
    }
    return out;
}

std::optional<json> conform_string(const json& schema, const json& value) {
    if (!value.is_string()) return std::nullopt;
    auto allowed = schema.find("enum");
    if (allowed == schema.end() || !allowed->is_array()) return value;
    for (const auto& entry : *allowed)
        if (entry == value) return value;
    return std::nullopt;
}

}  // namespace

std::optional<json> conform_to_schema(const json& schema, const json& value) {
    if (!schema.is_object()) return std::nullopt;
    auto type = schema.find("type");
    // A schema without a single type word is read as a choice. The first alternative that fits
    // wins, so their order matters: an earlier, looser object schema can drop members that a later
    // one would keep.
    if (type == schema.end() || !type->is_string()) {
        auto any_of = schema.find("anyOf");
        if (any_of == schema.end() || !any_of->is_array()) return std::nullopt;
        for (const auto& alternative : *any_of)
            if (auto fitted = conform_to_schema(alternative, value)) return fitted;
        return std::nullopt;
    }
    const auto& word = type->get_ref<const std::string&>();
    if (word == "object") return conform_object(schema, value);
    if (word == "array") return conform_array(schema, value);
    if (word == "string") return conform_string(schema, value);
    // The test is on how the number is stored: 3 fits both integer and number, while 3.0 fits only
    // number.
    bool fits = (word == "boolean" && value.is_boolean()) ||
                (word == "integer" && (value.is_number_integer() || value.is_number_unsigned())) ||
                (word == "number" && value.is_number());
    if (fits) return value;
    return std::nullopt;
}

json shape_answer(const catalogue::ToolSpec& tool, const ToolAnswer& answer) {
    // Parsing without exceptions yields a discarded value for bad schema text, which then ends in
    // the same mismatch answer as a misfit.
    auto schema = json::parse(swap_platform_words(tool.output_schema), nullptr, false);
    auto fitted = schema.is_discarded() ? std::nullopt : conform_to_schema(schema, answer.result);
    if (!fitted) return text_result(std::string(kVersionMismatch), true);
    // The text copy must be written before fitted is moved into structuredContent below. Invalid
    // UTF-8 is replaced, since the default handler would throw.
    json content =
        json::array({{{"type", "text"}, {"text", fitted->dump(-1, ' ', false, json::error_handler_t::replace)}}});
    if (answer.image) content.push_back({{"type", "image"}, {"data", *answer.image}, {"mimeType", "image/jpeg"}});
    return {{"content", std::move(content)}, {"structuredContent", std::move(*fitted)}, {"isError", false}};
}

json failure_result(const Failure& failure) {
    // The message is shown as it came unless it is blank; only a blank one gives way to the default.
    auto trimmed = wire::trim_unicode_space(failure.message);
    // Trimming only decides blankness: "  " gives the default sentence, while " Busy" keeps its
    // leading space.
    std::string message = trimmed.empty() ? std::string(wire::default_sentence(failure.code)) : failure.message;
    return text_result(message + " (code: " + std::string(wire::code_text(failure.code)) + ")", true);
}

}  // namespace vx::mcp
