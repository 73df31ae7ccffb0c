#pragma once
// HTTP/1.1 messages of a small loopback server: reading a request head, writing a response head. Pure
// text work, no sockets.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx::platform::http {

struct Request {
    std::string method;
    std::string target;  // as sent
    int minor_version = 1;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, values trimmed
    // The target's path after the server's secret prefix, without the query; filled by the server.
    std::string path;

    // The first header of that (lower-case) name.
    std::optional<std::string_view> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

// The head, without its final empty line: a request line and header lines, each ended by CRLF.
// Nothing when it is not a well-formed HTTP/1.0 or HTTP/1.1 request head.
std::optional<Request> parse_request_head(std::string_view head);

// Whether the connection may carry another request after this one.
bool keeps_alive(const Request& request);

// Whether the request announces a body (which this server never reads).
bool has_body(const Request& request);

// An open file whose bytes from `offset` make the body; the descriptor is closed with the response.
class FileBody {
public:
    FileBody(int fd, std::uint64_t offset, std::uint64_t length) : fd_(fd), offset_(offset), length_(length) {}
    FileBody(FileBody&& other) noexcept
        : fd_(std::exchange(other.fd_, -1)), offset_(other.offset_), length_(other.length_) {}
    FileBody& operator=(FileBody&&) = delete;
    ~FileBody();
    int fd() const { return fd_; }
    std::uint64_t offset() const { return offset_; }
    std::uint64_t length() const { return length_; }

private:
    int fd_;
    std::uint64_t offset_;
    std::uint64_t length_;
};

struct Response {
    int status = 200;
    // In the order they are sent. The server adds only framing: Content-Length when absent, and
    // "Connection: close" when it closes after this answer.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<FileBody> file;  // instead of `body`
};

std::string_view reason_phrase(int status);

// Status line, headers and the empty line.
std::string response_head(const Response& response, bool closing);

}  // namespace vx::platform::http
