#pragma once
// A strict JSON reader that keeps values as the exact characters they arrived as.
//
// The settings store and the edits database hand values back byte for byte, so they never parse a
// value into a tree: this reader only finds where each value starts and ends, checking that it is
// well-formed JSON on the way. Failure texts name what was wrong and where ("expected value at line 1
// column 1").
//
// Escapes inside a value are checked for their form only: a lone surrogate such as "\ud83d", which a
// page sends when its text was cut inside an emoji, is kept as it came. Keys are resolved to UTF-8, so a
// lone surrogate in a key is refused.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/limits.hpp"

namespace vx::json::raw {

class Reader {
public:
    explicit Reader(std::string_view text) : text_(text) {}

    void skip_whitespace();
    bool at_end() const { return pos_ >= text_.size(); }
    // The next byte, or NUL at the end.
    char peek() const { return at_end() ? '\0' : text_[pos_]; }
    bool consume(char c);
    std::size_t position() const { return pos_; }

    // After leading whitespace: the raw text of one value (without surrounding whitespace).
    std::expected<std::string_view, std::string> value();
    // After leading whitespace: one string, escape sequences resolved.
    std::expected<std::string, std::string> string();
    // After leading whitespace: an unsigned integer that fits 64 bits; `what` names the field.
    std::expected<std::uint64_t, std::string> unsigned_integer(std::string_view expected_what);

    // Only whitespace may remain.
    std::expected<void, std::string> finish();

    // "{what} at line {l} column {c}" for the current position.
    std::string error(std::string_view what) const;
    std::string error_at(std::string_view what, std::size_t pos) const;

private:
    std::expected<void, std::string> skip_value(int depth);
    std::expected<void, std::string> skip_string();
    std::expected<void, std::string> skip_number();
    std::expected<void, std::string> skip_literal(std::string_view word);
    std::expected<void, std::string> skip_container(char open, int depth);

    std::string_view text_;
    std::size_t pos_ = 0;
};

struct Member {
    std::string key;       // escapes resolved
    std::string_view raw;  // the value's exact text
};

// The text must be exactly one JSON value, whitespace around it allowed; answers its raw text.
std::expected<std::string_view, std::string> whole_value(std::string_view text);

// The text must be exactly one JSON object; answers its members in order, duplicates kept.
std::expected<std::vector<Member>, std::string> object_members(std::string_view text);

// Reads one object's members at the reader's position (after whitespace). Duplicate keys are kept.
std::expected<std::vector<Member>, std::string> read_object(Reader& reader);

// Reads one object at the reader, handing each member's key to `member` with the reader at the
// member's value, which the callback must read. `expected_what` names the object in type failures
// ("invalid type: sequence, expected a map").
using MemberVisitor = std::function<std::expected<void, std::string>(std::string key, Reader& reader)>;
std::expected<void, std::string> read_members(Reader& reader, std::string_view expected_what,
                                              const MemberVisitor& member);

// Reads one list at the reader, handing each element's index to `element` with the reader at the
// element, which the callback must read. `expected_what` names the list in type failures.
using ElementVisitor = std::function<std::expected<void, std::string>(std::size_t index, Reader& reader)>;
std::expected<void, std::string> read_elements(Reader& reader, std::string_view expected_what,
                                               const ElementVisitor& element);

// One string, escapes resolved; anything else fails as "invalid type: …, expected {expected_what}".
std::expected<std::string, std::string> read_string(Reader& reader, std::string_view expected_what);

// "invalid type: {what the next value is}, expected {expected_what}" at the reader's position.
std::string type_problem(Reader& reader, std::string_view expected_what);

// Appends the text as a JSON string: quotes, and backslash escapes for `"`, `\` and control bytes.
void append_string(std::string& out, std::string_view text);
std::string quote(std::string_view text);

// Whether a raw value, leading whitespace ignored, starts an object.
bool begins_object(std::string_view raw);

}  // namespace vx::json::raw
