#include "platform/appearance/appearance.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include <gtk/gtk.h>

namespace vx::platform::appearance {
namespace {

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct WidgetPathFree {
    void operator()(GtkWidgetPath* path) const { gtk_widget_path_unref(path); }
};

std::uint8_t channel(double value) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0, 1.0) * 255.0));
}

bool have_display() {
    return gdk_display_get_default() != nullptr;
}

}  // namespace

std::expected<Rgba, std::string> read_theme_accent() {
    if (!have_display()) return std::unexpected("no display");
    // A free-standing style context of a plain window: the theme's named colours are defined there
    // without building a widget.
    std::unique_ptr<GtkWidgetPath, WidgetPathFree> path(gtk_widget_path_new());
    gtk_widget_path_append_type(path.get(), GTK_TYPE_WINDOW);
    std::unique_ptr<GtkStyleContext, GObjectUnref> context(gtk_style_context_new());
    gtk_style_context_set_path(context.get(), path.get());
    gtk_style_context_set_screen(context.get(), gdk_screen_get_default());
    GdkRGBA colour{};
    if (!gtk_style_context_lookup_color(context.get(), "theme_selected_bg_color", &colour)) {
        return std::unexpected("the theme names no selected-background colour");
    }
    return Rgba{channel(colour.red), channel(colour.green), channel(colour.blue)};
}

std::expected<void, std::string> watch_theme_changes(std::function<void()> changed) {
    if (!have_display()) return std::unexpected("no display");
    GtkSettings* settings = gtk_settings_get_default();
    if (settings == nullptr) return std::unexpected("no GTK settings");
    // Owned by the signal connections for the rest of the process.
    auto* callback = new std::function<void()>(std::move(changed));
    auto notify = +[](GObject*, GParamSpec*, gpointer data) { (*static_cast<std::function<void()>*>(data))(); };
    g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(notify), callback);
    g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(notify), callback);
    return {};
}

}  // namespace vx::platform::appearance
