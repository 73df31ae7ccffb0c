#pragma once
// The pure rules of voice-over takes: which file names they may have, how long a take is, and how
// much of it was recorded before its start answered.
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::voice_over {

// A media name shaped stem ".audio-" suffix: the suffix holds no dot, no ".." anywhere, no ".part"
// ending. Checks the media-name rule first ("not a media file name: …"), then these ("not a
// voice-over file name: …").
Result<void> check_voice_over_name(std::string_view name);

// Whole milliseconds of `frames` at 48 kHz, rounded down.
std::uint64_t duration_ms(std::uint64_t frames);

// The milliseconds between a first packet captured at `first_packet_100ns` and `now_100ns` (both
// monotonic, 100-ns units), to the nearest millisecond; nothing when the packet lies in the future.
std::optional<std::uint64_t> measured_lead_ms(std::int64_t now_100ns, std::int64_t first_packet_100ns);

inline constexpr std::uint64_t k_max_measured_lead_ms = 2000;

struct LeadChoice {
    std::uint64_t lead_ms = 0;
    std::uint64_t length_based_ms = 0;  // duration − elapsed, at least 0
};
// The measured lead when there is one of at most 2 s; else what the file's length says.
LeadChoice choose_lead(std::optional<std::uint64_t> measured_ms, std::uint64_t duration_ms, std::uint64_t elapsed_ms);

}  // namespace vx::voice_over
