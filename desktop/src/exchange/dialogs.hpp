#pragma once
// The native file dialogs exports and picks need, shown for the calling window and awaited without a
// time limit. Without a calling window (as in vx-cmd) they fail with the shell's text.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result/result.hpp"

namespace vx::exchange {

struct OpenDialogSpec {
    std::string title;
    std::string filter_name;
    std::vector<std::string> extensions;  // matched in any letter case
    bool multiple = false;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or nothing when the person cancelled. Blocks the calling (worker) thread.
    virtual Result<std::optional<std::filesystem::path>> choose_save_path(std::string_view label,
                                                                          std::string_view proposed_name) = 0;
    // The chosen files in the dialog's order; empty when cancelled.
    virtual Result<std::vector<std::filesystem::path>> choose_files(std::string_view label,
                                                                    const OpenDialogSpec& spec) = 0;
};

}  // namespace vx::exchange
