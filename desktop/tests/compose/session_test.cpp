// The compose session end to end: descriptions in, packets out, and the packets decoded by ffmpeg to
// see that each frame shows the source frame and the layers its description names.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/compose/session.hpp"
#include "desktop/tests/video_encoder/answers.hpp"
#include "platform/encode/h264_stream.hpp"
#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::compose {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kWidth = 320, kHeight = 180;
constexpr video_encoder::Config kConfig{kWidth, kHeight, 2'000'000, 30};

// Frame n of the screen has grey 16 + 5n on its left half and 200 on its right; the camera is red.
void make_sources(const fs::path& folder) {
    const auto screen = fmt::format(
        "ffmpeg -v error -y -f lavfi -i color=c=black:s={}x{}:r=30:d=1.4 -vf "
        "\"format=yuv420p,geq=lum='if(lt(X,W/2),16+5*N,200)':cb=128:cr=128\" -c:v libx264 -g 12 -bf 2 "
        "-colorspace bt709 -color_primaries bt709 -color_trc bt709 '{}' && echo made",
        kWidth, kHeight, (folder / "screen.mp4").string());
    const auto camera = fmt::format(
        "ffmpeg -v error -y -f lavfi -i color=c=red:s=64x64:r=30:d=1.4 -vf format=yuv420p -c:v libx264 " "-colorspace bt709 -color_primaries bt709 -color_trc bt709 '{}' && echo made",
        (folder / "camera.mp4").string());
    ASSERT_EQ(test::output_of(screen), "made\n");
    ASSERT_EQ(test::output_of(camera), "made\n");
}

using test::Answers;

std::uint32_t u32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

// The packets as an Annex B stream, parameter sets from the configuration record first.
std::string annex_b(const std::vector<std::string>& answers) {
    std::string out;
    for (const auto& answer : answers) {
        const auto data_len = u32(answer, 16), record_len = u32(answer, 20);
        out += platform::encode::annex_b(std::string_view(answer).substr(28, record_len),
                                         std::string_view(answer).substr(28 + record_len, data_len));
    }
    return out;
}

// The decoded pictures' luma planes (limited range, as coded), one string per frame.
std::vector<std::string> decode_luma(const fs::path& folder, const std::string& stream) {
    const auto h264 = folder / "out.h264", yuv = folder / "out.yuv";
    std::ofstream(h264, std::ios::binary) << stream;
    const auto command = fmt::format("ffmpeg -v error -y -f h264 -i '{}' -f rawvideo -pix_fmt yuv420p '{}' && echo ok",
                                     h264.string(), yuv.string());
    EXPECT_EQ(test::output_of(command), "ok\n");
    std::ifstream in(yuv, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> frames;
    const std::size_t picture = kWidth * kHeight * 3 / 2;
    for (std::size_t at = 0; at + picture <= all.size(); at += picture)
        frames.push_back(all.substr(at, std::size_t{kWidth} * kHeight));
    return frames;
}

int luma(const std::string& frame, int x, int y) { return static_cast<std::uint8_t>(frame[y * kWidth + x]); }
int screen_frame_of(int level) { return static_cast<int>(std::lround((level - 16) / 5.0)); }

class ComposeSessionTest : public ::testing::Test {
protected:
    void SetUp() override { make_sources(folder_.path()); }
    std::shared_ptr<ComposeSession> open() {
        std::vector<SourceFile> sources;
        for (const char* id : {"screen", "camera"}) {
            const auto path = folder_.path() / (std::string(id) + ".mp4");
            sources.push_back({id, UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))});
        }
        auto session = ComposeSession::open("studio", kConfig, std::move(sources));
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        return session ? *session : nullptr;
    }
    ComposeRequest frame(const std::string& json) {
        auto description = read_description(json);
        EXPECT_TRUE(description) << description.error();
        return {.kind = ComposeRequest::Kind::frame, .frame = description ? *description : FrameDescription{}};
    }
    // Sends a request and waits for its answer, so the channel never fills.
    Reply call(ComposeSession& session, ComposeRequest request) {
        Answers answers;
        call_compose_session(state_, session, std::move(request), answers.responder());
        EXPECT_TRUE(answers.wait_for(1));
        return answers.replies.at(0);
    }
    // Sends one frame per entry of `layers` (a frame's layer list, 1/30 s apart, the first a key frame),
    // flushes, and answers the frames decoded back from the packets: empty when a frame was refused.
    std::vector<std::string> composed(ComposeSession& session, std::span<const std::string> layers) {
        std::vector<std::string> packets;
        for (std::size_t i = 0; i < layers.size(); ++i) {
            auto reply = call(session, frame(fmt::format(R"({{"time":{},"duration":0.0333,"key":{},"layers":[{}]}})",
                                                         static_cast<double>(i) / 30, i == 0, layers[i])));
            const auto* raw = std::get_if<RawBytes>(&reply);
            if (!raw) {
                ADD_FAILURE() << "frame " << i << ": " << std::get<CommandFailure>(reply).message;
                return {};
            }
            packets.push_back(raw->bytes);
        }
        EXPECT_TRUE(std::holds_alternative<RawBytes>(call(session, {.kind = ComposeRequest::Kind::flush})));
        return decode_luma(folder_.path(), annex_b(packets));
    }
    test::TempFolder folder_{"vx-compose"};
    ComposeState state_;
};

TEST_F(ComposeSessionTest, EveryFrameShowsTheSourceFrameAndLayersItsDescriptionNames) {
    auto session = open();
    ASSERT_TRUE(session);
    // A caption plate: white, straight alpha 255, across the bottom 30 rows.
    ComposeRequest plate{.kind = ComposeRequest::Kind::picture,
                         .picture_id = "caption",
                         .width = 32,
                         .height = 4,
                         .pixels = std::string(std::size_t{32} * 4 * 4, '\xff')};
    ASSERT_TRUE(std::holds_alternative<Json>(call(*session, std::move(plate))));

    struct Step {
        const char* name;
        int source_frame;
        std::string layers;
        bool zoomed = false, captioned = false, bubble = false, across = false, mirrored = false;
    };
    auto whole = [](int n) {
        return fmt::format(R"({{"kind":"video","source":"screen","time":{},"to":[0,0,320,180]}})", n / 30.0);
    };
    std::vector<Step> steps;
    steps.reserve(40);
    for (int n = 0; n < 8; ++n) steps.push_back({"plain", n, whole(n)});
    // Twice as fast: every other source frame.
    for (int n = 8; n < 20; n += 2) steps.push_back({"2x speed", n, whole(n)});
    // Back to an earlier frame: a clip that repeats a part.
    steps.push_back({"repeat", 3, whole(3)});
    const std::string zoom = R"({"kind":"video","source":"screen","time":%T,"from":[0,0,160,90],"to":[0,0,320,180]})";
    for (int n = 10; n < 14; ++n) {
        std::string layer = zoom;
        layer.replace(layer.find("%T"), 2, fmt::format("{}", n / 30.0));
        steps.push_back({"2x zoom", n, layer, true});
    }
    // A part away from the frame's corner, across the edge between its halves: the left half of the
    // output is the dark half's, the right half the bright one's.
    steps.push_back(
        {"zoom across the edge", 14,
         fmt::format(R"({{"kind":"video","source":"screen","time":{},"from":[120,40,80,45],"to":[0,0,320,180]}})",
                     14 / 30.0),
         false, false, false, true});
    steps.push_back(
        {"caption", 20, whole(20) + R"(,{"kind":"picture","id":"caption","to":[0,150,320,30]})", false, true});
    steps.push_back(
        {"bubble", 21,
         whole(21) + R"(,{"kind":"video","source":"camera","time":0.7,"to":[250,110,60,60],"mask":"circle"})", false,
         false, true});

    // The whole frame seen in a mirror: the bright half on the left, the counting half on the right.
    for (int n = 22; n < 24; ++n)
        steps.push_back(
            {"mirrored", n,
             fmt::format(R"({{"kind":"video","source":"screen","time":{},"to":[0,0,320,180],"mirror":true}})",
                         n / 30.0),
             false, false, false, false, true});

    std::vector<std::string> packets;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto json =
            fmt::format(R"({{"time":{},"duration":{},"key":{},"layers":[{}]}})", static_cast<double>(i) / 30.0,
                        1 / 30.0, i == 0 ? "true" : "false", steps[i].layers);
        auto reply = call(*session, frame(json));
        const auto* raw = std::get_if<RawBytes>(&reply);
        ASSERT_NE(raw, nullptr) << steps[i].name << ": " << std::get<CommandFailure>(reply).message;
        packets.push_back(raw->bytes);
    }
    ASSERT_TRUE(std::holds_alternative<RawBytes>(call(*session, {.kind = ComposeRequest::Kind::flush})));

    const auto frames = decode_luma(folder_.path(), annex_b(packets));
    ASSERT_EQ(frames.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto& step = steps[i];
        SCOPED_TRACE(fmt::format("frame {} ({})", i, step.name));
        if (step.mirrored) {
            EXPECT_EQ(screen_frame_of(luma(frames[i], 280, 90)), step.source_frame);
            EXPECT_NEAR(luma(frames[i], 40, 90), 200, 3);
            continue;
        }
        if (!step.across) {
            EXPECT_EQ(screen_frame_of(luma(frames[i], 40, 90)), step.source_frame);
        }
        // The right half is the source's bright half, unless the zoom shows only its left quarter.
        if (step.zoomed) {
            EXPECT_EQ(screen_frame_of(luma(frames[i], 280, 40)), step.source_frame);
        } else if (step.across) {
            EXPECT_EQ(screen_frame_of(luma(frames[i], 100, 40)), step.source_frame);
            EXPECT_NEAR(luma(frames[i], 220, 140), 200, 3);
        } else {
            EXPECT_NEAR(luma(frames[i], 200, 40), 200, 3);
        }
        if (step.captioned) {
            EXPECT_NEAR(luma(frames[i], 40, 170), 235, 3);
        }
        if (step.bubble) {
            EXPECT_LT(luma(frames[i], 280, 140), 100);       // the red camera
            EXPECT_NEAR(luma(frames[i], 252, 112), 200, 3);  // outside the circle, inside its box
        }
    }
}

// The answers' data, each behind its length (as the page reads them).
std::string data_of(const std::string& answer) { return answer.substr(28 + u32(answer, 20), u32(answer, 16)); }

// VP9 packets in an IVF file, the container ffmpeg reads raw VP9 from.
std::string ivf(const std::vector<std::string>& answers) {
    std::string out = "DKIF";
    auto put16 = [&](std::uint16_t v) { out.append(reinterpret_cast<const char*>(&v), 2); };
    auto put32 = [&](std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); };
    put16(0);
    put16(32);
    out += "VP90";
    put16(kWidth);
    put16(kHeight);
    put32(30);
    put32(1);
    put32(static_cast<std::uint32_t>(answers.size()));
    put32(0);
    std::uint64_t pts = 0;
    for (const auto& answer : answers) {
        const auto data = data_of(answer);
        put32(static_cast<std::uint32_t>(data.size()));
        out.append(reinterpret_cast<const char*>(&pts), 8);
        ++pts;
        out += data;
    }
    return out;
}

// What ffprobe says of a file: one line of `key=value` per entry asked for.
std::string probe(const fs::path& file, const std::string& entries) {
    return test::output_of(
        fmt::format("ffprobe -v error -count_frames -of default=nw=1 {} '{}'", entries, file.string()));
}

// The decoded pictures' luma planes, limited range as the video streams code it, one string per frame.
std::vector<std::string> decode_file_luma(const fs::path& file) {
    const auto yuv = file.parent_path() / "decoded.yuv";
    const auto command = fmt::format(
        "ffmpeg -v error -y -i '{}' -vf scale=out_color_matrix=bt709:out_range=tv -f rawvideo -pix_fmt yuv420p '{}' " "&& echo ok",
        file.string(), yuv.string());
    EXPECT_EQ(test::output_of(command), "ok\n");
    std::ifstream in(yuv, std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> frames;
    const std::size_t picture = kWidth * kHeight * 3 / 2;
    for (std::size_t at = 0; at + picture <= all.size(); at += picture)
        frames.push_back(all.substr(at, std::size_t{kWidth} * kHeight));
    return frames;
}

// A WebM's VP9 and a GIF from the same descriptions: each decoded frame shows the source frame, zoom,
// caption and camera bubble its description names; the VP9 has its key frames where they were asked
// for, the GIF its twelve pictures a second, its own palettes and its endless loop.
TEST_F(ComposeSessionTest, AWebmsVp9AndAGifShowTheFramesTheirDescriptionsName) {
    using platform::encode::StreamCodec;
    for (const auto codec : {StreamCodec::vp9, StreamCodec::gif}) {
        const bool gif = codec == StreamCodec::gif;
        SCOPED_TRACE(gif ? "gif" : "vp9");
        const double rate = gif ? 12 : 30;
        std::vector<SourceFile> sources;
        for (const char* id : {"screen", "camera"}) {
            const auto path = folder_.path() / (std::string(id) + ".mp4");
            sources.push_back({id, UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))});
        }
        auto opened = ComposeSession::open("studio", {kWidth, kHeight, 1'000'000, rate}, std::move(sources), codec);
        ASSERT_TRUE(opened) << opened.error().message;
        auto& session = **opened;
        ComposeRequest plate{.kind = ComposeRequest::Kind::picture,
                             .picture_id = "caption",
                             .width = 32,
                             .height = 4,
                             .pixels = std::string(std::size_t{32} * 4 * 4, '\xff')};
        ASSERT_TRUE(std::holds_alternative<Json>(call(session, std::move(plate))));
        struct Step {
            int source_frame;
            std::string extra;
            bool zoomed = false, captioned = false, bubble = false;
        };
        std::vector<Step> steps;
        steps.reserve(15);
        for (int n = 0; n < 12; ++n) steps.push_back({n});
        steps.push_back({30, "", true});
        steps.push_back({32, R"(,{"kind":"picture","id":"caption","to":[0,150,320,30]})", false, true});
        steps.push_back({34, R"(,{"kind":"video","source":"camera","time":0.7,"to":[250,110,60,60],"mask":"circle"})",
                         false, false, true});
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& step = steps[i];
            const auto time = step.source_frame / 30.0;
            const auto video =
                step.zoomed
                    ? fmt::format(
                          R"({{"kind":"video","source":"screen","time":{},"from":[0,0,160,90],"to":[0,0,320,180]}})",
                          time)
                    : fmt::format(R"({{"kind":"video","source":"screen","time":{},"to":[0,0,320,180]}})", time);
            const auto json =
                fmt::format(R"({{"time":{},"duration":{},"key":{},"layers":[{}{}]}})", static_cast<double>(i) / rate,
                            1 / rate, i == 0 || i == 6 ? "true" : "false", video, step.extra);
            auto reply = call(session, frame(json));
            const auto* raw = std::get_if<RawBytes>(&reply);
            ASSERT_NE(raw, nullptr) << i << ": " << std::get<CommandFailure>(reply).message;
            answers.push_back(raw->bytes);
        }
        auto flushed = call(session, {.kind = ComposeRequest::Kind::flush});
        ASSERT_TRUE(std::holds_alternative<RawBytes>(flushed));
        const auto& rest = std::get<RawBytes>(flushed).bytes;

        const auto file = folder_.path() / (gif ? "out.gif" : "out.ivf");
        if (gif) {
            std::string bytes;
            std::size_t pieces = 0;
            for (const auto& answer : answers) {
                pieces += data_of(answer).empty() ? 0 : 1;
                bytes += data_of(answer);
            }
            // Handed out as written, not all at the end.
            EXPECT_GT(pieces, steps.size() / 2);
            bytes += rest;
            std::ofstream(file, std::ios::binary) << bytes;
            EXPECT_TRUE(bytes.starts_with("GIF89a"));
            EXPECT_EQ(bytes.back(), ';');
            // Loops forever: the application extension with a loop count of 0.
            EXPECT_NE(bytes.find(std::string_view("NETSCAPE2.0\x03\x01\x00\x00\x00", 16)), std::string::npos);
            EXPECT_EQ(probe(file, "-show_entries stream=codec_name,nb_read_frames"),
                      fmt::format("codec_name=gif\nnb_read_frames={}\n", steps.size()));
            // 12 a second: the last picture ends, in hundredths, where the pictures' span does.
            EXPECT_EQ(
                test::output_of(fmt::format(
                    "ffprobe -v error -show_entries packet=pts,duration -of csv=p=0 '{}' " "| tail -1 | awk -F, '{{print $1 + $2}}'",
                    file.string())),
                fmt::format("{}\n", std::lround(steps.size() * 100 / 12.0)));
        } else {
            EXPECT_TRUE(rest.empty());
            std::ofstream(file, std::ios::binary) << ivf(answers);
            EXPECT_EQ(probe(file, "-show_entries stream=codec_name,nb_read_frames"),
                      fmt::format("codec_name=vp9\nnb_read_frames={}\n", steps.size()));
            EXPECT_EQ(test::output_of(fmt::format(
                          "ffprobe -v error -show_entries frame=key_frame -of csv=p=0 '{}' | grep -n 1 | cut -d: -f1",
                          file.string())),
                      "1\n7\n");
        }
        const auto frames = decode_file_luma(file);
        ASSERT_EQ(frames.size(), steps.size());
        for (std::size_t i = 0; i < steps.size(); ++i) {
            const auto& step = steps[i];
            SCOPED_TRACE(fmt::format("frame {}", i));
            EXPECT_EQ(screen_frame_of(luma(frames[i], 40, 90)), step.source_frame);
            if (step.zoomed) {
                EXPECT_EQ(screen_frame_of(luma(frames[i], 280, 40)), step.source_frame);
            } else {
                EXPECT_NEAR(luma(frames[i], 200, 40), 200, 3);
            }
            if (step.captioned) {
                EXPECT_NEAR(luma(frames[i], 40, 170), 235, 3);
            }
            if (step.bubble) {
                EXPECT_LT(luma(frames[i], 280, 140), 100);       // the red camera
                EXPECT_NEAR(luma(frames[i], 252, 112), 200, 3);  // outside the circle, inside its box
            }
        }
    }
}

TEST_F(ComposeSessionTest, AGroupIsMixedInAsOnePictureThroughItsOpacityAndItsOwnMask) {
    auto session = open();
    ASSERT_TRUE(session);
    // A white backdrop the screen covers: drawn as one picture, the group at half opacity is the
    // screen at half over black, with nothing of the white under it showing through.
    ComposeRequest backdrop{.kind = ComposeRequest::Kind::picture,
                            .picture_id = "backdrop",
                            .width = kWidth,
                            .height = kHeight,
                            .pixels = std::string(std::size_t{kWidth} * kHeight * 4, '\xff')};
    ASSERT_TRUE(std::holds_alternative<Json>(call(*session, std::move(backdrop))));
    const std::string inside = fmt::format(
        R"({{"kind":"picture","id":"backdrop","to":[0,0,{0},{1}]}},)" R"({{"kind":"video","source":"screen","time":0.2,"to":[0,0,{0},{1}]}})",
        kWidth, kHeight);
    const std::string frames[] = {
        R"({"kind":"group","opacity":0.5,"layers":[)" + inside + "]}",
        // A circle opening on the frame's middle, 40 px round (160, 90): the screen inside, black beyond.
        R"({"kind":"group","mask":"rounded","radius":40,"clip":[120,50,80,80],"layers":[)" + inside + "]}",
        // The same circle closing: what lies outside it is kept.
        R"({"kind":"group","mask":"rounded","radius":40,"clip":[120,50,80,80],"outside":true,"layers":[)" + inside +
            "]}",
    };
    const auto decoded = composed(*session, frames);
    ASSERT_EQ(decoded.size(), std::size(frames));
    // Half of the bright half's 200 over black, in limited range: 16 + (200 - 16) / 2.
    EXPECT_NEAR(luma(decoded[0], 240, 40), 108, 3);
    // Source frame 6 of the counting half, 16 + 5 × 6, halved over black likewise.
    EXPECT_NEAR(luma(decoded[0], 40, 90), 16 + 5 * 6 / 2.0, 3);
    EXPECT_NEAR(luma(decoded[1], 190, 90), 200, 3);
    EXPECT_NEAR(luma(decoded[1], 40, 90), 16, 3);
    EXPECT_NEAR(luma(decoded[1], 240, 150), 16, 3);
    EXPECT_NEAR(luma(decoded[2], 190, 90), 16, 3);
    EXPECT_NEAR(luma(decoded[2], 240, 150), 200, 3);
}

TEST_F(ComposeSessionTest, ATransitionsTurnBlurAndTilesFallOnTheGroupAsAWhole) {
    auto session = open();
    ASSERT_TRUE(session);
    const std::string screen =
        fmt::format(R"({{"kind":"video","source":"screen","time":0.2,"to":[0,0,{},{}]}})", kWidth, kHeight);
    const std::string frames[] = {
        // Half a turn: the counting half on the right, the bright one on the left.
        R"({"kind":"group","turn":180,"layers":[)" + screen + "]}",
        // A quarter turn of the frame squeezed into a square in the middle: its left half on top.
        R"({"kind":"group","to":[110,40,100,100],"turn":90,"layers":[)" + screen + "]}",
        // Reduced to 32 × 18 and blurred there: the halves' sharp meeting at x = 160 softened.
        R"({"kind":"group","blur":[32,18,1],"layers":[)" + screen + "]}",
        // Two tiles: the top left quarter and the bottom right.
        R"({"kind":"group","tiles":[[0,0,80,90],[240,90,80,90]],"layers":[)" + screen + "]}",
    };
    const auto decoded = composed(*session, frames);
    ASSERT_EQ(decoded.size(), std::size(frames));
    const int counting = 16 + 5 * 6;  // source frame 6's left half
    EXPECT_NEAR(luma(decoded[0], 40, 90), 200, 4);
    EXPECT_NEAR(luma(decoded[0], 280, 90), counting, 4);
    EXPECT_NEAR(luma(decoded[1], 160, 55), counting, 4);
    EXPECT_NEAR(luma(decoded[1], 160, 125), 200, 4);
    EXPECT_NEAR(luma(decoded[1], 40, 90), 16, 4);
    EXPECT_NEAR(luma(decoded[1], 160, 20), 16, 4);
    EXPECT_NEAR(luma(decoded[2], 20, 90), counting, 8);
    EXPECT_NEAR(luma(decoded[2], 300, 90), 200, 8);
    for (const int x : {150, 170}) {
        EXPECT_GT(luma(decoded[2], x, 90), counting + 25) << x;
        EXPECT_LT(luma(decoded[2], x, 90), 200 - 25) << x;
    }
    EXPECT_NEAR(luma(decoded[3], 40, 45), counting, 4);
    EXPECT_NEAR(luma(decoded[3], 280, 135), 200, 4);
    EXPECT_NEAR(luma(decoded[3], 280, 45), 16, 4);
    EXPECT_NEAR(luma(decoded[3], 40, 135), 16, 4);
}

TEST_F(ComposeSessionTest, APartReachingPastASmallerRecordingDrawsOnlyWhatItHolds) {
    auto session = open();
    ASSERT_TRUE(session);
    // The part named as if the recording were twice its size: the recording lands, whole, in the top
    // left quarter, and the rest of the frame stays black, as the stage's canvas clips it.
    const std::string frames[] = {
        fmt::format(R"({{"kind":"video","source":"screen","time":0.2,"from":[0,0,{0},{1}],"to":[0,0,{2},{3}]}})",
                    2 * kWidth, 2 * kHeight, kWidth, kHeight)};
    const auto decoded = composed(*session, frames);
    ASSERT_EQ(decoded.size(), 1u);
    EXPECT_NEAR(luma(decoded[0], 20, 45), 16 + 5 * 6, 4);
    EXPECT_NEAR(luma(decoded[0], 140, 45), 200, 4);
    EXPECT_NEAR(luma(decoded[0], 240, 45), 16, 4);
    EXPECT_NEAR(luma(decoded[0], 140, 135), 16, 4);
}

TEST_F(ComposeSessionTest, AStyledBackdropDrawnOnceShowsUntilItIsReplacedOrLeftOut) {
    // The frames that begin with the same pictures start from those pictures drawn once; a picture sent
    // again under its id, a frame without them, or the pictures placed anew each show as described.
    auto session = open();
    ASSERT_TRUE(session);
    auto send_grey = [&](const char* id, int width, int height, int grey) {
        std::string pixels(static_cast<std::size_t>(width) * height * 4, static_cast<char>(grey));
        for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = '\xff';
        ComposeRequest picture{.kind = ComposeRequest::Kind::picture,
                               .picture_id = id,
                               .width = width,
                               .height = height,
                               .pixels = std::move(pixels)};
        ASSERT_TRUE(std::holds_alternative<Json>(call(*session, std::move(picture))));
    };
    send_grey("backdrop", kWidth, kHeight, 60);
    send_grey("card", 160, 180, 140);
    const std::string pictures =
        R"({"kind":"picture","id":"backdrop","to":[0,0,320,180]},{"kind":"picture","id":"card","to":[%X,0,160,180]})";
    const std::string camera = R"({"kind":"video","source":"camera","time":0.1,"to":[130,60,60,60],"mask":"circle"})";
    auto at = [&](int card_x) {
        std::string layers = pictures;
        layers.replace(layers.find("%X"), 2, std::to_string(card_x));
        return layers + "," + camera;
    };
    struct Step {
        std::string layers;
        int right, left;  // the greys at (290, 20) and (20, 20); -1: the screen's frame shows there
        int replace = -1;  // the backdrop's grey sent anew before this frame
    };
    const std::vector<Step> steps = {
        {at(0), 60, 140},        // drawn
        {at(0), 60, 140},        // the same again: kept
        {at(0), 60, 140},        // from what was kept
        {at(0), 200, 140, 200},  // the backdrop sent anew
        {at(0), 200, 140},
        {R"({"kind":"video","source":"screen","time":0.2,"to":[0,0,320,180]})", -1, -1},  // without them
        {at(0), 200, 140},
        {at(0), 200, 140},
        {at(160), 140, 200},  // the card moved
    };
    std::vector<std::string> packets;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        if (steps[i].replace >= 0) send_grey("backdrop", kWidth, kHeight, steps[i].replace);
        const auto json =
            fmt::format(R"({{"time":{},"duration":{},"key":{},"layers":[{}]}})", static_cast<double>(i) / 30.0,
                        1 / 30.0, i == 0 ? "true" : "false", steps[i].layers);
        auto reply = call(*session, frame(json));
        const auto* raw = std::get_if<RawBytes>(&reply);
        ASSERT_NE(raw, nullptr) << i << ": " << std::get<CommandFailure>(reply).message;
        packets.push_back(raw->bytes);
    }
    ASSERT_TRUE(std::holds_alternative<RawBytes>(call(*session, {.kind = ComposeRequest::Kind::flush})));
    const auto frames = decode_luma(folder_.path(), annex_b(packets));
    ASSERT_EQ(frames.size(), steps.size());
    auto level = [](int grey) { return static_cast<int>(std::lround(16 + grey * 219.0 / 255)); };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(fmt::format("frame {}", i));
        if (steps[i].right < 0) {
            EXPECT_EQ(screen_frame_of(luma(frames[i], 20, 20)), 6);
            continue;
        }
        EXPECT_NEAR(luma(frames[i], 290, 20), level(steps[i].right), 3);
        EXPECT_NEAR(luma(frames[i], 20, 20), level(steps[i].left), 3);
        EXPECT_LT(luma(frames[i], 160, 90), 100);  // the red camera over them
    }
}

TEST_F(ComposeSessionTest, AFrameItCannotDrawFailsWithItsReasonAndTheSessionGoesOn) {
    auto session = open();
    ASSERT_TRUE(session);
    const char* missing_picture =
        R"({"time":0,"duration":0.033,"layers":[{"kind":"picture","id":"watermark","to":[0,0,10,10]}]})";
    const char* missing_video =
        R"({"time":0,"duration":0.033,"layers":[{"kind":"video","source":"webcam","time":0,"to":[0,0,10,10]}]})";
    auto reply = call(*session, frame(missing_picture));
    ASSERT_TRUE(std::holds_alternative<CommandFailure>(reply));
    EXPECT_EQ(std::get<CommandFailure>(reply).message,
              "the export cannot draw this frame: the picture `watermark` was not sent");
    reply = call(*session, frame(missing_video));
    EXPECT_EQ(std::get<CommandFailure>(reply).message, "the export cannot draw this frame: no video `webcam`");
    ComposeRequest wrong_size{.kind = ComposeRequest::Kind::picture,
                              .picture_id = "p",
                              .width = 10,
                              .height = 10,
                              .pixels = std::string(12, '\0')};
    reply = call(*session, std::move(wrong_size));
    EXPECT_EQ(std::get<CommandFailure>(reply).message, "the picture's size does not match its pixels");
    reply = call(*session, frame(R"({"time":0,"duration":0.033,"key":true,"layers":[]})"));
    EXPECT_TRUE(std::holds_alternative<RawBytes>(reply));
}

// The records of a batch's answer: each a 32-bit little-endian length, then a frame's packet answer.
std::vector<std::string> records_of(const std::string& answer) {
    std::vector<std::string> records;
    for (std::size_t at = 0; at + 4 <= answer.size();) {
        const auto length = u32(answer, at);
        records.push_back(answer.substr(at + 4, length));
        at += 4 + length;
    }
    return records;
}

TEST_F(ComposeSessionTest, RequestsArrivingOutOfOrderAreHandledInTheirSequence) {
    auto session = open();
    ASSERT_TRUE(session);
    auto whole = [](int n) {
        return fmt::format(R"({{"kind":"video","source":"screen","time":{},"to":[0,0,320,180]}})", n / 30.0);
    };
    auto described = [&](int n, bool captioned) {
        const auto layers = whole(n) + (captioned ? R"(,{"kind":"picture","id":"caption","to":[0,150,320,30]})" : "");
        return fmt::format(R"({{"time":{},"duration":{},"key":{},"layers":[{}]}})", n / 30.0, 1 / 30.0,
                           n == 0 ? "true" : "false", layers);
    };
    auto batch = [&](int from, int until, bool captioned) {
        ComposeRequest request{.kind = ComposeRequest::Kind::frames};
        for (int n = from; n < until; ++n) request.frames.push_back(*read_description(described(n, captioned)));
        return request;
    };
    // The page's sequence: frames 0-3, the caption they do not show, frames 4-7 with it, frame 8 on
    // its own, its forgetting, frames 9-11 without it, the flush.
    std::vector<ComposeRequest> sequence;
    sequence.push_back(batch(0, 4, false));
    sequence.push_back({.kind = ComposeRequest::Kind::picture,
                        .picture_id = "caption",
                        .width = 32,
                        .height = 4,
                        .pixels = std::string(std::size_t{32} * 4 * 4, '\xff')});
    sequence.push_back(batch(4, 8, true));
    sequence.push_back(frame(described(8, true)));
    sequence.push_back({.kind = ComposeRequest::Kind::picture, .picture_id = "caption"});
    sequence.push_back(batch(9, 12, false));
    sequence.push_back({.kind = ComposeRequest::Kind::flush});
    // Everything in flight at once, arriving in another order than it was sent.
    std::vector<Answers> answers(sequence.size());
    for (std::size_t at : {3, 1, 6, 5, 0, 4, 2}) {
        auto request = std::move(sequence[at]);
        request.sequence = at;
        call_compose_session(state_, *session, std::move(request), answers[at].responder());
    }
    std::vector<std::string> packets;
    for (std::size_t at = 0; at < answers.size(); ++at) {
        ASSERT_TRUE(answers[at].wait_for(1)) << "request " << at;
        const auto& reply = answers[at].replies.at(0);
        ASSERT_FALSE(std::holds_alternative<CommandFailure>(reply))
            << "request " << at << ": " << std::get<CommandFailure>(reply).message;
        if (at == 0 || at == 2 || at == 5) {
            auto records = records_of(std::get<RawBytes>(reply).bytes);
            EXPECT_EQ(records.size(), at == 5 ? 3U : 4U) << "request " << at;
            packets.insert(packets.end(), records.begin(), records.end());
        } else if (at == 3) {
            packets.push_back(std::get<RawBytes>(reply).bytes);
        }
    }
    const auto frames = decode_luma(folder_.path(), annex_b(packets));
    ASSERT_EQ(frames.size(), 12U);
    for (int n = 0; n < 12; ++n) {
        EXPECT_EQ(screen_frame_of(luma(frames[n], 40, 60)), n) << "frame " << n;
        const bool captioned = n >= 4 && n <= 8;
        EXPECT_EQ(luma(frames[n], 40, 170) > 225, captioned) << "frame " << n << "'s caption";
    }

    // A number handled before is refused, and names why.
    Answers again;
    call_compose_session(state_, *session, {.kind = ComposeRequest::Kind::flush, .sequence = 2}, again.responder());
    ASSERT_TRUE(again.wait_for(1));
    EXPECT_EQ(std::get<CommandFailure>(again.replies.at(0)).message, kComposeTwice);
}

TEST_F(ComposeSessionTest, ABatchWithAFrameItCannotDrawFailsWithThatReasonAndTheSessionGoesOn) {
    auto session = open();
    ASSERT_TRUE(session);
    const std::string plain =
        R"({"time":0,"duration":0.033,"key":true,"layers":[{"kind":"video","source":"screen","time":0,"to":[0,0,320,180]}]})";
    const std::string unsent =
        R"({"time":0.033,"duration":0.033,"layers":[{"kind":"picture","id":"logo","to":[0,0,10,10]}]})";
    ComposeRequest batch{.kind = ComposeRequest::Kind::frames};
    for (const auto* json : {&plain, &unsent, &plain}) batch.frames.push_back(*read_description(*json));
    auto reply = call(*session, std::move(batch));
    ASSERT_TRUE(std::holds_alternative<CommandFailure>(reply));
    EXPECT_EQ(std::get<CommandFailure>(reply).message,
              "the export cannot draw this frame: the picture `logo` was not sent");
    ComposeRequest next{.kind = ComposeRequest::Kind::frames};
    next.frames.push_back(*read_description(
        R"({"time":0.066,"duration":0.033,"layers":[{"kind":"video","source":"screen","time":0.066,"to":[0,0,320,180]}]})"));
    reply = call(*session, std::move(next));
    ASSERT_TRUE(std::holds_alternative<RawBytes>(reply));
    EXPECT_EQ(records_of(std::get<RawBytes>(reply).bytes).size(), 1U);
}

TEST_F(ComposeSessionTest, AGapThatOutlastsTheChannelFailsEveryRequestHeldBehindIt) {
    auto session = open();
    ASSERT_TRUE(session);
    // Number 0 never comes: the ones after it are held until the channel is full.
    std::vector<Answers> answers(kComposeChannelSize + 1);
    for (std::size_t at = 0; at < answers.size(); ++at) {
        ComposeRequest forget{.kind = ComposeRequest::Kind::picture, .picture_id = "p", .sequence = at + 1};
        call_compose_session(state_, *session, std::move(forget), answers[at].responder());
    }
    for (std::size_t at = 0; at < answers.size(); ++at) {
        ASSERT_TRUE(answers[at].wait_for(1));
        EXPECT_EQ(std::get<CommandFailure>(answers[at].replies.at(0)).message, kComposeGap) << "request " << at;
    }
    // And the session takes nothing more: its export is lost.
    EXPECT_EQ(std::get<CommandFailure>(call(*session, {.kind = ComposeRequest::Kind::flush, .sequence = 0})).message,
              kComposeGap);
}

TEST(ComposeSessions, ASourceThatIsNoVideoFailsTheOpen) {
    test::TempFolder folder{"vx-compose-open"};
    const auto path = folder.path() / "notes.mp4";
    std::ofstream(path) << "not a video";
    std::vector<SourceFile> sources;
    sources.push_back({"screen", UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))});
    auto session = ComposeSession::open("studio", kConfig, std::move(sources));
    ASSERT_FALSE(session);
    EXPECT_TRUE(session.error().message.starts_with("the video could not be read: "));
}

}  // namespace
}  // namespace vx::compose
