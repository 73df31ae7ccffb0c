// The Secret Service through libsecret. Every call is synchronous on the caller's thread.
#include <libsecret/secret.h>

#include <fmt/format.h>

#include "common/identity/identity.hpp"
#include "platform/glib/glib.hpp"
#include "platform/secret/secret.hpp"

namespace vx::platform::secret {
namespace {

const SecretSchema* credential_schema() {
    // The schema keeps a bare pointer to this text, so the string is static too and is built
    // before it. The name is stored with each secret and matched on lookup, so changing it hides
    // the secrets saved earlier.
    static const std::string name = std::string(identity::kIdentifier) + ".Credential";
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

using Value = glib::Owned<SecretValue, secret_value_unref>;

// The table borrows both key and value and frees neither. The string passed in must outlive the
// table, which is why the callers keep a named copy and do not pass a temporary.
glib::HashTable attributes_for(const std::string& target) {
    glib::HashTable table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    return table;
}

class SecretServiceKeyring final : public Keyring {
public:
    explicit SecretServiceKeyring(glib::Object<SecretService> service) : service_(std::move(service)) {}

    // Tells three outcomes apart: an error, an empty optional when nothing is stored under the
    // target, and the bytes.
    std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
        const std::string name(target);
        auto attributes = attributes_for(name);
        glib::Error error;
        Value value(secret_service_lookup_sync(service_.get(), credential_schema(), attributes.get(), nullptr,
                                               glib::out(error)));
        // The lookup returns null both on failure and when nothing matches, so the error has to be
        // tested before the value.
        if (error) return std::unexpected(fmt::format("reading {}: {}", name, glib::message(error)));
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        // The length is passed on explicitly, so secrets with zero bytes inside come back whole.
        return std::string(bytes, length);
    }

    std::expected<void, std::string> write(std::string_view target, std::string_view bytes) override {
        const std::string name(target);
        auto attributes = attributes_for(name);
        Value value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
        const std::string label = fmt::format("Vestrolux secrets ({})", name);
        glib::Error error;
        // An item in the default collection with the same attributes is updated, so writing a
        // target twice leaves one secret.
        const gboolean stored =
            secret_service_store_sync(service_.get(), credential_schema(), attributes.get(), SECRET_COLLECTION_DEFAULT,
                                      label.c_str(), value.get(), nullptr, glib::out(error));
        if (!stored || error) return std::unexpected(fmt::format("writing {}: {}", name, glib::message(error)));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view target) override {
        const std::string name(target);
        auto attributes = attributes_for(name);
        glib::Error error;
        // The return value is ignored on purpose: it is also false when nothing matched, and
        // removing an absent secret counts as success. Failure shows in the error alone.
        secret_service_clear_sync(service_.get(), credential_schema(), attributes.get(), nullptr, glib::out(error));
        if (error) return std::unexpected(fmt::format("deleting {}: {}", name, glib::message(error)));
        return {};
    }

private:
    glib::Object<SecretService> service_;
};

}  // namespace

// Hands out a keyring only if the service answers and its default collection exists and is
// unlocked; otherwise the text says which of these failed.
std::expected<std::shared_ptr<Keyring>, std::string> connect_secret_service() {
    glib::Error error;
    // Opening the session here brings a failure to light now and not at the first read or write.
    glib::Object<SecretService> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, glib::out(error)));
    if (!service) return std::unexpected(fmt::format("no Secret Service: {}", glib::message(error)));
    // Unlocking or creating a collection would prompt; a keyring that needs either is not used.
    glib::Error alias_error;
    glib::Object<SecretCollection> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, glib::out(alias_error)));
    if (!collection) {
        // No collection without an error means that the default alias points to nothing.
        return std::unexpected(alias_error ? fmt::format("no default keyring: {}", glib::message(alias_error))
                                           : std::string("no default keyring"));
    }
    // The lock is looked at once, on connecting; the keyring does not check it again before its
    // calls.
    if (secret_collection_get_locked(collection.get()))
        return std::unexpected(std::string("the default keyring is locked"));
    return std::make_shared<SecretServiceKeyring>(std::move(service));
}

}  // namespace vx::platform::secret
