#pragma once
// Byte-level text helpers that several layers need alike: ASCII case, hexadecimal digits, base64,
// percent-decoding and stepping through UTF-8. Pure functions; no locale is consulted, so a header
// name or a scheme reads the same on every system.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vx::text {

// ---- ASCII case ----

constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only A-Z change; every other byte (UTF-8 included) stays as it is.
std::string to_lower_ascii(std::string_view text);
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b);
bool starts_with_ignoring_ascii_case(std::string_view text, std::string_view prefix);

// ---- hexadecimal ----

// 0-15 for 0-9, a-f and A-F; -1 for any other byte.
constexpr int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Two lower-case digits per byte.
void append_hex(std::string& out, unsigned char byte);
std::string to_hex(std::string_view bytes);

// ---- base64 ----

// The standard alphabet with "=" padding.
std::string base64(std::string_view bytes);

// ---- percent-encoding ----

// Decodes every "%XX"; nullopt when an escape is cut short, is not two hex digits, or decodes to NUL
// (a NUL would end the text early for whoever reads it as a C string).
std::optional<std::string> percent_decode(std::string_view text);

// ---- UTF-8 ----

inline constexpr char32_t kReplacementCharacter = 0xFFFD;

// The length of the well-formed UTF-8 sequence at `at` (no overlong forms, no surrogates, nothing
// above U+10FFFF), or 0 when there is none.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

struct Utf8Step {
    char32_t code;       // U+FFFD for a byte that starts no well-formed sequence
    std::size_t length;  // bytes consumed, at least 1
};

// The code point at `at`; a malformed byte is consumed alone as U+FFFD.
Utf8Step decode_utf8(std::string_view text, std::size_t at);

// The start of the sequence that ends right before `end`, going back over continuation bytes but
// never before `floor`.
std::size_t previous_utf8_start(std::string_view text, std::size_t end, std::size_t floor = 0);

void append_utf8(std::string& out, char32_t code);

// Whether every byte belongs to a well-formed sequence.
bool is_utf8(std::string_view text);

// The text with every byte that starts no well-formed sequence replaced by U+FFFD.
std::string utf8_or_replacement(std::string_view bytes);

}  // namespace vx::text
