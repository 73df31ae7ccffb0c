#pragma once
// Native file dialogs (GtkFileChooserNative) for the program's own commands, transient for the window
// that asked and awaited without a time limit.
//
// Thread: `show_*` run on the main (GTK) thread and return at once; `done` is called there once, when
// the person closes the dialog.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::file_dialogs {

struct OpenSpec {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;  // without dots; matched in any letter case
    bool multiple = false;
};

// "*.[pP][nN][gG]": a GTK 3 pattern that matches the extension in any letter case.
std::string any_case_pattern(const std::string& extension);

// `parent` is the X11 window of the calling window (0: none). Local paths only; a choice that is not a
// local file counts as cancelled.
void show_save(std::uint64_t parent, const std::string& proposed_name,
               std::function<void(std::optional<std::filesystem::path>)> done);
void show_open(std::uint64_t parent, const OpenSpec& spec,
               std::function<void(std::vector<std::filesystem::path>)> done);

}  // namespace vx::platform::file_dialogs
