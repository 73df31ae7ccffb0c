// The choosers without a portal, so GTK's own dialog stands in for the desktop's: the test answers it
// as a person would, or takes its window away under it. Every chooser answers exactly once and lets go
// of what it held for the answer.
// Before X11's headers, whose `None` macro breaks it.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <fstream>
#include <functional>
#include <memory>
#include <vector>

#include "platform/file_dialogs/file_dialogs.hpp"
#include "platform/glib/glib.hpp"
#include "tests/support/private_bus.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::platform::file_dialogs {
namespace {

namespace fs = std::filesystem;
using vx::test::pump_until;

struct Answers {
    int count = 0;
    std::vector<fs::path> paths;
};

// GTK's stand-in dialog of a chooser: one on screen, or (`shown` false) one that still exists at all,
// as it does while anything holds its chooser.
GtkDialog* find_chooser(bool shown = true) {
    const glib::List windows(gtk_window_list_toplevels());
    for (GList* item = windows.get(); item; item = item->next) {
        if (GTK_IS_FILE_CHOOSER_DIALOG(item->data) && (!shown || gtk_widget_get_visible(GTK_WIDGET(item->data))))
            return GTK_DIALOG(item->data);
    }
    return nullptr;
}

struct Case {
    const char* name;
    // Shows a chooser for the parent window; its answer goes to `done`.
    std::function<void(std::uint64_t parent, const fs::path& folder, Chosen done)> show;
    // What happens to the chooser on screen, or to its window.
    std::function<void(GtkDialog* chooser, GtkWidget* parent, const fs::path& folder)> act;
    std::vector<std::string> expected;  // names inside the folder
};

const Case kCases[] = {
    {"cancelled",
     [](std::uint64_t parent, const fs::path&, Chosen done) {
         show_open(parent, {"Pick", "Pictures", {"png"}, true}, std::move(done));
     },
     [](GtkDialog* chooser, GtkWidget*, const fs::path&) { gtk_dialog_response(chooser, GTK_RESPONSE_CANCEL); },
     {}},
    {"accepted",
     [](std::uint64_t parent, const fs::path& folder, Chosen done) {
         std::ofstream(folder / "Shot.PNG") << "picture";
         show_chooser(parent,
                      {.action = ChooserAction::open,
                       .title = "Pick",
                       .filters = {{"Pictures", {any_case_pattern("png")}}},
                       .folder = folder},
                      std::move(done));
     },
     [](GtkDialog* chooser, GtkWidget*, const fs::path& folder) {
         // The folder loads in the background; the pick counts once the chooser shows it selected.
         const auto picked = (folder / "Shot.PNG").string();
         ASSERT_TRUE(pump_until([&] {
             gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(chooser), picked.c_str());
             const glib::Chars selected(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser)));
             return selected && picked == selected.get();
         }));
         gtk_dialog_response(chooser, GTK_RESPONSE_ACCEPT);
     },
     {"Shot.PNG"}},
    {"its window closed without an answer",
     [](std::uint64_t parent, const fs::path&, Chosen done) {
         show_save(parent, "clip.mp4", [done = std::move(done)](std::optional<fs::path> chosen) mutable {
             done(chosen ? std::vector{*chosen} : std::vector<fs::path>{});
         });
     },
     [](GtkDialog*, GtkWidget* parent, const fs::path&) { gtk_widget_destroy(parent); },
     {}},
};

TEST(Choosers, AnswerOnceAndLetGo) {
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder("vx-choosers");
        // A reference of the test's own keeps the window's memory when a case destroys it.
        auto parent = glib::retain(gtk_window_new(GTK_WINDOW_TOPLEVEL));
        gtk_widget_show(parent.get());
        ASSERT_TRUE(pump_until([&] { return gtk_widget_get_window(parent.get()) != nullptr; }));
        auto answers = std::make_shared<Answers>();
        auto held = std::make_shared<int>(0);  // only the answer's callback holds it
        std::weak_ptr<int> watch = held;
        c.show(GDK_WINDOW_XID(gtk_widget_get_window(parent.get())), folder.path(),
               [answers, held = std::move(held)](std::vector<fs::path> paths) {
                   ++answers->count;
                   answers->paths = std::move(paths);
               });
        ASSERT_TRUE(pump_until([] { return find_chooser() != nullptr; })) << "the chooser never showed";
        c.act(find_chooser(), parent.get(), folder.path());
        ASSERT_TRUE(pump_until([&] { return answers->count > 0; })) << "no answer";
        std::vector<fs::path> expected;
        expected.reserve(c.expected.size());
        for (const auto& name : c.expected) expected.push_back(folder.path() / name);
        EXPECT_EQ(answers->paths, expected);
        EXPECT_TRUE(pump_until([&] { return watch.expired(); })) << "the chooser kept its callback";
        EXPECT_TRUE(pump_until([] { return find_chooser(false) == nullptr; })) << "the chooser was kept";
        gtk_widget_destroy(parent.get());
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        EXPECT_EQ(answers->count, 1) << "answered more than once";
    }
}

}  // namespace
}  // namespace vx::platform::file_dialogs

int main(int argc, char** argv) {
    // GTK's own dialog, never a desktop portal the session might offer.
    g_setenv("GTK_USE_PORTAL", "0", TRUE);
    gtk_init(&argc, &argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
