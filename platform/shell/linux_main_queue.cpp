// The main thread's side of the shell: the queue other threads hand tasks to, the check that
// main-thread-only code runs there, and finding windows.
#include <cstdlib>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {

bool MainQueue::post(Task task) {
    {
        std::lock_guard lock(mutex_);
        if (closed_) return false;
        tasks_.push_back(std::move(task));
    }
    // One idle source per task; each drains whatever is waiting, so a later one may find nothing left.
    glib::run_idle([this] { drain(); });
    return true;
}

void MainQueue::drain() {
    for (;;) {
        Task task;
        {
            std::lock_guard lock(mutex_);
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task(true);
    }
}

void MainQueue::close() {
    std::deque<Task> left;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        left.swap(tasks_);
    }
    for (auto& task : left) task(false);
}

void LinuxShell::Impl::expect_main_thread(const char* function) const {
    if (on_main()) return;
    log::get("vestrolux_lib::shell")->critical("shell: {} ran off the main thread", function);
    std::abort();
}

LinuxWindow* LinuxShell::Impl::find(std::string_view label) {
    VX_SHELL_ON_MAIN(*this);
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
}

Result<LinuxWindow*> LinuxShell::Impl::require(std::string_view label) {
    if (auto* window = find(label)) return window;
    return std::unexpected(shell_failure(fmt::format("window not found: {}", label)));
}

LinuxWindow* LinuxShell::Impl::find_view(WebKitWebView* view) {
    VX_SHELL_ON_MAIN(*this);
    for (auto& [label, window] : windows) {
        if (window->view == view) return window.get();
    }
    // A window that is leaving still answers its page's last calls.
    for (auto& window : closing) {
        if (window->view == view) return window.get();
    }
    return nullptr;
}

std::optional<std::string> LinuxShell::Impl::current_media_origin() {
    std::lock_guard lock(media_mutex);
    return media_origin;
}

void LinuxShell::Impl::later(std::string label, std::function<void(LinuxWindow&)> act, int priority) {
    VX_SHELL_ON_MAIN(*this);
    glib::run_idle(
        [this, label = std::move(label), act = std::move(act)] {
            if (auto* window = find(label)) act(*window);
        },
        priority);
}

}  // namespace vx::platform::shell
