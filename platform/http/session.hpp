#pragma once
// The client every publishing request goes through: any method, a body made of pieces (bytes, or a
// range of a file read while it is sent, never held whole), a counter of the bytes sent, a cap on
// the answer body, and a cancel flag seen within a second. Connections are kept and reused between
// requests. Redirects are never followed and no User-Agent is sent. TLS peers are verified, against
// the system's authorities or the one CA file given. Plain HTTP is allowed only to the
// "http://127.0.0.1:<port>" origins a test program configures.
//
// Nothing here logs: addresses, headers and bodies carry tokens. A transport failure's text is
// libcurl's, with the address taken out.
//
// Thread-safe: one `Session` serves several threads at once; `send` blocks, so call it from a worker.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace vx::platform::http {

struct SessionOptions {
    std::chrono::milliseconds connect{20'000};
    std::chrono::milliseconds total{300'000};  // one whole request, answer included
    std::optional<std::filesystem::path> ca_file;  // trust only this authority (tests); else the system's
    std::vector<std::string> loopback_origins;     // "http://127.0.0.1:<port>" origins a test program serves
    // "host:port:127.0.0.1:fake-port" pairs that send a name's connections to a test program's fake
    // while TLS still checks the name; empty outside tests.
    std::vector<std::string> connect_to;
    std::size_t max_header_bytes = std::size_t{256} * 1024;    // all answer header lines together
    // Caps a request's own `timeout`; a test program sets it with a short `total`.
    std::optional<std::chrono::milliseconds> longest;
};

// `length` bytes of the file at `path` from `offset`, read as they are sent. The file is opened
// without following a symbolic link at its last component; one shorter than the range fails the send.
struct FileRange {
    std::filesystem::path path;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};

using BodyPiece = std::variant<std::string, FileRange>;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct OutgoingRequest {
    std::string method = "GET";
    std::string url;
    Headers headers;
    std::vector<BodyPiece> body;  // sent in order, as one body with its Content-Length
    // Counts body bytes handed to the connection as they go; the caller reads it for progress.
    std::atomic<std::uint64_t>* bytes_sent = nullptr;
    const std::atomic<bool>* cancelled = nullptr;
    // A longer answer body is not read: the answer becomes status 413 with its headers and no body.
    std::optional<std::uint64_t> max_body_bytes;
    // The whole exchange, in place of the session's `total` (capped by its `longest`).
    std::optional<std::chrono::milliseconds> timeout;
    // Runs on the sending thread just before the first byte of piece `index` goes (once per piece,
    // also when curl rewinds). A text stops the body there: the connection is closed with the body
    // incomplete, and the send fails as a network failure with that text.
    std::function<std::optional<std::string>(std::size_t index)> before_piece;
    // Runs on the sending thread from the transfer's progress callback (at least once a second,
    // more often while bytes move) with the body bytes sent so far; false ends the transfer as
    // cancelled. The caller paces its own reports.
    std::function<bool(std::uint64_t sent)> on_progress;
};

struct Answer {
    std::uint16_t status = 0;
    Headers headers;  // of the final answer, names as sent
    std::string body;
    // The body went past the request's `max_body_bytes` and was not read (the status is then 413).
    bool body_over_limit = false;
    // The first header of that name, compared without regard to ASCII case.
    std::optional<std::string_view> header(std::string_view name) const;
};

enum class SendErrorKind { refused_address, network, cancelled };

struct SendError {
    SendErrorKind kind;
    std::string text;
};

class Session {
public:
    explicit Session(SessionOptions options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Every status is an answer; only a request that could not be made or whose answer broke off
    // (or was cancelled) is an error.
    std::expected<Answer, SendError> send(const OutgoingRequest& request) const;

    const SessionOptions& options() const;

private:
    struct Pool;
    SessionOptions options_;
    std::unique_ptr<Pool> pool_;
};

// The total size of a body's pieces.
std::uint64_t body_size(const std::vector<BodyPiece>& body);

}  // namespace vx::platform::http
