#include "platform/encode/frame_stream.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavfilter/avfilter.h>
#include <libavformat/avformat.h>
}

#include <mutex>

#include "platform/encode/h264_stream.hpp"

namespace vx::platform::encode {
namespace {

// The H.264 stream as it is: it takes every layout and needs no times.
class H264Frames final : public FrameStream {
public:
    explicit H264Frames(std::unique_ptr<H264Stream> stream) : stream_(std::move(stream)) {}
    bool takes(PixelLayout) const override { return true; }
    Result<StreamPiece> encode(const std::uint8_t* pixels, PixelLayout layout, bool key, double, double) override {
        auto packet = layout == PixelLayout::i420 ? stream_->encode_i420(pixels, key)
                                                  : stream_->encode(pixels, layout == PixelLayout::bgra, key);
        if (!packet) return std::unexpected(packet.error());
        return StreamPiece{std::move(packet->data), packet->key};
    }
    std::string_view config_record() const override { return stream_->config_record(); }

private:
    std::unique_ptr<H264Stream> stream_;
};

}  // namespace

bool stream_available(StreamCodec codec) {
    switch (codec) {
        case StreamCodec::h264: return h264_encoder_available();
        case StreamCodec::vp9: return avcodec_find_encoder_by_name("libvpx-vp9") != nullptr;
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
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    switch (codec) {
        case StreamCodec::h264: return open_h264_frames(options);
        case StreamCodec::vp9: return open_vp9_frames(options);
        case StreamCodec::gif: return open_gif_frames(options);
    }
    return std::unexpected(failure(FailureKind::capture, "no such encoder"));
}

}  // namespace vx::platform::encode
