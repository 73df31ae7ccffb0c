#pragma once
// Global shortcuts: key grabs on the X root window, on a connection of our own.
//
// Threads: `grab`, `ungrab` and `ungrab_all` run on the caller's thread under the grabber's own mutex
// and wait only for the X server, never for the main thread. Key events are read by the grabber's own
// thread ("hotkeys"), which needs no main loop; handlers run on it, without the mutex held, so a handler
// that takes long holds up the keys after it.
#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/hotkeys/combo.hpp"

namespace vx::platform::hotkeys {

// true on the press, false on the release. Auto-repeat gives one press and one release.
using KeyHandler = std::function<void(bool pressed)>;

class KeyGrabber {
public:
    // `display_name` null: $DISPLAY. The failure text when no display can be opened.
    static std::expected<std::unique_ptr<KeyGrabber>, std::string> open(const char* display_name = nullptr);
    virtual ~KeyGrabber() = default;

    // Grabs the combination also with CapsLock and NumLock on. Fails, leaving nothing grabbed, when
    // another client holds any variant ("another client holds it"), when this grabber already holds
    // it, or when the keyboard has no key for it.
    virtual std::expected<void, std::string> grab(const Combo& combo, KeyHandler handler) = 0;
    virtual std::expected<void, std::string> ungrab(const Combo& combo) = 0;
    virtual bool is_grabbed(const Combo& combo) const = 0;
    // Every grab released and the server told before it returns (a restart in place follows).
    virtual void ungrab_all() = 0;
    // Ends the thread that reads key events; no handler runs once it has returned. Grabs still work,
    // their keys just reach nobody. Not from a handler.
    virtual void stop_delivery() = 0;
};

}  // namespace vx::platform::hotkeys
