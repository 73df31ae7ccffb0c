/*
 * Registration, lookup and playback share one map from accelerator text to handler, guarded by one
 * mutex. A test registers through the ShortcutService interface, then plays keys with press, which
 * finds the handler under the lock and runs it outside. Combinations are matched as exact text, so
 * two spellings of one combination are two entries.
 */
#pragma once
// A global-shortcut service in memory: combinations another program holds are refused, presses are
// played by the test.
#include <map>
#include <mutex>
#include <set>

#include "desktop/src/shortcuts/service.hpp"
#include "platform/hotkeys/combo.hpp"

namespace vx::shortcuts::testing {

class FakeService final : public ShortcutService {
public:
    // Checks the text alone and leaves the map untouched; register_shortcut does not call it.
    std::expected<void, std::string> parse(std::string_view accelerator) const override {
        std::string why;
        if (!platform::hotkeys::parse_combo(accelerator, &why)) return std::unexpected(why);
        return {};
    }
    bool is_registered(std::string_view accelerator) const override {
        std::lock_guard lock(mutex_);
        return registered_.contains(std::string(accelerator));
    }
    std::expected<void, std::string> register_shortcut(std::string_view accelerator, KeyHandler handler) override {
        std::lock_guard lock(mutex_);
        // Counted before the checks, so refused attempts add to the total too.
        ++registrations;
        if (held_elsewhere.contains(std::string(accelerator)))
            return std::unexpected(std::string("held by another client"));
        if (registered_.contains(std::string(accelerator))) return std::unexpected(std::string("already registered"));
        registered_[std::string(accelerator)] = std::move(handler);
        return {};
    }
    std::expected<void, std::string> unregister(std::string_view accelerator) override {
        std::lock_guard lock(mutex_);
        if (registered_.erase(std::string(accelerator)) == 0) return std::unexpected(std::string("not registered"));
        return {};
    }
    // Plays a press (or release) of a registered combination; false when nothing holds it.
    bool press(std::string_view accelerator, bool pressed = true) {
        KeyHandler handler;
        {
            std::lock_guard lock(mutex_);
            auto found = registered_.find(std::string(accelerator));
            if (found == registered_.end()) return false;
            // Copied so that the call below runs with the mutex released: a handler may then
            // register or unregister without deadlocking on this non-recursive mutex.
            handler = found->second;
        }
        handler(pressed);
        return true;
    }
    std::set<std::string> registered() const {
        std::lock_guard lock(mutex_);
        std::set<std::string> out;
        for (const auto& [text, handler] : registered_) out.insert(text);
        return out;
    }

    // Filled directly by the test, without the lock, so set it while no other thread is
    // registering.
    std::set<std::string> held_elsewhere;
    int registrations = 0;

private:
    mutable std::mutex mutex_;
    std::map<std::string, KeyHandler> registered_;
};

}  // namespace vx::shortcuts::testing
