/*
 * Drives the publish commands by name through the app's dispatcher and checks their replies
 * together with the staged files, the rows in the database and the signals sent out. The fixture
 * builds an engine whose targets do nothing and marks it as already running, so a job keeps the
 * state a command gave it. Replies are flattened to one line of text by outcome, which lets most
 * checks compare whole answers. Staging has to come before a start, since a start looks for the
 * export in the publish folder; some tests write that file directly to skip the staging command.
 */
#include "desktop/src/publish/commands.hpp"

#include <future>

#include <gtest/gtest.h>

#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/time_texts.hpp"
#include "desktop/tests/publish/fixture.hpp"
#include "desktop/tests/store/fixture.hpp"  // RecordingEvents
#include "tests/support/files.hpp"

namespace vx::publish {
namespace {

using namespace std::chrono_literals;
using vx::testing::RecordingEvents;

// A body of `size` bytes.
std::string filled(std::size_t size) {
    std::string bytes;
    bytes.resize(size, 'x');
    return bytes;
}

// A target whose upload and poll do nothing, so no test depends on a transfer. The commands still
// need its name to find it, and a refused cancel answers with its already_published_text.
class NoSteps final : public PublishTarget {
public:
    explicit NoSteps(std::string_view name) : name_(name) {}
    std::string_view name() const override { return name_; }
    void upload(PublishEngine&, PublishJob) const override {}
    void poll(PublishEngine&, PublishJob) const override {}
    std::string_view already_published_text() const override {
        return name_ == "youtube" ? "it is on YouTube already; remove it in YouTube Studio"
                                  : "it is on Facebook already; remove it on your Page";
    }
    notify::Notice success_notice(const PublishJob&) const override { return {}; }
    std::optional<notify::Notice> failure_notice(const PublishJob&) const override { return std::nullopt; }

private:
    // A view, not a copy: the text passed in must outlive the target. The fixture passes string
    // literals, which do.
    std::string_view name_;
};

class PublishCommandsTest : public testing::PublishDbTest {
protected:
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 1};
    RecordingEvents events;
    std::mutex mutex;
    std::vector<std::string> usage;  // under mutex
    std::vector<nlohmann::ordered_json> lists;  // the job lists announced, under mutex
    std::shared_ptr<PublishState> state = std::make_shared<PublishState>();

    PublishCommandsTest() {
        EngineParts parts;
        parts.targets.push_back(std::make_unique<NoSteps>("youtube"));
        parts.targets.push_back(std::make_unique<NoSteps>("facebook"));
        parts.db = db;
        // Flattens the signals to what the tests compare: a usage signal becomes "event/target",
        // such as "publish_started/youtube", and a job list is kept whole. Other kinds are
        // dropped.
        parts.sink = [this](PublishSignal s) {
            std::lock_guard lock(mutex);
            if (const auto* u = std::get_if<signal::Usage>(&s)) usage.push_back(u->event + "/" + u->target);
            if (const auto* jobs = std::get_if<signal::Jobs>(&s)) lists.push_back(jobs->list);
        };
        state->engine = std::make_shared<PublishEngine>(std::move(parts));
        // As if a thread were busy with another job: wakes only mark work pending, so the jobs stay
        // where the commands left them.
        std::lock_guard lock(state->engine->control);
        state->engine->running = true;
        app.set_event_sink(&events);
        app.states().manage(state);
        bind_publish_commands(app);
    }
    // Members are destroyed in reverse order, so events goes before app. The app must let go of
    // the sink while it still exists.
    ~PublishCommandsTest() override { app.set_event_sink(nullptr); }

    // Sends one command as the studio window and waits for its reply. When a body is given it is
    // sent as raw bytes and args is ignored. A timeout only records a failure; get() then goes on
    // waiting, which keeps the promise alive for the callback that refers to it.
    Reply call(std::string name, Json args, std::optional<std::string> body = {}, Headers headers = {}) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        CommandCall call{std::move(name), body ? std::variant<Json, RawBytes>(RawBytes{*body}) : std::move(args),
                         std::move(headers), "studio"};
        app.commands().dispatch(std::move(call), [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(20s), std::future_status::ready);
        return reply.get();
    }
    // "null", a JSON answer's text, "kind: message", or the shell's text.
    std::string outcome(const Reply& reply) {
        if (const auto* json = std::get_if<Json>(&reply)) return json->dump();
        if (const auto* failed = std::get_if<CommandFailure>(&reply))
            return std::string(kind_word(failed->kind)) + ": " + failed->message;
        if (const auto* shell = std::get_if<ShellRejection>(&reply)) return "shell: " + shell->text;
        return "raw";
    }
    // An empty string still counts as a body here, because the optional holds a value. A commit
    // with "" therefore arrives as zero raw bytes, not as JSON.
    std::string stage(const std::string& id, const std::string& ext, const std::string& mode, const std::string& body) {
        return outcome(call("publish_stage", {}, body, {{"x-id", id}, {"x-ext", ext}, {"x-mode", mode}}));
    }
    // Arguments that are accepted once `<id>.mp4` lies in the publish folder. Tests change single
    // fields of it, so a refusal can be traced to that change.
    Json start_args(const std::string& id) {
        return Json{{"id", id},        {"target", "youtube"},     {"accountId", "youtube:acc"},
                    {"title", "Clip"}, {"request", R"({"a":1})"}, {"requestedPrivacy", "private"},
                    {"ext", "mp4"},    {"source", "clip-1.mp4"}};
    }
    std::string start(const Json& job) { return outcome(call("publish_start", Json{{"job", job}})); }
};

TEST_F(PublishCommandsTest, StagingWritesAPartFileAndRenamesItAtCommit) {
    EXPECT_EQ(stage("p1", "mp4", "create", "abc"), "null");
    EXPECT_EQ(stage("p1", "mp4", "append", "def"), "null");
    EXPECT_TRUE(std::filesystem::exists(folder / "p1.mp4.part"));
    EXPECT_EQ(stage("p1", "mp4", "commit", ""), "null");
    EXPECT_EQ(vx::test::read_file(folder / "p1.mp4"), "abcdef");
    EXPECT_FALSE(std::filesystem::exists(folder / "p1.mp4.part"));
    // The commit renamed the part file, so there is nothing left to append to; p2 below was never
    // created at all. Only the kind of the failure is compared, not the rest of its message.
    EXPECT_EQ(stage("p1", "mp4", "append", "x").substr(0, 4), "io: ");
    EXPECT_EQ(stage("p2", "mp4", "commit", "").substr(0, 4), "io: ");
    // A new create and commit of the same id replaces the earlier export.
    EXPECT_EQ(stage("p1", "mp4", "create", "new"), "null");
    EXPECT_EQ(stage("p1", "mp4", "commit", ""), "null");
    EXPECT_EQ(vx::test::read_file(folder / "p1.mp4"), "new");
}

TEST_F(PublishCommandsTest, StagingRefusals) {
    const std::string id192(192, 'a');
    struct Case {
        std::string id, ext, mode, body;
        std::string answer;
    };
    // The name is checked with its suffix, as the quoted text shows: 192 letters plus ".mp4.part"
    // make 201 characters. Extensions and modes are case-sensitive, so "JPG" and "Create" are
    // refused. A photo of 30'000'000 bytes passes and one more byte does not, while a WebM of that
    // larger size is accepted.
    const std::vector<Case> cases = {
        {"", "mp4", "create", "", R"(invalid: not a publish file name: ".mp4.part")"},
        {id192, "mp4", "create", "", "invalid: not a publish file name: \"" + id192 + ".mp4.part\""},
        {"p", "jpeg", "create", "", R"(invalid: publishing takes MP4, WebM, PNG or JPEG, not "jpeg")"},
        {"p", "JPG", "create", "", R"(invalid: publishing takes MP4, WebM, PNG or JPEG, not "JPG")"},
        {"p", "mov", "create", "", R"(invalid: publishing takes MP4, WebM, PNG or JPEG, not "mov")"},
        {"p", "png", "append", "", "invalid: a photo is staged in one create and one commit"},
        {"p", "png", "Create", "", R"(invalid: unknown x-mode Some("Create"))"},
        {"p", "png", "create", filled(30'000'001), "invalid: that photo is too large to post"},
        {"p", "png", "create", filled(30'000'000), "null"},
        {"w", "webm", "create", filled(30'000'001), "null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        EXPECT_EQ(stage(c.id, c.ext, c.mode, c.body), c.answer);
    }
    // A missing header reads as None, unlike the unknown value Some("Create") in the table above.
    EXPECT_EQ(outcome(call("publish_stage", {}, "", {{"x-id", "p"}, {"x-ext", "mp4"}})),
              "invalid: unknown x-mode None");
    // The headers are all valid here, so the JSON arguments in place of raw bytes are the one
    // thing to refuse.
    EXPECT_EQ(
        outcome(call("publish_stage", Json{{"a", 1}}, {}, {{"x-id", "p"}, {"x-ext", "mp4"}, {"x-mode", "create"}})),
        "invalid: publish_stage takes a raw body");
    // The limit applies to the whole photo, not to one call: 20'000'000 staged bytes plus
    // 10'000'001 in the commit are one byte over. The refused commit leaves the part file at its
    // earlier size.
    EXPECT_EQ(stage("q", "jpg", "create", filled(20'000'000)), "null");
    EXPECT_EQ(stage("q", "jpg", "commit", filled(10'000'001)), "invalid: that photo is too large to post");
    EXPECT_EQ(std::filesystem::file_size(folder / "q.jpg.part"), 20'000'000U);
}

TEST_F(PublishCommandsTest, ThumbnailsAreWrittenWholeWithinTheirLimit) {
    auto thumb = [&](const std::string& ext, std::optional<std::string> body) {
        return outcome(
            call("publish_stage_thumbnail", Json(nullptr), std::move(body), {{"x-id", "t"}, {"x-ext", ext}}));
    };
    // The largest thumbnail accepted is 4 * 1024 * 1024 = 4'194'304 bytes. It lands under its
    // final name in a single call, with no commit.
    EXPECT_EQ(thumb("png", filled(4'194'304)), "null");
    EXPECT_EQ(std::filesystem::file_size(folder / "t.thumb.png"), 4'194'304U);
    EXPECT_EQ(thumb("png", filled(4'194'305)), "invalid: that thumbnail is too large");
    EXPECT_EQ(thumb("gif", "x"), R"(invalid: thumbnails are JPEG or PNG, not "gif")");
    EXPECT_EQ(thumb("jpg", std::nullopt), "invalid: publish_stage_thumbnail takes a raw body");
}

TEST_F(PublishCommandsTest, AStartChecksInOrderAndWritesNothingOnARefusal) {
    vx::test::write_file(folder / "s.mp4", "12345");
    // Written straight into the folder, past the size check of staging, so that the start's own
    // check is what refuses s.png. It is one byte over the limit and big.png is exactly at it.
    vx::test::write_file(folder / "s.png", filled(30'000'001));
    vx::test::write_file(folder / "big.png", filled(30'000'000));
    struct Case {
        std::function<void(Json&)> change;
        std::string answer;
    };
    // Each case breaks one field of a valid start. The long request is well-formed JSON of 6 +
    // 65'530 + 2 = 65'538 bytes, so it is refused for its length, with the same text as "[1]". A
    // request that does not parse fails with the json kind instead, and a missing title is
    // rejected with a shell text.
    const std::vector<Case> cases = {
        {[](Json& j) { j["id"] = "missing"; }, "invalid: the export to publish is not staged"},
        {[](Json& j) { j["id"] = ".s"; }, R"(invalid: not a publish file name: ".s.mp4")"},
        {[](Json& j) { j["accountId"] = "facebook:p"; }, "invalid: no such publish target"},
        {[](Json& j) { j["target"] = "YouTube"; }, "invalid: no such publish target"},
        {[](Json& j) { j["source"] = ".x"; }, R"(invalid: not a recording id: ".x")"},
        {[](Json& j) { j["request"] = "[1]"; }, "invalid: the publish request is not an object"},
        {[](Json& j) { j["request"] = "{\"a\":\"" + std::string(65'530, 'x') + "\"}"; },
         "invalid: the publish request is not an object"},
        {[](Json& j) { j["request"] = "{"; }, "json: "},
        {[](Json& j) { j["ext"] = "png"; }, "invalid: YouTube publishing takes MP4 or WebM."},
        {[](Json& j) { j["thumbExt"] = "gif"; }, R"(invalid: thumbnails are JPEG or PNG, not "gif")"},
        {[](Json& j) { j["thumbExt"] = "jpg"; }, "invalid: the thumbnail is not staged"},
        {[](Json& j) { j.erase("title"); }, "shell: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Built anew for each case, so one case's change does not carry over into the next.
        auto args = start_args("s");
        c.change(args);
        // Only the start of the reply is compared, as long as the expected text, so "json: " and
        // "shell: " match whatever detail follows.
        EXPECT_EQ(start(args).substr(0, c.answer.size()), c.answer);
    }
    EXPECT_EQ(query("SELECT count(*) FROM jobs"), "0");
    EXPECT_TRUE(usage.empty());

    // With ext "png" the id "s" now names s.png instead of s.mp4. Facebook accepts that type,
    // where the YouTube case above refused it, so the check gets as far as the size.
    auto photo = start_args("s");
    photo["target"] = "facebook";
    photo["accountId"] = "facebook:1234";
    photo["requestedPrivacy"] = "public";
    photo["request"] = R"({"caption":"x"})";
    photo["ext"] = "png";
    EXPECT_EQ(start(photo), "invalid: that photo is too large to post");
    photo["id"] = "big";
    EXPECT_EQ(start(photo), "null");
}

TEST_F(PublishCommandsTest, AStartInsertsTheWholeRowOnce) {
    vx::test::write_file(folder / "s.mp4", "12345");
    auto args = start_args("s");
    // Cut to 200 characters when stored, as length(title) shows below.
    args["title"] = std::string(250, 't');
    // The two empty texts are stored differently: an empty account name stays empty, while an
    // empty playlist id becomes NULL.
    args["accountName"] = "";
    args["playlistId"] = "";
    // The leading whitespace must survive into the request column. The publishAt inside it is not
    // copied to publish_at for YouTube, which stays NULL in the row below.
    args["request"] = " \n {\"publishAt\":\"2030-01-01T00:00:00Z\"}";
    EXPECT_EQ(start(args), "null");
    EXPECT_EQ(
        query(
            "SELECT id, target, account_id, file, bytes_total, bytes_done, needs_query, mime, length(title), " "session, state, requested_privacy, publish_at, thumb_file, playlist_id, created_at, updated_at, " "source, account_name FROM jobs"),
        "s|youtube|youtube:acc|s.mp4|5|0|0|video/mp4|200|NULL|queued|private|NULL|NULL|NULL|" +
            std::to_string(testing::kNow) + "|" + std::to_string(testing::kNow) + "|clip-1.mp4|");
    // The other eleven of the thirty columns: the request as sent, the rest empty until the engine fills them.
    EXPECT_EQ(
        query(
            "SELECT request, privacy_status, thumb_state, playlist_state, processing_percent, video_id, " "error_kind, error_detail, note, poll_until, next_poll FROM jobs"),
        " \n {\"publishAt\":\"2030-01-01T00:00:00Z\"}|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL|NULL");
    // The file is still staged, so it is the existing row that refuses the second start. The usage
    // list keeps its single entry, which shows that a refused start is not counted.
    EXPECT_EQ(start(args), "invalid: a publish job s already exists");
    EXPECT_EQ(usage, std::vector<std::string>{"publish_started/youtube"});

    // One character of four bytes. All 200 are kept, which gives 800 bytes, so the title limit
    // counts characters; a limit of 200 bytes would keep only 50 of them. The cast to BLOB makes
    // SQLite's length count bytes.
    const std::string four_bytes = "\xF0\x9F\x98\x80";
    std::string title;
    for (int i = 0; i < 200; ++i) title += four_bytes;
    vx::test::write_file(folder / "u.mp4", "1");
    auto wide = start_args("u");
    wide["title"] = title;
    EXPECT_EQ(start(wide), "null");
    EXPECT_EQ(query("SELECT length(CAST(title AS BLOB)) FROM jobs WHERE id = 'u'"), "800");

    // Facebook keeps a scheduled time, as the same instant in UTC. Its check reads the system
    // clock, so the time lies two days from now.
    const auto in_two_days =
        std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()).time_since_epoch().count() +
        std::int64_t{2} * 86'400;
    // The clock time is moved one hour ahead and its last character is replaced by an offset of
    // +01:00, so it names the same instant: 12:00:00 in UTC becomes 13:00:00.5+01:00. The half
    // second is dropped when stored.
    auto local = utc_text(in_two_days + 3'600);
    local.replace(local.size() - 1, 1, ".5+01:00");
    vx::test::write_file(folder / "fb.mp4", "1");
    auto scheduled = start_args("fb");
    scheduled["target"] = "facebook";
    scheduled["accountId"] = "facebook:1234";
    scheduled["requestedPrivacy"] = "public";
    scheduled["request"] = nlohmann::json{{"publishAt", local}, {"title", "Clip"}, {"description", ""}}.dump();
    EXPECT_EQ(start(scheduled), "null");
    EXPECT_EQ(query("SELECT publish_at FROM jobs WHERE id = 'fb'"), utc_text(in_two_days));
}

TEST_F(PublishCommandsTest, CancelRetryAndDiscardFollowTheJobsState) {
    seed(job("q", JobState::queued));
    seed(job("p", JobState::processing));
    auto failed = job("f", JobState::failed);
    failed.session = "sess";
    failed.bytes_done = 300;
    seed(failed);
    // Gives the row an error for the retry to clear and a byte count for it to keep.
    exec("UPDATE jobs SET error_kind = 'rejected', bytes_done = 300 WHERE id = 'f'");
    // A failed job that already has a video id: it cannot be retried, which could publish it
    // twice, but it can be discarded.
    auto published = job("v", JobState::failed);
    published.video_id = "vid";
    seed(published);

    EXPECT_EQ(outcome(call("publish_cancel", Json{{"id", "none"}})), "invalid: no such publish job");
    EXPECT_EQ(outcome(call("publish_cancel", Json{{"id", "p"}})),
              "invalid: it is on YouTube already; remove it in YouTube Studio");
    EXPECT_EQ(outcome(call("publish_cancel", Json{{"id", "f"}})),
              "invalid: it is on YouTube already; remove it in YouTube Studio");
    // An id of the wrong type is turned away with a shell text, not with the command's own "no
    // such publish job".
    EXPECT_EQ(outcome(call("publish_cancel", Json{{"id", 5}})).substr(0, 6), "shell:");
    EXPECT_EQ(outcome(call("publish_cancel", Json{{"id", "q"}})), "null");
    EXPECT_EQ(query("SELECT state FROM jobs WHERE id = 'q'"), "cancelled");
    ASSERT_FALSE(lists.empty());
    // The cancelled row stays in the table but is left out of the announced list.
    EXPECT_EQ(lists.back().dump().find(R"("id":"q")"), std::string::npos) << lists.back().dump();

    EXPECT_EQ(outcome(call("publish_retry", Json{{"id", "v"}})), "invalid: that job cannot be retried");
    // A retry needs the prepared file, and f.mp4 has not been written yet. The same call succeeds
    // once it is.
    EXPECT_EQ(outcome(call("publish_retry", Json{{"id", "f"}})),
              "invalid: the prepared file is gone; discard it and publish again");
    vx::test::write_file(folder / "f.mp4", "x");
    EXPECT_EQ(outcome(call("publish_retry", Json{{"id", "f"}})), "null");
    // The session and the 300 bytes are kept so the upload can continue, but needs_query is set
    // because the stored count may differ from what the platform holds. The old error is cleared.
    EXPECT_EQ(query("SELECT state, needs_query, bytes_done, session, error_kind FROM jobs WHERE id = 'f'"),
              "queued|1|300|sess|NULL");
    EXPECT_EQ(usage, (std::vector<std::string>{"publish_cancelled/youtube", "publish_retried/youtube"}));

    // The retry put f back in the queue, so it counts as active again, like the processing job p.
    EXPECT_EQ(outcome(call("publish_discard", Json{{"id", "f"}})), "invalid: cancel it first");
    EXPECT_EQ(outcome(call("publish_discard", Json{{"id", "p"}})), "invalid: cancel it first");
    vx::test::write_file(folder / "v.mp4", "x");
    EXPECT_EQ(outcome(call("publish_discard", Json{{"id", "v"}})), "null");
    EXPECT_FALSE(std::filesystem::exists(folder / "v.mp4"));
    EXPECT_EQ(query("SELECT count(*) FROM jobs WHERE id = 'v'"), "0");
    // A published job goes with its files; its publication stays in the history.
    auto finished = job("d", JobState::done);
    finished.thumb_file = "d.thumb.jpg";
    finished.source = "clip-1.mp4";
    finished.video_id = "vid";
    seed(finished);
    // The history entry must exist before the discard, because the query after it checks that the
    // entry outlives the job.
    ASSERT_TRUE(store_job(*db, finished));
    vx::test::write_file(folder / "d.mp4", "x");
    vx::test::write_file(folder / "d.thumb.jpg", "x");
    EXPECT_EQ(outcome(call("publish_discard", Json{{"id", "d"}})), "null");
    EXPECT_FALSE(std::filesystem::exists(folder / "d.mp4"));
    EXPECT_FALSE(std::filesystem::exists(folder / "d.thumb.jpg"));
    EXPECT_EQ(query("SELECT count(*) FROM jobs WHERE id = 'd'"), "0");
    EXPECT_EQ(query("SELECT job_id, video_id FROM published"), "d|vid");

    for (const auto* name : {"n.mp4", "n.webm", "n.png", "n.jpg", "n.thumb.jpg", "n.thumb.png", "n.mp4.part",
                             "n.webm.part", "n.png.part", "n.jpg.part", "n.mov", "n.thumb.png.part"})
        vx::test::write_file(folder / name, "x");
    // There is no job n, yet the discard succeeds and removes files by name. It goes by a fixed
    // set of endings and not by the prefix "n.", which is why n.mov and n.thumb.png.part remain.
    EXPECT_EQ(outcome(call("publish_discard", Json{{"id", "n"}})), "null");
    EXPECT_TRUE(std::filesystem::exists(folder / "n.mov"));
    EXPECT_TRUE(std::filesystem::exists(folder / "n.thumb.png.part"));
    EXPECT_FALSE(std::filesystem::exists(folder / "n.mp4"));
    // The id becomes part of a file name, so one that would lead out of the publish folder must be
    // refused before anything is deleted.
    EXPECT_EQ(outcome(call("publish_discard", Json{{"id", "../x"}})), R"(invalid: not a publish file name: "../x")");
}

TEST_F(PublishCommandsTest, TheJobListAndTheHistory) {
    EXPECT_EQ(outcome(call("publish_jobs", Json::object())), "[]");
    EXPECT_EQ(outcome(call("publish_history_summary", Json::object())), "[]");
    // j2 and j3 share the time 3, which tests how ties are ordered: the later row comes first. The
    // source "shot:b" must not be mixed up with "b", so j5 counts for neither the list nor the
    // total of b.
    exec("INSERT INTO published (job_id, source, target, account_id, account_name, video_id, title, published_at) "
         "VALUES ('j1', 'b', 'youtube', 'a', '', 'v1', 't', 1), ('j2', 'b', 'youtube', 'a', '', 'v2', 't', 3), "
         "('j3', 'b', 'youtube', 'a', '', 'v3', 't', 3), ('j4', 'a', 'youtube', 'a', '', 'v4', 't', 2), "
         "('j5', 'shot:b', 'youtube', 'a', '', 'v5', 't', 9)");
    const auto history = std::get<Json>(call("publish_history", Json{{"source", "b"}}));
    ASSERT_EQ(history.size(), 3U);
    EXPECT_EQ(history[0]["jobId"], "j3");
    EXPECT_EQ(history[1]["jobId"], "j2");
    EXPECT_EQ(history[0]["media"], "video");
    EXPECT_EQ(std::get<Json>(call("publish_history", Json{{"source", "shot:b"}})).size(), 1U);
    // An overlong id is refused without being quoted back, unlike the short one below.
    EXPECT_EQ(outcome(call("publish_history", Json{{"source", std::string(161, 'a')}})), "invalid: not a recording id");
    EXPECT_EQ(outcome(call("publish_history", Json{{"source", ".x"}})), R"(invalid: not a recording id: ".x")");
    // Adds c1 to c60 with times 101 to 160. The history returns the 50 newest, so the list runs
    // from c60 down to c11.
    exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
         "INSERT INTO published (job_id, source, target, account_id, account_name, video_id, title, published_at) "
         "SELECT 'c' || i, 'c', 'youtube', 'a', '', 'v', 't', 100 + i FROM n");
    const auto newest = std::get<Json>(call("publish_history", Json{{"source", "c"}}));
    ASSERT_EQ(newest.size(), 50U);
    EXPECT_EQ(newest.front()["jobId"], "c60");
    EXPECT_EQ(newest.back()["jobId"], "c11");
    // Removed again so that the summary and the row counts below cover just the five rows from the
    // start of the test.
    exec("DELETE FROM published WHERE source = 'c'");

    const auto summary = std::get<Json>(call("publish_history_summary", Json::object()));
    // One entry for each source: a, b and shot:b. The newest publication belongs to shot:b, yet a
    // comes first, so the entries are not ordered by time.
    ASSERT_EQ(summary.size(), 3U);
    EXPECT_EQ(summary[0]["source"], "a");
    EXPECT_EQ(summary[1]["count"], 3);
    EXPECT_EQ(summary[1]["latest"]["jobId"], "j3");

    std::vector<std::string> many(1001, "x");
    // The list is both too long and holds a bad id. The answer names the length, so the count is
    // checked before the ids.
    many[3] = ".bad";
    EXPECT_EQ(outcome(call("publish_history_forget", Json{{"sources", many}})), "invalid: too many recordings at once");
    // One bad id refuses the whole list: the valid "a" before it is not forgotten either, and all
    // five rows remain.
    EXPECT_EQ(outcome(call("publish_history_forget", Json{{"sources", {"a", ".bad"}}})),
              R"(invalid: not a recording id: ".bad")");
    EXPECT_EQ(query("SELECT count(*) FROM published"), "5");
    // Emptied before the forget with no sources, so the single event counted at the end also shows
    // that the empty call announced nothing.
    events.take();
    EXPECT_EQ(outcome(call("publish_history_forget", Json{{"sources", Json::array()}})), "null");
    EXPECT_EQ(db->history_version.load(), 0U);
    // Naming a source twice does no harm: the three rows of b go, 5 - 3 = 2 remain, and the
    // version rises by one with one event.
    EXPECT_EQ(outcome(call("publish_history_forget", Json{{"sources", {"b", "b"}}})), "null");
    EXPECT_EQ(query("SELECT count(*) FROM published"), "2");
    EXPECT_EQ(db->history_version.load(), 1U);
    const auto emitted = events.take();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].first, "publish://history");
}

TEST_F(PublishCommandsTest, RenderingHoldsTheStudiosClose) {
    EXPECT_FALSE(hold_studio_close(app, "studio"));
    EXPECT_EQ(outcome(call("publish_rendering", Json{{"active", true}})), "null");
    // Drops whatever the rendering command may have emitted, so the event checked below comes from
    // the close requests.
    events.take();
    EXPECT_FALSE(hold_studio_close(app, "home"));
    EXPECT_TRUE(hold_studio_close(app, "studio"));
    const auto emitted = events.take();
    ASSERT_EQ(emitted.size(), 1U);
    EXPECT_EQ(emitted[0].first, "publish://close-requested");
    // A page that loads again has lost its rendering, so the hold must end without a
    // publish_rendering call; otherwise the studio could no longer be closed.
    studio_page_loading(app, "studio");
    EXPECT_FALSE(hold_studio_close(app, "studio"));
    // An account that is not known is no error for this command.
    EXPECT_EQ(outcome(call("publish_grant_changed", Json{{"accountId", "youtube:none"}})), "null");
}

}  // namespace
}  // namespace vx::publish
