#pragma once
// The publishing engine's one window on the person's accounts and their secrets. The program holds
// no client id, secret or app id of its own: the pages keep the person's own OAuth clients, refresh
// tokens and Facebook grants in the settings store, and every call here reads them anew, so a change
// the pages make counts at the next call. No operation fails towards its caller.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace vx {
class App;
}

namespace vx::publish {

inline constexpr std::string_view kSecretsKey = "vestrolux_publish_secrets";
inline constexpr std::string_view kAccountsKey = "vestrolux_publish_accounts";
inline constexpr std::string_view kCommandsLogTarget = "vestrolux_lib::publish::commands";

struct AccountCredentials {
    std::string client_id;
    std::string client_secret;
    std::string refresh_token;
};

struct FacebookGrant {
    std::string user_token;
    std::string page_token;
    std::string app_id;
};

// `{userToken, pageToken, appId}`, all three strings; else the reason it is not one (no quote of the
// text, which holds tokens).
std::expected<FacebookGrant, std::string> read_facebook_grant(std::string_view text);

class PublishAccounts {
public:
    virtual ~PublishAccounts() = default;
    // The account's platform client and refresh token, or nothing when any is missing or mistyped.
    virtual std::optional<AccountCredentials> client_credentials(std::string_view account_id) = 0;
    // A Page's grant made with the Facebook app now configured, or nothing.
    virtual std::optional<FacebookGrant> facebook_grant(std::string_view account_id) = 0;
    // Sets `needsReconnect` on the account's entry in the accounts list, so the pages ask for a new
    // sign-in. Writes nothing when it is already set or the account is not listed.
    virtual void mark_needs_reconnect(std::string_view account_id) = 0;
};

// The pure readers behind the store implementation, over the secrets object.
std::optional<AccountCredentials> credentials_in(const nlohmann::json& secrets, std::string_view account_id);
std::optional<FacebookGrant> facebook_grant_in(const nlohmann::json& secrets, std::string_view account_id);
// The accounts list with the account marked, or nothing when nothing is to be written.
// Members keep their order: the pages own them.
std::optional<nlohmann::ordered_json> marked_for_reconnect(const nlohmann::ordered_json& accounts,
                                                           std::string_view account_id);

// The implementation over the application's settings store.
std::shared_ptr<PublishAccounts> make_store_accounts(App& app);

}  // namespace vx::publish
