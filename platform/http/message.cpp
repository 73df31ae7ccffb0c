/*
 * Turns the text of a request head into a Request, answers questions about it, and builds the text
 * of a response head. Parsing cuts one CRLF-ended line after another off the front of a view and
 * gives up at the first malformed one, so a caller gets a complete Request or nothing. Header
 * names are lower-cased on the way in, and the later lookups rely on that by comparing them
 * exactly. Nothing is shared between calls.
 */
#include "platform/http/message.hpp"

#include <unistd.h>

#include <algorithm>
#include <charconv>

#include <fmt/format.h>

#include "common/text/text.hpp"

namespace vx::platform::http {
namespace {

bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// Matches whole items of a comma-separated list: in "keep-alive, close" the cut at index 10 gives
// "keep-alive", then " close", which is trimmed before the comparison. Without a comma, substr
// takes the whole rest and the list becomes empty, which ends the loop.
bool has_token(std::string_view list, std::string_view token) {
    while (!list.empty()) {
        const auto comma = list.find(',');
        auto item = trim(list.substr(0, comma));
        list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        if (text::equals_ignoring_ascii_case(item, token)) return true;
    }
    return false;
}

// Shortens `rest` past the CRLF only when it finds one. The line is a view into the caller's
// buffer.
std::optional<std::string_view> next_line(std::string_view& rest) {
    const auto end = rest.find("\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    auto line = rest.substr(0, end);
    rest.remove_prefix(end + 2);
    return line;
}

}  // namespace

// The view points into this Request's own strings, so it must not outlive the Request or a change
// to its headers.
std::optional<std::string_view> Request::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) return value;
    }
    return std::nullopt;
}

std::size_t Request::header_count(std::string_view name) const {
    return static_cast<std::size_t>(std::ranges::count_if(headers, [&](const auto& h) { return h.first == name; }));
}

std::optional<Request> parse_request_head(std::string_view head) {
    Request request;
    auto line = next_line(head);
    if (!line) return std::nullopt;
    const auto first_space = line->find(' ');
    const auto last_space = line->rfind(' ');
    // Equal positions mean a single space, so a part is missing. For "GET /a HTTP/1.1" the spaces
    // are at 3 and 6, and the target is the 2 characters from index 4.
    if (first_space == std::string_view::npos || first_space == last_space) return std::nullopt;
    request.method = line->substr(0, first_space);
    request.target = line->substr(first_space + 1, last_space - first_space - 1);
    const auto version = line->substr(last_space + 1);
    if (request.method.empty() || !std::ranges::all_of(request.method, is_token_char)) return std::nullopt;
    // The outermost spaces were used for the split, so any extra one ends up in the target and is
    // refused here.
    if (request.target.empty() || request.target.find(' ') != std::string::npos) return std::nullopt;
    if (version == "HTTP/1.1") request.minor_version = 1;
    else if (version == "HTTP/1.0") request.minor_version = 0;
    else return std::nullopt;
    while (!head.empty()) {
        auto header_line = next_line(head);
        if (!header_line) return std::nullopt;
        const auto colon = header_line->find(':');
        // No folded lines and no white space before the colon.
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        const auto name = header_line->substr(0, colon);
        if (!std::ranges::all_of(name, is_token_char)) return std::nullopt;
        // Repeated names are kept as separate entries in arrival order, which is what lets
        // header_count see duplicates.
        request.headers.emplace_back(text::to_lower_ascii(name), std::string(trim(header_line->substr(colon + 1))));
    }
    return request;
}

bool keeps_alive(const Request& request) {
    const auto connection = request.header("connection").value_or("");
    // HTTP/1.0 closes unless asked to stay open; HTTP/1.1 stays open unless asked to close.
    if (request.minor_version == 0) return has_token(connection, "keep-alive");
    return !has_token(connection, "close");
}

bool has_body(const Request& request) {
    if (request.header("transfer-encoding")) return true;
    const auto length = request.header("content-length");
    // The comparison is textual: only "0" means no body, so "00" counts as one.
    return length && *length != "0";
}

FileBody::~FileBody() {
    // A moved-from FileBody holds -1, so only the last owner closes the descriptor.
    if (fd_ >= 0) ::close(fd_);
}

std::string_view reason_phrase(int status) {
    switch (status) {
        case 200: return "OK";
        case 204: return "No Content";
        case 206: return "Partial Content";
        case 400: return "Bad Request";
        case 403: return "Forbidden";
        case 404: return "Not Found";
        case 416: return "Range Not Satisfiable";
        case 431: return "Request Header Fields Too Large";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        default: return "Unknown";
    }
}

std::string response_head(const Response& response, bool closing) {
    std::string head = fmt::format("HTTP/1.1 {} {}\r\n", response.status, reason_phrase(response.status));
    bool has_length = false;
    for (const auto& [name, value] : response.headers) {
        // Response names keep the case they were given, hence the comparison ignoring case; a
        // second length line would make the framing ambiguous.
        has_length = has_length || text::equals_ignoring_ascii_case(name, "content-length");
        fmt::format_to(std::back_inserter(head), "{}: {}\r\n", name, value);
    }
    // A 204 carries no length; every other answer is framed by one.
    if (!has_length && response.status != 204) {
        // The file's length is that of the part being sent: 500 bytes from offset 1000 announce
        // 500, whatever the file's size.
        const auto length = response.file ? response.file->length() : response.body.size();
        fmt::format_to(std::back_inserter(head), "Content-Length: {}\r\n", length);
    }
    if (closing) head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

}  // namespace vx::platform::http
