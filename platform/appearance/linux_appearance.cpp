/*
 * Reads one named colour out of the current GTK theme and reports later theme changes through a
 * callback. Both calls refuse when no display is open. They share no state, and the callback
 * carries no colour, so a watcher has to call read_theme_accent again to learn the new accent.
 */
#include "platform/appearance/appearance.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtk/gtk.h>

#include "platform/glib/glib.hpp"

namespace vx::platform::appearance {
namespace {

using WidgetPath = glib::Owned<GtkWidgetPath, gtk_widget_path_unref>;
using Callback = std::function<void()>;

// Clamps before rounding, because a value past 1.0 would not fit the byte: 0.5 gives 127.5 and so
// 128, and 1.2 gives 255.
std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

bool have_display() { return gdk_display_get_default() != nullptr; }

}  // namespace

std::expected<Rgba, std::string> read_theme_accent() {
    if (!have_display()) return std::unexpected("no display");
    // A free-standing style context of a plain window: the theme's named colours are defined there
    // without building a widget.
    WidgetPath path(gtk_widget_path_new());
    gtk_widget_path_append_type(path.get(), GTK_TYPE_WINDOW);
    auto context = glib::adopt(gtk_style_context_new());
    gtk_style_context_set_path(context.get(), path.get());
    gtk_style_context_set_screen(context.get(), gdk_screen_get_default());
    GdkRGBA colour{};
    if (!gtk_style_context_lookup_color(context.get(), "theme_selected_bg_color", &colour)) {
        return std::unexpected("the theme names no selected-background colour");
    }
    // The theme colour's own alpha is not carried over.
    return Rgba{channel(colour.red), channel(colour.green), channel(colour.blue)};
}

// A successful call adds two more connections and hands back nothing to undo them, so whatever
// `changed` captures must stay valid for the process. A switch that alters both settings calls it
// twice.
std::expected<void, std::string> watch_theme_changes(std::function<void()> changed) {
    if (!have_display()) return std::unexpected("no display");
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return std::unexpected("no GTK settings");
    // Each connection owns its copy of the callback and ends it when the settings object goes.
    auto notify = +[](GObject*, GParamSpec*, gpointer data) { (*static_cast<Callback*>(data))(); };
    for (const char* signal : {"notify::gtk-theme-name", "notify::gtk-application-prefer-dark-theme"}) {
        g_signal_connect_data(settings, signal, G_CALLBACK(notify), glib::give(std::make_unique<Callback>(changed)),
                              glib::destroy_closure<Callback>, GConnectFlags{});
    }
    return {};
}

}  // namespace vx::platform::appearance
