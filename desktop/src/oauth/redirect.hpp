#pragma once
// The browser's way back from a sign-in page: judging each request that reaches the loopback
// listener, the small pages it answers with, and the wait itself (shared with the Facebook Page
// connect, which binds its own port).
#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "platform/http/redirect_listener.hpp"

namespace vx::oauth {

enum class Verdict : std::uint8_t {
    connected,      // the redirect, with our state
    not_connected,  // the redirect, with our state and an error
    not_accepted,   // a redirect whose state is missing, repeated or another
    not_found,      // anything else: a favicon, a POST, another path, a target not starting with "/"
};

struct Judgement {
    Verdict verdict;
    std::string target;  // the request target as sent, for a redirect
};

// `request`: what arrived of one request, as bytes.
Judgement judge_redirect(std::string_view request, std::string_view expected_state);

// The whole HTTP answer for a verdict: status line, four headers, the page.
std::string redirect_answer(Verdict verdict);

// `bind_loopback` with the program's texts: "port {} is in use by another app, so the sign-in cannot
// come back", else an io failure with the system's text.
std::expected<platform::http::LoopbackSockets, CommandFailure> bind_loopback(std::uint16_t port);

// Waits for the redirect: its request target, "the sign-in was replaced by another" once `stop` says
// so, or "the sign-in was not finished in time". Blocks; run it on a thread of its own.
std::expected<std::string, CommandFailure> oauth_listener(const platform::http::LoopbackSockets& sockets,
                                                          std::string_view expected_state,
                                                          const std::function<bool()>& stop,
                                                          const platform::http::ListenerLimits& limits = {});

}  // namespace vx::oauth
