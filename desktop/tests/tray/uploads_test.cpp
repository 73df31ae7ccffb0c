/*
 * Checks the uploads section of the tray from job list to click. Jobs are turned into lines of
 * text with an optional id, the lines are placed in the menu as items, and a chosen item's id is
 * turned back into a link or a window. Link builders, time parsing and the clock come from one
 * fake seam, so the results do not depend on the real time or on a network. The same ids appear on
 * both sides: those that the line tests expect are sent as events in the later tests.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "desktop/src/tray/uploads.hpp"
#include "desktop/tests/tray/fixture.hpp"

namespace vx::tray {
namespace {

using testing::Fixture;
using ::testing::HasSubstr;

// The two constants differ in unit. kStart is compared with a job's updated_at in milliseconds,
// while kNow is compared with the parsed publish time in seconds.
constexpr std::int64_t kStart = 1'000'000;  // when publishing was set up, Unix ms
constexpr std::int64_t kNow = 2'000'000'000;  // Unix seconds

// Makes the collaborators that the line builder and the event handler share: two targets with
// predictable links, and fixed time functions. The last member of a target builds the address of
// its scheduled list. YouTube has nullptr there, which is why a future publish time leaves its
// line pointing at the video.
std::shared_ptr<UploadsSeam> seam() {
    auto made = std::make_shared<UploadsSeam>();
    // Platform ids the stand-in links refuse: "bad".
    made->targets.push_back({"youtube", "YouTube", "Open in YouTube Studio",
                             [](std::string_view, std::string_view id) -> std::optional<std::string> {
                                 // A refused id shows up in two ways: the published line is left
                                 // out of the list, and an event carrying the id opens nothing.
                                 if (id == "bad") return std::nullopt;
                                 return "https://studio.example/video/" + std::string(id);
                             },
                             nullptr});
    made->targets.push_back({"facebook", "Facebook", "Open on Facebook",
                             [](std::string_view media, std::string_view id) -> std::optional<std::string> {
                                 return "https://fb.example/" + std::string(media) + "/" + std::string(id);
                             },
                             [](std::string_view page) -> std::optional<std::string> {
                                 return "https://fb.example/" + std::string(page) + "/scheduled";
                             }});
    // Every time text is "year 2033" (after kNow) or "year 2020" (before it).
    made->parse_time = [](std::string_view text) -> std::optional<std::int64_t> {
        // One hour on either side of kNow, so "future" is 2'000'003'600 and "past" is
        // 1'999'996'400. Other text does not parse.
        if (text == "future") return kNow + 3600;
        if (text == "past") return kNow - 3600;
        return std::nullopt;
    };
    made->format_local_time = [](std::string_view text) -> std::optional<std::string> {
        if (text == "future") return "5 Mar, 09:07";
        return std::nullopt;
    };
    made->now_seconds = [] { return kNow; };
    made->fix_started_at(kStart);
    return made;
}

// A YouTube video job with no id, no publish time and its byte counts left at their defaults. Its
// updated_at equals kStart, the earliest time that still counts as published since set-up.
UploadJob job(std::string title, std::string state) {
    UploadJob made;
    made.title = std::move(title);
    made.state = std::move(state);
    made.target = "youtube";
    made.account_id = "youtube:UC1";
    made.media = "video";
    made.updated_at = kStart;
    return made;
}

UploadJob done(std::string title, std::string target, std::string video_id, std::int64_t updated_at) {
    UploadJob made = job(std::move(title), "done");
    made.target = std::move(target);
    // Read from made.target, because the parameter was moved from on the line before. For
    // "facebook" this gives "facebook:42".
    made.account_id = made.target + ":42";
    made.video_id = std::move(video_id);
    made.updated_at = updated_at;
    return made;
}

// Folds id and text into one string, so that a single comparison covers both. A line with no id
// has no bracketed prefix.
std::vector<std::string> texts(const std::vector<UploadLine>& lines) {
    std::vector<std::string> out;
    out.reserve(lines.size());
    // The parentheses matter: without them the text would be appended only in the branch that has
    // no id.
    for (const auto& line : lines) out.push_back((line.id ? "[" + *line.id + "] " : "") + line.text);
    return out;
}

TEST(UploadLines, ActiveJobsThenTheNewestThreePublished) {
    // Changes a copy of a job and returns it, which lets the table below set single fields inside
    // an initializer list.
    auto with = [](UploadJob made, auto change) {
        change(made);
        return made;
    };
    struct Case {
        const char* name;
        std::vector<UploadJob> jobs;
        std::vector<std::string> lines;
    };
    // The percentage is done over total: 3 of 10 gives 30%, and 15 of 10 gives 150%. Title length
    // counts characters, not bytes: 38 times u plus three accented letters is 41, so 39 characters
    // and the ellipsis remain. The limit of three is applied before links are built: of the times
    // +1, +4, +3 and +2 the newest three are +4, +3 and +2, the refused one at +3 drops out, and
    // the job at +1 does not move up to replace it.
    const std::vector<Case> cases = {
        {"one of each active state, in list order",
         {job("A", "queued"), with(job("B", "uploading"), [](UploadJob& j) { j.bytes_done = 3, j.bytes_total = 10; }),
          job("C", "waiting_network"), job("D", "processing"), job("E", "failed"), job("F", "cancelled")},
         {"Queued: “A”", "Uploading “B” — 30%", "Waiting for the network: “C”", "Processing “D”",
          "[uploads-show] “E” failed — Show"}},
        {"an empty total is 0%, a total passed is not capped",
         {job("A", "uploading"),
          with(job("B", "uploading"), [](UploadJob& j) { j.bytes_done = 15, j.bytes_total = 10; })},
         {"Uploading “A” — 0%", "Uploading “B” — 150%"}},
        {"titles of 40 characters stay whole, 41 are cut to 39 and an ellipsis",
         {job(std::string(40, 't'), "queued"), job(std::string(38, 'u') + "éèà", "queued")},
         {"Queued: “" + std::string(40, 't') + "”", "Queued: “" + std::string(38, 'u') + "é…”"}},
        {"four done since start: the three newest; a refused id still takes its place",
         {done("old", "youtube", "v1", kStart + 1), done("new", "youtube", "v4", kStart + 4),
          done("refused", "youtube", "bad", kStart + 3), done("mid", "youtube", "v2", kStart + 2)},
         {"[upload-open:v4] “new” — Open in YouTube Studio", "[upload-open:v2] “mid” — Open in YouTube Studio"}},
        {"equal times keep list order",
         {done("first", "youtube", "a", kStart), done("second", "youtube", "b", kStart)},
         {"[upload-open:a] “first” — Open in YouTube Studio", "[upload-open:b] “second” — Open in YouTube Studio"}},
        {"before set-up, deleted, without an id, of an unknown target: never listed",
         {done("before", "youtube", "v", kStart - 1),
          with(done("deleted", "youtube", "v", kStart), [](UploadJob& j) { j.note = "deleted"; }),
          with(done("no id", "youtube", "v", kStart), [](UploadJob& j) { j.video_id.reset(); }),
          done("vimeo", "vimeo", "v", kStart)},
         {}},
        {"a Facebook video and photo",
         {done("clip", "facebook", "123", kStart),
          with(done("pic", "facebook", "456", kStart), [](UploadJob& j) { j.media = "photo"; })},
         {"[upload-open:facebook:123] “clip” — Open on Facebook",
          "[upload-open:facebook:photo:456] “pic” — Open on Facebook"}},
        {"Facebook scheduled ahead: the Page's scheduled posts",
         {with(done("later", "facebook", "123", kStart), [](UploadJob& j) { j.publish_at = "future"; })},
         {"[upload-open:facebook:scheduled:42] “later” — Scheduled on Facebook · 5 Mar, 09:07"}},
        {"scheduled ahead with an account id of another form gives no line",
         {with(done("later", "facebook", "123", kStart),
               [](UploadJob& j) {
                   // With no colon in the account id there is no page to build the scheduled
                   // address from. The line is dropped rather than falling back to the link of the
                   // video.
                   j.publish_at = "future";
                   j.account_id = "facebook";
               })},
         {}},
        {"scheduled time passed: the post itself",
         {with(done("was later", "facebook", "123", kStart), [](UploadJob& j) { j.publish_at = "past"; })},
         {"[upload-open:facebook:123] “was later” — Open on Facebook"}},
        {"YouTube has no scheduled list: a future time still opens the video",
         {with(done("yt later", "youtube", "v9", kStart), [](UploadJob& j) { j.publish_at = "future"; })},
         {"[upload-open:v9] “yt later” — Open in YouTube Studio"}},
    };
    // One seam serves all rows. The start and the present time are passed as arguments, so no row
    // depends on what an earlier one did.
    const auto rows = seam();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(texts(upload_lines(c.jobs, *rows, kStart, kNow)), c.lines);
    }
}

// List order decides, not progress: with the job at 1 of 3 bytes first the text is 33%, and with
// the job that has no total first it is 0%. No uploading job gives no text at all, which is
// different from 0%.
TEST(UploadProgressText, FollowsTheFirstUploadingJob) {
    auto a = job("A", "uploading");
    a.bytes_done = 1;
    a.bytes_total = 3;
    auto b = job("B", "uploading");
    EXPECT_EQ(upload_progress_text({job("Q", "queued"), a, b}), "↑ 33%");
    EXPECT_EQ(upload_progress_text({b, a}), "↑ 0%");
    EXPECT_EQ(upload_progress_text({job("Q", "queued")}), std::nullopt);
}

TEST(ShowUploadsInTray, PlacesTheSectionBeforeTheItemAboveHomeAndTakesItAwayWhenEmpty) {
    Fixture f;
    f.build();
    // The menu without uploads, kept to prove later that an empty list restores it exactly.
    const auto start = f.labels();
    const std::vector<UploadLine> lines = {
        {std::nullopt, "Queued: “A”"}, {"uploads-show", "“B” failed — Show"}, {"uploads-show", "“C” failed — Show"}};
    show_uploads_in_tray(*f.tray, lines, "↑ 30%");
    auto shown = f.labels();
    auto at = std::ranges::find(shown, "Queued: “A”") - shown.begin();
    // A label that is not found gives an index equal to the size. Stopping here keeps the relative
    // lookups below from reading outside the vector.
    ASSERT_LT(at, static_cast<long>(shown.size()));
    // record, the uploads separator, the lines, the separator that was above home, home.
    EXPECT_EQ(shown[at - 2], "Start Recording");
    EXPECT_EQ(shown[at - 1], "---");
    EXPECT_EQ(shown[at + 1], "“B” failed — Show");
    EXPECT_EQ(shown[at + 2], "“C” failed — Show");
    EXPECT_EQ(shown[at + 3], "---");
    EXPECT_EQ(shown[at + 4], "Open Vestrolux");
    EXPECT_EQ(f.icon->title(), "Vestrolux — ↑ 30%");
    ASSERT_EQ(f.tray->upload_items.size(), 3U);
    // A line without an id is only information, so its item is disabled. A line with an id can be
    // chosen.
    EXPECT_FALSE(f.tray->menu().item(f.tray->upload_items[0])->spec.enabled);
    EXPECT_TRUE(f.tray->menu().item(f.tray->upload_items[1])->spec.enabled);
    // Both failed lines answer to "uploads-show".
    EXPECT_EQ(upload_item_id(f.tray->upload_items[1]), "uploads-show");
    // upload_items holds the ids used in the menu, and upload_item_id turns one back into the id
    // of its line. Two lines may share a line id, so code that handles a click must compare the
    // converted id, not the menu's own.
    EXPECT_EQ(upload_item_id(f.tray->upload_items[2]), "uploads-show");

    // A second list replaces the first, item for item.
    show_uploads_in_tray(*f.tray, {{std::nullopt, "Processing “A”"}}, std::nullopt);
    shown = f.labels();
    EXPECT_EQ(std::ranges::count(shown, "Queued: “A”"), 0);
    EXPECT_EQ(std::ranges::count(shown, "“B” failed — Show"), 0);
    EXPECT_EQ(std::ranges::count(shown, "Processing “A”"), 1);
    // Without a progress text the title goes back to the bare program name, with no dash left
    // behind.
    EXPECT_EQ(f.icon->title(), "Vestrolux");

    show_uploads_in_tray(*f.tray, {}, std::nullopt);
    // Comparing the whole list also proves that the extra separator went away together with the
    // lines.
    EXPECT_EQ(f.labels(), start);
    EXPECT_TRUE(f.tray->upload_items.empty());

    // Shows the section again after it was emptied. It has to come back at the same place,
    // directly below the recording entry and its separator.
    show_uploads_in_tray(*f.tray, lines, std::nullopt);
    shown = f.labels();
    at = std::ranges::find(shown, "Queued: “A”") - shown.begin();
    EXPECT_EQ(shown[at - 2], "Start Recording");
}

TEST(OnTrayMenuEvent, UploadItemsOpenTheUploadsOrTheirLink) {
    struct Case {
        const char* id;
        std::optional<std::string> link;
    };
    // An id with no target name means YouTube, so the first two rows lead to the same link. After
    // a target name, "photo" and "scheduled" choose another kind of link, and without them the id
    // is taken as a video. A "#" and what follows it is cut off before the link is built, so
    // "123#4" opens 123. An unknown target, a refused id or a missing scheduled list opens
    // nothing.
    const Case cases[] = {
        {"upload-open:v4", "https://studio.example/video/v4"},
        {"upload-open:youtube:v4", "https://studio.example/video/v4"},
        {"upload-open:facebook:123", "https://fb.example/video/123"},
        {"upload-open:facebook:photo:456", "https://fb.example/photo/456"},
        {"upload-open:facebook:scheduled:42", "https://fb.example/42/scheduled"},
        {"upload-open:youtube:scheduled:42", std::nullopt},  // YouTube has no scheduled list
        {"upload-open:youtube:bad", std::nullopt},
        {"upload-open:vimeo:1", std::nullopt},
        {"upload-open:facebook:123#4", "https://fb.example/video/123"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Fixture f;
        f.build();
        f.app.states().manage(seam());
        std::vector<std::string> opened;
        // Records the link and reports success, so no browser is started.
        f.hooks.open_link = [&opened](const std::string& link) -> std::expected<void, std::string> {
            opened.push_back(link);
            return {};
        };
        on_tray_menu_event(f.app, f.hooks, c.id);
        EXPECT_EQ(opened, c.link ? std::vector<std::string>{*c.link} : std::vector<std::string>{});
        // Holds for the rows with and without a link: these ids do not open a window of the
        // program, not even as a fallback.
        EXPECT_TRUE(f.shell->labels().empty());
    }

    Fixture f;
    f.build();
    // The id carries a suffix as a repeated line would, and it must still be recognised as
    // "uploads-show". This part adds no seam, since showing the uploads needs no link.
    on_tray_menu_event(f.app, f.hooks, "uploads-show#2");
    ASSERT_EQ(f.shell->labels(), std::vector<std::string>{"studio"});
    // The same window and page as the plain "studio" item, with a query added that tells the two
    // apart.
    EXPECT_EQ(f.shell->window("studio")->spec.address, "/index.html?uploads=1");
}

TEST(OnTrayMenuEvent, ALinkThatCannotOpenIsLogged) {
    Fixture f;
    f.build();
    f.app.states().manage(seam());
    // The seam accepts "v1", so the link itself is built and the error comes from this hook. Its
    // text must end up in the log line.
    f.hooks.open_link = [](const std::string&) -> std::expected<void, std::string> {
        return std::unexpected(std::string("no browser"));
    };
    on_tray_menu_event(f.app, f.hooks, "upload-open:v1");
    EXPECT_THAT(f.logs.lines(), HasSubstr("[ERROR] tray: could not open published video: no browser"));
}

}  // namespace
}  // namespace vx::tray
