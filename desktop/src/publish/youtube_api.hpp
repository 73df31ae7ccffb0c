#pragma once
// The YouTube addresses (the API origin and the OAuth token endpoint, both given at set-up so tests
// can point them at a loopback server) and the small readers of YouTube and Facebook texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "desktop/src/publish/step_error.hpp"

namespace vx::publish {

inline constexpr std::string_view kYouTubeApiOrigin = "https://www.googleapis.com";
inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kYouTubeScope = "https://www.googleapis.com/auth/youtube.force-ssl";
inline constexpr std::string_view kYouTubeWatchUrl = "https://www.youtube.com/watch";
inline constexpr std::string_view kYouTubeStudioOrigin = "https://studio.youtube.com";

// What an insert answer says of the video it made.
struct InsertAnswer {
    std::string id;
    std::optional<std::string> privacy_status;
    std::optional<std::string> publish_at;
    bool operator==(const InsertAnswer&) const = default;
};

// What a status read says of a processing video.
namespace status_outcome {
struct Ended {  // processing is over (or the video is gone, or the deadline passed)
    std::optional<std::string> privacy_status;
    std::optional<std::string> publish_at;
    std::optional<std::string> note;  // "deleted" or "still_processing"
    bool operator==(const Ended&) const = default;
};
struct Processing {
    std::optional<std::string> privacy_status;
    std::optional<std::uint8_t> percent;
    bool operator==(const Processing&) const = default;
};
struct Rejected {
    std::string kind;  // "rejected:<reason>" or "processing:<reason>"
    bool operator==(const Rejected&) const = default;
};
}  // namespace status_outcome
using StatusOutcome = std::variant<status_outcome::Ended, status_outcome::Processing, status_outcome::Rejected>;

// The reason and message of a Google error answer, each absent when the body does not hold it.
struct GoogleError {
    std::optional<std::string> reason;
    std::optional<std::string> message;
};
GoogleError read_google_error(std::string_view body);

class YouTubeApi {
public:
    // `api_base`: an origin without a trailing slash; `token_url`: the token endpoint's full URL.
    YouTubeApi(std::string api_base, std::string token_url);

    const std::string& api_base() const { return api_base_; }
    const std::string& token_url() const { return token_url_; }
    std::string upload_url() const;
    // Whether a session address the platform gave lies on the API's own origin under "/upload/",
    // without user information: the session URL is where the video's bytes and token go next.
    bool is_upload_session_url(std::string_view url) const;
    std::string status_url(std::string_view video_id) const;
    std::string thumbnail_url(std::string_view video_id) const;
    std::string playlist_items_url() const;
    static std::string playlist_item_body(std::string_view playlist_id, std::string_view video_id);
    std::string channels_url() const;
    std::string categories_url(std::string_view region, std::string_view language) const;
    std::string playlists_url() const;

    // The id of the video an upload made; nothing when the body does not name one.
    static std::optional<InsertAnswer> read_insert_answer(std::string_view body);
    // The status of a processing video; `now` and `deadline` in Unix milliseconds.
    static StatusOutcome read_status_answer(std::string_view body, std::int64_t now, std::int64_t deadline);
    // An answer of the upload or status hosts the step did not accept.
    static StepError step_error(std::uint16_t status, std::string_view body);
    // A thumbnail or playlist answer that failed: "failed:<why>", or nothing when it may pass.
    static std::optional<std::string> follow_up_error(std::uint16_t status, std::string_view body);

private:
    std::string api_base_;
    std::string token_url_;
};

// A token endpoint's refusal: "invalid_grant" means the account must be connected again; 408, 429
// and 5xx are passing; anything else is refused with the endpoint's description.
StepError read_oauth_error(std::uint16_t status, std::string_view body);

// Nothing when the export is MP4 or WebM, else the refusal text.
std::optional<std::string> youtube_validate(std::string_view ext);

// The request's `publishAt` (given when it is a string) as the same instant in UTC,
// "YYYY-MM-DDTHH:MM:SSZ"; nothing when it is not an RFC 3339 date-time.
std::optional<std::string> facebook_schedule_text(std::optional<std::string_view> publish_at);

}  // namespace vx::publish
