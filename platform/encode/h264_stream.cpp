/*
 * Turns single pictures into H.264 packets and repacks NAL units between start codes and length
 * prefixes. H264Stream::open sets up libx264 and builds the decoder configuration record from the
 * encoder's headers with nal_units, BitReader and avc_config_record. The encode methods differ in
 * how pixels reach a 4:2:0 frame; send_picture then stamps the frame, sends it, collects the
 * output and rewrites it with length_prefixed. They share the codec, the reused picture and the
 * pts counter in State.
 */
#include "platform/encode/h264_stream.hpp"

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <array>
#include <cmath>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/encode/lent_frame.hpp"
#include "platform/process/owned_thread.hpp"

namespace vx::platform::encode {
namespace {

CommandFailure stream_failure(std::string_view what) {
    return failure(FailureKind::capture, fmt::format("the H.264 encoder could not start: {}", what));
}

CommandFailure encode_failure(std::string_view what) {
    return failure(FailureKind::capture, fmt::format("the H.264 encoder failed: {}", what));
}

// The NAL units between the start codes of an Annex B text, trailing zero bytes dropped (they belong
// to the next start code or are padding).
std::vector<std::string_view> nal_units(std::string_view annex_b) {
    std::vector<std::string_view> units;
    std::size_t at = 0;
    // Finds the next 00 00 01 at or after `from`. A four-byte start code matches at its second
    // byte, so its first zero falls to the unit before, where the trimming below takes it off.
    auto next_start = [&](std::size_t from) {
        for (std::size_t i = from; i + 2 < annex_b.size(); ++i) {
            if (annex_b[i] == 0 && annex_b[i + 1] == 0 && annex_b[i + 2] == 1) return i;
        }
        return std::string_view::npos;
    };
    // Bytes before the first start code are ignored. For 00 00 01 67 AA 00 00 00 01 68 the starts
    // are at 0 and 6: the first unit spans 3 to 6 and loses a zero to give 67 AA, the second is
    // 68.
    at = next_start(0);
    while (at != std::string_view::npos) {
        const std::size_t begin = at + 3;
        const std::size_t next = next_start(begin);
        std::size_t end = next == std::string_view::npos ? annex_b.size() : next;
        while (end > begin && annex_b[end - 1] == 0) --end;
        // An empty unit is dropped, which lets callers read unit[0] without a check.
        if (end > begin) units.push_back(annex_b.substr(begin, end - begin));
        at = next;
    }
    return units;
}

// Reads the bits of a NAL unit's payload with its emulation-prevention bytes taken out.
class BitReader {
public:
    // Unescaped once, up front, so that bit_ counts real payload bits. After two zero bytes a 3 is
    // dropped and the run starts again: 00 00 03 01 becomes 00 00 01.
    explicit BitReader(std::string_view nal) {
        int zeros = 0;
        for (char c : nal) {
            const auto byte = static_cast<std::uint8_t>(c);
            if (zeros >= 2 && byte == 3) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_.push_back(byte);
        }
    }
    void skip_bytes(std::size_t count) { bit_ += count * 8; }
    std::optional<std::uint32_t> bit() {
        if (bit_ >= bytes_.size() * 8) return std::nullopt;
        const std::uint32_t value = (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1u;
        ++bit_;
        return value;
    }
    // An unsigned Exp-Golomb number.
    std::optional<std::uint32_t> ue() {
        // Counts the zeros before the first one bit, then reads as many bits again: in 00101 two
        // zeros lead, the bits 01 follow, and the value is 3 + 1 = 4.
        int zeros = 0;
        for (;;) {
            auto b = bit();
            if (!b) return std::nullopt;
            if (*b) break;
            // With at most 31 zeros the largest value is 2^32 - 2, which fits the result; a longer
            // run is taken as broken input.
            if (++zeros > 31) return std::nullopt;
        }
        std::uint64_t value = 0;
        for (int i = 0; i < zeros; ++i) {
            auto b = bit();
            if (!b) return std::nullopt;
            value = (value << 1) | *b;
        }
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + value);
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t bit_ = 0;
};

// Whether a sequence parameter set of this profile has the chroma format and bit depths right
// after its id. For other profiles the same bits hold something else.
bool has_chroma_fields(std::uint8_t profile) {
    constexpr std::array<std::uint8_t, 13> profiles{100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::ranges::find(profiles, profile) != profiles.end();
}

void put_u16(std::string& out, std::size_t value) {
    out.push_back(static_cast<char>((value >> 8) & 0xff));
    out.push_back(static_cast<char>(value & 0xff));
}

struct Level {
    int level;
    std::uint32_t max_frame_macroblocks;
    std::uint64_t max_macroblocks_per_second;
};

// Must stay in rising order: h264_level takes the first row that fits and falls back to the last.
// Sizes are in macroblocks of 16 × 16 pixels.
constexpr std::array<Level, 19> kLevels{{
    {10, 99, 1485},       {11, 396, 3000},       {12, 396, 6000},       {13, 396, 11880},       {20, 396, 11880},
    {21, 792, 19800},     {22, 1620, 20250},     {30, 1620, 40500},     {31, 3600, 108000},     {32, 5120, 216000},
    {40, 8192, 245760},   {41, 8192, 245760},    {42, 8704, 522240},    {50, 22080, 589824},    {51, 36864, 983040},
    {52, 36864, 2073600}, {60, 139264, 4177920}, {61, 139264, 8355840}, {62, 139264, 16711680},
}};

}  // namespace

const H264Settings& h264_settings() {
    static const H264Settings settings{
        .preset = "veryfast",
        .tune = "zerolatency",
        .profile = "high",
        .x264_params = "keyint=infinite:scenecut=0",
        .most_threads = 8,
    };
    return settings;
}

int h264_level(std::uint32_t width, std::uint32_t height, double frame_rate) {
    // Sides round up to whole macroblocks. 1920 × 1080 is 120 × 68 = 8160; at 30 pictures a second
    // that makes 244800, which fits 40 (245760), while 60 a second makes 489600 and needs 42. The
    // 64-bit values keep the product from overflowing.
    const std::uint64_t wide = (std::uint64_t{width} + 15) / 16;
    const std::uint64_t high = (std::uint64_t{height} + 15) / 16;
    const std::uint64_t frame = wide * high;
    // A zero, negative, infinite or NaN rate counts as one picture a second.
    const double rate = std::isfinite(frame_rate) && frame_rate > 0 ? frame_rate : 1;
    for (const auto& level : kLevels) {
        // A side may be at most √(8 × the frame size) macroblocks long.
        const std::uint64_t side_limit = 8ull * level.max_frame_macroblocks;
        // Comparing squares avoids the square root. Long, thin pictures are turned away even if
        // their area fits: level 10 allows 8 × 99 = 792, so a side of 28 macroblocks passes (784)
        // and 29 does not (841).
        if (frame > level.max_frame_macroblocks || wide * wide > side_limit || high * high > side_limit) continue;
        if (static_cast<double>(frame) * rate > static_cast<double>(level.max_macroblocks_per_second)) continue;
        return level.level;
    }
    return kLevels.back().level;
}

bool h264_encoder_available() { return avcodec_find_encoder_by_name("libx264") != nullptr; }

std::optional<std::string> avc_config_record(std::string_view annex_b) {
    std::optional<std::string_view> sps, pps;
    for (auto unit : nal_units(annex_b)) {
        // The low five bits of the first byte are the unit's type: 0x67 and 0x27 both give 7, a
        // sequence parameter set; 8 is a picture parameter set.
        const int type = static_cast<std::uint8_t>(unit[0]) & 0x1f;
        if (type == 7 && !sps) sps = unit;
        if (type == 8 && !pps) pps = unit;
    }
    // Bytes 1 to 3 of the sequence set are copied into the record below, hence at least four
    // bytes, and each size must fit its 16-bit field.
    if (!sps || !pps || sps->size() < 4 || sps->size() > 0xffff || pps->size() > 0xffff) return std::nullopt;
    const auto profile = static_cast<std::uint8_t>((*sps)[1]);
    std::uint32_t chroma_format = 1, luma_depth = 0, chroma_depth = 0;
    BitReader bits(*sps);
    bits.skip_bytes(4);  // header, profile, constraint flags, level
    if (!bits.ue()) return std::nullopt;  // sequence parameter set id
    if (has_chroma_fields(profile)) {
        auto chroma = bits.ue();
        if (!chroma) return std::nullopt;
        chroma_format = *chroma;
        // Format 3 has one more flag here, which must be consumed for the depths to be read from
        // the right bit.
        if (chroma_format == 3 && !bits.bit()) return std::nullopt;
        auto luma = bits.ue();
        auto chroma_bits = bits.ue();
        // The record has two bits for the chroma format and three for each depth; larger values
        // would spill into the fixed bits beside them.
        if (!luma || !chroma_bits || chroma_format > 3 || *luma > 7 || *chroma_bits > 7) return std::nullopt;
        luma_depth = *luma;
        chroma_depth = *chroma_bits;
    }
    std::string record;
    record.push_back(1);  // configuration version
    record.append(sps->substr(1, 3));  // profile, compatibility, level
    // Stored as the length's size less one, so 3 stands for the four bytes that length_prefixed
    // writes.
    record.push_back(static_cast<char>(0xfc | 3));  // 4-byte NAL lengths
    record.push_back(static_cast<char>(0xe0 | 1));  // one sequence parameter set
    put_u16(record, sps->size());
    record.append(*sps);
    record.push_back(1);  // one picture parameter set
    put_u16(record, pps->size());
    record.append(*pps);
    // These profiles add four bytes at the end: a 25-byte sequence set and a 4-byte picture set
    // make 11 + 25 + 4 = 40 bytes without them and 44 with them.
    if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
        record.push_back(static_cast<char>(0xfc | chroma_format));
        record.push_back(static_cast<char>(0xf8 | luma_depth));
        record.push_back(static_cast<char>(0xf8 | chroma_depth));
        record.push_back(0);  // no sequence parameter set extensions
    }
    return record;
}

std::string length_prefixed(std::string_view annex_b) {
    std::string out;
    out.reserve(annex_b.size() + 16);
    for (auto unit : nal_units(annex_b)) {
        const auto size = static_cast<std::uint32_t>(unit.size());
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((size >> shift) & 0xff));
        out.append(unit);
    }
    return out;
}

std::string annex_b(std::string_view record, std::string_view packet) {
    // The length is given because a plain literal would end at its first zero byte.
    static constexpr std::string_view kStart("\0\0\0\1", 4);
    std::string out;
    auto be16 = [](std::string_view bytes, std::size_t at) {
        return (static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[at])) << 8) |
               static_cast<std::uint8_t>(bytes[at + 1]);
    };
    // The record: 5 bytes of profile and lengths, then the counted sequence and picture parameter sets.
    std::size_t at = 5;
    // Pass 0 takes the sequence sets, whose count is the low five bits of its byte, pass 1 the
    // picture sets. An empty record skips both, and what follows the picture sets is not read.
    for (int set = 0; set < 2 && at < record.size(); ++set) {
        const int count = static_cast<std::uint8_t>(record[at++]) & (set == 0 ? 0x1f : 0xff);
        for (int i = 0; i < count && at + 2 <= record.size(); ++i) {
            const std::size_t size = be16(record, at);
            // A set that runs past the record ends the work here, with the sets read so far and
            // nothing of the packet.
            if (at + 2 + size > record.size()) return out;
            out.append(kStart).append(record.substr(at + 2, size));
            at += 2 + size;
        }
    }
    for (std::size_t unit = 0; unit + 4 <= packet.size();) {
        const std::size_t size = (be16(packet, unit) << 16) | be16(packet, unit + 2);
        if (unit + 4 + size > packet.size()) break;
        out.append(kStart).append(packet.substr(unit + 4, size));
        unit += 4 + size;
    }
    return out;
}

// `picture` is reused for each converted picture and lends its colour description to lent frames.
// The two converters are made on first use, one for each byte order, and `next_pts` is the number
// of the next picture.
struct H264Stream::State {
    Options options;
    CodecPtr codec;
    FramePtr picture;
    PacketPtr packet;
    SwsPtr from_rgba, from_bgra;
    std::string record;
    std::int64_t next_pts = 0;
};

H264Stream::H264Stream(std::unique_ptr<State> state) : state_(std::move(state)) {}
H264Stream::~H264Stream() = default;

const std::string& H264Stream::config_record() const { return state_->record; }

Result<std::unique_ptr<H264Stream>> H264Stream::open(const Options& options) {
    // libx264 reports its settings on every open; only errors belong in the program's output.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) return std::unexpected(stream_failure("libx264 is not available"));
    auto state = std::make_unique<State>();
    state->options = options;
    state->codec.reset(avcodec_alloc_context3(codec));
    if (!state->codec) return std::unexpected(stream_failure("out of memory"));
    auto* context = state->codec.get();
    const auto& settings = h264_settings();
    context->width = static_cast<int>(options.width);
    context->height = static_cast<int>(options.height);
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // The time base is the inverse of the rate, so one tick is one picture and send_picture can
    // count pts up by one.
    context->framerate = av_d2q(options.frame_rate, 1'000'000);
    context->time_base = av_inv_q(context->framerate);
    context->bit_rate = options.bitrate;
    context->max_b_frames = 0;
    context->gop_size = -1;  // the interval comes from the x264 options
    context->level = h264_level(options.width, options.height, options.frame_rate);
    context->color_range = AVCOL_RANGE_MPEG;
    context->colorspace = AVCOL_SPC_BT709;
    context->color_primaries = AVCOL_PRI_BT709;
    context->color_trc = AVCOL_TRC_BT709;
    context->sample_aspect_ratio = {1, 1};
    context->thread_count = static_cast<int>(std::min(process::usable_cores(), settings.most_threads));
    context->thread_type = FF_THREAD_SLICE;
    // The parameter sets go to the configuration record once, not into the pictures.
    context->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(context->priv_data, "preset", std::string(settings.preset).c_str(), 0);
    av_opt_set(context->priv_data, "tune", std::string(settings.tune).c_str(), 0);
    av_opt_set(context->priv_data, "profile", std::string(settings.profile).c_str(), 0);
    av_opt_set(context->priv_data, "x264-params", std::string(settings.x264_params).c_str(), 0);
    av_opt_set_int(context->priv_data, "forced-idr", 1, 0);
    if (int rc = avcodec_open2(context, codec, nullptr); rc < 0)
        return std::unexpected(stream_failure(av_error_text(rc)));
    // With the global header flag the parameter sets are in extradata once the encoder is open, in
    // Annex B form. A negative size is read as empty and ends in the failure below.
    auto record = avc_config_record(std::string_view(reinterpret_cast<const char*>(context->extradata),
                                                     static_cast<std::size_t>(std::max(context->extradata_size, 0))));
    if (!record) return std::unexpected(stream_failure("no parameter sets"));
    state->record = std::move(*record);

    state->picture.reset(av_frame_alloc());
    state->packet.reset(av_packet_alloc());
    if (!state->picture || !state->packet) return std::unexpected(stream_failure("out of memory"));
    auto* picture = state->picture.get();
    picture->format = AV_PIX_FMT_YUV420P;
    picture->width = context->width;
    picture->height = context->height;
    picture->color_range = AVCOL_RANGE_MPEG;
    picture->colorspace = AVCOL_SPC_BT709;
    picture->color_primaries = AVCOL_PRI_BT709;
    picture->color_trc = AVCOL_TRC_BT709;
    if (int rc = av_frame_get_buffer(picture, 0); rc < 0) return std::unexpected(stream_failure(av_error_text(rc)));
    return std::unique_ptr<H264Stream>(new H264Stream(std::move(state)));
}

Result<H264Packet> H264Stream::encode(const std::uint8_t* pixels, bool bgra, bool key) {
    auto& s = *state_;
    const int width = static_cast<int>(s.options.width);
    const int height = static_cast<int>(s.options.height);
    auto& convert = bgra ? s.from_bgra : s.from_rgba;
    if (!convert) {
        convert.reset(sws_getContext(width, height, bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_RGBA, width, height,
                                     AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
        if (!convert) return std::unexpected(encode_failure("no colour conversion"));
        // libswscale converts with BT.601 unless told otherwise; the stream says BT.709, limited range.
        const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
        // The 1 marks the RGB input as full range, the 0 the output as limited; 1 << 16 is 1.0 for
        // contrast and saturation.
        sws_setColorspaceDetails(convert.get(), bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16);
    }
    // The encoder may still hold the buffer of the picture before. The frame then gets a new one,
    // so that picture is not overwritten.
    if (int rc = av_frame_make_writable(s.picture.get()); rc < 0)
        return std::unexpected(encode_failure(av_error_text(rc)));
    const std::array<const std::uint8_t*, 4> source{pixels, nullptr, nullptr, nullptr};
    const std::array<int, 4> stride{width * 4, 0, 0, 0};
    sws_scale(convert.get(), source.data(), stride.data(), 0, height, s.picture->data, s.picture->linesize);
    return send_picture(*s.picture, key);
}

Result<H264Packet> H264Stream::encode_i420(const std::uint8_t* planes, bool key) {
    auto& s = *state_;
    const int width = static_cast<int>(s.options.width);
    const int height = static_cast<int>(s.options.height);
    if (int rc = av_frame_make_writable(s.picture.get()); rc < 0)
        return std::unexpected(encode_failure(av_error_text(rc)));
    const std::uint8_t* at = planes;
    // The planes lie one after another: for 640 × 360, Y takes 230400 bytes, U starts there with
    // 57600, and V starts at 288000. The frame's own rows can be wider than the picture, hence a
    // copy with two strides.
    for (int plane = 0; plane < 3; ++plane) {
        const int w = plane == 0 ? width : width / 2;
        const int h = plane == 0 ? height : height / 2;
        av_image_copy_plane(s.picture->data[plane], s.picture->linesize[plane], at, w, w, h);
        at += static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    }
    return send_picture(*s.picture, key);
}

Result<H264Packet> H264Stream::encode_lent(const I420Picture& picture, bool key) {
    auto& s = *state_;
    if (picture.width != static_cast<int>(s.options.width) || picture.height != static_cast<int>(s.options.height))
        return std::unexpected(encode_failure("the picture is not the stream's size"));
    auto frame = VX_TRY(lent_frame(picture, *s.picture));
    return send_picture(*frame, key);
}

Result<H264Packet> H264Stream::send_picture(AVFrame& picture, bool key) {
    auto& s = *state_;
    picture.pts = s.next_pts++;
    // Set on each call, as the reused picture still has the type of its last turn; NONE leaves the
    // choice to the encoder.
    picture.pict_type = key ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    if (int rc = avcodec_send_frame(s.codec.get(), &picture); rc < 0)
        return std::unexpected(encode_failure(av_error_text(rc)));
    H264Packet out;
    std::string annex_b;
    int packets = 0;
    for (;;) {
        const int rc = avcodec_receive_packet(s.codec.get(), s.packet.get());
        if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) break;
        if (rc < 0) return std::unexpected(encode_failure(av_error_text(rc)));
        annex_b.append(reinterpret_cast<const char*>(s.packet->data), static_cast<std::size_t>(s.packet->size));
        // Taken from the packets, not from `key`: the first picture of a stream comes out as a key
        // frame even if nobody asked for one.
        out.key = out.key || (s.packet->flags & AV_PKT_FLAG_KEY) != 0;
        ++packets;
        av_packet_unref(s.packet.get());
    }
    // Callers expect one answer per picture, so a picture held back inside the encoder counts as a
    // failure.
    if (packets == 0) return std::unexpected(encode_failure("the picture gave no packet"));
    out.data = length_prefixed(annex_b);
    if (out.data.empty()) return std::unexpected(encode_failure("the picture gave an empty packet"));
    return out;
}

}  // namespace vx::platform::encode
