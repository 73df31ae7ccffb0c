// The job's 16 kHz mix of real files, decoded through FFmpeg, against the ffmpeg program's own
// resampling of the same files: each must line up within 2 samples. The files are made here with
// the ffmpeg program (and espeak-ng for speech), covering encoder priming, other rates, an offset
// start, two sound tracks beside a picture track, float PCM in QuickTime, and the movie box on
// either side of the media data.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "desktop/src/transcribe/job.hpp"
#include "desktop/src/transcribe/windows.hpp"
#include "tests/support/command.hpp"
#include "tests/support/files.hpp"
#include "tests/support/log_capture.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::transcribe {
namespace {

namespace fs = std::filesystem;
using Samples = std::vector<float>;

constexpr std::string_view k_to_16k_mono =
    "aresample=async=1:first_pts=0,aformat=sample_fmts=flt:sample_rates=16000:channel_layouts=mono";

Samples floats_of(const std::string& bytes) {
    Samples out(bytes.size() / sizeof(float));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(float));
    return out;
}

// The ffmpeg program's view of the file: every sound track at its own times (kept, not moved to
// start at 0), filled with silence from time 0, summed.
Samples reference_mix(const fs::path& file, int tracks) {
    std::string graph;
    for (int i = 0; i < tracks; ++i) graph += fmt::format("[0:a:{}]{}[t{}];", i, k_to_16k_mono, i);
    for (int i = 0; i < tracks; ++i) graph += fmt::format("[t{}]", i);
    graph += tracks > 1 ? fmt::format("amix=inputs={}:normalize=0:duration=longest", tracks) : "anull";
    return floats_of(test::output_of(fmt::format(
        "ffmpeg -nostdin -loglevel error -copyts -i '{}' -filter_complex '{}' -f f32le -", file.string(), graph)));
}

// The lag (samples) at which `theirs` best matches a 1 s stretch of `ours` from 0.75 s.
int best_lag(const Samples& ours, const Samples& theirs) {
    const std::size_t from = 12000, length = 16000;
    int best = 0;
    double best_score = -1;
    for (int lag = -400; lag <= 400; ++lag) {
        double dot = 0, a2 = 0, b2 = 0;
        for (std::size_t i = from; i < from + length; ++i) {
            auto j = static_cast<std::ptrdiff_t>(i) + lag;
            if (j < 0 || j >= static_cast<std::ptrdiff_t>(theirs.size()) || i >= ours.size()) continue;
            dot += double{ours[i]} * theirs[static_cast<std::size_t>(j)];
            a2 += double{ours[i]} * ours[i];
            b2 += double{theirs[static_cast<std::size_t>(j)]} * theirs[static_cast<std::size_t>(j)];
        }
        double score = a2 > 0 && b2 > 0 ? dot / std::sqrt(a2 * b2) : 0;
        if (score > best_score) {
            best_score = score;
            best = lag;
        }
    }
    return best;
}

class Placement : public ::testing::Test {
protected:
    fs::path make(std::string_view name, const std::string& arguments) {
        auto path = folder.path() / name;
        auto command = fmt::format("cd '{}' && ffmpeg -nostdin -loglevel error -y {} '{}' 2>&1", folder.path().string(),
                                   arguments, path.string());
        auto said = test::output_of(command);
        EXPECT_TRUE(fs::exists(path)) << command << "\n" << said;
        return path;
    }
    vx::test::TempFolder folder{"vx-placement"};
};

std::string noise(int rate, int seed, double seconds = 3) {
    return fmt::format("-f lavfi -i anoisesrc=d={}:c=pink:r={}:a=0.3:seed={}", seconds, rate, seed);
}

TEST_F(Placement, LinesUpWithFfmpeg) {
    struct Case {
        const char* name;
        std::string file, arguments;
        int tracks;
        std::size_t leading_silence;  // samples
    };
    const Case cases[] = {
        {"AAC 48 kHz stereo with priming, movie box first", "aac48.mp4",
         noise(48000, 1) + " -ac 2 -c:a aac -movflags +faststart", 1, 0},
        {"AAC 44.1 kHz mono, movie box after the media", "aac441.mp4", noise(44100, 2) + " -ac 1 -c:a aac", 1, 0},
        // The muxer writes 478 ms of empty edit: the priming's 22 ms are shown before the 0.5 s.
        {"an offset start", "offset.mp4", "-itsoffset 0.5 " + noise(48000, 3) + " -c:a aac", 1, 7648},
        {"two sound tracks beside a picture", "two.mp4",
         "-f lavfi -i testsrc=d=3:s=64x64:r=10 " + noise(48000, 4) + " " + noise(32000, 5, 2) +
             " -map 0 -map 1 -map 2 -c:v mpeg4 -c:a aac",
         2, 0},
        {"float PCM in QuickTime", "pcm.mov", noise(48000, 6) + " -ac 2 -c:a pcm_f32le", 1, 0},
    };
    for (const auto& c : cases) {
        auto file = make(c.file, c.arguments);
        auto ours = mix_recording(file, platform::media::open_sound_file);
        ASSERT_TRUE(ours) << c.name << ": " << ours.error().message;
        auto theirs = reference_mix(file, c.tracks);
        ASSERT_GT(theirs.size(), 32000u) << c.name;
        EXPECT_NEAR(static_cast<double>(ours->size()), static_cast<double>(theirs.size()), 1600) << c.name;
        EXPECT_LE(std::abs(best_lag(*ours, theirs)), 2) << c.name;
        for (std::size_t i = 0; i < c.leading_silence && i < ours->size(); ++i)
            ASSERT_EQ((*ours)[i], 0.0F) << c.name << " at " << i;
    }
}

// A packet stamped about 30 hours late goes on where the sound was, so the mix is the intact file's;
// packets the decoder rejects are skipped with one warning and the rest is still mixed.
TEST_F(Placement, LateAndDamagedPacketsStillMix) {
    vx::test::TempFolder logs{"vx-placement-log"};
    vx::test::LogCapture capture(logs.path());
    auto intact = make("intact.mp4", "-f lavfi -i sine=f=440:d=8:sample_rate=16000 -c:a aac");
    auto clean = mix_recording(intact, platform::media::open_sound_file);
    ASSERT_TRUE(clean) << clean.error().message;
    ASSERT_NEAR(static_cast<double>(clean->size()), 128000.0, 160.0);

    auto late = folder.path() / "late.mp4";
    auto said = test::output_of(fmt::format("/usr/bin/python3 '{}' '{}' '{}' 60 {} 2>&1", VX_LATE_PACKET,
                                            intact.string(), late.string(), (std::int64_t{1} << 40) / 625));
    ASSERT_EQ(said, "");
    auto moved = mix_recording(late, platform::media::open_sound_file);
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_EQ(*moved, *clean);

    // A run of bytes in the middle of the media data overwritten: some packets no longer decode.
    auto bytes = test::read_file(intact);
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(bytes.size() * 2 / 5), 400, '\xFF');
    auto damaged = folder.path() / "damaged.mp4";
    test::write_file(damaged, bytes);
    auto rest = mix_recording(damaged, platform::media::open_sound_file);
    ASSERT_TRUE(rest) << rest.error().message;
    EXPECT_NEAR(static_cast<double>(rest->size()), static_cast<double>(clean->size()), 1600.0);
    const auto text = capture.text();
    const std::string warning = "transcribe: a damaged packet of stream 0 was skipped (";
    const auto first = text.find(warning);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(warning, first + 1), std::string::npos) << "one warning per stream\n" << text;
}

TEST_F(Placement, SpeechIsCutInItsPause) {
    auto speak = [&](std::string_view name, std::string_view words) {
        auto path = folder.path() / name;
        test::output_of(fmt::format("espeak-ng -w '{}' '{}' 2>&1", path.string(), words));
        EXPECT_TRUE(fs::exists(path)) << "espeak-ng";
        return path;
    };
    auto first =
        speak("a.wav", "The quick brown fox jumps over the lazy dog, and then it runs back home across the field.");
    auto second = speak("b.wav", "Another sentence follows after a long pause.");
    auto seconds_of = [](const fs::path& wav) {
        return std::stod(test::output_of(
            fmt::format("ffprobe -v error -show_entries format=duration -of csv=p=0 '{}'", wav.string())));
    };
    double spoken = seconds_of(first);
    auto file = make(
        "speech.mp4",
        fmt::format(
            "-i '{}' -f lavfi -i anullsrc=r=22050:cl=mono -i '{}' -filter_complex " "'[1]atrim=duration=2[s];[0][s][2]concat=n=3:v=0:a=1' -c:a aac",
            first.string(), second.string()));
    auto ours = mix_recording(file, platform::media::open_sound_file);
    ASSERT_TRUE(ours) << ours.error().message;
    WindowChunker chunker;
    std::vector<AudioWindow> windows;
    chunker.feed(*ours, windows);
    chunker.flush(windows);
    ASSERT_GE(windows.size(), 2u);
    const auto pause_from = static_cast<std::uint64_t>(spoken * 16000);
    const auto pause_to = pause_from + 32000;
    bool in_pause = false;
    for (std::size_t i = 0; i + 1 < windows.size(); ++i) {
        auto cut = windows[i].start + windows[i].length;
        in_pause = in_pause || (cut > pause_from && cut < pause_to);
    }
    EXPECT_TRUE(in_pause) << "speech ends at sample " << pause_from;
}

}  // namespace
}  // namespace vx::transcribe
