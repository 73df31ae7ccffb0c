// The popup menu a page opens (`menu:popup`): its answer is the chosen item's id, or null when the menu
// closed without one (edit items act in the page's view and answer null too).
#include "platform/shell/linux_page_ops.hpp"

namespace vx::platform::shell {
namespace {

struct PopupAnswer {
    SchemeRequest request;
    LinuxShell::Impl* shell = nullptr;
    std::string label;  // the calling window, looked up again when an edit item acts

    void send(const Json& value) {
        if (!request) return;
        finish_json(request.get(), value);
        request.reset();
    }
    ~PopupAnswer() { send(nullptr); }
};

constexpr const char* kAnswerKey = "vx-answer";
constexpr const char* kIdKey = "vx-id";
constexpr const char* kEditKey = "vx-command";

PopupAnswer* answer_of(GtkWidget* menu) {
    return static_cast<PopupAnswer*>(g_object_get_data(G_OBJECT(menu), kAnswerKey));
}

void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* answer = answer_of(static_cast<GtkWidget*>(data));
    if (!answer) return;
    if (const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), kIdKey))) {
        answer->send(Json(id));
        return;
    }
    const auto* edit = static_cast<const EditItem*>(g_object_get_data(G_OBJECT(item), kEditKey));
    if (auto* window = answer->shell->find(answer->label); window && edit) {
        webkit_web_view_execute_editing_command(window->view, std::string(edit->command).c_str());
    }
    answer->send(nullptr);
}

GtkWidget* make_item(const Json& entry) {
    auto kind = text_field(entry, "kind");
    if (kind == "separator") return gtk_separator_menu_item_new();
    if (kind == "predefined") {
        const auto* edit = edit_item(text_field(entry, "item").value_or(""));
        GtkWidget* item = gtk_menu_item_new_with_label(std::string(edit->label).c_str());
        g_object_set_data(G_OBJECT(item), kEditKey, const_cast<EditItem*>(edit));
        return item;
    }
    GtkWidget* item = gtk_menu_item_new_with_label(text_field(entry, "label")->c_str());
    g_object_set_data_full(G_OBJECT(item), kIdKey, g_strdup(text_field(entry, "id")->c_str()), g_free);
    auto enabled = entry.find("enabled");
    gtk_widget_set_sensitive(item, enabled == entry.end() || !enabled->is_boolean() || enabled->get<bool>());
    return item;
}

// A click on an item deactivates the menu before the item activates; the answer waits for the loop's
// next turn so the item is heard first.
void on_deactivate(GtkMenuShell* menu_shell, gpointer data) {
    auto* shell = static_cast<LinuxShell::Impl*>(data);
    if (shell->popup_menu == GTK_WIDGET(menu_shell)) shell->popup_menu = nullptr;
    glib::run_idle(
        [menu = glib::retain(GTK_WIDGET(menu_shell))] {
            if (auto* answer = answer_of(menu.get())) answer->send(nullptr);
            gtk_widget_destroy(menu.get());
        },
        G_PRIORITY_DEFAULT_IDLE);
}

}  // namespace

OpResult popup_menu(OpCall& call) {
    auto items = call.body.contains("items") ? call.body["items"] : Json();
    if (auto problem = menu_items_problem(items)) return std::unexpected(Refused{*problem});
    auto& shell = call.shell;
    // One popup at a time: the one still open closes and answers null.
    if (shell.popup_menu) gtk_menu_popdown(GTK_MENU(shell.popup_menu));
    if (items.empty()) return nullptr;

    auto menu = glib::adopt(GTK_WIDGET(g_object_ref_sink(gtk_menu_new())));
    auto answer = std::make_unique<PopupAnswer>();
    answer->request = std::move(call.request);
    answer->shell = &shell;
    answer->label = call.caller.label;
    g_object_set_data_full(G_OBJECT(menu.get()), kAnswerKey, glib::give(std::move(answer)), glib::destroy<PopupAnswer>);
    gtk_menu_attach_to_widget(GTK_MENU(menu.get()), call.caller.window, nullptr);
    for (const auto& entry : items) {
        GtkWidget* item = make_item(entry);
        if (!GTK_IS_SEPARATOR_MENU_ITEM(item))
            g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), menu.get());
        gtk_menu_shell_append(GTK_MENU_SHELL(menu.get()), item);
    }
    gtk_widget_show_all(menu.get());
    shell.popup_menu = menu.get();
    g_signal_connect(menu.get(), "deactivate", G_CALLBACK(on_deactivate), &shell);
    gtk_menu_popup_at_pointer(GTK_MENU(menu.get()), nullptr);
    if (!gtk_widget_get_visible(menu.get())) {
        // The menu could not open (no pointer to open it at).
        if (shell.popup_menu == menu.get()) shell.popup_menu = nullptr;
        answer_of(menu.get())->send(nullptr);
        gtk_widget_destroy(menu.get());
    }
    // From here the menu's own popup window keeps it.
    return nullptr;
}

}  // namespace vx::platform::shell
