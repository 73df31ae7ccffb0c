#pragma once
// What the loopback sign-in and the token relay accept, as pure checks: the providers' sign-in pages
// and token endpoints, the loopback hosts a redirect may name, and the texts of their refusals.
#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "common/url/url.hpp"

namespace vx::oauth {

struct Provider {
    std::string_view name;
    std::string_view sign_in_host;
    std::string_view token_host;
};

// Google's, Microsoft's and Dropbox's public OAuth hosts.
inline constexpr std::array<Provider, 3> kProviders = {{
    {"google", "accounts.google.com", "oauth2.googleapis.com"},
    {"microsoft", "login.microsoftonline.com", "login.microsoftonline.com"},
    {"dropbox", "www.dropbox.com", "api.dropboxapi.com"},
}};

inline constexpr std::size_t kShortestState = 16;

// A sign-in page the program opens, with the state the redirect must bring back.
struct SignInPage {
    url::Url url;
    std::string expected_state;
};

// The first four checks of a sign-in: parses, is one of the providers' pages over HTTPS, leaves the
// redirect to us and carries a random state.
std::expected<SignInPage, CommandFailure> check_sign_in_page(std::string_view url);

// Exactly "127.0.0.1" or "localhost".
std::expected<void, CommandFailure> check_loopback_host(std::string_view host);

// "http://{host}:{port}/".
std::string redirect_uri(std::string_view host, std::uint16_t port);

// Whether `url` is one of the providers' token endpoints; the parsed address when it is.
std::expected<url::Url, CommandFailure> check_token_endpoint(std::string_view url);

// "sign-in refused (400 Bad Request): {body}".
std::string token_refusal_text(int status, std::string_view answer_text);

}  // namespace vx::oauth
