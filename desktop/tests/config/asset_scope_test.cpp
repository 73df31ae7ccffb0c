/*
 * Builds a small tree of real files in a temporary folder and asks an AssetScope which paths it
 * will serve. A scope made from the paths starts with fixed folders under the data and cache
 * folders, and allow_file and allow_folder widen it later. Answers depend on where a path really
 * leads once dots and links are resolved, so the tests change the disk first and ask afterwards.
 * Each test gets a fresh fixture, so links and renames made in one don't reach the next.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "desktop/src/config/config.hpp"
#include "tests/support/temp_folder.hpp"

namespace fs = std::filesystem;

namespace {

// A program's data and cache folders in a temporary folder of the test's own, with files in and
// around the folders of the scope.
class AssetScopeTest : public testing::Test {
protected:
    // The program's folders come out as data/com.vestrolux.desktop and
    // cache/com.vestrolux.desktop, so the files have to be written under those names for
    // paths_.roaming and paths_.local to reach them.
    void SetUp() override {
        paths_ = vx::AppPaths::under(root_ / "data", root_ / "cache");
        for (const char* file :
             {"data/com.vestrolux.desktop/media/a.mp4", "data/com.vestrolux.desktop/media/2024/deep/b.png",
              "data/com.vestrolux.desktop/index.json", "data/com.vestrolux.desktop/media-other/c.mp4",
              "cache/com.vestrolux.desktop/thumbs/a.jpg", "cache/com.vestrolux.desktop/thumbs.jpg",
              "cache/com.vestrolux.desktop/subject-masks/m.png", "cache/com.vestrolux.desktop/models/w.onnx",
              "elsewhere/picked.png", "elsewhere/neighbour.png", "elsewhere/folder/in.png"})
            touch(root_ / file);
    }

    // Creates missing parent folders first, because an ofstream can't open a file in a folder that
    // doesn't exist.
    static void touch(const fs::path& file) {
        fs::create_directories(file.parent_path());
        std::ofstream(file) << "x";
    }

    // Has to stay above root_: members are initialized in declaration order, and root_ is bound
    // from temp_.path().
    vx::test::TempFolder temp_{"vx-asset-scope"};
    const fs::path& root_ = temp_.path();
    vx::AppPaths paths_;
};

TEST_F(AssetScopeTest, ServesOnlyFilesInsideTheFixedFolders) {
    const vx::config::AssetScope scope(paths_);
    const auto data = paths_.roaming;
    const auto cache = paths_.local;
    struct Case {
        fs::path path;
        bool allowed;
    };
    // Dots are resolved before the folder is judged: media/2024/../a.mp4 becomes media/a.mp4 and
    // is served, while media/2024/../../index.json climbs to index.json beside the media folder
    // and is refused.
    const Case cases[] = {
        {data / "media/a.mp4", true},
        {data / "media/2024/deep/b.png", true},
        {cache / "thumbs/a.jpg", true},
        {cache / "subject-masks/m.png", true},
        {data / "media/./a.mp4", true},
        {data / "media/2024/../a.mp4", true},
        {data / "index.json", false},
        {data / "media-other/c.mp4", false},   // a name that only starts like the folder
        {cache / "thumbs.jpg", false},         // next to the thumbnails folder
        {cache / "models/w.onnx", false},
        {data / "media", false},               // the folder itself is no file of it
        {data / "media/2024", false},          // folders are not served
        {data / "media/../index.json", false},
        {data / "media/2024/../../index.json", false},
        {data / "media/missing.mp4", false},
        {root_ / "elsewhere/picked.png", false},
        {"media/a.mp4", false},                // relative paths mean nothing here
        {"/etc/passwd", false},
    };
    for (const auto& c : cases) EXPECT_EQ(scope.allows(c.path), c.allowed) << c.path;
}

TEST_F(AssetScopeTest, SymbolicLinksAreJudgedByWhereTheyLead) {
    const vx::config::AssetScope scope(paths_);
    const auto media = paths_.roaming / "media";
    // The links are made after the scope was built, so allows has to resolve them when it is
    // called.
    fs::create_symlink(paths_.roaming / "index.json", media / "escape.json");
    fs::create_directory_symlink(root_ / "elsewhere", media / "linked-folder");
    fs::create_symlink(media / "a.mp4", root_ / "elsewhere/into-media.mp4");
    fs::create_symlink(media / "2024/deep/b.png", media / "alias.png");

    EXPECT_FALSE(scope.allows(media / "escape.json"));
    EXPECT_FALSE(scope.allows(media / "linked-folder/picked.png"));
    EXPECT_TRUE(scope.allows(root_ / "elsewhere/into-media.mp4"));  // lands inside the media folder
    EXPECT_TRUE(scope.allows(media / "alias.png"));
}

TEST_F(AssetScopeTest, FollowsTheDataFolderWhenItIsItselfALink) {
    // A home folder reached through a link must not lock the person out of their own captures.
    const auto real = root_ / "real-data";
    // The rename comes first to free the name "data" for the link.
    fs::rename(root_ / "data", real);
    fs::create_directory_symlink(real, root_ / "data");
    const vx::config::AssetScope scope(paths_);
    // The same file is asked for through the link and by its real place; both must match, so the
    // fixed folder has to be compared in resolved form too.
    EXPECT_TRUE(scope.allows(paths_.roaming / "media/a.mp4"));
    EXPECT_TRUE(scope.allows(real / "com.vestrolux.desktop/media/a.mp4"));
}

TEST_F(AssetScopeTest, GrowsByPickedFilesAndFolders) {
    vx::config::AssetScope scope(paths_);
    const auto elsewhere = root_ / "elsewhere";
    // Refused beforehand, so the later yes can only come from allow_file.
    EXPECT_FALSE(scope.allows(elsewhere / "picked.png"));

    (void)scope.allow_file(elsewhere / "picked.png");
    EXPECT_TRUE(scope.allows(elsewhere / "picked.png"));
    EXPECT_TRUE(scope.allows(elsewhere / "folder/../picked.png"));
    EXPECT_FALSE(scope.allows(elsewhere / "neighbour.png"));  // only that one file
    EXPECT_FALSE(scope.allows(elsewhere / "folder/in.png"));

    scope.allow_folder(elsewhere / "folder");
    EXPECT_TRUE(scope.allows(elsewhere / "folder/in.png"));
    EXPECT_FALSE(scope.allows(elsewhere / "neighbour.png"));

    // A picked file later replaced by a link elsewhere is not served.
    fs::remove(elsewhere / "picked.png");
    // The picked name now resolves to index.json, which was never allowed.
    fs::create_symlink(paths_.roaming / "index.json", elsewhere / "picked.png");
    EXPECT_FALSE(scope.allows(elsewhere / "picked.png"));
}

// Four threads each add 200 different names, 800 in all, while asking for a media file. Answers
// inside the threads are discarded: the test is about surviving the overlap and still answering
// correctly afterwards.
TEST_F(AssetScopeTest, CanGrowWhileOtherThreadsCheck) {
    vx::config::AssetScope scope(paths_);
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            for (int n = 0; n < 200; ++n) {
                (void)scope.allow_file(root_ / ("elsewhere/file-" + std::to_string(i) + "-" + std::to_string(n)));
                (void)scope.allows(paths_.roaming / "media/a.mp4");
            }
        });
    // Joined before the last check and before scope is destroyed, since the threads hold it by
    // reference.
    for (auto& thread : threads) thread.join();
    EXPECT_TRUE(scope.allows(paths_.roaming / "media/a.mp4"));
}

}  // namespace
