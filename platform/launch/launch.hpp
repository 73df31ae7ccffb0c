#pragma once
// Starting the desktop's own programs: its settings program on a page (where the person changes what
// this program cannot: keyboard shortcuts the desktop keeps, notification settings) and the default
// handler of a link. Showing a file in the file manager is platform/reveal's.
#include <expected>
#include <string>

namespace vx::platform::launch {

enum class Page { keyboard, notifications };

// Linux has no single settings program: the first known one found on PATH is started, detached, with
// fixed arguments. The failure text when none was found ("no settings program found") or it could
// not start.
std::expected<void, std::string> open_settings_page(Page page);

// The desktop's default handler for the link's scheme.
std::expected<void, std::string> open_link(const std::string& uri);

}  // namespace vx::platform::launch
