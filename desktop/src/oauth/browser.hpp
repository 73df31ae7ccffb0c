#pragma once
// Opening a sign-in page in the person's browser. The page's address carries the sign-in's state (and
// whatever else the provider needs), and a program's arguments are readable by every local user
// through /proc/<pid>/cmdline: so the address never becomes an argument. It goes into a small page in
// this user's private runtime folder (mode 0600 in a 0700 folder) that forwards the browser to it,
// and `xdg-open` from PATH gets that file's address alone.
//
// `xdg-open` is waited for a short while: it failing to start, or ending with a non-zero status within
// that time, is the failure; one still running by then counts as opened (some handlers stay until
// the browser window closes).
#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace vx::oauth {

inline constexpr std::chrono::milliseconds kOpenerWait{2000};

// The forwarding page of one sign-in; removed when dropped. Keep it until the sign-in ends: the
// browser may read it long after `xdg-open` has returned.
class ForwardingPage {
public:
    ForwardingPage() = default;
    explicit ForwardingPage(std::filesystem::path path) : path_(std::move(path)) {}
    ForwardingPage(ForwardingPage&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    ForwardingPage& operator=(ForwardingPage&& other) noexcept;
    ForwardingPage(const ForwardingPage&) = delete;
    ForwardingPage& operator=(const ForwardingPage&) = delete;
    ~ForwardingPage();

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The page that sends a browser on to `url` at once (a refresh, and a link for a browser that
// refuses it), with `url` written as an HTML attribute.
std::string forwarding_page_html(std::string_view url);

// Writes the forwarding page for `url` in `folder` under a random name, never replacing or following
// what is there.
std::expected<ForwardingPage, std::string> write_forwarding_page(const std::filesystem::path& folder,
                                                                 std::string_view url);

// Opens `url` through its forwarding page. The text of a failure: "xdg-open: exit 3 (no program opens
// this address)" and the like.
std::expected<ForwardingPage, std::string> open_in_browser(const std::string& url,
                                                           std::chrono::milliseconds wait = kOpenerWait);

// Collects openers that were still running when their wait ended and have ended since.
void reap_openers();

}  // namespace vx::oauth
