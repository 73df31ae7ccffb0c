#pragma once
// What only a platform knows of a publish before there is a job: whether the request may become one,
// and the links that open a published item or a Page's scheduled posts. Pure functions.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/src/publish/targets.hpp"

namespace vx::publish {

inline constexpr std::string_view kFacebookWebOrigin = "https://www.facebook.com";
inline constexpr std::string_view kFacebookBusinessOrigin = "https://business.facebook.com";

// Not empty once white space is trimmed from both ends, and fewer than 256 characters.
bool is_usable_title(std::string_view text);
// Unicode scalar values in UTF-8 text (bytes that do not start one are not counted).
std::size_t char_count(std::string_view text);
// 1 to 32 ASCII digits: a Page id or a Facebook item id.
bool is_facebook_id(std::string_view id);

// The Studio page of a video, with only the id's letters, digits, "-" and "_" kept.
std::optional<std::string> youtube_view_link(std::string_view media, std::string_view id);

// The Facebook refusal of a request, judged at `now_seconds` (Unix seconds); nothing when it may go.
std::optional<std::string> facebook_validate(const StartArgs& args, const nlohmann::json& request,
                                             std::int64_t now_seconds);
std::optional<std::string> facebook_view_link(std::string_view media, std::string_view id);
std::optional<std::string> facebook_scheduled_link(std::string_view page_id);

}  // namespace vx::publish
