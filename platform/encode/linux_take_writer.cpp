/*
 * Records pictures and sound into an MP4 that stays playable up to its last whole fragment if the
 * program dies. encode_frame crops, scales and converts into a pooled picture and queues it for
 * the encoder thread, while write_sound encodes on its caller's thread. Both end in write_packets
 * under mux_lock, and the bytes reach the disk through FragmentFile, with BoxWatch finding where
 * fragments end. The file starts as a `.partial`, takes its final name with the first whole
 * fragment, and is replaced by a plain MP4 in finish().
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "common/fd/unique_fd.hpp"
#include "common/log/log.hpp"
#include "platform/encode/area_scale.hpp"
#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/encode/take_writer.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::platform::encode {

namespace {

namespace fs = std::filesystem;

// Pictures made at the start; more are made only while the encoder falls behind, up to half a
// second's worth within a memory budget, so a stall of a few pictures on a busy machine costs none.
constexpr std::size_t k_first_pictures = 4;
// A 1920 × 1080 picture in 4:2:0 takes 3110400 bytes, so this budget holds 21 of them.
constexpr std::size_t k_pool_bytes = std::size_t{64} << 20;
// A key frame starts a fragment, and a fragment reaches the disk when the next one starts: the most
// a crash can take from a take.
constexpr std::int64_t k_key_spacing_100ns = 20'000'000;
// At 30 pictures a second one picture lasts 3000 ticks.
constexpr AVRational k_video_time_base{1, 90'000};
constexpr int k_sound_rate = 48'000;
constexpr int k_sound_bitrate = 192'000;

auto logger() { return vx::log::get("vestrolux_lib::capture::windows::record"); }

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

CommandFailure start_failure(std::string_view detail) {
    return failure(FailureKind::capture, fmt::format("the recording could not start: {}", detail));
}
CommandFailure continue_failure(std::string_view detail) {
    return failure(FailureKind::capture, fmt::format("the recording could not continue: {}", detail));
}
CommandFailure finish_failure(std::string_view detail) {
    return failure(FailureKind::capture, fmt::format("the recording could not be finished: {}", detail));
}

// Stays in the final file's folder, so a rename can move it into place in one step: take.mp4 is
// written as take.mp4.partial.
fs::path partial_of(const fs::path& path) { return fs::path(path.native() + ".partial"); }

// Makes a rename in the folder last through a power cut: a name belongs to the folder's data, not
// to the file's, so syncing the file is not enough.
bool sync_folder(const fs::path& folder) {
    UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

bool sync_file(const fs::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return fd && ::fsync(fd.get()) == 0;
}

// Follows the top-level boxes the muxer writes, in order, to see where the last wholly written
// fragment (a moof and the mdat after it) ends.
class BoxWatch {
public:
    // Takes the bytes in pieces of any size. A box header split over two calls gathers in header_,
    // and a box's content is skipped by count without being looked at.
    void feed(const std::uint8_t* data, std::size_t size) {
        for (std::size_t i = 0; i < size;) {
            if (offset_ < box_end_) {
                auto skip = static_cast<std::size_t>(std::min<std::uint64_t>(box_end_ - offset_, size - i));
                offset_ += skip;
                i += skip;
                settle();
                continue;
            }
            header_[header_size_++] = data[i++];
            ++offset_;
            if (!header_complete()) continue;
            begin_box();
            settle();
        }
    }

    // The file's length up to the end of the last whole fragment; 0 before the first.
    std::uint64_t whole_end() const { return whole_end_; }

private:
    // A header is eight bytes, size and type; a size field of 1 means that the real size follows
    // in eight more.
    bool header_complete() const {
        if (header_size_ < 8) return false;
        bool large = header_[0] == 0 && header_[1] == 0 && header_[2] == 0 && header_[3] == 1;
        return !large || header_size_ == 16;
    }
    void begin_box() {
        std::uint64_t size = (std::uint64_t{header_[0]} << 24) | (header_[1] << 16) | (header_[2] << 8) | header_[3];
        if (size == 1) {
            size = 0;
            for (int b = 8; b < 16; ++b) size = (size << 8) | header_[b];
        }
        std::string_view type(reinterpret_cast<const char*>(header_) + 4, 4);
        // offset_ already counts the header, so the box began header_size_ bytes earlier.
        std::uint64_t start = offset_ - header_size_;
        // A box with no size runs to the end of the file; nothing after it is followed.
        box_end_ = size < header_size_ ? UINT64_MAX : start + size;
        if (type == "moof") seen_moof_ = true;
        // An mdat without a moof before it is not a fragment and leaves whole_end_ as it is.
        if (type == "mdat" && seen_moof_) {
            mdat_end_ = box_end_;
            seen_moof_ = false;
        }
        header_size_ = 0;
    }
    // Moves whole_end_ on when the last byte of the fragment's mdat has gone by. With boxes ftyp
    // 28, moov 700, moof 200 and mdat 1000 bytes long it stays 0 until offset_ reaches 1928.
    void settle() {
        if (mdat_end_ && offset_ >= mdat_end_) {
            whole_end_ = mdat_end_;
            mdat_end_ = 0;
        }
    }

    std::uint64_t offset_ = 0, box_end_ = 0, mdat_end_ = 0, whole_end_ = 0;
    std::uint8_t header_[16] = {};
    std::size_t header_size_ = 0;
    bool seen_moof_ = false;
};

// The fragmented file during the take: written through our own descriptor, never seeked, renamed
// to its final name once it plays. After a failed write (a full disk) nothing more is written, and
// the file is cut back to its last whole fragment, so the final name never holds a cut one.
struct FragmentFile {
    fs::path partial, final_path;
    UniqueFd fd;
    BoxWatch watch;
    bool renamed = false;
    // The errno of the first failed write. It is never reset: writing on after cut_back would
    // leave a gap, as the descriptor's position is still past the new end.
    int write_error = 0;

    // The muxer's output callback; it answers `size` or a negative AVERROR. A short write goes
    // round again with the rest, and BoxWatch is fed just the bytes the file took, so its offsets
    // are those of the file.
    static int write(void* opaque, std::uint8_t* data, int size) {
        auto& file = *static_cast<FragmentFile*>(opaque);
        if (file.write_error) return AVERROR(file.write_error);
        for (int done = 0; done < size;) {
            auto n = ::write(file.fd.get(), data + done, static_cast<std::size_t>(size - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                // A write that takes nothing and reports no error counts as EIO, so write_error
                // cannot stay 0 on this path.
                file.write_error = n < 0 && errno ? errno : EIO;
                file.cut_back();
                return AVERROR(file.write_error);
            }
            file.watch.feed(data + done, static_cast<std::size_t>(n));
            done += static_cast<int>(n);
        }
        // Tried after each call from the first whole fragment on; publish() returns at once when
        // the rename is done.
        if (file.watch.whole_end() > 0) file.publish();
        return size;
    }

    void cut_back() {
        if (!renamed) return;  // never named: removed with the writer
        // whole_end() is not 0 here, as the file is renamed only after its first whole fragment.
        if (::ftruncate(fd.get(), static_cast<off_t>(watch.whole_end())) != 0) {
            logger()->warn("capture: the recording could not be cut back to its last whole part: {}",
                           std::strerror(errno));
            return;
        }
        ::fdatasync(fd.get());
    }

    void publish() {
        // The data is synced before the rename, so the final name does not stand for content that
        // a crash could still take. The descriptor stays valid through the rename, and later
        // fragments go into the same file.
        if (renamed) return;
        ::fdatasync(fd.get());
        std::error_code error;
        // Does not replace a file that already has the final name. The take then goes on as
        // `.partial`, and the next write tries again.
        if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, final_path.c_str(), RENAME_NOREPLACE) != 0)
            error = std::error_code(errno, std::generic_category());
        if (error) {
            logger()->warn("capture: the recording's first part could not take its name: {}", error.message());
            return;
        }
        renamed = true;
        sync_folder(final_path.parent_path());
    }
};

// Copies every stream of `source` into a plain MP4 at `target`, timestamps and edits as they are.
std::optional<std::string> copy_to_plain_mp4(const fs::path& source, const fs::path& target) {
    // The packets are copied without decoding. An empty answer means success; otherwise it holds
    // the reason, and the caller removes what was written.
    AVFormatContext* raw_input = nullptr;
    if (int rc = avformat_open_input(&raw_input, source.c_str(), nullptr, nullptr); rc < 0) return av_text(rc);
    InputPtr input(raw_input);
    if (int rc = avformat_find_stream_info(input.get(), nullptr); rc < 0) return av_text(rc);

    AVFormatContext* raw_output = nullptr;
    if (int rc = avformat_alloc_output_context2(&raw_output, nullptr, "mp4", target.c_str()); rc < 0)
        return av_text(rc);
    OutputPtr output(raw_output);
    for (unsigned i = 0; i < input->nb_streams; ++i) {
        AVStream* out = avformat_new_stream(output.get(), nullptr);
        if (!out) return std::string("out of memory");
        if (int rc = avcodec_parameters_copy(out->codecpar, input->streams[i]->codecpar); rc < 0) return av_text(rc);
        // The tag belongs to the source container; 0 lets this muxer pick its own.
        out->codecpar->codec_tag = 0;
        out->time_base = input->streams[i]->time_base;
    }
    if (int rc = avio_open(&output->pb, target.c_str(), AVIO_FLAG_WRITE); rc < 0) return av_text(rc);
    if (int rc = avformat_write_header(output.get(), nullptr); rc < 0) return av_text(rc);
    PacketPtr packet(av_packet_alloc());
    for (;;) {
        int rc = av_read_frame(input.get(), packet.get());
        if (rc == AVERROR_EOF) break;
        if (rc < 0) return av_text(rc);
        auto index = static_cast<unsigned>(packet->stream_index);
        // The muxer may change a stream's time base in avformat_write_header, so packets are
        // rescaled even though the source's base was asked for above.
        av_packet_rescale_ts(packet.get(), input->streams[index]->time_base, output->streams[index]->time_base);
        // The position is one in the source file and means nothing in the target.
        packet->pos = -1;
        rc = av_interleaved_write_frame(output.get(), packet.get());
        av_packet_unref(packet.get());
        if (rc < 0) return av_text(rc);
    }
    // Writes the index that a plain MP4 needs, so a copy that stops before this does not play.
    if (int rc = av_write_trailer(output.get()); rc < 0) return av_text(rc);
    if (int rc = avio_closep(&output->pb); rc < 0) return av_text(rc);
    return std::nullopt;
}

}  // namespace

// Quality 0 gives 51, 75 gives 21, and 100 or more gives 11; a lower number means a better and
// larger picture.
int crf_for_quality(std::uint32_t quality) {
    double q = std::min<std::uint32_t>(quality, 100);
    return static_cast<int>(std::lround(51 - 0.4 * q));
}

// Rounded down to whole units: 30 pictures a second give 333333. A rate of 0 counts as 1.
std::int64_t frame_duration_100ns(std::uint32_t fps) { return 10'000'000 / std::max<std::uint32_t>(fps, 1); }

// Half a second of pictures or what the memory budget holds, whichever is less, but not below the
// first four. 1080p at 60 a second gives min(30, 21) = 21, and at 30 min(15, 21) = 15; at 5 a
// second the half second is 2 pictures, so 4 it is.
std::size_t picture_pool_limit(const VideoSettings& settings) {
    const std::size_t picture_bytes = std::size_t{settings.width} * settings.height * 3 / 2;
    const std::size_t by_time = std::max<std::uint32_t>(settings.fps, 1) / 2;
    const std::size_t by_memory = k_pool_bytes / std::max<std::size_t>(picture_bytes, 1);
    return std::max(k_first_pictures, std::min(by_time, by_memory));
}

// Members are destroyed in reverse order, which matters here: the muxer goes before its io, and io
// before the FragmentFile that its callback writes to. sound_lock is taken before mux_lock where
// both are needed, and pool_lock is not held while packets are written.
struct TakeWriter::State {
    VideoSettings settings;
    FragmentFile file;
    IoPtr io;
    OutputPtr muxer;
    AVStream* video_stream = nullptr;
    AVStream* sound_stream = nullptr;
    CodecPtr video;
    CodecPtr sound;
    SwsPtr convert;
    FramePtr source;  // the captured pixels as the converter reads them; video thread only
    std::mutex mux_lock;  // every packet write, video or sound

    // Video thread only.
    std::vector<std::uint8_t> canvas;
    std::optional<ScalingCache> scaling;
    std::int64_t last_stamp = AV_NOPTS_VALUE;
    std::optional<std::int64_t> last_key_time;  // take time, 100-ns units

    // The picture pool shared with the encoder thread. `pictures` (every picture made) is the
    // video thread's alone.
    std::mutex pool_lock;
    std::condition_variable pool_signal;
    std::vector<FramePtr> pictures;
    std::size_t pool_limit = k_first_pictures;
    // Bare pointers to frames owned by `pictures`, as in `queued`. That vector may move its
    // FramePtrs when it grows, but the frames themselves stay where they are.
    std::vector<AVFrame*> free_pictures;
    std::deque<AVFrame*> queued;
    bool closing = false;
    std::string encoder_failure;
    platform::process::OwnedThread encoder;

    // Sound, under sound_lock.
    std::mutex sound_lock;
    std::vector<std::int16_t> sound_pending;
    std::int64_t sound_samples_sent = 0;
    FramePtr sound_frame;

    // Atomic because the encoder thread raises `written` while other threads may ask for the
    // counts.
    std::atomic<std::uint64_t> written{0}, dropped{0};
    bool finished = false;

    ~State();
    std::optional<std::string> write_packets(AVCodecContext* codec, AVStream* stream);
    void run_encoder();
    void stop_encoder();
    std::optional<std::string> encode_sound_frame(int samples);
};

TakeWriter::State::~State() {
    // The encoder thread works on this object, so it has to end before the members go.
    stop_encoder();
    if (finished) return;
    if (muxer && file.fd) {
        // Whatever fragments are complete stay playable; the rest is dropped with the muxer.
        std::error_code ignored;
        if (!file.renamed) fs::remove(file.partial, ignored);
    }
}

void TakeWriter::State::stop_encoder() {
    if (!encoder.is_running()) return;
    {
        std::lock_guard guard(pool_lock);
        // Set under the lock: otherwise the encoder thread could test it just before the change
        // and then sleep through the notification.
        closing = true;
    }
    pool_signal.notify_all();
    encoder.join();
}

// Moves all the packets a codec has ready into the muxer. The encoder thread calls it for video
// and write_sound for sound; finish() calls it once more for each.
std::optional<std::string> TakeWriter::State::write_packets(AVCodecContext* codec, AVStream* stream) {
    PacketPtr packet(av_packet_alloc());
    for (;;) {
        int rc = avcodec_receive_packet(codec, packet.get());
        // EAGAIN while the take runs, the end of the stream after finish() has sent a null frame.
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return std::nullopt;
        if (rc < 0) return av_text(rc);
        packet->stream_index = stream->index;
        // A video packet without a duration gets the nominal one, 3000 ticks at 30 pictures a
        // second, since the last picture of a fragment has no successor to measure it by.
        if (codec == video.get() && packet->duration <= 0)
            packet->duration = av_rescale_q(frame_duration_100ns(settings.fps), {1, 10'000'000}, codec->time_base);
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        std::lock_guard guard(mux_lock);
        rc = av_interleaved_write_frame(muxer.get(), packet.get());
        // Passes the muxer's bytes to FragmentFile::write now instead of when the buffer is full,
        // so a finished fragment reaches the file and BoxWatch at once.
        if (rc >= 0) avio_flush(muxer->pb);
        // The errno kept by the callback names the real cause, such as a full disk.
        if (rc < 0) return file.write_error ? std::string(std::strerror(file.write_error)) : av_text(rc);
    }
}

void TakeWriter::State::run_encoder() {
    for (;;) {
        AVFrame* picture = nullptr;
        {
            std::unique_lock guard(pool_lock);
            pool_signal.wait(guard, [&] { return closing || !queued.empty(); });
            // `closing` alone does not end the loop: pictures still queued are encoded first, and
            // the thread leaves when none is left.
            if (queued.empty()) return;
            picture = queued.front();
            queued.pop_front();
        }
        std::optional<std::string> fault;
        // Runs without pool_lock, so encode_frame can go on queueing while a picture is encoded.
        if (int rc = avcodec_send_frame(video.get(), picture); rc < 0) fault = av_text(rc);
        // Counted once the encoder holds the picture: it is then part of the file, while a queued
        // one can still be lost to an encoder failure.
        if (!fault) ++written;
        if (!fault) fault = write_packets(video.get(), video_stream);
        std::lock_guard guard(pool_lock);
        // Given back after a failure too, or the pool would run dry. The first failure is kept, as
        // later ones tend to follow from it, and comes out in the next encode_frame or in
        // finish().
        free_pictures.push_back(picture);
        if (fault && encoder_failure.empty()) encoder_failure = *fault;
    }
}

namespace {

Result<CodecPtr> open_video_codec(const VideoSettings& settings, bool global_header) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return std::unexpected(start_failure("the H.264 encoder libx264 is not available"));
    // Each try starts from a new context, as a failed open cannot simply be repeated on the old
    // one. The flag picks constant quality or average bitrate.
    auto make = [&](bool quality_based) -> std::pair<CodecPtr, int> {
        CodecPtr context(avcodec_alloc_context3(codec));
        context->width = static_cast<int>(settings.width);
        context->height = static_cast<int>(settings.height);
        context->pix_fmt = AV_PIX_FMT_YUV420P;
        context->time_base = k_video_time_base;
        context->framerate = {static_cast<int>(std::max(settings.fps, 1u)), 1};
        // At 30 pictures a second a key frame comes at least every 60 pictures. This counts
        // pictures, not time, so encode_frame also asks for key frames by take time.
        context->gop_size = static_cast<int>(2 * std::max(settings.fps, 1u));
        context->color_range = AVCOL_RANGE_MPEG;
        context->colorspace = AVCOL_SPC_BT709;
        context->color_primaries = AVCOL_PRI_BT709;
        context->color_trc = AVCOL_TRC_BT709;
        context->sample_aspect_ratio = {1, 1};
        if (global_header) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(context->priv_data, "preset", "veryfast", 0);
        av_opt_set(context->priv_data, "profile", "main", 0);
        // Each picture's packet comes out of the encoder as it goes in (no lookahead, no B-frames,
        // threads on slices of one picture rather than on several pictures): on a still screen a
        // picture can be a second apart from the next, and a held-back key frame would keep its
        // fragment off the disk that long. The slices' threads give the encoder the speed to
        // catch up after a stall of a few pictures.
        context->max_b_frames = 0;
        context->thread_count = 0;
        context->thread_type = FF_THREAD_SLICE;
        av_opt_set(context->priv_data, "x264-params", "rc-lookahead=0:sync-lookahead=0:mbtree=0", 0);
        av_opt_set_int(context->priv_data, "forced-idr", 1, 0);
        if (quality_based) {
            av_opt_set_double(context->priv_data, "crf", crf_for_quality(settings.quality), 0);
        } else {
            context->bit_rate = settings.bitrate;
        }
        int rc = avcodec_open2(context.get(), codec, nullptr);
        return {std::move(context), rc};
    };
    auto [context, rc] = make(true);
    // `context` is a structured binding, which a return does not move on its own, hence the
    // std::move.
    if (rc >= 0) return std::move(context);
    logger()->info("capture: the encoder refused quality-based rate control ({}); average bitrate instead",
                   av_text(rc));
    std::tie(context, rc) = make(false);
    if (rc < 0) return std::unexpected(start_failure(av_text(rc)));
    return std::move(context);
}

Result<FramePtr> make_picture(int width, int height) {
    FramePtr picture(av_frame_alloc());
    if (!picture) return std::unexpected(start_failure("out of memory"));
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = width;
    picture->height = height;
    // These tags describe what the converter set up in TakeWriter::open writes, and they match the
    // codec's; all three have to change together.
    picture->color_range = AVCOL_RANGE_MPEG;
    picture->colorspace = AVCOL_SPC_BT709;
    picture->color_primaries = AVCOL_PRI_BT709;
    picture->color_trc = AVCOL_TRC_BT709;
    if (int err = av_frame_get_buffer(picture.get(), 0); err < 0) return std::unexpected(start_failure(av_text(err)));
    return picture;
}

Result<CodecPtr> open_sound_codec(bool global_header) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!codec) return std::unexpected(start_failure("the AAC encoder is not available"));
    CodecPtr context(avcodec_alloc_context3(codec));
    context->sample_fmt = AV_SAMPLE_FMT_FLTP;
    context->sample_rate = k_sound_rate;
    av_channel_layout_default(&context->ch_layout, 2);
    context->bit_rate = k_sound_bitrate;
    // One tick is one sample, so encode_sound_frame can use its running count as the pts.
    context->time_base = {1, k_sound_rate};
    if (global_header) context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(context.get(), codec, nullptr); rc < 0)
        return std::unexpected(start_failure(av_text(rc)));
    return context;
}

}  // namespace

Result<std::unique_ptr<TakeWriter>> TakeWriter::open(const fs::path& path, const VideoSettings& settings,
                                                     bool has_sound) {
    // The libraries' own chatter (encoder statistics at every close) would fill the program's
    // output; their failures come back to us as return codes.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    auto state = std::make_unique<State>();
    state->settings = settings;
    state->file.final_path = path;
    state->file.partial = partial_of(path);
    // A `.partial` left by an earlier take of the same name is overwritten.
    state->file.fd = UniqueFd(::open(state->file.partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!state->file.fd) return std::unexpected(start_failure(std::strerror(errno)));

    const AVOutputFormat* mp4 = av_guess_format("mp4", nullptr, nullptr);
    AVFormatContext* raw = nullptr;
    if (int rc = avformat_alloc_output_context2(&raw, mp4, nullptr, nullptr); rc < 0)
        return std::unexpected(start_failure(av_text(rc)));
    state->muxer.reset(raw);
    constexpr int k_io_buffer = 1 << 16;
    // The callback gets the address of state->file, which stays the same because State lives on
    // the heap and just its unique_ptr moves.
    state->io = make_io(k_io_buffer, 1, &state->file, nullptr, &FragmentFile::write, nullptr);
    if (!state->io) return std::unexpected(start_failure("out of memory"));
    // Keeps the muxer from going back to change bytes already written, which BoxWatch, counting
    // forward, could not follow.
    state->io->seekable = 0;
    state->muxer->pb = state->io.get();
    state->muxer->flags |= AVFMT_FLAG_CUSTOM_IO;

    // Asked before the codecs open, because the flag decides whether their headers go to
    // extradata, from where the stream parameters take them.
    bool global_header = state->muxer->oformat->flags & AVFMT_GLOBALHEADER;
    state->video = VX_TRY(open_video_codec(settings, global_header));
    state->video_stream = avformat_new_stream(state->muxer.get(), nullptr);
    avcodec_parameters_from_context(state->video_stream->codecpar, state->video.get());
    state->video_stream->time_base = k_video_time_base;
    if (has_sound) {
        state->sound = VX_TRY(open_sound_codec(global_header));
        state->sound_stream = avformat_new_stream(state->muxer.get(), nullptr);
        avcodec_parameters_from_context(state->sound_stream->codecpar, state->sound.get());
        state->sound_stream->time_base = state->sound->time_base;
        state->sound_frame.reset(av_frame_alloc());
    }

    Dictionary options;
    // Each video key frame starts a new fragment and the index at the front lists no samples, so
    // the file can be read up to its last whole fragment without a trailer. That index is held
    // back until the first fragment is written.
    options.set("movflags", "+frag_keyframe+empty_moov+default_base_moof+delay_moov");
    const int rc = avformat_write_header(state->muxer.get(), options.get());
    if (rc < 0) return std::unexpected(start_failure(av_text(rc)));

    int width = static_cast<int>(settings.width), height = static_cast<int>(settings.height);
    // The conversion runs on slices of the picture in threads of its own: on one thread it is the
    // video thread's largest part, and on a busy machine that thread's wait for a processor is
    // what costs ticks.
    state->convert.reset(sws_alloc_context());
    if (!state->convert) return std::unexpected(start_failure("the colour converter could not be made"));
    SwsContext* convert = state->convert.get();
    av_opt_set_int(convert, "srcw", width, 0);
    av_opt_set_int(convert, "srch", height, 0);
    av_opt_set_pixel_fmt(convert, "src_format", AV_PIX_FMT_BGR0, 0);
    av_opt_set_int(convert, "dstw", width, 0);
    av_opt_set_int(convert, "dsth", height, 0);
    av_opt_set_pixel_fmt(convert, "dst_format", AV_PIX_FMT_YUV420P, 0);
    // Input and output have the same size: encode_frame has already cropped and scaled, so this
    // step changes just the pixel format.
    av_opt_set_int(convert, "sws_flags", SWS_POINT, 0);
    av_opt_set_int(convert, "threads", 0, 0);  // one per processor
    if (sws_init_context(convert, nullptr, nullptr) < 0)
        return std::unexpected(start_failure("the colour converter could not be made"));
    state->source.reset(av_frame_alloc());
    if (!state->source) return std::unexpected(start_failure("out of memory"));
    // libswscale converts with BT.601 unless told otherwise; the stream is tagged BT.709, limited range.
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Full-range RGB in (1), limited-range YUV out (0); 1 << 16 is 1.0 for contrast and
    // saturation.
    sws_setColorspaceDetails(state->convert.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);

    state->pool_limit = picture_pool_limit(settings);
    for (std::size_t i = 0; i < k_first_pictures; ++i) {
        FramePtr picture = VX_TRY(make_picture(width, height));
        state->free_pictures.push_back(picture.get());
        state->pictures.push_back(std::move(picture));
    }
    // The thread is started when everything it uses is in place. The bare pointer holds because
    // ~State joins the thread before anything goes away.
    State* running = state.get();
    auto encoder = platform::process::OwnedThread::start("vx-rec-encode",
                                                         [running](const std::stop_token&) { running->run_encoder(); });
    if (!encoder) return std::unexpected(start_failure(encoder.error()));
    state->encoder = std::move(*encoder);
    return std::unique_ptr<TakeWriter>(new TakeWriter(std::move(state)));
}

TakeWriter::TakeWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
TakeWriter::~TakeWriter() = default;

std::uint64_t TakeWriter::frames_written() const { return state_->written.load(); }
std::uint64_t TakeWriter::frames_dropped() const { return state_->dropped.load(); }
// A key frame at 5 s (50000000) gives 70000000. Before the first key frame the answer is 0, so one
// is due at once.
std::int64_t TakeWriter::next_key_time_100ns() const {
    return state_->last_key_time ? *state_->last_key_time + k_key_spacing_100ns : 0;
}
bool TakeWriter::has_sound() const { return state_->sound != nullptr; }
const VideoSettings& TakeWriter::settings() const { return state_->settings; }

// The pixels of `frame` are borrowed and not needed after the return. A picture dropped because
// the encoder is behind is counted and still answers success.
Result<void> TakeWriter::encode_frame(const BgraFrame& frame, const FrameGeometry& geometry, std::int64_t time_100ns) {
    auto& s = *state_;
    const auto out_w = static_cast<std::int32_t>(s.settings.width),
               out_h = static_cast<std::int32_t>(s.settings.height);
    auto placement = place_frame(frame.width, frame.height, geometry.crop, geometry.logical_scale, out_w, out_h);
    // Without a placement the call succeeds, takes no picture from the pool and moves neither
    // counter.
    if (!placement) return {};

    AVFrame* picture = nullptr;
    {
        std::lock_guard guard(s.pool_lock);
        // A failure on the encoder thread reaches the caller here, with the next picture.
        if (!s.encoder_failure.empty()) return std::unexpected(continue_failure(s.encoder_failure));
        if (!s.free_pictures.empty()) {
            picture = s.free_pictures.back();
            s.free_pictures.pop_back();
        } else if (s.pictures.size() >= s.pool_limit) {
            // Every picture is queued or being encoded and the pool is at its limit: this one is
            // lost so that the capture need not wait.
            ++s.dropped;
            return {};
        }
    }
    if (!picture) {
        // The encoder is behind: one more picture to wait in its queue. Without the memory for it,
        // the picture is lost as to a busy encoder.
        auto made = make_picture(out_w, out_h);
        if (!made) {
            ++s.dropped;
            return {};
        }
        picture = made->get();
        // Owned by `pictures` from now on; it joins free_pictures when the encoder thread is done
        // with it.
        s.pictures.push_back(std::move(*made));
    }

    const std::uint8_t* crop_origin = frame.pixels + static_cast<std::size_t>(placement->crop_y) * frame.pitch +
                                      static_cast<std::size_t>(placement->crop_x) * 4;
    const std::uint8_t* source = crop_origin;
    int source_pitch = static_cast<int>(frame.pitch);
    // The crop has exactly the output's size, so the captured rows are converted where they are,
    // with no canvas in between.
    bool straight = placement->picture_width == out_w && placement->picture_height == out_h &&
                    placement->crop_width == out_w && placement->crop_height == out_h;
    if (!straight) {
        const std::size_t row = static_cast<std::size_t>(out_w) * 4;
        s.canvas.resize(row * static_cast<std::size_t>(out_h));
        auto dest_w = placement->destination_width(out_w), dest_h = placement->destination_height(out_h);
        // The canvas keeps its content from the call before, so what surrounds the picture is
        // cleared each time. With 1440 pixels at offset 240 in a row of 1920, bytes 0 to 960 and
        // 6720 to 7680 become zero.
        for (std::int32_t r = 0; r < out_h; ++r) {
            std::uint8_t* line = s.canvas.data() + static_cast<std::size_t>(r) * row;
            if (r < placement->offset_y || r >= placement->offset_y + dest_h) {
                std::memset(line, 0, row);
                continue;
            }
            std::memset(line, 0, static_cast<std::size_t>(placement->offset_x) * 4);
            auto after = static_cast<std::size_t>(placement->offset_x + dest_w) * 4;
            std::memset(line + after, 0, row - after);
        }
        std::uint8_t* picture_origin = s.canvas.data() + static_cast<std::size_t>(placement->offset_y) * row;
        // The same size at another place: the rows are copied and nothing is resampled.
        if (dest_w == placement->crop_width && dest_h == placement->crop_height) {
            for (std::int32_t r = 0; r < dest_h; ++r)
                std::memcpy(picture_origin + static_cast<std::size_t>(r) * row +
                                static_cast<std::size_t>(placement->offset_x) * 4,
                            crop_origin + static_cast<std::size_t>(r) * frame.pitch,
                            static_cast<std::size_t>(dest_w) * 4);
        } else {
            auto sw = static_cast<std::uint32_t>(placement->crop_width),
                 sh = static_cast<std::uint32_t>(placement->crop_height);
            auto dw = static_cast<std::uint32_t>(dest_w), dh = static_cast<std::uint32_t>(dest_h);
            // The cache belongs to these four sizes; it is kept from picture to picture and made
            // again when one of them changes.
            if (!s.scaling || !s.scaling->fits(sw, sh, dw, dh)) s.scaling = ScalingCache::make(sw, sh, dw, dh);
            // The bytes from the crop's first pixel to the end of the captured buffer, so that the
            // span does not reach beyond it.
            std::size_t source_bytes = frame.pitch * static_cast<std::size_t>(frame.height) -
                                       static_cast<std::size_t>(crop_origin - frame.pixels);
            area_average_resample(
                *s.scaling, std::span(crop_origin, source_bytes), frame.pitch,
                std::span(picture_origin, s.canvas.size() - static_cast<std::size_t>(picture_origin - s.canvas.data())),
                row, static_cast<std::size_t>(placement->offset_x));
        }
        source = s.canvas.data();
        source_pitch = static_cast<int>(row);
    }
    // The captured pixels are lent to the converter, not copied: a reference that frees nothing.
    AVFrame* lent = s.source.get();
    lent->format = AV_PIX_FMT_BGR0;
    lent->width = out_w;
    lent->height = out_h;
    lent->data[0] = const_cast<std::uint8_t*>(source);
    lent->linesize[0] = source_pitch;
    // sws_scale_frame takes a reference to its source, and for a frame without a buffer that would
    // mean a copy. The callback frees nothing because the pixels belong to the caller or to the
    // canvas.
    lent->buf[0] = av_buffer_create(
        lent->data[0], static_cast<std::size_t>(source_pitch) * static_cast<std::size_t>(out_h),
        [](void*, std::uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
    int converted = lent->buf[0] ? sws_scale_frame(s.convert.get(), picture, lent) : AVERROR(ENOMEM);
    // This also clears the frame's fields, which is why they are all set again for each picture.
    av_frame_unref(lent);
    if (converted < 0) {
        std::lock_guard guard(s.pool_lock);
        // The picture was not queued, so the encoder thread will not give it back; without this
        // the pool would lose it for good.
        s.free_pictures.push_back(picture);
        return std::unexpected(continue_failure(av_text(converted)));
    }

    // Stamps must rise strictly; two take times closer than the time base's step are kept apart.
    std::int64_t stamp = av_rescale_q(time_100ns, {1, 10'000'000}, k_video_time_base);
    // A tick is about 111 units of 100 ns: take times 1000 and 1050 both come to 9, and the second
    // is moved to 10.
    if (s.last_stamp != AV_NOPTS_VALUE && stamp <= s.last_stamp) stamp = s.last_stamp + 1;
    s.last_stamp = stamp;
    picture->pts = stamp;
    // Dropped pictures have returned above, so a key frame that is due falls to the next picture
    // that really is queued.
    bool key = !s.last_key_time || time_100ns >= *s.last_key_time + k_key_spacing_100ns;
    // Set for each picture, as one from the pool still has the type of its last turn.
    picture->pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (key) s.last_key_time = time_100ns;
    {
        std::lock_guard guard(s.pool_lock);
        s.queued.push_back(picture);
    }
    s.pool_signal.notify_one();
    return {};
}

std::optional<std::string> TakeWriter::State::encode_sound_frame(int samples) {
    // The caller holds sound_lock. `samples` counts one channel, so twice as many values leave
    // sound_pending.
    AVFrame* frame = sound_frame.get();
    // The codec may still refer to the last buffer, so the frame gets a new one.
    av_frame_unref(frame);
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = k_sound_rate;
    av_channel_layout_default(&frame->ch_layout, 2);
    frame->nb_samples = samples;
    if (int rc = av_frame_get_buffer(frame, 0); rc < 0) return av_text(rc);
    auto* left = reinterpret_cast<float*>(frame->data[0]);
    auto* right = reinterpret_cast<float*>(frame->data[1]);
    for (int i = 0; i < samples; ++i) {
        left[i] = static_cast<float>(sound_pending[std::size_t{2} * static_cast<std::size_t>(i)]) / 32768.0f;
        right[i] = static_cast<float>(sound_pending[(std::size_t{2} * static_cast<std::size_t>(i)) + 1]) / 32768.0f;
    }
    sound_pending.erase(sound_pending.begin(), sound_pending.begin() + (std::ptrdiff_t{2} * samples));
    // The stamp counts samples sent, not the time of the call: a pause without samples does not
    // show in the sound, and what follows it moves earlier.
    frame->pts = sound_samples_sent;
    sound_samples_sent += samples;
    if (int rc = avcodec_send_frame(sound.get(), frame); rc < 0) return av_text(rc);
    return write_packets(sound.get(), sound_stream);
}

Result<void> TakeWriter::write_sound(std::span<const std::int16_t> samples) {
    auto& s = *state_;
    // A take without sound accepts samples and ignores them.
    if (!s.sound) return {};
    std::lock_guard guard(s.sound_lock);
    s.sound_pending.insert(s.sound_pending.end(), samples.begin(), samples.end());
    const int frame_size = s.sound->frame_size > 0 ? s.sound->frame_size : 1024;
    // With frames of 1024 samples, 2048 values make one: 4800 stereo samples give four frames and
    // leave 704 for the next call or for finish().
    while (s.sound_pending.size() >= std::size_t{2} * static_cast<std::size_t>(frame_size)) {
        if (auto fault = s.encode_sound_frame(frame_size)) return std::unexpected(continue_failure(*fault));
    }
    return {};
}

FinishOutcome TakeWriter::finish() {
    auto& s = *state_;
    FinishOutcome outcome;
    // Comes first: it lets the thread encode what is queued, and after the join this thread alone
    // uses the video codec.
    s.stop_encoder();
    std::optional<std::string> fault;
    {
        std::lock_guard guard(s.pool_lock);
        if (!s.encoder_failure.empty()) fault = s.encoder_failure;
    }
    if (!fault) {
        // A null frame says that no more pictures come; write_packets then takes out whatever the
        // codec still holds.
        avcodec_send_frame(s.video.get(), nullptr);
        fault = s.write_packets(s.video.get(), s.video_stream);
    }
    if (!fault && s.sound) {
        std::lock_guard guard(s.sound_lock);
        // The last frame may be shorter than the codec's frame size.
        if (!s.sound_pending.empty()) fault = s.encode_sound_frame(static_cast<int>(s.sound_pending.size() / 2));
        if (!fault) {
            avcodec_send_frame(s.sound.get(), nullptr);
            fault = s.write_packets(s.sound.get(), s.sound_stream);
        }
    }
    if (!fault) {
        std::lock_guard guard(s.mux_lock);
        if (int rc = av_write_trailer(s.muxer.get()); rc < 0) fault = av_text(rc);
        avio_flush(s.muxer->pb);
        // The flush returns nothing, so a write that fails in it shows only in write_error.
        if (!fault && s.file.write_error) fault = std::strerror(s.file.write_error);
    }
    if (!fault && ::fsync(s.file.fd.get()) != 0) fault = std::strerror(errno);
    s.file.fd.reset();
    // From here on ~State leaves the files alone, and the steps below remove or rename them.
    s.finished = true;

    std::error_code error;
    if (fault) {
        // The fragments already under the final name still play; a file that never got that far
        // is not worth keeping.
        if (!s.file.renamed) fs::remove(s.file.partial, error);
        outcome.failure = finish_failure(*fault);
        outcome.playable = s.file.renamed;
        return outcome;
    }
    // publish() normally did this during the take; this is one more try after a rename that
    // failed.
    if (!s.file.renamed) {
        if (::renameat2(AT_FDCWD, s.file.partial.c_str(), AT_FDCWD, s.file.final_path.c_str(), RENAME_NOREPLACE) != 0)
            error = std::error_code(errno, std::generic_category());
        if (error) {
            fs::remove(s.file.partial, error);
            outcome.failure = finish_failure(error.message());
            return outcome;
        }
        s.file.renamed = true;
    }
    // The fragmented file now has the final name, so if a step below fails the take still plays,
    // and the outcome holds both a failure and `playable`.
    outcome.playable = true;
    // The `.partial` name has been free since the rename and serves again for the copy.
    if (auto copy_fault = copy_to_plain_mp4(s.file.final_path, s.file.partial)) {
        fs::remove(s.file.partial, error);
        outcome.failure = finish_failure(*copy_fault);
        return outcome;
    }
    // The copy has to be on the disk before it replaces the fragmented file, or a crash could
    // leave the final name on an incomplete one.
    if (!sync_file(s.file.partial)) {
        fs::remove(s.file.partial, error);
        outcome.failure = finish_failure(std::strerror(errno));
        return outcome;
    }
    // Replaces the take's own fragmented file in one step, hence a plain rename here and not
    // RENAME_NOREPLACE.
    fs::rename(s.file.partial, s.file.final_path, error);
    if (error) {
        fs::remove(s.file.partial, error);
        outcome.failure = finish_failure(error.message());
        return outcome;
    }
    sync_folder(s.file.final_path.parent_path());
    return outcome;
}

}  // namespace vx::platform::encode
