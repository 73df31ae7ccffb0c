// The page-side shell operations: `POST vestrolux://localhost/shell/<area>/<operation>` with a JSON
// body, allowed per window label by the capability.
#include <gtk/gtk.h>

#include <unordered_map>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::shell {
namespace {

using Json = nlohmann::json;

// What an operation works with while it runs. The struct lives on the stack of `shell_operation`
// and holds references and a borrowed request, so an operation that answers later must copy what
// it needs and take its own reference to `request`, as `PendingDialog` and `PopupAnswer` do.
struct Request {
    LinuxShell::Impl& shell;
    WebKitURISchemeRequest* request;
    LinuxWindow& caller;
    const Json& body;
};

// A refusal the page sees as the shell's own text.
struct Refused {
    std::string text;
};

using OpResult = std::expected<Json, Refused>;
// Operations that answer later (dialogs) finish the request themselves and answer nullopt.
using Operation = std::function<std::optional<OpResult>(Request&)>;

// A filled optional means the call is answered now. `answer(nullptr)` therefore still sends a JSON
// null, whereas nullopt tells `shell_operation` to leave the request alone.
std::optional<OpResult> answer(Json value) { return OpResult(std::move(value)); }
std::optional<OpResult> refuse(std::string text) { return OpResult(std::unexpected(Refused{std::move(text)})); }

// Absent and mistyped fields look the same to the caller, which either refuses with `missing` or
// falls back to a default.
std::optional<std::string> text_field(const Json& body, std::string_view key) {
    auto found = body.find(key);
    if (found == body.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Takes JSON integers and fractions alike; a number written as a string does not count.
std::optional<double> number_field(const Json& body, std::string_view key) {
    auto found = body.find(key);
    if (found == body.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Only a literal JSON true switches a flag on; 1 and "true" both read as false.
bool flag(const Json& body, std::string_view key) {
    auto found = body.find(key);
    return found != body.end() && found->is_boolean() && found->get<bool>();
}

// Callers use the same text for values out of range, such as a progress of 120.
std::string missing(std::string_view key) { return fmt::format("missing or mistyped field `{}`", key); }

// A page's log level: the numbers of its records (Trace 1 … Error 5) or a level's name; Info when absent.
std::optional<spdlog::level::level_enum> log_level(const Json& body) {
    auto found = body.find("level");
    if (found == body.end()) return spdlog::level::info;
    if (found->is_number_integer()) {
        static constexpr spdlog::level::level_enum by_number[] = {spdlog::level::trace, spdlog::level::debug,
                                                                  spdlog::level::info, spdlog::level::warn,
                                                                  spdlog::level::err};
        auto number = found->get<long long>();
        // The range is checked before indexing because the table starts at 0: level 4 reads entry
        // 3, a warning, while 0 and 6 are refused.
        if (number < 1 || number > 5) return std::nullopt;
        return by_number[number - 1];
    }
    if (!found->is_string()) return std::nullopt;
    auto level = spdlog::level::from_str(found->get<std::string>());
    // `from_str` gives `off` for a name it does not know, so unknown names and "off" itself are
    // both refused.
    if (level == spdlog::level::off) return std::nullopt;
    return level;
}

// Event names stay within letters, digits and `-/:_`, as pages and the core name them.
bool valid_event_name(std::string_view name) {
    if (name.empty()) return false;
    for (char c : name) {
        // The cast matters because `isalnum` is undefined for negative values, which bytes beyond
        // ASCII can have as plain `char`. "job/12:done" passes; "job done" fails on the space.
        bool ok = std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '/' || c == ':' || c == '_';
        if (!ok) return false;
    }
    return true;
}

// The window an operation acts on: `label` in the body, else the calling window.
std::expected<LinuxWindow*, Refused> target_window(Request& r) {
    // A `label` that is not a string counts as absent and means the caller, but a string naming no
    // open window is refused and never falls back to the caller.
    auto label = text_field(r.body, "label").value_or(r.caller.label);
    auto* window = r.shell.find(label);
    if (!window) return std::unexpected(Refused{fmt::format("window not found: {}", label)});
    return window;
}

// Changes to a window's mapping are made after the page's request is answered: showing or hiding a
// view while WebKit waits for its own request fails that request and the next ones.
void after_answer(LinuxShell::Impl& shell, std::string label, void (*act)(GtkWindow*)) {
    // Carries the label and not a window pointer, since the window may be gone when the idle
    // callback runs. The shell pointer is plain, so the shell must still exist then.
    struct Later {
        LinuxShell::Impl* shell;
        std::string label;
        void (*act)(GtkWindow*);
    };
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* later = static_cast<Later*>(data);
            // If no window has the label by now, the change is dropped without a word; the page
            // has already been answered.
            if (auto* window = later->shell->find(later->label)) later->act(GTK_WINDOW(window->window));
            // Removing the source makes this run once, and the destroy notify then deletes the
            // `Later`.
            return G_SOURCE_REMOVE;
        },
        new Later{&shell, std::move(label), act}, [](gpointer data) { delete static_cast<Later*>(data); });
}

// Turns a function of request and window into a table entry. The target is resolved on each call,
// so `act` always gets an open window, and an unknown label is refused before `act` runs.
template <class F>
Operation on_window(F act) {
    return [act](Request& r) -> std::optional<OpResult> {
        auto window = target_window(r);
        if (!window) return OpResult(std::unexpected(window.error()));
        return act(r, **window);
    };
}

// Sends the event from the calling window's label, to the one window named by `target` or to all
// of them, the caller included, when it is nullopt. An absent payload becomes JSON null. The page
// gets null even when the target is not open, because `emit_now` does not report that.
std::optional<OpResult> emit_event(Request& r, std::optional<std::string> target) {
    auto event = text_field(r.body, "event");
    if (!event || !valid_event_name(*event)) return refuse(missing("event"));
    Json payload = r.body.contains("payload") ? r.body["payload"] : Json(nullptr);
    auto envelope = event_envelope(*event, payload.dump(), r.caller.label);
    r.shell.emit_now(envelope, std::move(target));
    return answer(nullptr);
}

void spawn_open(const std::string& target) {
    // The target is one element of an argument array and no shell parses it, so spaces and quotes
    // in it stay literal.
    gchar* argv[] = {const_cast<gchar*>("xdg-open"), const_cast<gchar*>(target.c_str()), nullptr};
    GError* error = nullptr;
    // Success means only that `xdg-open` was started. Nobody waits for its outcome, and a failed
    // start reaches the log but not the page.
    if (!g_spawn_async(nullptr, argv, nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, &error)) {
        log::get("vestrolux_lib::shell")->warn("opener: could not open {}: {}", target, error->message);
        g_error_free(error);
    }
}

// Asks the desktop's file manager over D-Bus to show the item, and opens the parent folder when
// that fails: "/srv/clips/a.mp4" falls back to "/srv/clips". The path must be absolute, or no URI
// can be made from it and the function returns without doing anything.
void reveal(const std::string& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) {
        g_error_free(error);
        return;
    }
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    const gchar* uris[] = {uri, nullptr};
    bool shown = false;
    if (bus) {
        // This call blocks the calling thread, so the limit of 2000 ms bounds how long an
        // unresponsive file manager can hold it. A null result covers errors and the timeout alike
        // and leads to the fallback.
        GVariant* result = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
            "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
        if (result) {
            shown = true;
            g_variant_unref(result);
        }
        g_object_unref(bus);
    }
    g_free(uri);
    if (!shown) spawn_open(std::filesystem::path(path).parent_path().string());
}

// Filters are optional: a missing or mistyped list adds none, and entries that are not objects are
// skipped. The extensions "mp4" and "mov" become the patterns "*.mp4" and "*.mov" of one filter.
void add_filters(GtkFileChooser* chooser, const Json& body) {
    auto found = body.find("filters");
    if (found == body.end() || !found->is_array()) return;
    for (const auto& entry : *found) {
        if (!entry.is_object()) continue;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, entry.value("name", std::string("Files")).c_str());
        for (const auto& extension : entry.value("extensions", Json::array())) {
            if (!extension.is_string()) continue;
            std::string pattern = "*." + extension.get<std::string>();
            gtk_file_filter_add_pattern(filter, pattern.c_str());
        }
        // The chooser takes over the new filter's floating reference, so nothing is released here.
        gtk_file_chooser_add_filter(chooser, filter);
    }
}

// Carries what a dialog's response handler needs after the operation has returned. It stands for
// one reference to `request`, which the handler gives back once it has answered.
struct PendingDialog {
    WebKitURISchemeRequest* request;
    bool multiple = false;
    bool confirm = false;  // a message dialog with OK and Cancel
    std::function<void(const std::string&)> folder_picked;  // folder dialogs report each pick
};

// Shows the dialog and returns nullopt; the response handler answers later. The page gets null on
// cancel, one path as a string for a single choice, and an array when `multiple` is on, even if
// just one file was picked.
std::optional<OpResult> file_dialog(Request& r, GtkFileChooserAction action) {
    auto title = text_field(r.body, "title").value_or("");
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(title.c_str(), GTK_WINDOW(r.caller.window), action,
                                                               nullptr, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    // GTK does not allow multiple selection in save mode, so the flag is ignored there.
    bool multiple = flag(r.body, "multiple") && action != GTK_FILE_CHOOSER_ACTION_SAVE;
    gtk_file_chooser_set_select_multiple(chooser, multiple);
    if (action == GTK_FILE_CHOOSER_ACTION_SAVE) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (auto path = text_field(r.body, "defaultPath")) {
        std::filesystem::path where(*path);
        // When saving, a path that is not an existing folder is split: "/srv/out/clip.mp4" opens
        // "/srv/out" with "clip.mp4" filled in as the name. In other cases the whole path is taken
        // as the folder.
        if (action == GTK_FILE_CHOOSER_ACTION_SAVE && !std::filesystem::is_directory(where)) {
            if (where.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, where.parent_path().c_str());
            gtk_file_chooser_set_current_name(chooser, where.filename().c_str());
        } else {
            gtk_file_chooser_set_current_folder(chooser, where.c_str());
        }
    }
    add_filters(chooser, r.body);
    // The request must survive until the person answers, long after the scheme handler has
    // returned, so the dialog holds its own reference.
    g_object_ref(r.request);
    auto* pending = new PendingDialog{r.request, multiple};
    if (action == GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER) pending->folder_picked = r.shell.hooks.folder_picked;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkNativeDialog* native, gint response, gpointer data) {
                         // Ownership of the `PendingDialog` returns here and ends with the
                         // handler, so the response can be handled only once.
                         std::unique_ptr<PendingDialog> answer_to(static_cast<PendingDialog*>(data));
                         Json result = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(native));
                             Json paths = Json::array();
                             for (GSList* item = files; item; item = item->next) {
                                 paths.push_back(static_cast<const char*>(item->data));
                                 if (answer_to->folder_picked) answer_to->folder_picked(static_cast<const char*>(item->data));
                             }
                             // The list and its strings belong to the caller. Freeing them here is
                             // fine because the JSON array holds copies.
                             g_slist_free_full(files, g_free);
                             if (answer_to->multiple) result = paths;
                             else if (!paths.empty()) result = paths.front();
                         }
                         finish_json(answer_to->request, result);
                         g_object_unref(answer_to->request);
                         g_object_unref(native);
                     }),
                     pending);
    // Showing does not block; the event loop goes on while the dialog is open.
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    return std::nullopt;
}

// Answers true for the OK button and false for any other response, such as Cancel or closing the
// dialog, also when OK is the only button. Like `file_dialog`, it returns nullopt and lets the
// response handler finish the request.
std::optional<OpResult> message_dialog(Request& r) {
    auto message = text_field(r.body, "message");
    if (!message) return refuse(missing("message"));
    auto kind = text_field(r.body, "kind").value_or("info");
    GtkMessageType type = kind == "error" ? GTK_MESSAGE_ERROR : kind == "warning" ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    // Either sign is enough to add a Cancel button: a label for it, or `buttons` set to
    // "okCancel".
    bool confirm = text_field(r.body, "cancelLabel").has_value() || text_field(r.body, "buttons") == "okCancel";
    // The message goes through "%s" so that a percent sign in the page's text is not read as a
    // format directive. The dialog starts without buttons because their labels come from the body.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_WINDOW(r.caller.window), GTK_DIALOG_MODAL, type, GTK_BUTTONS_NONE,
                                               "%s", message->c_str());
    if (auto title = text_field(r.body, "title")) gtk_window_set_title(GTK_WINDOW(dialog), title->c_str());
    if (confirm) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), text_field(r.body, "cancelLabel").value_or("Cancel").c_str(),
                              GTK_RESPONSE_CANCEL);
    }
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_field(r.body, "okLabel").value_or("OK").c_str(), GTK_RESPONSE_OK);
    // Keeps the request alive until the handler below has answered it.
    g_object_ref(r.request);
    auto* pending = new PendingDialog{r.request, false, confirm};
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* self, gint response, gpointer data) {
                         std::unique_ptr<PendingDialog> answer_to(static_cast<PendingDialog*>(data));
                         finish_json(answer_to->request, Json(response == GTK_RESPONSE_OK));
                         g_object_unref(answer_to->request);
                         // A response does not close a GTK dialog by itself, so the handler
                         // destroys it.
                         gtk_widget_destroy(GTK_WIDGET(self));
                     }),
                     pending);
    gtk_widget_show(dialog);
    return std::nullopt;
}

// ---- popup menus ----

// The page waiting for a popup menu's answer: the chosen item's id, or null when the menu closed
// without one (predefined edit items act in the page's view and answer null too).
struct PopupAnswer {
    // Stands for one reference, taken in `popup_menu` and given back by `send`.
    WebKitURISchemeRequest* request;
    LinuxShell::Impl* shell;
    std::string label;  // the calling window, looked up again when an edit item acts
    bool answered = false;

    // The first answer wins. An item's activation, the idle callback after closing and the
    // destructor can each get here, and `answered` makes sure that the request is finished and
    // released only once.
    void send(const Json& value) {
        if (answered) return;
        answered = true;
        finish_json(request, value);
        g_object_unref(request);
    }
    // A menu that goes away without having answered still sends null, so the page is not left
    // waiting.
    ~PopupAnswer() { send(nullptr); }
};

// The answer hangs on the menu as object data, so its life is bound to the menu's; null means that
// none was attached.
PopupAnswer* answer_of(GtkWidget* menu) { return static_cast<PopupAnswer*>(g_object_get_data(G_OBJECT(menu), "vx-answer")); }

struct Predefined {
    std::string_view name;
    const char* label;
    // Menu items store this pointer without copying or freeing it, so it must point to static
    // storage.
    const char* command;
};

// Both the check and the building of menus look items up here, so a new edit item needs only a new
// row.
constexpr Predefined kPredefined[] = {
    {"cut", "Cut", WEBKIT_EDITING_COMMAND_CUT},
    {"copy", "Copy", WEBKIT_EDITING_COMMAND_COPY},
    {"paste", "Paste", WEBKIT_EDITING_COMMAND_PASTE},
    {"select_all", "Select All", WEBKIT_EDITING_COMMAND_SELECT_ALL},
};

// The result points into the static table and stays valid; null means an unknown name.
const Predefined* predefined_item(std::string_view name) {
    for (const auto& item : kPredefined) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

// Checks the whole list first, so a bad entry refuses the call before anything is shown.
std::optional<std::string> menu_items_problem(const Json& items) {
    if (!items.is_array()) return missing("items");
    for (const auto& item : items) {
        // An entry that is not an object gets no kind, matches none of the cases below and ends up
        // in the refusal. So does an item with an `id` but no `label`.
        auto kind = item.is_object() ? text_field(item, "kind") : std::nullopt;
        if (kind == "separator") continue;
        if (kind == "predefined" && predefined_item(text_field(item, "item").value_or(""))) continue;
        if (kind == "item" && text_field(item, "id") && text_field(item, "label")) continue;
        return fmt::format("not a menu item: {}", item.dump());
    }
    return std::nullopt;
}

// An item carries either an id, which becomes the answer, or an editing command, which runs in the
// calling page's view before null is sent.
void on_item_activate(GtkMenuItem* item, gpointer data) {
    auto* menu = static_cast<GtkWidget*>(data);
    auto* answer = answer_of(menu);
    if (!answer) return;
    if (const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vx-id"))) {
        answer->send(Json(id));
        return;
    }
    const char* command = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "vx-command"));
    // The window may have closed while the menu was open; the command is then skipped and only the
    // answer is sent.
    if (auto* window = answer->shell->find(answer->label); window && command) {
        webkit_web_view_execute_editing_command(window->view, command);
    }
    answer->send(nullptr);
}

// Expects a list that `menu_items_problem` has passed: the lookups below are dereferenced without
// a check, so an unchecked entry could reach a null pointer or an empty optional.
void add_menu_items(GtkWidget* menu, const Json& items) {
    for (const auto& entry : items) {
        auto kind = text_field(entry, "kind");
        GtkWidget* item = nullptr;
        if (kind == "separator") {
            item = gtk_separator_menu_item_new();
        } else if (kind == "predefined") {
            const auto* known = predefined_item(text_field(entry, "item").value_or(""));
            item = gtk_menu_item_new_with_label(known->label);
            g_object_set_data(G_OBJECT(item), "vx-command", const_cast<char*>(known->command));
        } else {
            item = gtk_menu_item_new_with_label(text_field(entry, "label")->c_str());
            // The item owns this copy of the id and frees it with itself, as the JSON body is gone
            // by the time of the click.
            g_object_set_data_full(G_OBJECT(item), "vx-id", g_strdup(text_field(entry, "id")->c_str()), g_free);
            auto enabled = entry.find("enabled");
            // An item is greyed out only by a literal false; an absent or mistyped `enabled`
            // leaves it active.
            gtk_widget_set_sensitive(item, enabled == entry.end() || !enabled->is_boolean() || enabled->get<bool>());
        }
        // Separators have nothing to activate. The other items get the menu as data, because the
        // answer hangs there.
        if (kind != "separator") g_signal_connect(item, "activate", G_CALLBACK(on_item_activate), menu);
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
    }
    gtk_widget_show_all(menu);
}

// Checks the items, closes a menu still open, builds the new one and returns nullopt. The menu
// owns the `PopupAnswer`, so the page is answered by a click, by the menu closing, or at the
// latest when the menu is freed.
std::optional<OpResult> popup_menu(Request& r) {
    auto items = r.body.contains("items") ? r.body["items"] : Json();
    if (auto problem = menu_items_problem(items)) return refuse(*problem);
    // One popup at a time: the one still open closes and answers null.
    if (r.shell.popup_menu) gtk_menu_popdown(GTK_MENU(r.shell.popup_menu));
    // An empty list still closes the open menu first, so a page can use it to dismiss a popup.
    if (items.empty()) return answer(nullptr);

    GtkWidget* menu = gtk_menu_new();
    // Sinking the floating reference gives this function one of its own, which keeps `menu` valid
    // up to the unref at the end even if it is destroyed on the way.
    g_object_ref_sink(menu);
    // This reference passes to the `PopupAnswer` created next.
    g_object_ref(r.request);
    g_object_set_data_full(G_OBJECT(menu), "vx-answer", new PopupAnswer{r.request, &r.shell, r.caller.label},
                           [](gpointer data) { delete static_cast<PopupAnswer*>(data); });
    gtk_menu_attach_to_widget(GTK_MENU(menu), r.caller.window, nullptr);
    add_menu_items(menu, items);
    // Set before the menu is shown, so that its `deactivate` handler finds it here and can clear
    // it.
    r.shell.popup_menu = menu;
    // A click on an item deactivates the menu before the item activates; the answer waits for the loop's
    // next turn so the item is heard first.
    g_signal_connect(menu, "deactivate", G_CALLBACK(+[](GtkMenuShell* shell, gpointer data) {
                         auto* impl = static_cast<LinuxShell::Impl*>(data);
                         // Cleared only if it still names this menu, so a late signal cannot wipe
                         // out a newer one.
                         if (impl->popup_menu == GTK_WIDGET(shell)) impl->popup_menu = nullptr;
                         // The source holds its own reference to the menu, which keeps it alive
                         // until the callback has run.
                         g_idle_add_full(
                             G_PRIORITY_DEFAULT_IDLE,
                             [](gpointer closed) -> gboolean {
                                 // Null is only the fallback: after an item has answered, `send`
                                 // does nothing.
                                 if (auto* answer = answer_of(GTK_WIDGET(closed))) answer->send(nullptr);
                                 gtk_widget_destroy(GTK_WIDGET(closed));
                                 return G_SOURCE_REMOVE;
                             },
                             g_object_ref(shell), g_object_unref);
                     }),
                     &r.shell);
    gtk_menu_popup_at_pointer(GTK_MENU(menu), nullptr);
    if (!gtk_widget_get_visible(menu)) {
        // The menu could not open (no pointer to open it at).
        if (r.shell.popup_menu == menu) r.shell.popup_menu = nullptr;
        // Answers at once instead of waiting for a `deactivate`; should one still come, `send`
        // ignores it.
        answer_of(menu)->send(nullptr);
        gtk_widget_destroy(menu);
    }
    // From here the menu's own popup window keeps it.
    g_object_unref(menu);
    return std::nullopt;
}

// ---- taskbar progress ----

// Docks and task bars that show a launcher's progress listen for this signal on the session bus.
void launcher_progress(std::optional<double> percent) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return;
    GVariantBuilder properties;
    g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
    // The page's scale of 0 to 100 becomes 0 to 1, so 37.5 is sent as 0.375. Without a value the
    // progress is 0 and `progress-visible` is false, which hides the bar.
    g_variant_builder_add(&properties, "{sv}", "progress", g_variant_new_double(percent.value_or(0) / 100.0));
    g_variant_builder_add(&properties, "{sv}", "progress-visible", g_variant_new_boolean(percent.has_value()));
    // A signal without a destination goes to whoever listens, so having no such dock on the bus is
    // not an error.
    g_dbus_connection_emit_signal(bus, nullptr, "/com/vestrolux/desktop", "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", "application://vestrolux.desktop", &properties), nullptr);
    g_object_unref(bus);
}

// An absent or null `progress` hides the bar. That is tested first because `number_field` cannot
// tell null from a wrong type. 0 and 100 are valid and keep the bar visible, while 120 or "50" is
// refused.
std::optional<OpResult> set_progress(Request& r) {
    auto found = r.body.find("progress");
    if (found == r.body.end() || found->is_null()) {
        launcher_progress(std::nullopt);
        return answer(nullptr);
    }
    auto percent = number_field(r.body, "progress");
    if (!percent || *percent < 0 || *percent > 100) return refuse(missing("progress"));
    launcher_progress(*percent);
    return answer(nullptr);
}

// The table is built on the first call and kept for the life of the program. Its keys are views of
// string literals, so a name put together at run time must not be added as a key. Operations with
// nothing to report answer null.
const std::unordered_map<std::string_view, Operation>& operations() {
    static const std::unordered_map<std::string_view, Operation> table = {
        {"app:version", [](Request&) { return answer(std::string(config::app_info().version)); }},
        {"app:name", [](Request&) { return answer(std::string(config::app_info().product_name)); }},
        {"app:identifier", [](Request&) { return answer(std::string(config::app_info().identifier)); }},
        {"event:emit", [](Request& r) { return emit_event(r, std::nullopt); }},
        {"event:emit_to",
         [](Request& r) {
             auto target = text_field(r.body, "target");
             if (!target) return refuse(missing("target"));
             return emit_event(r, *target);
         }},
        {"log:write",
         [](Request& r) {
             auto message = text_field(r.body, "message");
             if (!message) return refuse(missing("message"));
             auto level = log_level(r.body);
             if (!level) return refuse(missing("level"));
             // The message is passed as an argument and not as the format, so braces in the page's
             // text stay as they are.
             log::get("webview")->log(*level, "{}", *message);
             return answer(nullptr);
         }},
        {"window:show", on_window([](Request& r, LinuxWindow& w) {
             // The page's null says that the change was queued, not that it has happened; the same
             // holds for the other operations that use `after_answer`.
             after_answer(r.shell, w.label, [](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); });
             return answer(nullptr);
         })},
        {"window:hide", on_window([](Request& r, LinuxWindow& w) {
             after_answer(r.shell, w.label, [](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); });
             return answer(nullptr);
         })},
        {"window:minimize", on_window([](Request& r, LinuxWindow& w) {
             after_answer(r.shell, w.label, [](GtkWindow* window) { gtk_window_iconify(window); });
             return answer(nullptr);
         })},
        {"window:set_progress_bar", [](Request& r) { return set_progress(r); }},
        {"menu:popup", [](Request& r) { return popup_menu(r); }},
        {"window:set_focus", on_window([](Request& r, LinuxWindow& w) {
             after_answer(r.shell, w.label, [](GtkWindow* window) { gtk_window_present(window); });
             return answer(nullptr);
         })},
        {"window:close", on_window([](Request& r, LinuxWindow& w) {
             // `gtk_window_close` asks the window to close as its close button would, so handlers
             // of `delete-event` get their say, unlike with `gtk_widget_destroy`.
             after_answer(r.shell, w.label, [](GtkWindow* window) { gtk_window_close(window); });
             return answer(nullptr);
         })},
        {"window:is_visible", on_window([](Request&, LinuxWindow& w) {
             return answer(gtk_widget_get_visible(w.window) != FALSE);
         })},
        {"window:scale_factor", on_window([](Request&, LinuxWindow& w) {
             return answer(gtk_widget_get_scale_factor(w.window));
         })},
        {"window:inner_size", on_window([](Request&, LinuxWindow& w) {
             int width = 0, height = 0;
             gtk_window_get_size(GTK_WINDOW(w.window), &width, &height);
             int scale = gtk_widget_get_scale_factor(w.window);
             // GTK reports logical pixels, and the page gets them multiplied by the scale: 800 by
             // 600 at scale 2 is answered as 1600 by 1200.
             return answer(Json{{"width", width * scale}, {"height", height * scale}});
         })},
        {"window:outer_position", on_window([](Request&, LinuxWindow& w) {
             int x = 0, y = 0;
             gtk_window_get_position(GTK_WINDOW(w.window), &x, &y);
             int scale = gtk_widget_get_scale_factor(w.window);
             return answer(Json{{"x", x * scale}, {"y", y * scale}});
         })},
        {"window:set_size", on_window([](Request& r, LinuxWindow& w) {
             auto width = number_field(r.body, "width");
             auto height = number_field(r.body, "height");
             // Sizes below 1 are refused, 0.5 included, since the cast to int would turn them into
             // 0 and GTK needs positive sizes.
             if (!width || !height || *width < 1 || *height < 1) return refuse(missing("width/height"));
             if (!gtk_window_get_resizable(GTK_WINDOW(w.window))) {
                 // A window that is not resizable takes its size from its content's request, so
                 // resizing it alone would have no effect.
                 gtk_widget_set_size_request(GTK_WIDGET(w.view), static_cast<int>(*width), static_cast<int>(*height));
             }
             gtk_window_resize(GTK_WINDOW(w.window), static_cast<int>(*width), static_cast<int>(*height));
             return answer(nullptr);
         })},
        {"window:set_position", on_window([](Request& r, LinuxWindow& w) {
             auto x = number_field(r.body, "x");
             auto y = number_field(r.body, "y");
             // Negative coordinates are accepted; only absent or mistyped ones are refused.
             if (!x || !y) return refuse(missing("x/y"));
             gtk_window_move(GTK_WINDOW(w.window), static_cast<int>(*x), static_cast<int>(*y));
             return answer(nullptr);
         })},
        {"window:set_title", on_window([](Request& r, LinuxWindow& w) {
             auto title = text_field(r.body, "title");
             if (!title) return refuse(missing("title"));
             gtk_window_set_title(GTK_WINDOW(w.window), title->c_str());
             return answer(nullptr);
         })},
        {"window:start_dragging", on_window([](Request&, LinuxWindow& w) {
             GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
             int x = 0, y = 0;
             gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
             // Hands the move to the window manager, starting from the pointer's present position;
             // 1 is the primary mouse button.
             gtk_window_begin_move_drag(GTK_WINDOW(w.window), 1, x, y, GDK_CURRENT_TIME);
             return answer(nullptr);
         })},
        {"opener:open_url",
         [](Request& r) {
             auto url = text_field(r.body, "url");
             if (!url) return refuse(missing("url"));
             // The policy is asked before anything is started, and a refused address is named in
             // the text the page gets.
             if (!config::opener_allows(*url)) return refuse(fmt::format("the opener may not open {}", *url));
             spawn_open(*url);
             return answer(nullptr);
         }},
        {"opener:reveal_item_in_dir",
         [](Request& r) {
             auto path = text_field(r.body, "path");
             // A relative path would depend on the program's working directory, and `reveal`
             // cannot make a URI from one.
             if (!path || !std::filesystem::path(*path).is_absolute()) return refuse(missing("path"));
             if (!std::filesystem::exists(*path)) return refuse(fmt::format("no such file: {}", *path));
             reveal(*path);
             return answer(nullptr);
         }},
        {"clipboard:write_text",
         [](Request& r) {
             auto text = text_field(r.body, "text");
             if (!text) return refuse(missing("text"));
             // GTK wants the length in bytes, which `size()` gives for UTF-8 text, and not in
             // characters.
             gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(),
                                    static_cast<gint>(text->size()));
             return answer(nullptr);
         }},
        {"dialog:message", [](Request& r) { return message_dialog(r); }},
        {"dialog:open",
         [](Request& r) {
             // `directory` chooses between picking folders and picking files; `file_dialog` reads
             // `multiple` itself for both.
             return file_dialog(r, flag(r.body, "directory") ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                             : GTK_FILE_CHOOSER_ACTION_OPEN);
         }},
        {"dialog:save", [](Request& r) { return file_dialog(r, GTK_FILE_CHOOSER_ACTION_SAVE); }},
    };
    return table;
}

}  // namespace

// Runs one operation in fixed steps: permission, lookup, parsing, then the call. The first step
// that fails ends the request with status 400 and a text. Permission comes first, so a name that
// is not granted is refused as such whether or not it exists.
void LinuxShell::Impl::shell_operation(WebKitURISchemeRequest* request, LinuxWindow* caller,
                                       const std::string& operation, const std::string& body_text) {
    // A check given in `options` replaces the configured one entirely; the two are not combined.
    auto granted = options.operation_granted ? options.operation_granted(operation, caller->label)
                                             : config::operation_granted(operation, caller->label);
    if (!granted) {
        return finish_text(request, 400, fmt::format("{} not allowed on window \"{}\"", operation, caller->label));
    }
    auto found = operations().find(operation);
    if (found == operations().end()) return finish_text(request, 400, fmt::format("unknown operation {}", operation));
    // An empty body counts as an empty object, so operations without arguments can be called
    // without one. With exceptions turned off, bad JSON comes back as a discarded value, which the
    // next line refuses along with arrays and plain values.
    Json body = body_text.empty() ? Json::object() : Json::parse(body_text, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return finish_text(request, 400, "the body is not a JSON object");
    Request r{*this, request, *caller, body};
    auto result = found->second(r);
    // The operation has kept its own reference and will finish the request itself; answering here
    // as well would finish it twice.
    if (!result) return;
    if (!*result) return finish_text(request, 400, result->error().text);
    finish_json(request, **result);
}

}  // namespace vx::shell
