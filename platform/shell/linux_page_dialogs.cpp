// The dialogs a page opens: files to open or save, and messages. Each reads and
// checks its whole body before it shows anything, then takes the request and answers it when the
// person has chosen.
#include <gdk/gdkx.h>

#include <fmt/format.h>

#include "platform/file_dialogs/file_dialogs.hpp"
#include "platform/shell/linux_page_ops.hpp"

namespace vx::platform::shell {
namespace {

// A page's question until it is answered. The dialog's "response" handler owns it, so it ends with the
// dialog: one destroyed without an answer answers as cancelled instead of keeping the request.
class PendingMessage {
public:
    // Takes over the only handle to the request, so from here this object decides when the page is
    // answered.
    explicit PendingMessage(SchemeRequest request) : request_(std::move(request)) {}
    PendingMessage(const PendingMessage&) = delete;
    PendingMessage& operator=(const PendingMessage&) = delete;
    ~PendingMessage() { answer(false); }

    // Answers at most once. The request is moved out first, so after a click on OK has sent true,
    // the destructor's answer(false) finds nothing left and returns.
    void answer(bool confirmed) {
        if (!request_) return;
        auto request = std::move(request_);
        finish_json(request.get(), Json(confirmed));
    }

private:
    SchemeRequest request_;
};

// Every response but OK counts as false, including closing the dialog by its window button.
// Destroying the dialog also drops this handler and the PendingMessage it owns, so the answer has
// to come first.
void on_message_answered(GtkDialog* dialog, gint response, gpointer data) {
    static_cast<PendingMessage*>(data)->answer(response == GTK_RESPONSE_OK);
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

}  // namespace

// Filters are checked while the request is still in `call`; an error returned here can therefore
// still be sent as a refusal.
OpResult file_dialog(OpCall& call, file_dialogs::ChooserAction action) {
    auto filters = read_filters(call.body);
    if (!filters) return std::unexpected(filters.error());
    const bool saving = action == file_dialogs::ChooserAction::save;
    file_dialogs::ChooserSpec spec{.action = action, .title = text_field(call.body, "title").value_or("")};
    // Saving yields one path, so a page's `multiple` is ignored there.
    spec.multiple = flag(call.body, "multiple") && !saving;
    if (auto path = text_field(call.body, "defaultPath")) {
        auto start = dialog_start(*path, saving);
        spec.folder = start.folder;
        spec.name = start.name;
    }
    for (auto& filter : *filters) spec.filters.push_back({std::move(filter.name), std::move(filter.patterns)});
    std::function<void(const std::string&)> folder_picked;  // folder dialogs report each pick
    // Stays empty for the other actions, and also when the embedder sets no callback; the loop
    // below tests it for that reason.
    if (action == file_dialogs::ChooserAction::select_folder) folder_picked = call.shell.embedder.folder_picked;
    GdkWindow* parent = gtk_widget_get_window(call.caller.window);
    // The window has no GdkWindow until it is realized; the chooser then gets 0 as its parent.
    file_dialogs::show_chooser(
        parent ? GDK_WINDOW_XID(parent) : 0, spec,
        [request = std::move(call.request), multiple = spec.multiple,
         folder_picked = std::move(folder_picked)](const std::vector<std::filesystem::path>& chosen) {
            Json paths = Json::array();
            for (const auto& path : chosen) {
                paths.push_back(path.string());
                if (folder_picked) folder_picked(path.string());
            }
            // Nothing chosen answers null. One pick of /a/b answers ["/a/b"] when `multiple` was
            // set and plain "/a/b" when it was not.
            Json result = nullptr;
            if (!paths.empty()) result = multiple ? paths : paths.front();
            finish_json(request.get(), result);
        });
    // This null is not sent: the request has moved into the callback, and shell_operation leaves a
    // taken request alone.
    return nullptr;
}

OpResult message_dialog(OpCall& call) {
    auto message = text_field(call.body, "message");
    if (!message) return std::unexpected(Refused{missing("message")});
    auto kind = text_field(call.body, "kind").value_or("info");
    // An unknown kind falls through to the info icon instead of being refused.
    GtkMessageType type = kind == "error"     ? GTK_MESSAGE_ERROR
                          : kind == "warning" ? GTK_MESSAGE_WARNING
                                              : GTK_MESSAGE_INFO;
    auto cancel = text_field(call.body, "cancelLabel");
    // A cancel label alone is enough to make this a question; without either field the dialog has
    // just the OK button.
    bool confirm = cancel.has_value() || text_field(call.body, "buttons") == "okCancel";
    // The text goes through "%s" so that a percent sign in the page's message is shown and not
    // read as a format.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(call.caller.window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", message->c_str());
    if (auto title = text_field(call.body, "title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    if (confirm) gtk_dialog_add_button(GTK_DIALOG(dialog), cancel.value_or("Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_field(call.body, "okLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
    // The request leaves `call` here, after the last check that can refuse. The closure's destroy
    // function frees the PendingMessage.
    g_signal_connect_data(dialog, "response", G_CALLBACK(on_message_answered),
                          glib::give(std::make_unique<PendingMessage>(std::move(call.request))),
                          glib::destroy_closure<PendingMessage>, GConnectFlags{});
    // Showing returns at once and the main loop keeps running; a blocking dialog would hold up
    // every other request.
    gtk_widget_show(dialog);
    return nullptr;
}

}  // namespace vx::platform::shell
