/*
 * Turns raw requests on the loopback sockets into one accepted redirect target. oauth_listener
 * serves connections until judge_redirect finds a redirect carrying the expected state, the
 * caller's stop function says so, or the time runs out. redirect_answer supplies the reply for
 * each verdict. Requests judged not_found or not_accepted are answered without ending the wait, so
 * a stray request does not use up the sign-in.
 */
#include "desktop/src/oauth/redirect.hpp"

#include <array>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"

namespace vx::oauth {
namespace {

struct Page {
    Verdict verdict;
    std::string_view status;
    std::string_view title;  // empty: no page
    std::string_view message;
};

// Holds a row for every Verdict. redirect_answer dereferences the row it finds without a check, so
// a new Verdict needs a row here.
constexpr std::array<Page, 4> kPages = {{
    {Verdict::connected, "200 OK", "Connected", "You can close this tab and return to Vestrolux."},
    {Verdict::not_connected, "200 OK", "Not connected",
     "The connection was not approved. You can close this tab and return to Vestrolux."},
    {Verdict::not_accepted, "400 Bad Request", "Not accepted", "This sign-in was not started by Vestrolux."},
    {Verdict::not_found, "404 Not Found", "", ""},
}};

// The three escaped bytes are an em dash in UTF-8, matching the charset declared before them.
constexpr std::string_view kPageStart =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>Vestrolux \xE2\x80\x94 ";
constexpr std::string_view kPageStyle =
    "</title><style>body{font:15px -apple-system,system-ui,sans-serif;display:grid;place-items:center;height:100vh;"
    "margin:0;color:#18181b;background:#fafafa}@media(prefers-color-scheme:dark){body{color:#f4f4f5;background:#"
    "09090b}}main{text-align:center}h1{font-size:20px;margin:0 0 8px}</style></head><body><main><h1>";

// These are the code points with Unicode's White_Space property, the no-break space included, not
// just the ASCII ones.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The first two words of the request line, split on white space.
std::pair<std::string, std::string> method_and_target(std::string_view line) {
    std::array<std::string, 2> words;
    std::size_t word = 0;
    bool in_word = false;
    // Ends once the second word is complete: "GET /?code=a HTTP/1.1" gives "GET" and "/?code=a".
    // Leading and repeated white space is skipped, and a missing word stays empty.
    for (std::size_t at = 0; at < line.size() && word < words.size();) {
        const auto step = text::decode_utf8(line, at);
        if (is_white_space(step.code)) {
            if (in_word) ++word;
            in_word = false;
        } else {
            in_word = true;
            words[word].append(line.substr(at, step.length));
        }
        at += step.length;
    }
    return {words[0], words[1]};
}

}  // namespace

Judgement judge_redirect(std::string_view request, std::string_view expected_state) {
    const std::string decoded = text::utf8_or_replacement(request);
    std::string_view line = decoded;
    // Without a newline, find gives npos and substr keeps the whole text, so an incomplete request
    // is judged by what arrived.
    line = line.substr(0, line.find('\n'));
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto [method, target] = method_and_target(line);
    // A target that is not a path would make "http://loopback" + target another host's address.
    if (method != "GET" || !target.starts_with('/')) return {Verdict::not_found, {}};
    const auto address = url::parse("http://loopback" + target);
    // "/" is the path redirect_uri puts in the address given to the provider, so another path
    // cannot be the redirect.
    if (!address || address->path != "/") return {Verdict::not_found, {}};
    const auto pairs = address->query_pairs();
    const bool redirect =
        std::ranges::any_of(pairs, [](const auto& p) { return p.first == "code" || p.first == "error"; });
    if (!redirect) return {Verdict::not_found, {}};
    // Counting keeps a repeated state from passing: "state=X&state=X" makes 2 and is not accepted
    // even if both match. ours reflects the last one read, which is enough because exactly one is
    // required.
    std::size_t states = 0;
    bool ours = false;
    for (const auto& [name, value] : pairs) {
        if (name != "state") continue;
        ++states;
        ours = value == expected_state;
    }
    if (states != 1 || !ours) return {Verdict::not_accepted, {}};
    const auto verdict = target.find("error=") != std::string::npos ? Verdict::not_connected : Verdict::connected;
    return {verdict, std::move(target)};
}

std::string redirect_answer(Verdict verdict) {
    const auto& page = *std::ranges::find(kPages, verdict, &Page::verdict);
    std::string body;
    if (!page.title.empty()) {
        // The braces of the CSS arrive in an argument, not in the format string, so fmt leaves
        // them alone.
        body = fmt::format("{}{}{}{}</h1><p>{}</p></main></body></html>", kPageStart, page.title, kPageStyle,
                           page.title, page.message);
    }
    // body.size() counts bytes, as Content-Length requires, so the em dash adds three. For
    // not_found the body is empty and the length 0.
    return fmt::format(
        "HTTP/1.1 {}\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\nCache-Control: " "no-store\r\nConnection: close\r\n\r\n{}",
        page.status, body.size(), body);
}

std::expected<platform::http::LoopbackSockets, CommandFailure> bind_loopback(std::uint16_t port) {
    // The qualified name matters: a bare bind_loopback(port) would find this function and recurse.
    auto sockets = platform::http::bind_loopback(port);
    if (sockets) return std::move(*sockets);
    if (sockets.error().port_in_use) {
        return std::unexpected(
            failure(FailureKind::invalid,
                    fmt::format("port {} is in use by another app, so the sign-in cannot come back", port)));
    }
    return std::unexpected(os_failure(sockets.error().error_number));
}

std::expected<std::string, CommandFailure> oauth_listener(const platform::http::LoopbackSockets& sockets,
                                                          std::string_view expected_state,
                                                          const std::function<bool()>& stop,
                                                          const platform::http::ListenerLimits& limits) {
    // Filled by judge, through its reference capture, on a request that also sets finished. The
    // finished case below therefore has a target to return.
    std::string accepted;
    const auto judge = [&](std::string_view request) {
        auto judged = judge_redirect(request, expected_state);
        const bool done = judged.verdict == Verdict::connected || judged.verdict == Verdict::not_connected;
        if (done) accepted = std::move(judged.target);
        return platform::http::ConnectionReply{.bytes = redirect_answer(judged.verdict), .finished = done};
    };
    const auto warn = [](std::string_view text) {
        log::get("vestrolux_lib::oauth")->warn("oauth: a connection failed: {}", text);
    };
    switch (platform::http::serve_loopback(sockets, judge, stop, limits, warn)) {
        case platform::http::ListenEnd::finished: return accepted;
        case platform::http::ListenEnd::stopped:
            return std::unexpected(failure(FailureKind::invalid, "the sign-in was replaced by another"));
        case platform::http::ListenEnd::timed_out: break;
    }
    return std::unexpected(failure(FailureKind::invalid, "the sign-in was not finished in time"));
}

}  // namespace vx::oauth
