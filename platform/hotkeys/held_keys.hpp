#pragma once
// Whether a modifier key is down right now, read from the server's key state (no grab, no hook): a
// shortcut held to draw is still held while any modifier is. A release the grab never reported is
// noticed by polling this.
//
// Threads: `modifier_down` may be called from any thread; the reader's own connection is used under
// its own mutex.
#include <expected>
#include <memory>
#include <string>

namespace vx::platform::hotkeys {

class HeldKeys {
public:
    virtual ~HeldKeys() = default;
    // Shift, Control, Alt, AltGr (ISO_Level3_Shift) or Super, left or right.
    virtual bool modifier_down() = 0;
};

// `display_name` null: $DISPLAY. The failure text when no display can be opened.
std::expected<std::unique_ptr<HeldKeys>, std::string> open_held_keys(const char* display_name = nullptr);

}  // namespace vx::platform::hotkeys
