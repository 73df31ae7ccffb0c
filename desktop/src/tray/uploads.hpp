#pragma once
// The uploads section of the tray menu: the publish jobs at work, then the newest few published
// since this run set publishing up, placed just above the item before "home" behind the uploads
// separator; and the "↑ N%" progress text in the tooltip. The menu knows nothing of publishing
// itself: publishing registers an `UploadsSeam` with the platform rows and time readers.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {
class App;
}

namespace vx::tray {

class TrayMenu;

inline constexpr std::string_view kUploadsShowItem = "uploads-show";
inline constexpr std::string_view kUploadOpenPrefix = "upload-open:";

// What the section reads of one job summary.
struct UploadJob {
    std::string title;
    std::string state;  // "queued", "uploading", "waiting_network", "processing", "done", "failed", "cancelled"
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::string target;
    std::string account_id;
    std::string media;  // "video" or "photo"
    std::optional<std::string> video_id;
    std::optional<std::string> publish_at;
    std::optional<std::string> note;
    std::int64_t updated_at = 0;  // Unix milliseconds
};

// One publishing platform as the menu shows and opens its items.
struct UploadTargetRow {
    std::string id;          // "youtube", "facebook"
    std::string label;       // "YouTube"
    std::string open_label;  // "Open in YouTube Studio"
    std::function<std::optional<std::string>(std::string_view media, std::string_view platform_id)> view_link;
    // Present only for a platform that lists a Page's scheduled posts.
    std::function<std::optional<std::string>(std::string_view page_id)> scheduled_link;
};

// Registered by publishing's set-up as a managed state.
struct UploadsSeam {
    std::vector<UploadTargetRow> targets;
    std::function<std::optional<std::int64_t>(std::string_view)> parse_time;        // RFC 3339 to Unix seconds
    std::function<std::optional<std::string>(std::string_view)> format_local_time;  // the person's phrase
    std::function<std::int64_t()> now_seconds;                                      // wall clock, Unix seconds
    // Unix milliseconds; finished jobs before it are not listed. Fixed once.
    std::optional<std::int64_t> started_at_ms() const;
    void fix_started_at(std::int64_t unix_ms);  // the first call wins

    const UploadTargetRow* target(std::string_view id) const;

private:
    mutable std::mutex mutex_;
    std::optional<std::int64_t> started_at_;  // under mutex_
};

struct UploadLine {
    std::optional<std::string> id;  // an enabled item with this id; none: a disabled, informing line
    std::string text;
};

// The title as a line shows it: at most 40 characters, else the first 39 and "…".
std::string short_title(std::string_view title);
// bytes_done × 100 ÷ bytes_total, rounded down; 0 for an empty total; not capped.
std::uint64_t upload_percent(const UploadJob& job);
// "↑ N%" of the first uploading job; nothing without one.
std::optional<std::string> upload_progress_text(const std::vector<UploadJob>& jobs);
// The lines of the section in menu order.
std::vector<UploadLine> upload_lines(const std::vector<UploadJob>& jobs, const UploadsSeam& seam,
                                     std::int64_t started_at_ms, std::int64_t now_seconds);

// Rebuilds the section from `lines` and sets the tooltip's progress text; one update at a time. The
// menu model is guarded by its own lock, so this may run on any thread.
void show_uploads_in_tray(TrayMenu& tray, const std::vector<UploadLine>& lines,
                          const std::optional<std::string>& progress_text);

// An uploads item's id as the click handler reads it: without the "#n" that tells repeats apart.
std::string_view upload_item_id(std::string_view id);

// A click on an "upload-open:" item: the link it names, or nothing.
std::optional<std::string> upload_item_link(const UploadsSeam& seam, std::string_view id);

}  // namespace vx::tray
