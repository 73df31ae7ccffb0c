#pragma once
// One key held for the whole desktop while the holder lives: its presses and releases reach the
// holder whichever window has the focus, with or without Caps Lock and Num Lock.
//
// The grab has its own display connection and its own thread ("vx-key-grab"), on which the
// callback runs; the callback should only set flags. Dropping the grab releases the key and waits
// for the thread.
#include <functional>
#include <memory>
#include <string_view>

#include "common/result/result.hpp"

namespace vx::platform::hotkeys {

class KeyGrab {
public:
    using OnKey = std::function<void(bool pressed)>;
    // `key` is a key name such as "Escape". Fails (kind `unsupported`) without a display, and when
    // another program holds the key already.
    static Result<std::unique_ptr<KeyGrab>> hold(std::string_view key, OnKey on_key);
    ~KeyGrab();
    KeyGrab(const KeyGrab&) = delete;
    KeyGrab& operator=(const KeyGrab&) = delete;

    struct State;

private:
    explicit KeyGrab(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::platform::hotkeys
