// The start-up duties that no command shows: which export folder the run starts with, and the exact
// age at which a shared copy's folder goes.
#include "desktop/src/media/start_duties.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>

#include <gtest/gtest.h>

#include "desktop/src/store/store.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::media {
namespace {

namespace fs = std::filesystem;

// HOME and XDG_CONFIG_HOME point into the test's folder while it runs.
class Environment {
public:
    // saved_home_ is filled by its default initialiser before this body runs, so it holds the
    // outer HOME and not the test's folder.
    explicit Environment(const fs::path& home) : home_(home) {
        ::setenv("HOME", home.c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }
    ~Environment() {
        if (saved_home_) ::setenv("HOME", saved_home_->c_str(), 1);
        ::unsetenv("XDG_CONFIG_HOME");
    }

private:
    fs::path home_;
    // A copy is kept because setenv may invalidate the pointer getenv returned. The null check is
    // needed since a std::string cannot be built from a null pointer.
    std::optional<std::string> saved_home_ =
        std::getenv("HOME") ? std::optional<std::string>(std::getenv("HOME")) : std::nullopt;
};

class ExportFolderTest : public ::testing::Test {
protected:
    // The order matters: temp must exist before HOME can point into it, and it is destroyed last,
    // after the app and the store that use folders below it.
    vx::testing::TempFolder temp;
    Environment environment{temp.path()};
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 1};
    std::shared_ptr<store::Store> store = store::open_store(temp.path() / "store", nullptr).value();

    ExportFolderTest() { app.states().manage(store); }
    // Runs before the members are destroyed, so the store is closed while its folder still exists.
    ~ExportFolderTest() override { store::close_store(*store); }
    // The value is raw JSON, so a string has to bring its own quotes while null and 5 go in bare.
    // A failed ASSERT here leaves just this helper, not the calling test.
    void stored(std::string_view value) {
        ASSERT_TRUE(store::store_apply_values(*store, "{\"vestrolux_export_folder\":" + std::string(value) + "}"));
    }
};

TEST_F(ExportFolderTest, WithoutAUsableStoredFolderItIsDownloads) {
    const auto downloads = temp.path() / "Downloads";
    EXPECT_EQ(choose_export_folder(app), downloads);  // no key; no user-dirs.dirs either
    vx::testing::spit(temp.path() / "a-file", "x");
    const std::string file_value = "\"" + (temp.path() / "a-file").string() + "\"";
    // Five kinds of unusable value: null, a wrong type, an empty string, a path that does not
    // exist and a path that is a file.
    for (const std::string& text :
         {std::string("null"), std::string("5"), std::string("\"\""), std::string("\"/gone/folder\""), file_value}) {
        stored(text);
        EXPECT_EQ(choose_export_folder(app), downloads) << text;
        // An unusable value is passed over, not erased: the key must still be in the store after
        // the choice.
        EXPECT_NE(store::store_read_keys(*store, std::nullopt)->find("vestrolux_export_folder"), std::string::npos);
    }
}

TEST_F(ExportFolderTest, AStoredFolderThatExistsIsUsedWithoutAProbe) {
    const auto chosen = temp.path() / "exports";
    fs::create_directories(chosen);
    ::chmod(chosen.c_str(), 0500);
    stored("\"" + chosen.string() + "\"");
    // At mode 0500 an ordinary user cannot create a file in the folder, so a trial write would
    // fail; the choice has to rest on the folder being there.
    EXPECT_EQ(choose_export_folder(app), chosen);
    ASSERT_TRUE(setup_export_folder(app));
    EXPECT_EQ(app.states().get<ExportFolder>().folder(), chosen);
    ::chmod(chosen.c_str(), 0700);
}

TEST_F(ExportFolderTest, DownloadsFollowsUserDirsAtEachCall) {
    const auto config = temp.path() / ".config" / "user-dirs.dirs";
    vx::testing::spit(
        config,
        "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOWNLOAD_DIR=\"$HOME/Get\"\n");
    EXPECT_EQ(downloads_folder(), temp.path() / "Get");
    // The escaped quotes inside the value have to come out as plain quotes in the path.
    vx::testing::spit(config, "XDG_DOWNLOAD_DIR=\"/srv/incoming \\\"x\\\"\"\n");
    EXPECT_EQ(downloads_folder(), fs::path("/srv/incoming \"x\""));
    // A relative folder is not accepted, and the answer falls back to Downloads under HOME.
    vx::testing::spit(config, "XDG_DOWNLOAD_DIR=\"relative\"\n");
    EXPECT_EQ(downloads_folder(), temp.path() / "Downloads");
    const auto elsewhere = temp.path() / "xdg";
    // Once XDG_CONFIG_HOME is set, this file is read in place of the one under .config, which
    // still holds the relative value.
    vx::testing::spit(elsewhere / "user-dirs.dirs", "XDG_DOWNLOAD_DIR=\"$HOME/Other\"\n");
    ::setenv("XDG_CONFIG_HOME", elsewhere.c_str(), 1);
    EXPECT_EQ(downloads_folder(), temp.path() / "Other");
}

TEST(ShareCleanup, AFolderGoesOnlyWhenMoreThanADayOld) {
    vx::testing::TempFolder temp;
    const auto now = std::chrono::system_clock::now();
    // Turns an age into a file time: 86401s gives the moment 86,401 seconds before now, split into
    // whole seconds and the remaining nanoseconds. A negative age lies in the future.
    const auto at = [&](std::chrono::nanoseconds back) {
        const auto then = std::chrono::duration_cast<std::chrono::nanoseconds>((now - back).time_since_epoch()).count();
        return timespec{static_cast<time_t>(then / 1'000'000'000), static_cast<long>(then % 1'000'000'000)};
    };
    using namespace std::chrono_literals;
    const std::pair<std::string, std::chrono::nanoseconds> ages[] = {
        {"vestrolux-share-86401", 86401s},  {"vestrolux-share-86400", 86400s}, {"vestrolux-share-86399", 86399s},
        {"vestrolux-share-future", -3600s}, {"vestrolux-share-", 90000s},
    };
    for (const auto& [name, back] : ages) {
        fs::create_directories(temp.path() / name);
        // Access time and modification time, in the order utimensat expects.
        const timespec times[2] = {at(back), at(back)};
        ASSERT_EQ(::utimensat(AT_FDCWD, (temp.path() / name).c_str(), times, 0), 0);
    }
    // The same now is passed in, so the time the test takes does not shift the ages. 86,401
    // seconds is over the limit and goes, 86,400 is exactly a day and stays, and the bare prefix
    // at 90,000 goes too, which makes two.
    EXPECT_EQ(clean_share_temp_folders(temp.path(), now), 2u);
    EXPECT_FALSE(fs::exists(temp.path() / "vestrolux-share-86401"));
    EXPECT_FALSE(fs::exists(temp.path() / "vestrolux-share-"));
    for (auto kept : {"vestrolux-share-86400", "vestrolux-share-86399", "vestrolux-share-future"}) {
        EXPECT_TRUE(fs::exists(temp.path() / kept)) << kept;
    }
    // A missing parent folder counts as nothing to clean, not as a failure.
    EXPECT_EQ(clean_share_temp_folders(temp.path() / "missing", now), 0u);
}

}  // namespace
}  // namespace vx::media
