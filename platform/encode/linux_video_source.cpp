#include "platform/encode/video_source.hpp"

extern "C" {
#include <libavutil/imgutils.h>
}

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "platform/encode/ffmpeg_owned.hpp"

namespace vx::platform::encode {
namespace {

constexpr double kTimeSlack_s = 1e-6;
constexpr int kIoBufferBytes = 1 << 16;
constexpr int kDecoderThreads = 4;

// The colours a picture's numbers stand for, read as the stage's decoder reads them: what the stream
// says, and for a stream that says nothing the common rule, BT.601 below 720 lines and BT.709 from there
// (a camera track the web view recorded is such a stream).
bool reads_as_bt601(const AVFrame& frame) {
    if (frame.colorspace == AVCOL_SPC_UNSPECIFIED) return frame.height < 720;
    return frame.colorspace == AVCOL_SPC_BT470BG || frame.colorspace == AVCOL_SPC_SMPTE170M;
}

CommandFailure read_failure(std::string_view what) {
    return failure(FailureKind::invalid, fmt::format("the video could not be read: {}", what));
}

std::string av_text(int error) {
    std::array<char, AV_ERROR_MAX_STRING_SIZE> text{};
    av_strerror(error, text.data(), text.size());
    return text.data();
}

// The file is read by position, so the source needs no path and follows no link.
struct FileReader {
    UniqueFd file;
    std::int64_t position = 0;
    std::int64_t size = 0;
};

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
    auto& reader = *static_cast<FileReader*>(opaque);
    for (;;) {
        const ssize_t got = ::pread(reader.file.get(), buffer, static_cast<std::size_t>(size), reader.position);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) return AVERROR_EOF;
        reader.position += got;
        return static_cast<int>(got);
    }
}

std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
    auto& reader = *static_cast<FileReader*>(opaque);
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return reader.size;
        case SEEK_SET: reader.position = offset; break;
        case SEEK_CUR: reader.position += offset; break;
        case SEEK_END: reader.position = reader.size + offset; break;
        default: return -1;
    }
    return reader.position;
}

// A box of pixels, its far edges exclusive.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool holds(const Box& other) const { return x0 <= other.x0 && y0 <= other.y0 && other.x1 <= x1 && other.y1 <= y1; }
    Box joined(const Box& other) const {
        return {std::min(x0, other.x0), std::min(y0, other.y0), std::max(x1, other.x1), std::max(y1, other.y1)};
    }
};

}  // namespace

struct VideoSource::State {
    FileReader reader;
    IoPtr io;
    InputPtr input;
    CodecPtr codec;
    PacketPtr packet;
    int stream = -1;
    AVRational time_base{1, 1};
    FramePtr shown, next;  // the shown frame and the one decoded after it, if any
    bool has_shown = false, has_next = false, ended = false;
    SwsPtr to_rgba;
    std::vector<std::uint8_t> rgba;
    bool rgba_current = false;  // `converted` of the shown frame is in `rgba`
    Box converted;

    double seconds(const AVFrame& frame) const {
        const std::int64_t pts = frame.best_effort_timestamp == AV_NOPTS_VALUE ? 0 : frame.best_effort_timestamp;
        return static_cast<double>(pts) * av_q2d(time_base);
    }

    // Decodes the next frame into `next`; false at the end of the stream.
    Result<bool> decode_next() {
        for (;;) {
            const int rc = avcodec_receive_frame(codec.get(), next.get());
            if (rc == 0) return true;
            if (rc == AVERROR_EOF) return false;
            if (rc != AVERROR(EAGAIN)) return std::unexpected(read_failure(av_text(rc)));
            if (ended) return false;
            const int read = av_read_frame(input.get(), packet.get());
            if (read == AVERROR_EOF) {
                ended = true;
                avcodec_send_packet(codec.get(), nullptr);
                continue;
            }
            if (read < 0) return std::unexpected(read_failure(av_text(read)));
            if (packet->stream_index == stream) {
                const int sent = avcodec_send_packet(codec.get(), packet.get());
                if (sent < 0 && sent != AVERROR(EAGAIN)) {
                    av_packet_unref(packet.get());
                    return std::unexpected(read_failure(av_text(sent)));
                }
            }
            av_packet_unref(packet.get());
        }
    }

    Result<void> seek(double time_s) {
        const auto target = static_cast<std::int64_t>(std::floor(time_s / av_q2d(time_base)));
        if (int rc = av_seek_frame(input.get(), stream, target, AVSEEK_FLAG_BACKWARD); rc < 0)
            return std::unexpected(read_failure(av_text(rc)));
        avcodec_flush_buffers(codec.get());
        has_shown = has_next = ended = false;
        rgba_current = false;
        return {};
    }
};

VideoSource::VideoSource(std::unique_ptr<State> state) : state_(std::move(state)) {}
VideoSource::~VideoSource() = default;

Result<std::unique_ptr<VideoSource>> VideoSource::open(UniqueFd file) {
    auto state = std::make_unique<State>();
    const off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0) return std::unexpected(read_failure("its size is unknown"));
    state->reader = {std::move(file), 0, size};
    state->io = make_io(kIoBufferBytes, 0, &state->reader, read_packet, nullptr, seek_file);
    if (!state->io) return std::unexpected(read_failure("out of memory"));
    AVFormatContext* input = avformat_alloc_context();
    if (!input) return std::unexpected(read_failure("out of memory"));
    input->pb = state->io.get();
    input->flags |= AVFMT_FLAG_CUSTOM_IO;
    // On failure avformat_open_input frees the context itself.
    if (int rc = avformat_open_input(&input, nullptr, nullptr, nullptr); rc < 0)
        return std::unexpected(read_failure(av_text(rc)));
    state->input.reset(input);
    if (int rc = avformat_find_stream_info(input, nullptr); rc < 0) return std::unexpected(read_failure(av_text(rc)));
    const AVCodec* decoder = nullptr;
    state->stream = av_find_best_stream(input, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
    if (state->stream < 0 || !decoder) return std::unexpected(read_failure("it has no video stream"));
    auto* stream = input->streams[state->stream];
    state->time_base = stream->time_base;
    state->codec.reset(avcodec_alloc_context3(decoder));
    if (!state->codec) return std::unexpected(read_failure("out of memory"));
    if (int rc = avcodec_parameters_to_context(state->codec.get(), stream->codecpar); rc < 0)
        return std::unexpected(read_failure(av_text(rc)));
    // A few threads decode well ahead of the encoder, which is slower than any of them; one per core, as
    // FFmpeg would choose, only holds more frames in flight and costs more CPU switching between them.
    state->codec->thread_count = kDecoderThreads;
    state->codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    if (int rc = avcodec_open2(state->codec.get(), decoder, nullptr); rc < 0)
        return std::unexpected(read_failure(av_text(rc)));
    state->packet.reset(av_packet_alloc());
    state->shown.reset(av_frame_alloc());
    state->next.reset(av_frame_alloc());
    if (!state->packet || !state->shown || !state->next) return std::unexpected(read_failure("out of memory"));
    return std::unique_ptr<VideoSource>(new VideoSource(std::move(state)));
}

int VideoSource::width() const { return state_->codec->width; }
int VideoSource::height() const { return state_->codec->height; }

double VideoSource::shown_time() const { return state_->has_shown ? state_->seconds(*state_->shown) : 0; }

Result<bool> VideoSource::show(double time_s) {
    auto& s = *state_;
    // Back in time, or far enough ahead that reading forward costs more than a seek.
    const bool behind = s.has_shown && time_s + kTimeSlack_s < s.seconds(*s.shown);
    const bool far_ahead = s.has_next && time_s > s.seconds(*s.next) + 5.0;
    if (behind || far_ahead || (!s.has_shown && !s.has_next && time_s > 5.0)) VX_TRY_VOID(s.seek(time_s));
    for (;;) {
        if (!s.has_next) {
            auto decoded = s.decode_next();
            if (!decoded) return std::unexpected(decoded.error());
            s.has_next = *decoded;
            if (!s.has_next) break;
        }
        if (s.seconds(*s.next) > time_s + kTimeSlack_s) break;
        std::swap(s.shown, s.next);
        av_frame_unref(s.next.get());
        s.has_shown = true;
        s.has_next = false;
        s.rgba_current = false;
    }
    return s.has_shown;
}

Result<PictureView> VideoSource::rgba(const ComposeRect& part) {
    auto& s = *state_;
    if (!s.has_shown) return std::unexpected(read_failure("no frame is shown"));
    const AVFrame& frame = *s.shown;
    const int w = frame.width, h = frame.height;
    if (s.rgba.size() != static_cast<std::size_t>(w) * h * 4) {
        s.rgba.resize(static_cast<std::size_t>(w) * h * 4);
        s.rgba_current = false;
    }
    // The pixels a bilinear copy of `part` reads, a pixel more on each side, on even rows and columns so
    // that 4:2:0 chroma starts with its own sample. Other layouts convert whole.
    const bool halves = frame.format == AV_PIX_FMT_YUV420P || frame.format == AV_PIX_FMT_YUVJ420P;
    Box box{0, 0, w, h};
    if (halves) {
        box.x0 = std::clamp(static_cast<int>(std::floor(part.x)) - 1, 0, w) & ~1;
        box.y0 = std::clamp(static_cast<int>(std::floor(part.y)) - 1, 0, h) & ~1;
        box.x1 = std::min(w, (std::clamp(static_cast<int>(std::ceil(part.x + part.width)) + 1, 0, w) + 1) & ~1);
        box.y1 = std::min(h, (std::clamp(static_cast<int>(std::ceil(part.y + part.height)) + 1, 0, h) + 1) & ~1);
        if (box.x1 <= box.x0 || box.y1 <= box.y0) box = {0, 0, w, h};
    }
    if (s.rgba_current && s.converted.holds(box))
        return PictureView{s.rgba.data(), w, h, static_cast<std::size_t>(w) * 4, true};
    // A second part of the same frame (the same video shown twice) converts what both need.
    if (s.rgba_current) box = box.joined(s.converted);
    const int bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    s.to_rgba.reset(sws_getCachedContext(s.to_rgba.release(), bw, bh, static_cast<AVPixelFormat>(frame.format), bw, bh,
                                         AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!s.to_rgba) return std::unexpected(read_failure("no colour conversion"));
    const int space = reads_as_bt601(frame) ? SWS_CS_ITU601 : SWS_CS_ITU709;
    const int* coefficients = sws_getCoefficients(space);
    const int full_range = frame.color_range == AVCOL_RANGE_JPEG ? 1 : 0;
    sws_setColorspaceDetails(s.to_rgba.get(), coefficients, full_range, coefficients, 1, 0, 1 << 16, 1 << 16);
    std::array<const std::uint8_t*, 4> in{frame.data[0], frame.data[1], frame.data[2], frame.data[3]};
    if (halves) {
        in[0] += static_cast<std::ptrdiff_t>(box.y0) * frame.linesize[0] + box.x0;
        for (int plane = 1; plane < 3; ++plane)
            in[plane] += static_cast<std::ptrdiff_t>(box.y0 / 2) * frame.linesize[plane] + box.x0 / 2;
    }
    std::array<std::uint8_t*, 4> out{s.rgba.data() + (static_cast<std::size_t>(box.y0) * w + box.x0) * 4, nullptr,
                                     nullptr, nullptr};
    std::array<int, 4> stride{w * 4, 0, 0, 0};
    sws_scale(s.to_rgba.get(), in.data(), frame.linesize, 0, bh, out.data(), stride.data());
    s.converted = box;
    s.rgba_current = true;
    return PictureView{s.rgba.data(), w, h, static_cast<std::size_t>(w) * 4, true};
}

std::optional<I420Picture> VideoSource::lend_i420(int width, int height) const {
    const auto& s = *state_;
    if (!s.has_shown) return std::nullopt;
    const AVFrame& frame = *s.shown;
    if (frame.format != AV_PIX_FMT_YUV420P || frame.width != width || frame.height != height) return std::nullopt;
    if (frame.color_range == AVCOL_RANGE_JPEG) return std::nullopt;
    // The output is labelled BT.709: anything read otherwise is converted, not passed through.
    if (frame.colorspace != AVCOL_SPC_BT709 && frame.colorspace != AVCOL_SPC_UNSPECIFIED) return std::nullopt;
    if (reads_as_bt601(frame)) return std::nullopt;
    // A new reference to the decoder's buffers: the decoder writes later frames into others.
    std::shared_ptr<AVFrame> held(av_frame_clone(&frame), [](AVFrame* f) { av_frame_free(&f); });
    if (!held) return std::nullopt;
    I420Picture picture{.width = width, .height = height};
    for (int plane = 0; plane < 3; ++plane) {
        picture.planes[plane] = held->data[plane];
        picture.strides[plane] = held->linesize[plane];
    }
    picture.owner = std::move(held);
    return picture;
}

}  // namespace vx::platform::encode
