// Files an assistant job reads and writes through the worker: input files handed out as picked files,
// copies into the job's save_to folder under free names, and exports named in replies.
#include <sys/stat.h>

#include <fstream>
#include <future>

#include <gtest/gtest.h>

#include "desktop/src/ai_bridge/bridge.hpp"
#include "desktop/src/ai_bridge/replies.hpp"
#include "desktop/src/ai_bridge/save_copy.hpp"
#include "desktop/src/exchange/notices.hpp"
#include "desktop/src/exchange/picked.hpp"
#include "desktop/src/exchange/saved.hpp"
#include "desktop/src/media/names.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;

// Keeps notices in memory instead of showing them. The lock is there because a notice is posted by
// whichever thread runs the command, which need not be the test's.
struct RecordedNotices final : exchange::NoticePoster {
    std::mutex mutex;
    std::vector<exchange::Notice> posted;
    void post_notice(const exchange::Notice& notice) override {
        std::lock_guard lock(mutex);
        posted.push_back(notice);
    }
};

// Makes the parent folders first, since an ofstream does not create them and would write nothing.
// An existing file is replaced.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the commands in a real App, with everything on disk kept below one temporary folder. That
// folder is declared first, so it outlives the app and the bridge that use it.
struct JobFilesFixture : ::testing::Test {
    test::TempFolder folder{"vx-ai-files"};
    // Replies carry resolved paths and are compared as text, so a symlink in the temporary path
    // has to be resolved here too. "home" is appended afterwards because canonical throws for a
    // path that does not exist yet.
    fs::path home = fs::canonical(folder.path()) / "home";
    fs::path own_media = folder.path() / "data/media";
    fs::path current_media = folder.path() / "captures";
    fs::path previous_media = folder.path() / "old-captures";
    std::unique_ptr<App> app;
    std::shared_ptr<Bridge> bridge;
    std::shared_ptr<exchange::Saved> saved = std::make_shared<exchange::Saved>();
    std::shared_ptr<exchange::Picked> picked = std::make_shared<exchange::Picked>();
    std::shared_ptr<RecordedNotices> notices = std::make_shared<RecordedNotices>();
    std::vector<JobTicket> tickets;

    void SetUp() override {
        // Jobs name folders as "~/Documents", so HOME has to point into the temporary folder
        // before a command runs; otherwise copies would land in the real home folder.
        fs::create_directories(home / "Documents");
        ::setenv("HOME", home.c_str(), 1);
        app = std::make_unique<App>(AppPaths::under(folder.path() / "data", folder.path() / "cache"), 1);
        auto media = std::make_shared<media::MediaDir>(own_media, current_media);
        media->set_previous_media_folder(previous_media);
        app->states().manage(media);
        app->states().manage(saved);
        app->states().manage(picked);
        // Registered under the interface type, as the commands know only NoticePoster and not this
        // test's class.
        app->states().manage<exchange::NoticePoster>(notices);
        BridgeOptions options;
        options.install_folder = folder.path() / "install";
        options.wake = [](const WorkerJob&) { return std::optional<wire::Failure>(); };
        bridge = std::make_shared<Bridge>(*app, std::move(options), std::vector<Client>{});
        app->states().manage(bridge);
        bind_ai_bridge_commands(*app);
        ASSERT_TRUE(bridge->switch_to(true));
        write_file(current_media / "clip.mp4", "recording bytes");
        write_file(previous_media / "old.png", "old picture");
    }
    void TearDown() override {
        // The bridge was built on *app, so it is shut down here, before the members start to be
        // destroyed.
        bridge->shut_down();
        tickets.clear();
    }

    // Makes a command call blocking. The callback refers to the local promise, which stays valid
    // because get() does not return until the reply is set. `label` names the window the call
    // comes from, with "agent" as the worker's.
    Reply call(std::string name, Json args, std::string label = "agent") {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app->commands().dispatch(CommandCall{std::move(name), std::move(args), {}, std::move(label)},
                                 [&replied](Reply r) { replied.set_value(std::move(r)); });
        return reply.get();
    }
    // Takes a job through the steps needed before it may save: enqueue, claim, authorize. An
    // earlier job must be finished first, because claim_next yields nothing while one is in flight
    // and its result is used unchecked.
    std::string allowed_job(std::string tool, nlohmann::json args) {
        auto ticket = bridge->queue().enqueue(std::move(tool), std::move(args),
                                              wire::ClientInfo{"Zed", std::string("s1"), {}, {}});
        // Held until TearDown, so the job keeps its receiving end while commands work on it.
        tickets.push_back(std::move(*ticket));
        auto id = bridge->queue().claim_next()->id;
        bridge->mark_authorized(id);
        return id;
    }
    // `name` changes meaning with `exported`: a bare file name from the captures folders when
    // false, the full path of an exported file when true.
    Reply save(const std::string& id, std::string name, std::string file_name, bool exported = false) {
        return call(
            "ai_save_copy",
            Json{{"id", id}, {"name", std::move(name)}, {"fileName", std::move(file_name)}, {"exported", exported}});
    }
};

CommandFailure invalid(std::string message) { return failure(FailureKind::invalid, std::move(message)); }
CommandFailure io(std::string message) { return failure(FailureKind::io, std::move(message)); }

// The failure a call answered, or a test failure naming what it answered instead.
CommandFailure failure_of(const Reply& reply) {
    if (auto* failed = std::get_if<CommandFailure>(&reply)) return *failed;
    if (auto* answer = std::get_if<Json>(&reply)) ADD_FAILURE() << "answered " << answer->dump();
    else ADD_FAILURE() << "rejected by the shell";
    return {};
}

TEST(FreeNames, CandidatesKeepTheExtensionAfterTheLastDot) {
    struct Case {
        std::string_view wanted;
        int number;
        std::string_view expected;
    };
    // Number 1 is the wanted name itself, so numbering starts at 2. The number goes before the
    // last dot only: "a.b.c" becomes "a.b 2.c". Without a dot it goes at the end, and a trailing
    // dot stays last.
    const Case cases[] = {{"clip.mp4", 1, "clip.mp4"}, {"clip.mp4", 2, "clip 2.mp4"},
                          {"a.b.c", 2, "a.b 2.c"},     {"notes", 3, "notes 3"},
                          {"abc.", 2, "abc 2."},       {"clip.mp4", 999, "clip 999.mp4"}};
    for (const auto& row : cases) EXPECT_EQ(free_name_candidate(row.wanted, row.number), row.expected) << row.wanted;

    // Besides separators and a leading dot, control characters are refused: tab, 0x7F, and C2 85,
    // which is the UTF-8 form of U+0085. The last name holds a byte that never occurs in valid
    // UTF-8.
    for (std::string_view bad : {"", ".hidden", "a/b", "a:b", "a\\b", "a\tb", "a\x7F", "a\xC2\x85", "a\xFF"})
        EXPECT_FALSE(is_copy_file_name(bad)) << bad;
    // The longest name allowed is 200 bytes, inclusive.
    EXPECT_FALSE(is_copy_file_name(std::string(201, 'a')));
    EXPECT_TRUE(is_copy_file_name(std::string(200, 'a')));
    EXPECT_TRUE(is_copy_file_name("caf\xC3\xA9 clip.mp4"));

    // The kind follows the extension, ignoring case, and anything that is not a known picture
    // counts as a recording. "/x/.png" does too, because a leading dot starts a hidden file's name
    // and not an extension.
    EXPECT_EQ(copy_notice_kind("/x/shot.PNG"), exchange::ExportNoticeKind::saved_screenshot);
    EXPECT_EQ(copy_notice_kind("/x/a.heic"), exchange::ExportNoticeKind::saved_screenshot);
    EXPECT_EQ(copy_notice_kind("/x/clip.mp4"), exchange::ExportNoticeKind::saved_recording);
    EXPECT_EQ(copy_notice_kind("/x/.png"), exchange::ExportNoticeKind::saved_recording);
    EXPECT_EQ(copy_notice_kind("/x/notes"), exchange::ExportNoticeKind::saved_recording);
}

TEST_F(JobFilesFixture, CopiesTakeTheNextFreeNameAndAreAnnounced) {
    // Neither "new" nor "deeper" exists yet, so the first copy also has to create the folders.
    auto id = allowed_job("save_item_copy", nlohmann::json{{"id", "r1"}, {"save_to", "~/Documents/new/deeper"}});
    auto target = home / "Documents/new/deeper";
    EXPECT_EQ(std::get<Json>(save(id, "clip.mp4", "clip.mp4")), Json((target / "clip.mp4").native()));
    // The same request again must not overwrite the first copy, so it moves on to number 2 and
    // reports the name it really used.
    EXPECT_EQ(std::get<Json>(save(id, "clip.mp4", "clip.mp4")), Json((target / "clip 2.mp4").native()));
    EXPECT_EQ(read_file(target / "clip 2.mp4"), "recording bytes");
    // Only in the previous captures folder: copied from there.
    EXPECT_EQ(std::get<Json>(save(id, "old.png", "shot.PNG")), Json((target / "shot.PNG").native()));
    // One notice for each copy. The third is a screenshot because the name it was saved under,
    // shot.PNG, has a picture's extension.
    ASSERT_EQ(notices->posted.size(), 3u);
    EXPECT_EQ(notices->posted[0].title, "Recording saved");
    EXPECT_EQ(notices->posted[0].body, "clip.mp4");
    EXPECT_EQ(notices->posted[2].title, "Screenshot saved");
    EXPECT_EQ(notices->posted[2].origin, "agent");
    // No partial file is left beside the copies.
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target)) ++files;
    EXPECT_EQ(files, 3u);
}

TEST_F(JobFilesFixture, WhenEveryNameIsTakenNothingIsCreated) {
    auto target = home / "Documents";
    write_file(target / "clip.mp4", "taken");
    // Together with clip.mp4 itself, numbers 2 to 999 make 999 taken names, which uses up every
    // candidate the search will try.
    for (int n = 2; n <= 999; ++n) write_file(target / free_name_candidate("clip.mp4", n), "taken");
    auto id = allowed_job("save_item_copy", nlohmann::json{{"save_to", "~/Documents"}});
    EXPECT_EQ(failure_of(save(id, "clip.mp4", "clip.mp4")), io("no free name"));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(target)) ++files;
    // Still 999: the failed copy left neither a further numbered file nor a partial one.
    EXPECT_EQ(files, 999u);
    EXPECT_TRUE(notices->posted.empty());
}

TEST_F(JobFilesFixture, CopiesAreRefusedBeforeAnythingIsWritten) {
    auto exported_file = folder.path() / "exports/export.mp4";
    write_file(exported_file, "exported");
    // Makes the file a known export, so that its refusal further down can only come from the job's
    // tool.
    saved->remember(exported_file);
    auto no_folder = allowed_job("save_item_copy", nlohmann::json{{"id", "r1"}});
    struct Case {
        std::string name;
        std::string file_name;
        bool exported;
        CommandFailure expected;
    };
    const Case cases[] = {
        {"clip.mp4", "clip.mp4", false, invalid("That assistant job has no save_to folder.")},
    };
    for (const auto& row : cases)
        EXPECT_EQ(failure_of(save(no_folder, row.name, row.file_name, row.exported)), row.expected);
    (void)bridge->queue().finish(no_folder, JobFailed{{wire::FailureCode::failed, ""}});

    // The job without a folder was finished just above, because this one could not be claimed
    // while it was in flight.
    auto id = allowed_job("capture_screenshot", nlohmann::json{{"save_to", "~/Documents/out"}});
    // Bad target names fail as io and a bad source name as invalid. The source row tries to climb
    // out of the captures folder with "..", and is refused by its form, before any file is looked
    // up.
    const Case refused[] = {
        {"clip.mp4", "", false, io("file name")},
        {"clip.mp4", ".hidden", false, io("file name")},
        {"clip.mp4", std::string(201, 'a'), false, io("file name")},
        {"clip.mp4", "a/b", false, io("file name")},
        {"clip.mp4", "a:b", false, io("file name")},
        {"clip.mp4", "a\\b", false, io("file name")},
        {"../clip.mp4", "x.mp4", false, invalid("not a media file name: \"../clip.mp4\"")},
        // An export, but the tool is no export tool.
        {exported_file.native(), "x.mp4", true, invalid("Not a file Vestrolux saved for this export.")},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.file_name);
        EXPECT_EQ(failure_of(save(id, row.name, row.file_name, row.exported)), row.expected);
    }
    EXPECT_FALSE(fs::exists(home / "Documents/out/x.mp4"));
    // capture_screenshot is no export tool either, yet this fails as io: a missing file is noticed
    // before the export rule is applied.
    EXPECT_EQ(failure_of(save(id, "missing.mp4", "x.mp4", true)).kind, FailureKind::io);
    EXPECT_EQ(failure_of(save("99", "clip.mp4", "x.mp4")), invalid("That assistant job is no longer active."));
    // The arguments would be accepted from the worker; only the calling window differs.
    EXPECT_EQ(
        failure_of(call("ai_save_copy",
                        Json{{"id", id}, {"name", "clip.mp4"}, {"fileName", "x.mp4"}, {"exported", false}}, "studio")),
        invalid("Only the assistant worker can answer assistant jobs."));
    EXPECT_TRUE(notices->posted.empty());
}

TEST_F(JobFilesFixture, ExportsAreCopiedOnlyForExportToolsAndOnlyForAnAllowedJob) {
    auto exported_file = folder.path() / "exports/export.mp4";
    write_file(exported_file, "exported");
    saved->remember(exported_file);
    // Enqueued and claimed by hand, because allowed_job would authorize the job at once and the
    // refusal before that could not be seen.
    auto ticket = bridge->queue().enqueue("export_recording", nlohmann::json{{"save_to", "~/Documents"}},
                                          wire::ClientInfo{"Zed", std::string("s1"), {}, {}});
    tickets.push_back(std::move(*ticket));
    auto id = bridge->queue().claim_next()->id;
    EXPECT_EQ(failure_of(save(id, exported_file.native(), "movie.mp4", true)).kind, FailureKind::permission);
    // Nothing else changes between the two calls, so the mark alone turns the permission failure
    // into a copy.
    bridge->mark_authorized(id);
    EXPECT_EQ(std::get<Json>(save(id, exported_file.native(), "movie.mp4", true)),
              Json((home / "Documents/movie.mp4").native()));
    EXPECT_TRUE(notices->posted.empty());  // the export announced itself already
    // The tool and the job are both allowed now, and the file exists. It is refused because it was
    // never remembered in `saved`.
    auto other = folder.path() / "exports/other.mp4";
    write_file(other, "not saved by this run");
    EXPECT_EQ(failure_of(save(id, other.native(), "movie.mp4", true)),
              invalid("Not a file Vestrolux saved for this export."));
}

TEST_F(JobFilesFixture, InputFilesReachThePageAsPickedFiles) {
    write_file(home / "Documents/logo.png", "png");
    // Left in the queue on purpose: ai_next_job below does the claiming itself and would find
    // nothing if the test had claimed the job.
    auto ticket = bridge->queue().enqueue(
        "edit_screenshot", nlohmann::json{{"id", "s1"}, {"watermark", {{"logo", {{"file", "~/Documents/logo.png"}}}}}},
        wire::ClientInfo{"Zed", std::string("s1"), {}, {}});
    tickets.push_back(std::move(*ticket));
    auto job = std::get<Json>(call("ai_next_job", Json::object()));
    ASSERT_TRUE(job.is_object()) << job.dump();
    // The nested `file` entry is replaced by a `picked` record, even this deep in the arguments.
    // Its size is 3 because the file holds just "png".
    auto logo = job["args"]["watermark"]["logo"];
    EXPECT_FALSE(logo.contains("file"));
    EXPECT_EQ(logo["picked"]["token"], "pick-1");
    EXPECT_EQ(logo["picked"]["name"], "logo.png");
    EXPECT_EQ(logo["picked"]["path"], (home / "Documents/logo.png").native());
    EXPECT_EQ(logo["picked"]["bytes"], 3);
    // The token leads back to the real file, so a later command can open it from the token.
    EXPECT_EQ(picked->find("pick-1"), home / "Documents/logo.png");
}

TEST_F(JobFilesFixture, RepliesMayNameExportsOnlyForExportTools) {
    // Resolved first, because the fence compares real paths and the remembered path has to match
    // the one in the reply.
    auto exported_file = fs::canonical(folder.path()) / "exports/export.mp4";
    write_file(exported_file, "exported");
    saved->remember(exported_file);
    nlohmann::json result{{"path", exported_file.native()}};
    // Accepts a path outside the captures folders if it was remembered as an export. The same
    // reply passes with this check, giving an empty result, and is refused without it.
    auto only_export_tools = [&](const fs::path& path) { return saved->contains(path); };
    EXPECT_EQ(fence_saved_paths(result, {fs::canonical(current_media)}, std::nullopt, only_export_tools), std::nullopt);
    EXPECT_EQ(fence_saved_paths(result, {fs::canonical(current_media)}, std::nullopt), unexpected_reply_failure());
    // The previous captures folder does not count.
    EXPECT_EQ(fence_saved_paths(nlohmann::json{{"path", (previous_media / "old.png").native()}},
                                {fs::canonical(current_media)}, std::nullopt, only_export_tools),
              unexpected_reply_failure());
}

}  // namespace
}  // namespace vx::ai_bridge
