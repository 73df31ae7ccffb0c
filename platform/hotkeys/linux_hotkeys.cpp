#include "platform/hotkeys/hotkeys.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <mutex>
#include <stop_token>
#include <vector>

#include "common/fd/unique_fd.hpp"
#include "platform/process/owned_thread.hpp"
#include "platform/process/process.hpp"
#include "platform/x11/x11.hpp"

namespace vx::platform::hotkeys {
namespace {

unsigned x_modifiers(std::uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & kCtrl) mask |= ControlMask;
    if (modifiers & kAlt) mask |= Mod1Mask;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kSuper) mask |= Mod4Mask;
    return mask;
}

class LinuxKeyGrabber final : public KeyGrabber {
public:
    LinuxKeyGrabber(x11::Connection display, UniqueFd wake) : display_(std::move(display)), wake_(std::move(wake)) {
        root_ = DefaultRootWindow(display_.get());
        Bool supported = False;
        // Held keys then repeat as presses alone, which are folded into the first.
        XkbSetDetectableAutoRepeat(display_.get(), True, &supported);
        num_lock_mask_ = find_num_lock_mask();
        XFlush(display_.get());
    }
    // Starts the thread that delivers the presses; the reason when the system would not start one.
    std::expected<void, std::string> start_listening() {
        auto listener = process::OwnedThread::start("hotkeys", [this](const std::stop_token& stop) { listen(stop); });
        if (!listener) return std::unexpected("no thread for the hotkeys: " + listener.error());
        listener_ = std::move(*listener);
        return {};
    }
    ~LinuxKeyGrabber() override {
        stop_delivery();
        ungrab_all();
    }

    std::expected<void, std::string> grab(const Combo& combo, KeyHandler handler) override {
        std::lock_guard lock(mutex_);
        if (grabs_.contains(combo)) return std::unexpected(std::string("already grabbed by this program"));
        KeyCode code = XKeysymToKeycode(display_.get(), combo.keysym);
        if (code == 0) return std::unexpected(std::string("this keyboard has no key for it"));
        for (const auto& [other, held] : grabs_)
            if (held.code == code && other.modifiers == combo.modifiers)
                return std::unexpected(std::string("already grabbed by this program"));
        if (!grab_variants(code, x_modifiers(combo.modifiers)))
            return std::unexpected(std::string("another client holds it"));
        grabs_[combo] = Held{code, std::move(handler), false};
        return {};
    }

    std::expected<void, std::string> ungrab(const Combo& combo) override {
        std::lock_guard lock(mutex_);
        auto found = grabs_.find(combo);
        if (found == grabs_.end()) return std::unexpected(std::string("not grabbed"));
        ungrab_variants(found->second.code, x_modifiers(combo.modifiers));
        XSync(display_.get(), False);
        grabs_.erase(found);
        wake_if_queued();
        return {};
    }

    bool is_grabbed(const Combo& combo) const override {
        std::lock_guard lock(mutex_);
        return grabs_.contains(combo);
    }

    void ungrab_all() override {
        std::lock_guard lock(mutex_);
        for (const auto& [combo, held] : grabs_) ungrab_variants(held.code, x_modifiers(combo.modifiers));
        grabs_.clear();
        XSync(display_.get(), False);
        wake_if_queued();
    }

    void stop_delivery() override {
        if (!listener_.is_running()) return;
        listener_.request_stop();
        listener_.join();
    }

private:
    struct Held {
        KeyCode code;
        KeyHandler handler;
        bool down;
    };
    struct ComboLess {
        bool operator()(const Combo& a, const Combo& b) const {
            return std::pair(a.keysym, a.modifiers) < std::pair(b.keysym, b.modifiers);
        }
    };

    std::array<unsigned, 4> lock_variants() const { return {0u, LockMask, num_lock_mask_, LockMask | num_lock_mask_}; }

    unsigned find_num_lock_mask() {
        unsigned mask = 0;
        KeyCode num_lock = XKeysymToKeycode(display_.get(), XK_Num_Lock);
        x11::ModifierMap map(XGetModifierMapping(display_.get()));
        if (!map) return 0;
        for (int index = 0; index < 8 && num_lock != 0; ++index)
            for (int key = 0; key < map->max_keypermod; ++key)
                if (map->modifiermap[index * map->max_keypermod + key] == num_lock) mask = 1u << index;
        return mask;
    }

    // Under `mutex_`. All four variants or none.
    bool grab_variants(KeyCode code, unsigned mask) {
        // Another client holding the combination answers BadAccess.
        bool refused = false;
        {
            x11::ErrorScope grab(display_.get());
            for (unsigned extra : lock_variants())
                XGrabKey(display_.get(), code, mask | extra, root_, True, GrabModeAsync, GrabModeAsync);
            refused = grab.saw(BadAccess);
        }
        if (refused) {
            ungrab_variants(code, mask);
            XSync(display_.get(), False);
        }
        wake_if_queued();
        return !refused;
    }

    void ungrab_variants(KeyCode code, unsigned mask) {
        for (unsigned extra : lock_variants()) XUngrabKey(display_.get(), code, mask | extra, root_);
    }

    void wake() const {
        const std::uint64_t one = 1;
        [[maybe_unused]] auto written = ::write(wake_.get(), &one, sizeof one);
    }

    // Under `mutex_`: a round trip made on another thread may have read key events into Xlib's queue,
    // where the listener's poll of the socket cannot see them.
    void wake_if_queued() const {
        if (XQLength(display_.get()) > 0) wake();
    }

    // The "hotkeys" thread: one poll over the X connection and the wake counter until a stop is asked.
    void listen(const std::stop_token& stop) {
        std::stop_callback on_stop(stop, [this] { wake(); });
        while (!stop.stop_requested()) {
            std::array<pollfd, 2> waits{{{ConnectionNumber(display_.get()), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
            if (::poll(waits.data(), waits.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stop.stop_requested()) return;
            if (waits[1].revents & POLLIN) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto read = ::read(wake_.get(), &count, sizeof count);
            }
            // A connection the server closed is left alone: Xlib would end the process on its next read.
            if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) return;
            deliver();
        }
    }

    void deliver() {
        std::vector<std::pair<KeyHandler, bool>> calls;
        {
            std::lock_guard lock(mutex_);
            while (XPending(display_.get()) > 0) {
                XEvent event;
                XNextEvent(display_.get(), &event);
                if (event.type == MappingNotify) {
                    remap(event);
                    continue;
                }
                if (event.type != KeyPress && event.type != KeyRelease) continue;
                bool pressed = event.type == KeyPress;
                unsigned state = event.xkey.state & ~(LockMask | num_lock_mask_);
                for (auto& [combo, held] : grabs_) {
                    if (held.code != event.xkey.keycode) continue;
                    // A release may come after the modifiers were let go: it ends whichever is down.
                    if (pressed && state != x_modifiers(combo.modifiers)) continue;
                    if (!pressed && !held.down) continue;
                    if (pressed == held.down) break;  // an auto-repeated press
                    held.down = pressed;
                    calls.emplace_back(held.handler, pressed);
                    break;
                }
            }
        }
        for (auto& [handler, pressed] : calls)
            if (handler) handler(pressed);
    }

    // Under `mutex_`: a new layout may move keysyms to other keys.
    void remap(XEvent& event) {
        XRefreshKeyboardMapping(&event.xmapping);
        if (event.xmapping.request != MappingKeyboard && event.xmapping.request != MappingModifier) return;
        for (auto& [combo, held] : grabs_) ungrab_variants(held.code, x_modifiers(combo.modifiers));
        num_lock_mask_ = find_num_lock_mask();
        for (auto it = grabs_.begin(); it != grabs_.end();) {
            KeyCode code = XKeysymToKeycode(display_.get(), it->first.keysym);
            if (code != 0 && grab_variants(code, x_modifiers(it->first.modifiers))) {
                it->second.code = code;
                ++it;
            } else {
                it = grabs_.erase(it);
            }
        }
    }

    x11::Connection display_;
    Window root_ = 0;
    unsigned num_lock_mask_ = 0;
    UniqueFd wake_;  // an eventfd: a stop, or events another thread's round trip queued
    mutable std::mutex mutex_;
    std::map<Combo, Held, ComboLess> grabs_;
    // Last: it reads every member above, so it starts after them and is joined before they go.
    process::OwnedThread listener_;
};

}  // namespace

std::expected<std::unique_ptr<KeyGrabber>, std::string> KeyGrabber::open(const char* display_name) {
    // No XInitThreads: GDK opened its connection before us. Every call on this connection is made
    // under the grabber's mutex instead, on whichever thread.
    UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wake) return std::unexpected(std::string("no wake counter for the key thread"));
    auto display = x11::open_connection(display_name);
    if (!display) return std::unexpected(std::string("no X display"));
    auto grabber = std::make_unique<LinuxKeyGrabber>(std::move(display), std::move(wake));
    if (auto started = grabber->start_listening(); !started) return std::unexpected(std::move(started.error()));
    return grabber;
}

}  // namespace vx::platform::hotkeys
