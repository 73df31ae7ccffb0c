#include "desktop/src/ai_bridge/consent/ask.hpp"

#include "platform/message_box/message_box.hpp"
#include "platform/shell/shell.hpp"

namespace vx::ai_bridge {

void AnswerSlot::answer(bool confirmed) {
    {
        std::lock_guard lock(mutex_);
        if (answer_ || closed_) return;
        answer_ = confirmed;
    }
    ready_.notify_all();
}

AnswerSlot::State AnswerSlot::wait_for(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [&] { return answer_.has_value(); });
    if (!answer_) return State::waiting;
    return *answer_ ? State::confirmed : State::refused;
}

void AnswerSlot::set_closer(std::function<void()> closer) {
    {
        std::lock_guard lock(mutex_);
        if (!closed_) {
            closer_ = std::move(closer);
            return;
        }
    }
    // Closed before the closer arrived: close at once.
    if (closer) closer();
}

void AnswerSlot::close() {
    std::function<void()> closer;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        closer = std::move(closer_);
    }
    if (closer) closer();
}

std::shared_ptr<AnswerSlot> DialogPersonAsker::ask(const PersonQuestion& question) {
    auto slot = std::make_shared<AnswerSlot>();
    auto shell = app_.states().find<platform::shell::Shell>();
    // The dialog lives on the main thread only; this holder is touched nowhere else.
    auto holder = std::make_shared<std::unique_ptr<platform::message_box::MessageDialog>>();
    bool posted = shell && shell->post([slot, holder, question] {
        platform::message_box::MessageQuestion native{question.title, question.message, question.confirm_label,
                                                      question.cancel_label};
        *holder =
            platform::message_box::show_message_dialog(native, [slot](bool confirmed) { slot->answer(confirmed); });
    });
    if (!posted) {
        slot->abandon();
        return slot;
    }
    // Tasks run in the order posted, so a close that comes before the dialog is shown still ends it.
    slot->set_closer([shell, holder] { shell->post([holder] { holder->reset(); }); });
    return slot;
}

}  // namespace vx::ai_bridge
