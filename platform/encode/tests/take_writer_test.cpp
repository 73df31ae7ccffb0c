/*
 * Runs whole takes through TakeWriter and judges the resulting MP4 files from outside, with
 * ffprobe, ffmpeg and a small box reader. Pictures come from a Canvas, are handed over with stamps
 * in 100 ns units, and are counted by the writer as written or dropped; most tests wait on those
 * counters so that the encoder's speed does not decide the result. The main subject is the life of
 * the file: it grows as `.partial`, takes its final name once a fragment is complete, and after
 * finish() is a plain MP4. Failure cases check what is left on disk when a writer is dropped, the
 * disk fills or the name is taken.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

#include <nlohmann/json.hpp>

#include "platform/encode/take_writer.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait.hpp"

namespace vx::platform::encode {
namespace {

namespace fs = std::filesystem;

// Returns what the command writes to its standard output, or an empty string if it could not be
// started. The exit status is not passed on, so callers judge by the text; errors are part of it
// where the command itself redirects them.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[4096];
    // Appends by count rather than as a C string, because raw video contains zero bytes.
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    ::pclose(pipe);
    return out;
}

// Parses with exceptions turned off: output that is not JSON gives a discarded value, for which
// is_object() is false, instead of throwing out of the test.
nlohmann::json probe(const fs::path& file) {
    auto text = run("ffprobe -v error -show_streams -show_format -of json '" + file.string() + "'");
    return nlohmann::json::parse(text, nullptr, false);
}

// The luma plane of the first decoded picture.
std::vector<std::uint8_t> first_luma(const fs::path& file, int width, int height) {
    // Raw yuv420p is written plane by plane without row padding, so the first width × height bytes
    // are the luma. Too short an output gives an empty vector, which callers catch by checking the
    // size.
    auto bytes = run("ffmpeg -v error -i '" + file.string() + "' -frames:v 1 -f rawvideo -pix_fmt yuv420p -");
    if (bytes.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height)) return {};
    return {bytes.begin(), bytes.begin() + (static_cast<std::ptrdiff_t>(width) * height)};
}

// Searches the raw bytes, not the box structure, so a box type is found at any depth.
bool file_holds(const fs::path& file, std::string_view needle) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    return bytes.find(needle) != std::string::npos;
}

// The top-level boxes of an MP4 file, by type, as far as they are whole; `whole` is false when the
// last one runs past the end of the file.
struct TopBoxes {
    std::vector<std::string> types;
    bool whole = true;
};
// Steps from box to box by the size in each header, without looking inside. It stops at the first
// box that does not fit and returns the types found before it.
TopBoxes top_boxes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    TopBoxes boxes;
    for (std::size_t at = 0; at < bytes.size();) {
        // A header is 8 bytes, size and type; fewer than that left over means a cut-off file.
        if (bytes.size() - at < 8) return {boxes.types, false};
        std::uint64_t size = 0;
        // Sizes are big-endian. The cast to unsigned char keeps a byte such as 0x80 from being
        // sign-extended where char is signed, which would spoil the bits above it.
        for (int i = 0; i < 4; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
        // A size of 1 says that the real size is the 64-bit number after the type, as used for
        // boxes too large for 32 bits.
        if (size == 1 && bytes.size() - at >= 16) {
            size = 0;
            for (int i = 8; i < 16; ++i) size = (size << 8) | static_cast<unsigned char>(bytes[at + i]);
        }
        // Comparing with what is left, rather than adding to `at`, cannot overflow on a huge size.
        // Refusing sizes under 8 also keeps the loop moving forward; a size of 0, which MP4 allows
        // for a last box that runs to the end, counts as not whole here.
        if (size < 8 || size > bytes.size() - at) return {boxes.types, false};
        boxes.types.push_back(bytes.substr(at + 4, 4));
        at += size;
    }
    return boxes;
}

// The process may write files of at most `bytes` while it lives: writes past it fail with EFBIG, as
// they would on a full disk (with ENOSPC).
class FileSizeLimit {
public:
    // The limit is on how large a file may become, not on how much more is written, so a caller
    // adds its allowance to the current size. It holds for the whole process. SIGXFSZ is ignored
    // first, since its default action would end the process before the write could return an
    // error.
    explicit FileSizeLimit(rlim_t bytes) {
        previous_signal_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        // Only the soft limit changes. The hard limit is kept from the copy, because an
        // unprivileged process that lowers it cannot raise it again.
        rlimit limited = previous_;
        limited.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limited);
    }
    // Undone in reverse: the limit is lifted before the signal gets its old handler back, so no
    // write in between can raise it.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previous_signal_);
    }
    // A copy would put the old limit back when the first of the two objects goes, while the other
    // is still meant to hold it.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit previous_{};
    void (*previous_signal_)(int) = SIG_DFL;
};

// A BGRX picture whose content changes with `index`: a bar that moves, on a grey ground.
struct Canvas {
    int width, height;
    std::vector<std::uint8_t> pixels;
    Canvas(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w * h * 4), 0x80) {}
    // Clears the whole picture first, so the last bar does not remain. The bar is 16 pixels wide,
    // moves 8 per index and is cut at the right edge: at width 320, index 39 starts at 312 and
    // shows 8 columns, and index 40 is back at 0. Just the first byte of each pixel, blue, is
    // raised.
    void paint(int index) {
        std::fill(pixels.begin(), pixels.end(), 0x80);
        int left = (index * 8) % width;
        for (int y = 0; y < height; ++y)
            for (int x = left; x < std::min(width, left + 16); ++x)
                pixels[static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(y) * width) + x) * 4)] = 0xFF;
    }
    // Does not clip: the rectangle must lie inside the canvas, or the copy writes outside the
    // vector.
    void fill_rect(int x0, int y0, int w, int h, std::array<std::uint8_t, 4> bgrx) {
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                std::copy(bgrx.begin(), bgrx.end(),
                          pixels.begin() + (((static_cast<std::ptrdiff_t>(y) * width) + x) * 4));
    }
    // A view of the canvas's own pixels, so the canvas must outlive it.
    BgraFrame frame() const { return {pixels.data(), static_cast<std::size_t>(width) * 4, width, height}; }
};

// Gives each test a folder of its own, named after the test, and the path of the take in it.
class TakeWriterTest : public testing::Test {
protected:
    // Runs before the members are destroyed, so keep() comes before the folder's own destructor.
    // It is enough for the variable to be set; its value is not read.
    void TearDown() override {
        if (std::getenv("VX_KEEP_TEST_FILES")) temp.keep();
    }

    // Writes `seconds` of pictures at `fps`, stamped on the frame-rate grid.
    void write_pictures(TakeWriter& writer, Canvas& canvas, int fps, double seconds, int first = 0) {
        // `first` must be the number of pictures this writer has already taken, since the wait
        // below compares its running total with i + 1: with first = 30 the first wait is for 31. A
        // failed ASSERT leaves this helper, not the test that called it.
        for (int i = first; i < first + static_cast<int>(seconds * fps); ++i) {
            canvas.paint(i);
            ASSERT_TRUE(writer.encode_frame(canvas.frame(), {}, frame_duration_100ns(fps) * i));
            // Pace like a capture: the next picture comes once the encoder has taken this one, so
            // the pool never runs dry.
            ASSERT_TRUE(test::eventually([&] { return writer.frames_written() >= static_cast<std::uint64_t>(i + 1); }));
        }
        ASSERT_EQ(writer.frames_dropped(), 0u);
    }

    // `folder` and `path` below are built from this member, so the order of the three declarations
    // must stay.
    vx::test::TempFolder temp{std::string("vx-writer-") +
                              testing::UnitTest::GetInstance()->current_test_info()->name()};
    fs::path folder = temp.path();
    fs::path path = folder / "take.mp4";
};

// The results follow 51 - 0.4 × quality: 70 gives 51 - 28 = 23, and 150 is held at 100, so 11.
// Durations drop their fraction, 10,000,000 / 60 = 166,666.67 becoming 166,666, and a rate of 0
// counts as 1.
TEST(TakeWriterRules, QualityMapsToConstantRateFactor) {
    const std::pair<std::uint32_t, int> cases[] = {{70, 23}, {0, 51}, {100, 11}, {150, 11}, {50, 31}};
    for (auto [quality, crf] : cases) EXPECT_EQ(crf_for_quality(quality), crf) << quality;
    EXPECT_EQ(frame_duration_100ns(60), 166'666);
    EXPECT_EQ(frame_duration_100ns(0), 10'000'000);
}

TEST_F(TakeWriterTest, FinishedTakeIsPlainH264Bt709WithItsStamps) {
    auto writer = TakeWriter::open(path, {320, 240, 30, 230'400, 70}, false);
    // A failed open carries its error in place of the writer, so this check must come before the
    // first dereference.
    ASSERT_TRUE(writer) << writer.error().message;
    Canvas canvas(320, 240);
    write_pictures(**writer, canvas, 30, 3.0);
    // A still stretch: the last picture once more a second later, as the capture loop does.
    ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {}, frame_duration_100ns(30) * 89 + 10'000'000));
    auto outcome = (*writer)->finish();
    ASSERT_FALSE(outcome.failure) << outcome.failure->message;
    EXPECT_TRUE(outcome.playable);
    EXPECT_FALSE(fs::exists(fs::path(path.string() + ".partial")));

    auto info = probe(path);
    ASSERT_TRUE(info.is_object());
    // The take was opened with false as its last argument, so it holds video alone.
    ASSERT_EQ(info["streams"].size(), 1u);
    auto& video = info["streams"][0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["profile"], "Main");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["width"], 320);
    EXPECT_EQ(video["height"], 240);
    EXPECT_EQ(video["color_space"], "bt709");
    EXPECT_EQ(video["color_primaries"], "bt709");
    EXPECT_EQ(video["color_transfer"], "bt709");
    EXPECT_EQ(video["color_range"], "tv");
    EXPECT_EQ(video["nb_frames"], "91");
    // 90 pictures on the grid and one more a second after the last: within a picture of 4 s.
    double duration = std::stod(info["format"]["duration"].get<std::string>());
    // The last stamp is 89 / 30 + 1 = 3.967 s, and the last picture may be given anything from no
    // length to a full 1 / 30 s. The expected value is the middle of that span, with 2 ms for
    // rounding of stamps.
    EXPECT_NEAR(duration, 89.0 / 30 + 1 + 1.0 / 60, 1.0 / 60 + 0.002);
    // `moof` heads each fragment of a fragmented MP4, so its absence shows that finish() turned
    // the file into a plain one.
    EXPECT_FALSE(file_holds(path, "moof")) << "the finished file is not fragmented";
}

TEST_F(TakeWriterTest, ConvertsWithBt709Coefficients) {
    auto writer = TakeWriter::open(path, {64, 64, 10, 0, 100}, false);
    ASSERT_TRUE(writer);
    Canvas canvas(64, 64);
    // The bytes run blue, green, red, so red is the third.
    canvas.fill_rect(0, 0, 64, 64, {0, 0, 255, 0});  // pure red
    // Two pictures, as every take has at least its first and its closing one.
    ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {}, 0));
    ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {}, 1'000'000));
    ASSERT_FALSE((*writer)->finish().failure);
    auto luma = first_luma(path, 64, 64);
    ASSERT_EQ(luma.size(), 64u * 64u);
    // Limited-range red: 16 + 219 × 0.2126 with BT.709, 16 + 219 × 0.299 (82) with BT.601.
    EXPECT_NEAR(luma[32 * 64 + 32], 63, 2);
}

TEST_F(TakeWriterTest, AreaCropReadsExactlyItsPixels) {
    // The output has the area's own size, so nothing is scaled and no blending can excuse a stray
    // value at the edge.
    auto writer = TakeWriter::open(path, {96, 64, 10, 0, 100}, false);
    ASSERT_TRUE(writer);
    Canvas canvas(400, 300);
    canvas.fill_rect(0, 0, 400, 300, {255, 255, 255, 0});
    canvas.fill_rect(100, 50, 96, 64, {0, 0, 0, 0});  // the area is black, everything around it white
    ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {1, CropRect{100, 50, 96, 64}}, 0));
    ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {1, CropRect{100, 50, 96, 64}}, 1'000'000));
    ASSERT_FALSE((*writer)->finish().failure);
    auto luma = first_luma(path, 96, 64);
    ASSERT_EQ(luma.size(), 96u * 64u);
    // Checks the extremes over all pixels: black is 16 in limited range and white 235, so a crop
    // shifted by even one column would bring in values far above 20.
    auto [low, high] = std::minmax_element(luma.begin(), luma.end());
    EXPECT_LE(*high, 20) << "a white pixel from outside the area came in";
    EXPECT_GE(*low, 14);
}

TEST_F(TakeWriterTest, FinalNameAppearsOnlyOnceAFragmentPlays) {
    auto writer = TakeWriter::open(path, {160, 120, 30, 0, 70}, false);
    ASSERT_TRUE(writer);
    fs::path partial(path.string() + ".partial");
    EXPECT_TRUE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(path));
    Canvas canvas(160, 120);
    write_pictures(**writer, canvas, 30, 1.0);
    EXPECT_FALSE(fs::exists(path)) << "no fragment is complete before the second key frame";
    // Goes on from picture 30 to picture 104, about 3.5 s in, and so past the second key frame
    // near 2 s, which closes the first fragment.
    write_pictures(**writer, canvas, 30, 2.5, 30);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(path); }));
    // A crash now: the writer is dropped unfinished. The fragments under the final name play.
    writer->reset();
    EXPECT_TRUE(file_holds(path, "moof"));
    auto frames =
        run("ffprobe -v error -count_frames -select_streams v -show_entries stream=nb_read_frames -of csv=p=0 '" +
            path.string() + "'");
    // One fragment of about two seconds at 30 pictures a second is the least that must survive.
    // Empty output is read as 0, since stoi would throw on it.
    EXPECT_GE(std::stoi(frames.empty() ? "0" : frames), 60);
}

TEST_F(TakeWriterTest, AFullDiskLeavesOnlyWholeFragmentsUnderTheFinalName) {
    auto writer = TakeWriter::open(path, {320, 240, 30, 0, 70}, false);
    ASSERT_TRUE(writer);
    Canvas canvas(320, 240);
    write_pictures(**writer, canvas, 30, 2.5);
    ASSERT_TRUE(test::eventually([&] { return fs::exists(path); }));
    // Taken right after the first fragment has been published, with all pictures sent so far
    // already encoded; the size at the end must be the same.
    auto named_bytes = fs::file_size(path);
    bool failed = false;
    {
        // The disk fills a few kilobytes into the next fragment.
        FileSizeLimit disk(named_bytes + 4096);
        // Up to 120 more pictures, four seconds, which is enough to pass another key frame and
        // force a fragment to be written. The failed write need not surface in the call that
        // caused it, so the loop goes on until a call reports it.
        for (int i = 75; i < 75 + 120 && !failed; ++i) {
            canvas.paint(i);
            auto written = (*writer)->encode_frame(canvas.frame(), {}, frame_duration_100ns(30) * i);
            failed = !written;
            if (failed) {
                // The tail is the system's own text for EFBIG, which shows that the cause of the
                // failure is passed through to the caller.
                EXPECT_EQ(written.error().message, "the recording could not continue: File too large");
                break;
            }
            ASSERT_TRUE(
                test::eventually([&] { return (*writer)->frames_written() >= static_cast<std::uint64_t>(i + 1); }));
        }
    }
    ASSERT_TRUE(failed) << "the full disk was never noticed";
    // The size limit ended with the block above, so there is room again; the earlier failure must
    // be reported all the same, and the fragments already published still count as playable.
    auto outcome = (*writer)->finish();
    EXPECT_TRUE(outcome.failure);
    EXPECT_TRUE(outcome.playable);
    auto boxes = top_boxes(path);
    EXPECT_TRUE(boxes.whole) << "the file ends inside a box after " << boxes.types.size() << " boxes";
    ASSERT_FALSE(boxes.types.empty());
    // A fragment is a `moof` followed by its `mdat`, so a file that stops after a whole fragment
    // ends in `mdat`.
    EXPECT_EQ(boxes.types.back(), "mdat");
    EXPECT_EQ(fs::file_size(path), named_bytes);
    // Decodes the whole file with errors sent into the captured output; an empty result means that
    // ffmpeg had nothing to complain about.
    EXPECT_EQ(run("ffmpeg -v error -i '" + path.string() + "' -f null - 2>&1"), "");
    EXPECT_FALSE(fs::exists(fs::path(path.string() + ".partial")));
}

TEST_F(TakeWriterTest, KeyFramesComeAtLeastEveryTwoSecondsOfTakeTimeHoweverFewThePictures) {
    auto writer = TakeWriter::open(path, {160, 120, 30, 0, 70}, false);
    ASSERT_TRUE(writer);
    Canvas canvas(160, 120);
    struct Picture {
        // Take time in milliseconds; times 10,000 gives the 100 ns units of the writer.
        std::int64_t at_ms;
        bool key;
    };
    // A still screen's repeats a second apart, a burst of change, and a long still stretch.
    const Picture pictures[] = {{0, true},     {1000, false}, {2000, true},  {2500, false}, {2533, false},
                                {3999, false}, {4000, true},  {4800, false}, {9000, true},  {9500, false}};
    for (std::size_t n = 0; n < std::size(pictures); ++n) {
        // Must be read before encode_frame, which moves the next key time on. After the key at
        // 4000 the next is due at 6000: 4800 is too early, and 9000, the first picture past it,
        // becomes the key. 3999 against 4000 tests the boundary to the millisecond.
        EXPECT_EQ((*writer)->next_key_time_100ns() <= pictures[n].at_ms * 10'000, pictures[n].key) << pictures[n].at_ms;
        canvas.paint(static_cast<int>(n));
        ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {}, pictures[n].at_ms * 10'000));
        ASSERT_TRUE(test::eventually([&] { return (*writer)->frames_written() >= n + 1; }));
    }
    // Each key frame's packet leaves the encoder with its picture, so the fragment before it is on
    // disk before the next picture comes, however long that takes.
    ASSERT_TRUE(test::eventually([&] {
        // The key at 9000 closes the fragment from 4000 to 9000, so the file lasts exactly 9 s
        // although the picture at 9500 has already been encoded; that one waits for the next key
        // or for finish().
        return fs::exists(path) && probe(path)["format"].value("duration", "0") == "9.000000";
    })) << probe(path).dump();
    auto outcome = (*writer)->finish();
    ASSERT_FALSE(outcome.failure) << outcome.failure->message;
    // Keeps the packets flagged as key frames and cuts each line down to its time. This reads the
    // finished file, so the key frames must also have survived the rewrite from fragments.
    auto keys = run("ffprobe -v error -select_streams v -show_entries packet=pts_time,flags -of csv=p=0 '" +
                    path.string() + "' | grep K_ | cut -d, -f1");
    EXPECT_EQ(keys, "0.000000\n2.000000\n4.000000\n9.000000\n");
}

TEST_F(TakeWriterTest, BurstOfPicturesIsWrittenOrCountedAsDropped) {
    auto writer = TakeWriter::open(path, {640, 480, 30, 0, 70}, false);
    ASSERT_TRUE(writer);
    Canvas canvas(640, 480);
    constexpr int k_pictures = 60;
    // No pacing: a busy encoder costs pictures, never a wait, and the counters say which.
    for (int i = 0; i < k_pictures; ++i) {
        canvas.paint(i);
        // Succeeds for a dropped picture too; a drop shows in the counter, not as an error.
        ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {}, frame_duration_100ns(30) * i));
        // An inequality, because pictures still waiting in the queue are in neither counter.
        EXPECT_LE((*writer)->frames_written() + (*writer)->frames_dropped(), static_cast<std::uint64_t>(i + 1));
    }
    auto outcome = (*writer)->finish();
    ASSERT_FALSE(outcome.failure) << outcome.failure->message;
    auto written = (*writer)->frames_written();
    // finish() has emptied the queue, so here the two counters must account for all 60 pictures.
    EXPECT_EQ(written + (*writer)->frames_dropped(), static_cast<std::uint64_t>(k_pictures));
    EXPECT_EQ(probe(path)["streams"][0]["nb_frames"], std::to_string(written));
}

// The smaller of half a second and 64 MiB, but at least 4. At 1.5 bytes a pixel a 1920 × 1080
// picture takes 3,110,400 bytes, so 67,108,864 bytes hold 21, fewer than the 60 of half a second
// at 120. For 3840 × 2160 memory allows 5, and at 4 pictures a second half a second would be just
// 2, so the floor of 4 applies.
TEST(TakeWriterRules, PicturesWaitingForTheEncoderAreHalfASecondWithinTheirMemory) {
    struct Case {
        VideoSettings settings;
        std::size_t limit;
    };
    const Case cases[] = {
        {{1920, 1080, 30, 0, 70}, 15},  // half a second
        {{1920, 1080, 120, 0, 70}, 21},  // 64 MiB of pictures
        {{3840, 2160, 30, 0, 70}, 5},
        {{640, 480, 4, 0, 70}, 4},  // never fewer than the pictures made at the start
    };
    for (const auto& c : cases)
        EXPECT_EQ(picture_pool_limit(c.settings), c.limit) << c.settings.width << "x" << c.settings.fps;
}

// An encoder that falls behind by a few pictures (a machine busy with other work) catches up later
// and loses none of them.
TEST_F(TakeWriterTest, AStallOfAFewPicturesCostsNone) {
    const VideoSettings settings{1920, 1080, 30, 0, 70};
    auto writer = TakeWriter::open(path, settings, false);
    ASSERT_TRUE(writer);
    Canvas canvas(1920, 1080);
    // As many pictures as the pool may hold, 15 here, sent without waiting. Even if the encoder
    // took none of them meanwhile, each would still have a place.
    const auto burst = static_cast<int>(picture_pool_limit(settings));
    for (int i = 0; i < burst; ++i) {
        canvas.paint(i);
        ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {}, frame_duration_100ns(30) * i));
    }
    auto outcome = (*writer)->finish();
    ASSERT_FALSE(outcome.failure) << outcome.failure->message;
    EXPECT_EQ((*writer)->frames_dropped(), 0u);
    EXPECT_EQ((*writer)->frames_written(), static_cast<std::uint64_t>(burst));
}

TEST_F(TakeWriterTest, UnfinishedWriterWithoutFragmentLeavesNothing) {
    // An empty `.partial` is already there when the writer opens, and open must accept it rather
    // than treat the name as taken.
    std::ofstream(path.string() + ".partial").close();  // the take's claim on its name
    auto writer = TakeWriter::open(path, {160, 120, 30, 0, 70}, false);
    ASSERT_TRUE(writer);
    Canvas canvas(160, 120);
    // Nine pictures end long before the second key frame, so no fragment is complete and there is
    // nothing worth keeping when the writer is dropped.
    write_pictures(**writer, canvas, 30, 0.3);
    writer->reset();
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(fs::exists(fs::path(path.string() + ".partial")));
}

TEST_F(TakeWriterTest, AFileAlreadyUnderTheFinalNameIsNeverReplaced) {
    std::ofstream(path) << "keep";
    auto writer = TakeWriter::open(path, {160, 120, 30, 0, 70}, false);
    ASSERT_TRUE(writer);
    Canvas canvas(160, 120);
    // Three seconds pass the point where the file would take its final name. The helper requires
    // each encode_frame to succeed, so the occupied name does not stop the take and is reported by
    // finish().
    write_pictures(**writer, canvas, 30, 3.0);
    auto outcome = (*writer)->finish();
    EXPECT_TRUE(outcome.failure);
    // The file under the final name is not this take, so the outcome must not call it playable.
    EXPECT_FALSE(outcome.playable);
    std::ifstream in(path);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "keep");
    EXPECT_FALSE(fs::exists(fs::path(path.string() + ".partial")));
}

TEST_F(TakeWriterTest, SoundKeepsItsPrimingEditThroughTheCopy) {
    auto writer = TakeWriter::open(path, {160, 120, 30, 0, 70}, true);
    ASSERT_TRUE(writer);
    Canvas canvas(160, 120);
    // 1600 samples for each of two interleaved channels: at 48,000 a second that is 1 / 30 s, the
    // length of one picture.
    std::vector<std::int16_t> tone(std::size_t{2} * 1600);
    for (int i = 0; i < 60; ++i) {
        // The phase counts samples from the start of the take, i × 1600 + n, so the tone runs on
        // without a jump between blocks. Its peak of 8000 stays well within 16 bits.
        for (std::size_t n = 0; n < 1600; ++n)
            tone[2 * n] = tone[2 * n + 1] = static_cast<std::int16_t>(
                8000 * std::sin(static_cast<double>((static_cast<std::size_t>(i) * 1600) + n) * 0.05));
        ASSERT_TRUE((*writer)->write_sound(tone));
        canvas.paint(i);
        ASSERT_TRUE((*writer)->encode_frame(canvas.frame(), {}, frame_duration_100ns(30) * i));
        ASSERT_TRUE(test::eventually([&] { return (*writer)->frames_written() >= static_cast<std::uint64_t>(i + 1); }));
    }
    auto outcome = (*writer)->finish();
    ASSERT_FALSE(outcome.failure) << outcome.failure->message;
    auto info = probe(path);
    // Video comes first and sound second; the checks below rely on that order.
    ASSERT_EQ(info["streams"].size(), 2u);
    EXPECT_EQ(info["streams"][1]["codec_name"], "aac");
    EXPECT_EQ(info["streams"][1]["sample_rate"], "48000");
    // The encoder's 1024 priming samples are edited out, not played: the first packet lies before 0.
    auto first =
        run("ffprobe -v error -select_streams a -show_entries packet=pts -read_intervals '%+#1' -of csv=p=0 '" +
            path.string() + "'");
    ASSERT_FALSE(first.empty());
    // The stamp counts samples, so -1024 puts exactly the priming before time 0. If the copy into
    // the finished file lost the edit, the packet would start at 0 and the sound would come 1024 /
    // 48,000 s, about 21 ms, late.
    EXPECT_EQ(std::stoi(first), -1024);
}

}  // namespace
}  // namespace vx::platform::encode
