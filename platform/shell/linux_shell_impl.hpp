#pragma once
// Inside the Linux shell: shared by the window code and the page-side operations. GTK and WebKit
// objects here are touched on the main thread only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/shell/linux_shell.hpp"

namespace vx::shell {

struct LinuxWindow {
    LinuxShell::Impl* shell = nullptr;
    std::string label;
    GtkWidget* window = nullptr;  // owned by GTK as a toplevel; ends with gtk_widget_destroy
    WebKitWebView* view = nullptr;
    bool follow_page_title = true;
    int last_x = 0, last_y = 0, last_width = 0, last_height = 0;
    bool placed = false;
    Theme theme = Theme::system;
    GtkCssProvider* background = nullptr;  // the window's own colour, once one was set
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
    Hooks hooks;
    std::thread::id main_thread;
    WebKitWebContext* context = nullptr;
    std::map<std::string, std::unique_ptr<LinuxWindow>, std::less<>> windows;
    MainQueue queue;
    int exit_code = 0;
    std::mutex media_mutex;
    std::optional<std::string> media_origin;
    GtkWidget* popup_menu = nullptr;  // the page popup menu that is open, if any

    bool on_main() const { return std::this_thread::get_id() == main_thread; }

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
    void emit_now(const std::string& envelope, std::optional<std::string> target);
    std::vector<Monitor> monitors_now();
    std::optional<Point> pointer_now();

    // The page-side shell operations (`POST /shell/<area>/<operation>`).
    void shell_operation(WebKitURISchemeRequest* request, LinuxWindow* caller, const std::string& operation,
                         const std::string& body);
};

// Answers a scheme request; the request is finished and may be released afterwards.
void finish_request(WebKitURISchemeRequest* request, int status, std::string_view content_type, std::string body,
                    const std::vector<std::pair<std::string, std::string>>& headers = {});
void finish_text(WebKitURISchemeRequest* request, int status, std::string text);
void finish_json(WebKitURISchemeRequest* request, const nlohmann::json& value);

}  // namespace vx::shell
