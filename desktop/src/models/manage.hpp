#pragma once
// Model status, removal and the start-up clean-up of a runtime left without models.
#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/models/models.hpp"

namespace vx::models {

// {"speech": {kept, bytes, onDisk}, "subject": {…}, "onDisk": n}, from file sizes alone.
Json collect_models_status(const Models& models);
// Deletes every manifest file unless a model job or download runs (`busy`); a shared file the system
// refuses to delete stays with an info line.
Result<void> remove_bundle(Models& models);
// Start-up: shared files without any model file are what a removal had to leave; they go now.
void remove_leftover_runtime(Models& models);

}  // namespace vx::models
