/*
 * Parsing peels a version text from the right: the build part goes first, then the pre-release
 * part, and what is left must be three numbers. A broken rule at any step gives nullopt, not a
 * partly filled result. Ordering then works on the parsed fields alone and relies on the parser
 * having refused leading zeros in numeric identifiers.
 */
#include "platform/updater/semver.hpp"

#include <charconv>

namespace vx::platform::updater {
namespace {

bool is_identifier_char(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

bool all_digits(std::string_view text) {
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return !text.empty();
}

// The digit check keeps signs, spaces and empty text out, so "0" passes while "01" and "" do not.
// A number too large for 64 bits makes from_chars report an error and is refused, not wrapped.
std::optional<std::uint64_t> read_number(std::string_view text) {
    if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Empty parts are kept: "a..b" gives "a", "" and "b", and "" gives one empty part, which lets the
// callers refuse them. The parts are views into `text` and must not outlive its characters.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_without_zeros) {
    for (auto id : identifiers) {
        if (id.empty()) return false;
        for (char c : id)
            if (!is_identifier_char(c)) return false;
        if (numeric_without_zeros && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    }
    return true;
}

int compare_identifier(const std::string& a, const std::string& b) {
    const bool a_number = all_digits(a);
    const bool b_number = all_digits(b);
    if (a_number && b_number) {
        // Without leading zeros the longer digit string is the larger number, so "2" ranks below
        // "11" and no conversion can overflow.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b);
    }
    // A numeric identifier ranks below one with letters or a hyphen.
    if (a_number != b_number) return a_number ? -1 : 1;
    return a.compare(b);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    std::string_view build;
    // The build part is cut before the search for '-', because it may hold hyphens itself:
    // "1.0.0+a-b" has no pre-release.
    if (auto plus = text.find('+'); plus != std::string_view::npos) {
        build = text.substr(plus + 1);
        text = text.substr(0, plus);
        if (!valid_identifiers(split(build, '.'), false)) return std::nullopt;
    }
    std::string_view pre;
    bool has_pre = false;
    // Only the first hyphen separates; later ones belong to the identifiers.
    if (auto dash = text.find('-'); dash != std::string_view::npos) {
        pre = text.substr(dash + 1);
        text = text.substr(0, dash);
        has_pre = true;
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    SemVer version;
    auto major = read_number(core[0]);
    auto minor = read_number(core[1]);
    auto patch = read_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    if (has_pre) {
        auto ids = split(pre, '.');
        if (!valid_identifiers(ids, true)) return std::nullopt;
        for (auto id : ids) version.prerelease.emplace_back(id);
    }
    return version;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // A version without pre-release identifiers ranks above any with them.
    if (a.prerelease.empty() != b.prerelease.empty()) return a.prerelease.empty() ? 1 : -1;
    // The first differing identifier decides. If the shared ones are equal, the shorter list ranks
    // lower, as "alpha" does before "alpha.1".
    for (std::size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
        if (int order = compare_identifier(a.prerelease[i], b.prerelease[i])) return order < 0 ? -1 : 1;
    }
    if (a.prerelease.size() == b.prerelease.size()) return 0;
    return a.prerelease.size() < b.prerelease.size() ? -1 : 1;
}

}  // namespace vx::platform::updater
