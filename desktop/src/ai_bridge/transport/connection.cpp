/*
 * Serves one client on a connected socket: a hello line in, a hello reply out, then either a watch
 * that lasts until the client sends a byte or goes away, or a single request. LineReader carries
 * bytes over from the hello to the request, and each line has its own deadline. A tool request is
 * queued and its ticket polled until an outcome comes, with progress lines in between;
 * pointer_hint is answered directly by its hook. The shared mutex is held while the connection's
 * entry is filled in, and the descriptor is not closed here.
 */
#include <cerrno>
#include <chrono>
#include <optional>
#include <string>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/catalogue/catalogue.hpp"
#include "desktop/src/ai_bridge/transport/shared.hpp"

namespace vx::ai_bridge {
namespace {

using Clock = std::chrono::steady_clock;
using wire::Failure;
using wire::FailureCode;

constexpr std::size_t kReadChunk = 8192;
// One byte above the limit, so a line that is too long by one can be seen as such: a feed at index
// kClientLineMax makes a line of kClientLineMax + 1 bytes, which read_line refuses.
constexpr std::size_t kLineReadMax = wire::kClientLineMax + 1;

Failure unreadable() { return {FailureCode::invalid, "Could not read the assistant request."}; }
Failure too_long() { return {FailureCode::invalid, "Assistant requests must be one JSON line of at most 512 KiB."}; }
Failure not_a_record() { return {FailureCode::invalid, "Invalid assistant request."}; }

// Reads lines through one buffer that lives as long as the connection, so request bytes that came
// with the hello are kept for the request line.
class LineReader {
public:
    explicit LineReader(int fd) : fd_(fd) {}

    // One line, the line feed included. The deadline covers the whole line, so a client that
    // trickles a byte at a time cannot hold the connection past it.
    std::expected<std::string, Failure> read_line(std::chrono::milliseconds limit) {
        auto deadline = Clock::now() + limit;
        for (;;) {
            // The buffer is searched before the end of the stream is looked at, so a complete line
            // that arrived just before the client closed is still served.
            auto feed = buffer_.find('\n');
            if (feed != std::string::npos && feed < kLineReadMax) {
                std::string line = buffer_.substr(0, feed + 1);
                buffer_.erase(0, feed + 1);
                if (line.size() > wire::kClientLineMax) return std::unexpected(too_long());
                return line;
            }
            if (buffer_.size() >= kLineReadMax || ended_) return std::unexpected(too_long());
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return std::unexpected(unreadable());
            pollfd watch{fd_, POLLIN, 0};
            int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return std::unexpected(unreadable());
            if (ready == 0) return std::unexpected(unreadable());
            char chunk[kReadChunk];
            // The size check above leaves room for at least one byte, so a recv of 0 can only mean
            // the end of the stream, and the buffer never grows past kLineReadMax.
            std::size_t room = std::min(kReadChunk, kLineReadMax - buffer_.size());
            ssize_t got = ::recv(fd_, chunk, room, 0);
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && (errno == ECONNRESET || errno == EPIPE)) got = 0;
            if (got < 0) return std::unexpected(unreadable());
            if (got == 0) ended_ = true;
            buffer_.append(chunk, static_cast<std::size_t>(got));
        }
    }

    // Whatever comes first: a byte, the end of the stream or an error.
    void wait_for_any_byte() {
        // Bytes that came in with the hello count as the byte waited for. No deadline is applied
        // here, unlike in read_line, because a watch may stay silent for as long as it is
        // connected.
        if (!buffer_.empty() || ended_) return;
        char byte;
        while (::recv(fd_, &byte, 1, 0) < 0 && errno == EINTR) {
        }
    }

private:
    int fd_;
    std::string buffer_;
    bool ended_ = false;
};

bool write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a client that has gone into an error return; without it SIGPIPE would
        // by default end the whole program.
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// A line whose JSON text reaches the server limit is never written.
bool write_line(int fd, const std::optional<std::string>& line) {
    if (!line || line->size() > wire::kServerLineMax) return false;
    return write_all(fd, *line);
}

bool write_error(int fd, std::string_view id, const Failure& failure) {
    return write_line(fd, wire::write_error(id, failure));
}

// The client name reaches logs, usage records and C interfaces that end a text at a NUL, so a name
// with control characters (C0, DEL, C1) is no name. The JSON reader has checked the UTF-8 already.
bool has_control_character(std::string_view utf8) {
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // U+0080 to U+009F are 0xC2 0x80 to 0xC2 0x9F.
        if (byte == 0xc2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9f) return true;
    }
    return false;
}

// The order matters: the version is judged before the fields, and the client name and session are
// checked before the may_connect hook sees them. An absent hook refuses nobody. A watch must name
// a session. An empty return lets the client in.
std::optional<Failure> judge_hello(const ServerShared& shared, const std::expected<wire::Hello, Failure>& hello) {
    if (shared.stopping.load()) return Failure{FailureCode::off, ""};
    if (!hello) return hello.error();
    if (hello->v != wire::kProtocolVersion) {
        return Failure{FailureCode::failed, "Vestrolux was updated. Restart your assistant's connection to Vestrolux."};
    }
    if (has_control_character(hello->hello.client)) return not_a_record();
    if (hello->hello.session && !wire::is_valid_session(*hello->hello.session)) {
        return Failure{FailureCode::invalid, "Invalid assistant session."};
    }
    if (shared.hooks.may_connect && !shared.hooks.may_connect(hello->hello)) return Failure{FailureCode::consent, ""};
    if (hello->watch && !hello->hello.session) return Failure{FailureCode::invalid, ""};
    return std::nullopt;
}

std::string_view outcome_of(const Failure& failure) {
    return failure.code == FailureCode::failed ? "failed" : "refused";
}

// Made for every request that parses; reports on every way out, like a scope guard.
struct ToolCallReport {
    const ServerShared& shared;
    std::string tool;
    std::string client;
    // Stays "failed" unless a path sets it, which covers a client that goes away, a closed ticket
    // and a result that could not be sent.
    std::string outcome = "failed";
    ~ToolCallReport() {
        if (tool.empty() || !catalogue::find_tool(tool) || !shared.hooks.on_tool_called) return;
        shared.hooks.on_tool_called(tool, client, outcome);
    }
};

void serve_job(int fd, ServerShared& shared, const wire::Job& job, const wire::ClientInfo& client,
               ToolCallReport& report) {
    auto ticket = shared.queue->enqueue(job.tool, job.args, client);
    if (!ticket) {
        report.outcome = outcome_of(ticket.error());
        write_error(fd, job.id, ticket.error());
        return;
    }
    for (;;) {
        // Waits for at most keep_alive; a timeout is not a failure but the moment to check for
        // shutdown, run the idle hook and send a progress line. That write is also how a vanished
        // client is noticed, which ends the wait.
        auto next = ticket->receive(shared.times.keep_alive);
        if (std::holds_alternative<Closed>(next)) break;
        if (std::holds_alternative<TimedOut>(next)) {
            if (shared.stopping.load()) break;
            if (shared.hooks.on_idle_tick) shared.hooks.on_idle_tick();
            if (!write_all(fd, wire::write_progress(job.id, "Waiting for Vestrolux"))) break;
            continue;
        }
        auto& outcome = std::get<JobOutcome>(next);
        if (auto* progress = std::get_if<JobProgress>(&outcome)) {
            if (!write_all(fd, wire::write_progress(job.id, progress->text))) break;
            continue;
        }
        if (auto* failed = std::get_if<JobFailed>(&outcome)) {
            report.outcome = outcome_of(failed->failure);
            write_error(fd, job.id, failed->failure);
            break;
        }
        auto& done = std::get<JobDone>(outcome);
        if (write_line(fd, wire::write_result(job.id, done.result, done.image))) {
            report.outcome = "ok";
        } else {
            // Too long (or not UTF-8) to send: the assistant gets a failure rather than silence.
            write_error(fd, job.id, Failure{FailureCode::failed, ""});
        }
        break;
    }
    // Reached from every exit of the loop, so the job is handed to drop_queued also when its
    // client went away before an outcome came.
    shared.queue->drop_queued(ticket->job_id());
}

}  // namespace

void serve_connection(int fd, ServerShared& shared, std::uint64_t id) {
    LineReader reader(fd);
    auto line = reader.read_line(shared.times.line_read);
    std::expected<wire::Hello, Failure> hello = std::unexpected(not_a_record());
    if (!line) {
        hello = std::unexpected(line.error());
    } else if (auto read = wire::read_hello(*line)) {
        hello = std::move(*read);
    }
    auto refusal = judge_hello(shared, hello);
    wire::HelloReply reply{wire::kProtocolVersion, !refusal, shared.version, refusal};
    // The reply is written before refusal is tested, so a refused client still learns the reason.
    // Past this line hello holds a value, because judge_hello returns a failure for one that does
    // not.
    if (!write_line(fd, wire::write_hello_reply(reply)) || refusal) return;

    {
        // The lock ends with this block, before on_presence runs, so a hook that takes the same
        // mutex does not deadlock and finds the entry already filled in. The entry may be gone by
        // now, hence the lookup.
        std::lock_guard lock(shared.mutex);
        if (auto entry = shared.connections.find(id); entry != shared.connections.end()) {
            entry->second.client = hello->hello;
            entry->second.watch = hello->watch;
        }
    }
    if (hello->watch) {
        if (shared.hooks.on_presence) shared.hooks.on_presence();
        reader.wait_for_any_byte();
        return;
    }

    auto request_line = reader.read_line(shared.times.line_read);
    if (!request_line) {
        write_error(fd, "", request_line.error());
        return;
    }
    auto job = wire::read_job(*request_line);
    if (!job) {
        write_error(fd, "", not_a_record());
        return;
    }
    ToolCallReport report{shared, job->tool, hello->hello.client};
    bool known = catalogue::find_tool(job->tool) != nullptr;
    if (job->id.empty() || job->id.size() > wire::kIdMaxBytes || !job->args.is_object() || !known) {
        report.outcome = "refused";
        write_error(fd, job->id, Failure{FailureCode::invalid, "Unknown tool or invalid arguments."});
        return;
    }
    if (job->tool == "pointer_hint") {
        // An empty tool keeps ToolCallReport silent: these hints are answered without the queue
        // and are not reported as tool calls.
        report.tool.clear();
        if (!shared.hooks.pointer_hint) {
            write_error(fd, job->id, Failure{FailureCode::failed, ""});
            return;
        }
        auto answer = shared.hooks.pointer_hint(hello->hello, job->args);
        if (!answer) {
            write_error(fd, job->id, answer.error());
            return;
        }
        if (!write_line(fd, wire::write_result(job->id, *answer, std::nullopt)))
            write_error(fd, job->id, Failure{FailureCode::failed, ""});
        return;
    }
    serve_job(fd, shared, *job, hello->hello, report);
}

}  // namespace vx::ai_bridge
