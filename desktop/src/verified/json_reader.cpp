#include "desktop/src/verified/json_reader.hpp"

#include <charconv>

#include <fmt/format.h>

#include "common/text/text.hpp"

namespace vx::verified {
namespace {

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

std::string JsonReader::error(std::string_view what) const {
    std::size_t line = 1;
    std::size_t line_start = 0;
    const std::size_t end = std::min(pos_, text_.size());
    for (std::size_t i = 0; i < end; ++i)
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    return fmt::format("{} at line {} column {}", what, line, end - line_start);
}

char JsonReader::peek() {
    while (pos_ < text_.size() && is_space(text_[pos_])) ++pos_;
    return pos_ < text_.size() ? text_[pos_] : '\0';
}

std::expected<void, std::string> JsonReader::expect(char c, std::string_view what) {
    const char here = peek();
    if (here == '\0') return std::unexpected(error(fmt::format("EOF while parsing {}", what)));
    if (here != c) {
        ++pos_;
        return std::unexpected(error(fmt::format("expected `{}`", c)));
    }
    ++pos_;
    return {};
}

std::expected<bool, std::string> JsonReader::next_member(char close) {
    const char here = peek();
    if (here == '\0')
        return std::unexpected(error(close == ']' ? "EOF while parsing a list" : "EOF while parsing an object"));
    ++pos_;
    if (here == ',') return true;
    if (here == close) return false;
    return std::unexpected(error(close == ']' ? "expected `,` or `]`" : "expected `,` or `}`"));
}

std::string JsonReader::describe_here() {
    const char here = peek();
    switch (here) {
        case '"': {
            const auto start = pos_;
            auto text = read_string();
            pos_ = start;
            return text ? fmt::format("string \"{}\"", *text) : "string";
        }
        case '[': return "sequence";
        case '{': return "map";
        case 't': return "boolean `true`";
        case 'f': return "boolean `false`";
        case 'n': return "null";
        default: break;
    }
    std::size_t end = pos_;
    while (end < text_.size() && (std::isdigit(static_cast<unsigned char>(text_[end])) || text_[end] == '-' ||
                                  text_[end] == '.' || text_[end] == 'e' || text_[end] == 'E' || text_[end] == '+'))
        ++end;
    const auto number = text_.substr(pos_, end - pos_);
    if (number.find_first_of(".eE") != std::string_view::npos) return fmt::format("floating point `{}`", number);
    return fmt::format("integer `{}`", number);
}

std::string JsonReader::invalid_type(std::string_view expected) {
    const auto start = pos_;
    auto found = describe_here();
    // Point past the offending value, as the reader would have consumed it.
    if (skip_value()) {
        auto text = error(fmt::format("invalid type: {}, expected {}", found, expected));
        pos_ = start;
        return text;
    }
    pos_ = start;
    return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

std::expected<std::string, std::string> JsonReader::read_string(std::string_view expected) {
    const char here = peek();
    if (here == '\0') return std::unexpected(error("EOF while parsing a value"));
    if (here != '"') return std::unexpected(invalid_type(expected));
    ++pos_;
    std::string out;
    while (pos_ < text_.size()) {
        const char c = text_[pos_++];
        if (c == '"') return out;
        if (static_cast<unsigned char>(c) < 0x20)
            return std::unexpected(error("control character found while parsing a string"));
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos_ >= text_.size()) break;
        const char escape = text_[pos_++];
        switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                std::uint32_t code = 0;
                if (pos_ + 4 > text_.size() ||
                    std::from_chars(text_.data() + pos_, text_.data() + pos_ + 4, code, 16).ptr !=
                        text_.data() + pos_ + 4)
                    return std::unexpected(error("invalid escape"));
                pos_ += 4;
                text::append_utf8(out, static_cast<char32_t>(code));
                break;
            }
            default: return std::unexpected(error("invalid escape"));
        }
    }
    return std::unexpected(error("EOF while parsing a string"));
}

std::expected<std::uint64_t, std::string> JsonReader::read_u64() {
    const char here = peek();
    if (here == '\0') return std::unexpected(error("EOF while parsing a value"));
    if (here == '-' && pos_ + 1 < text_.size() && std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))) {
        const auto start = pos_;
        auto found = describe_here();
        (void)skip_value();
        if (found.starts_with("integer"))
            return std::unexpected(error(fmt::format("invalid value: {}, expected u64", found)));
        pos_ = start;
    }
    if (!std::isdigit(static_cast<unsigned char>(here))) return std::unexpected(invalid_type("u64"));
    std::uint64_t value = 0;
    auto [end, problem] = std::from_chars(text_.data() + pos_, text_.data() + text_.size(), value);
    const auto after = static_cast<std::size_t>(end - text_.data());
    if (after < text_.size() && (text_[after] == '.' || text_[after] == 'e' || text_[after] == 'E'))
        return std::unexpected(invalid_type("u64"));
    if (problem != std::errc()) {
        pos_ = after;
        return std::unexpected(error("number out of range"));
    }
    pos_ = after;
    return value;
}

std::expected<void, std::string> JsonReader::skip_value() {
    const char here = peek();
    switch (here) {
        case '\0': return std::unexpected(error("EOF while parsing a value"));
        case '"': {
            auto text = read_string();
            if (!text) return std::unexpected(text.error());
            return {};
        }
        case '[': return each_element("", [this](std::size_t) { return skip_value(); });
        case '{': return each_member("", [this](const std::string&) { return skip_value(); });
        default: break;
    }
    for (std::string_view word : {"true", "false", "null"})
        if (text_.substr(pos_).starts_with(word)) {
            pos_ += word.size();
            return {};
        }
    const auto start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '-') ++pos_;
    while (pos_ < text_.size() &&
           (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.' || text_[pos_] == 'e' ||
            text_[pos_] == 'E' || text_[pos_] == '+' || text_[pos_] == '-'))
        ++pos_;
    if (pos_ == start) {
        ++pos_;
        return std::unexpected(error("expected value"));
    }
    return {};
}

JsonReader::Step JsonReader::each_member(std::string_view expected,
                                         const std::function<Step(const std::string& key)>& member) {
    const char here = peek();
    if (here == '\0') return std::unexpected(error("EOF while parsing a value"));
    if (here != '{') return std::unexpected(invalid_type(expected));
    ++pos_;
    if (peek() == '}') {
        ++pos_;
        return {};
    }
    for (;;) {
        auto key = read_string("a string key");
        if (!key) return std::unexpected(key.error());
        if (auto colon = expect(':', "an object"); !colon) return colon;
        if (auto read = member(*key); !read) return read;
        auto more = next_member('}');
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

JsonReader::Step JsonReader::each_element(std::string_view expected,
                                          const std::function<Step(std::size_t index)>& element) {
    const char here = peek();
    if (here == '\0') return std::unexpected(error("EOF while parsing a value"));
    if (here != '[') return std::unexpected(invalid_type(expected));
    ++pos_;
    if (peek() == ']') {
        ++pos_;
        return {};
    }
    for (std::size_t index = 0;; ++index) {
        if (auto read = element(index); !read) return read;
        auto more = next_member(']');
        if (!more) return std::unexpected(more.error());
        if (!*more) return {};
    }
}

std::expected<void, std::string> JsonReader::expect_end() {
    if (peek() != '\0') {
        ++pos_;
        return std::unexpected(error("trailing characters"));
    }
    return {};
}

}  // namespace vx::verified
