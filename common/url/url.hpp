#pragma once
// Absolute URLs as browsers read them (the WHATWG URL Standard): special schemes with their default
// ports, hosts through IDNA (UTS #46, by ICU), IPv4 and IPv6 literals, percent-encoding of each
// component, and the application/x-www-form-urlencoded pairs of queries and form bodies. Only what
// this program needs: there is no relative resolution against a base.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::url {

using FormPairs = std::vector<std::pair<std::string, std::string>>;

enum class HostKind : std::uint8_t { none, domain, ipv4, ipv6, opaque, empty };

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    HostKind host_kind = HostKind::none;
    std::string host;                  // serialised: a lower-case domain, dotted IPv4, "[v6]"
    std::optional<std::uint16_t> port;  // none when absent or equal to the scheme's default
    std::string path;                  // serialised: "/a/b", or the opaque text of "mailto:x"
    bool opaque_path = false;
    std::optional<std::string> query;     // without "?"
    std::optional<std::string> fragment;  // without "#"

    bool has_host() const { return host_kind != HostKind::none; }
    bool is_special() const;
    // The port in effect: the explicit one, else the scheme's default.
    std::optional<std::uint16_t> port_or_default() const;
    std::string href() const;
    // The query's pairs, decoded; empty when there is no query.
    FormPairs query_pairs() const;
    // Adds one form-encoded pair at the end of the query, creating the query when there is none. The
    // pairs already there keep their bytes.
    void append_query_pair(std::string_view name, std::string_view value);
};

// The parser's description of why `input` is not an absolute URL.
std::expected<Url, std::string> parse(std::string_view input);

// 80, 443, 21 for the special schemes that have one; none for file and every other scheme.
std::optional<std::uint16_t> default_port(std::string_view scheme);
bool is_special_scheme(std::string_view scheme);

// application/x-www-form-urlencoded: "*-._", letters and digits stay, a space becomes "+", every other
// byte "%XX" with upper-case digits.
std::string form_encode(std::string_view text);
std::string form_serialize(const FormPairs& pairs);
// Pairs split on "&" (empty pieces skipped) and the first "="; "+" reads as a space, valid percent
// escapes are decoded, and bytes that are not UTF-8 become U+FFFD.
FormPairs form_parse(std::string_view text);

// Percent-decoding as URLs do it: an escape that is not "%" and two hex digits stays as it is.
std::string percent_decode_lenient(std::string_view text);

}  // namespace vx::url
