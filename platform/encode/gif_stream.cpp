// An animated GIF made picture by picture: each picture gets its own palette of up to 256 colours from
// FFmpeg's palettegen (one palette a picture, as the page's own writer gave) and is mapped onto it by
// paletteuse without dithering (the nearest colour, so flat screen content stays flat); the GIF encoder
// and muxer write the file, looping forever, with each picture's delay from its time in hundredths of
// a second. The bytes are handed out as the muxer writes them.
#include <algorithm>
#include <cmath>
#include <utility>

#include <fmt/format.h>

#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/encode/frame_stream.hpp"

extern "C" {
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

namespace vx::platform::encode {
namespace {

CommandFailure start_failure(std::string_view what) {
    return failure(FailureKind::capture, fmt::format("the GIF encoder could not start: {}", what));
}

CommandFailure encode_failure(std::string_view what) {
    return failure(FailureKind::capture, fmt::format("the GIF encoder failed: {}", what));
}

struct GraphFree {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct InOutFree {
    void operator()(AVFilterInOut* io) const { avfilter_inout_free(&io); }
};

// GIF delays count hundredths of a second.
constexpr AVRational kGifTime{1, 100};

std::int64_t hundredths(double seconds) { return std::llround(seconds * 100); }

class GifFrames final : public FrameStream {
public:
    bool takes(PixelLayout layout) const override { return layout == PixelLayout::rgba; }

    Result<StreamPiece> encode(const std::uint8_t* pixels, PixelLayout layout, bool, double time_s,
                               double duration_s) override {
        if (layout != PixelLayout::rgba) return std::unexpected(encode_failure("pictures must be RGBA"));
        if (finished_) return std::unexpected(encode_failure("the GIF is already finished"));
        FramePtr picture(av_frame_alloc());
        if (!picture) return std::unexpected(encode_failure("out of memory"));
        picture->format = AV_PIX_FMT_RGBA;
        picture->width = width_;
        picture->height = height_;
        if (int rc = av_frame_get_buffer(picture.get(), 0); rc < 0)
            return std::unexpected(encode_failure(av_error_text(rc)));
        av_image_copy_plane(picture->data[0], picture->linesize[0], pixels, width_ * 4, width_ * 4, height_);
        // The delay of a picture is the gap to the next one's time: rounding each time, not each
        // delay, keeps the whole GIF as long as its pictures' times say.
        picture->pts = std::max(hundredths(time_s), next_pts_);
        next_pts_ = picture->pts + 1;
        end_pts_ = std::max(end_pts_, hundredths(time_s + duration_s));
        end_pts_ = std::max(end_pts_, picture->pts + 1);
        if (int rc = av_buffersrc_add_frame_flags(source_, picture.get(), 0); rc < 0)
            return std::unexpected(encode_failure(av_error_text(rc)));
        VX_TRY_VOID(drain_graph());
        return StreamPiece{std::exchange(written_, {}), false};
    }

    // Once: a second call has nothing left to give.
    Result<std::string> finish() override {
        if (std::exchange(finished_, true)) return std::string();
        if (int rc = av_buffersrc_add_frame_flags(source_, nullptr, 0); rc < 0)
            return std::unexpected(encode_failure(av_error_text(rc)));
        VX_TRY_VOID(drain_graph());
        if (int rc = avcodec_send_frame(codec_.get(), nullptr); rc < 0 && rc != AVERROR_EOF)
            return std::unexpected(encode_failure(av_error_text(rc)));
        VX_TRY_VOID(drain_codec());
        // The muxer writes each picture's delay once it has the next one; the last one's would be the
        // one before it unless told.
        av_opt_set_int(file_->priv_data, "final_delay", std::max<std::int64_t>(1, end_pts_ - last_pts_), 0);
        if (int rc = av_write_trailer(file_.get()); rc < 0) return std::unexpected(encode_failure(av_error_text(rc)));
        avio_flush(io_.get());
        return std::exchange(written_, {});
    }

    // FFmpeg's callback type: the bytes are only read.
    static int write(void* opaque, std::uint8_t* data, int size) {
        static_cast<GifFrames*>(opaque)->written_.append(reinterpret_cast<const char*>(data),
                                                         static_cast<std::size_t>(size));
        return size;
    }

    Result<void> drain_graph() {
        for (;;) {
            const int rc = av_buffersink_get_frame(sink_, mapped_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return std::unexpected(encode_failure(av_error_text(rc)));
            const int sent = avcodec_send_frame(codec_.get(), mapped_.get());
            av_frame_unref(mapped_.get());
            if (sent < 0) return std::unexpected(encode_failure(av_error_text(sent)));
            VX_TRY_VOID(drain_codec());
        }
    }

    Result<void> drain_codec() {
        for (;;) {
            const int rc = avcodec_receive_packet(codec_.get(), packet_.get());
            if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
            if (rc < 0) return std::unexpected(encode_failure(av_error_text(rc)));
            // The encoder keeps the pictures' times; the last picture lasts to the end of its span.
            const std::int64_t pts = packet_->pts;
            last_pts_ = pts;
            packet_->dts = pts;
            packet_->duration = std::max<std::int64_t>(1, end_pts_ - pts);
            packet_->stream_index = 0;
            av_packet_rescale_ts(packet_.get(), kGifTime, file_->streams[0]->time_base);
            const int wrote = av_write_frame(file_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (wrote < 0) return std::unexpected(encode_failure(av_error_text(wrote)));
        }
    }

    int width_ = 0, height_ = 0;
    std::unique_ptr<AVFilterGraph, GraphFree> graph_;
    AVFilterContext* source_ = nullptr;  // both owned by the graph
    AVFilterContext* sink_ = nullptr;
    CodecPtr codec_;
    IoPtr io_;
    OutputPtr file_;
    FramePtr mapped_;
    PacketPtr packet_;
    std::string written_;
    std::int64_t next_pts_ = 0;
    std::int64_t end_pts_ = 0;
    std::int64_t last_pts_ = 0;
    bool finished_ = false;
};

}  // namespace

Result<std::unique_ptr<FrameStream>> open_gif_frames(const StreamOptions& options) {
    auto stream = std::make_unique<GifFrames>();
    auto& s = *stream;
    s.width_ = static_cast<int>(options.width);
    s.height_ = static_cast<int>(options.height);

    s.graph_.reset(avfilter_graph_alloc());
    if (!s.graph_) return std::unexpected(start_failure("out of memory"));
    auto* graph = s.graph_.get();
    graph->nb_threads = 1;
    const auto args = fmt::format("video_size={}x{}:pix_fmt={}:time_base={}/{}:pixel_aspect=1/1", s.width_, s.height_,
                                  static_cast<int>(AV_PIX_FMT_RGBA), kGifTime.num, kGifTime.den);
    if (int rc = avfilter_graph_create_filter(&s.source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                              graph);
        rc < 0)
        return std::unexpected(start_failure(av_error_text(rc)));
    if (int rc =
            avfilter_graph_create_filter(&s.sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr, graph);
        rc < 0)
        return std::unexpected(start_failure(av_error_text(rc)));
    std::unique_ptr<AVFilterInOut, InOutFree> outputs(avfilter_inout_alloc());
    std::unique_ptr<AVFilterInOut, InOutFree> inputs(avfilter_inout_alloc());
    if (!outputs || !inputs) return std::unexpected(start_failure("out of memory"));
    outputs->name = av_strdup("in");
    outputs->filter_ctx = s.source_;
    inputs->name = av_strdup("out");
    inputs->filter_ctx = s.sink_;
    AVFilterInOut* open_outputs = outputs.release();
    AVFilterInOut* open_inputs = inputs.release();
    const char* description =
        "[in]split[pictures][counted];[counted]palettegen=stats_mode=single:max_colors=256:reserve_transparent=0[palette];" "[pictures][palette]paletteuse=new=1:dither=none[out]";
    const int parsed = avfilter_graph_parse_ptr(graph, description, &open_inputs, &open_outputs, nullptr);
    avfilter_inout_free(&open_inputs);
    avfilter_inout_free(&open_outputs);
    if (parsed < 0) return std::unexpected(start_failure(av_error_text(parsed)));
    if (int rc = avfilter_graph_config(graph, nullptr); rc < 0)
        return std::unexpected(start_failure(av_error_text(rc)));

    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_GIF);
    if (!codec) return std::unexpected(start_failure("no GIF encoder"));
    s.codec_.reset(avcodec_alloc_context3(codec));
    if (!s.codec_) return std::unexpected(start_failure("out of memory"));
    s.codec_->width = s.width_;
    s.codec_->height = s.height_;
    s.codec_->pix_fmt = AV_PIX_FMT_PAL8;
    s.codec_->time_base = kGifTime;
    // Each picture whole: the encoder's own shortcuts (a picture cropped to what changed, unchanged
    // pixels left transparent) compare a picture's palette entries with the last picture's, which
    // mean other colours when that one had a palette of its own.
    av_opt_set(s.codec_->priv_data, "gifflags", "0", 0);
    if (int rc = avcodec_open2(s.codec_.get(), codec, nullptr); rc < 0)
        return std::unexpected(start_failure(av_error_text(rc)));

    AVFormatContext* file = nullptr;
    if (int rc = avformat_alloc_output_context2(&file, nullptr, "gif", nullptr); rc < 0 || !file)
        return std::unexpected(start_failure(av_error_text(rc)));
    s.file_.reset(file);
    s.io_ = make_io(1 << 16, 1, &s, nullptr, &GifFrames::write, nullptr);
    if (!s.io_) return std::unexpected(start_failure("out of memory"));
    file->pb = s.io_.get();
    file->flags |= AVFMT_FLAG_CUSTOM_IO;
    AVStream* out = avformat_new_stream(file, nullptr);
    if (!out) return std::unexpected(start_failure("out of memory"));
    out->time_base = kGifTime;
    if (int rc = avcodec_parameters_from_context(out->codecpar, s.codec_.get()); rc < 0)
        return std::unexpected(start_failure(av_error_text(rc)));
    Dictionary muxing;
    muxing.set("loop", "0");  // forever
    if (int rc = avformat_write_header(file, muxing.get()); rc < 0)
        return std::unexpected(start_failure(av_error_text(rc)));

    s.mapped_.reset(av_frame_alloc());
    s.packet_.reset(av_packet_alloc());
    if (!s.mapped_ || !s.packet_) return std::unexpected(start_failure("out of memory"));
    return stream;
}

}  // namespace vx::platform::encode
