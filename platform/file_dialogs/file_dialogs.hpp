#pragma once
// The file choosers (GtkFileChooserNative): files to open, a path to save to, a folder. Pages and the
// program's own commands both show them here, transient for the window that asked and awaited
// without a time limit.
//
// Thread: `show_*` run on the main (GTK) thread and return at once; `done` is called there exactly
// once: with the choice when the person accepts, empty when they cancel or the chooser goes without
// an answer (its window closed under it).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vx::platform::file_dialogs {

enum class ChooserAction { open, save, select_folder };

struct FileFilter {
    std::string name;
    std::vector<std::string> patterns;  // GTK 3 glob patterns: "*.png"
};

struct ChooserSpec {
    ChooserAction action = ChooserAction::open;
    std::string title;
    std::vector<FileFilter> filters;
    std::optional<std::filesystem::path> folder;  // where it opens
    std::optional<std::string> name;              // the name a save chooser proposes
    bool multiple = false;                        // not when saving
    bool modal = false;                           // holds the program's other windows until answered
};

// Local paths only: a choice that is not a local file is dropped.
using Chosen = std::move_only_function<void(std::vector<std::filesystem::path>)>;

// `parent` is the X11 window of the calling window (0: none). Closing that window takes the chooser
// away with it.
void show_chooser(std::uint64_t parent, const ChooserSpec& spec, Chosen done);

// The program's own two choosers, in the shape its commands ask for them; both modal.
struct OpenSpec {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;  // without dots; matched in any letter case
    bool multiple = false;
};

// "*.[pP][nN][gG]": a GTK 3 pattern that matches the extension in any letter case.
std::string any_case_pattern(const std::string& extension);

void show_save(std::uint64_t parent, const std::string& proposed_name,
               std::move_only_function<void(std::optional<std::filesystem::path>)> done);
void show_open(std::uint64_t parent, const OpenSpec& spec, Chosen done);

}  // namespace vx::platform::file_dialogs
