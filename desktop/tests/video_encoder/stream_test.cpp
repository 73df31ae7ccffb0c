/*
 * Checks the H.264 helpers on hand-written bytes, then a real encoder through its own output. The
 * pure functions, which build the configuration record, swap start codes for lengths and choose a
 * level, run over tables of cases. The stream tests open an H264Stream, feed it pictures and look
 * inside the packets: units_of splits one by its length prefixes, and an FFmpeg decoder set up
 * from the stream's record turns one back into planes. Record and packets have to fit together,
 * since the parameter sets are expected in the record and not in the packets.
 */
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "platform/encode/ffmpeg_owned.hpp"
#include "platform/encode/h264_stream.hpp"

namespace vx::platform::encode {
namespace {

// Takes ints so that values above 0x7f need no cast at the call, and appends them one at a time so
// that zero bytes stay in the string; text converted from a C string would end at the first zero.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values) out.push_back(static_cast<char>(v));
    return out;
}

TEST(H264Record, BuildsTheConfigurationRecordFromParameterSets) {
    // High profile (100), level 4.0; after the sequence set's id: chroma 4:2:0, 8-bit luma and chroma.
    const auto high_sps = bytes({0x67, 0x64, 0x00, 0x28, 0xae});
    const auto pps = bytes({0x68, 0xee, 0x3c, 0x80});
    // An SEI unit (type 6) must leave no trace in the record: the case that has one expects the
    // same bytes as the case without it.
    const auto sei = bytes({0x06, 0x05, 0x01, 0x80});
    const auto start4 = bytes({0, 0, 0, 1});
    const auto start3 = bytes({0, 0, 1});
    struct Case {
        std::string name;
        std::string annex_b;
        // nullopt stands for input that gives no record: a parameter set is absent, or the
        // sequence set ends before its level byte or before the chroma and depth numbers that High
        // needs.
        std::optional<std::string> record;
    };
    // The first record in full: version 1, then profile, compatibility and level copied from the
    // sequence set (64 00 28), 0xff for 4-byte lengths (low two bits 3, plus one), 0xe1 for one
    // sequence set, its size 0 5 and its bytes, then one picture set with size 0 4. High profiles
    // add 0xfd (chroma 1 in the low two bits), two 0xf8 (bit depth minus 8 in the low three bits)
    // and a zero count of extension sets.
    const Case cases[] = {
        {"high, 4:2:0 8-bit", start4 + high_sps + start4 + pps,
         bytes({1, 0x64, 0x00, 0x28, 0xff, 0xe1, 0, 5}) + high_sps + bytes({1, 0, 4}) + pps +
             bytes({0xfd, 0xf8, 0xf8, 0})},
        {"an SEI and short start codes around them", start3 + sei + start3 + high_sps + start4 + pps + bytes({0, 0}),
         bytes({1, 0x64, 0x00, 0x28, 0xff, 0xe1, 0, 5}) + high_sps + bytes({1, 0, 4}) + pps +
             bytes({0xfd, 0xf8, 0xf8, 0})},
        // Emulation prevention: the 03 after two zeros is not part of the numbers read.
        {"emulation prevention byte", start4 + bytes({0x67, 0x64, 0x00, 0x00, 0x03, 0xae}) + start4 + pps,
         bytes({1, 0x64, 0x00, 0x00, 0xff, 0xe1, 0, 6, 0x67, 0x64, 0x00, 0x00, 0x03, 0xae, 1, 0, 4}) + pps +
             bytes({0xfd, 0xf8, 0xf8, 0})},
        // High 4:2:2 (122): chroma 2, 10-bit luma and chroma (ue 2 each): bits 1 011 011 011 1.
        {"high 4:2:2 10-bit", start4 + bytes({0x67, 0x7a, 0x00, 0x1f, 0xb6, 0xe0}) + start4 + pps,
         bytes({1, 0x7a, 0x00, 0x1f, 0xff, 0xe1, 0, 6, 0x67, 0x7a, 0x00, 0x1f, 0xb6, 0xe0, 1, 0, 4}) + pps +
             bytes({0xfe, 0xfa, 0xfa, 0})},
        // Main profile (77) has no chroma fields and no extension.
        {"main", start4 + bytes({0x67, 0x4d, 0x40, 0x1e, 0x80}) + start4 + pps,
         bytes({1, 0x4d, 0x40, 0x1e, 0xff, 0xe1, 0, 5, 0x67, 0x4d, 0x40, 0x1e, 0x80, 1, 0, 4}) + pps},
        {"no picture parameter set", start4 + high_sps, std::nullopt},
        {"no sequence parameter set", start4 + pps, std::nullopt},
        {"a sequence set cut short", start4 + bytes({0x67, 0x64, 0x00}) + start4 + pps, std::nullopt},
        {"high with its numbers cut off", start4 + bytes({0x67, 0x64, 0x00, 0x28}) + start4 + pps, std::nullopt},
        {"nothing", std::string(), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(avc_config_record(c.annex_b), c.record) << c.name;
}

// A start code of 3 or 4 bytes gives way to a 4-byte big-endian length. In the first case 65 aa
// and 41 bb become two units of length 2. In the third, 65 00 00 03 01 counts as 5, so the length
// covers the bytes as stored, not as unescaped.
TEST(H264Record, LengthPrefixesEveryUnit) {
    struct Case {
        std::string annex_b;
        std::string prefixed;
    };
    const Case cases[] = {
        {bytes({0, 0, 0, 1, 0x65, 0xaa, 0, 0, 1, 0x41, 0xbb}), bytes({0, 0, 0, 2, 0x65, 0xaa, 0, 0, 0, 2, 0x41, 0xbb})},
        // Zeros before a 4-byte start code and at the end belong to no unit.
        {bytes({0, 0, 1, 0x06, 0x01, 0, 0, 0, 0, 1, 0x65, 0x03, 0, 0}),
         bytes({0, 0, 0, 2, 0x06, 0x01, 0, 0, 0, 2, 0x65, 0x03})},
        // 00 00 03 inside a unit is kept as it is.
        {bytes({0, 0, 0, 1, 0x65, 0, 0, 3, 1}), bytes({0, 0, 0, 5, 0x65, 0, 0, 3, 1})},
        {std::string(), std::string()},
        {bytes({0x65, 0xaa}), std::string()},  // no start code, no unit
    };
    for (const auto& c : cases) EXPECT_EQ(length_prefixed(c.annex_b), c.prefixed);
}

// Levels are written as ten times their number, so 42 is 4.2. The choice rests on 16 × 16
// macroblocks, with sides rounded up: 1920 × 1080 is 120 × 68 = 8160 of them, 244,800 a second at
// 30 and 489,600 at 60, which moves the level from 40 to 42.
TEST(H264Level, FollowsFrameSizeAndRate) {
    struct Case {
        std::uint32_t width, height;
        double rate;
        int level;
    };
    // 16384 × 4096 and 8192 × 8192 both come to 262,144 macroblocks, more than the top level
    // holds; the answer then stays at 62 rather than failing.
    const Case cases[] =
        {
            {640, 360, 30, 30},   {1280, 720, 30, 31},   {1280, 720, 60, 32},   {1920, 1080, 30, 40},
            {1920, 1080, 60, 42}, {2560, 1440, 30, 50},  {3840, 2160, 30, 51},  {3840, 2160, 60, 52},
            {7680, 4320, 30, 60}, {16384, 4096, 30, 62}, {8192, 8192, 240, 62}, {176, 144, 15, 10},
            {176, 144, 30, 11},   {8192, 16, 30, 51},  // a long thin picture needs a level whose side limit holds 512
                                                       // macroblocks
        };
    for (const auto& c : cases)
        EXPECT_EQ(h264_level(c.width, c.height, c.rate), c.level) << c.width << "x" << c.height << "@" << c.rate;
}

// The NAL units of a length-prefixed packet, or nothing when the lengths do not add up.
std::optional<std::vector<std::string>> units_of(const std::string& data) {
    std::vector<std::string> units;
    std::size_t at = 0;
    while (at < data.size()) {
        // Checked before the four length bytes are read, so a tail of one to three bytes gives
        // nullopt and no read past the end.
        if (at + 4 > data.size()) return std::nullopt;
        std::uint32_t size = 0;
        // Goes through uint8_t because a signed char above 0x7f would spread its sign bit over the
        // higher bytes. 00 00 01 02 gives 258.
        for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<std::uint8_t>(data[at + i]);
        at += 4;
        // A zero length is refused too, so a returned unit has a first byte and callers may read
        // unit[0]. Data that is empty altogether gives an empty list, not nullopt.
        if (size == 0 || at + size > data.size()) return std::nullopt;
        units.push_back(data.substr(at, size));
        at += size;
    }
    return units;
}

TEST(H264Stream, EveryPictureGivesItsPacketAndKeysComeOnlyWhenAsked) {
    ASSERT_TRUE(h264_encoder_available());
    auto stream = H264Stream::open({.width = 64, .height = 48, .bitrate = 500'000, .frame_rate = 30});
    ASSERT_TRUE(stream) << stream.error().message;
    const auto& record = (*stream)->config_record();
    // Stops the test before the indexed reads below if the record is too short for them.
    ASSERT_GE(record.size(), 7u);
    EXPECT_EQ(record[0], 1);
    EXPECT_EQ(static_cast<std::uint8_t>(record[1]), 100);  // High
    EXPECT_EQ(static_cast<std::uint8_t>(record[3]), 10);  // 64 × 48 at 30 fps
    std::vector<std::uint8_t> pixels(std::size_t{64} * 48 * 4);
    // With frame 0 a key in any case, the expected keys are frames 0, 2 and 6; the plain frames
    // after each show that a request does not carry over to the next picture.
    const bool asked[] = {false, false, true, false, false, false, true, false};
    for (std::size_t i = 0; i < std::size(asked); ++i) {
        // The cast wraps modulo 256, and the i * 40 term shifts the pattern so that successive
        // pictures differ.
        for (std::size_t p = 0; p < pixels.size(); ++p) pixels[p] = static_cast<std::uint8_t>(p * 3 + i * 40);
        auto packet = (*stream)->encode(pixels.data(), i % 2 == 1, asked[i]);
        ASSERT_TRUE(packet) << packet.error().message;
        // The first picture is a key frame whatever the flag; after it, exactly the asked ones.
        EXPECT_EQ(packet->key, i == 0 || asked[i]) << i;
        auto units = units_of(packet->data);
        ASSERT_TRUE(units) << i;
        for (const auto& unit : *units) {
            // The low five bits of a unit's first byte hold its type: 7 is a sequence parameter
            // set, 5 a slice of an IDR picture. 0x65 & 0x1f is 5.
            const int type = static_cast<std::uint8_t>(unit[0]) & 0x1f;
            EXPECT_NE(type, 7) << "parameter sets travel in the record, frame " << i;
            if (type == 5) {
                EXPECT_TRUE(packet->key) << i;
            }
        }
    }
}

// A picture pushed as 4:2:0 planes decodes to those planes: Y, then U, then V, whether packed into a
// body or lent as another's planes with rows of their own length, which the stream lets go once
// encoded.
TEST(H264Stream, PlanesGoInAsYThenUThenV) {
    constexpr int kWidth = 64, kHeight = 48;
    constexpr std::ptrdiff_t kArea = std::ptrdiff_t{kWidth} * kHeight;
    // 4:2:0 takes one and a half bytes a pixel, 4608 here: 3072 of Y, then 768 each of U and V,
    // whose planes are 32 × 24. Luma runs from 40 to 40 + 126 + 47 = 213, so no sum wraps in a
    // byte.
    std::vector<std::uint8_t> planes(kWidth * kHeight * 3 / 2);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) planes[y * kWidth + x] = static_cast<std::uint8_t>(40 + 2 * x + y);
    // U and V get two different flat levels, so swapped planes show up as 170 where 90 is
    // expected.
    std::fill(planes.begin() + kArea, planes.begin() + kArea * 5 / 4, 90);
    std::fill(planes.begin() + kArea * 5 / 4, planes.end(), 170);
    // The same picture as a decoder would hold it: every row padded, the padding a level never seen.
    constexpr int kLumaStride = 96, kChromaStride = 64;
    constexpr std::ptrdiff_t kLumaBytes = std::ptrdiff_t{kLumaStride} * kHeight;
    constexpr std::ptrdiff_t kChromaBytes = std::ptrdiff_t{kChromaStride} * (kHeight / 2);
    // 4608 luma bytes and twice 1536 of chroma, 7680 in all. The rows are copied in one by one, so
    // 255 stays in the 32 bytes after each row and would turn up in the picture if a stride were
    // ignored.
    auto padded = std::make_shared<std::vector<std::uint8_t>>(kLumaBytes + 2 * kChromaBytes, 255);
    std::uint8_t* luma = padded->data();
    std::uint8_t* u = luma + kLumaBytes;
    std::uint8_t* v = u + kChromaBytes;
    for (int y = 0; y < kHeight; ++y)
        std::memcpy(luma + std::ptrdiff_t{y} * kLumaStride, planes.data() + std::ptrdiff_t{y} * kWidth, kWidth);
    for (std::uint8_t* chroma : {u, v})
        for (int y = 0; y < kHeight / 2; ++y)
            std::memset(chroma + std::ptrdiff_t{y} * kChromaStride, chroma == u ? 90 : 170, kWidth / 2);
    // The owner field shares the buffer, which brings its use count to 2: padded and lent.owner.
    const I420Picture lent{.width = kWidth,
                           .height = kHeight,
                           .planes = {luma, u, v},
                           .strides = {kLumaStride, kChromaStride, kChromaStride},
                           .owner = padded};

    for (const bool lend : {false, true}) {
        SCOPED_TRACE(lend ? "lent" : "packed");
        auto stream = H264Stream::open({.width = kWidth, .height = kHeight, .bitrate = 4'000'000, .frame_rate = 30});
        ASSERT_TRUE(stream) << stream.error().message;
        auto packet = lend ? (*stream)->encode_lent(lent, true) : (*stream)->encode_i420(planes.data(), true);
        ASSERT_TRUE(packet) << packet.error().message;
        // The stream is still open here, so a reference it kept would raise the count to 3.
        EXPECT_EQ(padded.use_count(), 2) << "only this test and its picture hold the planes";

        CodecPtr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
        ASSERT_TRUE(decoder);
        const auto& record = (*stream)->config_record();
        // Set before the decoder is opened. FFmpeg frees extradata along with the context, so it
        // has to come from FFmpeg's allocator, and its readers may run past the end, hence the
        // zeroed padding. A first byte of 1 tells the H.264 decoder that packets carry length
        // prefixes and not start codes.
        decoder->extradata = static_cast<std::uint8_t*>(av_mallocz(record.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        std::memcpy(decoder->extradata, record.data(), record.size());
        decoder->extradata_size = static_cast<int>(record.size());
        ASSERT_EQ(avcodec_open2(decoder.get(), avcodec_find_decoder(AV_CODEC_ID_H264), nullptr), 0);
        PacketPtr encoded(av_packet_alloc());
        ASSERT_EQ(av_new_packet(encoded.get(), static_cast<int>(packet->data.size())), 0);
        std::memcpy(encoded->data, packet->data.data(), packet->data.size());
        ASSERT_EQ(avcodec_send_packet(decoder.get(), encoded.get()), 0);
        // A null packet starts draining, so the decoder hands out its only picture instead of
        // waiting for more input.
        ASSERT_EQ(avcodec_send_packet(decoder.get(), nullptr), 0);
        FramePtr picture(av_frame_alloc());
        ASSERT_EQ(avcodec_receive_frame(decoder.get(), picture.get()), 0);
        ASSERT_EQ(picture->format, AV_PIX_FMT_YUV420P);
        ASSERT_EQ(picture->width, kWidth);
        // Rows step by linesize, which may exceed the width. At (31, 23) the expected level is 40
        // + 62 + 23 = 125.
        for (const auto& [x, y] : {std::pair{0, 0}, {63, 0}, {0, 47}, {63, 47}, {31, 23}})
            EXPECT_NEAR(picture->data[0][y * picture->linesize[0] + x], 40 + 2 * x + y, 4) << x << "," << y;
        // These coordinates are in the 32 × 24 chroma planes, so (31, 23) is the last sample.
        for (const auto& [x, y] : {std::pair{0, 0}, {31, 23}, {16, 12}}) {
            EXPECT_NEAR(picture->data[1][y * picture->linesize[1] + x], 90, 3) << x << "," << y;
            EXPECT_NEAR(picture->data[2][y * picture->linesize[2] + x], 170, 3) << x << "," << y;
        }
    }
    // A picture of another size is refused, not read past its planes.
    auto stream = H264Stream::open({.width = 32, .height = 48, .bitrate = 4'000'000, .frame_rate = 30});
    ASSERT_TRUE(stream);
    // The lent picture is 64 wide and this stream 32; the heights agree, so the width alone has to
    // cause the refusal.
    EXPECT_FALSE((*stream)->encode_lent(lent, true));
}

}  // namespace
}  // namespace vx::platform::encode
