/*
 * Reads JSON text in place and hands out values as slices of the original bytes, so numbers and
 * nested values keep their exact spelling. A Reader moves one position forward through the text:
 * the skip functions check the grammar and advance, while value, string and unsigned_integer build
 * on them to return a slice, decoded text or a number. The read functions walk objects and lists
 * and let a visitor consume each value from that same reader. Failures come back as text with a
 * line and column. The last functions go the other way and write strings as JSON.
 */
#include "common/json/raw_json.hpp"

#include <fmt/format.h>

#include "common/text/text.hpp"

namespace vx::json::raw {
namespace {

bool is_whitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void Reader::skip_whitespace() {
    while (!at_end() && is_whitespace(text_[pos_])) ++pos_;
}

// The at_end check keeps whatever peek answers at the end of the text from counting as a match, so
// pos_ never moves past the end.
bool Reader::consume(char c) {
    if (peek() != c || at_end()) return false;
    ++pos_;
    return true;
}

// Recounts from the start of the text, so the cost falls only on failures. Lines start at 1 and
// columns count bytes, not characters. In {"a":x} the x is at position 5 and is reported as column
// 6. At the end of the text there is no byte to count, so "[1" is reported at column 2, its last
// byte.
std::string Reader::error_at(std::string_view what, std::size_t pos) const {
    std::size_t line = 1, column = 0;
    for (std::size_t i = 0; i < pos && i < text_.size(); ++i) {
        if (text_[i] == '\n') {
            ++line;
            column = 0;
        } else {
            ++column;
        }
    }
    if (pos < text_.size()) ++column;  // columns count the byte the problem is at
    return fmt::format("{} at line {} column {}", what, line, column);
}

std::string Reader::error(std::string_view what) const { return error_at(what, pos_); }

// Call this after the last value. "1 2" reads as the value 1, and this then refuses the 2 at
// column 3.
std::expected<void, std::string> Reader::finish() {
    skip_whitespace();
    if (!at_end()) return std::unexpected(error("trailing characters"));
    return {};
}

// The slice starts after leading whitespace and ends with the value's last byte. It points into
// the caller's text, which must outlive it. Nesting is counted from the value read here, starting
// at 0.
std::expected<std::string_view, std::string> Reader::value() {
    skip_whitespace();
    const std::size_t start = pos_;
    if (auto skipped = skip_value(0); !skipped) return std::unexpected(skipped.error());
    return text_.substr(start, pos_ - start);
}

// The first byte decides the kind of value. Depth is passed on only to containers, since scalars
// do not recurse.
std::expected<void, std::string> Reader::skip_value(int depth) {
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    switch (text_[pos_]) {
        case '{': return skip_container('{', depth);
        case '[': return skip_container('[', depth);
        case '"': return skip_string();
        case 't': return skip_literal("true");
        case 'f': return skip_literal("false");
        case 'n': return skip_literal("null");
        default:
            if (text_[pos_] == '-' || is_digit(text_[pos_])) return skip_number();
            return std::unexpected(error("expected value"));
    }
}

// Stops on the first wrong byte, so the error points at it. What follows the word is left to the
// caller: "truex" passes here and is refused when the x is not a comma, a closing bracket or the
// end.
std::expected<void, std::string> Reader::skip_literal(std::string_view word) {
    for (char c : word) {
        if (at_end()) return std::unexpected(error("EOF while parsing a value"));
        if (text_[pos_] != c) return std::unexpected(error("expected ident"));
        ++pos_;
    }
    return {};
}

// Checks the form only and computes no value, so a number of any size passes. After a leading 0 no
// further digit is taken: "01" ends after the 0, and the caller then trips over the 1. A point or
// an exponent needs at least one digit after it.
std::expected<void, std::string> Reader::skip_number() {
    consume('-');
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (text_[pos_] == '0') {
        ++pos_;
    } else if (is_digit(text_[pos_])) {
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
    } else {
        return std::unexpected(error("invalid number"));
    }
    if (consume('.')) {
        if (at_end() || !is_digit(text_[pos_])) return std::unexpected(error("invalid number"));
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        if (peek() == '+' || peek() == '-') ++pos_;
        if (at_end() || !is_digit(text_[pos_])) return std::unexpected(error("invalid number"));
        while (!at_end() && is_digit(text_[pos_])) ++pos_;
    }
    return {};
}

std::expected<void, std::string> Reader::skip_container(char open, int depth) {
    // Tested before going deeper, so the recursion is bounded whatever the input. The outermost
    // container has depth 0, so 128 nested containers pass and the 129th is refused.
    if (static_cast<std::size_t>(depth) >= kMaxNesting) return std::unexpected(error("recursion limit exceeded"));
    const char close = open == '{' ? '}' : ']';
    const char* kind = open == '{' ? "an object" : "a list";
    ++pos_;
    skip_whitespace();
    // The empty container is settled before the loop, so inside the loop an item is required each
    // time round.
    if (consume(close)) return {};
    while (true) {
        skip_whitespace();
        if (at_end()) return std::unexpected(error(fmt::format("EOF while parsing {}", kind)));
        if (open == '{') {
            if (peek() != '"') return std::unexpected(error("key must be a string"));
            if (auto key = skip_string(); !key) return key;
            skip_whitespace();
            if (at_end()) return std::unexpected(error(fmt::format("EOF while parsing {}", kind)));
            if (!consume(':')) return std::unexpected(error("expected `:`"));
            skip_whitespace();
        }
        // Only this call raises the depth, by one for each container entered.
        if (auto item = skip_value(depth + 1); !item) return item;
        skip_whitespace();
        if (at_end()) return std::unexpected(error(fmt::format("EOF while parsing {}", kind)));
        if (consume(close)) return {};
        if (!consume(',')) {
            return std::unexpected(error(open == '{' ? "expected `,` or `}`" : "expected `,` or `]`"));
        }
        skip_whitespace();
        // Without this check "[1,]" would still fail, but with the vaguer "expected value".
        if (peek() == close) return std::unexpected(error("trailing comma"));
    }
}

// Expects pos_ on the opening quote and leaves it just past the closing one. It checks the
// contents without decoding them, and string() relies on those checks.
std::expected<void, std::string> Reader::skip_string() {
    ++pos_;  // the opening quote
    while (true) {
        if (at_end()) return std::unexpected(error("EOF while parsing a string"));
        const char c = text_[pos_];
        if (c == '"') {
            ++pos_;
            return {};
        }
        // The cast matters where char is signed: bytes of 0x80 and above would otherwise be
        // negative and be refused as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            return std::unexpected(error("control character (\\u0000-\\u001F) found while parsing a string"));
        }
        if (c == '\\') {
            ++pos_;
            if (at_end()) return std::unexpected(error("EOF while parsing a string"));
            const char e = text_[pos_];
            if (e == 'u') {
                // Only the four digits are checked here. Whether surrogates form a pair is decided
                // in string(), so value() passes a lone one through in its raw slice.
                for (int i = 1; i <= 4; ++i) {
                    if (pos_ + i >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
                    if (text::hex_value(text_[pos_ + i]) < 0)
                        return std::unexpected(error_at("invalid escape", pos_ + i));
                }
                // Steps over the u and its four digits.
                pos_ += 5;
                continue;
            }
            if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) {
                return std::unexpected(error("invalid escape"));
            }
            ++pos_;
            continue;
        }
        // A length of 0 marks bytes that do not form valid UTF-8. Otherwise the whole sequence is
        // skipped at once, so its later bytes are never looked at on their own.
        const std::size_t length = text::utf8_sequence_length(text_, pos_);
        if (length == 0) return std::unexpected(error("invalid unicode code point"));
        pos_ += length;
    }
}

// Validates with skip_string first, then decodes the part between the quotes. For "ab" at position
// 0, pos_ ends at 4 and the body is the 2 bytes from position 1.
std::expected<std::string, std::string> Reader::string() {
    skip_whitespace();
    if (at_end()) return std::unexpected(error("EOF while parsing a value"));
    if (peek() != '"') return std::unexpected(error("expected a string"));
    const std::size_t start = pos_;
    if (auto skipped = skip_string(); !skipped) return std::unexpected(skipped.error());
    // The text is known to be well-formed; resolve escapes.
    std::string_view body = text_.substr(start + 1, pos_ - start - 2);
    std::string out;
    out.reserve(body.size());
    for (std::size_t i = 0; i < body.size(); ++i) {
        if (body[i] != '\\') {
            out += body[i];
            continue;
        }
        // A byte always follows the backslash here, because skip_string has refused a text that
        // ends in the middle of an escape.
        const char e = body[++i];
        switch (e) {
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                const auto read4 = [&](std::size_t at) {
                    std::uint32_t v = 0;
                    for (std::size_t k = 0; k < 4; ++k)
                        v = v * 16 + static_cast<std::uint32_t>(text::hex_value(body[at + k]));
                    return v;
                };
                std::uint32_t code = read4(i + 1);
                // Leaves i on the last digit, and the loop's own step then moves to the next
                // character.
                i += 4;
                if (code >= 0xD800 && code <= 0xDBFF) {
                    // The second escape takes the six bytes i + 1 to i + 6, so the last of them
                    // must lie inside the body before any is read.
                    if (i + 6 < body.size() + 0 && body[i + 1] == '\\' && body[i + 2] == 'u') {
                        const std::uint32_t low = read4(i + 3);
                        if (low >= 0xDC00 && low <= 0xDFFF) {
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                            i += 6;
                            text::append_utf8(out, code);
                            // Leaves the switch, so a joined pair skips the lone surrogate error
                            // and is not appended a second time.
                            break;
                        }
                    }
                    return std::unexpected(error_at("lone leading surrogate in hex escape", start + 1 + i));
                }
                if (code >= 0xDC00 && code <= 0xDFFF) {
                    return std::unexpected(error_at("lone trailing surrogate in hex escape", start + 1 + i));
                }
                text::append_utf8(out, code);
                break;
            }
            default: out += e; break;  // " \ /
        }
    }
    return out;
}

// Reads the value as raw text first, so malformed JSON gives its syntax error and only a
// well-formed value of the wrong kind gives a type error, placed at the value's start. The digits
// are never passed through a double, so large integers stay exact.
std::expected<std::uint64_t, std::string> Reader::unsigned_integer(std::string_view expected_what) {
    skip_whitespace();
    const std::size_t start = pos_;
    auto raw = value();
    if (!raw) return std::unexpected(raw.error());
    const std::string_view text = *raw;
    const auto invalid = [&](std::string_view described, std::string_view problem) {
        return std::unexpected(
            error_at(fmt::format("invalid {}: {}, expected {}", problem, described, expected_what), start));
    };
    const char first = text.front();
    if (first != '-' && !is_digit(first)) {
        if (first == '"') return invalid(fmt::format("string {}", text), "type");
        if (first == '{') return invalid("map", "type");
        if (first == '[') return invalid("sequence", "type");
        if (first == 'n') return invalid("null", "type");
        return invalid(fmt::format("boolean `{}`", text), "type");
    }
    // Any point or exponent is refused, even when the value is whole, as in 1.0 or 1e3. This comes
    // before the sign test, so -1.5 is described as a floating point number.
    if (text.find_first_of(".eE") != std::string_view::npos)
        return invalid(fmt::format("floating point `{}`", text), "type");
    if (first == '-') {
        // Negative zero is the one signed form that fits the unsigned range.
        if (text == "-0") return std::uint64_t{0};
        return invalid(fmt::format("integer `{}`", text), "value");
    }
    std::uint64_t result = 0;
    for (char c : text) {
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, since unsigned arithmetic would wrap silently. With result at
        // 1844674407370955161, a digit of 5 gives exactly the 64-bit maximum and passes, while a 6
        // is refused.
        if (result > (UINT64_MAX - digit) / 10) return invalid(fmt::format("integer `{}`", text), "value");
        result = result * 10 + digit;
    }
    return result;
}

std::string type_problem(Reader& reader, std::string_view expected_what) {
    reader.skip_whitespace();
    const std::size_t start = reader.position();
    Reader probe = reader;
    auto raw = probe.value();
    if (!raw) return raw.error();
    const std::string_view text = *raw;
    std::string described;
    switch (text.front()) {
        case '{': described = "map"; break;
        case '[': described = "sequence"; break;
        case '"': described = fmt::format("string {}", text); break;
        case 'n': described = "null"; break;
        case 't':
        case 'f': described = fmt::format("boolean `{}`", text); break;
        default:
            described = text.find_first_of(".eE") != std::string_view::npos ? fmt::format("floating point `{}`", text)
                                                                            : fmt::format("integer `{}`", text);
    }
    return reader.error_at(fmt::format("invalid type: {}, expected {}", described, expected_what), start);
}

// Calls the visitor once per member, in the order of the text, with the decoded key and the reader
// standing on the value. The visitor must consume exactly that value, because a comma or the
// closing brace is expected next. Repeated keys are each passed on, which leaves the choice
// between them to the visitor. An error from the visitor ends the walk and is returned unchanged,
// after earlier members have already been visited.
std::expected<void, std::string> read_members(Reader& reader, std::string_view expected_what,
                                              const MemberVisitor& member) {
    reader.skip_whitespace();
    if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing a value"));
    if (reader.peek() != '{') return std::unexpected(type_problem(reader, expected_what));
    reader.consume('{');
    reader.skip_whitespace();
    if (reader.consume('}')) return {};
    while (true) {
        reader.skip_whitespace();
        if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing an object"));
        if (reader.peek() != '"') return std::unexpected(reader.error("key must be a string"));
        auto key = reader.string();
        if (!key) return std::unexpected(key.error());
        reader.skip_whitespace();
        if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing an object"));
        if (!reader.consume(':')) return std::unexpected(reader.error("expected `:`"));
        reader.skip_whitespace();
        if (auto read = member(std::move(*key), reader); !read) return read;
        reader.skip_whitespace();
        if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing an object"));
        if (reader.consume('}')) return {};
        if (!reader.consume(',')) return std::unexpected(reader.error("expected `,` or `}`"));
        reader.skip_whitespace();
        if (reader.peek() == '}') return std::unexpected(reader.error("trailing comma"));
    }
}

// Follows the same contract as read_members, with an index counted from 0 in place of a key. In a
// text cut off after "[" or after a comma the visitor is still called, and reading through the
// reader reports the end of the text.
std::expected<void, std::string> read_elements(Reader& reader, std::string_view expected_what,
                                               const ElementVisitor& element) {
    reader.skip_whitespace();
    if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing a value"));
    if (reader.peek() != '[') return std::unexpected(type_problem(reader, expected_what));
    reader.consume('[');
    reader.skip_whitespace();
    if (reader.consume(']')) return {};
    for (std::size_t index = 0;; ++index) {
        reader.skip_whitespace();
        if (auto read = element(index, reader); !read) return read;
        reader.skip_whitespace();
        if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing a list"));
        if (reader.consume(']')) return {};
        if (!reader.consume(',')) return std::unexpected(reader.error("expected `,` or `]`"));
        reader.skip_whitespace();
        if (reader.peek() == ']') return std::unexpected(reader.error("trailing comma"));
    }
}

std::expected<std::string, std::string> read_string(Reader& reader, std::string_view expected_what) {
    reader.skip_whitespace();
    if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing a value"));
    // Differs from calling string() directly only in its message, which names the kind found and
    // what the caller wanted.
    if (reader.peek() != '"') return std::unexpected(type_problem(reader, expected_what));
    return reader.string();
}

// Keeps every member in order, duplicates included. Keys are decoded copies, but the values are
// raw slices of the reader's text and stay valid only as long as it does.
std::expected<std::vector<Member>, std::string> read_object(Reader& reader) {
    std::vector<Member> members;
    auto read =
        read_members(reader, "a JSON object", [&](std::string key, Reader& at) -> std::expected<void, std::string> {
            auto raw = at.value();
            if (!raw) return std::unexpected(raw.error());
            members.push_back({std::move(key), *raw});
            return {};
        });
    if (!read) return std::unexpected(read.error());
    return members;
}

// Requires the text to hold one value and nothing after it but whitespace. The slice leaves out
// whitespace on either side, so "  {} " gives "{}".
std::expected<std::string_view, std::string> whole_value(std::string_view text) {
    Reader reader(text);
    auto raw = reader.value();
    if (!raw) return raw;
    if (auto done = reader.finish(); !done) return std::unexpected(done.error());
    return raw;
}

std::expected<std::vector<Member>, std::string> object_members(std::string_view text) {
    Reader reader(text);
    auto members = read_object(reader);
    if (!members) return members;
    if (auto done = reader.finish(); !done) return std::unexpected(done.error());
    return members;
}

// Appends to what out already holds, quotes included. Bytes of 0x80 and above are copied as they
// stand, so UTF-8 text passes through unchanged and is not checked here.
void append_string(std::string& out, std::string_view text) {
    out += '"';
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            default:
                if (byte < 0x20) {
                    out += "\\u00";
                    text::append_hex(out, byte);
                } else {
                    out += c;
                }
        }
    }
    out += '"';
}

std::string quote(std::string_view text) {
    std::string out;
    // Room for the text and its two quotes, which is exact when nothing needs escaping.
    out.reserve(text.size() + 2);
    append_string(out, text);
    return out;
}

// Looks only at the first byte that is not whitespace and does not check the rest, so "{x" answers
// true. Empty or blank text answers false.
bool begins_object(std::string_view raw) {
    for (char c : raw) {
        if (is_whitespace(c)) continue;
        return c == '{';
    }
    return false;
}

}  // namespace vx::json::raw
