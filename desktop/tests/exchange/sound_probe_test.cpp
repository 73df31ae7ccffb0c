/*
 * Checks the search for a sound track in MP4 files against small files built byte by byte. The
 * helpers nest: boxes wrap payloads, a track wraps a handler, and tests join these into a movie
 * box or a whole file. One test gives the scan a movie box's payload directly, while the others go
 * through a file on disk, where the answer can also be empty. Malformed sizes are written by hand
 * with be32, because box always computes a correct one.
 */
#include "desktop/src/exchange/sound_probe.hpp"

#include <gtest/gtest.h>

#include "desktop/tests/store/fixture.hpp"

namespace vx::exchange {
namespace {

using vx::testing::spit;

// Box sizes are big-endian: 1000 is 0x3E8 and is written as 00 00 03 E8.
std::string be32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// The size counts its own 8 header bytes, so a box with an empty payload has size 8.
std::string box(std::string_view type, const std::string& payload) {
    return be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) + payload;
}

// A box with a 64-bit size, as large media data boxes are written.
std::string large_box(std::string_view type, const std::string& payload) {
    // The header takes 16 bytes here: a size field of 1 that announces the long form, the type,
    // then the 64-bit size. A payload of 5000 bytes gives 5016.
    const std::uint64_t size = 16 + payload.size();
    return be32(1) + std::string(type) + be32(static_cast<std::uint32_t>(size >> 32)) +
           be32(static_cast<std::uint32_t>(size)) + payload;
}

// The kind starts at byte 8 of the payload and 12 bytes follow it, which makes a box of 32 bytes.
std::string handler(std::string_view kind) {
    return box("hdlr", std::string(8, '\0') + std::string(kind) + std::string(12, '\0'));
}
// The tkhd box comes before mdia, so finding the handler also takes stepping over a sibling.
std::string track(std::string_view kind) {
    return box("trak", box("tkhd", std::string(4, '\0')) + box("mdia", handler(kind)));
}

// Takes the payload without the movie box's own header; the view points into movie_payload, which
// outlives the call.
bool scan(const std::string& movie_payload) {
    return moov_has_sound_track({reinterpret_cast<const std::uint8_t*>(movie_payload.data()), movie_payload.size()});
}

// A broken box ends the scan of the box that contains it, and no more: inside a track the next
// track is still read, but directly in the movie box nothing after it is. In the 19-byte case (8
// of header, 8 zeros, "sou") the next byte in the parent is "n", so reading the kind without
// checking the box's own size would find "soun".
TEST(SoundProbe, MovieBoxesDeclareSoundByTheirHandlers) {
    const struct {
        const char* what;
        std::string movie;
        bool expected;
    } cases[] = {
        {"video only", track("vide"), false},
        {"video and sound", track("vide") + track("soun"), true},
        {"empty movie box", "", false},
        {"a handler of 19 bytes is stepped over",
         box("trak", box("mdia", box("hdlr", std::string(8, '\0') + "sou") + std::string("n"))), false},
        {"a broken track ends only that track", box("trak", be32(4) + "junk") + track("soun"), true},
        {"a broken media box ends only that box",
         box("trak", box("mdia", be32(3) + "hdlr") + box("mdia", handler("soun"))), true},
        {"a broken child of the movie box ends the scan", be32(7) + "free" + track("soun"), false},
        {"a child reaching past the movie box ends the scan", track("vide") + be32(4000) + "trak", false},
        {"size 0 inside the movie box is broken", be32(0) + "trak" + track("soun"), false},
        {"sound beside other boxes", box("mvhd", std::string(100, '\0')) + box("udta", "x") + track("soun"), true},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.movie), c.expected) << c.what;
}

// False means that a movie box was read and declares no sound; an empty answer means that none
// could be reached. The 64-bit size near the top is 2^64 - 8, which is -8 as a signed number and
// would step backwards. A size of 0 runs to the end of the file and so hides the movie box behind
// it.
TEST(SoundProbe, TheFileWalkFindsTheMovieBoxOrAnswersNothing) {
    vx::testing::TempFolder temp;
    const auto movie_with_sound = box("moov", track("soun"));
    const struct {
        const char* what;
        std::string file;
        std::optional<bool> expected;
    } cases[] = {
        {"sound", box("ftyp", "isom") + box("mdat", "data") + movie_with_sound, true},
        {"no sound", box("ftyp", "isom") + box("moov", track("vide")), false},
        {"after a 64-bit media data box",
         box("ftyp", "isom") + large_box("mdat", std::string(5000, 'x')) + movie_with_sound, true},
        {"media data to the end of the file", box("ftyp", "isom") + be32(0) + "mdat" + movie_with_sound, std::nullopt},
        {"movie box past the end", box("ftyp", "isom") + be32(1000) + "moov" + track("soun"), std::nullopt},
        {"box past the end before the movie box", be32(100000) + "mdat" + movie_with_sound, std::nullopt},
        {"size below its header", be32(4) + "ftyp" + movie_with_sound, std::nullopt},
        {"64-bit size below its header", be32(1) + "mdat" + be32(0) + be32(8) + movie_with_sound, std::nullopt},
        {"64-bit size near the top of the range",
         be32(1) + "mdat" + be32(0xFFFFFFFF) + be32(0xFFFFFFF8) + movie_with_sound, std::nullopt},
        {"no movie box", box("ftyp", "isom") + box("free", ""), std::nullopt},
        {"a movie box of header alone", box("moov", ""), false},
        {"a PNG", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, '\0'), std::nullopt},
        {"empty", "", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto file = temp.path() / "probe.mp4";
        spit(file, c.file);
        EXPECT_EQ(has_audio_blocking(file), c.expected) << c.what;
    }
    // A missing file and a folder give the empty answer too, not an exception.
    EXPECT_EQ(has_audio_blocking(temp.path() / "missing.mp4"), std::nullopt);
    EXPECT_EQ(has_audio_blocking(temp.path()), std::nullopt);
}

// The filler box takes limit - 20 bytes, so of the 60-byte track only 20 lie within the limit: its
// header (8) and the tkhd box (12). The mdia box with the handler starts right after it.
TEST(SoundProbe, OnlyTheFirst64MiBOfALargeMovieBoxAreScanned) {
    vx::testing::TempFolder temp;
    const std::size_t limit = kMovieBoxReadLimit;
    // A sound track that starts within the first 64 MiB but ends after it: the scan ends with false.
    const std::string filler = box("free", std::string(limit - 8 - 20, '\0'));
    // The 32 zero bytes follow the track and would read as a box of size 0, but in the small file
    // the sound has been found before they matter.
    const std::string crossing = track("soun") + std::string(32, '\0');
    const std::string payload = filler + crossing;
    spit(temp.path() / "big.mp4", box("moov", payload));
    EXPECT_EQ(has_audio_blocking(temp.path() / "big.mp4"), false);
    // Within the limit the same track is found.
    spit(temp.path() / "small.mp4", box("moov", box("free", std::string(1000, '\0')) + crossing));
    EXPECT_EQ(has_audio_blocking(temp.path() / "small.mp4"), true);
}

}  // namespace
}  // namespace vx::exchange
