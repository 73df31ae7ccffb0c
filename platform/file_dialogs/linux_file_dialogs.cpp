/*
 * Turns a chooser request into a native GTK dialog and later hands the picked local paths to the
 * caller's callback. The two convenience entry points only fill in a spec and pass it to
 * `show_chooser`, which builds the dialog, connects its handlers and shows it without waiting.
 * From then on a `Pending` object carries the callback, and the dialog's "response" signal or its
 * destruction triggers the one answer. Nothing outside that signal connection keeps the dialog
 * alive.
 */
#include "platform/file_dialogs/file_dialogs.hpp"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <utility>

#include "platform/glib/glib.hpp"

namespace vx::platform::file_dialogs {
namespace {

using Paths = std::vector<std::filesystem::path>;

// Walks GTK's own toplevels, so an id from another process gives null, as 0 does. The returned
// pointer is borrowed.
GtkWindow* window_of(std::uint64_t xid) {
    if (xid == 0) return nullptr;
    const glib::List windows(gtk_window_list_toplevels());
    for (GList* item = windows.get(); item; item = item->next) {
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(item->data));
        // A toplevel that is not realized yet has no GdkWindow, and an XID may be read only from
        // an X11 one, so both checks come first.
        if (native && GDK_IS_X11_WINDOW(native) && GDK_WINDOW_XID(native) == xid) return GTK_WINDOW(item->data);
    }
    return nullptr;
}

Paths chosen_paths(GtkFileChooser* chooser) {
    Paths paths;
    const glib::ObjectSList files(gtk_file_chooser_get_files(chooser));
    for (GSList* item = files.get(); item; item = item->next) {
        // Only local files have a path; a remote choice is dropped.
        if (const glib::Chars path(g_file_get_path(G_FILE(item->data))); path) paths.emplace_back(path.get());
    }
    return paths;
}

// What a shown chooser holds until it is answered. Its "response" handler owns it, so it ends with the
// chooser's signal handlers: after an answer, or when the chooser is destroyed without one, which then
// counts as cancelled. It holds the chooser's one reference in turn, and lets go of it as it ends.
class Pending {
public:
    Pending(glib::Object<GtkFileChooserNative> dialog, Chosen done)
        : dialog_(std::move(dialog)), done_(std::move(done)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    // Covers the chooser that goes away unanswered; after a real answer `done_` is already empty
    // and this does nothing.
    ~Pending() { answer({}); }

    void answer(Paths paths) {
        if (!done_) return;
        // Emptied before the call, so neither the destructor nor a nested response during `done`
        // can answer a second time.
        auto done = std::exchange(done_, nullptr);
        done(std::move(paths));
    }

private:
    glib::Object<GtkFileChooserNative> dialog_;
    Chosen done_;
};

// The paths are read while the chooser still exists. Accepting only remote files gives an empty
// list, which the caller sees as a cancel.
void on_response(GtkNativeDialog* native, gint response, gpointer data) {
    static_cast<Pending*>(data)->answer(response == GTK_RESPONSE_ACCEPT ? chosen_paths(GTK_FILE_CHOOSER(native))
                                                                        : Paths{});
    // Ends the pending answer, and with it the chooser, once this handler has returned.
    g_signal_handlers_disconnect_by_data(native, data);
}

// A chooser whose window is gone has no one left to answer: it goes too, unanswered.
void close_with_parent(GtkWidget*, gpointer native) { gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(native)); }

GtkFileChooserAction gtk_action(ChooserAction action) {
    switch (action) {
        case ChooserAction::save: return GTK_FILE_CHOOSER_ACTION_SAVE;
        case ChooserAction::select_folder: return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
        case ChooserAction::open: break;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

}  // namespace

void show_chooser(std::uint64_t parent, const ChooserSpec& spec, Chosen done) {
    GtkWindow* window = window_of(parent);
    auto dialog =
        glib::adopt(gtk_file_chooser_native_new(spec.title.c_str(), window, gtk_action(spec.action), nullptr, nullptr));
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    const bool saving = spec.action == ChooserAction::save;
    // GTK does not allow multiple selection in a save chooser, so the flag is masked there.
    gtk_file_chooser_set_select_multiple(chooser, spec.multiple && !saving);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (spec.folder) gtk_file_chooser_set_current_folder(chooser, spec.folder->c_str());
    if (spec.name) gtk_file_chooser_set_current_name(chooser, spec.name->c_str());
    for (const auto& filter : spec.filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();  // the chooser sinks it
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    // A plain pointer taken now, because `dialog` is moved into the `Pending` below and is empty
    // afterwards.
    auto* native = GTK_NATIVE_DIALOG(dialog.get());
    // Tied to the chooser's lifetime: once it has been answered and freed, closing the window no
    // longer calls the handler with a dead pointer.
    if (window) g_signal_connect_object(window, "destroy", G_CALLBACK(close_with_parent), native, GConnectFlags{});
    g_signal_connect_data(native, "response", G_CALLBACK(on_response),
                          glib::give(std::make_unique<Pending>(std::move(dialog), std::move(done))),
                          glib::destroy_closure<Pending>, GConnectFlags{});
    gtk_native_dialog_set_modal(native, spec.modal);
    gtk_native_dialog_show(native);
}

// For example, "mp4" becomes "*.[mM][pP]4": letters turn into two-character sets, while digits and
// other characters are copied as they are.
std::string any_case_pattern(const std::string& extension) {
    std::string pattern = "*.";
    for (const char c : extension) {
        // `std::isalpha` is undefined for negative values, which a plain char can hold for
        // non-ASCII bytes.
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
               std::move_only_function<void(std::optional<std::filesystem::path>)> done) {
    const ChooserSpec spec{.action = ChooserAction::save, .title = "Save", .name = proposed_name, .modal = true};
    show_chooser(parent, spec, [done = std::move(done)](Paths paths) mutable {
        // A save chooser never selects several files, so the first path is the whole answer.
        done(paths.empty() ? std::nullopt : std::optional(paths.front()));
    });
}

void show_open(std::uint64_t parent, const OpenSpec& spec, Chosen done) {
    // All extensions share one filter entry, so "png" and "jpg" are shown together and not as two
    // choices.
    FileFilter filter{spec.filter_name, {}};
    for (const auto& extension : spec.extensions) filter.patterns.push_back(any_case_pattern(extension));
    const ChooserSpec chooser{.action = ChooserAction::open,
                              .title = spec.title,
                              .filters = {filter},
                              .multiple = spec.multiple,
                              .modal = true};
    show_chooser(parent, chooser, std::move(done));
}

}  // namespace vx::platform::file_dialogs
