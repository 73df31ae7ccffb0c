/*
 * Checks what comes back from the worker before it is passed on: values against a JSON schema,
 * preview images by their JPEG structure, and reply metadata by its shape. The schema check
 * rebuilds the value instead of just approving it, recursing between check_against_schema and the
 * conform functions, so members the schema does not name are left behind. Unsupported schema
 * constructs, such as an unknown type, refuse the value.
 */
#include "desktop/src/ai_bridge/fence/checks.hpp"

#include <cstdint>

#include "common/catalogue/catalogue.hpp"
#include "common/wire/strict_json.hpp"
#include "desktop/src/ai_bridge/fence/worker_messages.hpp"

namespace vx::ai_bridge {
namespace {

using nlohmann::json;

constexpr std::size_t kPreviewMaxBytes = 409'600;
constexpr unsigned kPreviewMaxSide = 1280;

// Walks the schema's properties, not the value's members: with `a` as the only property, an
// integer, {"a": 1, "b": 2} comes out as {"a": 1}.
std::optional<json> conform_object(const json& schema, const json& value) {
    if (!value.is_object()) return std::nullopt;
    auto properties = schema.find("properties");
    if (properties == schema.end() || !properties->is_object()) return std::nullopt;
    if (auto required = schema.find("required"); required != schema.end() && required->is_array()) {
        for (const auto& name : *required) {
            if (!name.is_string() || !value.contains(name.get<std::string>())) return std::nullopt;
        }
    }
    json out = json::object();
    for (const auto& [name, member_schema] : properties->items()) {
        auto member = value.find(name);
        // An absent optional member is fine, but one present as null is checked like any other
        // value, and no supported type accepts null.
        if (member == value.end()) continue;
        auto conformed = check_against_schema(member_schema, *member);
        if (!conformed) return std::nullopt;
        out[name] = std::move(*conformed);
    }
    return out;
}

std::optional<json> conform_typed(const json& schema, std::string_view type, const json& value) {
    if (type == "array") {
        if (!value.is_array()) return std::nullopt;
        auto items = schema.find("items");
        json out = json::array();
        for (const auto& element : value) {
            // Tested inside the loop, so an array schema without `items` accepts an empty array
            // and refuses any other.
            if (items == schema.end()) return std::nullopt;
            auto conformed = check_against_schema(*items, element);
            if (!conformed) return std::nullopt;
            out.push_back(std::move(*conformed));
        }
        return out;
    }
    if (type == "object") return conform_object(schema, value);
    if (type == "string") {
        if (!value.is_string()) return std::nullopt;
        if (auto choices = schema.find("enum"); choices != schema.end() && choices->is_array()) {
            for (const auto& choice : *choices) {
                if (choice == value) return value;
            }
            return std::nullopt;
        }
        return value;
    }
    if (type == "number") return value.is_number() ? std::optional(value) : std::nullopt;
    // Goes by how the number was parsed: 3 passes, while 3.0 is a floating-point value and passes
    // only as "number".
    if (type == "integer") return value.is_number_integer() ? std::optional(value) : std::nullopt;
    if (type == "boolean") return value.is_boolean() ? std::optional(value) : std::nullopt;
    return std::nullopt;
}

// Big-endian: the bytes 0x05 0x00 give 5 * 256 + 0 = 1280. The caller makes sure that `at + 1`
// lies inside `bytes`.
unsigned be16(std::string_view bytes, std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

// 0xC4, 0xC8 and 0xCC are left out although they lie in the same range: they are the Huffman
// tables, a reserved marker and the arithmetic coding conditioning, and carry no image size.
bool is_start_of_frame(unsigned char marker) {
    switch (marker) {
        case 0xC0:
        case 0xC1:
        case 0xC2:
        case 0xC3:
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF: return true;
        default: return false;
    }
}

// The texts below reach the worker page: they name what was sent, never a type of this program.
std::variant<std::optional<wire::Failure>, std::string> read_failure(const json& value) {
    // Null means the reply has no error. A plain string in the variant describes a malformed error
    // instead, and parse_reply_metadata hands it on as its own problem text.
    if (value.is_null()) return std::optional<wire::Failure>{};
    json code;
    std::string message;
    if (value.is_object()) {
        auto found = value.find("code");
        if (found == value.end()) return std::string("missing field `code` of the reply's error");
        code = *found;
        if (auto text = value.find("message"); text != value.end()) {
            if (!text->is_string())
                return std::string("invalid type for `message` of the reply's error, expected a string");
            message = text->get<std::string>();
        }
    } else if (value.is_array()) {
        if (value.empty() || value.size() > 2)
            return std::string("invalid length, expected the reply's error as [code] or [code, message]");
        code = value[0];
        if (value.size() == 2) {
            if (!value[1].is_string())
                return std::string("invalid type for `message` of the reply's error, expected a string");
            message = value[1].get<std::string>();
        }
    } else {
        return std::string("invalid type, expected the reply's error as an object or a list");
    }
    // A code may also come as an object with a single null member: {"busy": null} is read as
    // "busy".
    if (code.is_object() && code.size() == 1 && code.begin().value().is_null()) code = code.begin().key();
    if (!code.is_string()) return std::string("invalid type for `code` of the reply's error");
    return std::optional<wire::Failure>{
        wire::Failure{wire::code_from_text(code.get<std::string>()), std::move(message)}};
}

}  // namespace

// `type` wins when both it and `anyOf` are present. Among the choices the first that fits decides
// the result, so their order matters: an earlier object choice with fewer properties drops members
// that a later one would keep.
std::optional<json> check_against_schema(const json& schema, const json& value) {
    if (!schema.is_object()) return std::nullopt;
    if (auto type = schema.find("type"); type != schema.end() && type->is_string()) {
        return conform_typed(schema, type->get<std::string>(), value);
    }
    auto any_of = schema.find("anyOf");
    if (any_of == schema.end() || !any_of->is_array()) return std::nullopt;
    for (const auto& choice : *any_of) {
        if (auto conformed = check_against_schema(choice, value)) return conformed;
    }
    return std::nullopt;
}

// Walks the marker segments up to the first frame header and judges the size found there; the
// image data is not decoded. `p` stands on the 0xFF of the current marker.
bool check_preview_jpeg(std::string_view bytes) {
    std::size_t n = bytes.size();
    if (n < 6 || n > kPreviewMaxBytes) return false;
    auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    if (at(0) != 0xFF || at(1) != 0xD8 || at(n - 2) != 0xFF || at(n - 1) != 0xD9) return false;
    std::size_t p = 2;
    for (;;) {
        if (p + 1 >= n || at(p) != 0xFF) return false;
        unsigned char c = at(p + 1);
        std::size_t next;
        if (c == 0xFF) {
            // A run of 0xFF bytes is padding before a marker, so step one byte and let the last of
            // them be read as the marker's start.
            next = p + 1;
        } else if (c == 0xD9 || c == 0xDA) {
            // The image ends or its scan data begins before any frame header, so there is no size
            // to check.
            return false;
        } else if (c == 0x01 || (c >= 0xD0 && c <= 0xD8)) {
            // These markers stand alone, with no length field after them.
            next = p + 2;
        } else {
            if (p + 3 >= n) return false;
            std::size_t length = be16(bytes, p + 2);
            // The length counts its own two bytes, so below 2 is impossible, and the segment has
            // to end inside the data.
            if (length < 2 || p + 2 + length > n) return false;
            if (is_start_of_frame(c)) {
                // Length (2), precision (1), height (2), width (2) and component count (1) make 8
                // bytes, which also keeps both reads below in bounds. A 1280 by 720 frame passes;
                // one 1281 wide does not.
                if (length < 8) return false;
                unsigned height = be16(bytes, p + 5);
                unsigned width = be16(bytes, p + 7);
                return height != 0 && width != 0 && std::max(height, width) <= kPreviewMaxSide;
            }
            next = p + 2 + length;
        }
        // Leaves room for a marker and a length field. `next` is past `p` in every branch, so the
        // walk ends.
        if (next + 4 > n) return false;
        p = next;
    }
}

// A tool the catalogue does not know counts as having no preview.
bool tool_has_preview(std::string_view tool) {
    const auto* spec = catalogue::find_tool(tool);
    return spec && spec->preview;
}

bool is_export_tool(std::string_view tool) {
    const auto* spec = catalogue::find_tool(tool);
    return spec && spec->answers_exports;
}

std::variant<ReplyMetadata, std::string> parse_reply_metadata(std::string_view text) {
    auto value = wire::parse_record(text, {"error"});
    if (!value) return std::string("invalid JSON or a field given twice in the reply");
    json result = nullptr;
    json error = nullptr;
    if (value->is_object()) {
        if (auto found = value->find("result"); found != value->end()) result = *found;
        if (auto found = value->find("error"); found != value->end()) error = *found;
    } else if (value->is_array() && value->size() == 2) {
        result = (*value)[0];
        error = (*value)[1];
    } else {
        return std::string("invalid type, expected the reply as an object or a [result, error] pair");
    }
    auto failure = read_failure(error);
    if (auto* problem = std::get_if<std::string>(&failure)) return *problem;
    ReplyMetadata metadata;
    // A missing result and a null one look the same to the caller: `result` stays unset. A reply
    // with neither result nor error still parses.
    if (!result.is_null()) metadata.result = std::move(result);
    metadata.error = std::get<std::optional<wire::Failure>>(failure);
    return metadata;
}

wire::Failure relay_worker_failure(const wire::Failure& failure) {
    using wire::FailureCode;
    bool relayable_code = failure.code == FailureCode::busy || failure.code == FailureCode::permission ||
                          failure.code == FailureCode::not_found || failure.code == FailureCode::invalid ||
                          failure.code == FailureCode::failed;
    // The code is kept either way; the text survives only with one of these codes and a known
    // message, and is emptied otherwise.
    if (relayable_code && is_known_worker_message(failure.message)) return failure;
    return {failure.code, ""};
}

}  // namespace vx::ai_bridge
