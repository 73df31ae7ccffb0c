#include "lib/assembly/assembly.hpp"

#include "edits/commands.hpp"
#include "store/commands.hpp"

namespace vx {

void register_states(App&) {}

void bind_commands(App& app) {
    store::bind_store_commands(app);
    edits::bind_edits_commands(app);
}

}  // namespace vx
