/*
 * Encodes 16-bit stereo samples to AAC in an MP4 file. create() opens the codec, the stream and
 * the file and writes the header. write() gathers samples in `pending` and hands full frames to
 * encode(), which sends them to the codec and drains it through write_packets(). finish() sends
 * the rest and writes the trailer; without it the file does not play, since an ordinary MP4 gets
 * its index there.
 */
#include <mutex>
#include <vector>

#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/encode/sound_file.hpp"

namespace vx::platform::encode {

namespace {

constexpr int k_rate = 48'000;
constexpr int k_bitrate = 192'000;

std::string av_text(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace

struct SoundFile::State {
    OutputPtr muxer;
    CodecPtr codec;
    FramePtr frame{av_frame_alloc()};
    PacketPtr packet{av_packet_alloc()};
    AVStream* stream = nullptr;
    // Left and right in turn. The count stays even, as write() adds and encode() removes values in
    // pairs.
    std::vector<std::int16_t> pending;
    std::int64_t frames_sent = 0;
    // Stereo frames accepted by write(), encoded or not, while frames_sent counts those given to
    // the codec and is the next pts.
    std::uint64_t frames_taken = 0;
    bool finished = false;

    std::expected<void, std::string> write_packets();
    std::expected<void, std::string> encode(int frames);
};

std::expected<void, std::string> SoundFile::State::write_packets() {
    for (;;) {
        int rc = avcodec_receive_packet(codec.get(), packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return {};
        if (rc < 0) return std::unexpected(av_text(rc));
        packet->stream_index = stream->index;
        // The muxer may have changed the stream's time base when it wrote the header.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        // Takes over the packet's data and leaves the packet blank, so the next round can use it
        // again without an unref.
        rc = av_interleaved_write_frame(muxer.get(), packet.get());
        if (rc < 0) return std::unexpected(av_text(rc));
    }
}

std::expected<void, std::string> SoundFile::State::encode(int frames) {
    AVFrame* f = frame.get();
    // The codec may still refer to the last buffer, so a new one is made below instead of writing
    // over it.
    av_frame_unref(f);
    f->format = AV_SAMPLE_FMT_FLTP;
    f->sample_rate = k_rate;
    av_channel_layout_default(&f->ch_layout, 2);
    f->nb_samples = frames;
    if (int rc = av_frame_get_buffer(f, 0); rc < 0) return std::unexpected(av_text(rc));
    auto* left = reinterpret_cast<float*>(f->data[0]);
    auto* right = reinterpret_cast<float*>(f->data[1]);
    for (std::size_t i = 0; i < static_cast<std::size_t>(frames); ++i) {
        // Scales to the range from -1 to 1: -32768 becomes -1.0 and 16384 becomes 0.5.
        left[i] = static_cast<float>(pending[2 * i]) / 32768.0f;
        right[i] = static_cast<float>(pending[(2 * i) + 1]) / 32768.0f;
    }
    pending.erase(pending.begin(), pending.begin() + (std::ptrdiff_t{2} * frames));
    f->pts = frames_sent;
    frames_sent += frames;
    if (int rc = avcodec_send_frame(codec.get(), f); rc < 0) return std::unexpected(av_text(rc));
    return write_packets();
}

std::expected<std::unique_ptr<SoundFile>, std::string> SoundFile::create(const std::filesystem::path& path) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    auto state = std::make_unique<State>();
    if (!state->frame || !state->packet) return std::unexpected(std::string("out of memory"));
    AVFormatContext* raw = nullptr;
    if (int rc = avformat_alloc_output_context2(&raw, av_guess_format("mp4", nullptr, nullptr), nullptr, nullptr);
        rc < 0)
        return std::unexpected(av_text(rc));
    state->muxer.reset(raw);

    const AVCodec* aac = avcodec_find_encoder(AV_CODEC_ID_AAC);
    if (!aac) return std::unexpected(std::string("the AAC encoder is not available"));
    state->codec.reset(avcodec_alloc_context3(aac));
    auto& codec = *state->codec;
    codec.sample_fmt = AV_SAMPLE_FMT_FLTP;
    codec.sample_rate = k_rate;
    av_channel_layout_default(&codec.ch_layout, 2);
    codec.bit_rate = k_bitrate;
    codec.time_base = {1, k_rate};
    // Has to be set before the codec opens, because it decides whether the codec's header goes to
    // extradata, from where the stream parameters take it.
    if (state->muxer->oformat->flags & AVFMT_GLOBALHEADER) codec.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if (int rc = avcodec_open2(&codec, aac, nullptr); rc < 0) return std::unexpected(av_text(rc));

    state->stream = avformat_new_stream(state->muxer.get(), nullptr);
    if (!state->stream) return std::unexpected(std::string("out of memory"));
    avcodec_parameters_from_context(state->stream->codecpar, &codec);
    state->stream->time_base = codec.time_base;
    // The file is made after the codec and the stream, so a failure before this leaves no file
    // behind.
    if (int rc = avio_open(&state->muxer->pb, path.c_str(), AVIO_FLAG_WRITE); rc < 0)
        return std::unexpected(av_text(rc));
    if (int rc = avformat_write_header(state->muxer.get(), nullptr); rc < 0) return std::unexpected(av_text(rc));
    return std::unique_ptr<SoundFile>(new SoundFile(std::move(state)));
}

SoundFile::SoundFile(std::unique_ptr<State> state) : state_(std::move(state)) {}
SoundFile::~SoundFile() = default;

std::uint64_t SoundFile::frames_written() const { return state_->frames_taken; }

std::expected<void, std::string> SoundFile::write(std::span<const std::int16_t> samples) {
    auto& s = *state_;
    // An odd value at the end is dropped, not kept for the next call: five values store four and
    // count two frames.
    auto whole = samples.size() - (samples.size() % 2);
    s.pending.insert(s.pending.end(), samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(whole));
    s.frames_taken += whole / 2;
    const int frame_size = s.codec->frame_size > 0 ? s.codec->frame_size : 1024;
    // With frames of 1024, a write of 4800 stereo frames encodes four of them and leaves 704,
    // which finish() sends as a short last frame.
    while (s.pending.size() >= std::size_t{2} * static_cast<std::size_t>(frame_size)) {
        if (auto done = s.encode(frame_size); !done) return done;
    }
    return {};
}

std::expected<void, std::string> SoundFile::finish() {
    auto& s = *state_;
    if (s.finished) return {};
    // Set before the work, so a second call cannot flush the codec or write the trailer again.
    s.finished = true;
    if (!s.pending.empty()) {
        if (auto done = s.encode(static_cast<int>(s.pending.size() / 2)); !done) return done;
    }
    // A null frame says that no more sound comes; the codec then gives up what it still holds.
    avcodec_send_frame(s.codec.get(), nullptr);
    if (auto done = s.write_packets(); !done) return done;
    if (int rc = av_write_trailer(s.muxer.get()); rc < 0) return std::unexpected(av_text(rc));
    if (int rc = avio_closep(&s.muxer->pb); rc < 0) return std::unexpected(av_text(rc));
    return {};
}

}  // namespace vx::platform::encode
