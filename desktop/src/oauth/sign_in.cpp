/*
 * Decides by exact comparison which addresses a sign-in may use, and words the refusals. The
 * functions keep no state and contact no one. Both address checks return the parsed Url, so later
 * steps work on the very address that was checked and need not parse the text again.
 */
#include "desktop/src/oauth/sign_in.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "platform/http/client.hpp"

namespace vx::oauth {
namespace {

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

// The whole host has to match, so a subdomain or a longer name that merely contains a provider's
// host is refused.
bool is_sign_in_host(std::string_view host) {
    return std::ranges::any_of(kProviders, [&](const Provider& p) { return p.sign_in_host == host; });
}

// "{tenant}/oauth2/v2.0/token" once every leading "/" is gone; any non-empty tenant.
bool is_microsoft_token_path(std::string_view path) {
    while (path.starts_with('/')) path.remove_prefix(1);
    // For "/common/oauth2/v2.0/token" the stripped path has its first slash at 6; "common" is the
    // tenant, and the rest must equal the fixed suffix.
    const auto slash = path.find('/');
    if (slash == 0 || slash == std::string_view::npos) return false;
    return path.substr(slash) == "/oauth2/v2.0/token";
}

// The hosts are spelled out here and not read from kProviders, so a new provider needs a branch
// here as well as a row there.
bool is_token_path(std::string_view host, std::string_view path) {
    if (host == "oauth2.googleapis.com") return path == "/token";
    if (host == "login.microsoftonline.com") return is_microsoft_token_path(path);
    if (host == "api.dropboxapi.com") return path == "/oauth2/token";
    return false;
}

}  // namespace

std::expected<SignInPage, CommandFailure> check_sign_in_page(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return std::unexpected(invalid("not a URL: " + parsed.error()));
    if (parsed->scheme != "https" || !parsed->has_host() || !is_sign_in_host(parsed->host))
        return std::unexpected(invalid(fmt::format("not a sign-in page Vestrolux opens: {}", text)));
    const auto pairs = parsed->query_pairs();
    if (std::ranges::any_of(pairs, [](const auto& pair) { return pair.first == "redirect_uri"; }))
        return std::unexpected(invalid("the redirect is Vestrolux's to choose"));
    const auto state = std::ranges::find_if(pairs, [](const auto& pair) { return pair.first == "state"; });
    // size() counts bytes: a state of 15 is refused, one of 16 passes.
    if (state == pairs.end() || state->second.size() < kShortestState)
        return std::unexpected(invalid("a sign-in needs a random state"));
    return SignInPage{.url = std::move(*parsed), .expected_state = state->second};
}

std::expected<void, CommandFailure> check_loopback_host(std::string_view host) {
    if (host == "127.0.0.1" || host == "localhost") return {};
    return std::unexpected(invalid(fmt::format("not a loopback host: {}", host)));
}

std::string redirect_uri(std::string_view host, std::uint16_t port) { return fmt::format("http://{}:{}/", host, port); }

std::expected<url::Url, CommandFailure> check_token_endpoint(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed) return std::unexpected(invalid("not a URL: " + parsed.error()));
    // A query is refused whatever it holds. User information is not looked at here; token clears
    // it before sending.
    if (parsed->scheme != "https" || !parsed->has_host() || parsed->query || !is_token_path(parsed->host, parsed->path))
        return std::unexpected(invalid(fmt::format("not a token endpoint Vestrolux uses: {}", text)));
    return std::move(*parsed);
}

std::string token_refusal_text(int status, std::string_view answer_text) {
    const auto phrase = platform::http::standard_reason_phrase(status);
    return fmt::format("sign-in refused ({:03} {}): {}", status, phrase.value_or("<unknown status code>"), answer_text);
}

}  // namespace vx::oauth
