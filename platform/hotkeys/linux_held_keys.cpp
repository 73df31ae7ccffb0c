/*
 * Answers whether a modifier key is physically down by asking the X server for its whole key state
 * at the moment of the call. Nothing is grabbed and no events are read, so no earlier call
 * matters. `open_held_keys` hands its connection to the one object that uses it, and a mutex keeps
 * two polls off that connection at once.
 */
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <array>
#include <mutex>

#include "platform/hotkeys/held_keys.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::hotkeys {
namespace {

constexpr std::array<KeySym, 9> kModifiers = {XK_Shift_L, XK_Shift_R, XK_Control_L, XK_Control_R,       XK_Alt_L,
                                              XK_Alt_R,   XK_Super_L, XK_Super_R,   XK_ISO_Level3_Shift};

class X11HeldKeys final : public HeldKeys {
public:
    explicit X11HeldKeys(x11::Connection connection) : connection_(std::move(connection)) {}

    bool modifier_down() override {
        std::lock_guard lock(mutex_);
        Display* display = connection_.get();
        std::array<char, 32> keys{};
        XQueryKeymap(display, keys.data());
        // Keycodes are looked up at every poll: a keymap changed while the key is held still counts.
        for (KeySym sym : kModifiers) {
            // The key state has one bit per keycode: code 50 is byte 6, bit 2. Code 0 means this
            // keyboard lacks the keysym, so it is passed over.
            const KeyCode code = XKeysymToKeycode(display, sym);
            if (code != 0 && (keys[code / 8] & (1 << (code % 8))) != 0) return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    x11::Connection connection_;
};

}  // namespace

std::expected<std::unique_ptr<HeldKeys>, std::string> open_held_keys(const char* display_name) {
    auto connection = x11::open_connection(display_name);
    if (!connection) return std::unexpected(std::string("no X display could be opened"));
    return std::make_unique<X11HeldKeys>(std::move(connection));
}

}  // namespace vx::platform::hotkeys
