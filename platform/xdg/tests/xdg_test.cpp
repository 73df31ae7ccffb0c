/*
 * Checks how the XDG folders are resolved, and when a folder counts as private enough to hold a
 * user's sockets. The parsing cases compare plain paths, while the others work on real directories
 * inside a temporary folder that each fixture test gets afresh. Environment variables are
 * process-wide state, so tests that change them do it through a guard object whose destructor
 * restores the old values. The socket folder tests first plant an unsuitable folder, then look up
 * without creating, with creating, and once more without.
 */
#include "platform/xdg/xdg.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include <fmt/format.h>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace vx::platform::xdg {
namespace {

namespace fs = std::filesystem;

// Tests run as root in CI, so "another user" is a folder handed to nobody.
constexpr uid_t kOtherUser = 65534;

// Inside this namespace the fixture's name hides the helper class of the same name, which is why
// the member below is written with its full qualification.
class TempFolder : public ::testing::Test {
protected:
    // Uses lstat, so a link reports its own mode and not its target's. The mask keeps the setuid,
    // setgid and sticky bits along with the permissions, so a comparison with 0700 also fails if
    // one of those is set. A path that cannot be examined gives 0.
    static unsigned mode_of(const fs::path& path) {
        struct stat info{};
        if (::lstat(path.c_str(), &info) != 0) return 0;
        return info.st_mode & 07777;
    }

    // Must stay declared before `root`: members are initialised in declaration order, and `root`
    // copies its path from here.
    vx::test::TempFolder temp{"vx-xdg-test"};
    fs::path root = temp.path();
};

// Sets environment variables for one test and puts them back.
class ScopedEnv {
public:
    // A null `value` unsets the variable, which is distinct from setting it to "". Only the
    // pointer `name` is kept, so it has to outlive the object, as a literal does; `value` may be a
    // temporary because setenv copies it.
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // Copied into a string because the pointer from getenv may not survive the setenv that
        // follows.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value) ::setenv(name, value, 1);
        else ::unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) ::setenv(name_, old_->c_str(), 1);
        else ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserDirs, ReadsTheEntryAsXdgUserDirsWritesIt) {
    const fs::path home = "/home/ann";
    struct Case {
        std::string_view text;
        std::optional<fs::path> expected;
    };
    // The rejected forms each differ from a valid entry in one respect: "$HOMEWARD" merely begins
    // with "$HOME", and the key XDG_DOWNLOAD_DIRS merely begins with the one asked for.
    const Case cases[] = {
        {"XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n", "/home/ann/Downloads"},
        {"# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\n  XDG_DOWNLOAD_DIR = \"/data/dl/\"\n", "/data/dl"},
        {"XDG_DOWNLOAD_DIR=\"$HOME\"\n", "/home/ann"},
        {"XDG_DOWNLOAD_DIR=\"$HOME/My \\\"Files\\\"\"", "/home/ann/My \"Files\""},
        {"XDG_DOWNLOAD_DIR=\"$HOME/a\"\nXDG_DOWNLOAD_DIR=\"$HOME/b\"\n", "/home/ann/b"},  // the last one holds
        {"XDG_DOWNLOAD_DIR=\"$HOMEWARD\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"relative/dl\"\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=$HOME/Downloads\n", std::nullopt},
        {"XDG_DOWNLOAD_DIR=\"$HOME/unterminated\n", std::nullopt},
        {"XDG_DOWNLOAD_DIRS=\"/x\"\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(user_dirs_entry(text, "XDG_DOWNLOAD_DIR", home), expected) << text;
    }
}

TEST_F(TempFolder, BaseAndDownloadFoldersFollowTheEnvironment) {
    ScopedEnv home("HOME", root.c_str());
    ScopedEnv data("XDG_DATA_HOME", "relative/data");  // not absolute: ignored
    ScopedEnv cache("XDG_CACHE_HOME", (root / "c").c_str());
    ScopedEnv config("XDG_CONFIG_HOME", (root / "conf").c_str());
    EXPECT_EQ(data_home(), root / ".local/share");
    EXPECT_EQ(cache_home(), root / "c");
    // The config folder does not exist yet, so this exercises the fallback under HOME.
    EXPECT_EQ(downloads_folder(), root / "Downloads");
    fs::create_directories(root / "conf");
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // closed before the next lookup.
    std::ofstream(root / "conf/user-dirs.dirs") << "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n";
    EXPECT_EQ(downloads_folder(), root / "Fetched");
}

TEST(DataDirs, AbsoluteEntriesInOrderElseTheDefaults) {
    // A variable that is set but holds no absolute entry gives an empty list, whereas an empty or
    // unset one gives the defaults. The trailing slash in "/usr/share/" matters, since path
    // equality distinguishes it from "/usr/share".
    const std::vector<std::pair<const char*, std::vector<fs::path>>> cases = {
        {"/opt/share:relative/share::/usr/share/", {"/opt/share", "/usr/share/"}},
        {"relative", {}},
        {"", {"/usr/local/share", "/usr/share"}},
        {nullptr, {"/usr/local/share", "/usr/share"}},
    };
    for (const auto& [value, expected] : cases) {
        ScopedEnv dirs("XDG_DATA_DIRS", value);
        EXPECT_EQ(data_dirs(), expected) << (value ? value : "(unset)");
    }
}

TEST_F(TempFolder, PrivateFoldersAreMadeAndNarrowed) {
    ::chmod(root.c_str(), 0755);
    // Neither `share` nor `app` exists, so one call has to make two levels.
    auto nested = root / "share/app";
    ASSERT_TRUE(make_private_folder(nested));
    EXPECT_EQ(mode_of(root / "share"), 0700u);
    EXPECT_EQ(mode_of(nested), 0700u);
    EXPECT_EQ(mode_of(root), 0755u) << "a parent that existed keeps its mode";

    ::chmod(nested.c_str(), 0755);
    ASSERT_TRUE(make_private_folder(nested));
    EXPECT_EQ(mode_of(nested), 0700u);

    std::ofstream(root / "file") << "x";
    EXPECT_FALSE(make_private_folder(root / "file"));
    EXPECT_FALSE(make_private_folder(root / "file/below"));
}

TEST_F(TempFolder, PrivateMeansOwnFolderModeExactlyAndNoLink) {
    ::chmod(root.c_str(), 0700);
    EXPECT_TRUE(is_private_folder(root, ::getuid()));
    EXPECT_FALSE(is_private_folder(root, kOtherUser));
    ::chmod(root.c_str(), 0755);
    EXPECT_FALSE(is_private_folder(root, ::getuid()));
    ::chmod(root.c_str(), 0700);
    // The link sits beside `root`, outside what the fixture deletes, so it is removed by hand
    // below; fs::remove takes away the link and not its target.
    fs::create_directory_symlink(root, root.string() + "-link");
    EXPECT_FALSE(is_private_folder(root.string() + "-link", ::getuid()));
    fs::remove(root.string() + "-link");
    EXPECT_FALSE(is_private_folder(root / "missing", ::getuid()));
}

// Someone else got to the shared name first: the folder is passed over, left as it is, and the home
// candidate serves instead.
TEST_F(TempFolder, ATakenSharedFolderFallsBackToTheHomeFolder) {
    const uid_t me = ::getuid();
    auto planted_target = root / "planted";
    // The target is itself an own folder at 0700, so the link row can be refused only for being a
    // link.
    fs::create_directory(planted_target);
    ::chmod(planted_target.c_str(), 0700);
    struct Row {
        std::string_view name;
        std::function<void(const fs::path&)> plant;
    };
    const Row rows[] = {
        {"another user's folder",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0700);
             // A failed ASSERT returns from this lambda alone, not from the test.
             ASSERT_EQ(::chown(p.c_str(), kOtherUser, kOtherUser), 0);
         }},
        {"a link", [&](const fs::path& p) { fs::create_directory_symlink(planted_target, p); }},
        {"own folder at 0755",
         [](const fs::path& p) {
             fs::create_directory(p);
             ::chmod(p.c_str(), 0755);
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Handing a folder to another user needs root (as in CI); elsewhere that row is left out.
        if (row.name == "another user's folder" && ::geteuid() != 0) continue;
        // Each row gets its own parent, so a home folder made for an earlier row cannot satisfy
        // the lookup that expects nothing.
        auto case_root = root / std::string(row.name);
        fs::create_directory(case_root);
        std::vector<RuntimeFolder> candidates{
            {case_root / "run-user", RuntimeKind::session},
            {case_root / "tmp-shared", RuntimeKind::shared_temp},
            {case_root / "home-own", RuntimeKind::home},
        };
        row.plant(candidates[1].path);
        const auto planted_mode = mode_of(candidates[1].path);

        EXPECT_FALSE(first_private_folder(candidates, me, false)) << "nothing is made without create";
        auto chosen = first_private_folder(candidates, me, true);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->kind, RuntimeKind::home);
        EXPECT_EQ(chosen->path, candidates[2].path);
        EXPECT_EQ(mode_of(chosen->path), 0700u);
        EXPECT_FALSE(fs::exists(candidates[0].path)) << "the session folder is never made";
        EXPECT_EQ(mode_of(candidates[1].path), planted_mode) << "the taken folder is left alone";
        EXPECT_EQ(first_private_folder(candidates, me, false)->path, chosen->path) << "a client finds the same folder";
    }
}

TEST_F(TempFolder, TheHomeCandidateComesFromThePasswordDatabase) {
    // HOME is pointed away from the account's home so that the last check would catch a candidate
    // built from the environment.
    ScopedEnv home("HOME", root.c_str());
    auto account = account_home(::getuid());
    ASSERT_TRUE(account);
    auto candidates = runtime_candidates("prog", ::getuid());
    ASSERT_EQ(candidates.size(), 3u);
    EXPECT_EQ(candidates[0].path, fs::path(fmt::format("/run/user/{}", ::getuid())));
    EXPECT_EQ(candidates[1].path, fs::path(fmt::format("/tmp/prog-{}", ::getuid())));
    EXPECT_EQ(candidates[2].path, *account / fmt::format(".prog-{}", ::getuid()));
    EXPECT_NE(candidates[2].path.parent_path(), root);
}

}  // namespace
}  // namespace vx::platform::xdg
