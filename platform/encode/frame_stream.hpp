#pragma once
// The export's encoders behind one face: pictures go in one at a time, and each gives back its piece at
// once: an H.264 packet (length-prefixed NAL units), a VP9 frame (libvpx, one packet a picture), or the
// bytes of an animated GIF written so far (each picture with its own palette from FFmpeg's palettegen
// and paletteuse, the GIF muxer's looping file). A session answers the page with each piece.
//
// Threads: one stream is used by one thread at a time.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::platform::encode {

enum class StreamCodec { h264, vp9, gif };

// How a picture's pixels are laid out: 4 bytes a pixel in either order, or 4:2:0 planes (Y, then U,
// then V, rows without padding, BT.709 limited range).
enum class PixelLayout { rgba, bgra, i420 };

struct StreamOptions {
    std::uint32_t width = 0, height = 0;  // even, non-zero
    std::uint32_t bitrate = 0;            // bits per second; a GIF has none
    double frame_rate = 30;
};

// A picture in 4:2:0 planes (BT.709, limited range) lent to a stream rather than copied into a body:
// `owner` keeps the planes alive (a decoded frame, a pooled buffer) until the encoder lets them go.
struct I420Picture {
    int width = 0, height = 0;
    std::array<const std::uint8_t*, 3> planes{};
    std::array<int, 3> strides{};
    std::shared_ptr<const void> owner;
};

// A pool of `width` × `height` 4:2:0 buffers, rows without padding: a buffer goes back to the pool once
// the last holder of its picture lets it go, so a long export reuses a few instead of faulting in a
// fresh one every frame. The picture's planes are writable through `pixels`.
class I420Pool {
public:
    struct Lent {
        I420Picture picture;
        std::uint8_t* pixels = nullptr;  // Y, then U, then V, as `I420Converter` writes them
    };
    static Result<std::unique_ptr<I420Pool>> open(int width, int height);
    ~I420Pool();
    I420Pool(const I420Pool&) = delete;
    I420Pool& operator=(const I420Pool&) = delete;
    // Failures are kind `capture` (out of memory).
    Result<Lent> take();

    struct State;

private:
    explicit I420Pool(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

struct StreamPiece {
    std::string data;
    bool key = false;
};

class FrameStream {
public:
    virtual ~FrameStream() = default;
    // Whether pictures in this layout can be given.
    virtual bool takes(PixelLayout layout) const = 0;
    // One picture at `time_s` for `duration_s` (the GIF's delays come from them; the video streams
    // count their pictures at the frame rate). Failures are kind `capture`.
    virtual Result<StreamPiece> encode(const std::uint8_t* pixels, PixelLayout layout, bool key, double time_s,
                                       double duration_s) = 0;
    // The same for a lent picture of the stream's size, which the video streams hand to their encoder
    // as it is (libavcodec keeps a reference, not a copy). The GIF takes none.
    virtual Result<StreamPiece> encode_lent(const I420Picture& picture, bool key, double time_s, double duration_s);
    // The decoder configuration record the pieces go with (H.264's), or nothing.
    virtual std::string_view config_record() const { return {}; }
    // Once the last picture is in: the bytes the stream still held (a GIF's last pictures and its end).
    virtual Result<std::string> finish() { return std::string(); }
};

// Whether this build of FFmpeg has the codec's encoder (libx264, libvpx-vp9; the GIF encoder, its
// muxer and the palette filters).
bool stream_available(StreamCodec codec);

// Failures are kind `capture`: "the <codec> encoder could not start: …".
Result<std::unique_ptr<FrameStream>> open_frame_stream(StreamCodec codec, const StreamOptions& options);

// Each kind on its own, for the factory above.
Result<std::unique_ptr<FrameStream>> open_h264_frames(const StreamOptions& options);
Result<std::unique_ptr<FrameStream>> open_vp9_frames(const StreamOptions& options);
Result<std::unique_ptr<FrameStream>> open_gif_frames(const StreamOptions& options);

}  // namespace vx::platform::encode
