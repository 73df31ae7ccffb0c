// The theme accent as GTK gives it, on a display of the test's own.
#include <gtk/gtk.h>

#include <gtest/gtest.h>

#include "platform/appearance/appearance.hpp"

namespace vx::platform::appearance {
namespace {

TEST(ThemeAccent, IsTheThemesSelectedBackground) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "Adwaita", nullptr);
    auto colour = read_theme_accent();
    ASSERT_TRUE(colour.has_value()) << colour.error();
    // Adwaita's selected background, #3584e4.
    EXPECT_EQ(*colour, (Rgba{0x35, 0x84, 0xe4}));
}

TEST(ThemeAccent, ChangingTheThemeIsAnnounced) {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display";
    int changes = 0;
    ASSERT_TRUE(watch_theme_changes([&] { ++changes; }).has_value());
    g_object_set(gtk_settings_get_default(), "gtk-theme-name", "HighContrast", nullptr);
    g_object_set(gtk_settings_get_default(), "gtk-application-prefer-dark-theme", TRUE, nullptr);
    EXPECT_EQ(changes, 2);
    auto colour = read_theme_accent();
    EXPECT_TRUE(colour.has_value());
}

}  // namespace
}  // namespace vx::platform::appearance
