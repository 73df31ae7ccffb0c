#include "platform/file_dialogs/file_dialogs.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <memory>

namespace vx::platform::file_dialogs {
namespace {

GtkWindow* window_of(std::uint64_t xid) {
    if (xid == 0) return nullptr;
    GList* windows = gtk_window_list_toplevels();
    GtkWindow* found = nullptr;
    for (GList* item = windows; item; item = item->next) {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(item->data));
        if (native && GDK_IS_X11_WINDOW(native) && GDK_WINDOW_XID(native) == xid) found = GTK_WINDOW(item->data);
    }
    g_list_free(windows);
    return found;
}

std::vector<std::filesystem::path> chosen_paths(GtkFileChooser* chooser) {
    std::vector<std::filesystem::path> paths;
    GSList* files = gtk_file_chooser_get_files(chooser);
    for (GSList* item = files; item; item = item->next) {
        // Only local files have a path; a remote choice is dropped.
        if (gchar* path = g_file_get_path(G_FILE(item->data))) {
            paths.emplace_back(path);
            g_free(path);
        }
    }
    g_slist_free_full(files, g_object_unref);
    return paths;
}

struct Pending {
    std::function<void(GtkFileChooser*, bool accepted)> finish;
};

void run(GtkFileChooserNative* dialog, std::function<void(GtkFileChooser*, bool accepted)> finish) {
    auto* pending = new Pending{std::move(finish)};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         std::unique_ptr<Pending> owned(static_cast<Pending*>(data));
                         owned->finish(GTK_FILE_CHOOSER(native), response == GTK_RESPONSE_ACCEPT);
                         g_object_unref(native);
                     }),
                     pending);
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace

std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalpha(byte)) {
            pattern += '[';
            pattern += static_cast<char>(std::tolower(byte));
            pattern += static_cast<char>(std::toupper(byte));
            pattern += ']';
        } else {
            pattern += c;
        }
    }
    return pattern;
}

void show_save(std::uint64_t parent, const std::string& proposed_name,
               std::function<void(std::optional<std::filesystem::path>)> done) {
    GtkFileChooserNative* dialog =
        gtk_file_chooser_native_new("Save", window_of(parent), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_current_name(chooser, proposed_name.c_str());
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    run(dialog, [done = std::move(done)](GtkFileChooser* answered, bool accepted) {
        auto paths = accepted ? chosen_paths(answered) : std::vector<std::filesystem::path>{};
        done(paths.empty() ? std::nullopt : std::optional(paths.front()));
    });
}

void show_open(std::uint64_t parent, const OpenSpec& spec,
               std::function<void(std::vector<std::filesystem::path>)> done) {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(spec.title.c_str(), window_of(parent),
                                                               GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_file_chooser_set_select_multiple(chooser, spec.multiple);
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, spec.filter_name.c_str());
    for (const auto& extension : spec.extensions)
        gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
    run(dialog, [done = std::move(done)](GtkFileChooser* answered, bool accepted) {
        done(accepted ? chosen_paths(answered) : std::vector<std::filesystem::path>{});
    });
}

}  // namespace vx::platform::file_dialogs
