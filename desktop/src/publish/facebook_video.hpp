#pragma once
// The Facebook platform client: a Page's resumable video upload (start, one transfer per engine pass,
// finish), the photo posts of facebook_photo.hpp, the follow-up that watches a published video, the
// cancel that never races a publication, and the notices.
//
// A request that may make something public is preceded by the note "finalizing", written by a
// conditional UPDATE under the database lock; the cancel is the matching conditional UPDATE, so for
// any job either the cancel or the publication goes ahead, never both. A job found still marked on its
// next step fails with "finalization_unknown" instead of being posted twice.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result/result.hpp"
#include "desktop/src/publish/targets.hpp"
#include "platform/http/session.hpp"

namespace vx::publish {

struct FacebookGrant;

inline constexpr std::string_view kFacebookFinalizingText =
    "Facebook is creating the post. Wait for its result, then manage it on your Page.";

class FacebookTarget final : public PublishTarget {
public:
    FacebookTarget(std::string graph_base, std::string graph_video_base)
        : graph_base_(std::move(graph_base)), graph_video_base_(std::move(graph_video_base)) {}

    std::string_view name() const override { return "facebook"; }
    void upload(PublishEngine& engine, PublishJob job) const override;
    void poll(PublishEngine& engine, PublishJob job) const override;
    std::optional<std::string_view> busy_reason(const PublishJob& job) const override;
    std::string_view already_published_text() const override {
        return "it is on Facebook already; remove it on your Page";
    }
    Result<void> cancel(PublishDb& db, const PublishJob& job) const override;
    std::optional<std::string_view> error_text(const PublishJob& job) const override;
    notify::Notice success_notice(const PublishJob& job) const override;
    std::optional<notify::Notice> failure_notice(const PublishJob& job) const override;

    const std::string& graph_base() const { return graph_base_; }
    const std::string& graph_video_base() const { return graph_video_base_; }

private:
    std::string graph_base_;
    std::string graph_video_base_;
};

// One video upload session as the job's `session` column keeps it.
struct FacebookSession {
    std::string video_id;           // 1 to 32 digits
    std::string upload_session_id;  // 1 to 32 digits
    std::uint64_t start = 0;        // the first byte the server asks for next
    std::uint64_t end = 0;          // one past the last byte it asks for
    bool finalizing = false;        // the finish may have reached the server
    bool operator==(const FacebookSession&) const = default;
};

// A stored session: one JSON object, keys in any order and none twice, unknown keys skipped, a
// missing `finalizing` false; both ids 1 to 32 digits and start <= end. Nothing otherwise.
std::optional<FacebookSession> parse_session(std::string_view text);
// Compact JSON, keys video_id, upload_session_id, start, end, finalizing.
std::string write_session(const FacebookSession& session);

// The session a start answer creates: string ids and the offsets `read_upload_offsets` accepts.
std::optional<FacebookSession> read_start_answer(std::string_view body, std::uint64_t file_size);
// `start_offset` and `end_offset` of an object (integers, or digit strings with one optional "+"),
// start <= end <= file size, with the given ids.
std::optional<FacebookSession> read_upload_offsets(std::string_view video_id, std::string_view upload_session_id,
                                                   const nlohmann::json& value, std::uint64_t file_size);
// The offsets a transfer error answer of subcode 1363037 names in its `error_data`.
std::optional<FacebookSession> read_resume_offsets(std::string_view body, const FacebookSession& current,
                                                   std::uint64_t file_size);

// "vestrolux-" and the job id's ASCII letters and digits.
std::string facebook_boundary(std::string_view job_id);
// One text part of a multipart form, CR LF line ends.
std::string multipart_text_part(std::string_view boundary, std::string_view name, std::string_view value);
// The seconds a body of `length` bytes may take: at least 300, else one per 16,384 bytes.
std::chrono::seconds body_time_out(std::uint64_t length);

// The Page id of an account id "facebook:<digits>"; empty for any other account id.
std::string_view facebook_page_id(std::string_view account_id);
// "photo" for an image job, else "video".
std::string_view facebook_media(const PublishJob& job);

// Conditional writes under the database lock; each answers whether exactly one row changed.
Result<bool> mark_finalizing(PublishDb& db, std::string_view job_id, std::string_view old_session,
                             std::string_view new_session);
Result<bool> mark_photo_finalizing(PublishDb& db, std::string_view job_id, std::string_view session);
Result<bool> update_bytes_done(PublishDb& db, std::string_view job_id, std::uint64_t bytes_done);

// The job's next try one longest retry delay from now; its counts are kept.
void postpone_job(PublishEngine& engine, std::string_view job_id);

// The follow-up's reading of a video's status.
namespace video_status {
struct Finished {
    std::optional<std::string> note;  // none, or "still_processing"
    bool operator==(const Finished&) const = default;
};
struct Waiting {
    bool operator==(const Waiting&) const = default;
};
struct ProcessingFailed {
    bool operator==(const ProcessingFailed&) const = default;
};
}  // namespace video_status
using VideoStatusOutcome = std::variant<video_status::Finished, video_status::Waiting, video_status::ProcessingFailed>;
VideoStatusOutcome read_video_status(std::string_view body, std::int64_t now, std::int64_t deadline);

// The success notice at `now_seconds` (a scheduled post whose time has passed is a plain one).
notify::Notice facebook_success_notice_at(const PublishJob& job, std::int64_t now_seconds);

// A transfer's or photo's progress as the job list shows it: one turn per 500 ms at most, writing
// bytes_done when the whole percentage changed. `turn` answers false once the job has left the
// upload states (a cancel): the transfer is then dropped.
class TransferProgress {
public:
    TransferProgress(PublishEngine& engine, std::string job_id, std::uint64_t base, std::uint64_t total);
    bool turn(std::uint64_t sent);

private:
    PublishEngine& engine_;
    std::string job_id_;
    std::uint64_t base_;
    std::uint64_t total_;
    std::uint8_t last_percent_;
    std::chrono::steady_clock::time_point next_turn_;
};

// A form POST to the Graph API with the Page token.
platform::http::OutgoingRequest facebook_form_post(std::string url, std::string_view token,
                                                   const std::vector<std::pair<std::string, std::string>>& pairs,
                                                   PublishEngine& engine);
// A regular file, not followed through a link.
bool file_present(const std::filesystem::path& path);
inline constexpr std::uint64_t kFacebookPieceBytes = 262'144;

// The photo step, for jobs whose mime begins "image/".
void facebook_post_photo(const FacebookTarget& target, PublishEngine& engine, const FacebookGrant& grant,
                         std::string_view page_id, PublishJob job);

}  // namespace vx::publish
