#pragma once
// Copies for an assistant job: a capture, or a file this run exported for the job, put into the job's
// save_to folder under a name nothing else holds yet.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "desktop/src/core/app.hpp"
#include "desktop/src/exchange/names.hpp"

namespace vx::ai_bridge {

class Bridge;

// 1 to 200 bytes of UTF-8, no leading ".", none of "/", ":", "\", control characters or U+0080..U+009F.
bool is_copy_file_name(std::string_view name);

// "name", then "stem 2.ext" … "stem 999.ext": the candidate names in the order they are tried.
std::string free_name_candidate(std::string_view file_name, int number);

// Copies into a hidden partial file first and only then takes a candidate name, in one step that
// fails when the name is taken: no half copy ever carries a real name, and two copies made at once
// never share one. `io` "file name", "no free name" or the system's text.
Result<std::filesystem::path> copy_to_free_name(const std::filesystem::path& source,
                                                const std::filesystem::path& folder, std::string_view file_name);

// Pictures are announced as saved screenshots, everything else as saved recordings.
exchange::ExportNoticeKind copy_notice_kind(const std::filesystem::path& copy);

struct SaveCopyRequest {
    std::string id;
    std::string name;
    std::string file_name;
    bool exported = false;
};

// The body of `ai_save_copy` after the window check: the copy's path as text.
Result<std::string> save_copy_body(App& app, Bridge& bridge, std::string_view label, const SaveCopyRequest& request);

}  // namespace vx::ai_bridge
