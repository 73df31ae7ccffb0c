/*
 * Checks the Exec quoting against fixed strings and then the on/off switch against real files in a
 * temporary folder. Paths are also read back through `exec_program` or `entry_program`, so writer
 * and reader are held to each other as well as to the expected text. The second test is one
 * sequence on a single entry, where each step starts from the file the previous one left.
 */
#include "platform/autostart/autostart.hpp"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace vx::platform::autostart {
namespace {

namespace fs = std::filesystem;

TEST(ExecLine, QuotesThePathByTheDesktopEntryRules) {
    // The expected values are raw strings, so their backslashes stand as they do in the file: the
    // quote in a"b shows two, and the single backslash in back\slash shows four.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"/opt/vx/vestrolux", R"("/opt/vx/vestrolux" --background)"},
        {"/opt/My Apps/vestrolux", R"("/opt/My Apps/vestrolux" --background)"},
        {"/opt/100%/vx", R"("/opt/100%%/vx" --background)"},
        {"/opt/a\"b/vx", R"("/opt/a\\"b/vx" --background)"},
        {"/opt/$HOME`x`/vx", R"("/opt/\\$HOME\\`x\\`/vx" --background)"},
        {"/opt/back\\slash/vx", R"("/opt/back\\\\slash/vx" --background)"},
        {"/opt/é/vx", R"("/opt/é/vx" --background)"},
    };
    for (const auto& [path, exec] : cases) {
        auto line = exec_line(path);
        ASSERT_TRUE(line) << path;
        EXPECT_EQ(*line, exec);
        EXPECT_EQ(exec_program(*line), std::string(path)) << "reads back to the same program";
    }
    // An overlong form and a surrogate only look like UTF-8: a desktop entry holding one is not valid.
    for (std::string_view bad :
         {std::string_view("/opt/a\nb"), std::string_view("/opt/\t"), std::string_view("/opt/\xff"),
          std::string_view("/opt/\xC0\xAF"), std::string_view("/opt/\xED\xA0\x80")})
        EXPECT_FALSE(exec_line(bad)) << bad;
}

TEST(Autostart, EntriesPassTheValidatorAndSwitchOnAndOff) {
    vx::test::TempFolder folder("vx-autostart");
    // The test doesn't make this subfolder itself; `enable` creates it when it is missing.
    Autostart autostart(folder.path() / "autostart");
    EXPECT_FALSE(autostart.is_enabled());
    for (std::string_view path : {"/opt/My Apps/vestrolux", "/opt/100% \"x\"/vx", "/opt/$a`b`\\c/vx"}) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(autostart.enable(path));
        EXPECT_TRUE(autostart.is_enabled());
        EXPECT_EQ(autostart.entry_program(), std::string(path));
        auto command = "desktop-file-validate '" + autostart.entry_path().string() + "'";
        // Needs desktop-file-validate on the machine: without it the shell returns a nonzero
        // status and the test fails. The single quotes keep the shell from splitting the path.
        EXPECT_EQ(std::system(command.c_str()), 0) << command;
    }
    // The partial file must have been renamed, not copied, into place.
    EXPECT_FALSE(fs::exists(fs::path(autostart.entry_path()).concat(".tmp")));

    // The entry ends with a newline and has only its main group, so the appended key lands on its
    // own line in that group. The unnamed stream closes at the end of the statement, which puts
    // the text on disk before the next check. X-GNOME-Autostart-enabled=true is still there, so
    // Hidden alone must switch it off.
    std::ofstream(autostart.entry_path(), std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(autostart.is_enabled()) << "a hidden entry reads as off";
    ASSERT_TRUE(autostart.enable("/opt/vx/vestrolux"));
    EXPECT_TRUE(autostart.is_enabled()) << "turning it on writes a fresh entry";
    {
        std::ifstream in(autostart.entry_path(), std::ios::binary);
        std::string text{std::istreambuf_iterator<char>(in), {}};
        auto at = text.find("X-GNOME-Autostart-enabled=true");
        // Guards the replace below, which would throw on a position of npos.
        ASSERT_NE(at, std::string::npos);
        text.replace(at, std::string_view("X-GNOME-Autostart-enabled=true").size(), "X-GNOME-Autostart-enabled=false");
        std::ofstream(autostart.entry_path(), std::ios::binary | std::ios::trunc) << text;
    }
    // The fresh entry dropped the Hidden line, so here the GNOME key alone decides.
    EXPECT_FALSE(autostart.is_enabled()) << "an entry GNOME was told to skip reads as off";

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(autostart.is_enabled());
    EXPECT_EQ(autostart.entry_program(), std::nullopt);
    EXPECT_TRUE(autostart.disable()) << "turning off what is off is fine";
}

}  // namespace
}  // namespace vx::platform::autostart
