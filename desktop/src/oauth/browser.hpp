#pragma once
// Opening a sign-in page in the person's browser: `xdg-open` from PATH, waited for a short while. It
// failing to start, or ending with a non-zero status within that time, is the failure; one still
// running by then counts as opened (some handlers stay until the browser window closes).
#include <chrono>
#include <expected>
#include <string>

namespace vx::oauth {

inline constexpr std::chrono::milliseconds kOpenerWait{2000};

// The text of a failure: "xdg-open: exit 3 (no program opens this address)" and the like.
std::expected<void, std::string> open_in_browser(const std::string& url, std::chrono::milliseconds wait = kOpenerWait);

// Collects openers that were still running when their wait ended and have ended since.
void reap_openers();

}  // namespace vx::oauth
