// VP9 through libvpx for a WebM that the page muxes: tuned so that every picture gives its packet at
// once (no lookahead, so no hidden reference frames), realtime speed with rows encoded in parallel,
// the bitrate held, key frames only where the caller asks for one, BT.709 limited range signalled in
// the stream.
extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <thread>

#include <fmt/format.h>

#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/encode/frame_stream.hpp"
#include "platform/encode/lent_frame.hpp"

namespace vx::platform::encode {
namespace {

CommandFailure start_failure(std::string_view what) {
    return failure(FailureKind::capture, fmt::format("the VP9 encoder could not start: {}", what));
}

CommandFailure encode_failure(std::string_view what) {
    return failure(FailureKind::capture, fmt::format("the VP9 encoder failed: {}", what));
}

class Vp9Frames final : public FrameStream {
public:
    bool takes(PixelLayout layout) const override { return layout == PixelLayout::i420; }

    Result<StreamPiece> encode(const std::uint8_t* planes, PixelLayout layout, bool key, double, double) override {
        if (layout != PixelLayout::i420) return std::unexpected(encode_failure("pictures must be 4:2:0"));
        if (int rc = av_frame_make_writable(picture_.get()); rc < 0)
            return std::unexpected(encode_failure(av_error_text(rc)));
        const int width = codec_->width, height = codec_->height;
        const std::uint8_t* at = planes;
        for (int plane = 0; plane < 3; ++plane) {
            const int w = plane == 0 ? width : width / 2;
            const int h = plane == 0 ? height : height / 2;
            av_image_copy_plane(picture_->data[plane], picture_->linesize[plane], at, w, w, h);
            at += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
        }
        return send(*picture_, key);
    }

    Result<StreamPiece> encode_lent(const I420Picture& picture, bool key, double, double) override {
        if (picture.width != codec_->width || picture.height != codec_->height)
            return std::unexpected(encode_failure("the picture is not the stream's size"));
        auto frame = VX_TRY(lent_frame(picture, *picture_));
        return send(*frame, key);
    }

    Result<StreamPiece> send(AVFrame& picture, bool key) {
        picture.pts = next_pts_++;
        picture.pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
        if (int rc = avcodec_send_frame(codec_.get(), &picture); rc < 0)
            return std::unexpected(encode_failure(av_error_text(rc)));
        StreamPiece piece;
        int packets = 0;
        for (;;) {
            const int rc = avcodec_receive_packet(codec_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) return std::unexpected(encode_failure(av_error_text(rc)));
            piece.data.assign(reinterpret_cast<const char*>(packet_->data), static_cast<std::size_t>(packet_->size));
            piece.key = (packet_->flags & AV_PKT_FLAG_KEY) != 0;
            ++packets;
            av_packet_unref(packet_.get());
        }
        // Without lookahead libvpx gives exactly one packet a picture; anything else would shift every
        // later frame's time in the file.
        if (packets != 1) return std::unexpected(encode_failure(fmt::format("the picture gave {} packets", packets)));
        return piece;
    }

    Result<std::string> finish() override {
        if (int rc = avcodec_send_frame(codec_.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
            return std::unexpected(encode_failure(av_error_text(rc)));
        for (;;) {
            const int rc = avcodec_receive_packet(codec_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
            if (rc < 0) return std::unexpected(encode_failure(av_error_text(rc)));
            av_packet_unref(packet_.get());
            return std::unexpected(encode_failure("pictures were held back"));
        }
        return std::string();
    }

    CodecPtr codec_;
    FramePtr picture_;
    PacketPtr packet_;
    std::int64_t next_pts_ = 0;
};

}  // namespace

Result<std::unique_ptr<FrameStream>> open_vp9_frames(const StreamOptions& options) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libvpx-vp9");
    if (!codec) return std::unexpected(start_failure("libvpx-vp9 is not available"));
    auto stream = std::make_unique<Vp9Frames>();
    stream->codec_.reset(avcodec_alloc_context3(codec));
    if (!stream->codec_) return std::unexpected(start_failure("out of memory"));
    auto* context = stream->codec_.get();
    context->width = static_cast<int>(options.width);
    context->height = static_cast<int>(options.height);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->framerate = av_d2q(options.frame_rate, 1'000'000);
    context->time_base = av_inv_q(context->framerate);
    // The rate is held over each half second (a constant rate with half a second's buffer) and the
    // quantiser may go to libvpx's coarsest, so a picture that changes all over every frame still
    // keeps to the size the export promised instead of holding a quality.
    context->bit_rate = options.bitrate;
    context->rc_min_rate = options.bitrate;
    context->rc_max_rate = options.bitrate;
    context->rc_buffer_size = static_cast<int>(options.bitrate / 2);
    context->qmax = 63;
    // Key frames come where the caller asks for them: libvpx places none of its own in between.
    context->gop_size = 1 << 30;
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->sample_aspect_ratio = {1, 1};
    context->thread_count = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 16u));
    av_opt_set(context->priv_data, "deadline", "realtime", 0);
    av_opt_set_int(context->priv_data, "cpu-used", 8, 0);
    av_opt_set_int(context->priv_data, "row-mt", 1, 0);
    av_opt_set_int(context->priv_data, "lag-in-frames", 0, 0);
    av_opt_set_int(context->priv_data, "auto-alt-ref", 0, 0);
    if (int rc = avcodec_open2(context, codec, nullptr); rc < 0)
        return std::unexpected(start_failure(av_error_text(rc)));
    stream->picture_.reset(av_frame_alloc());
    stream->packet_.reset(av_packet_alloc());
    if (!stream->picture_ || !stream->packet_) return std::unexpected(start_failure("out of memory"));
    auto* picture = stream->picture_.get();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = context->width;
    picture->height = context->height;
    picture->color_range = AVCOL_RANGE_MPEG;
    picture->colorspace = AVCOL_SPC_BT709;
    picture->color_primaries = AVCOL_PRI_BT709;
    picture->color_trc = AVCOL_TRC_BT709;
    if (int rc = av_frame_get_buffer(picture, 0); rc < 0) return std::unexpected(start_failure(av_error_text(rc)));
    return stream;
}

}  // namespace vx::platform::encode
