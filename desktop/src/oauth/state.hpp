#pragma once
// The sign-ins in flight: the newest loopback sign-in (`OAuthState`), the threads their listeners
// wait on, and what a test program may change of the token relay.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "platform/process/owned_thread.hpp"

namespace vx::oauth {

// One `oauth_authorize` call. `replaced` only ever goes from false to true.
struct OAuthAttempt {
    std::atomic<bool> replaced{false};
};

// Holds the newest attempt; never cleared, only replaced. Any thread.
class OAuthState {
public:
    std::shared_ptr<OAuthAttempt> begin_attempt();

private:
    std::mutex lock_;
    std::shared_ptr<OAuthAttempt> current_;  // under lock_
};

// The threads sign-in listeners wait on (up to five minutes each): never a pool thread, which other
// commands need meanwhile. At exit each is asked to stop and joined. Any thread.
class SignInThreads {
public:
    SignInThreads();
    // Runs `body` on a thread of its own; the reason when none could be started.
    std::optional<std::string> run(std::string name, platform::process::OwnedThread::Body body);
    void stop_all();

private:
    platform::process::ThreadYard yard_;
};

// Test programs only: where the token relay's connections go (curl's "host:443:127.0.0.1:port"
// pairs) and the authority that signs the fakes. The endpoint check itself never changes.
struct TokenRelayTestOptions {
    std::vector<std::string> connect_to;
    std::optional<std::filesystem::path> ca_file;
    std::optional<std::chrono::milliseconds> time_limit;  // in place of the 30 s of a whole exchange
};

}  // namespace vx::oauth
