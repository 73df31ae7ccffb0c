#pragma once
// The drawing layers' two commands: a stroke begins, a stroke is finished.
#include "desktop/src/core/app.hpp"

namespace vx::ink {

void bind_ink_commands(App& app);

}  // namespace vx::ink
