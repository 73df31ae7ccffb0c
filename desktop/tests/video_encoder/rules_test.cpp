/*
 * Pins down the pure rules of the video encoder, which need no running session: which configs are
 * valid, how a config is read from JSON, how a frame body is checked and how an encoded packet is
 * laid out as an answer. Reading a config and judging it are separate steps, so a config can be
 * read well and still be invalid. A frame body has a 24-byte header and then pixels, and its
 * length is checked against the session's config; an answer has a 28-byte header, then the record,
 * then the data. The tests are mostly tables whose rows sit on either side of a limit.
 */
#include <cmath>
#include <cstring>
#include <limits>

#include <gtest/gtest.h>

#include "desktop/src/video_encoder/rules.hpp"

namespace vx::video_encoder {
namespace {

// Both sides must be even, above 0 and at most 16,384, with at most 8192 * 8192 = 67,108,864
// pixels in all. The bitrate runs from 1 to 1,000,000,000 and the frame rate from 1 to 240, ends
// included.
TEST(VideoEncoderConfig, ValidityRule) {
    // Each comparison with NaN is false, so a rule that only rejected rates below 1 or above 240
    // would let it through. The rate has to be shown to lie inside the range.
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        Config config;
        bool valid;
    };
    // At 16,384 wide, a height of 4,096 gives exactly the pixel limit and 4,098 gives 67,141,632,
    // which is over. With both sides 4,294,967,294 a 32-bit product would wrap to 4 and look tiny,
    // so the sides must be limited first or the product taken in a wider type.
    const Case cases[] = {
        {{1920, 1080, 8'000'000, 30}, true},
        {{1921, 1080, 8'000'000, 30}, false},  // odd width
        {{1920, 1081, 8'000'000, 30}, false},  // odd height
        {{1920, 0, 8'000'000, 30}, false},
        {{0, 1080, 8'000'000, 30}, false},
        {{1920, 1080, 0, 30}, false},
        {{1920, 1080, 1, 30}, true},
        {{1920, 1080, 1'000'000'000, 30}, true},
        {{1920, 1080, 1'000'000'001, 30}, false},
        {{1920, 1080, 8'000'000, 0.5}, false},
        {{1920, 1080, 8'000'000, 1}, true},
        {{1920, 1080, 8'000'000, 240}, true},
        {{1920, 1080, 8'000'000, 240.5}, false},
        {{1920, 1080, 8'000'000, kNaN}, false},
        {{1920, 1080, 8'000'000, kInf}, false},
        {{16'384, 4'096, 8'000'000, 30}, true},  // exactly 8192 × 8192 pixels
        {{16'384, 4'098, 8'000'000, 30}, false},
        {{4'096, 16'384, 8'000'000, 30}, true},
        {{16'386, 2, 8'000'000, 30}, false},  // too wide whatever the height
        {{2, 16'386, 8'000'000, 30}, false},
        {{16'384, 16'384, 8'000'000, 30}, false},
        {{4'294'967'294, 4'294'967'294, 8'000'000, 30}, false},  // the product would overflow 32 bits
        {{2, 2, 1, 1}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(config_valid(c.config), c.valid)
            << c.config.width << "x" << c.config.height << " " << c.config.bitrate << " " << c.config.frame_rate;
    }
}

// Accepts an object with its fields in any order, or an array in the order width, height, bitrate,
// frame rate. Extra object fields are skipped, but extra array elements are an error.
TEST(VideoEncoderConfig, ReadsObjectsAndArrays) {
    struct Case {
        std::string_view json;
        std::expected<Config, std::string> read;
    };
    // The error texts are compared whole, column included. A wrong value is reported where it
    // starts: in [1920,-2,1,30] the -2 is at column 7. A missing field or a wrong length is
    // reported at the closing bracket, as in {"height":1080}, which ends at column 15. Names are
    // case-sensitive: "framerate" counts as an extra field, so `frameRate` is missing. 4294967296
    // is one more than a u32 can hold.
    const Case cases[] = {
        {R"({"width":1920,"height":1080,"bitrate":8000000,"frameRate":30})", Config{1920, 1080, 8'000'000, 30}},
        {R"([1920,1080,8000000,29.97])", Config{1920, 1080, 8'000'000, 29.97}},
        {R"({"frameRate":60,"extra":{"a":[1]},"bitrate":1,"height":2,"width":4})", Config{4, 2, 1, 60}},
        {R"([1921, 0, 0, 0.5])", Config{1921, 0, 0, 0.5}},  // read; the validity rule is separate
        {R"({"width":1920,"height":1080,"bitrate":8000000,"framerate":30})",
         std::unexpected("missing field `frameRate` at line 1 column 61")},
        {R"({"height":1080})", std::unexpected("missing field `width` at line 1 column 15")},
        {R"({"width":1920.5,"height":1080,"bitrate":8000000,"frameRate":30})",
         std::unexpected("invalid type: floating point `1920.5`, expected u32 at line 1 column 10")},
        {R"([1920,-2,1,30])", std::unexpected("invalid value: integer `-2`, expected u32 at line 1 column 7")},
        {R"([4294967296,2,1,30])",
         std::unexpected("invalid value: integer `4294967296`, expected u32 at line 1 column 2")},
        {R"([1920,1080,8000000])",
         std::unexpected("invalid length 3, expected struct Config with 4 elements at line 1 column 19")},
        {R"([])", std::unexpected("invalid length 0, expected struct Config with 4 elements at line 1 column 2")},
        {R"([1920,1080,8000000,30,1])",
         std::unexpected("invalid length 5, expected fewer elements in array at line 1 column 24")},
        {R"([1920,1080,8000000,"30"])",
         std::unexpected("invalid type: string \"30\", expected f64 at line 1 column 20")},
        {R"("1920x1080")",
         std::unexpected("invalid type: string \"1920x1080\", expected struct Config at line 1 column 1")},
        {R"(null)", std::unexpected("invalid type: null, expected struct Config at line 1 column 1")},
        {R"({"width":2,"width":2,"height":2,"bitrate":1,"frameRate":1})",
         std::unexpected("duplicate field `width` at line 1 column 20")},
    };
    for (const auto& c : cases) {
        const auto read = read_config(c.json);
        // Compares the config when both sides hold one and the error text when both hold an error;
        // a config against an error is a mismatch.
        EXPECT_EQ(read, c.read) << c.json << " -> " << (read ? std::string("a config") : read.error());
    }
}

// Builds a body as the page side would send it: time at byte 0, duration at 8, key flag at 16,
// pixel order at 20, pixels from 24. The key and order are whole numbers and not flags, so that
// tests can write values the reader must refuse.
std::string frame_body(const Config& config, double time, double duration, std::uint32_t key, std::uint32_t order,
                       std::ptrdiff_t extra = 0) {
    // 4 bytes a pixel, or 1.5 for the 4:2:0 planes of pixel order 2.
    const std::size_t area = std::size_t{config.width} * config.height;
    // For the 4 by 2 config the area is 8, which gives 24 + 32 = 56 bytes, or 24 + 12 = 36 for
    // pixel order 2. An extra of -1 wraps when converted to an unsigned size, and the sum still
    // comes out one less, 55.
    std::string body(24 + (order == 2 ? area * 3 / 2 : area * 4) + extra, '\x7f');
    std::memcpy(body.data(), &time, 8);
    std::memcpy(body.data() + 8, &duration, 8);
    std::memcpy(body.data() + 16, &key, 4);
    std::memcpy(body.data() + 20, &order, 4);
    return body;
}

// A body is read only if its length is exactly the one its pixel order calls for, its key flag is
// 0 or 1, its order is 0, 1 or 2, and both times are finite and not negative.
TEST(VideoEncoderFrame, BodiesMustMatchTheirSession) {
    const Config config{4, 2, 1'000'000, 30};
    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        std::string name;
        std::string body;
        // Empty when the body must be refused.
        std::optional<FrameHeader> read;
    };
    // The rows that replace byte 20 keep a length that is right for one order and name another: 56
    // bytes marked as order 2, which needs 36, and the reverse. Order 0x100 has a low byte of 0,
    // so a reader that looked at that byte alone would take it for order 0.
    const Case cases[] = {
        {"exact, RGBA", frame_body(config, 1.5, 1.0 / 30, 0, 0), FrameHeader{1.5, 1.0 / 30, false, false}},
        {"exact, BGRA key", frame_body(config, 0, 0.04, 1, 1), FrameHeader{0, 0.04, true, true}},
        {"zero duration", frame_body(config, 2, 0, 0, 1), FrameHeader{2, 0, false, true}},
        {"one byte short", frame_body(config, 0, 0.04, 1, 1, -1), std::nullopt},
        {"one byte long", frame_body(config, 0, 0.04, 1, 1, 1), std::nullopt},
        {"header only", std::string(24, '\0'), std::nullopt},
        {"empty", std::string(), std::nullopt},
        {"key flag 2", frame_body(config, 0, 0.04, 2, 1), std::nullopt},
        {"4:2:0 planes", frame_body(config, 0.5, 0.04, 1, 2), FrameHeader{0.5, 0.04, true, false, true}},
        {"4:2:0 planes one byte short", frame_body(config, 0, 0.04, 0, 2, -1), std::nullopt},
        {"4:2:0 planes one byte long", frame_body(config, 0, 0.04, 0, 2, 1), std::nullopt},
        {"pixel order 2 with 4-byte pixels", frame_body(config, 0, 0.04, 0, 1).replace(20, 1, "\x02"), std::nullopt},
        {"4:2:0 length, pixel order 1", frame_body(config, 0, 0.04, 0, 2).replace(20, 1, "\x01"), std::nullopt},
        {"pixel order 3", frame_body(config, 0, 0.04, 0, 3), std::nullopt},
        {"pixel order 0x100", frame_body(config, 0, 0.04, 0, 0x100), std::nullopt},
        {"NaN time", frame_body(config, kNaN, 0.04, 0, 0), std::nullopt},
        {"infinite time", frame_body(config, kInf, 0.04, 0, 0), std::nullopt},
        {"negative time", frame_body(config, -0.001, 0.04, 0, 0), std::nullopt},
        {"NaN duration", frame_body(config, 0, kNaN, 0, 0), std::nullopt},
        {"negative duration", frame_body(config, 0, -0.04, 0, 0), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_frame(c.body, config), c.read) << c.name;
    // The size is the session's: a frame of another size does not fit.
    EXPECT_EQ(read_frame(frame_body({2, 4, 1, 30}, 0, 0, 0, 0), config), (FrameHeader{0, 0, false, false}));
    // The body carries no width or height, so only its length can give it away. A 4 by 4 frame has
    // 24 + 64 = 88 bytes where 56 are due; the 2 by 4 frame above has the same 8 pixels as the
    // session and is read.
    EXPECT_EQ(read_frame(frame_body({4, 4, 1, 30}, 0, 0, 0, 0), config), std::nullopt);
}

// The answer's header is 28 bytes: time at 0, duration at 8, data length at 16, record length at
// 20, key flag at 24. The record comes before the data although its length comes second.
TEST(VideoEncoderFrame, AnswerLaysOutTimesLengthsFlagRecordAndData) {
    const FrameHeader frame{1.0 / 3, 1.0 / 30, true, false};
    // The length is given because the bytes contain zeros. Built from the plain literal, the
    // record would end at its third byte and the data below would be empty.
    const std::string record("\x01\x64\x00\x28\xff\xe1\x00", 7);
    const std::string data("\x00\x00\x00\x02\x65\x88", 6);
    const auto answer = packet_answer(frame, true, record, data);
    // 28 + 7 + 6 = 41 bytes. This has to hold before the copies below read from the answer.
    ASSERT_EQ(answer.size(), 28 + record.size() + data.size());
    double time = 0, duration = 0;
    std::uint32_t data_size = 0, record_size = 0, key = 0;
    std::memcpy(&time, answer.data(), 8);
    std::memcpy(&duration, answer.data() + 8, 8);
    std::memcpy(&data_size, answer.data() + 16, 4);
    std::memcpy(&record_size, answer.data() + 20, 4);
    std::memcpy(&key, answer.data() + 24, 4);
    EXPECT_EQ(time, 1.0 / 3);  // the frame's own value, bit for bit
    EXPECT_EQ(duration, 1.0 / 30);
    EXPECT_EQ(data_size, data.size());
    EXPECT_EQ(record_size, record.size());
    EXPECT_EQ(key, 1u);
    EXPECT_EQ(answer.substr(28, record.size()), record);
    EXPECT_EQ(answer.substr(28 + record.size()), data);

    // The frame still says that a key frame was asked for, yet the flag written is 0: it comes
    // from the second argument, what the encoder made, and not from the request. With an empty
    // record the data starts right at byte 28.
    const auto plain = packet_answer(frame, false, {}, data);
    ASSERT_EQ(plain.size(), 28 + data.size());
    std::memcpy(&record_size, plain.data() + 20, 4);
    std::memcpy(&key, plain.data() + 24, 4);
    EXPECT_EQ(record_size, 0u);
    EXPECT_EQ(key, 0u);
}

}  // namespace
}  // namespace vx::video_encoder
