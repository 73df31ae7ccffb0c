#pragma once
// How the Facebook steps speak to the Graph API and read what it answers: the version and URL forms,
// the bearer header, the error record sorted into step outcomes, the shortened copy of an answer
// that goes into the log, and the read-back of the time Facebook stored for a scheduled post.
//
// Pure functions apart from `flag_reconnect` (one call to the account store) and
// `facebook_read_back_schedule` (one request); nothing keeps state between calls.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/src/publish/step_error.hpp"
#include "platform/http/session.hpp"

namespace vx::publish {

struct PublishEngine;
struct PublishJob;

inline constexpr std::string_view kGraphOrigin = "https://graph.facebook.com";
inline constexpr std::string_view kGraphVideoOrigin = "https://graph-video.facebook.com";
inline constexpr std::string_view kGraphVersion = "v25.0";
inline constexpr std::string_view kFacebookLogTarget = "vestrolux_lib::publish::facebook";

// "{base}/v25.0/{node}", and the same with "/{edge}" after it ("photos", "feed", "videos").
std::string graph_node_url(std::string_view base, std::string_view node);
std::string graph_edge_url(std::string_view base, std::string_view node, std::string_view edge);

// Adds `authorization: Bearer {token}`. Requests are never rendered anywhere, so the value stays out
// of every log.
void with_bearer(platform::http::OutgoingRequest& request, std::string_view token);

// The members of a Graph error record the steps read; each absent when missing or of another type
// (an integer is a JSON number without fraction that fits 64 signed bits).
struct GraphError {
    std::optional<std::int64_t> code;
    std::optional<bool> is_transient;
    std::optional<std::int64_t> subcode;
    // The object, or the JSON document a string member holds.
    std::optional<nlohmann::json> data;
};

// The record of an answer body: nothing when the body is not JSON, not an object, or its "error" is
// not an object.
std::optional<GraphError> read_graph_error(std::string_view body);

// The outcome of an answer the step did not accept: the error code decides first (throttling codes
// retry, 10/200 are "permission", 190 is "reconnect"), then `is_transient`, then the status.
// Never `Unauthorised`.
StepError graph_error_outcome(std::uint16_t status, std::string_view body);

// Marks the account for reconnecting when the outcome is `Failed` "reconnect"; nothing else.
void flag_reconnect(PublishEngine& engine, std::string_view account_id, const StepError& outcome);

// Strings of 25 bytes or more become "<n chars>", except texts under "message", "error_user_msg"
// and "error_user_title", which are Facebook's explanation and carry no secret.
nlohmann::json redact_for_log(const nlohmann::json& value);

// What a step logs of an answer: the redacted body as compact JSON with sorted keys, or
// "<n bytes, not JSON>".
std::string answer_log_text(std::string_view body);

// Seconds of "scheduled_publish_time" as Facebook may give it: an integer, an RFC 3339 text, or a
// decimal text with an optional sign.
std::optional<std::int64_t> read_scheduled_publish_time(const nlohmann::json& answer);

// Asks Facebook what time it stored for the scheduled post or video at `post_url` and writes it into
// `job.publish_at` (the caller saves). Any failure keeps the time asked and logs one info line.
void facebook_read_back_schedule(PublishEngine& engine, PublishJob& job, std::string_view token,
                                 std::string_view post_url);

}  // namespace vx::publish
