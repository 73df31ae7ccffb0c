#pragma once
// Publish jobs and publications as records in memory and as the JSON the pages read, and the name
// rules every text from a page passes before it names a file or a capture.
//
// Pure: no file system, no clock.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result/result.hpp"

namespace vx::publish {

// In this order; the engine works the first four.
enum class JobState : std::uint8_t { queued, uploading, waiting_network, processing, done, failed, cancelled };

std::string_view state_word(JobState state);
// Any word outside the list, "failed" included, reads as `failed`, so a row left by a later version
// still shows and can be discarded.
JobState state_from_word(std::string_view word);
// Queued, uploading or waiting for the network: the states a cancel may still stop.
bool is_uploading_state(JobState state);

// One `jobs` row; fields in the order of the table's columns.
struct PublishJob {
    std::string id;
    std::string target;
    std::string account_id;
    std::string file;
    std::uint64_t bytes_total = 0;
    std::uint64_t bytes_done = 0;
    bool needs_query = false;
    std::string mime;
    std::string request;
    std::string title;
    std::optional<std::string> session;
    JobState state = JobState::queued;
    std::string requested_privacy;
    std::optional<std::string> privacy_status;
    std::optional<std::string> publish_at;
    std::optional<std::string> thumb_file;
    std::optional<std::string> playlist_id;
    std::optional<std::string> thumb_state;
    std::optional<std::string> playlist_state;
    std::optional<std::uint8_t> processing_percent;
    std::optional<std::string> video_id;
    std::optional<std::string> error_kind;
    std::optional<std::string> error_detail;
    std::optional<std::string> note;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::optional<std::int64_t> poll_until;
    std::optional<std::int64_t> next_poll;
    std::optional<std::string> source;
    std::optional<std::string> account_name;

    friend bool operator==(const PublishJob&, const PublishJob&) = default;
};

// What the pages see of a job.
struct JobSummary {
    std::string id;
    std::string target;
    std::string account_id;
    std::string title;
    JobState state = JobState::queued;
    std::uint64_t bytes_done = 0;
    std::uint64_t bytes_total = 0;
    std::optional<std::uint8_t> processing_percent;
    std::optional<std::string> video_id;
    std::string requested_privacy;
    std::optional<std::string> privacy_status;
    std::optional<std::string> publish_at;
    std::optional<std::string> thumb_state;
    std::optional<std::string> playlist_state;
    std::optional<std::string> error_kind;
    std::optional<std::string> error_detail;
    std::optional<std::string> note;
    std::int64_t created_at = 0;
    std::int64_t updated_at = 0;
    std::string media;

    friend bool operator==(const JobSummary&, const JobSummary&) = default;
};

JobSummary summary_of(const PublishJob& job);

// One `published` row.
struct PublishedEntry {
    std::string job_id;
    std::string source;
    std::string target;
    std::string account_id;
    std::string account_name;
    std::string video_id;
    std::string title;
    std::optional<std::string> privacy_status;
    std::optional<std::string> publish_at;
    std::int64_t published_at = 0;
    std::string media;
};

// "photo" exactly when the type begins with "image/" (byte for byte), else "video".
std::string_view media_of(std::string_view mime);

nlohmann::ordered_json summary_json(const JobSummary& summary);
nlohmann::ordered_json summaries_json(const std::vector<JobSummary>& summaries);
nlohmann::ordered_json entry_json(const PublishedEntry& entry);

// A text from a page as messages show it: in double quotes, with quotes and backslashes escaped and
// characters that do not print on their own written as escapes, so a message cannot hide or forge text.
std::string quote_for_message(std::string_view text);
// An optional header as messages show it: None, or Some("...").
std::string quote_optional_for_message(std::optional<std::string_view> text);

// 1 to 200 bytes of ASCII letters, digits, "-", "." and "_", not beginning with ".": such a name
// cannot leave the publish folder or hide there. Kind `invalid` otherwise.
Result<void> check_publish_file_name(std::string_view name);
// A capture's media file name, optionally after "shot:"; at most 160 bytes in all.
Result<void> check_recording_id(std::string_view text);

}  // namespace vx::publish
