/*
 * Arithmetic and name checks for takes, with no state: `takes.cpp` checks the name before touching
 * the disk and chooses the lead once the file's length is known.
 */
#include "desktop/src/voice_over/rules.hpp"

#include <fmt/format.h>

#include "desktop/src/media/names.hpp"

namespace vx::voice_over {

namespace {

constexpr std::string_view k_marker = ".audio-";

bool has_voice_over_shape(std::string_view name) {
    if (name.find("..") != std::string_view::npos) return false;
    if (name.ends_with(".part")) return false;
    auto marker = name.find(k_marker);
    // Position 0 would mean an empty stem. The first marker counts, so "a.audio-b.audio-c" fails
    // on the dot in its suffix.
    if (marker == std::string_view::npos || marker == 0) return false;
    auto suffix = name.substr(marker + k_marker.size());
    return !suffix.empty() && suffix.find('.') == std::string_view::npos;
}

}  // namespace

Result<void> check_voice_over_name(std::string_view name) {
    if (!media::is_media_name(name)) return std::unexpected(media::not_a_media_name(name));
    if (!has_voice_over_shape(name))
        return std::unexpected(failure(FailureKind::invalid, fmt::format("not a voice-over file name: {}", name)));
    return {};
}

// Multiplying first keeps the fraction until the end: 100 frames give 2 ms, where dividing first
// would give 0.
std::uint64_t duration_ms(std::uint64_t frames) { return frames * 1000 / 48'000; }

std::optional<std::uint64_t> measured_lead_ms(std::int64_t now_100ns, std::int64_t first_packet_100ns) {
    if (now_100ns < first_packet_100ns) return std::nullopt;
    auto since = static_cast<std::uint64_t>(now_100ns - first_packet_100ns);
    // Adding half a millisecond rounds to the nearest: 14,999 units give 1 ms and 15,000 give 2.
    return (since + 5'000) / 10'000;
}

LeadChoice choose_lead(std::optional<std::uint64_t> measured_ms, std::uint64_t duration_ms, std::uint64_t elapsed_ms) {
    LeadChoice choice;
    // The comparison keeps the unsigned subtraction from wrapping. With 5,200 ms in the file and
    // 5,000 elapsed this is 200, which also becomes the lead if the measured one is 2,500.
    choice.length_based_ms = duration_ms > elapsed_ms ? duration_ms - elapsed_ms : 0;
    choice.lead_ms = measured_ms && *measured_ms <= k_max_measured_lead_ms ? *measured_ms : choice.length_based_ms;
    return choice;
}

}  // namespace vx::voice_over
