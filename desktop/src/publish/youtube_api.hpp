#pragma once
// The YouTube addresses (the API origin and the OAuth token endpoint, both given at set-up so tests
// can point them at a loopback server) and the small readers of YouTube and Facebook texts.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/src/publish/step_error.hpp"

namespace vx::publish {

inline constexpr std::string_view kYouTubeApiOrigin = "https://www.googleapis.com";
inline constexpr std::string_view kGoogleTokenUrl = "https://oauth2.googleapis.com/token";
inline constexpr std::string_view kYouTubeScope = "https://www.googleapis.com/auth/youtube.force-ssl";

class YouTubeApi {
public:
    // `api_base`: an origin without a trailing slash; `token_url`: the token endpoint's full URL.
    YouTubeApi(std::string api_base, std::string token_url);

    const std::string& api_base() const { return api_base_; }
    const std::string& token_url() const { return token_url_; }
    std::string channels_url() const;
    std::string categories_url(std::string_view region, std::string_view language) const;
    std::string playlists_url() const;

private:
    std::string api_base_;
    std::string token_url_;
};

// A token endpoint's refusal: "invalid_grant" means the account must be connected again; 408, 429
// and 5xx are passing; anything else is refused with the endpoint's description.
StepError read_oauth_error(std::uint16_t status, std::string_view body);

// application/x-www-form-urlencoded bytes of one value (space as "+").
std::string form_encode(std::string_view value);

// Nothing when the export is MP4 or WebM, else the refusal text.
std::optional<std::string> youtube_validate(std::string_view ext);

// The request's `publishAt` (given when it is a string) as the same instant in UTC,
// "YYYY-MM-DDTHH:MM:SSZ"; nothing when it is not an RFC 3339 date-time.
std::optional<std::string> facebook_schedule_text(std::optional<std::string_view> publish_at);

}  // namespace vx::publish
