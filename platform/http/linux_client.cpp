/*
 * Fetches one address with libcurl, following redirects itself so that each hop passes
 * `address_allowed` before a connection is made. `fetch` builds the header list once, then makes a
 * new handle and a new `Transfer` per hop. While `curl_easy_perform` blocks, the callbacks fill
 * that `Transfer`, enforce the body cap and watch the cancel flag. A callback can only make curl
 * stop; `error_of` afterwards works out why from the `Transfer` and curl's code.
 */
#include <curl/curl.h>

#include <charconv>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "common/text/text.hpp"
#include "platform/http/client.hpp"
#include "platform/http/curl_handles.hpp"

namespace vx::platform::http {
namespace {

using detail::CurlPtr;
using detail::start_curl;

// Gives nothing when the address lacks the part. The text is curl's allocation and is freed here
// after the copy.
std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
    CurlPtr<char> owned(text);
    return std::string(text);
}

struct Origin {
    std::string scheme;
    std::string host;
    // Empty when the address names no port: curl is not asked to fill in the scheme's default.
    std::string port;
};

std::optional<Origin> origin_of(const std::string& address) {
    CurlPtr<CURLU> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto scheme = url_part(url.get(), CURLUPART_SCHEME);
    auto host = url_part(url.get(), CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return Origin{*scheme, *host, url_part(url.get(), CURLUPART_PORT).value_or("")};
}

// What one transfer collects; curl's callbacks write here.
struct Transfer {
    const FetchRequest* request = nullptr;
    CURL* handle = nullptr;
    std::string body;
    // Belongs to the latest header block only; `on_header` clears it at each status line.
    std::optional<std::uint64_t> content_length;
    bool too_large = false;
    // Asks curl anew each time, since the status changes from one header block to the next within
    // a transfer.
    bool is_success_status() const {
        long status = 0;
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
        return status >= 200 && status <= 299;
    }
};

// Reads "Content-Length: 1024\r\n" as 1024. Another header, an empty value, a sign, trailing text
// such as "12 34" or a number beyond 64 bits gives nothing, and the body is then capped only as it
// arrives.
std::optional<std::uint64_t> read_content_length(std::string_view line) {
    constexpr std::string_view name = "content-length:";
    if (!text::starts_with_ignoring_ascii_case(line, name)) return std::nullopt;
    line.remove_prefix(name.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) line.remove_suffix(1);
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (line.empty() || error != std::errc() || end != line.data() + line.size()) return std::nullopt;
    return value;
}

// Curl calls this once per header line. Any return other than the full size makes it abandon the
// transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    std::string_view line(data, size * count);
    // An interim answer such as 100 has its own status line and headers; a length from it must not
    // be taken for the final answer's.
    if (line.starts_with("HTTP/")) transfer.content_length.reset();
    if (auto length = read_content_length(line)) {
        transfer.content_length = length;
        // A body of known length grows once instead of doubling its way there.
        if (*length <= transfer.request->limits.max_body_bytes && transfer.is_success_status())
            transfer.body.reserve(static_cast<std::size_t>(*length));
        // Refuse before the first byte when the server says the body is over the cap.
        if (*length > transfer.request->limits.max_body_bytes && transfer.is_success_status()) {
            // Curl will report just a write error, so the flag keeps the real reason for
            // `error_of`.
            transfer.too_large = true;
            return 0;
        }
    }
    return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    if (!transfer.is_success_status()) return bytes;  // redirects and refusals: the body is not wanted
    // Holds the cap when no length was announced. It is tested before appending: with a cap of
    // 1048576 and 1048000 bytes held, a piece of 1000 would make 1049000 and is refused.
    if (transfer.body.size() + bytes > transfer.request->limits.max_body_bytes) {
        transfer.too_large = true;
        return 0;
    }
    transfer.body.append(data, bytes);
    if (transfer.request->on_piece) transfer.request->on_piece(bytes, transfer.content_length);
    return bytes;
}

// Curl calls this about once a second even when no data moves, which is what lets a silent
// transfer be cancelled. Nonzero ends it with `CURLE_ABORTED_BY_CALLBACK`.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto& transfer = *static_cast<Transfer*>(user);
    const auto* cancelled = transfer.request->cancelled;
    return cancelled && cancelled->load() ? 1 : 0;
}

FetchError error_of(CURLcode code, const Transfer& transfer, const char* detail) {
    // Comes first because the code alone would make an oversized body look like a network failure.
    if (transfer.too_large)
        return {FetchErrorKind::too_large,
                fmt::format("the answer is larger than {} bytes", transfer.request->limits.max_body_bytes)};
    if (code == CURLE_ABORTED_BY_CALLBACK) return {FetchErrorKind::cancelled, "cancelled"};
    // Curl does not fill the error buffer for every failure; the general text for the code stands
    // in when it is empty.
    std::string text = detail && *detail ? detail : curl_easy_strerror(code);
    return {FetchErrorKind::network, text};
}

}  // namespace

// A line break in a value would start a new header line. The bytes are read as unsigned so that
// those from 0x80 up are not negative and pass. An empty value passes as well.
bool valid_header_value(std::string_view value) {
    for (unsigned char c : value)
        if ((c < 0x20 && c != '\t') || c == 0x7f) return false;
    return true;
}

bool address_allowed(const std::string& url, const std::string& loopback_origin) {
    auto origin = origin_of(url);
    if (!origin) return false;
    if (origin->scheme == "https") return true;
    if (origin->scheme != "http" || loopback_origin.empty()) return false;
    auto allowed = origin_of(loopback_origin);
    if (!allowed || allowed->scheme != "http" || allowed->host != "127.0.0.1" || allowed->port.empty()) return false;
    // Hosts and ports are compared as text and nothing is resolved: with a loopback origin on port
    // 8080, port 9090 is refused, and so is the name localhost on 8080.
    return origin->host == allowed->host && origin->port == allowed->port;
}

std::expected<FetchAnswer, FetchError> fetch(const FetchRequest& request) {
    start_curl();
    // Taken once before the first hop, so the total limit covers the redirects as well.
    const auto started = std::chrono::steady_clock::now();
    CurlPtr<curl_slist> headers;
    for (const auto& [name, value] : request.headers) {
        if (!valid_header_value(value))
            return std::unexpected(
                FetchError{FetchErrorKind::refused_address, fmt::format("the header {} has an invalid value", name)});
        // Appending returns the head of the list, usually the pointer already owned. Hence the
        // release before the reset, which would otherwise free the list it is given. On failure
        // `headers` still owns the old list and frees it.
        auto* list = curl_slist_append(headers.get(), fmt::format("{}: {}", name, value).c_str());
        if (!list) return std::unexpected(FetchError{FetchErrorKind::network, "out of memory"});
        (void)headers.release();
        headers.reset(list);
    }

    std::string url = request.url;
    // `hop` is the number of redirects followed so far. With a limit of 5, hops 0 to 5 make up to
    // six requests, and a redirect answered at hop 5 is the error.
    for (int hop = 0;; ++hop) {
        if (!address_allowed(url, request.loopback_origin))
            return std::unexpected(
                FetchError{FetchErrorKind::refused_address, fmt::format("refused address: {}", url)});
        CurlPtr<CURL> handle(curl_easy_init());
        if (!handle) return std::unexpected(FetchError{FetchErrorKind::network, "the HTTP client did not start"});
        Transfer transfer{.request = &request, .handle = handle.get()};
        char detail[CURL_ERROR_SIZE] = {};
        CURL* h = handle.get();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
        // If curl followed redirects itself, the next address would skip the check at the top of
        // the loop.
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
        // Keeps curl from using signals for its timeouts, which would be unsound in a program with
        // several threads.
        curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h, CURLOPT_ERRORBUFFER, detail);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
        if (!request.user_agent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, request.user_agent.c_str());
        curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.limits.connect.count()));
        // Under one byte a second for the stall limit: curl counts in whole seconds.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
        // 30000 ms becomes 30 seconds. Anything under 1000 ms would divide to 0, which turns
        // curl's stall check off, so it is raised to 1.
        curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                         std::max(1L, static_cast<long>(request.limits.stall.count() / 1000)));
        if (request.limits.total) {
            auto left = *request.limits.total - std::chrono::duration_cast<std::chrono::milliseconds>(
                                                    std::chrono::steady_clock::now() - started);
            // Zero must not reach curl, where it means no time limit. With a total of 60000 ms and
            // 45000 spent on earlier hops, this hop gets 15000.
            if (left.count() <= 0)
                return std::unexpected(FetchError{FetchErrorKind::network, "the exchange took too long"});
            curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        }
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
        // Progress calls are off by default, and without them the cancel flag would not be read.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

        CURLcode code = curl_easy_perform(h);
        // An HTTP refusal such as 404 is still `CURLE_OK` and goes back as an answer with its
        // status.
        if (code != CURLE_OK) return std::unexpected(error_of(code, transfer, detail));
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* location = nullptr;
        // Curl resolves a relative Location against the current address. The text belongs to the
        // handle, so it is copied into `url` before `continue` destroys the handle.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (status >= 300 && status <= 399 && location) {
            if (hop >= request.limits.max_redirects)
                return std::unexpected(FetchError{FetchErrorKind::too_many_redirects,
                                                  fmt::format("more than {} redirects", request.limits.max_redirects)});
            url = location;
            continue;
        }
        FetchAnswer answer{.status = static_cast<int>(status)};
        // Other statuses, including a 3xx that names no new address, return with an empty body and
        // no length.
        if (status >= 200 && status <= 299) {
            answer.body = std::move(transfer.body);
            answer.content_length = transfer.content_length;
        }
        return answer;
    }
}

}  // namespace vx::platform::http
