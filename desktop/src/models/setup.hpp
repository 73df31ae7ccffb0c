#pragma once
// The models' place in the program: set-up, commands and exit.
#include <memory>

#include "desktop/src/core/app.hpp"
#include "desktop/src/models/models.hpp"

namespace vx::models {

// The server the models come from: the product's, unless the build names none (its host is under the
// reserved ".invalid" domain, which never resolves); then empty, and each file comes from where it was
// published.
std::string_view model_server(std::string_view product_server);

// The models folder's leftover .part files swept, the manifest read (the built-in one, or a test
// program's), the remote built. A manifest that cannot be read stops the start.
Result<std::shared_ptr<Models>> open_models(App& app);
// `open_models`, the clean-up of a runtime left without models, and the `Models` state registered.
Result<void> setup_models(App& app);
// Exit: every model download stopped and joined, its .part deleted.
void stop_model_downloads(App& app);
void bind_models_commands(App& app);

}  // namespace vx::models
