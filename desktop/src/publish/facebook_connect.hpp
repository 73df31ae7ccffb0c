#pragma once
// Connecting Facebook Pages through the person's own Meta app: Facebook's login dialog in the browser,
// its redirect to a loopback listener on port 53684, the code exchanged for a user token and that for
// a long-lived one, then the Pages it can post to.
#include <atomic>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.hpp"

namespace vx {
class App;
}

namespace vx::publish {

inline constexpr std::uint16_t kFacebookRedirectPort = 53684;
inline constexpr std::string_view kFacebookRedirectUri = "http://localhost:53684/";
inline constexpr std::string_view kFacebookWebOrigin = "https://www.facebook.com";
inline constexpr std::size_t kLongestFacebookCode = 8192;

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// Ties `facebook_cancel_connect` to the attempt it names. Fields are only ever replaced. Any thread.
class LoginState {
public:
    // Makes `attempt_id` the current attempt (cancelling another current one) and gives its flag; a
    // call with the current id shares its flag. A flag of an id cancelled before starts set.
    CancelFlag begin(const std::string& attempt_id);
    void cancel(const std::string& attempt_id);

private:
    std::mutex lock_;
    std::optional<std::pair<std::string, CancelFlag>> current_attempt_;  // under lock_
    std::optional<std::string> cancelled_attempt_;                       // under lock_
};

// 32 hex digits, bare, hyphenated 8-4-4-4-12, in braces or after "urn:uuid:".
bool is_uuid(std::string_view text);
bool is_facebook_app_secret(std::string_view text);
// A random version-4 UUID, lower case and hyphenated; nothing when the system has no randomness.
std::optional<std::string> random_uuid();

// The login dialog's address under Facebook's web origin.
std::expected<std::string, CommandFailure> facebook_auth_url(std::string_view web_origin, std::string_view app_id,
                                                             std::string_view state);
// The code in the redirect the listener accepted (its request target), or the person's text.
std::expected<std::string, CommandFailure> read_login_redirect(std::string_view target,
                                                               std::string_view expected_state);

std::string facebook_exchange_code(std::string_view app_id, std::string_view app_secret, std::string_view code);
std::string facebook_long_lived_form(std::string_view app_id, std::string_view app_secret, std::string_view user_token);

void bind_facebook_connect_commands(App& app);

}  // namespace vx::publish
