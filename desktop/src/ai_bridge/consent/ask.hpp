#pragma once
// Asking the person one question while an assistant job waits: the question is shown on the main
// thread, the answer comes back through a one-slot channel that the waiting body polls, so the
// waiting never touches the user interface.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "desktop/src/core/app.hpp"

namespace vx::ai_bridge {

struct PersonQuestion {
    std::string title;
    std::string message;
    std::string confirm_label;
    std::string cancel_label;
};

// Thread-safe.
class AnswerSlot {
public:
    enum class State { waiting, confirmed, refused };

    void answer(bool confirmed);
    // The question could not be shown: waiting answers `refused` at once.
    void abandon() { answer(false); }
    State wait_for(std::chrono::milliseconds limit);

    // Set once by whoever shows the question; takes the question away when the wait ends, so a later
    // click cannot look as if it allowed anything.
    void set_closer(std::function<void()> closer);
    void close();

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::optional<bool> answer_;
    std::function<void()> closer_;
    bool closed_ = false;
};

// How the person is asked: the program registers the native dialog as a managed state, tests a
// fake. Without one the question cannot be shown and counts as not answered.
class PersonAsker {
public:
    virtual ~PersonAsker() = default;
    // Any thread; the answer arrives in the slot.
    virtual std::shared_ptr<AnswerSlot> ask(const PersonQuestion& question) = 0;
};

// The native message dialog, shown through the shell's main loop.
class DialogPersonAsker final : public PersonAsker {
public:
    explicit DialogPersonAsker(App& app) : app_(app) {}
    std::shared_ptr<AnswerSlot> ask(const PersonQuestion& question) override;

private:
    App& app_;
};

}  // namespace vx::ai_bridge
