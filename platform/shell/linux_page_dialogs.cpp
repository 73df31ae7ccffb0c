// The dialogs a page opens: files to open or save, and messages. Each reads and
// checks its whole body before it shows anything, then takes the request and answers it when the
// person has chosen.
#include <fmt/format.h>

#include "platform/shell/linux_page_ops.hpp"

namespace vx::platform::shell {
namespace {

void free_file_list(GSList* list) { g_slist_free_full(list, g_free); }
using FileList = glib::Owned<GSList, free_file_list>;

struct PendingFiles {
    SchemeRequest request;
    glib::Object<GtkFileChooserNative> dialog;
    bool multiple = false;
    std::function<void(const std::string&)> folder_picked;  // folder dialogs report each pick
};

void on_files_chosen(GtkNativeDialog* dialog, gint response, gpointer data) {
    g_signal_handlers_disconnect_by_data(dialog, data);
    auto pending = glib::take<PendingFiles>(data);
    Json result = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
        FileList files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(dialog)));
        Json paths = Json::array();
        for (GSList* item = files.get(); item; item = item->next) {
            paths.push_back(static_cast<const char*>(item->data));
            if (pending->folder_picked) pending->folder_picked(static_cast<const char*>(item->data));
        }
        if (pending->multiple) result = paths;
        else if (!paths.empty()) result = paths.front();
    }
    finish_json(pending->request.get(), result);
}

struct PendingMessage {
    SchemeRequest request;
};

void on_message_answered(GtkDialog* dialog, gint response, gpointer data) {
    g_signal_handlers_disconnect_by_data(dialog, data);
    auto pending = glib::take<PendingMessage>(data);
    finish_json(pending->request.get(), Json(response == GTK_RESPONSE_OK));
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

OpResult file_dialog(OpCall& call, GtkFileChooserAction action) {
    auto filters = read_filters(call.body);
    if (!filters) return std::unexpected(filters.error());
    bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    auto title = text_field(call.body, "title").value_or("");
    auto start = text_field(call.body, "defaultPath").transform([&](const std::string& path) {
        return dialog_start(path, saving);
    });
    auto dialog = glib::adopt(
        gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(call.caller.window), action, nullptr, nullptr));
    auto* chooser = GTK_FILE_CHOOSER(dialog.get());
    bool multiple = flag(call.body, "multiple") && !saving;
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (start && start->folder) gtk_file_chooser_set_current_folder(chooser, start->folder->c_str());
    if (start && start->name) gtk_file_chooser_set_current_name(chooser, start->name->c_str());
    for (const auto& filter : *filters) {
        GtkFileFilter* gtk_filter = gtk_file_filter_new();  // the chooser sinks it
        gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
        for (const auto& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
        gtk_file_chooser_add_filter(chooser, gtk_filter);
    }
    auto* native = GTK_NATIVE_DIALOG(dialog.get());
    auto pending =
        std::make_unique<PendingFiles>(PendingFiles{std::move(call.request), std::move(dialog), multiple, {}});
    if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) pending->folder_picked = call.shell.embedder.folder_picked;
    g_signal_connect(native, "response", G_CALLBACK(on_files_chosen), glib::give(std::move(pending)));
    gtk_native_dialog_show(native);
    return nullptr;
}

OpResult message_dialog(OpCall& call) {
    auto message = text_field(call.body, "message");
    if (!message) return std::unexpected(Refused{missing("message")});
    auto kind = text_field(call.body, "kind").value_or("info");
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    auto cancel = text_field(call.body, "cancelLabel");
    bool confirm = cancel.has_value() || text_field(call.body, "buttons") == "okCancel";
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(call.caller.window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", message->c_str());
    if (auto title = text_field(call.body, "title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.value_or("Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_field(call.body, "okLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
    auto pending = std::make_unique<PendingMessage>(PendingMessage{std::move(call.request)});
    g_signal_connect(dialog, "response", G_CALLBACK(on_message_answered), glib::give(std::move(pending)));
    gtk_widget_show(dialog);
    return nullptr;
}

}  // namespace vx::platform::shell
