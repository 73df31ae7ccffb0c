#pragma once
// A native message dialog that asks the person one question with two buttons of the caller's
// wording and no parent window. Main thread only: create, answer and close all happen there.
#include <functional>
#include <memory>
#include <string>

namespace vx::platform::message_box {

struct MessageQuestion {
    std::string title;    // the window's title and the dialog's headline
    std::string message;  // the sentence below it
    std::string confirm_label;
    std::string cancel_label;
};

class MessageDialog {
public:
    virtual ~MessageDialog() = default;
    // Takes the dialog away unanswered; a later click can no longer reach the caller.
    virtual void close() = 0;
};

// Shows the dialog. `on_answer` runs once on the main thread: true for the confirm button, false for
// the cancel button, closing the window or the dialog being destroyed unanswered. Dropping the handle
// closes the dialog.
std::unique_ptr<MessageDialog> show_message_dialog(const MessageQuestion& question,
                                                   std::function<void(bool)> on_answer);

}  // namespace vx::platform::message_box
