#pragma once
#include "desktop/src/core/app.hpp"

namespace vx::edits {

// `edits_ids`, `edits_get`, `edits_put`, `edits_delete`.
void bind_edits_commands(App& app);

// Sends `edits://changed` with the kind word and the ids; nothing for an empty list.
void emit_edits_changed(App& app, std::string_view kind, const std::vector<std::string>& ids);

}  // namespace vx::edits
