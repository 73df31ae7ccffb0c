#pragma once
// Publishing as the program holds it: made ready once at start (the folder, the database and its
// repair, the targets, the account access, the HTTP client and the engine) and registered as the
// managed state `PublishState` that every publish command and two window hooks use.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/result/result.hpp"
#include "desktop/src/publish/accounts.hpp"  // kCommandsLogTarget
#include "desktop/src/publish/engine.hpp"
#include "desktop/src/publish/test_options.hpp"

namespace vx {
class App;
}

namespace vx::publish {

struct PublishState {
    std::shared_ptr<PublishEngine> engine;
    // A render for publishing runs in the studio: its window may not simply close.
    std::atomic<bool> rendering{false};
};

// Registers `PublishState` (and the tray's uploads seam); fails when the folder, the database or the
// client cannot be made ready. Test options are read from a registered `PublishTestOptions`.
Result<void> setup_publishing(App& app);

// At exit, first: aborts the transfer in flight and joins the engine thread.
void stop_publishing(App& app);

// A close request of the studio while it renders for publishing: keeps the window and tells it.
// Answers whether the close is held.
bool hold_studio_close(App& app, std::string_view label);
// The studio's page starts loading: whatever it rendered is gone.
void studio_page_loading(App& app, std::string_view label);

}  // namespace vx::publish
