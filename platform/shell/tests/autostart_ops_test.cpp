/*
 * Checks the page-facing answers of the start-at-login operations against an Autostart kept in a
 * temporary folder. Success is a JSON value, a refusal carries text, and both tests read the entry
 * back to see what was really stored.
 */
#include "platform/shell/autostart_ops.hpp"

#include <gtest/gtest.h>

#include <unistd.h>
#include <filesystem>
#include <fstream>

#include "tests/support/temp_folder.hpp"

namespace vx::platform::shell {
namespace {

namespace fs = std::filesystem;

TEST(LoginEntryOperations, EnableAnswersNullAndIsEnabledFollowsTheEntry) {
    vx::test::TempFolder folder("vx-autostart-ops");
    autostart::Autostart entry(folder.path() / "autostart");
    EXPECT_EQ(login_entry_enabled(entry), Json(false));
    // The space in the path shows that entry_program gives back the whole path, not just its first
    // word.
    ASSERT_EQ(enable_login_entry(entry, std::string("/opt/Vestrolux dir/vestrolux")), Json(nullptr));
    EXPECT_EQ(login_entry_enabled(entry), Json(true));
    EXPECT_EQ(entry.entry_program(), "/opt/Vestrolux dir/vestrolux");
    ASSERT_EQ(disable_login_entry(entry), Json(nullptr));
    EXPECT_EQ(login_entry_enabled(entry), Json(false));
    EXPECT_FALSE(fs::exists(entry.entry_path()));
    EXPECT_EQ(disable_login_entry(entry), Json(nullptr)) << "no entry is already off";
}

TEST(LoginEntryOperations, RefusalsNameWhatWentWrongAndLeaveTheEntryAsItWas) {
    vx::test::TempFolder folder("vx-autostart-ops");
    autostart::Autostart entry(folder.path() / "autostart");
    // A valid entry comes first, so that a refused call has something it could damage.
    ASSERT_TRUE(enable_login_entry(entry, std::string("/opt/vestrolux")));
    struct Case {
        std::expected<std::string, std::string> program;
        std::string text;
    };
    // The program arrives as an expected value, so a failed lookup of its path is refused with the
    // lookup's own text. The byte 0xff never occurs in UTF-8.
    const Case cases[] = {
        {std::unexpected(std::string("no /proc")), "could not start at login: no /proc"},
        {std::string("/opt/a\nb"), "could not start at login: the program's path holds a control character"},
        {std::string("/opt/\xff"), "could not start at login: the program's path is not UTF-8"},
    };
    for (const auto& c : cases) {
        auto answer = enable_login_entry(entry, c.program);
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error().text, c.text);
        EXPECT_EQ(entry.entry_program(), "/opt/vestrolux");
    }
}

}  // namespace
}  // namespace vx::platform::shell
