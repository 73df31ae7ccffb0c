/*
 * Hands a sign-in address to the browser by way of a small HTML file. open_in_browser collects
 * earlier openers, writes the page, spawns the program and waits a bounded time for it. The
 * ForwardingPage it returns owns the file on disk, and dropping it unlinks the file, on the
 * failure paths too. Openers that outlast their wait are parked in a mutex-guarded list until a
 * later reap_openers call collects them.
 */
#include "desktop/src/oauth/browser.hpp"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/random.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "common/fd/unique_fd.hpp"
#include "common/result/result.hpp"
#include "platform/xdg/xdg.hpp"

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
    // A pidfd turns readable when its process ends, which gives waitpid the time limit it lacks.
    // Where none can be opened, WNOHANG below makes a single check, and a child still running
    // yields nullopt at once.
    UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
    if (pidfd) {
        pollfd ended{.fd = pidfd.get(), .events = POLLIN, .revents = 0};
        int polled = 0;
        do {
            polled = ::poll(&ended, 1, static_cast<int>(wait.count()));
        } while (polled < 0 && errno == EINTR);
        // Zero from poll means the time ran out. The child is not reaped here, so the caller must
        // keep its pid for a later waitpid.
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

// Escapes the characters that could end a quoted attribute or start markup. An address with
// "?a=1&state=x" is written as "?a=1&amp;state=x", which the browser reads back as the original.
std::string attribute_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

std::expected<std::string, std::string> random_name() {
    unsigned char bytes[16];
    std::size_t got = 0;
    // getrandom may be interrupted or return fewer bytes than asked, so the loop goes on until all
    // 16 are there. They become 32 hex digits, each byte padded to two.
    while (got < sizeof bytes) {
        const auto n = ::getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::unexpected(fmt::format("no random name: {}", std::strerror(errno)));
        got += static_cast<std::size_t>(n);
    }
    std::string name = "vestrolux-sign-in-";
    for (const auto byte : bytes) name += fmt::format("{:02x}", byte);
    return name + ".html";
}

// "file://" and the path, every byte outside the unreserved characters and "/" percent-encoded.
std::string file_address(const std::filesystem::path& path) {
    std::string address = "file://";
    for (const char c : path.native()) {
        // isalnum is undefined for negative values other than EOF, hence the unsigned byte. A
        // space in the path becomes "%20".
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) != 0 || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            address += c;
        } else {
            address += fmt::format("%{:02X}", byte);
        }
    }
    return address;
}

bool write_all(int fd, std::string_view bytes) {
    // write may take only part of the bytes; what it took is dropped from the front and the rest
    // tried again.
    while (!bytes.empty()) {
        const auto written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

ForwardingPage& ForwardingPage::operator=(ForwardingPage&& other) noexcept {
    // Assigning a page to itself must not unlink the file it still names. Otherwise the old file
    // goes first, and emptying the source's path keeps its destructor from unlinking the file now
    // owned here.
    if (this != &other) {
        if (!path_.empty()) ::unlink(path_.c_str());
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

ForwardingPage::~ForwardingPage() {
    if (!path_.empty()) ::unlink(path_.c_str());
}

std::string forwarding_page_html(std::string_view url) {
    const auto href = attribute_text(url);
    // No referrer: the provider need not learn the file's name.
    return fmt::format(
        "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
        "<meta http-equiv=\"refresh\" content=\"0;url={0}\"><title>Vestrolux</title></head><body><p><a "
        "href=\"{0}\">Continue to sign in</a></p></body></html>",
        href);
}

std::expected<ForwardingPage, std::string> write_forwarding_page(const std::filesystem::path& folder,
                                                                 std::string_view url) {
    auto name = VX_TRY(random_name());
    // Owning the path before anything is written means that a failed write or close removes the
    // partial file when page goes out of scope.
    ForwardingPage page(folder / name);
    UniqueFd fd(::open(page.path().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) return std::unexpected(fmt::format("the sign-in page could not be written: {}", std::strerror(errno)));
    // close is checked as well because some file systems report a failed write only then.
    // release() gives up the descriptor so that it is not closed twice.
    if (!write_all(fd.get(), forwarding_page_html(url)) || ::close(fd.release()) != 0)
        return std::unexpected(fmt::format("the sign-in page could not be written: {}", std::strerror(errno)));
    return page;
}

std::expected<ForwardingPage, std::string> open_in_browser(const std::string& url, std::chrono::milliseconds wait) {
    reap_openers();
    const auto folder = platform::xdg::runtime_folder("vestrolux", true);
    if (!folder) return std::unexpected("no folder of this user alone to put the sign-in page in");
    auto page = VX_TRY(write_forwarding_page(folder->path, url));
    const std::string program = "xdg-open";
    const std::string address = file_address(page.path());
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(address.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawnp returns the error number itself, hence strerror(failed) and not errno.
    if (const int failed = ::posix_spawnp(&child, program.c_str(), nullptr, nullptr, argv, environ); failed != 0)
        return std::unexpected(fmt::format("xdg-open: {}", std::strerror(failed)));
    const auto status = wait_for(child, wait);
    if (!status) {
        std::lock_guard lock(g_running_lock);
        g_running.push_back(child);
        return page;
    }
    if (WIFEXITED(*status) && WEXITSTATUS(*status) == 0) return page;
    if (WIFEXITED(*status)) return std::unexpected("xdg-open: " + exit_text(WEXITSTATUS(*status)));
    return std::unexpected(fmt::format("xdg-open: ended by signal {}", WTERMSIG(*status)));
}

void reap_openers() {
    std::lock_guard lock(g_running_lock);
    std::erase_if(g_running, [](pid_t child) {
        int status = 0;
        // A pid stays listed only while waitpid answers 0, meaning still running. A collected
        // child and an error such as ECHILD both remove it, since neither can be waited for later.
        return ::waitpid(child, &status, WNOHANG) != 0;
    });
}

}  // namespace vx::oauth
