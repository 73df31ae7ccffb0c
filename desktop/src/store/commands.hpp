#pragma once
#include "desktop/src/core/app.hpp"

namespace vx::store {

// `store_get`, `store_set`, `store_remove`, `store_clear`, `store_bytes_in_use`.
void bind_store_commands(App& app);

}  // namespace vx::store
