/*
 * Turns a Facebook user token into publishing accounts, one for each Page the token can post to.
 * facebook_discover_pages first checks the granted permissions, then walks the cursor-paged Page
 * list; both go through read_graph_answer, which reduces an answer to its JSON or to a text for
 * the person. Each account carries a grant with the user token, the Page token and the app id, and
 * this grant later lets known_pages repeat the discovery without a new sign-in. Requests need the
 * FacebookLogin that facebook_login_client builds; nothing is kept between calls.
 */
#include "desktop/src/publish/facebook_pages.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "common/url/url.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/publish/store_json.hpp"
#include "desktop/src/publish/test_options.hpp"

namespace vx::publish {
namespace {

using ordered = nlohmann::ordered_json;

constexpr std::chrono::milliseconds kConnectLimit{20'000};
constexpr std::chrono::milliseconds kRequestLimit{60'000};
// Each request asks for 100 entries, so one discovery reads at most 500. The bound also ends the
// loop if the answers keep naming a next page.
constexpr int kMaxPageListRequests = 5;
// Counts distinct user tokens, not Pages. A token costs one permissions request and up to five
// list requests, so known_pages sends at most 30.
constexpr std::size_t kMaxSavedLogins = 5;
constexpr std::size_t kMaxNameChars = 200;
constexpr std::size_t kMaxPageIdDigits = 32;
constexpr std::array<std::string_view, 3> kRequiredPermissions = {"pages_show_list", "pages_read_engagement",
                                                                  "pages_manage_posts"};

constexpr std::string_view kCouldNotConnect = "Facebook could not connect.";
constexpr std::string_view kCancelled = "Facebook sign-in was cancelled.";

CommandFailure invalid(std::string_view message) { return failure(FailureKind::invalid, std::string(message)); }

// Cuts between decoded characters, not bytes, so a multi-byte character is kept whole or dropped:
// with count 2, "aéb" moves `at` from 0 to 1 to 3 and gives "aé".
std::string first_chars(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    for (std::size_t chars = 0; at < text.size() && chars < count; ++chars) at += text::decode_utf8(text, at).length;
    return std::string(text.substr(0, at));
}

bool all_digits(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

// The replace handler puts U+FFFD for bytes that are not UTF-8; the default handler would throw on
// them.
std::string compact(const ordered& value) { return value.dump(-1, ' ', false, ordered::error_handler_t::replace); }

// Null means the member is absent or `value` is no object; a member that holds JSON null still
// gives a pointer. The pointer leads into `value` and lives no longer than it.
const nlohmann::json* member(const nlohmann::json& value, std::string_view name) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

std::string_view text_of(const nlohmann::json* value) {
    return value && value->is_string() ? std::string_view(value->get_ref<const std::string&>()) : std::string_view();
}

platform::http::OutgoingRequest graph_get(std::string url, std::string_view user_token) {
    return {
        .method = "GET", .url = std::move(url), .headers = {{"Authorization", fmt::format("Bearer {}", user_token)}}};
}

}  // namespace

std::string facebook_grant_json(const FacebookGrant& grant) {
    ordered object = ordered::object();
    object["userToken"] = grant.user_token;
    object["pageToken"] = grant.page_token;
    object["appId"] = grant.app_id;
    return compact(object);
}

std::string write_publish_accounts(const std::vector<PublishAccount>& accounts) {
    ordered list = ordered::array();
    for (const auto& account : accounts) {
        ordered entry = ordered::object();
        entry["id"] = account.id;
        entry["target"] = account.target;
        entry["externalId"] = account.external_id;
        entry["name"] = account.name;
        entry["avatarUrl"] = account.avatar_url ? ordered(*account.avatar_url) : ordered(nullptr);
        entry["scopes"] = account.scopes;
        // The grant is itself JSON text, so it is stored as a string and its quotes are escaped
        // again in the result.
        entry["refreshToken"] = account.refresh_token;
        list.push_back(std::move(entry));
    }
    return compact(list);
}

std::expected<FacebookLogin, CommandFailure> facebook_login_client(App& app) {
    platform::http::SessionOptions options{.connect = kConnectLimit, .total = kRequestLimit};
    FacebookLogin login{.client = nullptr, .graph_origin = std::string(kGraphOrigin)};
    if (auto test = app.states().find<PublishTestOptions>()) {
        options.ca_file = test->ca_file;
        if (test->graph_origin) {
            login.graph_origin = *test->graph_origin;
            if (login.graph_origin.starts_with("http://127.0.0.1:"))
                options.loopback_origins.push_back(login.graph_origin);
        }
    }
    try {
        login.client = std::make_shared<const platform::http::Session>(std::move(options));
    } catch (const std::exception&) {
        return std::unexpected(invalid(kCouldNotConnect));
    }
    return login;
}

std::expected<nlohmann::json, CommandFailure> judge_graph_answer(int status, std::string_view body, bool too_large) {
    // Goes first because an oversized answer arrives with an empty body, which the parse below
    // would report as unreadable.
    if (too_large) return std::unexpected(invalid("Facebook returned too much connection data."));
    auto value = nlohmann::json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::unexpected(invalid("Facebook returned an unreadable response."));
    const auto* error = member(value, "error");
    // Status and body must agree: a 200 with an "error" member is a refusal, even when that member
    // is null, since member() tells only whether it is there.
    if (status >= 200 && status <= 299 && !error) return value;
    const auto* code = error ? member(*error, "code") : nullptr;
    if (code && code->is_number_integer() && !code->is_number_float()) {
        const auto number = code->get<std::int64_t>();
        // These are Graph error codes, not HTTP statuses: a 403 answer with code 200 ends here,
        // and a 200 answer with code 190 gets the token text below.
        if (number == 10 || number == 200) {
            return std::unexpected(invalid(
                "Facebook needs Page permissions. Allow Page listing, Page content reading " "and Page posting, then connect again."));
        }
        if (number == 190) {
            return std::unexpected(invalid(
                "Facebook's token expired or was refused. Check your App ID and App " "secret, then connect again."));
        }
    }
    return std::unexpected(
        invalid("Facebook refused the connection. Check your own Meta app's login settings and permissions."));
}

std::expected<nlohmann::json, CommandFailure> read_graph_answer(const FacebookLogin& login,
                                                                platform::http::OutgoingRequest request) {
    request.max_body_bytes = kMaxGraphAnswerBytes;
    const auto answer = login.client->send(request);
    if (!answer) return std::unexpected(invalid("Facebook could not be reached. Try again."));
    // The client answers a body past its cap as 413 with nothing read.
    const bool too_large = answer->status == 413 && answer->body.empty();
    return judge_graph_answer(answer->status, answer->body, too_large);
}

std::vector<std::string> granted_permissions(const nlohmann::json& answer) {
    std::vector<std::string> granted;
    const auto* data = member(answer, "data");
    if (!data || !data->is_array()) return granted;
    for (const auto& entry : *data) {
        // A permission the person declined is also listed, with another status, and must not
        // count.
        if (text_of(member(entry, "status")) != "granted") continue;
        const auto* permission = member(entry, "permission");
        if (permission && permission->is_string()) granted.push_back(permission->get<std::string>());
    }
    return granted;
}

std::vector<PublishAccount> pages_in(const nlohmann::json& answer, const std::vector<std::string>& scopes,
                                     std::string_view user_token, std::string_view app_id) {
    std::vector<PublishAccount> pages;
    const auto* data = member(answer, "data");
    if (!data || !data->is_array()) return pages;
    for (const auto& entry : *data) {
        const auto* tasks = member(entry, "tasks");
        // Listing a Page does not mean the person may post to it. Elements that are not text
        // compare unequal, so a malformed list simply yields no match.
        const bool creates = tasks && tasks->is_array() &&
                             std::ranges::any_of(*tasks, [](const auto& task) { return task == "CREATE_CONTENT"; });
        const auto* id = member(entry, "id");
        const auto id_text = text_of(id);
        // The id stays text, so 32 digits cannot overflow a number. It becomes part of the account
        // id, e.g. "123" gives "facebook:123", which merge_accounts matches on.
        const bool good_id =
            id && id->is_string() && !id_text.empty() && id_text.size() <= kMaxPageIdDigits && all_digits(id_text);
        const auto page_token = text_of(member(entry, "access_token"));
        // One unusable entry is skipped and the others still count; without a Page token there
        // would be nothing to post with.
        if (!creates || !good_id || page_token.empty()) continue;
        const auto* name = member(entry, "name");
        pages.push_back(PublishAccount{
            .id = "facebook:" + std::string(id_text),
            .target = "facebook",
            .external_id = std::string(id_text),
            .name = name && name->is_string() ? first_chars(name->get_ref<const std::string&>(), kMaxNameChars)
                                              : std::string("Facebook Page"),
            .avatar_url = std::nullopt,
            .scopes = scopes,
            .refresh_token = facebook_grant_json({.user_token = std::string(user_token),
                                                  .page_token = std::string(page_token),
                                                  .app_id = std::string(app_id)}),
        });
    }
    return pages;
}

std::optional<std::string> next_cursor(const nlohmann::json& answer) {
    const auto* paging = member(answer, "paging");
    if (!paging) return std::nullopt;
    const auto* next = member(*paging, "next");
    const auto* cursors = member(*paging, "cursors");
    const auto* after = cursors ? member(*cursors, "after") : nullptr;
    // Both are needed: the last page can still carry an "after" cursor but has no "next". The
    // "next" URL itself is not followed; the caller builds its own from graph_origin and the
    // cursor.
    if (!next || !next->is_string() || !after || !after->is_string()) return std::nullopt;
    return after->get<std::string>();
}

std::expected<std::vector<PublishAccount>, CommandFailure> facebook_discover_pages(const FacebookLogin& login,
                                                                                   std::string_view user_token,
                                                                                   std::string_view app_id,
                                                                                   const std::atomic<bool>& cancel) {
    const auto base = fmt::format("{}/{}", login.graph_origin, kGraphVersion);
    auto permissions = VX_TRY(read_graph_answer(login, graph_get(base + "/me/permissions", user_token)));
    const auto scopes = granted_permissions(permissions);
    // Checked before the Page list is asked for, so a missing permission gives its own text and
    // not a short or empty list.
    for (const auto needed : kRequiredPermissions) {
        if (std::ranges::find(scopes, needed) == scopes.end()) {
            return std::unexpected(
                invalid("Allow Page listing, Page content reading and Page posting in Facebook, then connect again."));
        }
    }
    std::vector<PublishAccount> accounts;
    std::optional<std::string> cursor;
    for (int requests = 0; requests < kMaxPageListRequests; ++requests) {
        // A cancel raised during a request is seen only before the next one. Accounts found so far
        // are then dropped.
        if (cancel.load(std::memory_order_acquire)) return std::unexpected(invalid(kCancelled));
        auto address = url::parse(base + "/me/accounts");
        if (!address) return std::unexpected(invalid("Facebook Page discovery could not start."));
        address->append_query_pair("fields", "id,name,tasks,access_token");
        address->append_query_pair("limit", "100");
        if (cursor) address->append_query_pair("after", *cursor);
        auto answer = VX_TRY(read_graph_answer(login, graph_get(address->href(), user_token)));
        auto found = pages_in(answer, scopes, user_token, app_id);
        accounts.insert(accounts.end(), std::make_move_iterator(found.begin()), std::make_move_iterator(found.end()));
        cursor = next_cursor(answer);
        // Without a next cursor the list is complete. After the fifth request the loop ends anyway
        // and the accounts found are returned as a success.
        if (!cursor) break;
    }
    return accounts;
}

bool is_facebook_app_id(std::string_view app_id) {
    return app_id.size() >= 5 && app_id.size() <= 32 && all_digits(app_id);
}

std::vector<std::string> saved_user_tokens(const nlohmann::json& secrets, std::string_view app_id) {
    std::vector<std::string> tokens;
    const auto* credentials = member(secrets, "credentials");
    const auto* facebook = credentials ? member(*credentials, "facebook") : nullptr;
    const auto* saved_app = facebook ? member(*facebook, "appId") : nullptr;
    // The app id saved with the credentials must be the one asked for; otherwise no grant is
    // looked at, even one that names the right app.
    if (!saved_app || !saved_app->is_string() || saved_app->get_ref<const std::string&>() != app_id) return tokens;
    const auto* refresh = member(secrets, "refresh");
    if (!refresh || !refresh->is_object()) return tokens;
    // nlohmann's object keeps its members in ascending byte order of their names.
    for (const auto& [name, value] : refresh->items()) {
        if (tokens.size() == kMaxSavedLogins) break;
        if (name.size() < 9 || !name.starts_with("facebook:") || !value.is_string()) continue;
        const auto grant = read_facebook_grant(value.get_ref<const std::string&>());
        if (!grant || grant->app_id != app_id || grant->user_token.empty()) continue;
        // pages_in puts the same user token into the grant of each Page it finds, so ten Pages of
        // one sign-in leave ten grants but need a single discovery.
        if (std::ranges::find(tokens, grant->user_token) != tokens.end()) continue;
        tokens.push_back(grant->user_token);
    }
    return tokens;
}

void merge_accounts(std::vector<PublishAccount>& into, const std::vector<PublishAccount>& more) {
    for (const auto& account : more) {
        auto same = std::ranges::find(into, account.id, &PublishAccount::id);
        // Replacing in place keeps the position of a Page already listed while the newer name,
        // scopes and grant win.
        if (same != into.end()) {
            *same = account;
        } else {
            into.push_back(account);
        }
    }
}

namespace {

Outcome known_pages(Invocation& in) {
    const auto app_id = in.text("appId");
    const auto none = [] { return Answer(Json::array()); };
    if (!is_facebook_app_id(app_id)) return none();
    const auto secrets = read_store_json(in.app(), kSecretsKey);
    if (!secrets) return none();
    const auto tokens = saved_user_tokens(*secrets, app_id);
    if (tokens.empty()) return none();
    auto login = VX_TRY(facebook_login_client(in.app()));
    const std::atomic<bool> never_cancelled{false};
    std::vector<PublishAccount> accounts;
    for (const auto& token : tokens) {
        // A failed discovery costs only its own token: the remaining ones are still tried, and if
        // all fail the answer is an empty list.
        auto found = facebook_discover_pages(login, token, app_id, never_cancelled);
        if (!found) {
            log::get(kFacebookLoginLogTarget)->info("publish: a saved Facebook login was refused; skipped");
            continue;
        }
        merge_accounts(accounts, *found);
    }
    return Answer(Json::parse(write_publish_accounts(accounts)));
}

}  // namespace

void bind_facebook_pages_commands(App& app) { app.commands().bind("facebook_known_pages", known_pages); }

}  // namespace vx::publish
