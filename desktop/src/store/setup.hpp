#pragma once
// The store's steps in the program's set-up and exit sequences.
#include "lib/app.hpp"

namespace vx::store {

// Opens the store in `<roaming>/store` with the credential vault and registers it as `Store`.
Result<void> setup_store(App& app);

// At exit: `close_store` on the registered store; nothing when there is none.
void close_registered_store(App& app);

}  // namespace vx::store
