#pragma once
#include "desktop/src/core/app.hpp"

namespace vx::edits {

// Opens `edits.sqlite` in the data folder, moves the legacy edits out of the registered `Store`, and
// registers the connection as `EditsDb`. Fails when the database cannot be opened.
Result<void> setup_edits(App& app);

}  // namespace vx::edits
