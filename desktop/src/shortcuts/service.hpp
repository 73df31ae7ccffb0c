#pragma once
// The global-shortcut service as the shortcut module sees it: parse an accelerator text, say whether
// this program holds it, register it with a handler, unregister it. The Linux one grabs keys on the
// X root window (platform/hotkeys); tests hand in a scripted one.
//
// Thread-safe: every member may be called from any thread; a registration happens on the caller's
// thread, so no caller ever waits for the main thread while it holds a lock of its own.
#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace vx::shortcuts {

// Called with true on a press and false on the release, one call at a time and in the order the keys
// came; the program's service calls it on the core's pool, so no handler waits for a main loop.
using KeyHandler = std::function<void(bool pressed)>;

class ShortcutService {
public:
    virtual ~ShortcutService() = default;
    // The service's reason when the text is not in its syntax.
    virtual std::expected<void, std::string> parse(std::string_view accelerator) const = 0;
    virtual bool is_registered(std::string_view accelerator) const = 0;
    virtual std::expected<void, std::string> register_shortcut(std::string_view accelerator, KeyHandler handler) = 0;
    virtual std::expected<void, std::string> unregister(std::string_view accelerator) = 0;
    // At exit: every registration, Esc included, is given back before the process may be replaced.
    virtual void release_all() {}
};

}  // namespace vx::shortcuts
