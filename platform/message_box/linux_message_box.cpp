/*
 * Shows a yes-or-no question in a GTK message dialog and reports the answer through a callback, at
 * most once. The dialog ends by a response, by destruction from outside, or by close(), and only
 * the first two call the callback. Each path clears the widget pointer and the callback, so a
 * later close() or the destructor finds nothing left to do.
 */
#include "platform/message_box/message_box.hpp"

#include <utility>

#include <gtk/gtk.h>

namespace vx::platform::message_box {
namespace {

class GtkQuestion final : public MessageDialog {
public:
    GtkQuestion(const MessageQuestion& question, std::function<void(bool)> on_answer)
        : on_answer_(std::move(on_answer)) {
        // Texts are passed through "%s" because GTK treats this argument as a printf format, and a
        // percent sign in a title would be misread.
        widget_ = gtk_message_dialog_new(nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_INFO, GTK_BUTTONS_NONE,
                                         "%s", question.title.c_str());
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(widget_), "%s", question.message.c_str());
        gtk_window_set_title(GTK_WINDOW(widget_), question.title.c_str());
        gtk_dialog_add_button(GTK_DIALOG(widget_), question.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
        gtk_dialog_add_button(GTK_DIALOG(widget_), question.confirm_label.c_str(), GTK_RESPONSE_ACCEPT);
        gtk_window_set_keep_above(GTK_WINDOW(widget_), TRUE);
        g_signal_connect(widget_, "response", G_CALLBACK(on_response), this);
        g_signal_connect(widget_, "destroy", G_CALLBACK(on_destroyed), this);
        gtk_widget_show_all(widget_);
        gtk_window_present(GTK_WINDOW(widget_));
    }
    ~GtkQuestion() override { close(); }

    void close() override {
        on_answer_ = nullptr;
        if (!widget_) return;
        GtkWidget* widget = std::exchange(widget_, nullptr);
        // Disconnecting before destroying keeps on_destroyed from running, so closing from our
        // side gives no answer.
        g_signal_handlers_disconnect_by_data(widget, this);
        gtk_widget_destroy(widget);
    }

private:
    static void on_response(GtkDialog*, gint response, gpointer self) {
        auto* question = static_cast<GtkQuestion*>(self);
        // The callback is taken out before close() clears it, and called last because it may
        // delete this object.
        auto answer = std::move(question->on_answer_);
        question->close();
        // Closing the window or pressing Escape arrives as another response code and therefore
        // counts as no.
        if (answer)
            answer(response == GTK_RESPONSE_ACCEPT || response == GTK_RESPONSE_OK || response == GTK_RESPONSE_YES);
    }

    // Destroyed by someone else before any answer: the dialog is gone, so the answer is no.
    static void on_destroyed(GtkWidget*, gpointer self) {
        auto* question = static_cast<GtkQuestion*>(self);
        question->widget_ = nullptr;
        auto answer = std::exchange(question->on_answer_, nullptr);
        if (answer) answer(false);
    }

    GtkWidget* widget_ = nullptr;
    std::function<void(bool)> on_answer_;
};

}  // namespace

std::unique_ptr<MessageDialog> show_message_dialog(const MessageQuestion& question,
                                                   std::function<void(bool)> on_answer) {
    return std::make_unique<GtkQuestion>(question, std::move(on_answer));
}

}  // namespace vx::platform::message_box
