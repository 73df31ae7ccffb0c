#pragma once
// A small JSON reader for the built-in file lists (the model manifest, the wallpaper catalogues) that
// reports what a person fixing the data needs: what it found, what it expected, and where, as
// "… at line L column C". Strings are read with their escapes; numbers only as unsigned integers.
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace vx::verified {

class JsonReader {
public:
    explicit JsonReader(std::string_view text, std::size_t at = 0) : text_(text), pos_(at) {}

    std::size_t position() const { return pos_; }
    // The text of a failure at the current position.
    std::string error(std::string_view what) const;

    // Skips white space and answers the next character, or '\0' at the end.
    char peek();
    // Consumes `c` after white space, or fails with "expected `c`" (or the end-of-input text).
    std::expected<void, std::string> expect(char c, std::string_view what);
    // After a value inside a list or object: true when another member follows (a ',' was consumed),
    // false at the closing character (consumed too).
    std::expected<bool, std::string> next_member(char close);

    std::expected<std::string, std::string> read_string(std::string_view expected = "a string");
    std::expected<std::uint64_t, std::string> read_u64();
    std::expected<void, std::string> skip_value();
    // Only white space may remain.
    std::expected<void, std::string> expect_end();
    // Walks one object: `member` reads each value after its key (the reader stands at the value).
    // Anything but an object fails as "invalid type: …, expected <expected>".
    using Step = std::expected<void, std::string>;
    Step each_member(std::string_view expected, const std::function<Step(const std::string& key)>& member);
    // Walks one list: `element` reads each value, given its index.
    Step each_element(std::string_view expected, const std::function<Step(std::size_t index)>& element);

    // "invalid type: <what is here>, expected <expected>" without consuming it.
    std::string invalid_type(std::string_view expected);

private:
    std::string describe_here();
    std::string_view text_;
    std::size_t pos_;
};

}  // namespace vx::verified
