#pragma once
// Facebook Pages a person's sign-in can post to: the Graph calls that list them, one publishing
// account per Page (its grant travels as the account's refresh token), and `facebook_known_pages`,
// which lists them again from the grants the pages saved.
#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result/result.hpp"
#include "desktop/src/publish/accounts.hpp"
#include "platform/http/session.hpp"

namespace vx {
class App;
}

namespace vx::publish {

inline constexpr std::string_view kGraphVersion = "v25.0";
inline constexpr std::string_view kGraphOrigin = "https://graph.facebook.com";
inline constexpr std::string_view kFacebookLoginLogTarget = "vestrolux_lib::publish::facebook_login";
inline constexpr std::uint64_t kMaxGraphAnswerBytes = 1'048'576;

struct PublishAccount {
    std::string id;  // "facebook:" and the Page id
    std::string target;
    std::string external_id;
    std::string name;
    std::optional<std::string> avatar_url;
    std::vector<std::string> scopes;
    std::string refresh_token;  // the Page's grant as JSON
};

// `{"userToken":…,"pageToken":…,"appId":…}`, compact.
std::string facebook_grant_json(const FacebookGrant& grant);
// A compact array, members in field order, `avatarUrl` null when absent.
std::string write_publish_accounts(const std::vector<PublishAccount>& accounts);

// The sign-in's client and where its Graph requests go.
struct FacebookLogin {
    std::shared_ptr<const platform::http::Session> client;
    std::string graph_origin;
};

// Connects within 20 s and ends each request within 60 s; a test program's Graph origin and CA count.
std::expected<FacebookLogin, CommandFailure> facebook_login_client(App& app);

// One answer of the Graph API as the sign-in reads it: the JSON value of a 2xx answer without an
// "error" member, else the person's text for the refusal. `too_large`: the body passed 1 MiB.
std::expected<nlohmann::json, CommandFailure> judge_graph_answer(int status, std::string_view body, bool too_large);
// Sends the request (its body capped at 1 MiB) and judges the answer.
std::expected<nlohmann::json, CommandFailure> read_graph_answer(const FacebookLogin& login,
                                                                platform::http::OutgoingRequest request);

// The granted permission names of a /me/permissions answer, in its order.
std::vector<std::string> granted_permissions(const nlohmann::json& answer);
// The Pages of one /me/accounts answer that the grant can post to.
std::vector<PublishAccount> pages_in(const nlohmann::json& answer, const std::vector<std::string>& scopes,
                                     std::string_view user_token, std::string_view app_id);
// paging.cursors.after when paging.next says there is more.
std::optional<std::string> next_cursor(const nlohmann::json& answer);

// Every Page the user token can post to (up to five pages of results); an empty list is a success.
std::expected<std::vector<PublishAccount>, CommandFailure> facebook_discover_pages(const FacebookLogin& login,
                                                                                   std::string_view user_token,
                                                                                   std::string_view app_id,
                                                                                   const std::atomic<bool>& cancel);

// The distinct user tokens (at most five) of the saved grants made with `app_id`, in member order.
std::vector<std::string> saved_user_tokens(const nlohmann::json& secrets, std::string_view app_id);
// Later accounts replace earlier ones with the same id in place; others are appended.
void merge_accounts(std::vector<PublishAccount>& into, const std::vector<PublishAccount>& more);

bool is_facebook_app_id(std::string_view app_id);

void bind_facebook_pages_commands(App& app);

}  // namespace vx::publish
