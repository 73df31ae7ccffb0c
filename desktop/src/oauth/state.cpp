/*
 * Keeps at most one sign-in current and looks after the listener threads. begin_attempt marks the
 * earlier attempt as replaced, a flag its listener polls, and stop_all shuts down the yard holding
 * the threads.
 */
#include "desktop/src/oauth/state.hpp"

#include <chrono>

namespace vx::oauth {

std::shared_ptr<OAuthAttempt> OAuthState::begin_attempt() {
    auto attempt = std::make_shared<OAuthAttempt>();
    std::lock_guard hold(lock_);
    // The release store pairs with the acquire load in authorize's stop check.
    if (current_) current_->replaced.store(true, std::memory_order_release);
    current_ = attempt;
    return attempt;
}

// A listener notices a stop within one round (50 ms) or one connection's deadline (5 s).
SignInThreads::SignInThreads() : yard_("vestrolux_lib::oauth", std::chrono::milliseconds(6'000)) {}

std::optional<std::string> SignInThreads::run(std::string name, platform::process::OwnedThread::Body body) {
    auto thread = platform::process::OwnedThread::start(std::move(name), std::move(body));
    if (!thread) return thread.error();
    yard_.keep(std::move(*thread));
    return std::nullopt;
}

void SignInThreads::stop_all() { yard_.shutdown(); }

}  // namespace vx::oauth
