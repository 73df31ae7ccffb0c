/*
 * Checks writing pictures to disk and tidying device lists. The picture tests run against real
 * temporary folders and judge by what is left there: one whole file after competing writes,
 * nothing after a failed one. The device test passes raw entries through finish_device_list and
 * compares the JSON sent out.
 */
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/capture/devices.hpp"
#include "desktop/src/capture/picture_file.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::capture {
namespace {

namespace fs = std::filesystem;

TEST(PictureFile, TemporaryNamesAreOwnedByOneCallAndEndInPngPartial) {
    // The number keeps two calls for one target apart. Whatever the target's extension, the
    // temporary name ends in .png.partial and stays in the target's folder.
    for (const char* name : {"shot.png", "shot", "shot.jpg"}) {
        const auto a = partial_path_for(fs::path("/m") / name, 1);
        const auto b = partial_path_for(fs::path("/m") / name, 2);
        EXPECT_NE(a, b);
        EXPECT_TRUE(a.string().ends_with(".png.partial")) << a;
        EXPECT_EQ(a.parent_path(), fs::path("/m"));
    }
}

TEST(PictureFile, ConcurrentWritesOfOneNameEachLeaveAWholeFileAndNoPartial) {
    vx::test::TempFolder temp("vx-capture-files");
    const auto& folder = temp.path();
    // Four bytes a pixel: 64 * 64 * 4 = 16384.
    std::vector<std::uint8_t> pixels(std::size_t{64} * 64 * 4, 200);
    constexpr int kWriters = 8;
    std::vector<std::jthread> writers;
    writers.reserve(kWriters);
    std::atomic<int> failed = 0;
    for (int i = 0; i < kWriters; ++i) {
        writers.emplace_back([&] {
            if (!write_png_file({pixels, 64, 64}, folder / "shot.png")) ++failed;
        });
    }
    // Destroying a jthread joins it, so the writers are finished before the counter and the folder
    // are read.
    writers.clear();
    EXPECT_EQ(failed, 0);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"shot.png"});
    EXPECT_GT(fs::file_size(folder / "shot.png"), 60u);
}

TEST(PictureFile, AnEmptyPictureIsAPngFailureAndWritesNothing) {
    vx::test::TempFolder temp("vx-capture-empty");
    const auto& folder = temp.path();
    const auto written = write_png_file({{}, 0, 0}, folder / "x.png");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, FailureKind::capture);
    EXPECT_TRUE(written.error().message.starts_with("png: "));
    // An empty folder also rules out a leftover partial file.
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST(Devices, ListsAreCleanedAndTheDefaultComesFirst) {
    const std::vector<RawDevice> raw{
        {"a", " First ", std::nullopt}, {"", "no id", std::nullopt},  {"b", "   ", std::nullopt},
        {"c", "Third", std::nullopt},   {"a", "again", std::nullopt}, {"d", std::string(130, 'x'), std::nullopt},
    };
    // Six entries become four: the empty id is dropped and the second "a" loses to the first.
    // Names are trimmed, a blank one takes the fallback "Microphone", and 130 characters are cut
    // to 120. The default "c" moves to the front while a, b and d keep their order.
    const auto list = finish_device_list(raw, "c", "Microphone");
    ASSERT_EQ(list.size(), 4u);
    EXPECT_EQ(list[0], (CaptureDevice{"c", "Third", true, std::nullopt}));
    EXPECT_EQ(list[1], (CaptureDevice{"a", "First", false, std::nullopt}));
    EXPECT_EQ(list[2], (CaptureDevice{"b", "Microphone", false, std::nullopt}));
    EXPECT_EQ(list[3].name.size(), 120u);
    EXPECT_EQ(
        devices_json({{}, {{"/dev/video0", "Cam", false, std::pair{1280u, 720u}}}}).dump(),
        R"({"microphones":[],"cameras":[{"id":"/dev/video0","name":"Cam","isDefault":false,"maxSize":{"width":1280,"height":720}}]})");
}

}  // namespace
}  // namespace vx::capture
