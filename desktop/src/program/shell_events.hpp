#pragma once
// The app's events delivered by the window shell.
#include <memory>

#include "desktop/src/core/app.hpp"
#include "platform/shell/shell.hpp"

namespace vx::program {

// Native events carry no source window. Thread-safe; once the shell is gone, events are dropped.
class ShellEvents final : public EventSink {
public:
    explicit ShellEvents(std::weak_ptr<platform::shell::Shell> shell) : shell_(std::move(shell)) {}
    void emit(std::string_view event, std::string_view payload_json, std::optional<std::string_view> label) override;

private:
    std::weak_ptr<platform::shell::Shell> shell_;
};

}  // namespace vx::program
