#pragma once
// Access tokens of YouTube accounts and the requests that carry them. Tokens are cached in memory
// per account and refreshed from the person's refresh token shortly before they expire; a request
// refused with 401 is sent once more with a fresh token. A refresh that began before the account's
// token was forgotten (a new sign-in) never stores what it got: each `forget` raises the account's
// generation and a refresh stores only under the generation it began with.
//
// Nothing here logs; callers log or store the failures. Every function blocks on the network: call
// it from the engine thread or a command worker. Thread-safe.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/publish/accounts.hpp"
#include "desktop/src/publish/step_error.hpp"
#include "desktop/src/publish/youtube_api.hpp"
#include "platform/http/session.hpp"

namespace vx::publish {

using MonotonicClock = std::function<std::chrono::steady_clock::time_point()>;

struct CachedToken {
    std::string access_token;
    std::string scope;  // the token answer's "scope", empty when it had none
    std::chrono::steady_clock::time_point expires_at;
};

class TokenCache {
public:
    // The cached token while `now` lies before its end.
    std::optional<std::string> valid_token(std::string_view account_id,
                                           std::chrono::steady_clock::time_point now) const;
    // The cached token's scope text; empty without an entry.
    std::string scope(std::string_view account_id) const;
    std::optional<CachedToken> entry(std::string_view account_id) const;
    // Removes the account's token and makes every refresh begun before this call stale.
    void forget(std::string_view account_id);
    std::uint64_t generation(std::string_view account_id) const;
    // Stores the token when the account's generation is still `generation`; false when stale.
    bool store_if_current(std::string_view account_id, std::uint64_t generation, CachedToken token);

private:
    mutable std::mutex mutex_;
    std::map<std::string, CachedToken, std::less<>> tokens_;         // under mutex_
    std::map<std::string, std::uint64_t, std::less<>> generations_;  // under mutex_
};

// What the token functions use of the engine.
struct TokenContext {
    const platform::http::Session& client;
    PublishAccounts& accounts;
    const YouTubeApi* youtube = nullptr;  // of the first target that has one; null when none does
    TokenCache& tokens;
    MonotonicClock now = [] { return std::chrono::steady_clock::now(); };
};

// The account's access token, cached or refreshed (and then cached with its scope).
std::expected<std::string, StepError> refresh_access_token(const TokenContext& context, std::string_view account_id);

void forget_token(TokenCache& tokens, std::string_view account_id);

struct AuthorisedAnswer {
    std::uint16_t status = 0;
    std::string body;
};

// A GET of `url` with the account's bearer token; a first 401 forgets the token and tries once more.
// A refusal of the refresh token ("reconnect") marks the account for reconnecting.
std::expected<AuthorisedAnswer, StepError> authorised_request(const TokenContext& context, std::string_view account_id,
                                                              std::string_view url);

using HttpAnswer = platform::http::Answer;

inline constexpr std::uint64_t kAuthorisedBodyLimit = 16ULL * 1024 * 1024;
inline constexpr std::uint64_t kReadBodyLimit = 1024ULL * 1024;

// Sends a request that carries a token and reads its answer, up to 16 MiB of body; a longer body is
// answered as status 413 with no body. Every status is an answer.
std::expected<HttpAnswer, platform::http::SendError> send_authorised(const platform::http::Session& client,
                                                                     platform::http::OutgoingRequest request);
// The same with a 1 MiB limit, for answers only read for a few members.
std::expected<HttpAnswer, platform::http::SendError> send_and_read(const platform::http::Session& client,
                                                                   platform::http::OutgoingRequest request);

}  // namespace vx::publish
