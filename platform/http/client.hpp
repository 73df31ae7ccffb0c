#pragma once
// One GET over HTTPS, with the limits a download needs: redirects followed by hand (each hop must be
// HTTPS again, at most `max_redirects`), a cap on the body, a stall limit, and a cancel flag that
// stops the transfer within a second. Plain HTTP is allowed only to the one loopback origin a test
// program configures ("http://127.0.0.1:<port>"). TLS peers are verified.
//
// Blocking: call it from a worker thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vx::platform::http {

struct FetchLimits {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds stall{30'000};           // no byte for this long ends the transfer
    std::optional<std::chrono::milliseconds> total;    // the whole exchange, redirects included
    std::uint64_t max_body_bytes = 1 << 20;
    int max_redirects = 5;
};

struct FetchRequest {
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string user_agent;
    FetchLimits limits;
    // "http://127.0.0.1:<port>" when a test program serves updates over plain HTTP; else empty.
    std::string loopback_origin;
    const std::atomic<bool>* cancelled = nullptr;
    // Each piece of a 2xx body as it arrives, with the announced Content-Length when there is one.
    std::function<void(std::size_t piece_bytes, std::optional<std::uint64_t> content_length)> on_piece;
    // Streaming: once the final answer's headers are in and its status is 2xx, `on_success_headers`
    // runs; then every body piece goes to `on_body` instead of `FetchAnswer::body`. Either answering
    // false ends the transfer as `stopped_by_receiver` (the receiver knows why).
    std::function<bool()> on_success_headers;
    std::function<bool(std::string_view piece)> on_body;
};

struct FetchAnswer {
    int status = 0;
    std::string body;  // only for 2xx answers
    std::optional<std::uint64_t> content_length;
};

enum class FetchErrorKind {
    refused_address,
    network,
    too_large,
    too_many_redirects,
    cancelled,
    stopped_by_receiver,
                            // streaming only: the connection closed before the announced length
    cut_short
};

struct FetchError {
    FetchErrorKind kind;
    std::string text;
};

std::expected<FetchAnswer, FetchError> fetch(const FetchRequest& request);

// Whether `url` may be requested: HTTPS anywhere, or HTTP on exactly `loopback_origin` when that is
// an "http://127.0.0.1:<port>" origin.
bool address_allowed(const std::string& url, const std::string& loopback_origin);

// The standard reason phrase of an HTTP status ("Not Found" for 404), or nothing for a number without one.
std::optional<std::string_view> standard_reason_phrase(int status);

// Whether a header value may be sent: no control character other than tab, no DEL.
bool valid_header_value(std::string_view value);

}  // namespace vx::platform::http
