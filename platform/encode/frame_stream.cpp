/*
 * Picks and opens the encoder for a codec, adapts the H.264 stream to the common interface, and
 * supplies the reference-counted pictures that can be lent to an encoder without copying. A pool
 * buffer travels as the owner inside an I420Picture; lent_frame wraps that owner in an AVFrame,
 * and the buffer returns to its pool once the last reference on either side is dropped.
 */
#include "platform/encode/frame_stream.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
}

#include <mutex>

#include "platform/encode/h264_stream.hpp"
#include "platform/encode/i420.hpp"
#include "platform/encode/lent_frame.hpp"

namespace vx::platform::encode {
namespace {

// The H.264 stream as it is: it takes every layout and needs no times.
class H264Frames final : public FrameStream {
public:
    explicit H264Frames(std::unique_ptr<H264Stream> stream) : stream_(std::move(stream)) {}
    bool takes(PixelLayout) const override { return true; }
    // Both times are ignored. I420 pixels go to their own entry point; for the 4-byte layouts the
    // flag passed on is true for BGRA and false for RGBA.
    Result<StreamPiece> encode(const std::uint8_t* pixels, PixelLayout layout, bool key, double, double) override {
        auto packet = layout == PixelLayout::i420 ? stream_->encode_i420(pixels, key)
                                                  : stream_->encode(pixels, layout == PixelLayout::bgra, key);
        if (!packet) return std::unexpected(packet.error());
        return StreamPiece{std::move(packet->data), packet->key};
    }
    Result<StreamPiece> encode_lent(const I420Picture& picture, bool key, double, double) override {
        auto packet = VX_TRY(stream_->encode_lent(picture, key));
        return StreamPiece{std::move(packet.data), packet.key};
    }
    std::string_view config_record() const override { return stream_->config_record(); }

private:
    std::unique_ptr<H264Stream> stream_;
};

CommandFailure out_of_memory() { return failure(FailureKind::capture, "out of memory for a picture"); }

}  // namespace

// The default for streams that do not override it, such as the GIF one: a caller gets an error
// rather than a silently dropped picture.
Result<StreamPiece> FrameStream::encode_lent(const I420Picture&, bool, double, double) {
    return std::unexpected(failure(FailureKind::capture, "this encoder takes only pictures in a body"));
}

// Builds a frame that points at the picture's planes, taking the colour description and sample
// aspect ratio from `like`, since I420Picture carries neither. The returned frame holds its own
// share of the owner, so the caller may drop the picture straight away.
Result<FramePtr> lent_frame(const I420Picture& picture, const AVFrame& like) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return std::unexpected(out_of_memory());
    // The buffer holds a copy of the owner, which its free callback lets go.
    auto keep = std::make_unique<std::shared_ptr<const void>>(picture.owner);
    const auto let_go = [](void* opaque, std::uint8_t*) { delete static_cast<std::shared_ptr<const void>*>(opaque); };
    // The buffer's stated size covers just the Y plane, but its free callback releases the owner
    // that keeps all three planes alive. The read-only flag makes FFmpeg treat the frame as not
    // writable, so code that asks for a writable frame gets a copy; that is what makes the
    // const_cast acceptable.
    frame->buf[0] = av_buffer_create(const_cast<std::uint8_t*>(picture.planes[0]),
                                     static_cast<std::size_t>(picture.strides[0]) * picture.height, let_go, keep.get(),
                                     AV_BUFFER_FLAG_READONLY);
    // On this path `keep` still owns the copied shared_ptr and frees it. Releasing it before the
    // check would leak the owner, and the planes with it.
    if (!frame->buf[0]) return std::unexpected(out_of_memory());
    static_cast<void>(keep.release());  // the buffer's from here on
    frame->format = AV_PIX_FMT_YUV420P;
    frame->width = picture.width;
    frame->height = picture.height;
    frame->color_range = like.color_range;
    frame->colorspace = like.colorspace;
    frame->color_primaries = like.color_primaries;
    frame->color_trc = like.color_trc;
    frame->sample_aspect_ratio = like.sample_aspect_ratio;
    for (int plane = 0; plane < 3; ++plane) {
        frame->data[plane] = const_cast<std::uint8_t*>(picture.planes[plane]);
        frame->linesize[plane] = picture.strides[plane];
    }
    // A video frame's extended data is its data; libavcodec's reference to it copies neither.
    frame->extended_data = frame->data;
    return frame;
}

// Defined here so that the header needs no FFmpeg types. The constructor and destructor stay in
// this file too, because destroying the unique_ptr needs the complete type.
struct I420Pool::State {
    int width = 0, height = 0;
    BufferPoolPtr pool;
};

I420Pool::I420Pool(std::unique_ptr<State> state) : state_(std::move(state)) {}
I420Pool::~I420Pool() = default;

Result<std::unique_ptr<I420Pool>> I420Pool::open(int width, int height) {
    auto state = std::make_unique<State>();
    state->width = width;
    state->height = height;
    // Buffers still lent when the pool goes are freed as they come back.
    state->pool.reset(av_buffer_pool_init(i420_bytes(width, height), nullptr));
    if (!state->pool) return std::unexpected(out_of_memory());
    // The constructor is private, so make_unique could not reach it.
    return std::unique_ptr<I420Pool>(new I420Pool(std::move(state)));
}

// Lends one buffer, allocating only when none has come back. Its contents are not cleared: a
// reused buffer still shows its previous picture, so the caller must write all three planes.
Result<I420Pool::Lent> I420Pool::take() {
    AVBufferRef* buffer = av_buffer_pool_get(state_->pool.get());
    if (!buffer) return std::unexpected(out_of_memory());
    const int w = state_->width, h = state_->height;
    // Copies of the picture share this one reference; the last to go unrefs it, which hands the
    // buffer back to the pool.
    std::shared_ptr<AVBufferRef> owner(buffer, [](AVBufferRef* held) { av_buffer_unref(&held); });
    std::uint8_t* y = buffer->data;
    // The planes lie back to back. For 1920x1080, U starts at byte 2073600 and V 518400 bytes
    // later, at 2592000. The halves round down, so this layout relies on even sizes.
    std::uint8_t* u = y + static_cast<std::size_t>(w) * h;
    std::uint8_t* v = u + static_cast<std::size_t>(w / 2) * (h / 2);
    return Lent{.picture = {.width = w,
                            .height = h,
                            .planes = {y, u, v},
                            .strides = {w, w / 2, w / 2},
                            .owner = std::move(owner)},
                .pixels = y};
}

// Looks the encoders up without opening one, so opening can still fail after a true answer.
bool stream_available(StreamCodec codec) {
    switch (codec) {
        case StreamCodec::h264: return h264_encoder_available();
        case StreamCodec::vp9: return avcodec_find_encoder_by_name("libvpx-vp9") != nullptr;
        // A GIF needs its encoder, its muxer and both palette filters; an FFmpeg build may lack
        // any of them, and one missing makes the format unavailable.
        case StreamCodec::gif:
            return avcodec_find_encoder(AV_CODEC_ID_GIF) != nullptr && av_guess_format("gif", nullptr, nullptr) &&
                   avfilter_get_by_name("palettegen") != nullptr && avfilter_get_by_name("paletteuse") != nullptr;
    }
    return false;
}

Result<std::unique_ptr<FrameStream>> open_h264_frames(const StreamOptions& options) {
    auto stream = VX_TRY(H264Stream::open({.width = options.width,
                                           .height = options.height,
                                           .bitrate = options.bitrate,
                                           .frame_rate = options.frame_rate}));
    return std::make_unique<H264Frames>(std::move(stream));
}

Result<std::unique_ptr<FrameStream>> open_frame_stream(StreamCodec codec, const StreamOptions& options) {
    // The encoders and filters report their settings as they start; only errors belong in the output.
    static std::once_flag quiet;
    // The log level is global to the process, so this also quiets FFmpeg used elsewhere in it. The
    // once_flag keeps later or concurrent opens from setting it again.
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    switch (codec) {
        case StreamCodec::h264: return open_h264_frames(options);
        case StreamCodec::vp9: return open_vp9_frames(options);
        case StreamCodec::gif: return open_gif_frames(options);
    }
    // Reached only by a value outside the enum, since each enumerator returns above.
    return std::unexpected(failure(FailureKind::capture, "no such encoder"));
}

}  // namespace vx::platform::encode
