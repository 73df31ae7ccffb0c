/*
 * Turns encoded pictures and raw sound into one finished MP4 or WebM. `open` sets up the muxer,
 * its file callbacks and the streams, but the container header waits for the first `add_video`,
 * which brings the decoder configuration. `add_sound` passes samples through an optional converter
 * into a queue, from which whole frames are encoded; packets that come out before the header
 * exists are held and written right after it. `finish` empties the converter, queue and encoder in
 * that order, then writes the trailer. The public calls share one mutex, and a failure recorded by
 * `fail` closes the writer to further calls.
 */
#include "platform/encode/media_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <vector>

#include <fmt/format.h>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/opt.h>
}

#include "platform/encode/ffmpeg_owned.hpp"

namespace vx::platform::encode {
namespace {

// Picture times are counted in these ticks before being rescaled to the stream's own base: 0.04 s
// becomes 3600.
constexpr AVRational kVideoTimeBase{1, 90'000};
constexpr int kIoBufferBytes = 256 * 1024;
// Opus is coded at 48 kHz whatever the track's rate.
constexpr int kOpusRate = 48'000;

CommandFailure write_failure(std::string_view detail) {
    return failure(FailureKind::capture, fmt::format("the export's file could not be written: {}", detail));
}
CommandFailure sound_failure(std::string_view detail) {
    return failure(FailureKind::capture, fmt::format("the export's sound could not be encoded: {}", detail));
}

// Positioned reads and writes over the file, each context with its own place in it: the muxer's, and
// the reader the MP4's muxer opens to move its data behind the index it writes at the front.
struct FilePlace {
    int fd = -1;
    // The position is kept here and not in the descriptor, so a reader and the writer sharing one
    // `fd` do not move each other.
    std::int64_t at = 0;
    std::int64_t* size = nullptr;  // the file's length, shared by every place over it

    // Loops because `pwrite` may take fewer bytes than asked; the muxer is told of success only
    // once all `length` bytes are placed. A result of 0 is reported as `EIO`, since retrying it
    // could loop forever.
    static int write(void* opaque, std::uint8_t* data, int length) {
        auto& place = *static_cast<FilePlace*>(opaque);
        for (int done = 0; done < length;) {
            const auto n = ::pwrite(place.fd, data + done, static_cast<std::size_t>(length - done), place.at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return AVERROR(n < 0 && errno != 0 ? errno : EIO);
            done += static_cast<int>(n);
            place.at += n;
        }
        *place.size = std::max(*place.size, place.at);
        // The size above only grows: rewriting 8 bytes at offset 40 of a 1000-byte file leaves it
        // at 1000, which matters because muxers seek back to patch earlier fields.
        return length;
    }
    // A short read is fine here, so one successful `pread` is enough. The end of the file must be
    // given as `AVERROR_EOF`, not as 0.
    static int read(void* opaque, std::uint8_t* data, int length) {
        auto& place = *static_cast<FilePlace*>(opaque);
        for (;;) {
            const auto n = ::pread(place.fd, data, static_cast<std::size_t>(length), place.at);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return AVERROR(errno);
            if (n == 0) return AVERROR_EOF;
            place.at += n;
            return static_cast<int>(n);
        }
    }
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
        auto& place = *static_cast<FilePlace*>(opaque);
        // `AVSEEK_FORCE` is a flag that may be mixed into `whence`, so it is masked off before the
        // comparison. `AVSEEK_SIZE` is a question, not a move: it answers the length and leaves
        // `at` alone.
        switch (whence & ~AVSEEK_FORCE) {
            case AVSEEK_SIZE: return *place.size;
            case SEEK_SET: place.at = offset; break;
            case SEEK_CUR: place.at += offset; break;
            case SEEK_END: place.at = *place.size + offset; break;
            default: return AVERROR(EINVAL);
        }
        return place.at;
    }
};

// The context keeps the address of `place`, so the place must outlive it and must not be moved.
// Marking it seekable lets the muxer go back to fill in lengths and indexes.
IoPtr io_over(FilePlace& place, bool writing) {
    auto io = make_io(kIoBufferBytes, writing ? 1 : 0, &place, writing ? nullptr : &FilePlace::read,
                      writing ? &FilePlace::write : nullptr, &FilePlace::seek);
    if (io) io->seekable = AVIO_SEEKABLE_NORMAL;
    return io;
}

}  // namespace

// Members are destroyed in reverse order, so the muxer goes before the contexts it writes and
// reads through, and those before their places, the size and the file. The state must also stay at
// one address: `place.size` and the muxer's `opaque` point into it.
struct MediaWriter::State {
    std::mutex mutex;
    MediaWriterOptions options;
    UniqueFd file;
    std::int64_t size = 0;
    FilePlace place;
    // A list, because each context points at the `FilePlace` beside it and the entries must not
    // move when another is added or removed.
    std::list<std::pair<FilePlace, IoPtr>> readers;  // opened by the muxer itself
    IoPtr io;
    OutputPtr muxer;
    AVStream* video = nullptr;
    AVStream* sound = nullptr;
    bool header_written = false;
    bool finished = false;
    bool failed = false;
    std::vector<PacketPtr> early_sound;  // encoded before the header could be written, in the encoder's time

    CodecPtr encoder;
    SwrPtr convert;  // to the encoder's rate and sample layout, when they differ from the track's
    // Holds samples already in the encoder's format and rate, waiting until there are enough for a
    // frame.
    std::unique_ptr<AVAudioFifo, decltype(&av_audio_fifo_free)> fifo{nullptr, &av_audio_fifo_free};
    FramePtr frame{av_frame_alloc()};
    PacketPtr packet{av_packet_alloc()};
    // Counted at the track's rate, while `samples_encoded` below counts at the encoder's. For a
    // 44.1 kHz track in a WebM, 441 samples taken correspond to about 480 encoded.
    std::uint64_t samples_taken = 0;
    std::int64_t samples_encoded = 0;

    Result<void> open_sound();
    Result<void> write_header(std::string_view config_record);
    Result<void> write(AVPacket* packet);
    Result<void> encode_sound(bool last);
    Result<void> drain_encoder();
    // Used for failures that leave the output or the encoder in an unknown state. The flag is not
    // cleared again, so later `add_video`, `add_sound` and `finish` calls are refused.
    std::unexpected<CommandFailure> fail(CommandFailure why) {
        failed = true;
        return std::unexpected(std::move(why));
    }
};

// Called while the file is being opened, before the header, because the muxer must know all its
// streams by then. The encoder is opened first, so that the stream can copy the parameters that
// opening fills in.
Result<void> MediaWriter::State::open_sound() {
    const bool mp4 = options.video == StreamCodec::h264;
    const AVCodec* codec = mp4 ? avcodec_find_encoder(AV_CODEC_ID_AAC) : avcodec_find_encoder_by_name("libopus");
    if (!codec) return std::unexpected(sound_failure(mp4 ? "no AAC encoder" : "no Opus encoder"));
    encoder.reset(avcodec_alloc_context3(codec));
    if (!encoder) return std::unexpected(sound_failure("out of memory"));
    auto& c = *encoder;
    // AAC takes the mix as it is; libopus takes interleaved samples at 48 kHz.
    c.sample_fmt = mp4 ? AV_SAMPLE_FMT_FLTP : AV_SAMPLE_FMT_FLT;
    c.sample_rate = mp4 ? options.sound_rate : kOpusRate;
    av_channel_layout_default(&c.ch_layout, options.sound_channels);
    c.bit_rate = mp4 ? kMp4SoundBitrate : kWebmSoundBitrate;
    c.time_base = {1, c.sample_rate};
    // Some containers keep the codec's setup in their header and not in the packets. The encoder
    // has to be told before it is opened.
    if (muxer->oformat->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Dictionary settings;
    if (!mp4) settings.set("frame_duration", "20");
    if (int rc = avcodec_open2(&c, codec, settings.get()); rc < 0)
        return std::unexpected(sound_failure(av_error_text(rc)));
    // AAC was given planar floats at the track's rate, so an MP4 needs no converter. Opus was
    // given interleaved floats, so a WebM gets one even when its track is already at 48 kHz.
    if (c.sample_fmt != AV_SAMPLE_FMT_FLTP || c.sample_rate != options.sound_rate) {
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, options.sound_channels);
        SwrContext* raw = nullptr;
        int rc = swr_alloc_set_opts2(&raw, &c.ch_layout, c.sample_fmt, c.sample_rate, &layout, AV_SAMPLE_FMT_FLTP,
                                     options.sound_rate, 0, nullptr);
        convert.reset(raw);
        if (rc >= 0) rc = swr_init(convert.get());
        if (rc < 0) return std::unexpected(sound_failure(av_error_text(rc)));
    }
    // Only a starting capacity, 4096 samples for a frame size of 1024; the queue grows when a
    // larger block is written.
    fifo.reset(av_audio_fifo_alloc(c.sample_fmt, options.sound_channels, std::max(c.frame_size, 1024) * 4));
    if (!fifo || !frame || !packet) return std::unexpected(sound_failure("out of memory"));
    sound = avformat_new_stream(muxer.get(), nullptr);
    if (!sound) return std::unexpected(sound_failure("out of memory"));
    avcodec_parameters_from_context(sound->codecpar, &c);
    sound->time_base = c.time_base;
    return {};
}

// Runs once, from the first `add_video`, so only that call's configuration record is used. Writing
// the header may replace the streams' time bases, so packet times can be converted only after it.
Result<void> MediaWriter::State::write_header(std::string_view config_record) {
    auto* par = video->codecpar;
    if (!config_record.empty()) {
        // The muxer's stream takes ownership and frees this, so it must come from libav's
        // allocator. The zeroed padding is required by libav, whose parsers may read past the end,
        // and is not counted in `extradata_size`.
        par->extradata = static_cast<std::uint8_t*>(av_mallocz(config_record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!par->extradata) return fail(write_failure("out of memory"));
        std::memcpy(par->extradata, config_record.data(), config_record.size());
        par->extradata_size = static_cast<int>(config_record.size());
    }
    Dictionary settings;
    // The index goes to the front once the file is whole, so a player opens it without reading to its
    // end.
    if (options.video == StreamCodec::h264) settings.set("movflags", "+faststart");
    if (int rc = avformat_write_header(muxer.get(), settings.get()); rc < 0)
        return fail(write_failure(av_error_text(rc)));
    header_written = true;
    // These were stamped in the encoder's time base and already carry the sound stream's index.
    // They go out before the first picture's packet, in the order they were encoded.
    for (auto& early : early_sound) {
        av_packet_rescale_ts(early.get(), encoder->time_base, sound->time_base);
        VX_TRY_VOID(write(early.get()));
    }
    early_sound.clear();
    return {};
}

// The muxer takes over the packet's reference and may hold it back until it can order the streams
// by time, so success here does not mean the bytes have reached the file.
Result<void> MediaWriter::State::write(AVPacket* p) {
    if (int rc = av_interleaved_write_frame(muxer.get(), p); rc < 0) return fail(write_failure(av_error_text(rc)));
    return {};
}

// Takes packets until the encoder wants more input (`EAGAIN`) or has been flushed (`EOF`); both
// are normal ends. It runs after each frame sent, so the encoder's output does not fill up and
// make it refuse the next one.
Result<void> MediaWriter::State::drain_encoder() {
    for (;;) {
        const int rc = avcodec_receive_packet(encoder.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return fail(sound_failure(av_error_text(rc)));
        packet->stream_index = sound->index;
        if (header_written) {
            // The stream's time base is the muxer's choice, known once the header is written.
            av_packet_rescale_ts(packet.get(), encoder->time_base, sound->time_base);
            VX_TRY_VOID(write(packet.get()));
        } else {
            // `packet` is reused for the next receive, so the held packet needs its own reference
            // to the data.
            PacketPtr held(av_packet_clone(packet.get()));
            av_packet_unref(packet.get());
            if (!held) return fail(sound_failure("out of memory"));
            early_sound.push_back(std::move(held));
        }
    }
}

// Encodes whole frames of the encoder's size from what the queue holds; with `last`, the rest too.
Result<void> MediaWriter::State::encode_sound(bool last) {
    // An encoder that names no frame size takes any, and 1024 is used then.
    const int size = encoder->frame_size > 0 ? encoder->frame_size : 1024;
    // A WebM's first Opus block is stamped at the first sample heard, its encoder's delay said as the
    // track's codec delay beside it; an MP4's edit list skips the AAC encoder's delay instead.
    const std::int64_t lead = options.video == StreamCodec::vp9 ? encoder->initial_padding : 0;
    // With 2500 samples queued and a size of 1024, two frames are encoded and 452 samples stay for
    // the next call. With `last`, those 452 go out as one short frame, which must be the final
    // one.
    while (av_audio_fifo_size(fifo.get()) >= size || (last && av_audio_fifo_size(fifo.get()) > 0)) {
        const int count = std::min(size, av_audio_fifo_size(fifo.get()));
        // The encoder may still hold the previous frame's buffer, so that reference is dropped and
        // a new buffer is allocated each time.
        av_frame_unref(frame.get());
        frame->format = encoder->sample_fmt;
        frame->sample_rate = encoder->sample_rate;
        av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout);
        frame->nb_samples = count;
        if (int rc = av_frame_get_buffer(frame.get(), 0); rc < 0) return fail(sound_failure(av_error_text(rc)));
        if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), count) != count)
            return fail(sound_failure("the sound queue lost samples"));
        // Times come from the running count of samples, so they have no gaps or rounding drift.
        // With a lead of 312 and frames of 960, they are 312, 1272, 2232.
        frame->pts = samples_encoded + lead;
        samples_encoded += count;
        if (int rc = avcodec_send_frame(encoder.get(), frame.get()); rc < 0)
            return fail(sound_failure(av_error_text(rc)));
        VX_TRY_VOID(drain_encoder());
    }
    if (last) {
        // A null frame tells the encoder that no more input follows, so it gives up what it still
        // holds. No frame can be sent after it.
        if (int rc = avcodec_send_frame(encoder.get(), nullptr); rc < 0) return fail(sound_failure(av_error_text(rc)));
        VX_TRY_VOID(drain_encoder());
    }
    return {};
}

MediaWriter::MediaWriter(std::unique_ptr<State> state) : state_(std::move(state)) {}
MediaWriter::~MediaWriter() = default;

// A failure on the way simply drops the half-built state, which closes the file it took over;
// nothing is written to the file here.
Result<std::unique_ptr<MediaWriter>> MediaWriter::open(UniqueFd file, const MediaWriterOptions& options) {
    auto state = std::make_unique<State>();
    auto& s = *state;
    s.options = options;
    s.file = std::move(file);
    s.place = {.fd = s.file.get(), .at = 0, .size = &s.size};
    const bool mp4 = options.video == StreamCodec::h264;
    AVFormatContext* raw = nullptr;
    if (int rc = avformat_alloc_output_context2(&raw, nullptr, mp4 ? "mp4" : "webm", nullptr); rc < 0)
        return std::unexpected(write_failure(av_error_text(rc)));
    s.muxer.reset(raw);
    s.io = io_over(s.place, true);
    if (!s.io) return std::unexpected(write_failure("out of memory"));
    // Nothing is moved to make times positive: that would put the pictures behind their sound.
    if (!mp4) s.muxer->avoid_negative_ts = AVFMT_AVOID_NEG_TS_DISABLED;
    s.muxer->pb = s.io.get();
    // Tells libavformat that the I/O context belongs to the caller, so that it does not close it.
    s.muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The MP4's muxer reads its own data back to move it behind the index: a reader over the same file.
    s.muxer->opaque = &s;
    s.muxer->io_open = [](AVFormatContext* context, AVIOContext** pb, const char*, int flags, AVDictionary**) -> int {
        auto& owner = *static_cast<State*>(context->opaque);
        // The output already has its context, so only opening for reading is allowed.
        if (flags & AVIO_FLAG_WRITE) return AVERROR(EPERM);
        // The entry goes into the list before its context is made, because the context needs the
        // place's final address. If that fails, the empty entry is taken out again.
        auto& [place, io] = owner.readers.emplace_back(FilePlace{owner.file.get(), 0, &owner.size}, nullptr);
        io = io_over(place, false);
        if (!io) {
            owner.readers.pop_back();
            return AVERROR(ENOMEM);
        }
        *pb = io.get();
        return 0;
    };
    s.muxer->io_close2 = [](AVFormatContext* context, AVIOContext* pb) -> int {
        auto& owner = *static_cast<State*>(context->opaque);
        // Removing the entry frees the context along with its place; the descriptor is shared and
        // stays open.
        owner.readers.remove_if([pb](const auto& reader) { return reader.second.get() == pb; });
        return 0;
    };

    s.video = avformat_new_stream(s.muxer.get(), nullptr);
    if (!s.video) return std::unexpected(write_failure("out of memory"));
    auto* par = s.video->codecpar;
    par->codec_type = AVMEDIA_TYPE_VIDEO;
    par->codec_id = mp4 ? AV_CODEC_ID_H264 : AV_CODEC_ID_VP9;
    par->width = static_cast<int>(options.width);
    par->height = static_cast<int>(options.height);
    par->format = AV_PIX_FMT_YUV420P;
    par->field_order = AV_FIELD_PROGRESSIVE;
    par->sample_aspect_ratio = {1, 1};
    // The colour the pages' files always declared: BT.709 primaries and matrix, limited range, and the
    // sRGB transfer the screen's pictures were made in.
    par->color_primaries = AVCOL_PRI_BT709;
    par->color_space = AVCOL_SPC_BT709;
    par->color_trc = AVCOL_TRC_IEC61966_2_1;
    par->color_range = AVCOL_RANGE_MPEG;
    s.video->time_base = kVideoTimeBase;
    // The bound on the fraction is large enough to hold rates such as 30000/1001 exactly.
    s.video->avg_frame_rate = av_d2q(options.frame_rate, 1001 * 1000);
    if (options.sound_channels > 0) {
        if (options.sound_channels > 2 || options.sound_rate <= 0)
            return std::unexpected(sound_failure("a sound track has 1 or 2 channels"));
        VX_TRY_VOID(s.open_sound());
    }
    return std::unique_ptr<MediaWriter>(new MediaWriter(std::move(state)));
}

Result<void> MediaWriter::add_video(std::string_view data, bool key, double time_s, double duration_s,
                                    std::string_view config_record) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.failed || s.finished) return std::unexpected(write_failure("the file is closed"));
    // The first picture opens the container, and sound encoded until then is released here.
    if (!s.header_written) VX_TRY_VOID(s.write_header(config_record));
    PacketPtr p(av_packet_alloc());
    // The bytes are copied into a packet of its own, as the muxer may keep it after this call
    // returns and `data` is only a view.
    if (!p || av_new_packet(p.get(), static_cast<int>(data.size())) < 0) return s.fail(write_failure("out of memory"));
    std::memcpy(p->data, data.data(), data.size());
    p->stream_index = s.video->index;
    // Decoding and display times are the same, which holds only for streams whose pictures are not
    // reordered.
    p->pts = p->dts = std::llround(time_s * kVideoTimeBase.den);
    p->duration = std::llround(duration_s * kVideoTimeBase.den);
    if (key) p->flags |= AV_PKT_FLAG_KEY;
    av_packet_rescale_ts(p.get(), kVideoTimeBase, s.video->time_base);
    return s.write(p.get());
}

Result<void> MediaWriter::add_sound(std::span<const float* const> planes, std::size_t frames,
                                    std::uint64_t first_sample) {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.failed || s.finished) return std::unexpected(sound_failure("the file is closed"));
    if (!s.encoder) return std::unexpected(sound_failure("the file has no sound track"));
    if (planes.size() != static_cast<std::size_t>(s.options.sound_channels))
        return std::unexpected(sound_failure("a sound block has another number of channels than the track"));
    // If 4800 samples have been taken, only a block starting at 4800 is accepted; a gap or an
    // overlap is refused. The refusal changes nothing, so the caller may go on with a correct
    // block.
    if (first_sample != s.samples_taken)
        return std::unexpected(sound_failure(
            fmt::format("a sound block starts at sample {}, where the track is at {}", first_sample, s.samples_taken)));
    if (frames == 0) return {};
    // The limit of 16,777,216 samples, about 350 s at 48 kHz, keeps the count well within an
    // `int`.
    if (frames > (std::size_t{1} << 24)) return std::unexpected(sound_failure("a sound block is too long"));
    const int count = static_cast<int>(frames);
    if (!s.convert) {
        if (av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(const_cast<float**>(planes.data())), count) !=
            count)
            return s.fail(sound_failure("out of memory"));
    } else {
        // An upper bound that includes what the resampler kept from earlier blocks; `made` is the
        // number really produced and may be smaller.
        const int room = swr_get_out_samples(s.convert.get(), count);
        std::vector<float> out(static_cast<std::size_t>(room) * static_cast<std::size_t>(s.options.sound_channels));
        // The encoder's layout is interleaved (libopus): one plane.
        std::uint8_t* into[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
        const int made =
            swr_convert(s.convert.get(), into, room,
                        reinterpret_cast<const std::uint8_t**>(const_cast<const float**>(planes.data())), count);
        if (made < 0) return s.fail(sound_failure(av_error_text(made)));
        if (av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(into), made) != made)
            return s.fail(sound_failure("out of memory"));
    }
    s.samples_taken += frames;
    return s.encode_sound(false);
}

Result<std::uint64_t> MediaWriter::finish() {
    auto& s = *state_;
    std::lock_guard lock(s.mutex);
    if (s.failed || s.finished) return std::unexpected(write_failure("the file is closed"));
    // Only `add_video` writes the header, so a file given sound alone ends here.
    if (!s.header_written) return s.fail(write_failure("the export made no pictures"));
    if (s.encoder) {
        if (s.convert) {
            // What the resampler still holds of the track's end.
            const int room = swr_get_out_samples(s.convert.get(), 0);
            if (room > 0) {
                std::vector<float> out(static_cast<std::size_t>(room) *
                                       static_cast<std::size_t>(s.options.sound_channels));
                std::uint8_t* into[1] = {reinterpret_cast<std::uint8_t*>(out.data())};
                // A null input flushes the resampler. This must come before the last encoding, so
                // that its tail still joins the queue.
                const int made = swr_convert(s.convert.get(), into, room, nullptr, 0);
                if (made < 0) return s.fail(sound_failure(av_error_text(made)));
                if (made > 0 && av_audio_fifo_write(s.fifo.get(), reinterpret_cast<void**>(into), made) != made)
                    return s.fail(sound_failure("out of memory"));
            }
        }
        // `encode_sound` has already marked the writer as failed, so the error is only passed on.
        if (auto done = s.encode_sound(true); !done) return std::unexpected(done.error());
    }
    if (int rc = av_write_trailer(s.muxer.get()); rc < 0) return s.fail(write_failure(av_error_text(rc)));
    // The length grows only when the write callback runs, so buffered bytes must be pushed out
    // before it is read. The context also keeps an error from any earlier write, which is checked
    // next.
    avio_flush(s.io.get());
    if (s.io->error < 0) return s.fail(write_failure(av_error_text(s.io->error)));
    s.finished = true;
    return static_cast<std::uint64_t>(s.size);
}

// Counted at the track's own rate, and the value `add_sound` expects as the next `first_sample`.
std::uint64_t MediaWriter::sound_samples() const {
    std::lock_guard lock(state_->mutex);
    return state_->samples_taken;
}

}  // namespace vx::platform::encode
