/*
 * Builds the URLs and bodies of YouTube Data API calls and turns the answers into outcomes the
 * publishing steps can act on; it sends nothing itself. The URL builders append fixed paths to one
 * base, and the readers take a status and a body that a caller has already received. JSON is
 * parsed without exceptions and read through the small member helpers, so a malformed body behaves
 * like one whose members are absent. Errors are sorted into those worth another try, reported as
 * `Network`, and those that carry a reason for the person.
 */
#include "desktop/src/publish/youtube_api.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "common/url/url.hpp"
#include "desktop/src/publish/store_json.hpp"
#include "desktop/src/publish/time_texts.hpp"

namespace vx::publish {
namespace {

// Gives null for anything that is not an object, including the discarded value of a failed parse.
// The pointer leads into `object` and is valid only as long as that lives.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<std::string> text_member(const nlohmann::json& object, std::string_view key) {
    const auto* found = member(object, key);
    if (!found || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// Falls back to one shared empty object, so lookups can be chained without checking each level.
// Otherwise the reference points into `object`.
const nlohmann::json& object_member(const nlohmann::json& object, std::string_view key) {
    static const nlohmann::json empty = nlohmann::json::object();
    const auto* found = member(object, key);
    return found && found->is_object() ? *found : empty;
}

std::optional<std::uint64_t> part_count(const nlohmann::json* value) {
    return value ? json_count(*value) : std::nullopt;
}

// Lists single codes, so 501 is not passing here, whereas `follow_up_error` and `read_oauth_error`
// take the whole range from 500 to 599.
bool is_passing(std::uint16_t status) {
    return status == 408 || status == 429 || status == 500 || status == 502 || status == 503 || status == 504;
}

}  // namespace

// The paths appended to `api_base` begin with a slash, so it should come without one at its end.
YouTubeApi::YouTubeApi(std::string api_base, std::string token_url)
    : api_base_(std::move(api_base)), token_url_(std::move(token_url)) {}

std::string YouTubeApi::upload_url() const {
    return api_base_ + "/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status";
}

bool YouTubeApi::is_upload_session_url(std::string_view text) const {
    const auto session = url::parse(text);
    const auto base = url::parse(api_base_);
    if (!session || !base) return false;
    if (session->scheme != base->scheme) return false;
    if (!session->has_host() || !base->has_host() || session->host != base->host) return false;
    if (session->port_or_default() != base->port_or_default()) return false;
    if (session->path.size() < 8 || !session->path.starts_with("/upload/")) return false;
    // A URL that carries a user name or password is refused even when its host matches.
    return session->username.empty() && session->password.empty();
}

std::string YouTubeApi::status_url(std::string_view video_id) const {
    return fmt::format("{}/youtube/v3/videos?part=status,processingDetails&id={}", api_base_,
                       url::form_encode(video_id));
}

std::string YouTubeApi::thumbnail_url(std::string_view video_id) const {
    return fmt::format("{}/upload/youtube/v3/thumbnails/set?videoId={}&uploadType=media", api_base_,
                       url::form_encode(video_id));
}

std::string YouTubeApi::playlist_items_url() const { return api_base_ + "/youtube/v3/playlistItems?part=snippet"; }

std::string YouTubeApi::playlist_item_body(std::string_view playlist_id, std::string_view video_id) {
    nlohmann::ordered_json body;
    body["snippet"]["playlistId"] = playlist_id;
    body["snippet"]["resourceId"]["kind"] = "youtube#video";
    body["snippet"]["resourceId"]["videoId"] = video_id;
    // Bytes that are not valid UTF-8 become the replacement character; the default handler would
    // throw.
    return body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<InsertAnswer> YouTubeApi::read_insert_answer(std::string_view body) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    auto id = text_member(answer, "id");
    // The id is the one member an insert answer must have; privacy and publish time may be
    // missing.
    if (!id) return std::nullopt;
    const auto& status = object_member(answer, "status");
    return InsertAnswer{std::move(*id), text_member(status, "privacyStatus"), text_member(status, "publishAt")};
}

// The order of the tests decides the outcome: failures first, then success, and the deadline last,
// so a final state is reported as such even when it is seen after the deadline. `now` and
// `deadline` must be in the same unit.
StatusOutcome YouTubeApi::read_status_answer(std::string_view body, std::int64_t now, std::int64_t deadline) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    const auto* items = member(answer, "items");
    // A body that cannot be parsed or has no `items` array ends here as well.
    if (!items || !items->is_array() || items->empty())
        return status_outcome::Ended{std::nullopt, std::nullopt, "deleted"};
    const auto& item = items->front();
    const auto& status = object_member(item, "status");
    const auto& details = object_member(item, "processingDetails");
    const auto upload_status = text_member(status, "uploadStatus").value_or("");
    const auto processing_status = text_member(details, "processingStatus").value_or("");
    auto privacy = text_member(status, "privacyStatus");
    auto publish_at = text_member(status, "publishAt");
    auto reason = [&](std::string_view key) { return text_member(status, key).value_or("unknown"); };

    if (upload_status == "failed") return status_outcome::Rejected{"processing:" + reason("failureReason")};
    if (upload_status == "rejected") return status_outcome::Rejected{"rejected:" + reason("rejectionReason")};
    // Tested before success, so a video whose upload is "processed" but whose processing failed is
    // still rejected.
    if (processing_status == "failed" || processing_status == "terminated")
        return status_outcome::Rejected{"processing:" + reason("failureReason")};
    // Either member is enough, so an answer without `processingDetails` can still end the wait.
    if (processing_status == "succeeded" || upload_status == "processed")
        return status_outcome::Ended{std::move(privacy), std::move(publish_at), std::nullopt};
    if (now < deadline) {
        const auto& progress = object_member(details, "processingProgress");
        const auto processed = part_count(member(progress, "partsProcessed"));
        const auto total = part_count(member(progress, "partsTotal"));
        std::optional<std::uint8_t> percent;
        // The product is taken in 128 bits because a large count times 100 can overflow 64.
        // Capping at the total keeps the result within 0 to 100, which fits the byte: 3 of 8 parts
        // gives 37, and 9 of 8 gives 100.
        if (processed && total && *total != 0)
            percent =
                static_cast<std::uint8_t>(static_cast<unsigned __int128>(std::min(*processed, *total)) * 100 / *total);
        return status_outcome::Processing{std::move(privacy), percent};
    }
    // Reached from `now` == `deadline` on: the wait ends without an error from the platform, and
    // the last known privacy and publish time are kept.
    return status_outcome::Ended{std::move(privacy), std::move(publish_at), "still_processing"};
}

GoogleError read_google_error(std::string_view body) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    const auto* error = member(answer, "error");
    // An `error` that is a plain string, as OAuth answers have it, gives an empty result here;
    // `read_oauth_error` reads that form.
    if (!error || !error->is_object()) return {};
    GoogleError out;
    out.message = text_member(*error, "message");
    // Only the first entry of `errors` supplies the reason.
    if (const auto* errors = member(*error, "errors"); errors && errors->is_array() && !errors->empty())
        out.reason = text_member(errors->front(), "reason");
    return out;
}

// The status settles 401, 404 and the passing codes before the body is parsed. For the rest the
// reason decides, and one that is not recognised becomes "refused".
StepError YouTubeApi::step_error(std::uint16_t status, std::string_view body) {
    if (status == 401) return step_error::Unauthorised{};
    if (status == 404) return step_error::SessionLost{};
    if (is_passing(status)) return step_error::Network{};
    const auto [reason, message] = read_google_error(body);
    // Counts with whatever status is left at this point, while the quota and rate reasons below
    // need a 403.
    if (reason == "uploadLimitExceeded") return step_error::Failed{"quota_uploads", message};
    if (status == 403 && (reason == "quotaExceeded" || reason == "dailyLimitExceeded"))
        return step_error::Failed{"quota_api", message};
    // Too many calls in a short time passes by itself, so this is treated like a 429 and not like
    // a used-up quota.
    if (status == 403 && (reason == "rateLimitExceeded" || reason == "userRateLimitExceeded"))
        return step_error::Network{};
    return step_error::Failed{"refused", message ? message : reason};
}

// Gives the text to record for a failed follow-up call, or no value when the status may pass with
// time. Call it only for failures: a 200 would come out as "failed:refused".
std::optional<std::string> YouTubeApi::follow_up_error(std::uint16_t status, std::string_view body) {
    const auto reason = read_google_error(body).reason;
    if (status == 403) return reason == "insufficientPermissions" ? "failed:permission" : "failed:not_allowed";
    if (status == 404) return reason == "playlistNotFound" ? "failed:not_found" : "failed:refused";
    if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return std::nullopt;
    return "failed:refused";
}

std::string YouTubeApi::channels_url() const { return api_base_ + "/youtube/v3/channels?part=status&mine=true"; }

// Region and language are encoded, so that neither can add parameters to the query.
std::string YouTubeApi::categories_url(std::string_view region, std::string_view language) const {
    return fmt::format("{}/youtube/v3/videoCategories?part=snippet&regionCode={}&hl={}", api_base_,
                       url::form_encode(region), url::form_encode(language));
}

std::string YouTubeApi::playlists_url() const {
    return api_base_ + "/youtube/v3/playlists?part=snippet,contentDetails&mine=true&maxResults=50";
}

StepError read_oauth_error(std::uint16_t status, std::string_view body) {
    const auto answer = nlohmann::json::parse(body, nullptr, false);
    std::optional<std::string> error;
    std::optional<std::string> description;
    if (answer.is_object()) {
        if (auto it = answer.find("error"); it != answer.end() && it->is_string()) error = it->get<std::string>();
        if (auto it = answer.find("error_description"); it != answer.end() && it->is_string())
            description = it->get<std::string>();
    }
    // Comes before the status test: a revoked or expired grant needs a new sign-in even if it
    // arrives with a 5xx, and trying again would not help.
    if (error == "invalid_grant") return step_error::Failed{"reconnect", std::nullopt};
    if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return step_error::Network{};
    auto detail = description ? std::move(description) : std::move(error);
    // An empty text counts as no detail.
    if (detail && detail->empty()) detail.reset();
    return step_error::Failed{"refused", std::move(detail)};
}

// Returns the message for the person on refusal and nothing on success. The comparison is exact,
// so `ext` must be in lower case and without its dot.
std::optional<std::string> youtube_validate(std::string_view ext) {
    if (ext == "mp4" || ext == "webm") return std::nullopt;
    return std::string("YouTube publishing takes MP4 or WebM.");
}

// Rewrites the time in UTC without its fraction: "2030-01-02T10:00:00+02:00" becomes
// "2030-01-02T08:00:00Z". An unreadable time gives no value, just as an absent one does.
std::optional<std::string> facebook_schedule_text(std::optional<std::string_view> publish_at) {
    if (!publish_at) return std::nullopt;
    const auto seconds = parse_rfc3339(*publish_at);
    if (!seconds) return std::nullopt;
    return utc_text(*seconds);
}

}  // namespace vx::publish
