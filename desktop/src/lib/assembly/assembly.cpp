#include "lib/assembly/assembly.hpp"

#include "store/commands.hpp"

namespace vx {

void register_states(App&) {}

void bind_commands(App& app) {
    store::bind_store_commands(app);
}

}  // namespace vx
