#include "lib/assembly/assembly.hpp"

#include "appearance/system_accent.hpp"

namespace vx {

void register_states(App& app) {
    appearance::register_appearance_states(app);
}

void bind_commands(App&) {}

}  // namespace vx
