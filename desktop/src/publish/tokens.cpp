/*
 * Gets an access token for an account, from the cache or from the token endpoint, and sends
 * requests with it. `authorised_request` asks `refresh_access_token`, which on a cache miss notes
 * the account's generation and lets `fresh_token` post the refresh form and store the result. The
 * cache's mutex is held only inside its own methods, never during a network call, so several
 * refreshes of one account may run at once. The generation number decides whether a result may
 * still be stored.
 */
#include "desktop/src/publish/tokens.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

#include "common/url/url.hpp"

namespace vx::publish {
namespace {

using namespace std::chrono_literals;
namespace http = platform::http;

// A token is used until a minute before its stated end; one without a usable lifetime for 59 minutes.
std::chrono::seconds token_lifetime(const nlohmann::json& answer) {
    // Also covers a lifetime that is negative, fractional or not a number.
    constexpr std::chrono::seconds fallback = 3540s;
    constexpr double longest = 10.0 * 365 * 24 * 3600;  // keeps the deadline's arithmetic in range
    auto it = answer.find("expires_in");
    if (it == answer.end() || !it->is_number()) return fallback;
    // Read as a double so that 3600 and 3600.0 count alike; both give 3540 seconds.
    const double n = it->get<double>();
    if (!std::isfinite(n) || n < 0 || n != std::floor(n)) return fallback;
    const double seconds = std::min(n, longest);
    // A lifetime under a minute gives an end that has already come: the caller who fetched the
    // token still uses it, but `valid_token` will not hand it out again.
    return seconds < 60 ? 0s : std::chrono::seconds(static_cast<std::int64_t>(seconds) - 60);
}

// Each value is form-encoded, so that an "&" or "=" inside a secret does not split the form.
std::string refresh_form(const AccountCredentials& credentials) {
    return "client_id=" + url::form_encode(credentials.client_id) +
           "&client_secret=" + url::form_encode(credentials.client_secret) +
           "&refresh_token=" + url::form_encode(credentials.refresh_token) + "&grant_type=refresh_token";
}

// `generation` must have been read before this call, since the credentials are read here: a
// sign-in that happens in between then shows up as a changed generation.
std::expected<std::string, StepError> fresh_token(const TokenContext& context, std::string_view account_id,
                                                  std::uint64_t generation) {
    if (!context.youtube) return std::unexpected(step_error::Failed{"refused", "unknown platform"});
    auto credentials = context.accounts.client_credentials(account_id);
    // This kind makes `authorised_request` mark the account for reconnecting.
    if (!credentials) return std::unexpected(step_error::Failed{"reconnect", std::nullopt});
    http::OutgoingRequest request;
    request.method = "POST";
    request.url = context.youtube->token_url();
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = {refresh_form(*credentials)};
    auto answer = send_authorised(context.client, std::move(request));
    if (!answer) return std::unexpected(step_error::Network{});
    if (answer->status != 200) return std::unexpected(read_oauth_error(answer->status, answer->body));
    auto body = nlohmann::json::parse(answer->body, nullptr, false);
    // With exceptions off, a body that is not JSON parses to a discarded value. An empty object in
    // its place leads to the "no access token" failure below.
    if (!body.is_object()) body = nlohmann::json::object();
    auto token = body.find("access_token");
    if (token == body.end() || !token->is_string())
        return std::unexpected(step_error::Failed{"refused", "no access token"});
    auto scope = body.find("scope");
    CachedToken cached{token->get<std::string>(),
                       scope != body.end() && scope->is_string() ? scope->get<std::string>() : "",
                       context.now() + token_lifetime(body)};
    // Copied out first, because `cached` is moved into the cache.
    std::string access = cached.access_token;
    // A sign-in that came after this refresh began has the last word: its token is not replaced.
    context.tokens.store_if_current(account_id, generation, std::move(cached));
    // Returned even when the cache refused to store it.
    return access;
}

}  // namespace

std::optional<std::string> TokenCache::valid_token(std::string_view account_id,
                                                   std::chrono::steady_clock::time_point now) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(account_id);
    // The end itself is excluded: at exactly `expires_at` the token is no longer valid.
    if (it == tokens_.end() || !(now < it->second.expires_at)) return std::nullopt;
    return it->second.access_token;
}

std::string TokenCache::scope(std::string_view account_id) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(account_id);
    // The expiry is not looked at, so the scope stays readable after the token has run out.
    return it == tokens_.end() ? std::string() : it->second.scope;
}

std::optional<CachedToken> TokenCache::entry(std::string_view account_id) const {
    std::lock_guard lock(mutex_);
    auto it = tokens_.find(account_id);
    if (it == tokens_.end()) return std::nullopt;
    return it->second;
}

// The generation rises even when no token was cached, because a refresh may be under way for the
// account at that moment.
void TokenCache::forget(std::string_view account_id) {
    std::lock_guard lock(mutex_);
    if (auto it = tokens_.find(account_id); it != tokens_.end()) tokens_.erase(it);
    auto generation = generations_.find(account_id);
    // An account without an entry counts as generation 0, here and in the other methods, so its
    // first `forget` makes it 1.
    if (generation == generations_.end()) generation = generations_.emplace(std::string(account_id), 0).first;
    ++generation->second;
}

std::uint64_t TokenCache::generation(std::string_view account_id) const {
    std::lock_guard lock(mutex_);
    auto it = generations_.find(account_id);
    return it == generations_.end() ? 0 : it->second;
}

// Comparison and insertion happen under one lock; otherwise a `forget` could slip in between and a
// stale token would be stored after it.
bool TokenCache::store_if_current(std::string_view account_id, std::uint64_t generation, CachedToken token) {
    std::lock_guard lock(mutex_);
    auto it = generations_.find(account_id);
    if ((it == generations_.end() ? 0 : it->second) != generation) return false;
    tokens_.insert_or_assign(std::string(account_id), std::move(token));
    return true;
}

std::expected<std::string, StepError> refresh_access_token(const TokenContext& context, std::string_view account_id) {
    if (auto cached = context.tokens.valid_token(account_id, context.now())) return std::move(*cached);
    // Must come before `fresh_token` reads the credentials. Read later, the number could already
    // include a new sign-in, and a token from the old grant would pass as current.
    const std::uint64_t generation = context.tokens.generation(account_id);
    auto token = fresh_token(context, account_id, generation);
    // The grant this refresh used was replaced while it ran: its refusal says nothing of the new one,
    // so it is only a reason to try again.
    if (!token && is_failed_with(token.error(), "reconnect") && context.tokens.generation(account_id) != generation)
        return std::unexpected(step_error::Network{});
    return token;
}

void forget_token(TokenCache& tokens, std::string_view account_id) { tokens.forget(account_id); }

std::expected<AuthorisedAnswer, StepError> authorised_request(const TokenContext& context, std::string_view account_id,
                                                              std::string_view url) {
    // Runs at most twice: the second round has `retried` set, so a second 401 goes back to the
    // caller as an ordinary answer.
    for (bool retried = false;; retried = true) {
        auto token = refresh_access_token(context, account_id);
        if (!token) {
            // Other failures, such as a lost connection, leave the account's state alone.
            if (is_failed_with(token.error(), "reconnect")) context.accounts.mark_needs_reconnect(account_id);
            return std::unexpected(token.error());
        }
        http::OutgoingRequest request;
        request.url = std::string(url);
        request.headers = {{"Authorization", "Bearer " + *token}};
        auto answer = send_authorised(context.client, std::move(request));
        if (!answer) return std::unexpected(step_error::Network{});
        if (answer->status == 401 && !retried) {
            // Without this the next round would find the same refused token in the cache. It also
            // raises the generation, so refreshes already under way can no longer store their
            // tokens.
            forget_token(context.tokens, account_id);
            continue;
        }
        return AuthorisedAnswer{answer->status, std::move(answer->body)};
    }
}

// Overrides any body limit that the caller set in the request.
std::expected<HttpAnswer, http::SendError> send_authorised(const http::Session& client, http::OutgoingRequest request) {
    request.max_body_bytes = kAuthorisedBodyLimit;
    return client.send(request);
}

std::expected<HttpAnswer, http::SendError> send_and_read(const http::Session& client, http::OutgoingRequest request) {
    request.max_body_bytes = kReadBodyLimit;
    return client.send(request);
}

}  // namespace vx::publish
