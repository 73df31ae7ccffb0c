#pragma once
// Whether an MP4 file declares a sound track, read from its box structure alone: the top-level box
// headers and the movie box, never the media data, and no media framework.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace vx::exchange {

// The movie box is read whole up to this many bytes.
inline constexpr std::uint64_t kMovieBoxReadLimit = 64ull << 20;

// Over the payload of a movie box: some trak/mdia/hdlr declares the handler "soun". Inside the movie
// box only 32-bit sizes count; a broken child of the movie box ends the scan with false, a broken child
// of a track or media box ends only that box.
bool moov_has_sound_track(std::span<const std::uint8_t> movie);

// Reads an open file: true or false once a movie box was read, nothing when the file is not an MP4
// that can be read that far (missing, truncated, a broken top-level box).
std::optional<bool> has_audio_blocking(const std::filesystem::path& path);

}  // namespace vx::exchange
