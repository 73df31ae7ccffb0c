#include "platform/fs/fs.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace vx::platform::fs {
namespace {

namespace stdfs = std::filesystem;

class FsTest : public ::testing::Test {
protected:
    vx::test::TempFolder temp{"vx-fs-test"};
    stdfs::path folder = temp.path();

    static std::string slurp(const stdfs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(FsTest, TheTemporaryIsTheFinalNameWithTheExtensionTmp) {
    const std::pair<std::string, std::string> cases[] = {
        {"index.json", "index.tmp"},
        {"6162.json", "6162.tmp"},
        {"plain", "plain.tmp"},
        {"a.b.json", "a.b.tmp"},
    };
    for (const auto& [name, temporary] : cases) EXPECT_EQ(temporary_path(folder / name), folder / temporary) << name;
}

TEST_F(FsTest, AWriteReplacesTheWholeFileAndLeavesNoTemporary) {
    const auto path = folder / "index.json";
    ASSERT_TRUE(write_file_atomic(path, "a longer first content"));
    ASSERT_TRUE(write_file_atomic(path, "short"));
    EXPECT_EQ(slurp(path), "short");
    EXPECT_FALSE(stdfs::exists(folder / "index.tmp"));
    ASSERT_TRUE(write_file_atomic(path, ""));
    EXPECT_EQ(read_file(path).value(), "");
}

TEST_F(FsTest, AFailedWriteKeepsTheFinalFile) {
    const auto path = folder / "index.json";
    ASSERT_TRUE(write_file_atomic(path, "old"));

    // The temporary cannot be created: a folder holds its name.
    stdfs::create_directory(folder / "index.tmp");
    auto failed = write_file_atomic(path, "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().kind, FailureKind::io);
    EXPECT_TRUE(failed.error().message.ends_with("(os error 21)")) << failed.error().message;
    EXPECT_EQ(slurp(path), "old");

    // The rename fails: the final name is a folder with something in it. The temporary stays.
    stdfs::remove(folder / "index.tmp");
    const auto blocked = folder / "blocked.json";
    stdfs::create_directories(blocked / "inside");
    ASSERT_FALSE(write_file_atomic(blocked, "new"));
    EXPECT_EQ(slurp(folder / "blocked.tmp"), "new");
    EXPECT_TRUE(stdfs::is_directory(blocked));
}

TEST_F(FsTest, ReadsGiveTheWholeFileOrNothingToOpen) {
    std::string big;
    for (int i = 0; i < 200'000; ++i) big += static_cast<char>(i * 7);  // spans several reads, NULs included
    ASSERT_TRUE(write_file_atomic(folder / "big.json", big));
    EXPECT_EQ(read_file(folder / "big.json").value(), big);

    EXPECT_EQ(read_file(folder / "missing.json").value(), std::nullopt);
    EXPECT_EQ(read_file(folder).value(), std::nullopt);
    EXPECT_EQ(read_file(folder / "missing" / "deeper.json").value(), std::nullopt);
}

TEST_F(FsTest, AFileThatCannotBeOpenedReadsAsNothing) {
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    ASSERT_TRUE(write_file_atomic(folder / "locked.json", "x"));
    stdfs::permissions(folder / "locked.json", stdfs::perms::none);
    EXPECT_EQ(read_file(folder / "locked.json").value(), std::nullopt);
}

}  // namespace
}  // namespace vx::platform::fs
