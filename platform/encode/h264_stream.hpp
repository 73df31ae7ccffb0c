#pragma once
// An H.264 stream made one picture at a time for a page that muxes the packets itself: libx264 through
// libavcodec, tuned so that every picture gives its packet at once (no B-frames, no lookahead, threads
// on slices of one picture), key frames only when the caller asks for one, BT.709 limited-range colour
// signalled in the stream. Packets are length-prefixed NAL units (4-byte big-endian lengths), the form
// an MP4 and a WebCodecs decoder take together with the AVC decoder configuration record.
//
// Threads: one stream is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "platform/encode/frame_stream.hpp"

struct AVFrame;

namespace vx::platform::encode {

// The encoder's settings, in one place; bench/video_encoder.sh gives the ffmpeg program the same.
struct H264Settings {
    std::string_view preset;
    std::string_view tune;
    std::string_view profile;
    // Further x264 options: only the caller decides where key frames go, so the encoder places
    // none of its own (no fixed interval, no scene cuts).
    std::string_view x264_params;
    // Slice threads at most. x264 alone gives each core one; past about eight, handing every frame's
    // slices round costs more than the threads save (a 30 s 1080p encode on 13 cores: 25.0 CPU seconds
    // at 13 threads, 17.2 at eight, and no faster in wall time at 13).
    unsigned most_threads;
};
const H264Settings& h264_settings();

// The H.264 level (10 × the level number, 40 for 4.0) whose frame size and macroblock rate hold a
// picture of this size at this rate; the highest level when none does.
int h264_level(std::uint32_t width, std::uint32_t height, double frame_rate);

// Whether this build of libavcodec has libx264.
bool h264_encoder_available();

// The AVC decoder configuration record built from the first sequence and picture parameter sets of
// Annex B headers (start codes between NAL units), with the 4:2:0 8-bit extension of the High
// profiles; nothing when either set is missing or the sequence set cannot be read.
std::optional<std::string> avc_config_record(std::string_view annex_b);

// The NAL units of an Annex B packet, each behind its length as 4 big-endian bytes.
std::string length_prefixed(std::string_view annex_b);

// The reverse, for tools that read a raw H.264 stream: the packet's NAL units behind start codes, led by
// the parameter sets of `config_record` when it is not empty (a key frame's).
std::string annex_b(std::string_view config_record, std::string_view length_prefixed);

struct H264Packet {
    std::string data;  // length-prefixed NAL units
    bool key = false;
};

class H264Stream {
public:
    struct Options {
        std::uint32_t width = 0, height = 0;  // even, non-zero
        std::uint32_t bitrate = 0;            // bits per second
        double frame_rate = 30;
    };
    // Failures are kind `capture`: "the H.264 encoder could not start: …".
    static Result<std::unique_ptr<H264Stream>> open(const Options& options);
    ~H264Stream();
    H264Stream(const H264Stream&) = delete;
    H264Stream& operator=(const H264Stream&) = delete;

    // Converts and encodes one picture of `width` × `height` × 4 bytes (rows without padding, BGRA
    // when `bgra`, else RGBA) and answers its packet. Failures are kind `capture`.
    Result<H264Packet> encode(const std::uint8_t* pixels, bool bgra, bool key);
    // Encodes one picture already in 4:2:0 planes at `planes`: Y (`width` × `height`), then U and V
    // (`width` / 2 × `height` / 2 each), rows without padding, BT.709 limited range.
    Result<H264Packet> encode_i420(const std::uint8_t* planes, bool key);
    // Encodes a lent picture of the stream's size as it is: no copy on this side of libx264.
    Result<H264Packet> encode_lent(const I420Picture& picture, bool key);

    // The decoder configuration record of every packet this stream makes.
    const std::string& config_record() const;

    struct State;

private:
    explicit H264Stream(std::unique_ptr<State> state);
    Result<H264Packet> send_picture(AVFrame& picture, bool key);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::encode
