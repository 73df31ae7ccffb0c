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
    sync_login_item(autostart, "/opt/new dir/vestrolux");
    EXPECT_EQ(autostart.entry_program(), "/opt/new dir/vestrolux");
    EXPECT_TRUE(autostart.is_enabled());
}

TEST(SyncLoginItem, ARefusedPathIsLogged) {
    TempFolder folder;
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
