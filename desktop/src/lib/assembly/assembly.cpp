#include "lib/assembly/assembly.hpp"

namespace vx {

void register_states(App&) {}

void bind_commands(App&) {}

}  // namespace vx
