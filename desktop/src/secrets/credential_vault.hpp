#pragma once
// The settings store's secrets in the user's keyring: one head secret naming the current generation
// and its digest, and up to 16 part secrets of at most 2560 bytes. A generation is written whole
// before the head points to it, so an interrupted save leaves the previous secrets readable.
#include <cstdint>
#include <filesystem>
#include <memory>

#include "desktop/src/secrets/secret_vault.hpp"
#include "platform/secret/secret.hpp"

namespace vx::secrets {

inline constexpr std::size_t kPartBytes = 2560;
inline constexpr std::size_t kMaxParts = 16;

struct Head {
    std::uint64_t parts = 0;
    std::uint32_t gen = 0;
    std::string sha256;
};

std::expected<Head, std::string> parse_head(std::string_view bytes);
std::string head_text(const Head& head);

class CredentialVault final : public SecretVault {
public:
    CredentialVault(std::string service, std::shared_ptr<platform::secret::Keyring> keyring)
        : service_(std::move(service)), keyring_(std::move(keyring)) {}

    std::expected<std::optional<std::string>, std::string> load() override { return vault_load(); }
    std::expected<void, std::string> save(std::string_view text) override { return vault_save(text); }
    std::expected<void, std::string> remove() override { return vault_delete(); }

    std::expected<std::optional<std::string>, std::string> vault_load();
    std::expected<void, std::string> vault_save(std::string_view text);
    std::expected<void, std::string> vault_delete();

    const std::string& service() const { return service_; }
    std::string part_target(std::uint32_t gen, std::uint64_t index) const;

private:
    std::expected<std::optional<std::string>, std::string> read_credential(const std::string& target);
    std::expected<void, std::string> write_credential(const std::string& target, std::string_view bytes);
    std::expected<void, std::string> delete_credential(const std::string& target);
    std::expected<std::optional<Head>, std::string> read_head();

    std::string service_;
    std::shared_ptr<platform::secret::Keyring> keyring_;
};

// A vault for a run without a usable keyring: loading fails with the reason, so the store keeps its
// secrets in memory.
class UnreachableVault final : public SecretVault {
public:
    explicit UnreachableVault(std::string reason) : reason_(std::move(reason)) {}
    std::expected<std::optional<std::string>, std::string> load() override { return std::unexpected(reason_); }
    std::expected<void, std::string> save(std::string_view) override { return std::unexpected(reason_); }
    std::expected<void, std::string> remove() override { return std::unexpected(reason_); }

private:
    std::string reason_;
};

// The service name of the store folder's vault: a fixed prefix, "/", then the folder's path.
std::string vault_service_name(const std::filesystem::path& store_folder);

// The vault for the store folder in the session's keyring, or an unreachable one.
std::shared_ptr<SecretVault> open_credential_vault(const std::filesystem::path& store_folder);

}  // namespace vx::secrets
