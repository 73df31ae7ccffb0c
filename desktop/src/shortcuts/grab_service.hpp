#pragma once
// The global-shortcut service of the running program: accelerator texts in the hotkey layer's syntax,
// registrations as key grabs on the X root window.
#include <memory>

#include <asio/thread_pool.hpp>

#include "desktop/src/shortcuts/service.hpp"
#include "platform/hotkeys/hotkeys.hpp"

namespace vx::shortcuts {

// With no display every registration fails with the grabber's reason; parsing still works. Handlers
// run on `pool`, one at a time in the order the keys came, so no main loop is needed to hear a key;
// the pool must outlive the service's `release_all`, after which no handler is started.
std::shared_ptr<ShortcutService> grab_service(asio::thread_pool& pool);

}  // namespace vx::shortcuts
