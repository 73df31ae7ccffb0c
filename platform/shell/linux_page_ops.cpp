// The page-side shell operations: `POST vestrolux://localhost/shell/<area>/<operation>` with a JSON
// body, allowed per window label by the embedder's policy, and answered here.
#include <algorithm>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "platform/clipboard/clipboard.hpp"
#include "platform/glib/glib.hpp"
#include "platform/shell/autostart_ops.hpp"
#include "platform/shell/ipc.hpp"
#include "platform/shell/linux_page_ops.hpp"

namespace vx::platform::shell {
namespace {

using Operation = std::function<OpResult(OpCall&)>;

// The text becomes the body of the 400 answer that shell_operation sends.
OpResult refuse(std::string text) { return std::unexpected(Refused{std::move(text)}); }

// The window an operation acts on: `label` in the body, else the calling window.
Checked<LinuxWindow*> target_window(OpCall& call) {
    // find searches the open windows only. A closing window can still call, since find_view knows
    // it, but it is refused as a target, even when it names itself.
    auto label = text_field(call.body, "label").value_or(call.caller.label);
    auto* window = call.shell.find(label);
    if (!window) return std::unexpected(Refused{fmt::format("window not found: {}", label)});
    return window;
}

// Wraps an operation so that it runs with its target already resolved; a label that matches no
// window is refused before `act` is reached. The reference is good for that call only, so work
// done later must look the window up again.
Operation on_window(std::function<OpResult(OpCall&, LinuxWindow&)> act) {
    return [act = std::move(act)](OpCall& call) -> OpResult {
        auto window = target_window(call);
        if (!window) return std::unexpected(window.error());
        return act(call, **window);
    };
}

// Changes to a window's mapping are made after the page's request is answered: showing or hiding a
// view while WebKit waits for its own request fails that request and the next ones.
Operation after_answer(void (*act)(GtkWindow*)) {
    return on_window([act](OpCall& call, LinuxWindow& window) -> OpResult {
        // The label is kept, not the window: `later` looks it up again when the idle task runs and
        // does nothing if the window has gone by then.
        call.shell.later(window.label, [act](LinuxWindow& target) { act(GTK_WINDOW(target.window)); });
        return nullptr;
    });
}

// An empty `target` means the event is not addressed to one window. The policy is used unchecked
// here and in open_url because shell_operation refuses every call when there is none.
OpResult emit_event(OpCall& call, const std::optional<std::string>& target) {
    auto event = text_field(call.body, "event");
    if (!event || !valid_event_name(*event)) return refuse(missing("event"));
    std::optional<std::string_view> to;
    if (target) to = *target;
    if (!call.shell.embedder.policy->event_allowed(*event, call.caller.label, to))
        return refuse(fmt::format("window {} may not send {}", call.caller.label, *event));
    // The envelope takes the payload as raw JSON text, so a missing one must become the word null
    // and not an empty string. The source is the label found from the calling view, never a field
    // of the body.
    auto payload = call.body.find("payload");
    auto payload_json = payload == call.body.end() ? std::string("null") : payload->dump();
    call.shell.emit_now(event_envelope(*event, payload_json, call.caller.label), target);
    return nullptr;
}

OpResult write_log(OpCall& call) {
    auto message = text_field(call.body, "message");
    if (!message) return refuse(missing("message"));
    auto level = log_level(call.body);
    if (!level) return refuse(missing("level"));
    // The message is an argument and not the format string, so braces in it are logged as they
    // are.
    log::get("webview")->log(*level, "{}", *message);
    return nullptr;
}

OpResult open_url(OpCall& call) {
    auto url = text_field(call.body, "url");
    if (!url) return refuse(missing("url"));
    // The policy sees the address before xdg-open does. A null answer means only that the address
    // was allowed: open_with_desktop logs a failed start and does not report it back.
    if (!call.shell.embedder.policy->opener_allows(*url))
        return refuse(fmt::format("the opener may not open {}", *url));
    open_with_desktop(*url);
    return nullptr;
}

// The program says which files a page may show, and showing one waits on the file manager, so the
// request is held (with the command calls, on the main thread) until the program answers.
OpResult reveal_item(OpCall& call) {
    auto path = text_field(call.body, "path");
    if (!path) return refuse(missing("path"));
    auto& shell = call.shell;
    if (!shell.embedder.reveal_item) return refuse("the opener cannot show files here");
    // The counter is shared with serve_command because both put their requests into
    // waiting_commands; separate counters could give two requests the same key.
    auto id = shell.next_command++;
    // The request is stored before the embedder is called, since the answer may come during that
    // call. Moving it out also tells shell_operation not to answer.
    shell.waiting_commands.emplace(id, std::move(call.request));
    auto* impl = &shell;
    auto finish = [impl, id](const std::optional<std::string>& refusal) {
        // Extracting the entry makes the answer single: a second call with the same id finds
        // nothing and returns. The map has no lock, so this must run on the main thread.
        auto waiting = impl->waiting_commands.extract(id);
        if (!waiting) return;
        if (refusal) return finish_text(waiting.mapped().get(), 400, *refusal);
        finish_json(waiting.mapped().get(), nullptr);
    };
    // An answer given on the main thread is sent directly; one from another thread goes through
    // the queue. With `alive` false the queue has been closed and the request is not touched.
    shell.embedder.reveal_item(*path, [impl, finish](std::optional<std::string> refusal) {
        if (impl->on_main()) return finish(refusal);
        impl->queue.post([finish, refusal = std::move(refusal)](bool alive) {
            if (alive) finish(refusal);
        });
    });
    return nullptr;
}

OpResult write_clipboard(OpCall& call) {
    auto text = text_field(call.body, "text");
    if (!text) return refuse(missing("text"));
    // GTK copies the text, so the local string may end with this call.
    gtk_clipboard_set_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), text->c_str(), static_cast<gint>(text->size()));
    return nullptr;
}

// A picture made in the page (`image`: its PNG file as base64) goes to the clipboard as "image/png".
OpResult write_clipboard_image(OpCall& call) {
    auto text = text_field(call.body, "image");
    if (!text) return refuse(missing("image"));
    // g_base64_decode skips characters it does not know instead of failing, so the text is checked
    // first. Eight valid characters pass, nine do not. An empty string passes too, and "=" is
    // accepted at any position; what such text decodes to is left to the PNG check.
    const bool base64 = text->size() % 4 == 0 && std::ranges::all_of(*text, [](char c) {
                            return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                   c == '+' || c == '/' || c == '=';
                        });
    if (!base64) return refuse("the image is not base64");
    gsize size = 0;
    const glib::Memory<guchar> decoded(g_base64_decode(text->c_str(), &size));
    std::string png(reinterpret_cast<const char*>(decoded.get()), size);
    if (!clipboard::looks_like_png(png)) return refuse("the image is not a PNG");
    if (!clipboard::offer_png(std::move(png))) return refuse("the clipboard refused the image");
    return nullptr;
}

// Two different absences: an error means the body was malformed, while a valid result holding no
// number hides the bar. 40 is sent to the launcher as 0.4 and visible. The progress belongs to the
// program's launcher entry, so no window is looked up.
OpResult set_progress(OpCall& call) {
    auto percent = read_progress(call.body);
    if (!percent) return std::unexpected(percent.error());
    show_launcher_progress(*percent);
    return nullptr;
}

OpResult start_dragging(OpCall&, LinuxWindow& window) {
    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
    int x = 0, y = 0;
    // The page's request carries no GDK event, so the pointer position is asked from the seat, and
    // the drag starts as if by button 1 at the current time.
    gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
    gtk_window_begin_move_drag(GTK_WINDOW(window.window), 1, x, y, GDK_CURRENT_TIME);
    return nullptr;
}

// GTK reports sizes and positions in logical units; the page gets them multiplied by the scale
// factor. A width of 800 at scale 2 is answered as 1600.
Json scaled(LinuxWindow& window, std::string_view x_name, int x, std::string_view y_name, int y) {
    int scale = gtk_widget_get_scale_factor(window.window);
    return Json{{x_name, x * scale}, {y_name, y * scale}};
}

const std::unordered_map<std::string_view, Operation>& operations() {
    static const std::unordered_map<std::string_view, Operation> table = {
        {"app:version", [](OpCall& call) -> OpResult { return call.shell.embedder.identity.version; }},
        {"app:name", [](OpCall& call) -> OpResult { return call.shell.embedder.identity.name; }},
        {"app:identifier", [](OpCall& call) -> OpResult { return call.shell.embedder.identity.identifier; }},
        {"event:emit", [](OpCall& call) { return emit_event(call, std::nullopt); }},
        {"event:emit_to",
         [](OpCall& call) {
             auto target = text_field(call.body, "target");
             if (!target) return refuse(missing("target"));
             return emit_event(call, target);
         }},
        {"log:write", write_log},
        {"window:show", after_answer([](GtkWindow* window) { gtk_widget_show(GTK_WIDGET(window)); })},
        {"window:hide", after_answer([](GtkWindow* window) { gtk_widget_hide(GTK_WIDGET(window)); })},
        {"window:minimize", after_answer([](GtkWindow* window) { gtk_window_iconify(window); })},
        {"window:set_focus", after_answer([](GtkWindow* window) { gtk_window_present(window); })},
        {"window:close", after_answer([](GtkWindow* window) { gtk_window_close(window); })},
        {"window:set_progress_bar", set_progress},
        {"menu:popup", popup_menu},
        {"window:is_visible", on_window([](OpCall&, LinuxWindow& window) -> OpResult {
             // gboolean is an int; the comparison makes the answer JSON true or false instead of 1
             // or 0.
             return gtk_widget_get_visible(window.window) != FALSE;
         })},
        {"window:scale_factor", on_window([](OpCall&, LinuxWindow& window) -> OpResult {
             return gtk_widget_get_scale_factor(window.window);
         })},
        {"window:inner_size", on_window([](OpCall&, LinuxWindow& window) -> OpResult {
             int width = 0, height = 0;
             gtk_window_get_size(GTK_WINDOW(window.window), &width, &height);
             return scaled(window, "width", width, "height", height);
         })},
        {"window:outer_position", on_window([](OpCall&, LinuxWindow& window) -> OpResult {
             int x = 0, y = 0;
             gtk_window_get_position(GTK_WINDOW(window.window), &x, &y);
             return scaled(window, "x", x, "y", y);
         })},
        {"window:set_size", on_window([](OpCall& call, LinuxWindow& window) -> OpResult {
             auto size = read_size(call.body);
             if (!size) return std::unexpected(size.error());
             resize_window(window, *size);
             return nullptr;
         })},
        {"window:set_position", on_window([](OpCall& call, LinuxWindow& window) -> OpResult {
             auto position = read_position(call.body);
             if (!position) return std::unexpected(position.error());
             move_window(window, *position);
             return nullptr;
         })},
        {"window:set_title", on_window([](OpCall& call, LinuxWindow& window) -> OpResult {
             auto title = text_field(call.body, "title");
             if (!title) return refuse(missing("title"));
             gtk_window_set_title(GTK_WINDOW(window.window), title->c_str());
             return nullptr;
         })},
        {"window:start_dragging", on_window(start_dragging)},
        {"window:dragged_uris", [](OpCall& call) -> OpResult { return call.caller.dragged_uris; }},
        {"opener:open_url", open_url},
        {"opener:reveal_item_in_dir", reveal_item},
        {"clipboard:write_text", write_clipboard},
        {"clipboard:write_image", write_clipboard_image},
        {"dialog:message", message_dialog},
        {"dialog:open",
         [](OpCall& call) {
             // Folders and files share this operation; only the folder form reports picks to the
             // embedder's folder_picked.
             bool folder = flag(call.body, "directory");
             return file_dialog(
                 call, folder ? file_dialogs::ChooserAction::select_folder : file_dialogs::ChooserAction::open);
         }},
        {"dialog:save", [](OpCall& call) { return file_dialog(call, file_dialogs::ChooserAction::save); }},
        {"autostart:enable",
         [](OpCall&) {
             // The entry is looked up on each call and not kept in the table.
             auto entry = autostart::Autostart::for_user();
             return enable_login_entry(entry, autostart::own_program_path());
         }},
        {"autostart:disable",
         [](OpCall&) {
             auto entry = autostart::Autostart::for_user();
             return disable_login_entry(entry);
         }},
        {"autostart:is_enabled", [](OpCall&) { return login_entry_enabled(autostart::Autostart::for_user()); }},
    };
    return table;
}

// Runs one operation. A failure inside it (a library call that throws) is its refusal, never the
// program's end.
OpResult run_operation(const Operation& operation, OpCall& call, std::string_view name) {
    // The caller is a C callback from WebKit, which an exception must not cross. A refusal made
    // here reaches the page only if the operation had not yet taken the request.
    try {
        return operation(call);
    } catch (const std::exception& error) {
        log::get("vestrolux_lib::shell")->warn("shell: {} failed: {}", name, error.what());
        return refuse(fmt::format("{} failed: {}", name, error.what()));
    }
}

}  // namespace

// Checks run in a fixed order: the grant, the operation's name, then the body. Each failure
// answers 400 with its reason, and no handler runs until all three have passed.
void LinuxShell::Impl::shell_operation(SchemeRequest request, LinuxWindow& caller, const std::string& operation,
                                       std::string_view body_text) {
    VX_SHELL_ON_MAIN(*this);
    // A plain pointer for answering; it is good only while `request` still holds its reference.
    auto* raw = request.get();
    // The grant is tested before the table, so a name the policy does not grant gets the same "not
    // allowed" answer whether or not it exists.
    if (!embedder.policy || !embedder.policy->operation_granted(operation, caller.label)) {
        return finish_text(raw, 400, fmt::format("{} not allowed on window \"{}\"", operation, caller.label));
    }
    auto found = operations().find(operation);
    if (found == operations().end()) return finish_text(raw, 400, fmt::format("unknown operation {}", operation));
    auto body = read_operation_body(body_text);
    if (!body) return finish_text(raw, 400, body.error().text);
    // The call refers to the local `request`, so an operation that moves call.request away empties
    // this one.
    OpCall call{*this, request, caller, *body};
    auto result = run_operation(found->second, call, operation);
    // An empty request means the operation took it and will answer later, or already has. Its
    // result is dropped, and `raw` must not be used past this point.
    if (!request) return;
    if (!result) return finish_text(raw, 400, result.error().text);
    finish_json(raw, *result);
}

}  // namespace vx::platform::shell
