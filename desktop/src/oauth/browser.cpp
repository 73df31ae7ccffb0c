#include "desktop/src/oauth/browser.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"

extern char** environ;

namespace vx::oauth {
namespace {

std::mutex g_running_lock;
std::vector<pid_t> g_running;  // under g_running_lock

std::string exit_text(int status) {
    // xdg-open's documented exit statuses.
    switch (status) {
        case 1: return "exit 1 (error in command line syntax)";
        case 2: return "exit 2 (one of the files passed on the command line did not exist)";
        case 3: return "exit 3 (no program opens this address)";
        case 4: return "exit 4 (the action failed)";
        default: return fmt::format("exit {}", status);
    }
}

// Whether the child ended within `wait`; its status when it did.
std::optional<int> wait_for(pid_t child, std::chrono::milliseconds wait) {
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    if (pidfd) {
        pollfd ended{.fd = pidfd.get(), .events = POLLIN, .revents = 0};
        int polled = 0;
        do {
            polled = ::poll(&ended, 1, static_cast<int>(wait.count()));
        } while (polled < 0 && errno == EINTR);
        if (polled == 0) return std::nullopt;
    }
    int status = 0;
    pid_t got = 0;
    do {
        got = ::waitpid(child, &status, pidfd ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got != child) return std::nullopt;
    return status;
}

}  // namespace

std::expected<void, std::string> open_in_browser(const std::string& url, std::chrono::milliseconds wait) {
    reap_openers();
    const std::string program = "xdg-open";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(url.c_str()), nullptr};
    pid_t child = 0;
    if (const int failed = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ); failed != 0)
        return std::unexpected(fmt::format("xdg-open: {}", std::strerror(failed)));
    const auto status = wait_for(child, wait);
    if (!status) {
        std::lock_guard lock(g_running_lock);
        g_running.push_back(child);
        return {};
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return {};
    if (WIFEXITED(*status)) return std::unexpected("xdg-open: " + exit_text(WEXITSTATUS(*status)));
    return std::unexpected(fmt::format("xdg-open: ended by signal {}", WTERMSIG(*status)));
}

void reap_openers() {
    std::lock_guard lock(g_running_lock);
    std::erase_if(g_running, [](pid_t child) {
        int status = 0;
        return ::waitpid(child, &status, WNOHANG) != 0;
    });
}

}  // namespace vx::oauth
