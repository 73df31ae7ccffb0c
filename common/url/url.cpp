/*
 * Turns text into a Url record and back, and reads and writes form-encoded pairs. parse cleans the
 * raw text and hands it to a Parser, whose run reads the scheme first, because the slash rule, the
 * host rules and the query's encode set depend on it. Control then passes through authority, path
 * and query_and_fragment, which share the cursor at and leave it where the next step begins. Hosts
 * go through parse_host, which decides between IPv6, opaque, IPv4 and domain. Failures travel up
 * as the error text of std::expected.
 */
#include "common/url/url.hpp"

#include "common/text/text.hpp"

#include <unicode/uidna.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <memory>

namespace vx::url {
namespace {

// ---- percent-encode sets ----

enum class EncodeSet : std::uint8_t { c0_control, fragment, query, special_query, path, userinfo };

// "%" is in none of the sets, so escapes already in the input pass unchanged: "a%20b" stays as it
// is and is not encoded twice.
bool in_set(unsigned char c, EncodeSet set) {
    // Controls, DEL and bytes from 0x80 up are escaped in every set, so the two UTF-8 bytes of "é"
    // become "%C3%A9".
    if (c < 0x20 || c > 0x7E) return true;
    const auto fragment_extra = [&] { return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; };
    const auto query_extra = [&] { return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; };
    // The sets nest: path builds on query, and userinfo on path. A character added to query_extra
    // is then also escaped in paths, user names and passwords. The fragment set stands apart and
    // leaves "#" alone.
    const auto path_extra = [&] { return query_extra() || c == '?' || c == '`' || c == '{' || c == '}'; };
    switch (set) {
        case EncodeSet::c0_control: return false;
        case EncodeSet::fragment: return fragment_extra();
        case EncodeSet::query: return query_extra();
        case EncodeSet::special_query: return query_extra() || c == '\'';
        case EncodeSet::path: return path_extra();
        case EncodeSet::userinfo:
            return path_extra() || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') ||
                   c == '|';
    }
    return true;
}

// The byte is unsigned so that the shift gives an index from 0 to 15: 0xE9 gives "E", then "9". A
// negative char would index outside kDigits.
void append_escaped(std::string& out, unsigned char c) {
    static constexpr std::string_view kDigits = "0123456789ABCDEF";
    out += '%';
    out += kDigits[c >> 4U];
    out += kDigits[c & 0xFU];
}

void append_encoded(std::string& out, std::string_view bytes, EncodeSet set) {
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if (in_set(c, set)) {
            append_escaped(out, c);
        } else {
            out += ch;
        }
    }
}

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// ---- hosts ----

bool is_forbidden_host_code_point(char c) {
    // The length is spelled out because the list starts with a NUL, which would otherwise end it
    // at once. It must change together with the list.
    static constexpr std::string_view kForbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return kForbidden.find(c) != std::string_view::npos;
}

// Applied to a domain after percent-decoding, so "%" is refused here, while opaque hosts may keep
// their escapes.
bool is_forbidden_domain_code_point(char c) {
    const auto u = static_cast<unsigned char>(c);
    return is_forbidden_host_code_point(c) || u <= 0x1F || c == '%' || u == 0x7F;
}

// One part of an IPv4 address: decimal, "0x" hexadecimal or "0" octal. Nothing when not a number.
std::optional<std::uint64_t> ipv4_number(std::string_view part) {
    if (part.empty()) return std::nullopt;
    int radix = 10;
    // This test comes before the octal one because "0x10" starts with a zero too. "0x10" is 16,
    // "010" is 8, and a lone "0" stays decimal.
    if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
        part.remove_prefix(2);
        radix = 16;
    } else if (part.size() >= 2 && part[0] == '0') {
        part.remove_prefix(1);
        radix = 8;
    }
    // A bare "0x" has no digits left and counts as zero.
    if (part.empty()) return 0;
    std::uint64_t value = 0;
    for (const char c : part) {
        const int digit = text::hex_value(c);
        // hex_value serves all three radixes, so this comparison is what refuses "08" and "1a".
        if (digit < 0 || digit >= radix) return std::nullopt;
        // Anything above 2^32 fails later; stop growing long before overflow.
        if (value <= (std::uint64_t{1} << 40U))
            value = value * static_cast<unsigned>(radix) + static_cast<unsigned>(digit);
    }
    return value;
}

// There is at least one part even for empty text, so callers may use back(). "a..b" gives "a", ""
// and "b", and a trailing dot gives an empty last part. The parts are views into the argument.
std::vector<std::string_view> split_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const auto dot = text.find('.');
        parts.push_back(text.substr(0, dot));
        if (dot == std::string_view::npos) return parts;
        text.remove_prefix(dot + 1);
    }
}

// The last label alone decides, after one trailing dot is ignored: "example.1" is true,
// "1.example" is false. Once this is true parse_host does not fall back to a domain, so
// "example.1" ends as an invalid IPv4 address.
bool ends_in_a_number(std::string_view domain) {
    auto parts = split_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const auto last = parts.back();
    // Digits are enough, even when they form no valid number: "1.09" goes on to parse_ipv4, which
    // refuses the 9 as octal.
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) return true;
    if (last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X')) {
        return last.substr(2).find_first_not_of("0123456789abcdefABCDEF") == std::string_view::npos;
    }
    return false;
}

std::expected<std::string, std::string> parse_ipv4(std::string_view input) {
    auto parts = split_dots(input);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::unexpected("invalid IPv4 address");
    std::vector<std::uint64_t> numbers;
    for (const auto part : parts) {
        const auto number = ipv4_number(part);
        if (!number) return std::unexpected("invalid IPv4 address");
        numbers.push_back(*number);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::unexpected("invalid IPv4 address");
    }
    // With n parts the last has 5 - n bytes: the limit is 2^32 for one part and 2^8 for four. The
    // checks above keep n between 1 and 4, and 2^32 needs the 64-bit type.
    const std::uint64_t limit = std::uint64_t{1} << (8U * (5U - numbers.size()));
    if (numbers.back() >= limit) return std::unexpected("invalid IPv4 address");
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8U * (3U - i));
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (!out.empty()) out += '.';
        out += std::to_string((address >> static_cast<unsigned>(shift)) & 0xFFU);
    }
    return out;
}

std::expected<std::string, std::string> parse_ipv6(std::string_view input) {
    const auto fail = [] { return std::unexpected<std::string>("invalid IPv6 address"); };
    std::array<std::uint16_t, 8> address{};
    std::size_t piece = 0;
    // Index of the first piece after "::". The "::" itself uses up one piece, so at most seven
    // others fit beside it.
    std::optional<std::size_t> compress;
    std::size_t at = 0;
    // Past the end this gives NUL, which matches no delimiter or digit below, so looking ahead
    // needs no bounds checks.
    const auto c = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
    if (c(at) == ':') {
        if (c(at + 1) != ':') return fail();
        at += 2;
        compress = ++piece;
    }
    while (at < input.size()) {
        if (piece == 8) return fail();
        // A colon here is the second of a "::", as the first was consumed with the piece before
        // it. Two of them would leave the number of zeros on each side open.
        if (c(at) == ':') {
            if (compress) return fail();
            ++at;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        while (length < 4 && text::hex_value(c(at)) >= 0) {
            value = value * 16 + static_cast<unsigned>(text::hex_value(c(at)));
            ++at;
            ++length;
        }
        if (c(at) == '.') {
            if (length == 0) return fail();
            // The digits just read as hexadecimal are really the first decimal number, so the
            // cursor goes back to read them again.
            at -= length;
            // The dotted tail fills two pieces, so it can begin at piece 6 at the latest.
            if (piece > 6) return fail();
            int numbers_seen = 0;
            while (at < input.size()) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (c(at) == '.' && numbers_seen < 4) {
                        ++at;
                    } else {
                        return fail();
                    }
                }
                if (!is_digit(c(at))) return fail();
                while (is_digit(c(at))) {
                    const unsigned digit = static_cast<unsigned>(c(at) - '0');
                    if (!ipv4_piece) {
                        ipv4_piece = digit;
                    } else if (*ipv4_piece == 0) {
                        return fail();
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + digit;
                    }
                    if (*ipv4_piece > 255) return fail();
                    ++at;
                }
                // Two numbers share one piece: 192 and then 168 give 192 * 256 + 168, which is
                // 0xC0A8.
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return fail();
            break;
        }
        if (c(at) == ':') {
            ++at;
            // A single ":" at the end announces a piece that never comes. "1::" passes, since its
            // second colon is still there for the top of the loop.
            if (at >= input.size()) return fail();
        } else if (at < input.size()) {
            return fail();
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress) {
        // Moves the pieces read after "::" to the end, last one first, and leaves zeros in the
        // gap. For "1::2" compress is 2, piece is 3 and swaps is 1, so address[2] trades places
        // with address[7].
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return fail();
    }
    // The longest run of two or more zero pieces is written "::".
    std::optional<std::size_t> run_start;
    // Starting at 1 keeps a lone zero piece from being shortened, and the strict comparison below
    // keeps the first of two equal runs: "1:0:0:2:0:0:3:4" becomes "[1::2:0:0:3:4]".
    std::size_t run_length = 1;
    for (std::size_t i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > run_length) {
            run_start = i;
            run_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (std::size_t i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (run_start == i) {
            // The piece before the run has already written its ":", so one more completes the
            // "::". At index 0 nothing came before, so both are written.
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        std::array<char, 8> buffer{};
        const auto end = std::to_chars(buffer.data(), buffer.data() + buffer.size(), address[i], 16).ptr;
        out.append(buffer.data(), end);
        if (i != 7) out += ':';
    }
    out += ']';
    return out;
}

// Lets unique_ptr close the ICU handle on every return path.
struct IdnaDeleter {
    void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// UTS #46 non-transitional processing with bidi and joiner checks, hyphens and DNS lengths not
// checked, as browsers read hosts.
std::expected<std::string, std::string> domain_to_ascii(const std::string& domain) {
    const bool plain_ascii = std::ranges::all_of(domain, [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    // An "xn--" label sends even plain ASCII through ICU, which checks the Punycode behind it.
    // Other ASCII names need no more than lower-casing.
    bool has_ace_label = false;
    for (const auto label : split_dots(domain)) {
        if (text::starts_with_ignoring_ascii_case(label, "xn--")) has_ace_label = true;
    }
    if (plain_ascii && !has_ace_label) return text::to_lower_ascii(domain);

    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<UIDNA, IdnaDeleter> idna(uidna_openUTS46(
        UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_NONTRANSITIONAL_TO_UNICODE,
        &status));
    if (U_FAILURE(status)) return std::unexpected("international domain names are not available");
    std::string out(domain.size() * 4 + 64, '\0');
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    int32_t length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                            static_cast<int32_t>(out.size()), &info, &status);
    // ICU returns the length it needs along with this status, so the second try gets a buffer of
    // that size. The status must be reset first, because ICU functions do nothing when handed a
    // failed one.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        info = UIDNA_INFO_INITIALIZER;
        out.assign(static_cast<std::size_t>(length), '\0');
        length = uidna_nameToASCII_UTF8(idna.get(), domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                        static_cast<int32_t>(out.size()), &info, &status);
    }
    // These error bits are masked out, so such names pass. An entirely empty result is refused
    // later by parse_host.
    constexpr std::uint32_t kIgnored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                       UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                       UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if (U_FAILURE(status) || (info.errors & ~kIgnored) != 0)
        return std::unexpected("invalid international domain name");
    // Cuts the zero padding off; parse_host would refuse the NULs as forbidden characters.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::expected<std::pair<HostKind, std::string>, std::string> parse_host(std::string_view input, bool special) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']')) return std::unexpected("invalid IPv6 address");
        auto v6 = parse_ipv6(input.substr(1, input.size() - 2));
        if (!v6) return std::unexpected(v6.error());
        return std::pair{HostKind::ipv6, *v6};
    }
    // For other schemes the host stays opaque: it is not decoded, lower-cased or read as IPv4, so
    // "Foo%41" stays "Foo%41". Forbidden characters are refused rather than escaped.
    if (!special) {
        for (const char c : input) {
            if (is_forbidden_host_code_point(c)) return std::unexpected("invalid domain character");
        }
        std::string out;
        append_encoded(out, input, EncodeSet::c0_control);
        return std::pair{out.empty() ? HostKind::empty : HostKind::opaque, out};
    }
    // Decoding comes before the IDNA step, so "ex%61mple.com" and "example.com" give the same
    // host.
    const std::string domain = text::utf8_or_replacement(percent_decode_lenient(input));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return std::unexpected(ascii.error());
    if (ascii->empty()) return std::unexpected("empty host");
    // This must look at the result, not the input, because decoding can bring in a delimiter:
    // "a%2Fb" becomes "a/b" and is refused here.
    for (const char c : *ascii) {
        if (is_forbidden_domain_code_point(c)) return std::unexpected("invalid domain character");
    }
    // Works on the ASCII form, so full-width digits, which IDNA maps to plain ones, are recognised
    // as an address too.
    if (ends_in_a_number(*ascii)) {
        auto v4 = parse_ipv4(*ascii);
        if (!v4) return std::unexpected(v4.error());
        return std::pair{HostKind::ipv4, *v4};
    }
    return std::pair{HostKind::domain, *ascii};
}

// ---- paths ----

bool is_single_dot(std::string_view segment) {
    return segment == "." || text::equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot(std::string_view segment) {
    // Segments keep their escapes, so escaped dots have to be matched here. Otherwise
    // "/a/%2e%2e/b" would keep all its segments instead of becoming "/b".
    for (const auto form : {"..", ".%2e", "%2e.", "%2e%2e"}) {
        if (text::equals_ignoring_ascii_case(segment, form)) return true;
    }
    return false;
}

// The state of a single parse. Use a new one for each input, as url and segments are appended to
// and not cleared by run. input is a view, so its text must outlive the parser.
struct Parser {
    std::string_view input;
    std::size_t at = 0;
    Url url;
    std::vector<std::string> segments;

    // NUL stands for the end, but the text can contain a real NUL; path therefore asks done() as
    // well.
    char peek(std::size_t ahead = 0) const { return at + ahead < input.size() ? input[at + ahead] : '\0'; }
    bool done() const { return at >= input.size(); }
    // Depends on url.scheme, so it gives the right answer only once run has stored the scheme.
    bool is_slash(char c) const { return c == '/' || (url.is_special() && c == '\\'); }

    std::expected<void, std::string> run();
    std::expected<void, std::string> authority();
    void path();
    void query_and_fragment();
};

std::expected<void, std::string> Parser::run() {
    if (!is_alpha(peek())) return std::unexpected("relative URL without a base");
    std::size_t end = 0;
    while (end < input.size() && (is_alpha(input[end]) || is_digit(input[end]) || input[end] == '+' ||
                                  input[end] == '-' || input[end] == '.')) {
        ++end;
    }
    if (end >= input.size() || input[end] != ':') return std::unexpected("relative URL without a base");
    url.scheme = text::to_lower_ascii(input.substr(0, end));
    at = end + 1;

    if (url.scheme == "file") {
        // Without two slashes there is no host to read: in "file:/a" and "file:a" everything up to
        // "?" or "#" is path.
        if (is_slash(peek()) && is_slash(peek(1))) {
            at += 2;
            std::size_t host_end = at;
            while (host_end < input.size() && !is_slash(input[host_end]) && input[host_end] != '?' &&
                   input[host_end] != '#') {
                ++host_end;
            }
            // An empty host and "localhost" both mean this machine, written as no host at all.
            url.host_kind = HostKind::empty;
            const auto host_text = input.substr(at, host_end - at);
            if (!host_text.empty()) {
                // The whole text goes in as a host, so a port or user name is not split off: ":"
                // and "@" make parse_host fail.
                auto host = parse_host(host_text, true);
                if (!host) return std::unexpected(host.error());
                // Compared after parsing, so "LOCALHOST" is recognised as well.
                if (host->second != "localhost") std::tie(url.host_kind, url.host) = *host;
            }
            at = host_end;
        } else {
            url.host_kind = HostKind::empty;
        }
        path();
        query_and_fragment();
        return {};
    }
    if (url.is_special()) {
        while (is_slash(peek())) ++at;
        auto result = authority();
        if (!result) return result;
        path();
        query_and_fragment();
        return {};
    }
    if (peek() == '/' && peek(1) == '/') {
        at += 2;
        auto result = authority();
        if (!result) return result;
        if (peek() == '/') path();
        query_and_fragment();
        return {};
    }
    if (peek() == '/') {
        path();
        query_and_fragment();
        return {};
    }
    // No slash follows the scheme, as in "mailto:x". The text up to "?" or "#" is kept whole: dot
    // segments are not resolved and spaces stay.
    url.opaque_path = true;
    std::size_t end_of_path = at;
    while (end_of_path < input.size() && input[end_of_path] != '?' && input[end_of_path] != '#') ++end_of_path;
    append_encoded(url.path, input.substr(at, end_of_path - at), EncodeSet::c0_control);
    at = end_of_path;
    query_and_fragment();
    return {};
}

std::expected<void, std::string> Parser::authority() {
    std::size_t end = at;
    while (end < input.size() && !is_slash(input[end]) && input[end] != '?' && input[end] != '#') ++end;
    std::string_view authority = input.substr(at, end - at);
    at = end;
    // The last "@" ends the user info, so "a@b@host" has the user name "a%40b". Within it the
    // first ":" divides, and later ones belong to the password.
    const auto last_at = authority.rfind('@');
    if (last_at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, last_at);
        const auto colon = userinfo.find(':');
        append_encoded(url.username, userinfo.substr(0, colon), EncodeSet::userinfo);
        if (colon != std::string_view::npos)
            append_encoded(url.password, userinfo.substr(colon + 1), EncodeSet::userinfo);
        authority.remove_prefix(last_at + 1);
        if (authority.empty()) return std::unexpected("missing host");
    }
    // The port starts at the first ":" outside brackets.
    std::size_t colon = std::string_view::npos;
    bool in_brackets = false;
    for (std::size_t i = 0; i < authority.size(); ++i) {
        if (authority[i] == '[') in_brackets = true;
        if (authority[i] == ']') in_brackets = false;
        if (authority[i] == ':' && !in_brackets) {
            colon = i;
            break;
        }
    }
    const auto host_text = authority.substr(0, colon);
    if (host_text.empty()) {
        if (url.is_special() || colon != std::string_view::npos || last_at != std::string_view::npos) {
            return std::unexpected("empty host");
        }
        url.host_kind = HostKind::empty;
        return {};
    }
    auto host = parse_host(host_text, url.is_special());
    if (!host) return std::unexpected(host.error());
    std::tie(url.host_kind, url.host) = *host;
    if (colon == std::string_view::npos) return {};
    const auto port_text = authority.substr(colon + 1);
    if (port_text.empty()) return {};
    std::uint32_t port = 0;
    for (const char c : port_text) {
        if (!is_digit(c)) return std::unexpected("invalid port number");
        port = port * 10 + static_cast<std::uint32_t>(c - '0');
        // Checked after each digit, so port never exceeds 655359 and cannot overflow, however long
        // the text is.
        if (port > 65535) return std::unexpected("invalid port number");
    }
    // 443 on https is dropped, so href leaves it out. A scheme without a default gives an empty
    // optional, which differs from every number, so its port is kept.
    if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
    return {};
}

// Resolves dot segments while splitting: "/a/b/../c" pushes "a" and "b", drops "b" at "..", then
// pushes "c" and gives "/a/c".
void Parser::path() {
    // The loop steps forward before it looks, so at has to start on the slash, or one character
    // early where a special URL has none. The scheme and its colon make sure that there is such a
    // character.
    const bool special = url.is_special();
    // A special URL's path always starts with a slash, written or not.
    if (special && !is_slash(peek())) --at;
    std::string buffer;
    for (;;) {
        ++at;
        const char c = peek();
        const bool end = done() || is_slash(c) || c == '?' || c == '#';
        if (!end) {
            append_encoded(buffer, std::string_view(&input[at], 1), EncodeSet::path);
            continue;
        }
        const bool slash = !done() && is_slash(c);
        if (is_double_dot(buffer)) {
            // At the root there is nothing to drop, so "/../a" is "/a".
            if (!segments.empty()) segments.pop_back();
            // A dot segment at the very end leaves an empty one, which keeps the final slash:
            // "/a/b/.." gives "/a/".
            if (!slash) segments.emplace_back();
        } else if (is_single_dot(buffer)) {
            if (!slash) segments.emplace_back();
        } else {
            segments.push_back(buffer);
        }
        buffer.clear();
        if (!slash) break;
    }
    for (const auto& segment : segments) url.path += "/" + segment;
}

void Parser::query_and_fragment() {
    if (peek() == '?') {
        const auto end = std::min(input.find('#', at), input.size());
        // Set before anything is appended, so a bare "?" gives an empty query, which differs from
        // none: href writes the "?" back.
        url.query.emplace();
        append_encoded(*url.query, input.substr(at + 1, end - at - 1),
                       url.is_special() ? EncodeSet::special_query : EncodeSet::query);
        at = end;
    }
    if (peek() == '#') {
        url.fragment.emplace();
        // Runs to the end of the input, so a later "?" or "#" belongs to the fragment.
        append_encoded(*url.fragment, input.substr(at + 1), EncodeSet::fragment);
        at = input.size();
    }
}

}  // namespace

bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return std::nullopt;
}

bool Url::is_special() const { return is_special_scheme(scheme); }

std::optional<std::uint16_t> Url::port_or_default() const { return port ? port : default_port(scheme); }

// Adds the delimiters but escapes nothing, so the fields must already be encoded, as the parser
// leaves them.
std::string Url::href() const {
    std::string out = scheme + ":";
    if (has_host()) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.starts_with("//")) {
        // Without a host, a path such as "//x" would read back as an authority. The "/." prevents
        // that, and parsing drops it again as a dot segment.
        out += "/.";
    }
    out += path;
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

FormPairs Url::query_pairs() const { return query ? form_parse(*query) : FormPairs{}; }

void Url::append_query_pair(std::string_view name, std::string_view value) {
    if (!query) query.emplace();
    // A query that is new or was a bare "?" is empty and takes no "&".
    if (!query->empty()) *query += '&';
    *query += form_encode(name) + "=" + form_encode(value);
}

std::expected<Url, std::string> parse(std::string_view raw) {
    const auto first =
        raw.find_first_not_of(std::string_view(
            "\0\x01\x02\x03\x04\x05\x06\x07\x08\t\n\x0b\x0c\r\x0e\x0f" "\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1b\x1c\x1d" "\x1e\x1f ",
            33));
    if (first == std::string_view::npos) return std::unexpected("relative URL without a base");
    std::size_t last = raw.size();
    while (last > first && static_cast<unsigned char>(raw[last - 1]) <= 0x20) --last;
    std::string cleaned;
    for (const char c : raw.substr(first, last - first)) {
        // Tabs and line breaks go wherever they stand, even inside the scheme or host. Other
        // controls and spaces are removed at the two ends only.
        if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
    }
    cleaned = text::utf8_or_replacement(cleaned);
    // The parser views cleaned, so cleaned must not change from here on. The Url owns its strings
    // and can be moved out.
    Parser parser{.input = cleaned};
    auto result = parser.run();
    if (!result) return std::unexpected(result.error());
    return std::move(parser.url);
}

std::string form_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (ch == ' ') {
            out += '+';
        } else if (is_alpha(ch) || is_digit(ch) || ch == '*' || ch == '-' || ch == '.' || ch == '_') {
            out += ch;
        } else {
            // "%" is escaped too, unlike in append_encoded, because the input is plain text: "50%"
            // becomes "50%25".
            append_escaped(out, c);
        }
    }
    return out;
}

std::string form_serialize(const FormPairs& pairs) {
    std::string out;
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        out += form_encode(name) + "=" + form_encode(value);
    }
    return out;
}

std::string percent_decode_lenient(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The bound leaves room for both digits, so "%4" at the end is copied as it is. Decoded
        // output is not read again: "%2541" gives "%41".
        if (text[i] == '%' && i + 2 < text.size() && text::hex_value(text[i + 1]) >= 0 &&
            text::hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(text::hex_value(text[i + 1]) * 16 + text::hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

FormPairs form_parse(std::string_view text) {
    FormPairs pairs;
    while (!text.empty()) {
        const auto amp = text.find('&');
        auto piece = text.substr(0, amp);
        // The rest is cut off before the empty check, so skipping a piece still moves the loop on.
        text = amp == std::string_view::npos ? std::string_view{} : text.substr(amp + 1);
        if (piece.empty()) continue;
        const auto eq = piece.find('=');
        auto decode = [](std::string_view part) {
            std::string spaced(part);
            // "+" is replaced before the escapes are decoded. The other way round, "%2B" would end
            // up as a space.
            std::ranges::replace(spaced, '+', ' ');
            return text::utf8_or_replacement(percent_decode_lenient(spaced));
        };
        // "a" and "a=" both give the name "a" with an empty value.
        pairs.emplace_back(decode(piece.substr(0, eq)),
                           eq == std::string_view::npos ? std::string{} : decode(piece.substr(eq + 1)));
    }
    return pairs;
}

}  // namespace vx::url
