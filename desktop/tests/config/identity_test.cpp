/*
 * Pins the fixed facts the program states about itself, such as its name, version, icons, bundled
 * program and update address, and the one setting here that can change at run time, the Google
 * Drive client. Values are compared literally, so a new version number must be changed in both the
 * app_info and package_info checks. Lists are checked for size before they are indexed.
 */
#include <cstdlib>
#include <map>

#include <gtest/gtest.h>

#include "common/identity/identity.hpp"
#include "desktop/src/config/config.hpp"

namespace {

using namespace vx::config;

TEST(Identity, IsTheProgramsNameVersionAndIdentifier) {
    EXPECT_EQ(app_info().product_name, "Vestrolux");
    EXPECT_EQ(app_info().version, "0.4.0");
    EXPECT_EQ(app_info().identifier, "com.vestrolux.desktop");
    EXPECT_EQ(app_info().identifier, vx::identity::kIdentifier);  // the per-user folders are named after it
    EXPECT_EQ(app_info().description, "Vestrolux — screen recorder and screenshot studio");

    EXPECT_EQ(package_info().name, "Vestrolux");
    EXPECT_EQ(package_info().version, "0.4.0");
    EXPECT_EQ(package_info().internal_name, "vestrolux");
}

TEST(Packaging, ListsTheIconsInOrderAndTheAssistantServer) {
    const std::vector<std::string_view> icons(bundle_icons().begin(), bundle_icons().end());
    // Vector equality compares order as well as content.
    EXPECT_EQ(icons, (std::vector<std::string_view>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                    "icons/icon.icns", "icons/icon.ico"}));
    ASSERT_EQ(bundled_programs().size(), 1u);
    EXPECT_EQ(bundled_programs()[0], "binaries/vestrolux-mcp");

    const auto icon = window_icon();
    EXPECT_EQ(icon.width, 32u);
    EXPECT_EQ(icon.height, 32u);
    // 32 × 32 pixels of 4 bytes make 4096. The size is asserted because the checks below index
    // into the data.
    ASSERT_EQ(icon.rgba.size(), 4096u);
    // Transparent corner (the rounded square), opaque middle.
    EXPECT_EQ(static_cast<unsigned char>(icon.rgba[3]), 0);
    // Row 16, column 16 is pixel 16 * 32 + 16 = 528, so its alpha is byte 528 * 4 + 3 = 2115.
    // Without the cast, 255 would read as -1 where char is signed.
    EXPECT_EQ(static_cast<unsigned char>(icon.rgba[(16 * 32 + 16) * 4 + 3]), 255);
}

// The "not configured" text tells a person to set VESTROLUX_GOOGLE_DRIVE_CLIENT_ID: the running program
// reads it, with the build setting (empty here) when it is unset or empty.
TEST(GoogleDriveClient, ComesFromTheEnvironmentOverTheBuildSetting) {
    using Env = std::map<std::string, std::string>;
    struct Case {
        Env environment;
        std::string id;
        std::string secret;
    };
    // An empty id counts as unset, and a secret without an id is dropped, as the last row shows.
    const Case cases[] = {
        {{}, "", ""},
        {{{"VESTROLUX_GOOGLE_DRIVE_CLIENT_ID", ""}}, "", ""},
        {{{"VESTROLUX_GOOGLE_DRIVE_CLIENT_ID", "123.apps.googleusercontent.com"}},
         "123.apps.googleusercontent.com",
         ""},
        {{{"VESTROLUX_GOOGLE_DRIVE_CLIENT_ID", "123"}, {"VESTROLUX_GOOGLE_DRIVE_CLIENT_SECRET", "shh"}}, "123", "shh"},
        {{{"VESTROLUX_GOOGLE_DRIVE_CLIENT_SECRET", "shh"}}, "", ""},
    };
    for (const auto& c : cases) {
        // Stands in for the process environment; nullopt means the name is absent, which differs
        // from being present but empty.
        const auto client = google_drive_client([&](std::string_view name) -> std::optional<std::string> {
            const auto found = c.environment.find(std::string(name));
            if (found == c.environment.end()) return std::nullopt;
            return found->second;
        });
        EXPECT_EQ(client.client_id, c.id);
        EXPECT_EQ(client.client_secret, c.secret);
    }
    ::setenv("VESTROLUX_GOOGLE_DRIVE_CLIENT_ID", "from-the-environment", 1);
    // Called without a lookup, the function reads the real environment, and does so on each call,
    // since the answer changes after unsetenv.
    EXPECT_EQ(google_drive_client().client_id, "from-the-environment");
    ::unsetenv("VESTROLUX_GOOGLE_DRIVE_CLIENT_ID");
    EXPECT_EQ(google_drive_client().client_id, "");
}

TEST(Updater, PointsAtTheUpdateEndpointWithItsPlaceholders) {
    const auto& updater = updater_settings();
    EXPECT_TRUE(updater.active);
    ASSERT_EQ(updater.endpoints.size(), 1u);
    EXPECT_TRUE(updater.endpoints[0].starts_with("https://"));
    EXPECT_TRUE(updater.endpoints[0].starts_with(product_server()));
    // The double braces must still be there: the placeholders are expected unfilled.
    EXPECT_TRUE(updater.endpoints[0].ends_with("/api/desktop/update/{{target}}/{{arch}}/{{current_version}}"));
    EXPECT_EQ(updater.windows_install_mode, "passive");
}

}  // namespace
