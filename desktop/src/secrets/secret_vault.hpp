#pragma once
// Where the settings store keeps its secret entries: one text (a JSON object of every secret entry)
// held outside the store folder. The store sees only this interface.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace vx::secrets {

class SecretVault {
public:
    virtual ~SecretVault() = default;
    // The stored text, nothing when no secrets are stored, or a failure text.
    virtual std::expected<std::optional<std::string>, std::string> load() = 0;
    // Replaces whatever the vault held with the text.
    virtual std::expected<void, std::string> save(std::string_view text) = 0;
    // Removes everything the vault holds.
    virtual std::expected<void, std::string> remove() = 0;
};

}  // namespace vx::secrets
