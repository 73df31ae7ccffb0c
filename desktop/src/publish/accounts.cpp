/*
 * Looks up an account's client, token or grant in one JSON object of the settings store, and flags
 * an account in a second stored list when its sign-in must be renewed. The store-backed class only
 * fetches or updates the stored values; the free functions do the picking on plain JSON and touch
 * no store, so the rules on shape sit there. An account id is a platform name, a colon and a rest:
 * the part before the colon selects the client, the whole id selects the token. A lookup that
 * meets a missing or mistyped member yields nothing and does not say which one it was.
 */
#include "desktop/src/publish/accounts.hpp"

#include <algorithm>
#include <set>

#include "common/log/log.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/publish/store_json.hpp"
#include "desktop/src/store/store.hpp"

namespace vx::publish {
namespace {

using nlohmann::json;

// The member `name` of `object` when it is a string.
const std::string* string_member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(name));
    // The pointer leads into `object` itself, so it holds only while that JSON value lives
    // unchanged.
    return it != object.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
}

const json* object_member(const json& object, std::string_view name) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(std::string(name));
    return it != object.end() && it->is_object() ? &*it : nullptr;
}

// "facebook:12" gives "facebook". Without a colon `find` answers npos and the whole id comes back.
std::string_view platform_of(std::string_view account_id) { return account_id.substr(0, account_id.find(':')); }

// Holds a reference to the app and nothing else, so it must not outlive the app.
class StoreAccounts final : public PublishAccounts {
public:
    explicit StoreAccounts(App& app) : app_(app) {}

    std::optional<AccountCredentials> client_credentials(std::string_view account_id) override {
        auto secrets = read_store_json(app_, kSecretsKey);
        return secrets ? credentials_in(*secrets, account_id) : std::nullopt;
    }

    std::optional<FacebookGrant> facebook_grant(std::string_view account_id) override {
        auto secrets = read_store_json(app_, kSecretsKey);
        return secrets ? facebook_grant_in(*secrets, account_id) : std::nullopt;
    }

    void mark_needs_reconnect(std::string_view account_id) override {
        auto store = app_.states().find<store::Store>();
        if (!store) return;
        // Read, mark and write back under the store's lock, so a list the pages write meanwhile is
        // never replaced by one made from the older list.
        auto updated = store::store_update_value(
            app_, *store, kAccountsKey, [&](std::optional<std::string_view> raw) -> std::optional<std::string> {
                if (!raw) return std::nullopt;
                // Parsing without exceptions turns unreadable text into a discarded value, which
                // is no array, so such a list is left as it stands.
                auto marked = marked_for_reconnect(nlohmann::ordered_json::parse(*raw, nullptr, false), account_id);
                if (!marked) return std::nullopt;
                // Compact output. The replace handler substitutes invalid UTF-8, where the default
                // one would throw inside the update.
                return marked->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            });
        if (!updated)
            log::get(kCommandsLogTarget)
                ->error("publish: could not mark {} for reconnecting: {}", account_id, updated.error().message);
    }

private:
    App& app_;
};

}  // namespace

// Takes two forms: an object with the three names, or an array of three strings in the order user,
// page, app.
std::expected<FacebookGrant, std::string> read_facebook_grant(std::string_view text) {
    // A parsed object keeps one of two members with the same name: count them while parsing.
    std::set<std::string> names;
    bool repeated = false;
    const json::parser_callback_t note_names = [&](int depth, json::parse_event_t event, json& parsed) {
        // Depth 1 means the keys of the outermost object; a name repeated deeper down does not
        // count.
        if (event == json::parse_event_t::key && depth == 1 && !names.insert(parsed.get<std::string>()).second)
            repeated = true;
        // True keeps the parsed value; the callback only watches and filters nothing.
        return true;
    };
    const auto grant = json::parse(text, note_names, false);
    if (repeated) return std::unexpected("the grant names a field twice");
    if (grant.is_array()) {
        if (grant.size() != 3 || !std::ranges::all_of(grant, [](const json& item) { return item.is_string(); }))
            return std::unexpected("the grant is not three texts");
        return FacebookGrant{grant[0].get<std::string>(), grant[1].get<std::string>(), grant[2].get<std::string>()};
    }
    // Malformed text ends here too, since the discarded value is neither array nor object.
    if (!grant.is_object()) return std::unexpected("the grant is not a JSON object");
    const auto* user = string_member(grant, "userToken");
    const auto* page = string_member(grant, "pageToken");
    const auto* app = string_member(grant, "appId");
    if (!user || !page || !app) return std::unexpected("the grant lacks userToken, pageToken or appId as text");
    return FacebookGrant{*user, *page, *app};
}

// For "youtube:a" the client comes from `credentials.youtube` and the token from
// `refresh["youtube:a"]`. All three strings must be there, though an empty one counts as present.
std::optional<AccountCredentials> credentials_in(const json& secrets, std::string_view account_id) {
    const json* credentials = object_member(secrets, "credentials");
    const json* entry = credentials ? object_member(*credentials, platform_of(account_id)) : nullptr;
    const json* refresh = object_member(secrets, "refresh");
    if (!entry || !refresh) return std::nullopt;
    const auto* id = string_member(*entry, "clientId");
    const auto* secret = string_member(*entry, "clientSecret");
    const auto* token = string_member(*refresh, account_id);
    if (!id || !secret || !token) return std::nullopt;
    return AccountCredentials{*id, *secret, *token};
}

// The `refresh` entry of a Page is itself JSON text inside a string, hence the second parse. Its
// error text is dropped: the caller learns only that there is no usable grant.
std::optional<FacebookGrant> facebook_grant_in(const json& secrets, std::string_view account_id) {
    const json* refresh = object_member(secrets, "refresh");
    const auto* text = refresh ? string_member(*refresh, account_id) : nullptr;
    if (!text) return std::nullopt;
    auto grant = read_facebook_grant(*text);
    if (!grant || !account_id.starts_with("facebook:")) return std::nullopt;
    // The reader accepts empty strings, so empty tokens are sorted out here.
    if (grant->user_token.empty() || grant->page_token.empty()) return std::nullopt;
    const json* credentials = object_member(secrets, "credentials");
    const json* facebook = credentials ? object_member(*credentials, "facebook") : nullptr;
    const auto* app_id = facebook ? string_member(*facebook, "appId") : nullptr;
    // A grant made with another app than the one now configured is never used.
    if (!app_id || *app_id != grant->app_id) return std::nullopt;
    return std::move(*grant);
}

// Works on a copy and stops at the first entry with this id. A `needsReconnect` that is already
// true means nothing to write; one that is false or not a boolean is overwritten.
std::optional<nlohmann::ordered_json> marked_for_reconnect(const nlohmann::ordered_json& accounts,
                                                           std::string_view account_id) {
    if (!accounts.is_array()) return std::nullopt;
    nlohmann::ordered_json marked = accounts;
    for (auto& element : marked) {
        if (!element.is_object()) continue;
        auto id = element.find("id");
        if (id == element.end() || !id->is_string() || id->get_ref<const std::string&>() != account_id) continue;
        if (auto flag = element.find("needsReconnect");
            flag != element.end() && flag->is_boolean() && flag->get<bool>())
            return std::nullopt;
        // A new key goes to the end of an ordered object, so the members before it keep their
        // places.
        element["needsReconnect"] = true;
        return marked;
    }
    return std::nullopt;
}

std::shared_ptr<PublishAccounts> make_store_accounts(App& app) { return std::make_shared<StoreAccounts>(app); }

}  // namespace vx::publish
