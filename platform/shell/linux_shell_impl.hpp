#pragma once
// Inside the Linux shell, shared by its files: the windows, the main-thread queue, scheme answers and
// the window changes that the `Shell` methods and the page operations both make.
//
// Threads: everything declared here belongs to the main (GTK) thread, the one that created the shell,
// except `MainQueue::post`, `Impl::call` and `Impl::current_media_origin`. Functions that must run on the
// main thread begin with VX_SHELL_ON_MAIN(impl): Debug and sanitizer builds stop the program when one is
// reached from another thread; release builds compile the check out.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/glib/glib.hpp"
#include "platform/shell/linux_shell.hpp"
#include "platform/shell/operation_args.hpp"

#ifdef NDEBUG
#define VX_SHELL_ON_MAIN(impl) static_cast<void>(0)
#else
#define VX_SHELL_ON_MAIN(impl) (impl).expect_main_thread(__func__)
#endif

namespace vx::platform::shell {

// A scheme request held until it is answered.
using SchemeRequest = glib::Object<WebKitURISchemeRequest>;

struct LinuxWindow {
    LinuxShell::Impl* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;  // owned by GTK as a toplevel; ends with gtk_widget_destroy
    WebKitWebView* view = nullptr;
    bool follow_page_title = true;
    int last_x = 0, last_y = 0, last_width = 0, last_height = 0;
    bool placed = false;
    Theme theme = Theme::system;
    glib::Object<GtkCssProvider> background;  // the window's own colour, once one was set
    std::optional<FrameShape> frame_shape;     // see WindowSpec
    // The address list of the files last dragged over the view. The web view keeps a drop's local paths
    // from the page (no `File`, an empty `text/uri-list`), so the page asks for them here once they land.
    std::string dragged_uris;
    // While the window is leaving (see `leave_window`): the limit's timer and the page call's cancel,
    // both ended with the window, so neither reaches it after it went.
    guint leave_timer = 0;
    glib::Object<GCancellable> leave_cancel;
    // When the page was last loaded again after its web process died: a page that dies again at once is
    // left as it is rather than reloaded in a loop.
    std::optional<std::chrono::steady_clock::time_point> revived;
};

// Tasks handed to the main thread by other threads. Once closed, tasks are refused, and tasks still
// waiting are run with `false` so their callers learn that the loop is gone.
class MainQueue {
public:
    using Task = std::function<void(bool loop_alive)>;
    bool post(Task task);
    void drain();
    void close();

private:
    std::mutex mutex_;
    std::deque<Task> tasks_;
    bool closed_ = false;
};

struct LinuxShell::Impl {
    Options options;
    Embedder embedder;
    std::thread::id main_thread = std::this_thread::get_id();
    glib::Object<WebKitWebContext> context;
    std::map<std::string, std::unique_ptr<LinuxWindow>, std::less<>> windows;
    // Windows being destroyed: their labels are free at once, so a window opened under the same label in
    // the meantime is a new one and is never mistaken for them.
    std::vector<std::unique_ptr<LinuxWindow>> closing;
    MainQueue queue;
    int exit_code = 0;
    std::mutex media_mutex;
    std::optional<std::string> media_origin;
    GtkWidget* popup_menu = nullptr;  // the page popup menu that is open, if any
    // Command calls waiting for the embedder's answer. Kept here, so the requests are only ever touched,
    // and released, on the main thread whichever thread answers.
    std::map<std::uint64_t, SchemeRequest> waiting_commands;
    std::uint64_t next_command = 0;

    bool on_main() const { return std::this_thread::get_id() == main_thread; }
    void expect_main_thread(const char* function) const;

    // Runs `work` on the main thread and answers its result; inline when already there.
    template <class T>
    Result<T> call(std::function<Result<T>()> work) {
        if (on_main()) return work();
        auto promise = std::make_shared<std::promise<Result<T>>>();
        auto answer = promise->get_future();
        bool posted = queue.post([promise, work = std::move(work)](bool alive) {
            if (alive) promise->set_value(work());
            else promise->set_value(std::unexpected(shell_failure(loop_gone_text())));
        });
        if (!posted) return std::unexpected(shell_failure(loop_gone_text()));
        return answer.get();
    }

    LinuxWindow* find(std::string_view label);
    Result<LinuxWindow*> require(std::string_view label);
    LinuxWindow* find_view(WebKitWebView* view);
    std::optional<std::string> current_media_origin();

    Result<void> build_now(const WindowSpec& spec);
    void emit_now(const std::string& envelope, const std::optional<std::string>& target);
    std::vector<Monitor> monitors_now();
    std::optional<Point> pointer_now();
    // Runs `act` on the window of `label` at the loop's next turn, if the window is still there.
    void later(std::string label, std::function<void(LinuxWindow&)> act, int priority = G_PRIORITY_DEFAULT);

    // The page-side shell operations (`POST /shell/<area>/<operation>`).
    void shell_operation(SchemeRequest request, LinuxWindow& caller, const std::string& operation,
                         std::string_view body);
};

// The scheme handlers, registered on the web context.
void on_app_request(WebKitURISchemeRequest* request, gpointer shell);
void on_asset_request(WebKitURISchemeRequest* request, gpointer shell);

// Answers a scheme request; WebKit releases it afterwards.
using HeaderList = std::vector<std::pair<std::string, std::string>>;
void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                    const HeaderList& headers = {});
void finish_text(WebKitURISchemeRequest* request, int status, std::string text);
void finish_json(WebKitURISchemeRequest* request, const nlohmann::json& value);
void finish_error(WebKitURISchemeRequest* request, std::string_view text);
void finish_with_stream(WebKitURISchemeRequest* request, int status, std::string_view content_type,
                        GInputStream* stream, gint64 length, const HeaderList& headers = {});
std::string read_body(WebKitURISchemeRequest* request);

// Connects the window's and its view's signals; `window` stays at its address until it is destroyed.
void connect_window_signals(LinuxWindow& window);
// Cuts a window with a frame shape to its frame of `width` × `height` logical pixels while no compositing
// manager runs, and gives it back its whole area while one does.
void apply_frame_shape(LinuxWindow& window, int width, int height);
// Names the window's theme to the window manager (the `_GTK_THEME_VARIANT` property).
void write_theme_variant(LinuxWindow& window);

// Closes a window the person (or the program) asked to close: it disappears and gives up its label at
// once, its page hears `pagehide` and is given a bounded moment to send what that starts (an answer to
// a waiting job, a last save), then the window is destroyed. WebKitGTK fires no `pagehide` of its own
// when a view is destroyed.
void leave_window(LinuxShell::Impl& impl, LinuxWindow& window);

// Window changes made both by `Shell` methods and by page operations.
void resize_window(LinuxWindow& window, PixelSize size);
void move_window(LinuxWindow& window, PixelPoint position);

// The desktop around the program: its handler for addresses and files, its dock.
void open_with_desktop(const std::string& target);
void show_launcher_progress(std::optional<double> percent);

}  // namespace vx::platform::shell
