/*
 * Converts publish jobs between the forms the program needs: row, summary, JSON and state word. A
 * PublishJob goes through summary_of to summary_json, whose member names upload_jobs_of in
 * signals.cpp reads back, so a renamed member must change in both places. The second half checks
 * names that come from pages and quotes refused ones for the failure message. The functions share
 * only constant tables and keep no state between calls.
 */
#include "desktop/src/publish/jobs.hpp"

#include <array>
#include <utility>

#include <fmt/format.h>

#include "common/text/text.hpp"

namespace vx::publish {
namespace {

// Indexed by the value of JobState, so the order must match the enum: waiting_network is 2 and
// finds the third word. The cancel statement of the Facebook target spells the same words in its
// SQL, so a changed word must change there too.
constexpr std::array<std::string_view, 7> kStateWords = {"queued", "uploading", "waiting_network", "processing",
                                                         "done",   "failed",    "cancelled"};

constexpr std::size_t kMaxFileName = 200;
// Counts the whole id, "shot:" included.
constexpr std::size_t kMaxRecordingId = 160;
constexpr std::string_view kShotPrefix = "shot:";

// Characters that do not show on their own: controls, and marks or format characters that attach
// to or silently change their neighbours. Inclusive ranges, in code point order.
constexpr std::array<std::pair<char32_t, char32_t>, 22> kUnprintable = {{
    {0x0000, 0x001F}, {0x007F, 0x009F}, {0x00AD, 0x00AD},   {0x0300, 0x036F},   {0x0483, 0x0489}, {0x0591, 0x05BD},
    {0x0610, 0x061A}, {0x061C, 0x061C}, {0x064B, 0x065F},   {0x1AB0, 0x1AFF},   {0x1DC0, 0x1DFF}, {0x200B, 0x200F},
    {0x2028, 0x202E}, {0x2060, 0x206F}, {0x20D0, 0x20FF},   {0xD800, 0xDFFF},   {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F},
    {0xFEFF, 0xFEFF}, {0xFFF9, 0xFFFB}, {0xE0000, 0xE007F}, {0xE0100, 0xE01EF},
}};

// Relies on the table being sorted: the first range that begins after the code ends the search.
// U+00E9 passes the first three ranges, lies below 0x0300 and prints; U+0301 falls inside 0x0300
// to 0x036F and does not.
bool prints_alone(char32_t code) {
    for (const auto& [first, last] : kUnprintable) {
        if (code < first) return true;
        if (code <= last) return false;
    }
    return true;
}

// Plain ASCII comparisons, independent of the locale. Slashes, colons and every byte of a
// multi-byte UTF-8 character fail.
bool is_name_byte(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_';
}

bool is_file_name(std::string_view name) {
    // The empty test must come first, since front() on an empty view is undefined. Refusing a
    // leading dot also rules out "." and "..".
    if (name.empty() || name.size() > kMaxFileName || name.front() == '.') return false;
    for (char c : name) {
        if (!is_name_byte(c)) return false;
    }
    return true;
}

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }

}  // namespace

// The state must be one of the enumerators; the index is not checked against the table.
std::string_view state_word(JobState state) { return kStateWords[static_cast<std::size_t>(state)]; }

JobState state_from_word(std::string_view word) {
    for (std::size_t i = 0; i < kStateWords.size(); ++i) {
        if (kStateWords[i] == word) return static_cast<JobState>(i);
    }
    return JobState::failed;
}

bool is_uploading_state(JobState state) {
    return state == JobState::queued || state == JobState::uploading || state == JobState::waiting_network;
}

std::string_view media_of(std::string_view mime) { return mime.starts_with("image/") ? "photo" : "video"; }

// Leaves out what the pages do not get, such as the file, the request and the upload session. The
// media word is not stored in the row but worked out from the MIME type.
JobSummary summary_of(const PublishJob& job) {
    return JobSummary{.id = job.id,
                      .target = job.target,
                      .account_id = job.account_id,
                      .title = job.title,
                      .state = job.state,
                      .bytes_done = job.bytes_done,
                      .bytes_total = job.bytes_total,
                      .processing_percent = job.processing_percent,
                      .video_id = job.video_id,
                      .requested_privacy = job.requested_privacy,
                      .privacy_status = job.privacy_status,
                      .publish_at = job.publish_at,
                      .thumb_state = job.thumb_state,
                      .playlist_state = job.playlist_state,
                      .error_kind = job.error_kind,
                      .error_detail = job.error_detail,
                      .note = job.note,
                      .created_at = job.created_at,
                      .updated_at = job.updated_at,
                      .media = std::string(media_of(job.mime))};
}

namespace {

// Writes a missing value as an explicit null, so the key is present in the JSON either way.
template <class T>
nlohmann::ordered_json or_null(const std::optional<T>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

}  // namespace

// ordered_json keeps the order of insertion, so the order of these lines is the order in the
// output.
nlohmann::ordered_json summary_json(const JobSummary& s) {
    nlohmann::ordered_json out;
    out["id"] = s.id;
    out["target"] = s.target;
    out["accountId"] = s.account_id;
    out["title"] = s.title;
    out["state"] = state_word(s.state);
    out["bytesDone"] = s.bytes_done;
    out["bytesTotal"] = s.bytes_total;
    // Both branches are spelled out as JSON values because the conditional needs one common type;
    // the small integer is widened first.
    out["processingPercent"] = s.processing_percent ? nlohmann::ordered_json(unsigned{*s.processing_percent})
                                                    : nlohmann::ordered_json(nullptr);
    out["videoId"] = or_null(s.video_id);
    out["requestedPrivacy"] = s.requested_privacy;
    out["privacyStatus"] = or_null(s.privacy_status);
    out["publishAt"] = or_null(s.publish_at);
    out["thumbState"] = or_null(s.thumb_state);
    out["playlistState"] = or_null(s.playlist_state);
    out["errorKind"] = or_null(s.error_kind);
    out["errorDetail"] = or_null(s.error_detail);
    out["note"] = or_null(s.note);
    out["createdAt"] = s.created_at;
    out["updatedAt"] = s.updated_at;
    out["media"] = s.media;
    return out;
}

nlohmann::ordered_json summaries_json(const std::vector<JobSummary>& summaries) {
    auto out = nlohmann::ordered_json::array();
    for (const auto& summary : summaries) out.push_back(summary_json(summary));
    return out;
}

nlohmann::ordered_json entry_json(const PublishedEntry& e) {
    nlohmann::ordered_json out;
    out["jobId"] = e.job_id;
    out["source"] = e.source;
    out["target"] = e.target;
    out["accountId"] = e.account_id;
    out["accountName"] = e.account_name;
    out["videoId"] = e.video_id;
    out["title"] = e.title;
    out["privacyStatus"] = or_null(e.privacy_status);
    out["publishAt"] = or_null(e.publish_at);
    out["publishedAt"] = e.published_at;
    out["media"] = e.media;
    return out;
}

std::string quote_for_message(std::string_view text) {
    std::string out = "\"";
    for (std::size_t at = 0; at < text.size();) {
        const auto step = text::decode_utf8(text, at);
        const auto bytes = text.substr(at, step.length);
        // Advanced before the switch, because its cases continue the loop directly and would
        // otherwise read the same character forever.
        at += step.length;
        switch (step.code) {
            case U'\0': out += "\\0"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            default: break;
        }
        // Page texts arrive as JSON and are well formed; a stray byte shows as itself in hexadecimal.
        if (step.code == text::kReplacementCharacter && bytes != "\xEF\xBF\xBD")
            out += fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[0]));
        else if (!prints_alone(step.code)) out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(step.code));
        else out += bytes;
    }
    out += '"';
    return out;
}

// The missing value stays distinct from a text that says None, which shows as Some("None").
std::string quote_optional_for_message(std::optional<std::string_view> text) {
    return text ? "Some(" + quote_for_message(*text) + ")" : "None";
}

Result<void> check_publish_file_name(std::string_view name) {
    if (is_file_name(name)) return {};
    return std::unexpected(invalid("not a publish file name: " + quote_for_message(name)));
}

Result<void> check_recording_id(std::string_view text) {
    // Tested before the text is quoted, so an overlong id is not echoed in the message.
    if (text.size() > kMaxRecordingId) return std::unexpected(invalid("not a recording id"));
    auto rest = text;
    // Only one prefix is removed, and a colon is no name byte, so "shot:shot:a" is refused.
    // "shot:" alone leaves an empty name and is refused as well.
    if (rest.starts_with(kShotPrefix)) rest.remove_prefix(kShotPrefix.size());
    if (is_file_name(rest)) return {};
    return std::unexpected(invalid("not a recording id: " + quote_for_message(text)));
}

}  // namespace vx::publish
