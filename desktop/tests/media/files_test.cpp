/*
 * Checks the file helpers against a real temporary folder: renaming, opening, copying bytes and
 * listing entries. Each test builds a folder of its own, calls one helper and then looks at both
 * the returned errno value and what is left on disk. No state passes from one test to the next.
 */
#include "desktop/src/media/files.hpp"

#include <sys/stat.h>

#include <cerrno>

#include <gtest/gtest.h>

#include "desktop/tests/store/fixture.hpp"

namespace vx::media {
namespace {

using vx::testing::slurp;
using vx::testing::spit;

TEST(Files, ARenameNeverReplacesATakenName) {
    vx::testing::TempFolder temp;
    spit(temp.path() / "from", "new");
    spit(temp.path() / "to", "kept");
    // The refusal has to be EEXIST with both files untouched; a plain rename(2) would succeed here
    // and overwrite "to".
    EXPECT_EQ(rename_no_replace(temp.path() / "from", temp.path() / "to"), std::unexpected(EEXIST));
    EXPECT_EQ(slurp(temp.path() / "to"), "kept");
    EXPECT_EQ(slurp(temp.path() / "from"), "new");
    EXPECT_TRUE(rename_no_replace(temp.path() / "from", temp.path() / "free"));
    EXPECT_EQ(slurp(temp.path() / "free"), "new");
    EXPECT_FALSE(fs::exists(temp.path() / "from"));
}

TEST(Files, OnlyRegularFilesOpenAndNoneBlocks) {
    vx::testing::TempFolder temp;
    spit(temp.path() / "file", "x");
    // Opening a fifo for reading normally waits for a writer. None exists here, so an open that
    // blocks would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo((temp.path() / "fifo").c_str(), 0600), 0);
    fs::create_directories(temp.path() / "folder");
    EXPECT_TRUE(open_regular(temp.path() / "file"));
    EXPECT_EQ(open_regular(temp.path() / "fifo").error(), ENOENT);
    EXPECT_EQ(open_regular(temp.path() / "folder").error(), ENOENT);
    EXPECT_EQ(open_regular("/dev/null").error(), ENOENT);
    EXPECT_EQ(open_regular(temp.path() / "missing").error(), ENOENT);
}

TEST(Files, ACopyTruncatesItsTargetAndCountsTheBytes) {
    vx::testing::TempFolder temp;
    spit(temp.path() / "from", std::string(100'000, 'a'));
    // The target starts twice as long as the source, so a copy that did not truncate would leave
    // 100,000 'b' bytes at the end.
    spit(temp.path() / "to", std::string(200'000, 'b'));
    EXPECT_EQ(copy_file_bytes(temp.path() / "from", temp.path() / "to"), 100'000u);
    EXPECT_EQ(slurp(temp.path() / "to"), std::string(100'000, 'a'));
    EXPECT_EQ(copy_file_bytes(temp.path() / "missing", temp.path() / "x").error(), ENOENT);
}

TEST(Files, AListingReportsEachEntryWithoutFollowingLinks) {
    vx::testing::TempFolder temp;
    spit(temp.path() / "a", "123");
    fs::create_directories(temp.path() / "d");
    // The link points at a regular file of 3 bytes, so a listing that followed links would report
    // it as regular.
    fs::create_symlink(temp.path() / "a", temp.path() / "l");
    std::map<std::string, std::pair<EntryType, std::uint64_t>> seen;
    ASSERT_TRUE(
        for_each_entry(temp.path(), [&](const FolderEntry& e) { seen[std::string(e.name)] = {e.type, e.bytes}; }));
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen["a"], std::pair(EntryType::regular, std::uint64_t{3}));
    EXPECT_EQ(seen["d"].first, EntryType::folder);
    EXPECT_EQ(seen["l"].first, EntryType::link);
    EXPECT_EQ(for_each_entry(temp.path() / "missing", [](const FolderEntry&) {}).error(), ENOENT);
}

}  // namespace
}  // namespace vx::media
