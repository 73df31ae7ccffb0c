// The Secret Service through libsecret. Every call is synchronous on the caller's thread.
#include <libsecret/secret.h>

#include <fmt/format.h>

#include "common/identity/identity.hpp"
#include "platform/secret/secret.hpp"

namespace vx::platform::secret {
namespace {

const SecretSchema* credential_schema() {
    static const std::string name = std::string(identity::kIdentifier) + ".Credential";
    static const SecretSchema schema = {
        name.c_str(),
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
    };
    return &schema;
}

struct GObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// Owns a GError and yields its message.
class Error {
public:
    ~Error() {
        if (error_) g_error_free(error_);
    }
    GError** out() { return &error_; }
    explicit operator bool() const { return error_ != nullptr; }
    std::string message() const { return error_ ? error_->message : "unknown error"; }

private:
    GError* error_ = nullptr;
};

std::unique_ptr<GHashTable, HashTableUnref> attributes_for(const std::string& target) {
    std::unique_ptr<GHashTable, HashTableUnref> table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    return table;
}

class SecretServiceKeyring final : public Keyring {
public:
    explicit SecretServiceKeyring(SecretService* service) : service_(service) {}

    std::expected<std::optional<std::string>, std::string> read(std::string_view target) override {
        const std::string name(target);
        auto attributes = attributes_for(name);
        Error error;
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_service_lookup_sync(service_.get(), credential_schema(), attributes.get(), nullptr, error.out()));
        if (error) return std::unexpected(fmt::format("reading {}: {}", name, error.message()));
        if (!value) return std::nullopt;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        return std::string(bytes, length);
    }

    std::expected<void, std::string> write(std::string_view target, std::string_view bytes) override {
        const std::string name(target);
        auto attributes = attributes_for(name);
        std::unique_ptr<SecretValue, ValueUnref> value(
            secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "application/octet-stream"));
        const std::string label = fmt::format("Vestrolux secrets ({})", name);
        Error error;
        const gboolean stored = secret_service_store_sync(service_.get(), credential_schema(), attributes.get(),
                                                          SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                                          error.out());
        if (!stored || error) return std::unexpected(fmt::format("writing {}: {}", name, error.message()));
        return {};
    }

    std::expected<void, std::string> remove(std::string_view target) override {
        const std::string name(target);
        auto attributes = attributes_for(name);
        Error error;
        secret_service_clear_sync(service_.get(), credential_schema(), attributes.get(), nullptr, error.out());
        if (error) return std::unexpected(fmt::format("deleting {}: {}", name, error.message()));
        return {};
    }

private:
    std::unique_ptr<SecretService, GObjectUnref> service_;
};

}  // namespace

std::expected<std::shared_ptr<Keyring>, std::string> connect_secret_service() {
    Error error;
    std::unique_ptr<SecretService, GObjectUnref> service(
        secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service) return std::unexpected(fmt::format("no Secret Service: {}", error.message()));
    // Unlocking or creating a collection would prompt; a keyring that needs either is not used.
    Error alias_error;
    std::unique_ptr<SecretCollection, GObjectUnref> collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, alias_error.out()));
    if (!collection) {
        return std::unexpected(alias_error ? fmt::format("no default keyring: {}", alias_error.message())
                                           : std::string("no default keyring"));
    }
    if (secret_collection_get_locked(collection.get())) return std::unexpected(std::string("the default keyring is locked"));
    return std::make_shared<SecretServiceKeyring>(service.release());
}

}  // namespace vx::platform::secret
