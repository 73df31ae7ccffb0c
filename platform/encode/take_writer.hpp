#pragma once
// The take's video file: H.264 (libx264) pictures, and an AAC sound stream when the take has
// sound, in an MP4 written by libavformat.
//
// During the take the file is fragmented and written as "<name>.mp4.partial"; once its first
// fragment is on disk it is renamed to "<name>.mp4", so the final name only ever holds a file that
// plays, even after a crash. A key frame at least every 2 s of take time closes a fragment, and the
// encoder holds no picture back, so a crash loses at most the last 2 s. A write that fails (a full
// disk) cuts the file back to its last whole fragment. `finish` drains the encoder, stream-copies
// the fragments into a plain MP4 (again through ".partial"), syncs it and renames it over.
//
// Threads: `encode_frame` is called by one thread (the take's video thread); an encoder thread of
// the writer's own does the encoding, fed from a pool of pictures that grows while the encoder
// falls behind (up to `picture_pool_limit`), so a stall of a few pictures costs none and a busy
// encoder costs a dropped picture, never a wait. `write_sound` may be called from another thread. `finish` and
// the destructor are called once nothing else uses the writer.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/result/result.hpp"
#include "platform/encode/frame_fit.hpp"

namespace vx::platform::encode {

struct VideoSettings {
    std::uint32_t width = 0, height = 0;  // even, at least 2
    std::uint32_t fps = 30;
    std::uint32_t bitrate = 0;  // bits per second, used when quality-based rate control is refused
    std::uint32_t quality = 70;  // 0 to 100; more counts as 100
};

// Constant rate factor of libx264 for a quality of 0 to 100: round(51 − 0.4 × quality).
int crf_for_quality(std::uint32_t quality);
// One picture's duration in 100-ns units (fps 0 counts as 1).
std::int64_t frame_duration_100ns(std::uint32_t fps);
// How many pictures may wait for the encoder before one is dropped: half a second's worth, within
// 64 MiB of pictures, and at least 4.
std::size_t picture_pool_limit(const VideoSettings& settings);

// Pixels of a captured frame: 4 bytes each, blue, green, red, unused; rows `pitch` bytes apart.
struct BgraFrame {
    const std::uint8_t* pixels = nullptr;
    std::size_t pitch = 0;
    std::int32_t width = 0, height = 0;
};

// Where the pictures come from, kept beside the writer by the video loop.
struct FrameGeometry {
    double logical_scale = 1;
    std::optional<CropRect> crop;
};

// What `finish` did with the file.
struct FinishOutcome {
    // Empty on success; otherwise why the plain MP4 could not be made.
    std::optional<CommandFailure> failure;
    // True when "<name>.mp4" holds pictures that play (the plain file, or the fragments kept
    // after a failed copy).
    bool playable = false;
};

class TakeWriter {
public:
    // `path` is "<name>.mp4"; the writer creates "<name>.mp4.partial" beside it. Failures are kind
    // `capture`: "the recording could not start: …".
    static Result<std::unique_ptr<TakeWriter>> open(const std::filesystem::path& path, const VideoSettings& settings,
                                                    bool has_sound);
    ~TakeWriter();
    TakeWriter(const TakeWriter&) = delete;
    TakeWriter& operator=(const TakeWriter&) = delete;

    // Crops, fits and converts one frame and queues it at `time_100ns` on the take's timeline.
    // A frame with nothing to show is skipped and one that finds no free picture is dropped and
    // counted; both succeed. Failures are the encoder's: "the recording could not continue: …".
    // The first picture, and each one at least `next_key_time_100ns` into the take, is a key frame.
    Result<void> encode_frame(const BgraFrame& frame, const FrameGeometry& geometry, std::int64_t time_100ns);
    // Interleaved 16-bit stereo at 48 kHz, continuing the sound track. Only with `has_sound`.
    Result<void> write_sound(std::span<const std::int16_t> samples);

    FinishOutcome finish();

    // Pictures the encoder has taken (a queued picture is not yet written), and pictures dropped
    // because none of the pool was free.
    std::uint64_t frames_written() const;
    std::uint64_t frames_dropped() const;
    // The take time from which the next picture is a key frame (2 s after the last one; 0 before
    // the first). Video thread only.
    std::int64_t next_key_time_100ns() const;
    bool has_sound() const;
    const VideoSettings& settings() const;
    // The conversion chain for the take's summary line.
    static std::string_view chain() { return "libswscale (software) → libx264 (software)"; }

    struct State;

private:
    explicit TakeWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::encode
