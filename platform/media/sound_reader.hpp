#pragma once
// Reading the sound tracks of an MP4-family file as 32-bit float samples with their presentation
// times, one independent reader per track. The reader applies no edit list and keeps the codec's
// priming samples: the caller places samples on its own time line.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/fd/unique_fd.hpp"

namespace vx::platform::media {

// Failures carry the decoder's description and number, e.g. "Invalid data found when processing
// input (-1094995529)".
template <typename T>
using MediaResult = std::expected<T, std::string>;

struct SoundPiece {
    bool end_of_stream = false;       // no more pieces will come
    bool has_samples = false;         // false: nothing decoded this time (end, or a skipped packet)
    std::optional<std::int64_t> time; // presentation time of the first sample, 100 ns units
    std::vector<float> interleaved;   // channels() floats per frame
};

class SoundTrack {
public:
    virtual ~SoundTrack() = default;
    virtual std::uint32_t rate() const = 0;     // delivered rate
    virtual std::uint32_t channels() const = 0; // delivered channels, at least 1
    virtual MediaResult<SoundPiece> read() = 0;
};

class SoundFile {
public:
    virtual ~SoundFile() = default;
    // The sound tracks, in the order of the file's tracks.
    virtual std::size_t track_count() const = 0;
    // The container's duration in whole milliseconds; 0 when unknown.
    virtual std::uint64_t total_ms() const = 0;
    // A reader of its own for one track; `convert` asks for 16 kHz mono (the channels' mean), which
    // a reader may decline by delivering the codec's own rate and channels.
    virtual MediaResult<std::unique_ptr<SoundTrack>> open_track(std::size_t index, bool convert) = 0;
};

// Reads the MP4-family file behind `fd` by position (the descriptor's offset is never moved); no path
// or URL is opened. Each track reader shares the descriptor and keeps its own position.
MediaResult<std::unique_ptr<SoundFile>> open_sound_file(std::shared_ptr<const UniqueFd> fd);

} // namespace vx::platform::media
