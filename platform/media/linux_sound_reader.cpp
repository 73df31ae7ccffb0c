// The sound reader over FFmpeg: the `mov` demuxer forced (MP4 and QuickTime alike, no probing) over an
// I/O context that reads our descriptor with pread, edit lists ignored and priming kept, since the
// caller places every sample itself; libswresample converts to 16 kHz mono with the channels' mean.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <spdlog/spdlog.h>

#include "common/log/log.hpp"
#include "platform/media/sound_reader.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "platform/encode/ffmpeg_owned.hpp"

namespace vx::platform::media {

namespace {

using encode::CodecPtr;
using encode::FramePtr;
using encode::InputPtr;
using encode::IoPtr;
using encode::PacketPtr;
using encode::SwrPtr;

constexpr int k_io_buffer = 64 * 1024;
constexpr int k_rate = 16000;
constexpr AVRational k_hundred_ns{1, 10'000'000};

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return std::string(text) + " (" + std::to_string(code) + ")";
}

// Where one demuxer reads: its own position over the shared descriptor.
struct Cursor {
    // Shared ownership keeps the descriptor open for as long as any demuxer may still read through
    // it.
    std::shared_ptr<const UniqueFd> fd;
    std::int64_t position = 0;
};

// FFmpeg's read callback. A short read is fine, as FFmpeg asks again from the advanced position,
// but end of file has to be reported as AVERROR_EOF because the callback must not return 0.
int read_at(void* opaque, std::uint8_t* into, int length) {
    auto& cursor = *static_cast<Cursor*>(opaque);
    for (;;) {
        auto got = ::pread(cursor.fd->get(), into, static_cast<std::size_t>(length), cursor.position);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return AVERROR(errno);
        if (got == 0) return AVERROR_EOF;
        cursor.position += got;
        return static_cast<int>(got);
    }
}

// FFmpeg's seek callback, which moves only the cursor. In a file of 1000 bytes, SEEK_END with -100
// sets the position to 900, while SEEK_SET with -1 is refused and leaves the position as it was. A
// target past the end is accepted; the next read then reports end of file.
std::int64_t seek_to(void* opaque, std::int64_t offset, int whence) {
    auto& cursor = *static_cast<Cursor*>(opaque);
    struct stat facts{};
    if (::fstat(cursor.fd->get(), &facts) != 0) return AVERROR(errno);
    // AVSEEK_FORCE is a flag that may be combined with the mode, so it is masked out before
    // comparing. AVSEEK_SIZE only asks for the size and must not move the position.
    switch (whence & ~AVSEEK_FORCE) {
        case AVSEEK_SIZE: return facts.st_size;
        case SEEK_SET: break;
        case SEEK_CUR: offset += cursor.position; break;
        case SEEK_END: offset += facts.st_size; break;
        default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    cursor.position = offset;
    return offset;
}

// One demuxer over the descriptor. The I/O context is freed after the format context that uses it.
struct Demuxer {
    // On the heap because the I/O context holds its raw address, which has to stay the same when
    // the Demuxer is moved. Declared first, it is destroyed last.
    std::unique_ptr<Cursor> cursor;
    IoPtr io;
    InputPtr format;
};

MediaResult<Demuxer> open_demuxer(std::shared_ptr<const UniqueFd> fd) {
    Demuxer demuxer;
    demuxer.cursor = std::make_unique<Cursor>(Cursor{std::move(fd), 0});
    demuxer.io = encode::make_io(k_io_buffer, 0, demuxer.cursor.get(), read_at, nullptr, seek_to);
    if (!demuxer.io) return std::unexpected(av_text(AVERROR(ENOMEM)));
    AVFormatContext* format = avformat_alloc_context();
    if (!format) return std::unexpected(av_text(AVERROR(ENOMEM)));
    format->pb = demuxer.io.get();
    // Tells avformat that the I/O context belongs to us, so closing the input does not free what
    // the IoPtr frees.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    encode::Dictionary options;
    options.set("ignore_editlist", "1");
    // On failure avformat_open_input frees the context itself.
    const int rc = avformat_open_input(&format, nullptr, av_find_input_format("mov"), options.get());
    if (rc < 0) return std::unexpected(av_text(rc));
    // Ownership is taken only now: before a successful open, the raw pointer may already have been
    // freed and cleared by the failed call.
    demuxer.format.reset(format);
    return demuxer;
}

// A decoder's answer that only says the data it was given would not decode. Besides "try again",
// "no more", "out of memory" and "not set up", the decoding calls answer with whatever their codec
// reports for a damaged packet (the AAC decoder has codes of its own), so only those four stop the
// stream; the rest cost the packet they came from.
bool is_damage(int code) {
    return code < 0 && code != AVERROR(EAGAIN) && code != AVERROR_EOF && code != AVERROR(ENOMEM) &&
           code != AVERROR(EINVAL);
}

// Maps sound track numbers to container stream indexes. For streams video, sound, sound the result
// is {1, 2}, so track 1 is stream 2.
std::vector<int> sound_streams(const AVFormatContext& format) {
    std::vector<int> found;
    for (unsigned i = 0; i < format.nb_streams; ++i)
        if (format.streams[i]->codecpar->codec_type == AVMEDIA_TYPE_AUDIO) found.push_back(static_cast<int>(i));
    return found;
}

// One track's pull pipeline: packets from its own demuxer go to the decoder, frames from the
// decoder go through the resampler, and read() hands out what emerges. Owning the whole chain lets
// tracks be read in any order without disturbing each other.
class FfmpegTrack final : public SoundTrack {
public:
    // Builds the chain in dependency order. An early return destroys the half-built track, and the
    // unique_ptr members release whatever was already set up.
    static MediaResult<std::unique_ptr<SoundTrack>> open(std::shared_ptr<const UniqueFd> fd, std::size_t index,
                                                         bool convert) {
        auto track = std::unique_ptr<FfmpegTrack>(new FfmpegTrack());
        auto demuxer = open_demuxer(std::move(fd));
        if (!demuxer) return std::unexpected(demuxer.error());
        track->demuxer_ = std::move(*demuxer);
        auto& format = *track->demuxer_.format;
        auto streams = sound_streams(format);
        if (index >= streams.size()) return std::unexpected(av_text(AVERROR_STREAM_NOT_FOUND));
        track->stream_ = streams[index];
        // Packets of the other streams are dropped inside the demuxer, which spares reading data
        // nobody will decode.
        for (unsigned i = 0; i < format.nb_streams; ++i)
            format.streams[i]->discard = static_cast<int>(i) == track->stream_ ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        const AVStream& stream = *format.streams[track->stream_];
        track->time_base_ = stream.time_base;

        const AVCodec* codec = avcodec_find_decoder(stream.codecpar->codec_id);
        if (!codec) return std::unexpected(av_text(AVERROR_DECODER_NOT_FOUND));
        track->codec_.reset(avcodec_alloc_context3(codec));
        if (!track->codec_) return std::unexpected(av_text(AVERROR(ENOMEM)));
        if (int rc = avcodec_parameters_to_context(track->codec_.get(), stream.codecpar); rc < 0)
            return std::unexpected(av_text(rc));
        // Decoder settings belong between copying the stream's parameters and avcodec_open2, which
        // acts on them.
        track->codec_->pkt_timebase = stream.time_base;
        // Priming samples stay in the output: the caller's edit handling removes them.
        track->codec_->flags2 |= AV_CODEC_FLAG2_SKIP_MANUAL;
        if (int rc = avcodec_open2(track->codec_.get(), codec, nullptr); rc < 0) return std::unexpected(av_text(rc));
        // Comes after avcodec_open2 because it reads the channel layout, rate and sample format
        // from the opened decoder.
        if (auto set = track->set_up_conversion(convert); !set) return std::unexpected(set.error());
        return track;
    }

    std::uint32_t rate() const override { return rate_; }
    std::uint32_t channels() const override { return channels_; }

    // Asks the decoder for a frame first and feeds it a packet only when it answers EAGAIN, since
    // one packet may yield several frames or none. Once finished_ is set, a further call skips the
    // loop and returns another end-of-stream piece.
    MediaResult<SoundPiece> read() override {
        SoundPiece piece;
        while (!finished_) {
            int rc = avcodec_receive_frame(codec_.get(), frame_.get());
            if (rc == 0) {
                if (auto converted = convert_frame(piece); !converted) return std::unexpected(converted.error());
                av_frame_unref(frame_.get());
                // The resampler may keep a whole short frame to fill its filter. The loop then
                // goes on with the same piece, so no empty piece is returned midway.
                if (piece.has_samples) return piece;
                continue;
            }
            if (rc == AVERROR_EOF) {
                finished_ = true;
                break;
            }
            if (is_damage(rc)) {
                warn_damaged(rc);
                continue;
            }
            if (rc != AVERROR(EAGAIN)) return std::unexpected(av_text(rc));
            if (auto fed = feed_decoder(); !fed) return std::unexpected(fed.error());
        }
        // What the resampler still holds comes out without a time: it follows the stream's end.
        drain_resampler(piece);
        // This last piece can carry samples as well, so a caller has to use them before stopping
        // on end_of_stream.
        piece.end_of_stream = true;
        return piece;
    }

private:
    FfmpegTrack() = default;

    MediaResult<void> set_up_conversion(bool convert) {
        AVChannelLayout in_layout{};
        // A decoder that does not know its layout yet is taken as mono, and below a missing rate
        // is taken as 16000.
        if (codec_->ch_layout.nb_channels > 0) {
            av_channel_layout_copy(&in_layout, &codec_->ch_layout);
        } else {
            av_channel_layout_default(&in_layout, 1);
        }
        int in_channels = in_layout.nb_channels;
        int in_rate = codec_->sample_rate > 0 ? codec_->sample_rate : k_rate;
        // The codec's own values are stored first, so they already hold if the mono conversion is
        // declined or cannot be set up; only its success replaces them.
        rate_ = static_cast<std::uint32_t>(in_rate);
        channels_ = static_cast<std::uint32_t>(in_channels);
        in_rate_ = in_rate;
        if (convert && make_resampler(in_layout, in_rate, true)) {
            rate_ = k_rate;
            channels_ = 1;
        } else if (!make_resampler(in_layout, in_rate, false)) {
            av_channel_layout_uninit(&in_layout);
            return std::unexpected(av_text(AVERROR(EINVAL)));
        }
        // A layout can own allocated memory, so each way out of this method has to release it.
        av_channel_layout_uninit(&in_layout);
        return {};
    }

    // To mono at 16 kHz with every channel weighted 1/n, or only to interleaved float at the codec's
    // own rate and channels. Whether the context could be set up.
    bool make_resampler(const AVChannelLayout& in_layout, int in_rate, bool to_mono) {
        AVChannelLayout out_layout{};
        if (to_mono) {
            av_channel_layout_default(&out_layout, 1);
        } else {
            av_channel_layout_copy(&out_layout, &in_layout);
        }
        SwrContext* raw = nullptr;
        // This FFmpeg's signature lacks the const; the layout is only read.
        int rc = swr_alloc_set_opts2(&raw, &out_layout, AV_SAMPLE_FMT_FLT, to_mono ? k_rate : in_rate,
                                     const_cast<AVChannelLayout*>(&in_layout), codec_->sample_fmt, in_rate, 0, nullptr);
        av_channel_layout_uninit(&out_layout);
        SwrPtr swr(raw);
        if (rc < 0 || !swr) return false;
        // The weights must be set between allocation and swr_init. Stereo gets 0.5 and 0.5, six
        // channels get 1/6 each; without this, swresample would apply its own downmix weights,
        // which are not a plain mean.
        if (to_mono) {
            std::vector<double> mean(static_cast<std::size_t>(in_layout.nb_channels),
                                     1.0 / static_cast<double>(in_layout.nb_channels));
            if (swr_set_matrix(swr.get(), mean.data(), in_layout.nb_channels) < 0) return false;
        }
        if (swr_init(swr.get()) < 0) return false;
        // Stored only after every step succeeded, so a failed mono attempt leaves no
        // half-configured context behind for the second attempt.
        swr_ = std::move(swr);
        return true;
    }

    // Reads on until one packet of our stream has been accepted or the file ends. Damaged packets
    // are passed over here, so they do not end the stream.
    MediaResult<void> feed_decoder() {
        for (;;) {
            int rc = av_read_frame(demuxer_.format.get(), packet_.get());
            if (rc == AVERROR_EOF) {
                // A null packet switches the decoder to draining: it gives out the frames it still
                // holds and then answers AVERROR_EOF, which is what ends read().
                avcodec_send_packet(codec_.get(), nullptr);
                return {};
            }
            if (rc < 0) return std::unexpected(av_text(rc));
            // Has to be noted before av_packet_unref, which resets the packet's fields.
            bool ours = packet_->stream_index == stream_;
            int sent = ours ? avcodec_send_packet(codec_.get(), packet_.get()) : 0;
            av_packet_unref(packet_.get());
            if (!ours) continue;
            if (is_damage(sent)) {
                warn_damaged(sent);
                continue;
            }
            if (sent < 0 && sent != AVERROR(EAGAIN)) return std::unexpected(av_text(sent));
            return {};
        }
    }

    MediaResult<void> convert_frame(SoundPiece& piece) {
        // The resampler holds back a few samples for its filter: what comes out first is that much
        // older than the frame going in.
        auto when = frame_->best_effort_timestamp;
        // The delay is requested in 1/10,000,000 s, the same unit as the rescaled time, and before
        // swr_convert changes it. With a time base of 1/48000, timestamp 48000 becomes 10,000,000;
        // 16 input samples still held at 48 kHz take off about 3,333. A time already set by a
        // frame that gave no samples is kept, because that frame's samples come out first.
        if (when != AV_NOPTS_VALUE && !piece.time)
            piece.time = av_rescale_q(when, time_base_, k_hundred_ns) - swr_get_delay(swr_.get(), 10'000'000);
        // An upper bound, so the vector is grown to it and cut back to the real count afterwards.
        // Counts are per channel: 1024 stereo samples need 2048 floats.
        int room = swr_get_out_samples(swr_.get(), frame_->nb_samples);
        if (room < 0) return std::unexpected(av_text(room));
        auto at = piece.interleaved.size();
        piece.interleaved.resize(at + static_cast<std::size_t>(room) * channels_);
        auto* out = reinterpret_cast<std::uint8_t*>(piece.interleaved.data() + at);
        // The output is interleaved, so a single plane pointer is enough; extended_data also
        // covers planar input with more channels than the frame's fixed data array holds.
        int got = swr_convert(swr_.get(), &out, room, const_cast<const std::uint8_t**>(frame_->extended_data),
                              frame_->nb_samples);
        if (got < 0) return std::unexpected(av_text(got));
        piece.interleaved.resize(at + static_cast<std::size_t>(got) * channels_);
        piece.has_samples = got > 0;
        return {};
    }

    // Null input makes the resampler flush its held samples. The piece has no samples when the
    // loop ends, so this writes from the start instead of appending; a failed flush leaves it
    // empty.
    void drain_resampler(SoundPiece& piece) {
        int room = swr_get_out_samples(swr_.get(), 0);
        if (room <= 0) return;
        piece.interleaved.resize(static_cast<std::size_t>(room) * channels_);
        auto* out = reinterpret_cast<std::uint8_t*>(piece.interleaved.data());
        int got = swr_convert(swr_.get(), &out, room, nullptr, 0);
        piece.interleaved.resize(static_cast<std::size_t>(std::max(got, 0)) * channels_);
        piece.has_samples = got > 0;
        // A last frame that gave no samples may have left a time here.
        piece.time.reset();
    }

    // Logs only the first damaged packet of a track, so a badly broken file does not flood the
    // log.
    void warn_damaged(int code) {
        if (warned_) return;
        warned_ = true;
        log::get("vestrolux_lib::transcribe::windows")
            ->warn("transcribe: a damaged packet of stream {} was skipped ({})", stream_, av_text(code));
    }

    Demuxer demuxer_;
    CodecPtr codec_;
    SwrPtr swr_;
    FramePtr frame_{av_frame_alloc()};
    PacketPtr packet_{av_packet_alloc()};
    AVRational time_base_{1, 1};
    int stream_ = 0;
    int in_rate_ = 0;
    std::uint32_t rate_ = k_rate;
    std::uint32_t channels_ = 1;
    bool finished_ = false;
    bool warned_ = false;
};

// Holds only the descriptor and the facts found at opening. Each open_track call builds a new
// demuxer over the shared descriptor, so a track stays usable after this object is gone.
class FfmpegFile final : public SoundFile {
public:
    FfmpegFile(std::shared_ptr<const UniqueFd> fd, std::size_t tracks, std::uint64_t total_ms)
        : fd_(std::move(fd)), tracks_(tracks), total_ms_(total_ms) {}
    std::size_t track_count() const override { return tracks_; }
    std::uint64_t total_ms() const override { return total_ms_; }
    MediaResult<std::unique_ptr<SoundTrack>> open_track(std::size_t index, bool convert) override {
        return FfmpegTrack::open(fd_, index, convert);
    }

private:
    std::shared_ptr<const UniqueFd> fd_;
    std::size_t tracks_;
    std::uint64_t total_ms_;
};

}  // namespace

MediaResult<std::unique_ptr<SoundFile>> open_sound_file(std::shared_ptr<const UniqueFd> fd) {
    // This demuxer serves only to count tracks and read the duration, and is closed on return. It
    // gets a copy of the pointer because the file object needs the descriptor too.
    auto demuxer = open_demuxer(fd);
    if (!demuxer) return std::unexpected(demuxer.error());
    const auto& format = *demuxer->format;
    std::uint64_t total_ms = 0;
    // FFmpeg counts the duration in microseconds, so dividing by 1000 gives milliseconds, rounded
    // down: 2,500,900 becomes 2500.
    if (format.duration != AV_NOPTS_VALUE && format.duration > 0)
        total_ms = static_cast<std::uint64_t>(format.duration) / (AV_TIME_BASE / 1000);
    return std::make_unique<FfmpegFile>(std::move(fd), sound_streams(format).size(), total_ms);
}

}  // namespace vx::platform::media
