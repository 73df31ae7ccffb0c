// What the program leaves on disk after set-up is the user's alone: other local users can read none of
// the settings, the edits database, the captures or the log.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "common/log/log.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/program/assembly.hpp"
#include "desktop/src/program/setup.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::program {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& path) {
    struct stat info{};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return info.st_mode & 07777;
}

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_DATA_HOME");
        ::unsetenv("XDG_CACHE_HOME");
        // The usual default, under which plain mkdir and fopen make 0755 folders and 0644 files.
        old_mask = ::umask(022);
    }
    void TearDown() override {
        log::init({.to_stdout = false});
        ::umask(old_mask);
    }

    // The start as the command harness runs it: the log opens before set-up makes the folders.
    void start_and_set_up() {
        auto paths = AppPaths::from_environment();
        log::init({.folder = paths.logs, .file_stem = "vestrolux", .to_stdout = false});
        App app(paths, 1);
        register_states(app);
        auto ready = setup_app(app, {.args = {}, .cwd = home, .with_windows = false});
        ASSERT_TRUE(ready) << ready.error().message;
        log::get("vestrolux_lib")->info("test: a line in the log");
        run_exit_sequence(app);
    }

    fs::path data() const { return home / ".local/share/com.vestrolux.desktop"; }
    fs::path cache() const { return home / ".cache/com.vestrolux.desktop"; }
    fs::path log_file() const { return cache() / "logs/vestrolux.log"; }

    vx::test::TempFolder temp{"vx-program"};
    fs::path home = temp.path();
    mode_t old_mask = 022;
};

TEST_F(PrivateFiles, AFirstStartMakesTheFoldersAndTheLogPrivate) {
    start_and_set_up();
    EXPECT_EQ(mode_of(data()), 0700u);
    EXPECT_EQ(mode_of(cache()), 0700u);
    EXPECT_EQ(mode_of(log_file()), 0600u);
    EXPECT_TRUE(fs::exists(data() / "edits.sqlite")) << "the edits database sits inside the private data folder";
    EXPECT_TRUE(fs::exists(data() / "store"));
    EXPECT_EQ(mode_of(home / ".local"), 0700u) << "base folders that did not exist are made 0700";
}

TEST_F(PrivateFiles, FoldersAndALogLeftOpenByAnEarlierRunAreNarrowed) {
    fs::create_directories(data());
    fs::create_directories(log_file().parent_path());
    std::ofstream(log_file()) << "an earlier line\n";
    for (const auto& path : {data(), cache()}) ::chmod(path.c_str(), 0755);
    ::chmod(log_file().c_str(), 0644);

    start_and_set_up();
    EXPECT_EQ(mode_of(data()), 0700u);
    EXPECT_EQ(mode_of(cache()), 0700u);
    EXPECT_EQ(mode_of(log_file()), 0600u);
}

}  // namespace
}  // namespace vx::program
