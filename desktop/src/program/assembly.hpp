#pragma once
// Puts the program together over the core: which managed states exist before set-up, and which
// module binds the body of each command.
#include "desktop/src/core/app.hpp"

namespace vx::program {

// Registers the managed states that exist before the set-up sequence, in their fixed order.
void register_states(App& app);

// Binds the body of every built command to the dispatch.
void bind_commands(App& app);

}  // namespace vx::program
