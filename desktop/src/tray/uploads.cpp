/*
 * Turns publish jobs into the uploads lines of the tray menu and the tooltip's progress text, and
 * turns a clicked item's id back into a link. upload_lines builds the lines as plain data,
 * show_uploads_in_tray puts them into the shared menu, and upload_item_link later reads the ids
 * that recent_line wrote, so both must keep to one id format. What differs between platforms comes
 * from the rows of the seam. A rebuild holds the uploads mutex of the tray state from the first
 * removal to the last insertion.
 */
#include "desktop/src/tray/uploads.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "common/text/text.hpp"
#include "desktop/src/tray/tray.hpp"

namespace vx::tray {
namespace {

// The byte length of the first `count` characters; a byte that starts no sequence counts as one.
std::size_t prefix_bytes(std::string_view text, std::size_t count, std::size_t& characters) {
    std::size_t at = 0;
    characters = 0;
    while (at < text.size() && characters < count) {
        // The floor of 1 moves past a byte whose length comes back as 0; without it the same byte
        // would be counted again until the count ran out.
        at += std::max<std::size_t>(1, text::utf8_sequence_length(text, at));
        ++characters;
    }
    return at;
}

// A failed job alone gets an id and so can be clicked. States not named here, such as "done" and
// "cancelled", give no line.
std::optional<UploadLine> active_line(const UploadJob& job) {
    const std::string title = short_title(job.title);
    if (job.state == "queued") return UploadLine{std::nullopt, fmt::format("Queued: “{}”", title)};
    if (job.state == "uploading")
        return UploadLine{std::nullopt, fmt::format("Uploading “{}” — {}%", title, upload_percent(job))};
    if (job.state == "waiting_network")
        return UploadLine{std::nullopt, fmt::format("Waiting for the network: “{}”", title)};
    if (job.state == "processing") return UploadLine{std::nullopt, fmt::format("Processing “{}”", title)};
    if (job.state == "failed")
        return UploadLine{std::string(kUploadsShowItem), fmt::format("“{}” failed — Show", title)};
    return std::nullopt;
}

// A post whose publish time is still ahead, on a platform with scheduled_link, leads to the page's
// list of scheduled posts; otherwise the line leads to the item itself.
std::optional<UploadLine> recent_line(const UploadJob& job, const UploadsSeam& seam, std::int64_t now_seconds) {
    const UploadTargetRow* row = seam.target(job.target);
    if (!row || !job.video_id) return std::nullopt;
    const std::string title = short_title(job.title);
    std::optional<std::int64_t> scheduled_for;
    if (row->scheduled_link && job.publish_at && seam.parse_time) scheduled_for = seam.parse_time(*job.publish_at);
    // A time that parse_time cannot read leaves scheduled_for empty, so the job is treated as
    // already published, as is one due exactly now.
    if (scheduled_for && *scheduled_for > now_seconds) {
        // With the row "facebook", the account id "facebook:123" gives the page "123" and the item
        // id "upload-open:facebook:scheduled:123".
        const std::string prefix = row->id + ":";
        if (!job.account_id.starts_with(prefix)) return std::nullopt;
        const std::string page = job.account_id.substr(prefix.size());
        auto local = seam.format_local_time ? seam.format_local_time(*job.publish_at) : std::nullopt;
        if (!local) return std::nullopt;
        return UploadLine{fmt::format("{}{}:scheduled:{}", kUploadOpenPrefix, row->id, page),
                          fmt::format("“{}” — Scheduled on {} · {}", title, row->label, *local)};
    }
    // The link built here is thrown away: the call tests that the row can make one, and
    // upload_item_link makes it again on the click.
    if (!row->view_link || !row->view_link(job.media, *job.video_id)) return std::nullopt;
    std::string id(kUploadOpenPrefix);
    // YouTube ids carry no platform name, which upload_item_link takes as its default:
    // "upload-open:abc", but "upload-open:facebook:abc".
    if (row->id == "youtube") id += *job.video_id;
    else if (job.media == "photo") id += row->id + ":photo:" + *job.video_id;
    else id += row->id + ":" + *job.video_id;
    return UploadLine{std::move(id), fmt::format("“{}” — {}", title, row->open_label)};
}

void log_menu_failure(const std::string& why) {
    log::get(kLogTarget)->warn("tray: could not show the uploads: {}", why);
}

}  // namespace

std::optional<std::int64_t> UploadsSeam::started_at_ms() const {
    std::lock_guard lock(mutex_);
    return started_at_;
}

void UploadsSeam::fix_started_at(std::int64_t unix_ms) {
    std::lock_guard lock(mutex_);
    if (!started_at_) started_at_ = unix_ms;
}

// The result points into `targets`, so it is good only while that vector stays unchanged; mutex_
// does not cover the rows.
const UploadTargetRow* UploadsSeam::target(std::string_view id) const {
    auto found = std::ranges::find(targets, id, &UploadTargetRow::id);
    return found == targets.end() ? nullptr : &*found;
}

std::string short_title(std::string_view title) {
    std::size_t characters = 0;
    // The prefix reaches the end just when the title has at most 40 characters. One of 41 is cut
    // to 39 plus the ellipsis, 40 in all, and the cut falls between characters, not inside a
    // multi-byte one.
    const std::size_t forty = prefix_bytes(title, 40, characters);
    if (forty == title.size()) return std::string(title);
    return std::string(title.substr(0, prefix_bytes(title, 39, characters))) + "…";
}

std::uint64_t upload_percent(const UploadJob& job) {
    if (job.bytes_total == 0) return 0;
    return job.bytes_done * 100 / job.bytes_total;
}

std::optional<std::string> upload_progress_text(const std::vector<UploadJob>& jobs) {
    auto uploading = std::ranges::find(jobs, "uploading", &UploadJob::state);
    if (uploading == jobs.end()) return std::nullopt;
    return fmt::format("↑ {}%", upload_percent(*uploading));
}

std::vector<UploadLine> upload_lines(const std::vector<UploadJob>& jobs, const UploadsSeam& seam,
                                     std::int64_t started_at_ms, std::int64_t now_seconds) {
    std::vector<UploadLine> lines;
    for (const auto& job : jobs)
        if (auto line = active_line(job)) lines.push_back(std::move(*line));

    std::vector<const UploadJob*> recent;
    // A job without a note passes the "deleted" test, because an empty optional differs from any
    // string.
    for (const auto& job : jobs)
        if (job.state == "done" && job.updated_at >= started_at_ms && job.note != "deleted" && job.video_id)
            recent.push_back(&job);
    // Newest first; being stable, the sort leaves jobs with equal times in list order, so the same
    // list gives the same lines.
    std::ranges::stable_sort(recent, std::greater<>{}, &UploadJob::updated_at);
    // A candidate that gives no line still takes its place among the three newest.
    recent.resize(std::min<std::size_t>(recent.size(), 3));
    for (const auto* job : recent)
        if (auto line = recent_line(*job, seam, now_seconds)) lines.push_back(std::move(*line));
    return lines;
}

void show_uploads_in_tray(TrayMenu& tray, const std::vector<UploadLine>& lines,
                          const std::optional<std::string>& progress_text) {
    {
        // This lock ends before set_tray_title, whose title comes from fields under the same
        // mutex; one thread cannot take a std::mutex twice.
        std::lock_guard lock(tray.tooltip_mutex);
        tray.upload_text = progress_text;
    }
    set_tray_title(tray);

    auto& menu = tray.menu();
    std::lock_guard lock(tray.uploads_mutex);
    // The exchange empties upload_items first, so after an early return below it names just the
    // items really inserted.
    for (const auto& id : std::exchange(tray.upload_items, {})) menu.discard(id);
    const bool separator_shown = menu.contains(kUploadsSeparator);
    if (lines.empty()) {
        // The separator is removed, not discarded: a later call with lines inserts it again by its
        // id, with no create step.
        if (separator_shown) (void)menu.remove(kUploadsSeparator);
        return;
    }
    if (!separator_shown) {
        // Just above the item before "home": the section sits among the windows it leads to.
        const auto home = menu.position("home");
        // With "home" at 5 the separator goes in at 4 and the lines follow from 5, pushing the
        // former item 4 down. Without "home", or with it first, the section starts at the top.
        const std::size_t at = home && *home > 0 ? *home - 1 : 0;
        if (auto inserted = menu.insert(kUploadsSeparator, at); !inserted) return log_menu_failure(inserted.error());
    }
    const auto separator = menu.position(kUploadsSeparator);
    std::size_t at = separator ? *separator + 1 : 1;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const auto& line = lines[n];
        std::string id;
        if (line.id) {
            // The menu's ids are unique, and several failed jobs each give "uploads-show": a repeat
            // carries its line number after "#", which the click handler drops.
            id = *line.id;
            if (menu.item(id)) id += fmt::format("#{}", n);
            if (auto made = menu.create(platform::tray::ItemSpec{id, line.text}); !made)
                return log_menu_failure(made.error());
        } else {
            id = menu.create_unnamed(line.text, false);
        }
        if (auto inserted = menu.insert(id, at++); !inserted) {
            // The item exists but is not yet in upload_items, so no later rebuild would clear it
            // away.
            menu.discard(id);
            return log_menu_failure(inserted.error());
        }
        tray.upload_items.push_back(std::move(id));
    }
}

std::string_view upload_item_id(std::string_view id) {
    // Ids from elsewhere in the menu come back whole, even with a "#" in them.
    if (!id.starts_with(kUploadsShowItem) && !id.starts_with(kUploadOpenPrefix)) return id;
    return id.substr(0, id.find('#'));
}

std::optional<std::string> upload_item_link(const UploadsSeam& seam, std::string_view id) {
    id = upload_item_id(id);
    if (!id.starts_with(kUploadOpenPrefix)) return std::nullopt;
    id.remove_prefix(kUploadOpenPrefix.size());
    std::string_view target = "youtube";
    std::string_view rest = id;
    // Only the first colon splits, so "facebook:photo:12" gives the target "facebook" and the rest
    // "photo:12", whose own prefix picks the branch below.
    if (auto colon = id.find(':'); colon != std::string_view::npos) {
        target = id.substr(0, colon);
        rest = id.substr(colon + 1);
    }
    if (target != "youtube" && target != "facebook") return std::nullopt;
    const UploadTargetRow* row = seam.target(target);
    if (!row) return std::nullopt;
    constexpr std::string_view scheduled = "scheduled:";
    constexpr std::string_view photo = "photo:";
    if (rest.starts_with(scheduled))
        return row->scheduled_link ? row->scheduled_link(rest.substr(scheduled.size())) : std::nullopt;
    if (!row->view_link) return std::nullopt;
    if (rest.starts_with(photo)) return row->view_link("photo", rest.substr(photo.size()));
    return row->view_link("video", rest);
}

}  // namespace vx::tray
