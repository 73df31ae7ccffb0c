#pragma once
// The store's steps in the program's set-up and exit sequences.
#include <filesystem>
#include <functional>
#include <memory>

#include "desktop/src/core/app.hpp"
#include "desktop/src/secrets/secret_vault.hpp"

namespace vx::store {

using VaultFactory = std::function<std::shared_ptr<secrets::SecretVault>(const std::filesystem::path& store_folder)>;

// Opens the store in `<roaming>/store` with the vault made for that folder and registers it as `Store`.
Result<void> setup_store(App& app, const VaultFactory& make_vault);

// At exit: `close_store` on the registered store; nothing when there is none.
void close_registered_store(App& app);

}  // namespace vx::store
