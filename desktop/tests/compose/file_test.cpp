// A compose session that writes the export's file itself, into a save the page began: the file read
// back as a player reads it (streams, lengths, every picture, each beep on its flash), a cancel that
// leaves nothing behind, and a sound block that does not fit failing with its reason.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <numbers>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "desktop/src/compose/session.hpp"
#include "desktop/src/exchange/streamed.hpp"
#include "desktop/tests/video_encoder/answers.hpp"
#include "platform/encode/media_writer.hpp"
#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::compose::written {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::encode::StreamCodec;

// Sixty frames at 30 a second make 2 seconds, the length of the source made below.
constexpr int kWidth = 320, kHeight = 180, kFrames = 60;
// The 30 here has to agree with the frame rate given to the writer and with the 30 by which
// `send_export` divides.
constexpr video_encoder::Config kConfig{kWidth, kHeight, 1'500'000, 30};
// The source flashes white for three frames at 0.5 s and at 1.5 s; the mix beeps at the same times.
constexpr double kFlashes[] = {0.5, 1.5};

// `between` includes both ends, so frames 15 to 17 and 45 to 47 are white, which at 30 a second
// start at 0.5 s and 1.5 s. 16 and 235 are black and white in video range, and 128 in both colour
// planes means no colour.
void make_source(const fs::path& path) {
    const auto command = fmt::format(
        "ffmpeg -v error -y -f lavfi -i color=c=black:s={}x{}:r=30:d=2 -vf "
        "\"format=yuv420p,geq=lum='if(between(N,15,17)+between(N,45,47),235,16)':cb=128:cr=128\" -c:v libx264 "
        "-g 30 '{}' && echo made",
        kWidth, kHeight, path.string());
    // `made` is printed only if ffmpeg succeeded, so the comparison checks the exit status too and
    // shows any error text.
    ASSERT_EQ(test::output_of(command), "made\n");
}

// Any reply that is not a failure gives an empty text.
std::string failure_text(const Reply& reply) {
    const auto* failed = std::get_if<CommandFailure>(&reply);
    return failed ? failed->message : std::string();
}

// The mix's samples [from, until) of one channel: silence, and a 1 kHz beep of 80 ms at each flash.
std::vector<float> mix(int rate, std::size_t from, std::size_t until) {
    // Time is counted from the start of the track, not of the block, so blocks cut anywhere join
    // without a jump. At 48 kHz the first beep starts at sample 24,000 and lasts 3,840 samples.
    std::vector<float> samples(until - from, 0.0f);
    for (std::size_t i = from; i < until; ++i) {
        const double t = static_cast<double>(i) / rate;
        for (const double flash : kFlashes)
            if (t >= flash && t < flash + 0.08)
                samples[i - from] = static_cast<float>(0.6 * std::sin(2 * std::numbers::pi * 1000 * (t - flash)));
    }
    return samples;
}

// The channels follow one another whole, not sample by sample, and carry the same sound. A quarter
// second at 48 kHz in stereo is 12,000 × 2 × 4 = 96,000 bytes.
std::string planar_block(int rate, int channels, std::size_t from, std::size_t until) {
    std::string body;
    const auto one = mix(rate, from, until);
    for (int c = 0; c < channels; ++c)
        body.append(reinterpret_cast<const char*>(one.data()), one.size() * sizeof(float));
    return body;
}

// The output options drop section names and keys, so the answer is the bare value with a line
// break, which is why the expected texts end in one.
std::string probe(const fs::path& file, const std::string& entries, const std::string& select = "") {
    return test::output_of(
        fmt::format("ffprobe -v error {} -show_entries {} -of default=nw=1:nk=1 '{}'", select, entries, file.string()));
}

class ComposeFileTest : public ::testing::Test {
protected:
    void SetUp() override { make_source(folder_.path() / "screen.mp4"); }

    // The save's file goes to the writer and the writer to the session; the test keeps no handle
    // on either. A function that returns a value cannot use ASSERT, so a failed step is noted and
    // null returned, which callers must check.
    std::shared_ptr<ComposeSession> open(StreamCodec codec, int rate, int channels, const std::string& save) {
        auto file = saves_.lend("studio", save);
        EXPECT_TRUE(file) << (file ? "" : file.error().message);
        if (!file) return nullptr;
        auto writer = platform::encode::MediaWriter::open(std::move(*file), {.video = codec,
                                                                             .width = kWidth,
                                                                             .height = kHeight,
                                                                             .frame_rate = 30,
                                                                             .sound_rate = rate,
                                                                             .sound_channels = channels});
        EXPECT_TRUE(writer) << (writer ? "" : writer.error().message);
        if (!writer) return nullptr;
        std::vector<SourceFile> sources;
        const auto path = folder_.path() / "screen.mp4";
        sources.push_back({"screen", UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))});
        auto session = ComposeSession::open("studio", kConfig, std::move(sources), codec,
                                            std::shared_ptr<platform::encode::MediaWriter>(std::move(*writer)));
        EXPECT_TRUE(session) << (session ? "" : session.error().message);
        return session ? *session : nullptr;
    }

    // This turns the call with a responder into a plain return value, so tests read as a sequence
    // of requests.
    Reply call(ComposeSession& session, ComposeRequest request) {
        test::Answers answers;
        call_compose_session(state_, session, std::move(request), answers.responder());
        return answers.first();
    }

    // `first_sample` says where the block lies in the track; the bytes alone do not tell.
    ComposeRequest sound(int rate, int channels, std::size_t from, std::size_t until) {
        return {.kind = ComposeRequest::Kind::sound,
                .pixels = planar_block(rate, channels, from, until),
                .channels = channels,
                .first_sample = from};
    }

    // Frames 8 to a request, each quarter second of sound sent just before the frames reach it, as the
    // page sends them; answers the first failure's text, or empty.
    std::string send_export(ComposeSession& session, int rate, int channels, int frames = kFrames) {
        std::size_t sound_at = 0;
        // Multiplying first keeps the division exact: 44,100 × 60 / 30 is 88,200 samples.
        const std::size_t sound_end = static_cast<std::size_t>(rate) * frames / 30;
        for (int first = 0; first < frames; first += 8) {
            // At 48 kHz the first eight frames need 12,800 samples, sent as blocks of 12,000 and
            // 800. The last batch would reach frame 64, so the minimum holds it at the track's
            // end.
            const std::size_t wanted = std::min(sound_end, static_cast<std::size_t>(rate) * (first + 8) / 30);
            while (sound_at < wanted) {
                const std::size_t until = std::min(wanted, sound_at + static_cast<std::size_t>(rate) / 4);
                auto reply = call(session, sound(rate, channels, sound_at, until));
                if (!std::holds_alternative<Json>(reply)) return failure_text(reply);
                sound_at = until;
            }
            ComposeRequest batch{.kind = ComposeRequest::Kind::frames};
            for (int n = first; n < std::min(frames, first + 8); ++n) {
                // Doubled braces are fmt's way to write one. The frame's time and the source's
                // time are the same, so the flashes keep their places, and frames 0 and 30 are
                // asked for as key frames.
                auto description = read_description(fmt::format(
                    R"({{"time":{},"duration":{},"key":{},"layers":[{{"kind":"video","source":"screen","time":{},"to":[0,0,{},{}]}}]}})",
                    n / 30.0, 1 / 30.0, n % 30 == 0, n / 30.0, kWidth, kHeight));
                EXPECT_TRUE(description);
                batch.frames.push_back(*description);
            }
            // Eight frames answer 8 × 32 = 256 bytes; the last batch, frames 56 to 59, answers
            // 128.
            auto reply = call(session, std::move(batch));
            const auto* raw = std::get_if<RawBytes>(&reply);
            if (!raw) return failure_text(reply);
            // Each frame's answer is its header alone: no packet comes back to the page.
            EXPECT_EQ(raw->bytes.size(), static_cast<std::size_t>(std::min(8, frames - first)) * (4 + 28));
        }
        return {};
    }

    // Members are destroyed in reverse order, so the saves go before the folder their files are
    // in.
    test::TempFolder folder_{"vx-compose-file"};
    exchange::SaveStreams saves_;
    ComposeState state_;
};

// `name` only labels a failure; the codec names are those ffprobe prints.
struct FileCase {
    const char* name;
    StreamCodec codec;
    const char* extension;
    const char* video_codec;
    const char* sound_codec;
    int rate, channels;
};

// Both containers are tried at 48 and 44.1 kHz, through the whole path from beginning a save to
// committing it.
TEST_F(ComposeFileTest, TheSessionWritesAFilePlayersReadWithEveryPictureAndEachBeepOnItsFlash) {
    const FileCase cases[] = {
        {"MP4, 48 kHz stereo", StreamCodec::h264, "mp4", "h264", "aac", 48'000, 2},
        {"MP4, 44.1 kHz mono", StreamCodec::h264, "mp4", "h264", "aac", 44'100, 1},
        {"WebM, 48 kHz stereo", StreamCodec::vp9, "webm", "vp9", "opus", 48'000, 2},
        {"WebM, 44.1 kHz (resampled for Opus)", StreamCodec::vp9, "webm", "vp9", "opus", 44'100, 2},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.name);
        const auto name = fmt::format("export-{}.{}", each.rate, each.extension);
        auto save = saves_.begin("studio", folder_.path(), name, std::nullopt);
        ASSERT_TRUE(save);
        auto session = open(each.codec, each.rate, each.channels, *save);
        ASSERT_TRUE(session);
        ASSERT_EQ(send_export(*session, each.rate, each.channels), "");
        // The flush comes after the last frame and ends the export; its answer gives the number of
        // bytes in the file.
        const auto flushed = call(*session, {.kind = ComposeRequest::Kind::flush});
        ASSERT_TRUE(std::holds_alternative<Json>(flushed)) << failure_text(flushed);
        // The session is let go before the commit, so the writer it holds is not kept in use by
        // the test while the save becomes the final file.
        session.reset();
        auto path = saves_.commit("studio", *save);
        ASSERT_TRUE(path);
        // Equal sizes show that nothing was added or lost between the flush and the commit.
        EXPECT_EQ(std::get<Json>(flushed).value("bytes", std::uint64_t{0}), fs::file_size(*path));

        EXPECT_EQ(probe(*path, "stream=codec_name", "-select_streams v"), fmt::format("{}\n", each.video_codec));
        EXPECT_EQ(probe(*path, "stream=codec_name", "-select_streams a"), fmt::format("{}\n", each.sound_codec));
        // `-count_frames` makes ffprobe decode the stream, so this counts pictures that can be
        // read and not a number from the header.
        EXPECT_EQ(probe(*path, "stream=nb_read_frames", "-count_frames -select_streams v"),
                  fmt::format("{}\n", kFrames));
        // Players show the length from the file's own header.
        const auto length = std::stod("0" + probe(*path, "format=duration"));
        // Sound is coded in whole frames, for AAC 1,024 samples or about 23 ms at 44.1 kHz, so the
        // file may run slightly past 2 seconds.
        EXPECT_NEAR(length, 2.0, 0.05);
        EXPECT_EQ(probe(*path, "stream=color_primaries", "-select_streams v"), "bt709\n");
        // The script's exit status is printed as the last line, because the helper returns output
        // only; its error text is kept to explain a failure.
        const auto read =
            test::output_of(fmt::format("python3 '{}' '{}' 2 5 2>&1; echo rc=$?", VX_FLASH_BEEP_READ, path->string()));
        EXPECT_NE(read.find("rc=0"), std::string::npos) << read;
        std::ifstream in(*path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An MP4's index is at the front, so a player reads it before any picture; a WebM has its cues,
        // so a player can seek.
        if (each.codec == StreamCodec::h264) EXPECT_LT(bytes.find("moov"), bytes.find("mdat"));
        else EXPECT_NE(bytes.find("\x1c\x53\xbb\x6b"), std::string::npos);
    }
}

// The export stops after 16 of its frames, with two batches and their sound sent and no flush.
TEST_F(ComposeFileTest, ACancelledExportLeavesNoFile) {
    auto save = saves_.begin("studio", folder_.path(), "cancelled.mp4", std::nullopt);
    ASSERT_TRUE(save);
    auto session = open(StreamCodec::h264, 48'000, 2, *save);
    ASSERT_TRUE(session);
    ASSERT_EQ(send_export(*session, 48'000, 2, 16), "");
    // The page aborts its save and closes the session, in either order.
    saves_.abort("studio", *save);
    // The session is still open when the save is aborted, so closing it afterwards must not bring
    // a file back.
    session.reset();
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(folder_.path()))
        if (entry.path().filename() != "screen.mp4") left.push_back(entry.path());
    // The text after `<<` is evaluated only when the check fails, so `front()` is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

// Every case is the first request of a new session, so the track is still empty when the block
// arrives.
TEST_F(ComposeFileTest, ASoundBlockThatDoesNotFitFailsWithItsReason) {
    struct Bad {
        const char* name;
        ComposeRequest request;
        const char* text;
    };
    std::vector<Bad> bad;
    // Nothing has been sent yet, so a start at 4,800 leaves a gap of 0.1 s.
    bad.push_back({"a gap before it", sound(48'000, 2, 4800, 9600), "a sound block starts at sample 4800"});
    auto odd = sound(48'000, 2, 0, 480);
    // 480 samples in two channels are 3,840 bytes; with one byte less they no longer divide into
    // whole samples.
    odd.pixels.pop_back();
    bad.push_back({"a cut sample", std::move(odd), "a sound block's size does not match its channels"});
    // This block's 1,920 bytes fit the single channel it names, so the size is right and only the
    // track's two channels refuse it.
    auto mono = sound(48'000, 1, 0, 480);
    bad.push_back({"another channel count", std::move(mono), "another number of channels than the track"});
    for (auto& each : bad) {
        SCOPED_TRACE(each.name);
        // A new save and session for each case keep one refusal from affecting the next.
        auto save = saves_.begin("studio", folder_.path(), fmt::format("{}.mp4", each.name), std::nullopt);
        ASSERT_TRUE(save);
        auto session = open(StreamCodec::h264, 48'000, 2, *save);
        ASSERT_TRUE(session);
        // Only a part of the message is looked for, so the text around it may change.
        EXPECT_NE(failure_text(call(*session, std::move(each.request))).find(each.text), std::string::npos);
        saves_.abort("studio", *save);
    }
    // A session that writes no file takes no sound.
    ComposeRequest stray = sound(48'000, 2, 0, 480);
    std::vector<SourceFile> sources;
    const auto path = folder_.path() / "screen.mp4";
    sources.push_back({"screen", UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC))});
    // Without a codec and a writer the session has no file to write, and the otherwise valid block
    // must be refused.
    auto plain = ComposeSession::open("studio", kConfig, std::move(sources));
    ASSERT_TRUE(plain);
    EXPECT_EQ(failure_text(call(**plain, std::move(stray))), kNoSoundTrack);
}

// Once lent, the file has one writer: pieces from the page would land among the program's own
// bytes.
TEST_F(ComposeFileTest, ASaveLentToTheProgramTakesNoPiecesFromThePage) {
    auto save = saves_.begin("studio", folder_.path(), "lent.mp4", std::nullopt);
    ASSERT_TRUE(save);
    EXPECT_FALSE(saves_.lend("home", *save)) << "another window's save";
    // The refusal just before must not have used up the loan, so the window that owns the save
    // still gets it.
    auto file = saves_.lend("studio", *save);
    ASSERT_TRUE(file);
    EXPECT_FALSE(saves_.lend("studio", *save)) << "lent twice";
    EXPECT_FALSE(saves_.append("studio", *save, "bytes"));
    // Even an overwrite with no bytes is refused; it is the loan that counts, not the content.
    EXPECT_FALSE(saves_.overwrite("studio", *save, 0, ""));
    // The owner can still abort a save while it is lent.
    saves_.abort("studio", *save);
}

}  // namespace
}  // namespace vx::compose::written
