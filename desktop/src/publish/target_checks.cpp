/*
 * Judges a publish request and builds platform links from ids, using just the arguments given, the
 * current time included. `facebook_validate` is the main path: it checks the schedule, then the
 * account, then the rules for a photo or a video, and the first failure gives the text shown to
 * the user. The helpers above it treat a missing key and a value of the wrong type alike, so odd
 * JSON ends in a refusal and not in an exception. Facebook ids must pass `is_facebook_id` before
 * they enter a link.
 */
#include "desktop/src/publish/target_checks.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "common/url/url.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/youtube_api.hpp"

namespace vx::publish {
namespace {

// Seconds ahead of now: 600 is 10 minutes and 2,592,000 is 30 x 86,400, or 30 days. Both limits
// are themselves allowed, and the refusal texts below repeat them in words.
constexpr std::int64_t kEarliestSchedule = 600;
constexpr std::int64_t kLatestSchedule = 2'592'000;
// Counted in characters by `char_count`, not in bytes; `kPhotoRefusal` states the same number.
constexpr std::size_t kLongestCaption = 2'000;
constexpr std::size_t kLongestTitle = 255;
constexpr std::size_t kLongestId = 32;
constexpr std::string_view kPagePrefix = "facebook:";

constexpr std::string_view kPhotoRefusal =
    "A Facebook photo takes a PNG or JPEG and a caption of at most 2,000 characters for a connected Page.";
constexpr std::string_view kVideoRefusal =
    "Facebook publishing takes an MP4, a title and post text for a connected Page.";

// One code point of UTF-8 at `at` and its length; nothing for a byte that starts none.
std::optional<std::pair<char32_t, std::size_t>> decode(std::string_view text, std::size_t at) {
    // The caller must pass `at` below the size of the text; an empty text may not come here.
    const auto lead = static_cast<unsigned char>(text[at]);
    std::size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) return std::pair{char32_t{lead}, std::size_t{1}};
    if ((lead & 0xE0) == 0xC0) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        value = lead & 0x07;
    } else {
        return std::nullopt;
    }
    // A character cut off by the end of the text gives nothing, and the loop below stays within
    // bounds.
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[at + i]);
        if ((next & 0xC0) != 0x80) return std::nullopt;
        // Each following byte adds six bits. For "é", bytes C3 A9, the lead gives 3, then 3 x 64 +
        // 41 = 233, which is U+00E9.
        value = (value << 6) | (next & 0x3F);
    }
    return std::pair{value, length};
}

// White space as Unicode's White_Space property lists it.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

bool is_text(const nlohmann::json& request, std::string_view key) {
    const auto found = request.find(key);
    return found != request.end() && found->is_string();
}

// The pointer refers into `request` and is valid while that object lives unchanged. A request that
// is not a JSON object has no keys to find, so the answer is null.
const std::string* text_of(const nlohmann::json& request, std::string_view key) {
    const auto found = request.find(key);
    return found != request.end() && found->is_string() ? &found->get_ref<const std::string&>() : nullptr;
}

std::optional<std::string> schedule_refusal(const nlohmann::json& request, std::int64_t now) {
    const auto found = request.find("publishAt");
    // A missing key means publish now. A key that is present but null or a number is refused as no
    // date.
    if (found == request.end()) return std::nullopt;
    const auto seconds = found->is_string() ? parse_rfc3339(found->get_ref<const std::string&>()) : std::nullopt;
    if (!seconds) return std::string("A scheduled time must be a date and time.");
    // With now at 1,000, a time of 1,599 is 599 ahead and refused, while 1,600 is accepted. A past
    // time gives a negative distance and meets the same first refusal.
    const auto ahead = *seconds - now;
    if (ahead < kEarliestSchedule) return std::string("Facebook schedules posts at least 10 minutes ahead.");
    if (ahead > kLatestSchedule) return std::string("Facebook schedules posts up to 30 days ahead.");
    return std::nullopt;
}

}  // namespace

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    // Bytes of the form 10xxxxxx continue a character and are skipped, so "é" counts once though
    // it takes two bytes.
    for (const unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++count;
    return count;
}

bool is_usable_title(std::string_view text) {
    bool seen_other = false;
    // Stops at the first character that is not white space; an empty text never enters the loop
    // and is unusable.
    for (std::size_t at = 0; at < text.size() && !seen_other;) {
        const auto point = decode(text, at);
        // A byte that cannot be decoded counts as visible content, and the step of one byte below
        // keeps the loop moving past it.
        seen_other = !point || !is_white_space(point->first);
        at += point ? point->second : 1;
    }
    // 255 times "é" passes although it is 510 bytes long; one more character fails.
    return seen_other && char_count(text) <= kLongestTitle;
}

bool is_facebook_id(std::string_view id) {
    return !id.empty() && id.size() <= kLongestId &&
           std::ranges::all_of(id, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::string> youtube_view_link(std::string_view, std::string_view id) {
    std::string kept;
    for (const char c : id) {
        const bool alnum = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        // Dropping other characters keeps the id from adding path or query parts to the link:
        // "ab/c?d" becomes "abcd".
        if (alnum || c == '-' || c == '_') kept.push_back(c);
    }
    return fmt::format("{}/video/{}/edit", kYouTubeStudioOrigin, kept);
}

std::optional<std::string> facebook_validate(const StartArgs& args, const nlohmann::json& request,
                                             std::int64_t now_seconds) {
    if (auto refused = schedule_refusal(request, now_seconds)) return refused;
    const std::string_view account = args.account_id;
    // "facebook:123" gives "123". An account without the prefix gives an empty text, which
    // `is_facebook_id` refuses below.
    const auto page = account.starts_with(kPagePrefix) ? account.substr(kPagePrefix.size()) : std::string_view();
    // Conditions shared by photo and video: a valid Page id, no separate thumbnail and no
    // playlist.
    const bool plain = is_facebook_id(page) && !args.thumb_ext && !args.playlist_id;
    if (args.ext == "png" || args.ext == "jpg") {
        const auto* caption = text_of(request, "caption");
        // For a photo the keys `title` and `description` must be absent, even as null. The caption
        // must be a text but may be empty.
        const bool ok = plain && args.requested_privacy == "public" && !request.contains("title") &&
                        !request.contains("description") && caption && char_count(*caption) <= kLongestCaption;
        if (!ok) return std::string(kPhotoRefusal);
        return std::nullopt;
    }
    const auto* title = text_of(request, "title");
    // Other extensions end here as well, so a "gif" gets the video refusal. The description must
    // be a text and may be empty, unlike the title.
    const bool ok = plain && args.ext == "mp4" && args.requested_privacy == "public" && title &&
                    is_usable_title(*title) && is_text(request, "description");
    if (!ok) return std::string(kVideoRefusal);
    return std::nullopt;
}

std::optional<std::string> facebook_view_link(std::string_view media, std::string_view id) {
    // Unlike the YouTube link, a bad id is not filtered but gives no link, since dropping
    // characters could leave the number of another item.
    if (!is_facebook_id(id)) return std::nullopt;
    if (media == "photo")
        return fmt::format("{}/photo/?{}", kFacebookWebOrigin, url::form_serialize({{"fbid", std::string(id)}}));
    // Each media word other than "photo" takes the video link: id 123 becomes `/watch/?v=123`, a
    // photo `/photo/?fbid=123`.
    return fmt::format("{}/watch/?{}", kFacebookWebOrigin, url::form_serialize({{"v", std::string(id)}}));
}

std::optional<std::string> facebook_scheduled_link(std::string_view page_id) {
    if (!is_facebook_id(page_id)) return std::nullopt;
    return fmt::format("{}/latest/posts/scheduled_posts?{}", kFacebookBusinessOrigin,
                       url::form_serialize({{"asset_id", std::string(page_id)}}));
}

}  // namespace vx::publish
