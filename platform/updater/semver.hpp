#pragma once
// Semantic versions (2.0): reading a version text strictly and ordering two versions by precedence.
// The update server's `version` also names a file on disk, so only a text that reads as a version
// is ever used.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx::platform::updater {

struct SemVer {
    std::uint64_t major = 0;
    std::uint64_t minor = 0;
    std::uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers; build metadata is dropped
};

// "major.minor.patch[-pre][+build]": numbers without leading zeros, identifiers of [0-9A-Za-z-].
std::optional<SemVer> parse_semver(std::string_view text);

// Negative, zero or positive as `a` has lower, equal or higher precedence than `b`.
int compare_semver(const SemVer& a, const SemVer& b);

}  // namespace vx::platform::updater
