/*
 * Pins down how the YouTube API layer builds its URLs, which upload session addresses it accepts,
 * and how it turns answers into outcomes for the upload and poll steps. Answers are handed in as
 * literal status codes and bodies, so each table reads as the mapping itself, and many rows exist
 * to fix which of two matching rules wins. The second half feeds finished and failed jobs to the
 * YouTube target and checks the toast text and where a click on it leads. Those tests run under a
 * fixed time zone.
 */
#include "desktop/src/publish/youtube_api.hpp"

#include <gtest/gtest.h>

#include "desktop/src/publish/youtube_target.hpp"

#include <cstdlib>
#include <functional>

namespace vx::publish {
namespace {

using step_error::Failed;
using step_error::Network;
using step_error::SessionLost;
using step_error::Unauthorised;
using namespace status_outcome;

// Shared by the tests below and by the targets they build; the expected URLs spell out this base.
const YouTubeApi kApi("https://www.googleapis.com", "https://oauth2.googleapis.com/token");

// An error body in Google's shape, with one reason in the `errors` list. An empty message leaves
// the key out altogether, which is how the tables reach the cases where no message is available.
std::string google_error(const std::string& reason, const std::string& message = "") {
    nlohmann::json body = {{"error", {{"errors", nlohmann::json::array({{{"reason", reason}}})}}}};
    if (!message.empty()) body["error"]["message"] = message;
    return body.dump();
}

TEST(YouTubeApiUrls, EveryUrlStartsWithTheBaseAndEncodesItsArguments) {
    EXPECT_EQ(kApi.upload_url(),
              "https://www.googleapis.com/upload/youtube/v3/videos?uploadType=resumable&part=snippet,status");
    // Ids are encoded as query values: the space becomes "+" and the slash "%2F", so an id can't
    // add a parameter or a path segment.
    EXPECT_EQ(kApi.status_url("a b/c"),
              "https://www.googleapis.com/youtube/v3/videos?part=status,processingDetails&id=a+b%2Fc");
    EXPECT_EQ(kApi.thumbnail_url("v1"),
              "https://www.googleapis.com/upload/youtube/v3/thumbnails/set?videoId=v1&uploadType=media");
    EXPECT_EQ(kApi.playlist_items_url(), "https://www.googleapis.com/youtube/v3/playlistItems?part=snippet");
    // The body goes through JSON escaping, so a quote in the playlist id stays inside its string.
    EXPECT_EQ(YouTubeApi::playlist_item_body("PL\"1", "v1"),
              R"({"snippet":{"playlistId":"PL\"1","resourceId":{"kind":"youtube#video","videoId":"v1"}}})");
}

// The session address comes from an answer, so it is compared with the base part by part, not as
// text. An upper-case host, the spelled-out default port 443 and a fragment make no difference;
// another scheme, host or port, or a user or password before the host, is refused. The path must
// go on below "/upload/": neither "/upload" alone nor "/uploadx" will do.
TEST(YouTubeApiUrls, AnUploadSessionMustStayOnTheApiOriginUnderUpload) {
    struct Case {
        std::string url;
        bool accepted;
    };
    const std::vector<Case> cases = {
        {"https://www.googleapis.com/upload/youtube/v3/videos?upload_id=x", true},
        {"https://www.googleapis.com:443/upload/x", true},
        {"https://WWW.GOOGLEAPIS.COM/upload/x#frag", true},
        {"https://evil.example/upload/x", false},
        {"http://www.googleapis.com/upload/x", false},
        {"https://www.googleapis.com:8443/upload/x", false},
        {"https://www.googleapis.com/uploadx", false},
        {"https://www.googleapis.com/upload", false},
        {"https://www.googleapis.com/youtube/v3/x", false},
        {"https://user@www.googleapis.com/upload/x", false},
        {"https://:pw@www.googleapis.com/upload/x", false},
        {"", false},
        {"/upload/x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(kApi.is_upload_session_url(c.url), c.accepted);
    }
    // The scheme and port are held against the configured base, not against fixed values: plain
    // http on port 8080 passes here, while 8081 does not.
    const YouTubeApi loopback("http://127.0.0.1:8080", "");
    EXPECT_TRUE(loopback.is_upload_session_url("http://127.0.0.1:8080/upload/s"));
    EXPECT_FALSE(loopback.is_upload_session_url("http://127.0.0.1:8081/upload/s"));
}

// Only the id is required, and it must be a string. A status field of the wrong type, such as the
// number 3 for the privacy, reads as absent and doesn't spoil the answer.
TEST(YouTubeAnswers, TheInsertAnswerNeedsATextId) {
    EXPECT_EQ(YouTubeApi::read_insert_answer(R"({"id":"v1","status":{"privacyStatus":"private","publishAt":"x"}})"),
              (InsertAnswer{"v1", "private", "x"}));
    EXPECT_EQ(YouTubeApi::read_insert_answer(R"({"id":"v1","status":{"privacyStatus":3}})"),
              (InsertAnswer{"v1", std::nullopt, std::nullopt}));
    EXPECT_FALSE(YouTubeApi::read_insert_answer(R"({"id":7})"));
    EXPECT_FALSE(YouTubeApi::read_insert_answer("not json"));
    EXPECT_FALSE(YouTubeApi::read_insert_answer("[]"));
}

// Several rules can match one body, so the order counts: a rejected or failed upload and a
// finished one are settled before progress is looked at. With "processed" in the status and
// "processing" in the details, the video has ended.
TEST(YouTubeAnswers, TheStatusAnswerDecidesInOrder) {
    constexpr std::int64_t now = 1000;
    // Wraps the two parts in a list of one item, the shape of a status answer; details left out
    // become an empty object, not null.
    auto item = [](nlohmann::json status, nlohmann::json details = nlohmann::json::object()) {
        return nlohmann::json{{"items", {{{"status", std::move(status)}, {"processingDetails", std::move(details)}}}}}
            .dump();
    };
    // Takes JSON values rather than integers, so a count can be passed as text or as a number.
    auto progress = [](nlohmann::json processed, nlohmann::json total) {
        return nlohmann::json{{"processingStatus", "processing"},
                              {"processingProgress", {{"partsProcessed", processed}, {"partsTotal", total}}}};
    };
    struct Case {
        std::string name;
        std::string body;
        std::int64_t deadline;
        StatusOutcome outcome;
    };
    // The percentage is processed over total: 7 of 10 gives 70, 3 of 4 gives 75, and 12 of 10 is
    // capped at 100. A total of 0 or -1 gives no percentage, and the video still counts as
    // processing. In the last row the deadline equals the current time, which already ends the
    // wait as "still_processing".
    const std::vector<Case> cases = {
        {"no items", R"({"items":[]})", 2000, Ended{std::nullopt, std::nullopt, "deleted"}},
        {"not JSON", "<html>", 2000, Ended{std::nullopt, std::nullopt, "deleted"}},
        {"rejected without reason", item({{"uploadStatus", "rejected"}}), 2000, Rejected{"rejected:unknown"}},
        {"rejected with reason", item({{"uploadStatus", "rejected"}, {"rejectionReason", "copyright"}}), 2000,
         Rejected{"rejected:copyright"}},
        {"upload failed", item({{"uploadStatus", "failed"}, {"failureReason", "codec"}}), 2000,
         Rejected{"processing:codec"}},
        {"terminated", item({{"failureReason", "conversion"}}, {{"processingStatus", "terminated"}}), 2000,
         Rejected{"processing:conversion"}},
        {"terminated without reason", item(nlohmann::json::object(), {{"processingStatus", "terminated"}}), 2000,
         Rejected{"processing:unknown"}},
        {"processed wins over processing",
         item({{"uploadStatus", "processed"}, {"privacyStatus", "public"}}, {{"processingStatus", "processing"}}), 2000,
         Ended{"public", std::nullopt, std::nullopt}},
        {"succeeded",
         item({{"privacyStatus", "private"}, {"publishAt", "2030-01-01T00:00:00Z"}},
              {{"processingStatus", "succeeded"}}),
         2000, Ended{"private", "2030-01-01T00:00:00Z", std::nullopt}},
        {"7 of 10 as text and number", item({{"uploadStatus", "uploaded"}}, progress("7", 10)), 2000,
         Processing{std::nullopt, 70}},
        {"3 of 4", item({{"uploadStatus", "uploaded"}}, progress(3, 4)), 2000, Processing{std::nullopt, 75}},
        {"total 0", item(nlohmann::json::object(), progress(3, 0)), 2000, Processing{std::nullopt, std::nullopt}},
        {"total -1", item(nlohmann::json::object(), progress(3, -1)), 2000, Processing{std::nullopt, std::nullopt}},
        {"more processed than total", item(nlohmann::json::object(), progress(12, 10)), 2000,
         Processing{std::nullopt, 100}},
        {"plus-led text", item(nlohmann::json::object(), progress("+5", "+10")), 2000, Processing{std::nullopt, 50}},
        {"past the deadline", item({{"privacyStatus", "public"}}, progress(1, 2)), now,
         Ended{"public", std::nullopt, "still_processing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(YouTubeApi::read_status_answer(c.body, now, c.deadline), c.outcome);
    }
}

// The status is looked at first: a 401 is a refused token even when the body names a quota. A
// reason counts only together with its status, so quotaExceeded is the quota failure on 403 but a
// plain refusal on 400. Of the 5xx codes, 500, 502, 503 and 504 pass as network trouble, while 501
// and 505 are final. A refusal without a message shows the reason instead; a quota failure without
// one carries no text.
TEST(YouTubeAnswers, StepErrorsByStatusThenReason) {
    struct Case {
        std::uint16_t status;
        std::string body;
        StepError outcome;
    };
    const std::vector<Case> cases = {
        {401, google_error("quotaExceeded"), Unauthorised{}},
        {404, "", SessionLost{}},
        {408, "", Network{}},
        {429, "", Network{}},
        {500, "", Network{}},
        {502, "", Network{}},
        {503, "", Network{}},
        {504, "", Network{}},
        {501, "", Failed{"refused", std::nullopt}},
        {505, "", Failed{"refused", std::nullopt}},
        {400, google_error("uploadLimitExceeded", "limit"), Failed{"quota_uploads", "limit"}},
        {403, google_error("quotaExceeded", "q"), Failed{"quota_api", "q"}},
        {403, google_error("dailyLimitExceeded"), Failed{"quota_api", std::nullopt}},
        {400, google_error("quotaExceeded"), Failed{"refused", "quotaExceeded"}},
        {403, google_error("rateLimitExceeded"), Network{}},
        {403, google_error("userRateLimitExceeded"), Network{}},
        {400, google_error("badRequest", "Bad title"), Failed{"refused", "Bad title"}},
        {400, "not json", Failed{"refused", std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        EXPECT_EQ(YouTubeApi::step_error(c.status, c.body), c.outcome);
    }
}

// For the steps after the upload, such as the playlist. No state means the error may pass, and
// here that covers 599 too, unlike the table above, where 501 and 505 are final. playlistNotFound
// gives "not_found" only on a 404; on a 400 it is an ordinary refusal.
TEST(YouTubeAnswers, FollowUpErrors) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::optional<std::string> state;
    };
    const std::vector<Case> cases = {
        {403, google_error("insufficientPermissions"), "failed:permission"},
        {403, "", "failed:not_allowed"},
        {404, google_error("playlistNotFound"), "failed:not_found"},
        {404, "", "failed:refused"},
        {408, "", std::nullopt},
        {429, "", std::nullopt},
        {500, "", std::nullopt},
        {599, "", std::nullopt},
        {400, google_error("playlistNotFound"), "failed:refused"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        EXPECT_EQ(YouTubeApi::follow_up_error(c.status, c.body), c.state);
    }
}

// The range names the last byte received, so the next offset is one more: "0-999" gives 1000. A
// missing header, a range that doesn't start at 0, trailing characters, a negative end or a number
// too large for 64 bits gives 0, which means from the beginning. A plus sign before the digits is
// accepted.
TEST(YouTubeAnswers, TheRangeOfA308GivesTheNextOffset) {
    struct Case {
        std::optional<std::string> range;
        std::uint64_t next;
    };
    const std::vector<Case> cases = {
        {"bytes=0-999", 1000}, {"bytes=0-+999", 1000}, {std::nullopt, 0},
        {"bytes=0-", 0},       {"bytes=5-999", 0},     {"bytes=0-99x", 0},
        {"bytes=0--1", 0},     {"bytes=0-+", 0},       {"bytes=0-99999999999999999999999", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.value_or("(none)"));
        platform::http::Answer answer;
        answer.status = 308;
        // Without a range no header is added, so the reader meets a missing header, not an empty
        // one.
        if (c.range) answer.headers.emplace_back("Range", *c.range);
        EXPECT_EQ(read_range_end(answer), c.next);
    }
}

}  // namespace
}  // namespace vx::publish

namespace vx::publish {
namespace {

// The toasts of a YouTube job: the privacy phrase of the body, the click target, and which failures
// get one at all. The publication time is local, so the zone is fixed for the table.
class YouTubeNotices : public ::testing::Test {
protected:
    // TZ belongs to the whole process, so its old value is copied first; the pointer from `getenv`
    // may not outlive the `setenv` that follows. `tzset` makes the C library take up the change.
    // London is on GMT in early March, so 14:07Z shows as 14:07.
    void SetUp() override {
        if (const char* zone = std::getenv("TZ")) saved_ = zone;
        ::setenv("TZ", "Europe/London", 1);
        ::tzset();
    }
    // A variable that was not set before is removed again rather than left empty, as an empty TZ
    // means something else to the C library. Runs after a failed assertion too, so later tests get
    // their own zone back.
    void TearDown() override {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1);
        else ::unsetenv("TZ");
        ::tzset();
    }
    // A finished job with no video id, platform privacy, publication time or source. The cases add
    // what they need, and what they leave out shows the fallbacks.
    static PublishJob job() {
        PublishJob job;
        job.id = "j";
        job.target = "youtube";
        job.title = "Demo";
        job.requested_privacy = "public";
        job.state = JobState::done;
        return job;
    }
    // The zone from before the test, or nullopt if TZ was not set.
    std::optional<std::string> saved_;
};

// Where a click goes, as text: "video <link>", "studio <query>", "studio" alone, or "other".
std::string click(const notify::Target& target) {
    if (const auto* video = std::get_if<notify::target::Video>(&target)) return "video " + video->link;
    // The query is optional, and its absence shows as "studio" alone, so the tables can tell the
    // studio on one take from the studio in general.
    if (const auto* studio = std::get_if<notify::target::Studio>(&target))
        return studio->query ? "studio " + *studio->query : "studio";
    return "other";
}

TEST_F(YouTubeNotices, SuccessBodiesAndWhereAClickGoes) {
    const YouTubeTarget target(kApi);
    struct Case {
        std::string name;
        std::function<void(PublishJob&)> change;
        std::string body;
        std::string click;
    };
    // The platform's privacy is shown when there is one, otherwise the requested one: the first
    // row says "public" with no answer from the platform. A click prefers the video, then the
    // studio on the source's take with the file name encoded ("clip 1.mp4" becomes "clip+1.mp4"),
    // then the bare studio.
    const std::vector<Case> cases = {
        {"public", [](PublishJob& j) { j.video_id = "v1"; }, "Demo (public)",
         "video https://www.youtube.com/watch?v=v1"},
        {"private, going public on 5 March at 14:07",
         [](PublishJob& j) {
             j.video_id = "v1";
             j.privacy_status = "private";
             j.publish_at = "2026-03-05T14:07:00Z";
         },
         "Demo (private, goes public 5 Mar, 14:07)", "video https://www.youtube.com/watch?v=v1"},
        {"private without a time", [](PublishJob& j) { j.privacy_status = "private"; }, "Demo (private)", "studio"},
        {"the platform's privacy wins over the request's", [](PublishJob& j) { j.privacy_status = "unlisted"; },
         "Demo (unlisted)", "studio"},
        {"no video id and no source: the studio without a query", [](PublishJob&) {}, "Demo (public)", "studio"},
        {"no video id, a source: the studio on that take", [](PublishJob& j) { j.source = "clip 1.mp4"; },
         "Demo (public)", "studio id=clip+1.mp4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh job for each row, so no change carries over to the next.
        auto j = job();
        c.change(j);
        const auto notice = target.success_notice(j);
        EXPECT_EQ(notice.title, "Published to YouTube");
        EXPECT_EQ(notice.body, c.body);
        EXPECT_EQ(click(notice.target), c.click);
        EXPECT_EQ(notice.origin, "studio");
        EXPECT_EQ(notice.tone, notify::Tone::done);
    }
}

TEST_F(YouTubeNotices, FailuresByKind) {
    const YouTubeTarget target(kApi);
    struct Case {
        std::optional<std::string> kind;
        std::optional<std::pair<std::string, std::string>> notice;  // title, body
    };
    // For rejected and processing kinds the part before the colon picks the text, and the reason
    // after it is not shown. The title separates a failed job from one the user can act on, by
    // reconnecting or waiting for the quota. The last three rows get no toast: two other kinds and
    // a failure without a kind.
    const std::vector<Case> cases = {
        {"rejected:copyright", {{"Publish failed", "Demo: YouTube rejected it."}}},
        {"rejected:unknown", {{"Publish failed", "Demo: YouTube rejected it."}}},
        {"processing:codec", {{"Publish failed", "Demo: YouTube couldn't process this file."}}},
        {"refused", {{"Publish failed", "Demo: YouTube refused the upload."}}},
        {"reconnect",
         {{"Publish needs you", "Demo: YouTube disconnected this channel. Reconnect it in Settings → Publishing."}}},
        {"quota_api",
         {{"Publish needs you", "Demo: Your Google project has used today's YouTube quota. Try again tomorrow."}}},
        {"quota_uploads",
         {{"Publish needs you", "Demo: This channel has reached YouTube's daily upload limit. Try again tomorrow."}}},
        {"file_gone", std::nullopt},
        {"bad_session", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind.value_or("(none)"));
        auto j = job();
        j.state = JobState::failed;
        j.error_kind = c.kind;
        const auto notice = target.failure_notice(j);
        // Has to be an assertion that stops the test: after the `continue` below, both optionals
        // are dereferenced, and only this line makes sure the expected one is filled too.
        ASSERT_EQ(notice.has_value(), c.notice.has_value());
        if (!notice) continue;
        EXPECT_EQ(notice->title, c.notice->first);
        EXPECT_EQ(notice->body, c.notice->second);
        // The base job has no source, so the click leads to the studio without a query.
        EXPECT_EQ(click(notice->target), "studio");
        EXPECT_EQ(notice->origin, "studio");
        EXPECT_EQ(notice->tone, notify::Tone::failed);
    }
}

}  // namespace
}  // namespace vx::publish
