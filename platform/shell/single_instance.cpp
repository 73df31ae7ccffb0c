/*
 * Lets one process per name run and passes later starts on to it. claim_instance takes a file lock
 * and binds a socket beside it, and InstanceServer::start answers that socket on its own thread. A
 * process that gets AlreadyRunning can call hand_to_first with the same folder and name: one JSON
 * line goes over and `ok` comes back. The lock, not the socket file, decides who is first, so it
 * is taken before the socket path is touched.
 */
#include "platform/shell/single_instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/log/log.hpp"
#include "platform/pipe/pipe.hpp"

namespace vx::shell {
namespace {

constexpr std::size_t kMaxMessageBytes = 1 << 20;
constexpr int kReadTimeoutMs = 2000;

auto logger() { return log::get("vestrolux_lib::single_instance"); }

using Fd = UniqueFd;

// Reads errno, so it has to run before another call can change it.
std::string error_text(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

// The path needs room for its closing NUL: with Linux's 108-byte sun_path, 107 bytes fit and 108
// are refused rather than cut to a different name.
std::expected<sockaddr_un, std::string> socket_address(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    auto text = path.string();
    if (text.size() >= sizeof address.sun_path) return std::unexpected("the socket path is too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

// Reads one line within the time limit and the size limit.
std::optional<std::string> read_line(int fd) {
    std::string line;
    char buffer[4096];
    // One deadline covers the whole line, so a peer sending a byte at a time cannot stretch the
    // wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // poll takes a negative timeout as no limit, so a spent deadline has to end here.
        if (left.count() <= 0) return std::nullopt;
        pollfd wait{fd, POLLIN, 0};
        if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0) return std::nullopt;
        line.append(buffer, static_cast<std::size_t>(got));
        // Tested after each append, so the buffer exceeds the limit by at most one 4096-byte read.
        if (line.size() > kMaxMessageBytes) return std::nullopt;
    }
    return line.substr(0, line.find('\n'));
}

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // With MSG_NOSIGNAL a closed peer gives an error instead of SIGPIPE, which by default ends
        // the process. send may take only part of the bytes; the loop goes on with the rest.
        ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

// What a successful claim owns. Members are destroyed in reverse order, so the lock outlasts the
// listener.
struct InstanceServer::Claimed {
    Fd lock;
    Fd listener;
    std::filesystem::path socket_path;
};

std::expected<std::filesystem::path, std::string> user_runtime_folder() {
    // The same private folder as the assistant pipe's, so both sockets sit under one checked folder.
    if (auto folder = platform::pipe::user_folder(true)) return *folder;
    return std::unexpected(fmt::format("no private folder for this user's sockets: /run/user/{0} and /tmp/vestrolux-{0} "
                                       "are not folders of this user with mode 0700",
                                       ::getuid()));
}

// The name has a fixed length, 10 + 16 = 26 characters, however long the data folder's path is,
// which keeps the socket path short. Normalizing first gives `/a/./b` and `/a/b` the same name.
std::string instance_name(const std::filesystem::path& data_folder) {
    return fmt::format("vestrolux-{:016x}", platform::pipe::fnv1a64(data_folder.lexically_normal().string()));
}

// dump escapes line breaks inside strings, so the newline added here is the only raw one and
// read_line can stop at it.
std::string encode_second_start(const SecondStart& start) {
    nlohmann::json message{{"args", start.args}, {"cwd", start.cwd}};
    // Arguments that are not UTF-8 are carried with replacement characters rather than refused.
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

std::optional<SecondStart> decode_second_start(std::string_view line) {
    auto message = nlohmann::json::parse(line, nullptr, false);
    if (message.is_discarded() || !message.is_object()) return std::nullopt;
    auto args = message.find("args");
    auto cwd = message.find("cwd");
    if (args == message.end() || !args->is_array() || cwd == message.end() || !cwd->is_string()) return std::nullopt;
    SecondStart start;
    for (const auto& arg : *args) {
        if (!arg.is_string()) return std::nullopt;
        start.args.push_back(arg.get<std::string>());
    }
    start.cwd = cwd->get<std::string>();
    return start;
}

std::expected<std::unique_ptr<InstanceServer>, std::variant<AlreadyRunning, std::string>> claim_instance(
    const std::filesystem::path& folder, const std::string& name) {
    using Failure = std::variant<AlreadyRunning, std::string>;
    auto claimed = std::make_unique<InstanceServer::Claimed>();
    auto lock_path = folder / (name + ".lock");
    // The lock belongs to the open file description, so without O_CLOEXEC a program launched from
    // here could inherit it and keep it held after this process ends. O_NOFOLLOW refuses a
    // symbolic link as the lock file.
    claimed->lock = Fd(::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!claimed->lock) return std::unexpected(Failure(error_text("cannot open " + lock_path.string())));
    if (::flock(claimed->lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::unexpected(Failure(AlreadyRunning{}));
        return std::unexpected(Failure(error_text("cannot lock " + lock_path.string())));
    }
    // Holding the lock, any socket left here belongs to an ended run.
    claimed->socket_path = folder / (name + ".sock");
    ::unlink(claimed->socket_path.c_str());
    auto address = socket_address(claimed->socket_path);
    if (!address) return std::unexpected(Failure(address.error()));
    claimed->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!claimed->listener) return std::unexpected(Failure(error_text("socket")));
    // Leaves the socket file with mode 0600 from the moment it appears. The mask is process-wide,
    // so it is put back before the result of bind is looked at.
    auto old_mask = ::umask(0177);
    int bound = ::bind(claimed->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address);
    ::umask(old_mask);
    if (bound != 0) return std::unexpected(Failure(error_text("cannot bind " + claimed->socket_path.string())));
    if (::listen(claimed->listener.get(), 8) != 0) return std::unexpected(Failure(error_text("listen")));
    return std::make_unique<InstanceServer>(std::move(claimed));
}

InstanceServer::InstanceServer(std::unique_ptr<Claimed> claimed) : claimed_(std::move(claimed)) {}

// The socket file is removed while claimed_ still holds the lock; removed later, it could already
// be the next instance's.
InstanceServer::~InstanceServer() {
    stop();
    if (claimed_) ::unlink(claimed_->socket_path.c_str());
}

void InstanceServer::start(std::function<void(SecondStart)> on_second_start) {
    if (thread_.joinable() || ::pipe2(wake_, O_CLOEXEC) != 0) return;
    // Clients are served one after another. The thread uses claimed_ and wake_ through `this`, so
    // it must be joined before they go.
    thread_ = std::thread([this, on_second_start = std::move(on_second_start)] {
        pthread_setname_np(pthread_self(), "single-instance");
        for (;;) {
            pollfd waits[2] = {{claimed_->listener.get(), POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Looked at before the listener, so stopping wins over connections still waiting.
            if (waits[1].revents) return;
            Fd client(::accept4(claimed_->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
            if (!client) continue;
            auto peer = platform::pipe::peer_credentials(client.get());
            if (!peer || peer->uid != ::getuid()) {
                logger()->warn("single-instance: refused a connection of another user");
                continue;
            }
            auto line = read_line(client.get());
            auto start = line ? decode_second_start(*line) : std::nullopt;
            if (!start) {
                logger()->warn("single-instance: unreadable second start");
                continue;
            }
            // The acknowledgement means the request was read, not carried out: the second process
            // need not wait for the callback.
            write_all(client.get(), "ok\n");
            on_second_start(std::move(*start));
        }
    });
}

// Must not be called from on_second_start, which runs on the thread joined here. A repeated call
// returns at once, so the destructor may follow an explicit stop.
void InstanceServer::stop() {
    if (!thread_.joinable()) return;
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(wake_[1], &byte, 1);
    // The pipe is closed only after the join, as the thread polls it until then.
    thread_.join();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::expected<void, std::string> hand_to_first(const std::filesystem::path& folder, const std::string& name,
                                               const SecondStart& start) {
    auto address = socket_address(folder / (name + ".sock"));
    if (!address) return std::unexpected(address.error());
    // The first instance may hold the lock a moment before it listens.
    std::string last_error = "no answer";
    // Only a failed connect is tried again: 50 attempts with 49 pauses of 100 ms, about 4.9
    // seconds. Once connected, any failure is final, so one start is not delivered twice.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (attempt) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        Fd client(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
        if (!client) return std::unexpected(error_text("socket"));
        if (::connect(client.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
            last_error = error_text("cannot reach the running Vestrolux");
            continue;
        }
        if (!write_all(client.get(), encode_second_start(start))) return std::unexpected(error_text("send"));
        auto reply = read_line(client.get());
        if (reply && *reply == "ok") return {};
        return std::unexpected("the running Vestrolux did not acknowledge");
    }
    return std::unexpected(last_error);
}

}  // namespace vx::shell
