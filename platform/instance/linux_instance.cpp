#include "platform/instance/instance.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/log/log.hpp"
#include "platform/pipe/pipe.hpp"
#include "platform/process/process.hpp"
#include "platform/xdg/xdg.hpp"

namespace vx::platform::instance {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Fd = UniqueFd;

constexpr std::size_t kMaxMessageBytes = 1 << 20;
// Each connection must deliver its start within this; a silent one is dropped without holding up others.
constexpr auto kReadDeadline = std::chrono::seconds(2);
// Connections read at once; more wait in the listen backlog until one ends.
constexpr std::size_t kMaxOpen = 64;
constexpr int kBacklog = 16;
// How long a later start keeps trying while the first one is still starting up (or ending).
constexpr auto kHandOverPatience = std::chrono::seconds(5);
constexpr auto kRetryPause = std::chrono::milliseconds(50);
constexpr std::string_view kAcknowledgement = "ok\n";

auto logger() { return log::get("vestrolux_lib::single_instance"); }

std::string os_error(std::string_view what) { return fmt::format("{}: {}", what, std::strerror(errno)); }

int milliseconds_until(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Waits for `events` on a non-blocking descriptor until `deadline`.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        pollfd wait{fd, events, 0};
        int ready = ::poll(&wait, 1, milliseconds_until(deadline));
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        ssize_t put = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0 && errno == EAGAIN && wait_ready(fd, POLLOUT, deadline)) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

std::optional<std::string> receive_line(int fd, Clock::time_point deadline) {
    std::string received;
    char buffer[256];
    while (received.find('\n') == std::string::npos) {
        ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN && wait_ready(fd, POLLIN, deadline)) continue;
        if (got <= 0 || received.size() > kMaxMessageBytes) return std::nullopt;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    return received.substr(0, received.find('\n') + 1);
}

// The lock file says where the first run listens: its socket's path and a line end once written
// whole, a bare line end when it listens nowhere, nothing while it starts or after it ended.
enum class Note { pending, listening, nowhere };

std::pair<Note, fs::path> read_note(int lock_fd) {
    char buffer[4096];
    ssize_t got = ::pread(lock_fd, buffer, sizeof buffer, 0);
    if (got <= 0) return {Note::pending, {}};
    std::string_view text(buffer, static_cast<std::size_t>(got));
    if (text == "\n") return {Note::nowhere, {}};
    fs::path path(text.substr(0, text.size() - 1));
    if (!text.ends_with('\n') || !path.is_absolute()) return {Note::pending, {}};
    return {Note::listening, path};
}

bool write_note(int lock_fd, std::string_view text) {
    if (::ftruncate(lock_fd, 0) != 0) return false;
    return ::pwrite(lock_fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

enum class Attempt { handed_over, not_yet, refused };

// One try at handing `start` to the run holding the lock. `why` says what stood in the way.
Attempt try_hand_over(int lock_fd, const SecondStart& start, std::string& why) {
    auto [note, socket] = read_note(lock_fd);
    if (note == Note::nowhere) {
        why = "the running program has no socket to take later starts";
        return Attempt::refused;
    }
    if (note == Note::pending) {
        why = "the running program has not said where it listens";
        return Attempt::not_yet;
    }
    // The lock file is the user's own, but the socket must still sit where nobody else could have put it.
    if (!xdg::is_private_folder(socket.parent_path(), ::getuid())) {
        why = fmt::format("{} is not a private folder", socket.parent_path().string());
        return Attempt::refused;
    }
    auto connection = pipe::connect_socket(socket);
    if (connection.status != pipe::ConnectStatus::connected) {
        why = fmt::format("cannot reach the running program at {}", socket.string());
        return Attempt::not_yet;
    }
    if (!pipe::is_same_user_peer(connection.fd.get())) {
        why = "the socket's listener runs as another user";
        return Attempt::refused;
    }
    auto deadline = Clock::now() + kReadDeadline;
    auto reply = send_all(connection.fd.get(), encode_second_start(start), deadline)
                     ? receive_line(connection.fd.get(), deadline)
                     : std::nullopt;
    if (reply == kAcknowledgement) return Attempt::handed_over;
    why = "the running program did not acknowledge this start";
    return Attempt::refused;
}

// A connection being read: what came so far and when it must be whole.
struct Reading {
    Fd fd;
    std::string received;
    Clock::time_point deadline;
};

// Reads what has arrived; once the line is whole, acknowledges it and hands the start on.
enum class ReadStep { more, done, dropped };

ReadStep read_some(Reading& reading, const std::function<void(SecondStart)>& on_second_start) {
    char buffer[4096];
    for (;;) {
        ssize_t got = ::recv(reading.fd.get(), buffer, sizeof buffer, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return ReadStep::more;
        if (got <= 0) return ReadStep::dropped;
        reading.received.append(buffer, static_cast<std::size_t>(got));
        auto end = reading.received.find('\n');
        if (end == std::string::npos) {
            if (reading.received.size() > kMaxMessageBytes) return ReadStep::dropped;
            continue;
        }
        auto start = decode_second_start(std::string_view(reading.received).substr(0, end));
        if (!start) {
            logger()->warn("single-instance: unreadable second start");
            return ReadStep::dropped;
        }
        send_all(reading.fd.get(), kAcknowledgement, Clock::now() + kReadDeadline);
        on_second_start(std::move(*start));
        return ReadStep::done;
    }
}

}  // namespace

struct FirstInstance::Held {
    Fd lock;
    Fd listener;  // non-blocking; empty when there is no socket
    fs::path socket_path;
    Fd wake_read;
    Fd wake_write;
};

std::string socket_name(std::string_view program, const fs::path& data_folder) {
    auto folder = data_folder.lexically_normal();
    if (!folder.has_filename() && folder.has_parent_path()) folder = folder.parent_path();
    return fmt::format("{}-{:016x}.sock", program, pipe::fnv1a64(folder.string()));
}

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

namespace {

// Holding the lock: listen, when there is a folder to listen in, and say where in the lock file.
std::expected<Claim, std::string> become_first(Fd lock, const Places& places) {
    auto held = std::make_unique<FirstInstance::Held>();
    held->lock = std::move(lock);
    if (places.socket_folder) {
        held->socket_path = *places.socket_folder / places.socket_name;
        // Holding the lock, a socket file left here belongs to an ended run and is replaced.
        if (auto listener = pipe::listen_socket(held->socket_path, kBacklog)) {
            ::fcntl(listener->get(), F_SETFL, ::fcntl(listener->get(), F_GETFL) | O_NONBLOCK);
            held->listener = std::move(*listener);
        } else {
            // The lock is what keeps a second run out; without the socket later starts fail instead of
            // being handed over, which is still better than not starting at all.
            logger()->warn("single-instance: cannot listen at {}; later starts cannot be handed over",
                           held->socket_path.string());
        }
    }
    auto note = held->listener ? held->socket_path.string() + "\n" : std::string("\n");
    if (!write_note(held->lock.get(), note)) {
        return std::unexpected(os_error("cannot write " + places.lock_file.string()));
    }
    return Claim(std::make_unique<FirstInstance>(std::move(held)));
}

}  // namespace

std::expected<Claim, std::string> claim_or_hand_over(const Places& places, const SecondStart& this_start) {
    Fd lock(::open(places.lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!lock) return std::unexpected(os_error("cannot open " + places.lock_file.string()));
    auto give_up = Clock::now() + kHandOverPatience;
    std::string why;
    for (;;) {
        if (::flock(lock.get(), LOCK_EX | LOCK_NB) == 0) return become_first(std::move(lock), places);
        if (errno != EWOULDBLOCK && errno != EINTR)
            return std::unexpected(os_error("cannot lock " + places.lock_file.string()));
        switch (try_hand_over(lock.get(), this_start, why)) {
            case Attempt::handed_over: return Claim(HandedOver{});
            case Attempt::refused: return std::unexpected(why);
            case Attempt::not_yet: break;
        }
        // The first run may hold the lock a moment before it listens, or be ending and about to free it.
        if (Clock::now() >= give_up) return std::unexpected(why);
        std::this_thread::sleep_for(kRetryPause);
    }
}

namespace {

// Takes every waiting connection of this user, up to the limit of connections read at once.
void accept_waiting(int listener, std::list<Reading>& open) {
    while (open.size() < kMaxOpen) {
        Fd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!client) return;
        if (!pipe::is_same_user_peer(client.get())) {
            logger()->warn("single-instance: refused a connection of another user");
            continue;
        }
        open.push_back({std::move(client), {}, Clock::now() + kReadDeadline});
    }
}

// One poll over the wake pipe, the listener and every open connection, until the wake pipe stirs. Each
// connection keeps its own deadline, so a silent one holds up nobody.
void serve_until_woken(FirstInstance::Held& held, const std::function<void(SecondStart)>& on_second_start) {
    std::list<Reading> open;
    for (;;) {
        // With every slot taken the listener is left out; the backlog holds the rest until a slot frees.
        std::vector<pollfd> waits{{held.wake_read.get(), POLLIN, 0},
                                  {open.size() < kMaxOpen ? held.listener.get() : -1, POLLIN, 0}};
        auto next_deadline = Clock::time_point::max();
        for (const auto& reading : open) {
            waits.push_back({reading.fd.get(), POLLIN, 0});
            next_deadline = std::min(next_deadline, reading.deadline);
        }
        int timeout = open.empty() ? -1 : milliseconds_until(next_deadline);
        if (::poll(waits.data(), waits.size(), timeout) < 0 && errno != EINTR) return;
        if (waits[0].revents) return;

        auto now = Clock::now();
        auto wait = waits.begin() + 2;
        for (auto it = open.begin(); it != open.end(); ++wait) {
            auto step = wait->revents ? read_some(*it, on_second_start) : ReadStep::more;
            if (step == ReadStep::more && now < it->deadline) ++it;
            else it = open.erase(it);
        }
        if (waits[1].revents) accept_waiting(held.listener.get(), open);
    }
}

}  // namespace

FirstInstance::FirstInstance(std::unique_ptr<Held> held) : held_(std::move(held)) {}

FirstInstance::~FirstInstance() {
    stop();
    // Later starts wait for the lock again rather than read a note of this run.
    write_note(held_->lock.get(), "");
    if (held_->listener) ::unlink(held_->socket_path.c_str());
}

std::optional<fs::path> FirstInstance::socket_path() const {
    if (!held_->listener) return std::nullopt;
    return held_->socket_path;
}

void FirstInstance::serve(std::function<void(SecondStart)> on_second_start) {
    if (!held_->listener || thread_.is_running()) return;
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        logger()->error("single-instance: {}; later starts are not served", os_error("pipe"));
        return;
    }
    held_->wake_read = Fd(wake[0]);
    held_->wake_write = Fd(wake[1]);
    auto thread = process::OwnedThread::start(
        "single-instance", [held = held_.get(), on_second_start = std::move(on_second_start)](const std::stop_token&) {
            serve_until_woken(*held, on_second_start);
        });
    if (!thread) {
        logger()->error("single-instance: {}; later starts are not served", thread.error());
        return;
    }
    thread_ = std::move(*thread);
}

void FirstInstance::stop() {
    if (!thread_.is_running()) return;
    char byte = 1;
    [[maybe_unused]] auto ignored = ::write(held_->wake_write.get(), &byte, 1);
    thread_.join();
}

}  // namespace vx::platform::instance
