/*
 * Checks the rules a publish request must pass before a job starts, and the links built for each
 * platform. The Facebook table starts from a request that is accepted and changes one thing per
 * case, so the expected text shows which rule answered. The current time is passed in rather than
 * read from a clock, which lets the schedule limits be tested to the second. The link tests call
 * the platform functions directly and then through the target table.
 */
#include "desktop/src/publish/target_checks.hpp"

#include <gtest/gtest.h>

#include "desktop/src/publish/time_texts.hpp"
#include "desktop/src/publish/youtube_api.hpp"

namespace vx::publish {
namespace {

// Seconds, not the milliseconds job times use. It falls on 2027-01-15 in UTC, so the date-only
// case below names the same day and is refused for its form, not its distance.
constexpr std::int64_t kNowSeconds = 1'800'000'000;

std::string rfc3339_at(std::int64_t seconds) { return utc_text(seconds); }

// Arguments that pass as they stand for a video; a case overrides only the field it is about.
StartArgs video_args(std::string account = "facebook:1234") {
    StartArgs args;
    args.account_id = std::move(account);
    args.requested_privacy = "public";
    args.ext = "mp4";
    return args;
}

// The extension alone makes this a photo: png and jpg are judged by the photo rule, while jpeg and
// webm fall through to the video rule and its text.
StartArgs photo_args(std::string ext = "png") {
    auto args = video_args();
    args.ext = std::move(ext);
    return args;
}

// The empty description matters: the key has to be there, and a request without it is refused.
const nlohmann::json kVideo = {{"title", "Demo"}, {"description", ""}};
const nlohmann::json kPhoto = {{"caption", "hello"}};

constexpr std::string_view kSchedule = "A scheduled time must be a date and time.";
constexpr std::string_view kTooSoon = "Facebook schedules posts at least 10 minutes ahead.";
constexpr std::string_view kTooLate = "Facebook schedules posts up to 30 days ahead.";
constexpr std::string_view kPhotoRule =
    "A Facebook photo takes a PNG or JPEG and a caption of at most 2,000 characters for a connected Page.";
constexpr std::string_view kVideoRule = "Facebook publishing takes an MP4, a title and post text for a connected Page.";

// Takes the request by value, so the shared constants stay unchanged between cases. A `nullptr`
// value stores a JSON null, which leaves the key present: a null `publishAt` is refused, not read
// as unscheduled.
nlohmann::json with(nlohmann::json request, const std::string& key, nlohmann::json value) {
    request[key] = std::move(value);
    return request;
}

// Repeats whole UTF-8 characters, to tell a limit in characters from one in bytes: 2,000 emoji are
// 8,000 bytes and still fit a caption of 2,000, and 255 "é" are 510 bytes and still fit a title.
std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(FacebookValidate, RulesInOrder) {
    struct Case {
        std::string name;
        StartArgs args;
        nlohmann::json request;
        std::optional<std::string_view> refusal;
    };
    auto thumb = video_args();
    thumb.thumb_ext = "png";
    auto playlist = video_args();
    playlist.playlist_id = "PL";
    auto private_video = video_args();
    private_video.requested_privacy = "private";
    // Both ends of the schedule window are inclusive: 600 s ahead passes and 599 does not;
    // 2,592,000 s (30 × 86,400) passes and one second more does not. The numeric time lies 900 s
    // ahead, inside the window, so only its type gets it refused. A photo with a bad time gets the
    // schedule text, not the photo one.
    const std::vector<Case> cases = {
        {"a video", video_args(), kVideo, std::nullopt},
        {"600 s ahead", video_args(), with(kVideo, "publishAt", rfc3339_at(kNowSeconds + 600)), std::nullopt},
        {"599 s ahead", video_args(), with(kVideo, "publishAt", rfc3339_at(kNowSeconds + 599)), kTooSoon},
        {"30 days ahead", video_args(), with(kVideo, "publishAt", rfc3339_at(kNowSeconds + 2'592'000)), std::nullopt},
        {"30 days and a second", video_args(), with(kVideo, "publishAt", rfc3339_at(kNowSeconds + 2'592'001)),
         kTooLate},
        {"a word", video_args(), with(kVideo, "publishAt", "tomorrow"), kSchedule},
        {"a date without time", video_args(), with(kVideo, "publishAt", "2027-01-15"), kSchedule},
        {"a number", video_args(), with(kVideo, "publishAt", 1'800'000'900), kSchedule},
        {"null", video_args(), with(kVideo, "publishAt", nullptr), kSchedule},
        {"a photo with a bad time gets the schedule text", photo_args(), with(kPhoto, "publishAt", "x"), kSchedule},
        {"a photo", photo_args(), kPhoto, std::nullopt},
        {"a jpg photo with an empty caption", photo_args("jpg"), {{"caption", ""}}, std::nullopt},
        {"jpeg is no photo", photo_args("jpeg"), kPhoto, kVideoRule},
        {"2,000 emoji", photo_args(), {{"caption", repeated("😀", 2000)}}, std::nullopt},
        {"2,001 emoji", photo_args(), {{"caption", repeated("😀", 2001)}}, kPhotoRule},
        {"caption and title", photo_args(), with(kPhoto, "title", "x"), kPhotoRule},
        {"caption and null description", photo_args(), with(kPhoto, "description", nullptr), kPhotoRule},
        {"no caption", photo_args(), nlohmann::json::object(), kPhotoRule},
        {"a title of spaces", video_args(), with(kVideo, "title", "   "), kVideoRule},
        {"a title of no-break spaces", video_args(), with(kVideo, "title", "\u00a0\u3000"), kVideoRule},
        {"a title of 255 characters", video_args(), with(kVideo, "title", repeated("é", 255)), std::nullopt},
        {"a title of 256 characters", video_args(), with(kVideo, "title", repeated("a", 256)), kVideoRule},
        {"no description", video_args(), {{"title", "Demo"}}, kVideoRule},
        {"private", private_video, kVideo, kVideoRule},
        {"a thumbnail", thumb, kVideo, kVideoRule},
        {"a playlist", playlist, kVideo, kVideoRule},
        {"webm", photo_args("webm"), kVideo, kVideoRule},
        {"33 digits", video_args("facebook:" + std::string(33, '1')), kVideo, kVideoRule},
        {"a letter", video_args("facebook:12a4"), kVideo, kVideoRule},
        {"only the prefix", video_args("facebook:"), kVideo, kVideoRule},
        {"another platform", video_args("youtube:1234"), kVideo, kVideoRule},
        {"a photo on 33 digits",
         StartArgs{.account_id = "facebook:" + std::string(33, '1'), .requested_privacy = "public", .ext = "png"},
         kPhoto, kPhotoRule},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto refusal = facebook_validate(c.args, c.request, kNowSeconds);
        // Both sides become optional string views, so an accepted request compares as nullopt and
        // a refusal by its exact text.
        EXPECT_EQ(refusal ? std::optional<std::string_view>(*refusal) : std::nullopt, c.refusal);
    }
}

TEST(TargetLinks, EachPlatformsLinksAndTheirRefusals) {
    // A YouTube id loses the characters that don't belong in it, here the space and the slash, and
    // still gives a link. The Facebook functions below give no link at all for an id that is not
    // all digits or has 33 of them.
    EXPECT_EQ(youtube_view_link("video", "a b/c-_9"), "https://studio.youtube.com/video/abc-_9/edit");
    EXPECT_EQ(youtube_validate("MP4"), "YouTube publishing takes MP4 or WebM.");
    EXPECT_EQ(youtube_validate("mov"), "YouTube publishing takes MP4 or WebM.");
    EXPECT_EQ(facebook_view_link("photo", "123"), "https://www.facebook.com/photo/?fbid=123");
    EXPECT_EQ(facebook_view_link("video", "123"), "https://www.facebook.com/watch/?v=123");
    EXPECT_EQ(facebook_view_link("video", std::string(33, '1')), std::nullopt);
    EXPECT_EQ(facebook_view_link("photo", "12a"), std::nullopt);
    EXPECT_EQ(facebook_scheduled_link("1234"),
              "https://business.facebook.com/latest/posts/scheduled_posts?asset_id=1234");
    EXPECT_EQ(facebook_scheduled_link(std::string(33, '1')), std::nullopt);
    EXPECT_EQ(facebook_scheduled_link(""), std::nullopt);
    const auto* youtube = find_target_info("youtube");
    const auto* facebook = find_target_info("facebook");
    // Stops here if either lookup came back null, as both pointers are dereferenced below.
    ASSERT_TRUE(youtube && facebook);
    EXPECT_EQ(target_infos().front().id, "youtube");
    // A platform without a page for scheduled posts has a null function here, so callers must test
    // it before the call.
    EXPECT_EQ(youtube->scheduled_link, nullptr);
    EXPECT_EQ(youtube->view_link("video", "x"), "https://studio.youtube.com/video/x/edit");
    EXPECT_EQ(facebook->scheduled_link("1"), "https://business.facebook.com/latest/posts/scheduled_posts?asset_id=1");
}

TEST(TargetLinks, TheScheduleTextIsTheSameInstantInUtc) {
    // The offset is taken off: 03:04:05 at +01:00 is 02:04:05 UTC. A date without a time gives
    // nothing.
    EXPECT_EQ(facebook_schedule_text("2030-01-02T03:04:05+01:00"), "2030-01-02T02:04:05Z");
    EXPECT_EQ(facebook_schedule_text("2030-01-02"), std::nullopt);
    // Three characters in seven bytes: 1 for "a", 4 for the emoji, 2 for "é".
    EXPECT_EQ(char_count("a😀é"), 3U);
    EXPECT_TRUE(is_usable_title(" x "));
    EXPECT_FALSE(is_usable_title(""));
}

}  // namespace
}  // namespace vx::publish
