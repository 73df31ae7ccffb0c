/*
 * Runs the file swap on a real folder in a temporary place, with tarballs built in memory by
 * libarchive. Snapshots of names and contents, taken before and after, show whether a refused or
 * failed swap left anything behind. The exchange step is replaced in two tests: once to return an
 * error, and once to end a forked child part-way, after which the parent runs the repair. Those
 * tests depend on the order of steps: the swap must stop first, then the repair runs, then the
 * folder is compared.
 */
#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "platform/updater/program_swap.hpp"
#include "platform/updater/tests/signing.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::updater {
namespace {

namespace fs = std::filesystem;
using testing::read_all;
using testing::write_all;

// Unset fields give an empty regular file. A non-empty `hardlink` turns the entry into a link, and
// `content` is then not written.
struct Entry {
    std::string name;
    mode_t type = AE_IFREG;
    std::string content;
    std::string link;      // symbolic link target
    std::string hardlink;  // hard link target
};

// Builds a gzip'd tar in a fixed 1 MiB buffer, so the compressed entries together have to fit in
// that. Names are written as given, which lets the tests include absolute and parent paths.
std::string tarball(const std::vector<Entry>& entries) {
    std::string out(1 << 20, '\0');
    // libarchive keeps a pointer to this counter and updates it while writing, so it has to live
    // until the writer is closed.
    size_t used = 0;
    archive* writer = archive_write_new();
    archive_write_add_filter_gzip(writer);
    archive_write_set_format_pax_restricted(writer);
    archive_write_open_memory(writer, out.data(), out.size(), &used);
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_filetype(entry, e.type);
        archive_entry_set_perm(entry, 0755);
        if (!e.link.empty()) archive_entry_set_symlink(entry, e.link.c_str());
        if (!e.hardlink.empty()) archive_entry_set_hardlink(entry, e.hardlink.c_str());
        // The header's size must agree with the data that follows. Links, folders and devices have
        // no data and so declare zero.
        archive_entry_set_size(
            entry, e.type == AE_IFREG && e.hardlink.empty() ? static_cast<la_int64_t>(e.content.size()) : 0);
        archive_write_header(writer, entry);
        if (e.type == AE_IFREG && e.hardlink.empty()) archive_write_data(writer, e.content.data(), e.content.size());
        archive_entry_free(entry);
    }
    // Closing flushes the compressor and the end of the archive, so `used` is final only after
    // this call.
    archive_write_close(writer);
    archive_write_free(writer);
    out.resize(used);
    return out;
}

// Every file under a folder with its bytes, to compare a folder before and after.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    std::map<std::string, std::string> files;
    // Entries that are not regular files are recorded by their type number, so even an empty
    // folder left behind makes two snapshots differ.
    for (const auto& item : fs::recursive_directory_iterator(folder))
        files[fs::relative(item.path(), folder).string()] =
            item.is_regular_file() ? read_all(item.path())
                                   : "<" + std::to_string(static_cast<int>(item.status().type())) + ">";
    return files;
}

// The program folder sits one level below the temporary root. A snapshot of the root therefore
// also catches a file written to the program folder's parent, as "../vestrolux-mcp" would be.
class ProgramSwap : public ::testing::Test {
protected:
    ProgramSwap() {
        fs::create_directories(folder_);
        write_all(folder_ / "vestrolux", "old program");
        write_all(folder_ / "vestrolux-mcp", "old server");
        write_all(folder_ / "libkept.so", "a library beside it");
    }
    // These three members are initialised in this order, each from the one before, so they must
    // not be reordered.
    vx::test::TempFolder temp_{"vx-swap"};
    fs::path root_ = temp_.path();
    fs::path folder_ = root_ / "F";
};

TEST_F(ProgramSwap, PutsBothFilesInPlaceAndLeavesNothingElse) {
    auto good = tarball({{"vestrolux", AE_IFREG, "new program"}, {"vestrolux-mcp", AE_IFREG, "new server"}});
    ASSERT_TRUE(replace_program_files(folder_, good, kProgramFiles));
    EXPECT_EQ(snapshot(folder_), (std::map<std::string, std::string>{{"libkept.so", "a library beside it"},
                                                                     {"vestrolux", "new program"},
                                                                     {"vestrolux-mcp", "new server"}}));
    struct stat info{};
    ASSERT_EQ(::stat((folder_ / "vestrolux").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // The root is counted as well, so a staging folder or marker left beside or inside F would
    // raise the number.
    EXPECT_EQ(snapshot(root_).size(), 3u + 1u);  // F and its three files
}

// Every row must be refused before the folder changes. The cap row allows 15 bytes: the program's
// 11 and the server's 10 each fit alone, but their sum of 21 does not, so the limit has to count
// all files together.
TEST_F(ProgramSwap, RefusesHostileTarballsWithoutTouchingTheFolder) {
    const Entry program{"vestrolux", AE_IFREG, "new program"};
    const Entry server{"vestrolux-mcp", AE_IFREG, "new server"};
    const struct {
        const char* name;
        std::string bytes;
        std::uint64_t cap = kMaxProgramBytes;
    } cases[] = {
        {"symbolic link", tarball({program, {"vestrolux-mcp", AE_IFLNK, "", "/etc/passwd"}})},
        {"hard link", tarball({program, {"vestrolux-mcp", AE_IFREG, "", "", "vestrolux"}})},
        {"folder", tarball({program, server, {"vestrolux-data", AE_IFDIR}})},
        {"device", tarball({program, {"vestrolux-mcp", AE_IFCHR}})},
        {"fifo", tarball({program, {"vestrolux-mcp", AE_IFIFO}})},
        {"absolute path", tarball({program, {"/tmp/vestrolux-mcp", AE_IFREG, "x"}})},
        {"parent path", tarball({program, {"../vestrolux-mcp", AE_IFREG, "x"}})},
        {"nested path", tarball({program, {"bin/vestrolux-mcp", AE_IFREG, "x"}})},
        {"dot path", tarball({program, {"./vestrolux-mcp", AE_IFREG, "x"}})},
        {"missing file", tarball({program})},
        {"extra file", tarball({program, server, {"autostart", AE_IFREG, "x"}})},
        {"repeated file", tarball({program, server, program})},
        {"over the cap", tarball({program, server}), 15},
        {"not a tarball", "plain bytes"},
        {"truncated", tarball({program, server}).substr(0, 40)},
    };
    // One snapshot serves all rows, because each refusal must leave the root exactly as it was for
    // the next.
    const auto before = snapshot(root_);
    for (const auto& c : cases) {
        auto swapped = replace_program_files(folder_, c.bytes, kProgramFiles, c.cap);
        EXPECT_FALSE(swapped) << c.name;
        EXPECT_EQ(snapshot(root_), before) << c.name;
    }
    // The absolute path lies outside the root, where the snapshots cannot see it, so it is looked
    // up directly.
    EXPECT_FALSE(fs::exists("/tmp/vestrolux-mcp"));
}

TEST_F(ProgramSwap, AFailureAtTheSecondFileSwapsTheFirstBack) {
    const auto before = snapshot(root_);
    auto good = tarball({{"vestrolux", AE_IFREG, "new program"}, {"vestrolux-mcp", AE_IFREG, "new server"}});
    int calls = 0;
    auto failing = [&](int staging_fd, int program_fd, const std::string& name) {
        // Only the second call fails, and it does so without touching a file. The first does the
        // real exchange, so there is one finished swap to undo.
        if (++calls == 2) return EIO;
        return ::renameat2(staging_fd, name.c_str(), program_fd, name.c_str(), RENAME_EXCHANGE) == 0 ? 0 : errno;
    };
    auto swapped = replace_program_files(folder_, good, kProgramFiles, kMaxProgramBytes, failing);
    ASSERT_FALSE(swapped);
    // Comparing the whole root shows that the first file is back and that the marker and staging
    // folder are gone too.
    EXPECT_EQ(snapshot(root_), before);
}

// RENAME_EXCHANGE needs both names to exist, so a file absent from the program folder cannot be
// exchanged and has to be put in place another way. No step is passed here, which leaves that to
// the default one.
TEST_F(ProgramSwap, AMissingCompanionIsMovedIn) {
    fs::remove(folder_ / "vestrolux-mcp");
    auto good = tarball({{"vestrolux", AE_IFREG, "new program"}, {"vestrolux-mcp", AE_IFREG, "new server"}});
    ASSERT_TRUE(replace_program_files(folder_, good, kProgramFiles));
    EXPECT_EQ(read_all(folder_ / "vestrolux-mcp"), "new server");
}

// A process killed part-way through the exchanges (forked, so the kill is real) and the next start's
// repair: the folder ends with one whole pair and nothing of the swap beside it.
TEST_F(ProgramSwap, TheNextStartFinishesASwapAKillInterrupted) {
    const std::map<std::string, std::string> old_pair{
        {"libkept.so", "a library beside it"}, {"vestrolux", "old program"}, {"vestrolux-mcp", "old server"}};
    const std::map<std::string, std::string> new_pair{
        {"libkept.so", "a library beside it"}, {"vestrolux", "new program"}, {"vestrolux-mcp", "new server"}};
    const struct {
        const char* name;
        std::size_t exchanged;  // exchanges done before the kill
        bool staged_server_lost;
        SwapRepair repair;
        // A reference to one of the two maps above, which must outlive the table.
        const std::map<std::string, std::string>& after;
    } cases[] = {
        {"before the first exchange", 0, false, SwapRepair::completed, new_pair},
        {"between the two exchanges", 1, false, SwapRepair::completed, new_pair},
        {"after both exchanges", 2, false, SwapRepair::completed, new_pair},
        {"between, the new server lost meanwhile", 1, true, SwapRepair::rolled_back, old_pair},
    };
    auto good = tarball({{"vestrolux", AE_IFREG, "new program"}, {"vestrolux-mcp", AE_IFREG, "new server"}});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case may have left the new pair in place, so each case starts again from
        // the old one.
        write_all(folder_ / "vestrolux", "old program");
        write_all(folder_ / "vestrolux-mcp", "old server");
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            std::size_t done = 0;
            auto killed = [&](int staging_fd, int program_fd, const std::string& name) {
                // _exit runs no destructors, so the child cleans up neither the staging folder nor
                // the fixture's temporary folder, much as in a real kill. With `exchanged` 0 this
                // ends the first call before any rename, and with 1 it ends the second call.
                if (done == c.exchanged) ::_exit(0);
                const int status = ::renameat2(staging_fd, name.c_str(), program_fd, name.c_str(), RENAME_EXCHANGE);
                ++done;
                // With `exchanged` 2 no third call would come to stop at, so the child ends right
                // after the second exchange.
                if (done == c.exchanged && done == kProgramFiles.size()) ::_exit(0);
                return status == 0 ? 0 : errno;
            };
            (void)replace_program_files(folder_, good, kProgramFiles, kMaxProgramBytes, killed);
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // Exit code 0 means the child stopped at the planned point; 1 would mean that the swap
        // returned by itself.
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        ASSERT_TRUE(fs::exists(folder_ / kSwapMarker));
        // After one exchange the staging folder holds the old program and the new server. Removing
        // that server makes completion impossible, so the repair has to bring the old program
        // back.
        if (c.staged_server_lost) {
            for (const auto& entry : fs::directory_iterator(folder_))
                if (entry.path().filename().string().starts_with(kStagingPrefix))
                    fs::remove(entry.path() / "vestrolux-mcp");
        }
        auto repaired = finish_program_swap(folder_, kProgramFiles);
        ASSERT_TRUE(repaired) << repaired.error();
        EXPECT_EQ(*repaired, c.repair);
        // The maps list the three program files alone, so a remaining marker or staging folder
        // would fail this too.
        EXPECT_EQ(snapshot(folder_), c.after);
    }
}

TEST_F(ProgramSwap, WithoutAMarkerTheStartOnlyRemovesLeftStagingFolders) {
    // The name begins with the staging prefix, which is how the repair can recognise the folder
    // without a marker.
    fs::create_directories(folder_ / ".vestrolux-update-a1b2c3");
    write_all(folder_ / ".vestrolux-update-a1b2c3" / "vestrolux", "half unpacked");
    const std::map<std::string, std::string> untouched{
        {"libkept.so", "a library beside it"}, {"vestrolux", "old program"}, {"vestrolux-mcp", "old server"}};
    auto repaired = finish_program_swap(folder_, kProgramFiles);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(*repaired, SwapRepair::none);
    EXPECT_EQ(snapshot(folder_), untouched);

    // A marker that is not one of ours changes no program file; it goes.
    write_all(folder_ / kSwapMarker, "staging ../elsewhere\n1 vestrolux\n2 vestrolux-mcp\n");
    // The marker names a staging folder outside the program folder, so the repair must not act on
    // it and reports `none`, as if no swap were pending.
    repaired = finish_program_swap(folder_, kProgramFiles);
    ASSERT_TRUE(repaired) << repaired.error();
    EXPECT_EQ(*repaired, SwapRepair::none);
    EXPECT_EQ(snapshot(folder_), untouched);
}

}  // namespace
}  // namespace vx::platform::updater
