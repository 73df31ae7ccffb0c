#pragma once
// The command that mends a fragmented recording in the captures folder.
#include "desktop/src/core/app.hpp"

namespace vx::fmp4 {

void bind_fmp4_commands(App& app);

}  // namespace vx::fmp4
