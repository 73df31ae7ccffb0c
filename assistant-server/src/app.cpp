/*
 * Locates the desktop program in the server's own folder, connects to the Unix socket it serves,
 * and launches it detached when asked. A connection is handed on only after its peer has been
 * matched against the executable path from the lookup, so a DesktopApp has to be obtained before
 * connecting or probing. The DesktopRoute carries the found program and the socket folder from
 * call to call, and both the pipe and its marker are resolved through it. Missing and busy come
 * back as ordinary values while everything else is a failure, which lets the caller choose between
 * starting the program, waiting and giving up.
 */
#include "assistant-server/src/app.hpp"

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/pipe/pipe.hpp"

namespace vx::mcp {
namespace {

namespace pp = vx::platform::pipe;

constexpr const char* kDesktopFileName = "vestrolux";

Outcome<PipeConnect> connect_at(const asio::any_io_executor& executor, const std::optional<std::filesystem::path>& path,
                                const DesktopApp& app) {
    // No path means that no socket folder is known yet or that the name gives no usable path in
    // it. Both count as missing rather than as an error, so the caller may still start the
    // program.
    if (!path) return PipeConnect{PipeStatus::missing, std::nullopt};
    auto attempt = pp::connect_socket(*path);
    switch (attempt.status) {
        case pp::ConnectStatus::missing: return PipeConnect{PipeStatus::missing, std::nullopt};
        case pp::ConnectStatus::busy: return PipeConnect{PipeStatus::busy, std::nullopt};
        case pp::ConnectStatus::failed: return std::unexpected(app_not_started());
        case pp::ConnectStatus::connected: break;
    }
    // A socket of the right name served by any other program, or another user, is never used.
    if (!pp::is_served_by(attempt.fd.get(), app.exe_path)) return std::unexpected(app_not_started());
    Socket socket(executor);
    asio::error_code error;
    socket.assign(asio::local::stream_protocol(), attempt.fd.get(), error);
    if (error) return std::unexpected(app_not_started());
    // Ownership of the descriptor moves only once assign has succeeded. Releasing it earlier would
    // leave nobody to close it on the error return above, and not releasing it would leave two
    // owners of one descriptor.
    attempt.fd.release();
    return PipeConnect{PipeStatus::connected, std::move(socket)};
}

}  // namespace

Failure app_not_started() {
    return {FailureCode::failed, "Vestrolux could not be started. Ask the person to open Vestrolux."};
}

Failure off_failure() { return {FailureCode::off, ""}; }

Outcome<DesktopApp> locate_desktop_app() {
    auto own = pp::own_executable();
    if (!own || !own->has_parent_path() || !own->has_filename()) return std::unexpected(app_not_started());
    auto folder = own->parent_path();
    auto exe_path = folder / kDesktopFileName;
    struct stat info{};
    // The type check turns away a directory or other special file that happens to carry the
    // program's name.
    if (::stat(exe_path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::unexpected(app_not_started());
    DesktopApp app{pp::pipe_name(folder, ::getuid()), exe_path};
    // The fallback folder is the longer of the two socket folders; a name that does not fit there
    // is never used.
    auto fallback = std::filesystem::path("/tmp") / ("vestrolux-" + std::to_string(::getuid()));
    // The marker name is tested because it is the pipe name plus a suffix: if the longer name
    // fits, the pipe name fits too.
    if (!pp::socket_path(fallback, pp::marker_name(app.pipe_name))) return std::unexpected(app_not_started());
    return app;
}

Outcome<DesktopApp> DesktopRoute::app() {
    if (!app_) {
        auto found = locate_desktop_app();
        if (!found) return std::unexpected(found.error());
        app_ = std::move(*found);
    }
    // Hands out a copy, so the caller's DesktopApp does not depend on the one kept here.
    return *app_;
}

std::optional<std::filesystem::path> DesktopRoute::socket_for(std::string_view name) {
    // The desktop program creates the fallback folder; until it has, nothing serves the pipe.
    if (!folder_) folder_ = pp::user_folder(false);
    if (!folder_) return std::nullopt;
    // Only the folder is kept; the path is built for each name, so the pipe and its marker are
    // looked for in the same folder.
    return pp::socket_path(*folder_, name);
}

// Reads and clears in one step. Called twice in a row, the second call returns false, which is
// what keeps a caller from retrying without a reason.
bool DesktopRoute::forget_folder() { return std::exchange(folder_, std::nullopt).has_value(); }

Outcome<PipeConnect> connect_pipe(const asio::any_io_executor& executor, DesktopRoute& route, const DesktopApp& app) {
    auto attempt = connect_at(executor, route.socket_for(app.pipe_name), app);
    // The order of the tests matters: forget_folder runs only for a missing pipe, so a connected
    // or busy result keeps the folder. When no folder was kept there is nothing stale to replace,
    // and the first result stands. There are at most two attempts per call.
    if (!attempt || attempt->status != PipeStatus::missing || !route.forget_folder()) return attempt;
    return connect_at(executor, route.socket_for(app.pipe_name), app);
}

// True only when a live peer answers on the marker socket and is the expected executable; a marker
// file that nobody answers on gives false. The probe's connection carries no data. The caller asks
// this only after the pipe itself was found missing.
bool probe_off_pipe(DesktopRoute& route, const DesktopApp& app) {
    auto path = route.socket_for(pp::marker_name(app.pipe_name));
    if (!path) return false;
    auto attempt = pp::connect_socket(*path);
    return attempt.status == pp::ConnectStatus::connected && pp::is_served_by(attempt.fd.get(), app.exe_path);
}

// Success means that the program was executed, not that it already serves its pipe, so the caller
// has to keep trying to connect afterwards.
Outcome<void> start_desktop_app(const std::filesystem::path& exe_path) {
    // Double fork: the desktop program ends up in its own session, is no child of ours (so it never
    // lingers as a zombie of this server) and outlives us. A close-on-exec pipe carries an exec
    // failure back.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected(app_not_started());
    pid_t child = ::fork();
    if (child < 0) {
        ::close(report[0]);
        ::close(report[1]);
        return std::unexpected(app_not_started());
    }
    if (child == 0) {
        ::close(report[0]);
        ::setsid();
        pid_t grandchild = ::fork();
        // The middle process leaves at once and reports through its exit status whether the second
        // fork worked. _exit skips exit handlers and the flushing of stdio buffers copied from the
        // server, which could otherwise put stray bytes on standard output.
        if (grandchild != 0) ::_exit(grandchild < 0 ? 1 : 0);
        // Standard output carries the server's MCP messages, so the program must not inherit it.
        // The copies made by dup2 do not have the close-on-exec flag and survive execv, while
        // null_fd itself is closed by it.
        int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd >= 0) {
            ::dup2(null_fd, STDIN_FILENO);
            ::dup2(null_fd, STDOUT_FILENO);
            ::dup2(null_fd, STDERR_FILENO);
        }
        const char* argv[] = {kDesktopFileName, "--background", nullptr};
        ::execv(exe_path.c_str(), const_cast<char* const*>(argv));
        // Kept before the write, which may change errno itself.
        int error = errno;
        [[maybe_unused]] auto written = ::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    int status = 0;
    // Reaps the middle process, which exits right after its fork, so this wait is short. A signal
    // that interrupts the wait only repeats it.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    int exec_error = 0;
    ssize_t got;
    do {
        // Returns once the last write end is gone, which is why the parent closes its own first. A
        // successful execv closes the grandchild's end and read gives 0; a failed one sends the
        // errno value and read gives sizeof(int), usually 4.
        got = ::read(report[0], &exec_error, sizeof exec_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    bool forked = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Only the presence of a reported error counts, not its value. A failed second fork sends
    // nothing through the pipe, so it has to be caught by the exit status.
    if (!forked || got > 0) return std::unexpected(app_not_started());
    return {};
}

}  // namespace vx::mcp
