#include "desktop/src/publish/facebook_video.hpp"

#include <gtest/gtest.h>

#include "desktop/src/publish/time_texts.hpp"
#include "desktop/tests/publish/fixture.hpp"

namespace vx::publish {
namespace {

const FacebookSession kSession{"111", "222", 0, 100, false};

TEST(FacebookSessions, TheStoredFormIsReadStrictly) {
    EXPECT_EQ(write_session(kSession),
              R"({"video_id":"111","upload_session_id":"222","start":0,"end":100,"finalizing":false})");
    struct Case {
        std::string name;
        std::string text;
        std::optional<FacebookSession> session;
    };
    const std::vector<Case> cases = {
        {"as written", write_session(kSession), kSession},
        {"another order, an extra key, no finalizing",
         R"({"end":100,"x":[1],"start":0,"upload_session_id":"222","video_id":"111"})", kSession},
        {"finalizing", R"({"video_id":"111","upload_session_id":"222","start":100,"end":100,"finalizing":true})",
         FacebookSession{"111", "222", 100, 100, true}},
        {"start above end", R"({"video_id":"111","upload_session_id":"222","start":101,"end":100})", std::nullopt},
        {"a letter in video_id", R"({"video_id":"11a","upload_session_id":"222","start":0,"end":100})", std::nullopt},
        {"video_id as a number", R"({"video_id":111,"upload_session_id":"222","start":0,"end":100})", std::nullopt},
        {"a key twice", R"({"video_id":"111","video_id":"111","upload_session_id":"222","start":0,"end":100})",
         std::nullopt},
        {"trailing text", write_session(kSession) + "x", std::nullopt},
        {"trailing space", write_session(kSession) + " \n", kSession},
        {"a missing end", R"({"video_id":"111","upload_session_id":"222","start":0})", std::nullopt},
        {"a negative start", R"({"video_id":"111","upload_session_id":"222","start":-1,"end":100})", std::nullopt},
        {"finalizing as text", R"({"video_id":"111","upload_session_id":"222","start":0,"end":1,"finalizing":"true"})",
         std::nullopt},
        {"33 digits", R"({"video_id":"111111111111111111111111111111111","upload_session_id":"2","start":0,"end":1})",
         std::nullopt},
        {"a photo session", R"({"media_fbid":"5","photo":true})", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parse_session(c.text), c.session);
    }
}

TEST(FacebookSessions, StartAnswersAndResumeOffsets) {
    struct Case {
        std::string name;
        std::string body;
        std::optional<FacebookSession> session;
    };
    const std::vector<Case> starts = {
        {"texts", R"({"video_id":"111","upload_session_id":"222","start_offset":"0","end_offset":"100"})", kSession},
        {"integers", R"({"video_id":"111","upload_session_id":"222","start_offset":0,"end_offset":100})", kSession},
        {"plus-led", R"({"video_id":"111","upload_session_id":"222","start_offset":"+0","end_offset":"+100"})",
         kSession},
        {"minus", R"({"video_id":"111","upload_session_id":"222","start_offset":"-0","end_offset":"100"})",
         std::nullopt},
        {"lone plus", R"({"video_id":"111","upload_session_id":"222","start_offset":"+","end_offset":"100"})",
         std::nullopt},
        {"fraction", R"({"video_id":"111","upload_session_id":"222","start_offset":0.5,"end_offset":100})",
         std::nullopt},
        {"video_id a number", R"({"video_id":111,"upload_session_id":"222","start_offset":0,"end_offset":100})",
         std::nullopt},
        {"end past the file", R"({"video_id":"111","upload_session_id":"222","start_offset":0,"end_offset":1001})",
         std::nullopt},
        {"end at the file", R"({"video_id":"111","upload_session_id":"222","start_offset":0,"end_offset":1000})",
         FacebookSession{"111", "222", 0, 1000, false}},
        {"overflow",
         R"({"video_id":"111","upload_session_id":"222","start_offset":"0","end_offset":"18446744073709551616"})",
         std::nullopt},
        {"not JSON", "nope", std::nullopt},
    };
    for (const auto& c : starts) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_start_answer(c.body, 1000), c.session);
    }
    const FacebookSession moved{"111", "222", 100, 200, false};
    const std::vector<Case> resumes = {
        {"data as a JSON text",
         R"({"error":{"error_subcode":1363037,"error_data":"{\"start_offset\":100,\"end_offset\":200}"}})", moved},
        {"data as an object",
         R"({"error":{"error_subcode":1363037,"error_data":{"start_offset":"100","end_offset":"200"}}})", moved},
        {"subcode as 1363037.0",
         R"({"error":{"error_subcode":1363037.0,"error_data":{"start_offset":100,"end_offset":200}}})", std::nullopt},
        {"another subcode", R"({"error":{"error_subcode":1363030,"error_data":{"start_offset":100,"end_offset":200}}})",
         std::nullopt},
        {"data a bad text", R"({"error":{"error_subcode":1363037,"error_data":"{"}})", std::nullopt},
        {"data a number", R"({"error":{"error_subcode":1363037,"error_data":5}})", std::nullopt},
    };
    for (const auto& c : resumes) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_resume_offsets(c.body, kSession, 1000), c.session);
    }
}

TEST(FacebookSessions, BodiesBoundariesAndTimeOuts) {
    EXPECT_EQ(facebook_boundary("a1-B2_c3 é"), "vestrolux-a1B2c3");
    EXPECT_EQ(multipart_text_part("vestrolux-x", "upload_phase", "transfer"),
              "--vestrolux-x\r\nContent-Disposition: form-data; name=\"upload_phase\"\r\n\r\ntransfer\r\n");
    EXPECT_EQ(body_time_out(1'000'000), std::chrono::seconds(300));
    EXPECT_EQ(body_time_out(4'931'583), std::chrono::seconds(300));
    EXPECT_EQ(body_time_out(8'192'000), std::chrono::seconds(500));
    EXPECT_EQ(facebook_page_id("facebook:1234"), "1234");
    EXPECT_EQ(facebook_page_id("youtube:1234"), "");
}

TEST(FacebookFollowUp, TheVideoStatusAnswer) {
    using namespace video_status;
    struct Case {
        std::string body;
        std::int64_t deadline;
        VideoStatusOutcome outcome;
    };
    const std::vector<Case> cases = {
        {R"({"status":{"video_status":"ready"}})", 2000, Finished{std::nullopt}},
        {R"({"status":{"video_status":"error"}})", 2000, ProcessingFailed{}},
        {R"({"status":{"video_status":"failed"}})", 2000, ProcessingFailed{}},
        {R"({"status":{"video_status":"processing"}})", 2000, Waiting{}},
        {R"({"status":{"video_status":3}})", 2000, Waiting{}},
        {"not json", 2000, Waiting{}},
        {"not json", 1000, Finished{"still_processing"}},
        {R"({"status":{"video_status":"processing"}})", 999, Finished{"still_processing"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(read_video_status(c.body, 1000, c.deadline), c.outcome);
    }
}

PublishJob facebook_job(std::string mime = "video/mp4") {
    PublishJob job;
    job.id = "j1";
    job.target = "facebook";
    job.account_id = "facebook:1234";
    job.mime = std::move(mime);
    job.title = "Demo";
    job.source = "src1";
    return job;
}

std::string link_of(const notify::Notice& notice) {
    if (const auto* video = std::get_if<notify::target::Video>(&notice.target)) return video->link;
    if (const auto* studio = std::get_if<notify::target::Studio>(&notice.target))
        return "studio:" + studio->query.value_or("");
    return "none";
}

TEST(FacebookNotices, SuccessByScheduleAndMedia) {
    constexpr std::int64_t now = 1'800'000'000;
    const auto ahead = utc_text(now + std::int64_t{3} * 86'400);
    struct Case {
        std::string name;
        PublishJob job;
        std::string title;
        std::string body;
        std::string link;
    };
    auto scheduled = facebook_job();
    scheduled.publish_at = ahead;
    auto scheduled_bad_page = scheduled;
    scheduled_bad_page.account_id = "facebook:12a4";
    scheduled_bad_page.video_id = "99";
    auto passed_photo = facebook_job("image/png");
    passed_photo.publish_at = utc_text(now - 1);
    passed_photo.video_id = "55";
    auto named_photo = facebook_job("image/jpeg");
    named_photo.account_name = "My Page";
    auto empty_named_photo = named_photo;
    empty_named_photo.account_name = "";
    auto long_id = facebook_job();
    long_id.video_id = std::string(33, '1');
    auto no_source = long_id;
    no_source.source.reset();
    const std::vector<Case> cases = {
        {"scheduled", scheduled, "Scheduled on Facebook", "Demo \u00b7 Goes live " + format_local_time(ahead).value(),
         "https://business.facebook.com/latest/posts/scheduled_posts?asset_id=1234"},
        {"scheduled on a bad page id", scheduled_bad_page, "Published to Facebook", "Demo",
         "https://www.facebook.com/watch/?v=99"},
        {"a photo whose time passed", passed_photo, "Posted to Facebook", "Demo",
         "https://www.facebook.com/photo/?fbid=55"},
        {"a photo with a page name", named_photo, "Posted to Facebook", "My Page", "none"},
        {"a photo with an empty page name", empty_named_photo, "Posted to Facebook", "Demo", "none"},
        {"a 33-digit id", long_id, "Published to Facebook", "Demo", "studio:id=src1"},
        {"no source", no_source, "Published to Facebook", "Demo", "studio:"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto notice = facebook_success_notice_at(c.job, now);
        EXPECT_EQ(notice.title, c.title);
        EXPECT_EQ(notice.body, c.body);
        EXPECT_EQ(link_of(notice), c.link);
        EXPECT_EQ(notice.origin, "studio");
        EXPECT_EQ(notice.tone, notify::Tone::done);
    }
}

TEST(FacebookNotices, FailuresRetriesAndCancelRefusals) {
    const FacebookTarget target("https://graph", "https://video");
    struct Case {
        std::string kind;
        std::string mime;
        std::string body;
        std::string link;
        std::optional<std::string_view> retry_refusal;
    };
    const std::string video_failed = "Demo: Facebook could not finish publishing this video. Check the uploads list.";
    const std::vector<Case> cases = {
        {"reconnect", "video/mp4", "Demo: Reconnect this Page in Settings → Publishing.", "studio:id=src1",
         std::nullopt},
        {"schedule_passed", "image/png",
         "Demo: The scheduled time is too close or has passed. Publish again with a new time.", "none",
         "The scheduled time is too close or has passed. Publish again with a new time."},
        {"finalization_unknown", "video/mp4",
         "Demo: Facebook may have published this video. Check your Page before publishing again.", "studio:id=src1",
         "Facebook may have published this video. Check your Page before publishing again."},
        {"finalization_unknown", "image/png",
         "Demo: Facebook may have posted this photo. Check your Page before posting again.", "none",
         "Facebook may have posted this photo. Check your Page before posting again."},
        {"processing", "video/mp4", video_failed, "studio:id=src1", std::nullopt},
        {"file_gone", "image/png",
         "Demo: Facebook could not post this photo. Check the uploads in the tray icon's menu.", "none", std::nullopt},
        {"reconnect:x", "video/mp4", video_failed, "studio:id=src1", std::nullopt},
        {"Schedule_passed", "video/mp4", video_failed, "studio:id=src1", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind + " " + c.mime);
        auto job = facebook_job(c.mime);
        job.error_kind = c.kind;
        const auto notice = target.failure_notice(job);
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, "Publish needs you");
        EXPECT_EQ(notice->body, c.body);
        EXPECT_EQ(link_of(*notice), c.link);
        EXPECT_EQ(notice->tone, notify::Tone::failed);
        EXPECT_EQ(target.error_text(job), c.retry_refusal);
    }
    auto job = facebook_job();
    EXPECT_EQ(target.busy_reason(job), std::nullopt);
    job.note = "finalizing";
    EXPECT_EQ(target.busy_reason(job), kFacebookFinalizingText);
    job.note.reset();
    job.session = write_session(FacebookSession{"1", "2", 5, 5, true});
    EXPECT_EQ(target.busy_reason(job), kFacebookFinalizingText);
    job.session = R"({"finalizing":true,"media_fbid":"5","photo":true})";
    EXPECT_EQ(target.busy_reason(job), std::nullopt) << "a photo session counts only through the note";
    EXPECT_EQ(target.already_published_text(), "it is on Facebook already; remove it on your Page");
}

}  // namespace
}  // namespace vx::publish

namespace vx::publish {
namespace {

class FacebookMarksTest : public testing::PublishDbTest {
protected:
    void seed_facebook(const std::string& id, JobState state, std::optional<std::string> session,
                       std::string target = "facebook") {
        auto j = job(id, state);
        j.target = std::move(target);
        j.account_id = "facebook:1";
        j.session = std::move(session);
        seed(j);
    }
    std::string row(const std::string& id) {
        return query("SELECT state, bytes_done, session, note FROM jobs WHERE id = '" + id + "'");
    }
};

// The conditional writes change a row only while the job may still be uploaded (and, for the marks,
// is Facebook's and not marked already): a cancel that won the race keeps its row.
TEST_F(FacebookMarksTest, TheConditionalWritesChangeOnlyRowsStillUploading) {
    seed_facebook("up", JobState::uploading, "old");
    seed_facebook("gone", JobState::cancelled, "old");
    seed_facebook("yt", JobState::uploading, "old", "youtube");
    seed_facebook("photo", JobState::queued, std::nullopt);

    EXPECT_EQ(mark_finalizing(*db, "up", "other", "new"), false) << "the session changed meanwhile";
    EXPECT_EQ(mark_finalizing(*db, "up", "old", "new"), true);
    EXPECT_EQ(row("up"), "uploading|0|new|finalizing");
    EXPECT_EQ(mark_finalizing(*db, "gone", "old", "new"), false);
    EXPECT_EQ(mark_finalizing(*db, "yt", "old", "new"), false);
    EXPECT_EQ(row("gone"), "cancelled|0|old|NULL");

    EXPECT_EQ(update_bytes_done(*db, "up", 700), true);
    EXPECT_EQ(update_bytes_done(*db, "gone", 700), false);
    EXPECT_EQ(row("up"), "uploading|700|new|finalizing");
    EXPECT_EQ(row("gone"), "cancelled|0|old|NULL");

    const std::string marked = R"({"photo":true,"finalizing":true})";
    EXPECT_EQ(mark_photo_finalizing(*db, "photo", marked), true);
    EXPECT_EQ(row("photo"), "queued|0|" + marked + "|finalizing");
    EXPECT_EQ(mark_photo_finalizing(*db, "photo", marked), false) << "already marked";
    EXPECT_EQ(mark_photo_finalizing(*db, "gone", marked), false);
    EXPECT_EQ(mark_photo_finalizing(*db, "yt", marked), false);

    // The cancel is the other side: refused while marked, done otherwise.
    const FacebookTarget target("https://graph", "https://video");
    auto cancelled = load_job(*db, "photo").value().value();
    cancelled.state = JobState::cancelled;
    const auto refused = target.cancel(*db, cancelled);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kFacebookFinalizingText);
    seed_facebook("free", JobState::waiting_network, std::nullopt);
    auto free_job = load_job(*db, "free").value().value();
    EXPECT_TRUE(target.cancel(*db, free_job));
    EXPECT_EQ(row("free"), "cancelled|0|NULL|NULL");
}

}  // namespace
}  // namespace vx::publish
