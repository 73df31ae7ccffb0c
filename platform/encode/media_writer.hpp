#pragma once
// An export's finished file written by libavformat straight into a file the caller opened: the video
// stream's packets as an encoder made them (H.264 in an MP4, VP9 in a WebM), and the sound encoded here
// from float planar blocks (AAC in an MP4, Opus in a WebM, resampled to 48 kHz only where Opus needs
// it), interleaved by time. The file is written through positioned writes of our own, so the MP4's
// index goes to the front once the file is whole (players open it at once and know its length) and
// the WebM's length and cues are filled in at the end.
//
// Threads: any, one call at a time each; the calls take the writer's own lock, so the video's encoder
// thread and the sound's thread may both write.
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "platform/encode/frame_stream.hpp"

namespace vx::platform::encode {

struct MediaWriterOptions {
    StreamCodec video = StreamCodec::h264;  // h264 makes an MP4, vp9 a WebM
    std::uint32_t width = 0, height = 0;
    double frame_rate = 30;
    // The sound track's rate and channels (1 or 2); 0 channels for a file without sound.
    int sound_rate = 0, sound_channels = 0;
};

// The sound bitrates the exports have always used: AAC's and Opus's.
inline constexpr int kMp4SoundBitrate = 192'000;
inline constexpr int kWebmSoundBitrate = 130'000;

class MediaWriter {
public:
    // `file` is open for reading and writing and empty; it is written from its start. Failures are
    // kind `capture`.
    static Result<std::unique_ptr<MediaWriter>> open(UniqueFd file, const MediaWriterOptions& options);
    ~MediaWriter();
    MediaWriter(const MediaWriter&) = delete;
    MediaWriter& operator=(const MediaWriter&) = delete;

    // One video packet, in the order of the pictures: H.264's length-prefixed NAL units with the
    // decoder configuration record of its stream, or a VP9 frame.
    Result<void> add_video(std::string_view data, bool key, double time_s, double duration_s,
                           std::string_view config_record);
    // The next `frames` samples of each channel, continuing the sound track from where the last
    // block ended; `first_sample` says where the caller means it to start, and a block that does not
    // continue the track is refused.
    Result<void> add_sound(std::span<const float* const> planes, std::size_t frames, std::uint64_t first_sample);
    // Encodes the sound still held, writes the index and answers the file's length in bytes.
    Result<std::uint64_t> finish();

    // Samples of the sound track taken so far.
    std::uint64_t sound_samples() const;

    struct State;

private:
    explicit MediaWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::encode
