#include "desktop/src/publish/youtube_api.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "desktop/src/publish/time_texts.hpp"

namespace vx::publish {
namespace {

// Year, month, day of a day count from 1970-01-01 (the inverse of `days_from_civil`).
struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};
Civil civil_from_days(std::int64_t days) {
    days += 719'468;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto doe = static_cast<unsigned>(days - era * 146'097);
    const unsigned yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned day = doy - (153 * mp + 2) / 5 + 1;
    const unsigned month = mp < 10 ? mp + 3 : mp - 9;
    return {static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0), month, day};
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

}  // namespace

YouTubeApi::YouTubeApi(std::string api_base, std::string token_url)
    : api_base_(std::move(api_base)), token_url_(std::move(token_url)) {}

std::string YouTubeApi::channels_url() const { return api_base_ + "/youtube/v3/channels?part=status&mine=true"; }

std::string YouTubeApi::categories_url(std::string_view region, std::string_view language) const {
    return fmt::format("{}/youtube/v3/videoCategories?part=snippet&regionCode={}&hl={}", api_base_, form_encode(region),
                       form_encode(language));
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
    if (error == "invalid_grant") return step_error::Failed{"reconnect", std::nullopt};
    if (status == 408 || status == 429 || (status >= 500 && status <= 599)) return step_error::Network{};
    return step_error::Failed{"refused", description};
}

std::string form_encode(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (unsigned char c : value) {
        const bool plain = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '*' ||
                           c == '-' || c == '.' || c == '_';
        if (plain) {
            out.push_back(static_cast<char>(c));
        } else if (c == ' ') {
            out.push_back('+');
        } else {
            fmt::format_to(std::back_inserter(out), "%{:02X}", c);
        }
    }
    return out;
}

std::optional<std::string> youtube_validate(std::string_view ext) {
    if (ext == "mp4" || ext == "webm") return std::nullopt;
    return std::string("YouTube publishing takes MP4 or WebM.");
}

std::optional<std::string> facebook_schedule_text(std::optional<std::string_view> publish_at) {
    if (!publish_at) return std::nullopt;
    const auto seconds = parse_rfc3339(*publish_at);
    if (!seconds) return std::nullopt;
    const std::int64_t days = floor_div(*seconds, 86'400);
    const std::int64_t in_day = *seconds - days * 86'400;
    const Civil date = civil_from_days(days);
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", date.year, date.month, date.day, in_day / 3'600,
                       in_day / 60 % 60, in_day % 60);
}

}  // namespace vx::publish
