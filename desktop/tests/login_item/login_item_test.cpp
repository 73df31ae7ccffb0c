/*
 * Checks that sync_login_item points an existing autostart entry at the program's present path and
 * changes nothing else. Each test works on an Autostart over a folder of its own, sets up an entry
 * or leaves it out, syncs, and reads the result back through Autostart, the file or the log.
 */
#include "desktop/src/login_item/login_item.hpp"

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/tests/store/fixture.hpp"

namespace vx::login_item {
namespace {

using vx::testing::LogCapture;
using vx::testing::TempFolder;

TEST(SyncLoginItem, RepointsAnEntryNamingAnotherProgramAndCreatesNone) {
    TempFolder folder;
    platform::autostart::Autostart autostart(folder.path() / "autostart");
    sync_login_item(autostart, "/opt/new/vestrolux");
    EXPECT_FALSE(autostart.is_enabled()) << "no entry stays no entry";

    ASSERT_TRUE(autostart.enable("/opt/old/vestrolux"));
    // The new path has a space in it, so reading it back whole shows that the entry is written and
    // parsed with the path kept in one piece.
    sync_login_item(autostart, "/opt/new dir/vestrolux");
    EXPECT_EQ(autostart.entry_program(), "/opt/new dir/vestrolux");
    EXPECT_TRUE(autostart.is_enabled());
}

TEST(SyncLoginItem, RepointingKeepsAnEntryThatIsOffOff) {
    struct Case {
        const char* name;
        const char* extra_lines;
        bool on;
    };
    const Case cases[] = {
        {"hidden", "Hidden=true\n", false},
        {"switched off for GNOME", "X-GNOME-Autostart-Delay=5\nX-GNOME-Autostart-enabled=false\n", false},
        {"on, with a line of the person's own", "X-KDE-autostart-phase=2\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        platform::autostart::Autostart autostart(folder.path() / "autostart");
        // The autostart folder is only a path under the new temporary folder until it is made
        // here, and the entry is then written by hand to carry lines of its own.
        std::filesystem::create_directories(autostart.entry_path().parent_path());
        const std::string before = std::string("[Desktop Entry]\nType=Application\nName=Vestrolux\n") +
                                   "Exec=\"/opt/old/vestrolux\" --background\n" + c.extra_lines;
        vx::testing::spit(autostart.entry_path(), before);
        // Makes sure the extra line has the intended effect before the sync; otherwise the same
        // check afterwards would prove little.
        ASSERT_EQ(autostart.is_enabled(), c.on);

        sync_login_item(autostart, "/opt/new/vestrolux");
        EXPECT_EQ(autostart.entry_program(), "/opt/new/vestrolux");
        EXPECT_EQ(autostart.is_enabled(), c.on);
        std::string after = vx::testing::slurp(autostart.entry_path());
        // Compares the whole file, so the --background argument, the order of the lines and the
        // extra keys must all survive.
        EXPECT_EQ(after, std::string("[Desktop Entry]\nType=Application\nName=Vestrolux\n") +
                             "Exec=\"/opt/new/vestrolux\" --background\n" + c.extra_lines)
            << "only the Exec line changes";
    }
}

// A line break in the path would split the entry's Exec line. The sync refuses such a path, logs
// the reason and leaves the entry with its old program.
TEST(SyncLoginItem, ARefusedPathIsLogged) {
    TempFolder folder;
    // Set up before the sync, so that the line it logs is captured.
    LogCapture logs(folder.path());
    platform::autostart::Autostart autostart(folder.path() / "autostart");
    ASSERT_TRUE(autostart.enable("/opt/old/vestrolux"));
    sync_login_item(autostart, "/opt/a\nb");
    EXPECT_THAT(logs.lines(),
                ::testing::HasSubstr(
                    "login item: could not point it at /opt/a\nb: the program's path holds a control character"));
    EXPECT_EQ(autostart.entry_program(), "/opt/old/vestrolux");
}

}  // namespace
}  // namespace vx::login_item
