#include "common/log/redact.hpp"

#include <algorithm>
#include <array>
#include <cctype>

#include "common/text/text.hpp"

namespace vx::log {
namespace {

bool is_alpha(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool is_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' || c == '-' || c == '.';
}

// Words that make a name secret wherever they stand in it.
constexpr std::array kSecretWords = {"token",      "secret",        "password",      "passwd",
                                     "passphrase", "authorization", "authorisation", "credential",
                                     "apikey",     "api_key",       "api-key",       "cookie"};
// Codes that say what happened rather than grant anything.
constexpr std::array kHarmlessCodes = {"status",   "error", "exit",   "key",  "char",     "country",
                                       "language", "lang",  "locale", "http", "response", "return"};
// What ends a value of each form: a parameter ends where a URL, a form or the text around it goes on;
// a header at the end of its line or of the quoted text it stands in.
constexpr std::string_view kParameterEnd = " \t\r\n&#\"'\\<>,;)]";
constexpr std::string_view kBearerEnd = " \t\r\n\"\\,;)]";
constexpr std::string_view kHeaderEnd = "\r\n\"\\";
constexpr std::string_view kJsonScalarEnd = " \t\r\n,}]\\\"";
constexpr std::string_view kUserinfoEnd = " \t\r\n@/\"?#";
// Headers whose whole value is a credential.
constexpr std::array kSecretHeaders = {"proxy-authorization", "authorization", "set-cookie", "cookie", "x-api-key"};

bool is_harmless_code(const std::string& name) {
    for (std::string_view word : kHarmlessCodes) {
        std::string_view rest(name);
        if (!rest.starts_with(word)) continue;
        rest.remove_prefix(word.size());
        if (rest.starts_with('-') || rest.starts_with('_')) rest.remove_prefix(1);
        if (rest == "code") return true;
    }
    return false;
}

bool has_secret_word(const std::string& name) {
    return std::ranges::any_of(kSecretWords,
                               [&](std::string_view word) { return name.find(word) != std::string::npos; });
}

// JSON's number form: what an error or status code is written as. An authorization code is always text.
bool is_json_number(std::string_view text) {
    std::size_t at = text.starts_with('-') ? 1 : 0;
    const std::size_t digits = at;
    while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
    if (at == digits) return false;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fraction = ++at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
        if (at == fraction) return false;
    }
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
        const std::size_t exponent = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
        if (at == exponent) return false;
    }
    return at == text.size();
}

bool is_code_name(const std::string& name) {
    if (name == "code") return true;
    if (!name.ends_with("code") || name.size() < 5) return false;
    const char before = name[name.size() - 5];
    return before == '_' || before == '-' || is_alpha(before);
}

// The rules of one pass over the text: each looks at position `at` and, when a secret starts there,
// appends the text up to the value and "[redacted]" and answers where the value ends.
class Redactor {
public:
    explicit Redactor(std::string_view text) : text_(text) { out_.reserve(text.size()); }

    std::string run() {
        std::size_t at = 0;
        while (at < text_.size()) {
            std::size_t next = at;
            if (try_header(at, next) || try_bearer(at, next) || try_json_member(at, next) || try_parameter(at, next) ||
                try_userinfo(at, next)) {
                at = next;
                continue;
            }
            out_ += text_[at++];
        }
        return std::move(out_);
    }

private:
    // A name may start here: at the start or after a character that cannot be part of it.
    bool at_name_start(std::size_t at) const { return at == 0 || !is_name_char(text_[at - 1]); }

    std::size_t name_end(std::size_t at) const {
        while (at < text_.size() && is_name_char(text_[at])) ++at;
        return at;
    }

    // The first position from `at` that holds one of `stops`, or the end of the text.
    std::size_t scan_to(std::size_t at, std::string_view stops) const {
        while (at < text_.size() && stops.find(text_[at]) == std::string_view::npos) ++at;
        return at;
    }

    std::size_t skip_spaces(std::size_t at) const {
        while (at < text_.size() && (text_[at] == ' ' || text_[at] == '\t')) ++at;
        return at;
    }

    // Appends text_[from, value) and the marker; the caller goes on at `end`. A value that is already
    // the marker stays as it is, so a line redacted twice reads the same.
    bool replace(std::size_t from, std::size_t value, std::size_t end, std::size_t& next) {
        if (end <= value || text_.substr(value).starts_with(kRedacted)) return false;
        out_.append(text_.substr(from, value - from));
        out_.append(kRedacted);
        next = end;
        return true;
    }

    // Authorization: Bearer abc   (to the end of the line, or of the quoted text it stands in)
    bool try_header(std::size_t at, std::size_t& next) {
        if (!at_name_start(at)) return false;
        for (std::string_view header : kSecretHeaders) {
            if (!text::starts_with_ignoring_ascii_case(text_.substr(at), header)) continue;
            std::size_t colon = skip_spaces(at + header.size());
            if (colon >= text_.size() || text_[colon] != ':') return false;
            const std::size_t value = skip_spaces(colon + 1);
            std::size_t end = scan_to(value, kHeaderEnd);
            while (end > value && is_space(text_[end - 1])) --end;
            return replace(at, value, end, next);
        }
        return false;
    }

    // Bearer abc
    bool try_bearer(std::size_t at, std::size_t& next) {
        if (!at_name_start(at) || !text::starts_with_ignoring_ascii_case(text_.substr(at), "bearer ")) return false;
        const std::size_t value = skip_spaces(at + 7);
        return replace(at, value, scan_to(value, kBearerEnd), next);
    }

    // "name": "value", "name": 123, and the same inside an escaped JSON string: \"name\":\"value\"
    bool try_json_member(std::size_t at, std::size_t& next) {
        const bool escaped = text_[at] == '\\';
        const std::string_view quote = escaped ? "\\\"" : "\"";
        if (text_.substr(at, quote.size()) != quote) return false;
        const std::size_t name = at + quote.size();
        const std::size_t name_stop = name_end(name);
        if (name_stop == name || text_.substr(name_stop, quote.size()) != quote) return false;
        if (!is_secret_name(text_.substr(name, name_stop - name))) return false;
        std::size_t colon = skip_spaces(name_stop + quote.size());
        if (colon >= text_.size() || text_[colon] != ':') return false;
        const std::size_t value = skip_spaces(colon + 1);
        if (text_.substr(value, quote.size()) == quote) {
            const std::size_t inner = value + quote.size();
            std::size_t end = inner;
            while (end < text_.size() && text_.substr(end, quote.size()) != quote) {
                // In plain JSON a backslash escapes the next character; in escaped JSON the quote is
                // the only sequence that ends the value.
                end += !escaped && text_[end] == '\\' ? 2 : 1;
            }
            end = std::min(end, text_.size());
            return replace(at, inner, end, next);
        }
        const std::size_t end = scan_to(value, kJsonScalarEnd);
        const auto scalar = text_.substr(value, end - value);
        if (scalar == "null") return false;
        // Graph's {"code":190,"error_subcode":460} tell a lost grant from a missing permission: a
        // number under a code's name is an error code, never a grant.
        const auto lower = text::to_lower_ascii(text_.substr(name, name_stop - name));
        if (!has_secret_word(lower) && is_json_number(scalar)) return false;
        return replace(at, value, end, next);
    }

    // name=value, in a query, a fragment or a form body
    bool try_parameter(std::size_t at, std::size_t& next) {
        if (!at_name_start(at)) return false;
        const std::size_t stop = name_end(at);
        if (stop == at || stop >= text_.size() || text_[stop] != '=') return false;
        if (!is_secret_name(text_.substr(at, stop - at))) return false;
        const std::size_t value = stop + 1;
        return replace(at, value, scan_to(value, kParameterEnd), next);
    }

    // scheme://user:password@host
    bool try_userinfo(std::size_t at, std::size_t& next) {
        if (text_.substr(at, 3) != "://") return false;
        const std::size_t user = at + 3;
        const std::size_t end = scan_to(user, kUserinfoEnd);
        if (end >= text_.size() || text_[end] != '@') return false;
        const std::size_t colon = text_.find(':', user);
        if (colon == std::string_view::npos || colon >= end) return false;
        return replace(at, colon + 1, end, next);
    }

    std::string_view text_;
    std::string out_;
};

}  // namespace

bool is_secret_name(std::string_view name) {
    const std::string lower_name = text::to_lower_ascii(name);
    if (is_harmless_code(lower_name)) return false;
    return has_secret_word(lower_name) || is_code_name(lower_name);
}

std::string redact_secrets(std::string_view text) {
    // Most lines carry none of the characters a secret travels with.
    if (text.find_first_of("=:") == std::string_view::npos && text.find("earer") == std::string_view::npos) {
        return std::string(text);
    }
    return Redactor(text).run();
}

}  // namespace vx::log
