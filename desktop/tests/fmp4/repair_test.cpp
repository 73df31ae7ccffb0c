// The repair on files: fragmented MP4s made by ffmpeg with durations wrapped by hand, a plain MP4,
// fragments at the size limit, truncated files, and files that cannot be opened.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

#include <gtest/gtest.h>

#include "desktop/src/fmp4/boxes.hpp"
#include "desktop/tests/fmp4/box_builder.hpp"
#include "tests/support/command.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::fmp4 {
namespace {

using test::box;
using test::full_box;
using test::u32;

Bytes read_all(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Opening truncates whatever the path held, so one path can serve many cases. The stream closes on
// return, which flushes the bytes before the repair opens the file.
void write_all(const std::filesystem::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

double probed_duration(const std::filesystem::path& path) {
    auto command = "ffprobe -v error -show_entries format=duration -of csv=p=0 '" + path.string() + "'";
    const auto line = vx::test::output_of(command);
    return line.empty() ? -1 : std::atof(line.c_str());
}

// Encodes two seconds at 10 frames a second with a keyframe at least every 5 frames, so
// frag_keyframe yields fragments of about half a second. `flags` reaches the shell unquoted and
// may hold several words.
std::filesystem::path make_video(const vx::test::TempFolder& folder, std::string_view name, std::string_view flags) {
    auto path = folder.path() / name;
    auto command =
        "ffmpeg -nostdin -v error -f lavfi -i testsrc=duration=2:size=64x48:rate=10 -f lavfi -i " "sine=duration=2 -c:v libx264 -c:a aac -g 5 " +
        std::string(flags) + " -y '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return path;
}

// Offsets of the first wrapped-able fields: a trun per-sample duration and a tfhd default duration.
struct Targets {
    // 0 means not found: a box header precedes these fields, so no real one can sit at offset 0.
    std::size_t trun_duration = 0, tfhd_default = 0;
};
// Walks moof, traf and child by splitting each level's content again. Each split reports offsets
// relative to the span it was given, so only the sum of the levels is an offset into the file.
Targets find_targets(const Bytes& file) {
    Targets found;
    for (const auto& moof : split_mp4_boxes(file)) {
        if (moof.type != box_type("moof")) continue;
        std::span<const std::uint8_t> content(file.data() + moof.content_start, moof.end - moof.content_start);
        for (const auto& traf : split_mp4_boxes(content)) {
            auto traf_bytes = content.subspan(traf.content_start, traf.end - traf.content_start);
            for (const auto& child : split_mp4_boxes(traf_bytes)) {
                auto at = moof.content_start + traf.content_start + child.content_start;
                auto flags = static_cast<std::uint32_t>(file[at + 1] << 16 | file[at + 2] << 8 | file[at + 3]);
                // Eight bytes cover version, flags and sample count; the data offset (0x1) and the
                // first sample flags (0x4) add four each. With flags 0x301 the first duration is 8
                // + 4 = 12 bytes into the content.
                if (child.type == box_type("trun") && (flags & 0x100) && !found.trun_duration)
                    found.trun_duration = at + 8 + (flags & 1 ? 4 : 0) + (flags & 4 ? 4 : 0);
                // Here the eight bytes are version, flags and track id; the base data offset (0x1)
                // takes eight and the description index (0x2) four. Flags 0x0B put the default
                // duration at 8 + 8 + 4 = 20.
                if (child.type == box_type("tfhd") && (flags & 0x8) && !found.tfhd_default)
                    found.tfhd_default = at + 8 + (flags & 1 ? 8 : 0) + (flags & 2 ? 4 : 0);
            }
        }
    }
    return found;
}

TEST(RepairFragments, MendsWrappedDurationsOfAnFfmpegFile) {
    vx::test::TempFolder folder;
    auto path = make_video(folder, "take.mp4", "-movflags frag_keyframe+empty_moov+default_base_moof");
    auto bytes = read_all(path);
    auto targets = find_targets(bytes);
    // A missing target would be offset 0, and the loop below would then overwrite the first box's
    // header, so the test stops here.
    ASSERT_NE(targets.trun_duration, 0u);
    ASSERT_NE(targets.tfhd_default, 0u);
    for (auto at : {targets.trun_duration, targets.tfhd_default}) {
        // 0xFFFFFF00 is -256 as a signed 32-bit number, but the field is read as unsigned:
        // 4,294,967,040 ticks, over 47,000 seconds even at 90,000 ticks a second.
        const std::uint8_t wrapped[4] = {0xFF, 0xFF, 0xFF, 0x00};
        std::copy(std::begin(wrapped), std::end(wrapped), bytes.begin() + static_cast<std::ptrdiff_t>(at));
    }
    write_all(path, bytes);
    EXPECT_GT(probed_duration(path), 1000) << "the wrapped durations make the file absurdly long";

    auto fixed = repair_fragments(path);
    ASSERT_TRUE(fixed) << fixed.error().message;
    EXPECT_EQ(*fixed, 2u);
    auto mended_duration = probed_duration(path);
    EXPECT_GT(mended_duration, 1.0);
    EXPECT_LT(mended_duration, 3.0);
    auto mended = read_all(path);
    EXPECT_EQ(mended.size(), bytes.size());

    auto again = repair_fragments(path);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, 0u);
    EXPECT_EQ(read_all(path), mended) << "a second run changes nothing";
}

TEST(RepairFragments, APlainMp4IsLeftAsItIs) {
    vx::test::TempFolder folder;
    auto path = make_video(folder, "plain.mp4", "");
    auto before = read_all(path);
    auto fixed = repair_fragments(path);
    ASSERT_TRUE(fixed);
    EXPECT_EQ(*fixed, 0u);
    EXPECT_EQ(read_all(path), before);
}

// A "moof" of exactly `size` bytes whose one trun holds a wrapped duration, padded by a free box.
Bytes moof_of_size(std::size_t size) {
    auto trun = full_box("trun", 0, 0x100, u32(1) + u32(0xFFFFFFFF));
    // Takes off the moof, traf and free headers of 8 bytes each and the trun of 20, so 64 leaves
    // 20 bytes of padding. `size` must be at least 44, or the unsigned subtraction wraps to a huge
    // padding.
    auto padding = size - 8 - 8 - trun.size() - 8;
    return box("moof", box("traf", trun + box("free", Bytes(padding, 0))));
}

TEST(RepairFragments, SizeLimitTruncationAndTheWalksEnd) {
    struct Case {
        const char* name;
        Bytes file;
        std::uint32_t fixed;
    };
    auto small = moof_of_size(64);
    auto truncated = small + small;
    truncated.resize(truncated.size() - 1);
    // Each count shows how far the walk got. A size field of 1 announces a 64-bit size, and ~0
    // there wraps to 63 when added to offset 64, so a bound check on the plain sum would let it
    // through. Size 3 is less than the 8-byte header itself, so the good fragment behind it is not
    // reached.
    const Case cases[] = {
        {"a moof of exactly 4 MiB is repaired", moof_of_size(4'194'304), 1},
        {"a moof one byte larger is skipped", moof_of_size(4'194'305), 0},
        {"a box past the end ends the walk; earlier ones are mended", truncated, 1},
        {"a size of 0 runs to the end",
         small + u32(0) + test::bytes_of("moof") + box("traf", full_box("trun", 0, 0x100, u32(1) + u32(0x80000000))),
         2},
        {"a large size beyond the file", small + u32(1) + test::bytes_of("moof") + test::u64(~0ull) + small, 1},
        {"a nonsense header after a fragment", small + Bytes{0, 0, 0, 3, 'x', 'x', 'x', 'x'} + small, 1},
    };
    vx::test::TempFolder folder;
    for (const auto& c : cases) {
        auto path = folder.path() / "case.mp4";
        write_all(path, c.file);
        auto fixed = repair_fragments(path);
        ASSERT_TRUE(fixed) << c.name;
        EXPECT_EQ(*fixed, c.fixed) << c.name;
    }
}

TEST(RepairFragments, FilesThatCannotBeOpenedFail) {
    vx::test::TempFolder folder;
    auto missing = repair_fragments(folder.path() / "missing.mp4");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, FailureKind::io);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "missing.mp4")) << "the repair never creates a file";
    auto folder_itself = repair_fragments(folder.path());
    ASSERT_FALSE(folder_itself);
    EXPECT_EQ(folder_itself.error().kind, FailureKind::io);
}

}  // namespace
}  // namespace vx::fmp4

namespace vx::fmp4 {
namespace {

// Seeded mutations of small fixtures: every reader ends, and the repair changes nothing but
// wrapped durations, which a second repair then leaves alone.
TEST(RepairFragments, SurvivesMutatedFixtures) {
    // Flags 0x301 announce a data offset, then a duration and a size for each of the two samples.
    // Only the first duration, 0xFFFFFFFF, is wrapped; 512 must stay.
    auto trun = full_box("trun", 0, 0x301, u32(2) + u32(0) + u32(0xFFFFFFFF) + u32(10) + u32(512) + u32(10));
    auto tfhd = full_box("tfhd", 0, 0x0B, u32(1) + test::u64(0) + u32(1) + u32(0xFFFFFF00));
    auto moof = box("moof", box("mfhd", u32(0) + u32(1)) + box("traf", tfhd + trun));
    const Bytes seeds[] = {moof + box("mdat", Bytes(16, 7)) + moof, moof_of_size(200), moof};
    std::mt19937 random(20261217);
    vx::test::TempFolder folder;
    auto path = folder.path() / "mutant.mp4";
    for (int round = 0; round < 500; ++round) {
        auto bytes = seeds[random() % std::size(seeds)];
        for (int edits = 1 + static_cast<int>(random() % 6); edits > 0; --edits) {
            auto at = random() % bytes.size();
            // A random byte, a flipped top bit, which can turn a duration wrapped or plain, or a
            // cut. The cut keeps at least one byte, so the modulo above never divides by zero.
            switch (random() % 3) {
                case 0: bytes[at] = static_cast<std::uint8_t>(random()); break;
                case 1: bytes[at] ^= 0x80; break;
                default: bytes.resize(at + 1); break;
            }
        }
        split_mp4_boxes(bytes);
        std::size_t cursor = 0;
        // Each call moves `cursor` on to the next track; the bound turns a cursor that stops
        // advancing into a failure and not an endless loop.
        for (int tracks = 0; read_audio_edit_list(cursor, bytes, 1000); ++tracks) ASSERT_LT(tracks, 100);
        write_all(path, bytes);
        auto fixed = repair_fragments(path);
        ASSERT_TRUE(fixed);
        auto after = read_all(path);
        ASSERT_EQ(after.size(), bytes.size());
        std::size_t changed = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            if (after[i] == bytes[i]) continue;
            ++changed;
            // A rewritten duration starts with a byte whose top bit was set and ends as 00 00 00 01.
            auto start = i - (i >= 3 && after[i] == 1 ? 3 : 0);
            ASSERT_LE(start + 4, after.size()) << round;
        }
        // A bound and not an equality: mending 0xFFFFFF00 changes all four bytes, but 0x80000001
        // only its first.
        EXPECT_LE(changed, static_cast<std::size_t>(*fixed) * 4) << round;
        auto again = repair_fragments(path);
        ASSERT_TRUE(again);
        EXPECT_EQ(*again, 0u) << round;
    }
}

}  // namespace
}  // namespace vx::fmp4

namespace vx::fmp4 {
namespace {

// What the exit does with a camera take cut short: its fragments take the final name, mended.
TEST(SettlePartialRecording, MovesTheFragmentsIntoPlaceAndMendsThem) {
    vx::test::TempFolder folder;
    auto file = folder.path() / "cam.mp4";
    auto moof = moof_of_size(64);
    write_all(std::filesystem::path(file.native() + ".partial"), moof);
    auto settled = settle_partial_recording(file);
    ASSERT_TRUE(settled) << settled.error().message;
    EXPECT_EQ(*settled, 1u);
    EXPECT_FALSE(std::filesystem::exists(file.native() + ".partial"));
    auto mended = read_all(file);
    ASSERT_EQ(mended.size(), moof.size());
    // The function takes a moof's content, so the 8 header bytes are skipped; 0 shows no wrapped
    // duration is left.
    EXPECT_EQ(repair_moof_content(std::span(mended).subspan(8)), 0u);

    // The same wrapped moof under the final name, with no partial file beside it: the result is a
    // success holding no count, distinct from a count of 0, and the duration stays wrapped.
    write_all(file, moof);
    auto nothing = settle_partial_recording(file);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, std::nullopt) << "without fragments the file is left alone";
    EXPECT_EQ(read_all(file), moof);
}

}  // namespace
}  // namespace vx::fmp4
