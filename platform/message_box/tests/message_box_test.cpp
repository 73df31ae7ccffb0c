// The two-button question on an X server of its own: whatever ends it, the caller hears exactly one
// answer, and dropping the handle afterwards is safe.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <functional>
#include <optional>

#include "platform/glib/glib.hpp"
#include "platform/message_box/message_box.hpp"
#include "tests/support/private_bus.hpp"

namespace vx::platform::message_box {
namespace {

using vx::test::pump_until;

// Walks GTK's own list of toplevel windows, since the test holds only a handle and not the widget.
// The list is freed on return, but the dialog is borrowed and must not be unreferenced. A null
// result means no message dialog is visible, which the test waits on both before and after the
// answer.
GtkDialog* shown_question() {
    const glib::List windows(gtk_window_list_toplevels());
    for (GList* item = windows.get(); item; item = item->next) {
        if (GTK_IS_MESSAGE_DIALOG(item->data) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            return GTK_DIALOG(item->data);
    }
    return nullptr;
}

struct Case {
    const char* name;
    std::function<void(GtkDialog*)> end;
    bool expected;
};

// The first three cases emit a response, while the last destroys the widget without one, so its
// false has to come from the destruction itself.
const Case kCases[] = {
    {"confirmed", [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_ACCEPT); }, true},
    {"cancelled", [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_CANCEL); }, false},
    {"window closed", [](GtkDialog* dialog) { gtk_dialog_response(dialog, GTK_RESPONSE_DELETE_EVENT); }, false},
    {"destroyed without an answer", [](GtkDialog* dialog) { gtk_widget_destroy(GTK_WIDGET(dialog)); }, false},
};

TEST(MessageBox, EveryEndAnswersOnce) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        int answers = 0;
        // Empty until the callback runs, which lets the pump tell "no answer yet" from an answer
        // of false.
        std::optional<bool> answer;
        auto question = show_message_dialog({"Allow?", "An assistant asks.", "Allow", "Don't Allow"}, [&](bool yes) {
            ++answers;
            answer = yes;
        });
        ASSERT_TRUE(pump_until([] { return shown_question() != nullptr; }));
        c.end(shown_question());
        ASSERT_TRUE(pump_until([&] { return answer.has_value(); })) << "no answer";
        EXPECT_EQ(*answer, c.expected);
        question.reset();
        EXPECT_TRUE(pump_until([] { return shown_question() == nullptr; }));
        // Checked only after the handle is dropped and the window is gone, so a second answer sent
        // by the teardown would raise the count to 2.
        EXPECT_EQ(answers, 1);
    }
}

}  // namespace
}  // namespace vx::platform::message_box

int main(int argc, char** argv) {
    // GTK must be initialised before a test creates a widget. It also takes its own options out of
    // argv before GoogleTest reads the rest.
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
