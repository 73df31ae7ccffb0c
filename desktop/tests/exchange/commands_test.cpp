// Exports and picks through the command dispatch, with a recording notice poster and scripted dialogs.
#include <future>

#include <gtest/gtest.h>

#include "desktop/src/exchange/dialogs.hpp"
#include "desktop/src/exchange/exchange.hpp"
#include "desktop/src/exchange/notices.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/start_duties.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::exchange {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using vx::testing::slurp;
using vx::testing::spit;

// Stands in for the desktop's notices and keeps each one for the test to inspect. The mutex keeps
// simultaneous posts from corrupting the list.
class RecordedNotices final : public NoticePoster {
public:
    void post_notice(const Notice& notice) override {
        std::lock_guard lock(mutex);
        posted.push_back(notice);
    }
    std::mutex mutex;
    std::vector<Notice> posted;
};

// Answers dialogs from values that a test sets beforehand, and remembers what it was asked. An
// empty save_answer or open_answer plays the user cancelling.
class ScriptedDialogs final : public FileDialogs {
public:
    Result<std::optional<fs::path>> choose_save_path(std::string_view, std::string_view proposed) override {
        // Copied because a string_view does not keep the text it points to alive after the call.
        proposed_name = std::string(proposed);
        return save_answer;
    }
    Result<std::vector<fs::path>> choose_files(std::string_view, const OpenDialogSpec& spec) override {
        last_spec = spec;
        return open_answer;
    }
    std::optional<fs::path> save_answer;
    std::vector<fs::path> open_answer;
    std::string proposed_name;
    OpenDialogSpec last_spec;
};

// Runs the real commands against temporary folders, with the notices and dialogs replaced. The
// other paths derive from temp, so it has to stay the first member.
class ExchangeCommands : public ::testing::Test {
protected:
    vx::testing::TempFolder temp;
    App app{AppPaths::under(temp.path() / "data", temp.path() / "cache"), 2};
    std::shared_ptr<RecordedNotices> notices = std::make_shared<RecordedNotices>();
    std::shared_ptr<ScriptedDialogs> dialogs = std::make_shared<ScriptedDialogs>();
    fs::path media = temp.path() / "media";
    fs::path exports = temp.path() / "exports";

    ExchangeCommands() {
        fs::create_directories(media);
        fs::create_directories(exports);
        app.states().manage<NoticePoster>(notices);
        app.states().manage<FileDialogs>(dialogs);
        register_exchange_states(app);
        app.states().manage(std::make_shared<media::MediaDir>(media, media));
        app.states().manage(std::make_shared<media::ExportFolder>(exports));
        bind_exchange_commands(app);
    }

    // Waits for the callback reply and returns it. The calls carry the label "editor", which the
    // notice test below expects back as the origin. After a timeout get() still blocks, which
    // keeps the promise alive for the callback.
    Reply call(std::string name, std::variant<Json, RawBytes> payload, Headers headers = {}) {
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        app.commands().dispatch(CommandCall{std::move(name), std::move(payload), std::move(headers), "editor"},
                                [&](Reply r) { replied.set_value(std::move(r)); });
        EXPECT_EQ(reply.wait_for(10s), std::future_status::ready);
        return reply.get();
    }
};

TEST_F(ExchangeCommands, ARecordingExportIsAnnouncedWithAButtonThatRevealsIt) {
    spit(media / "clip.mp4", "movie");
    EXPECT_EQ(std::get<Json>(call("media_export",
                                  Json{{"name", "clip.mp4"}, {"fileName", "Take 1.mp4"}, {"announce", "recording"}})),
              Json((exports / "Take 1.mp4").string()));
    EXPECT_EQ(std::get<Json>(
                  call("media_export", Json{{"name", "clip.mp4"}, {"fileName", "Take 1.mp4"}, {"announce", "video"}})),
              Json((exports / "Take 1 (2).mp4").string()));
    // Two exports but one notice: media_export announces for the word "recording" and not for
    // "video". The second export found its name taken and became "Take 1 (2).mp4" rather than
    // replacing the first.
    ASSERT_EQ(notices->posted.size(), 1u);
    const auto& notice = notices->posted.front();
    EXPECT_EQ(notice.title, "Recording saved");
    EXPECT_EQ(notice.body, "Take 1.mp4");
    EXPECT_EQ(notice.origin, "editor");
    EXPECT_EQ(notice.reveal, exports / "Take 1.mp4");
}

TEST_F(ExchangeCommands, ASaveThroughTheDialogReplacesTheChosenFileAndPostsNoNotice) {
    spit(temp.path() / "chosen.png", "older");
    dialogs->save_answer = temp.path() / "chosen.png";
    // The file name arrives percent-encoded, so %20 must be a blank again by the time the dialog
    // proposes it. x-save-as asks for the dialog.
    const Headers headers{{"x-filename", "shot%20one.png"}, {"x-save-as", "1"}, {"x-announce", "screenshot"}};
    EXPECT_EQ(std::get<Json>(call("download_save", RawBytes{"new"}, headers)),
              Json((temp.path() / "chosen.png").string()));
    EXPECT_EQ(dialogs->proposed_name, "shot one.png");
    EXPECT_EQ(slurp(temp.path() / "chosen.png"), "new");
    // The announce word was sent, but a file saved through the dialog gets no notice.
    EXPECT_TRUE(notices->posted.empty());
    // The saved file can be revealed afterwards; a cancelled dialog writes and remembers nothing.
    dialogs->save_answer.reset();
    EXPECT_EQ(std::get<Json>(call("download_save", RawBytes{"x"}, headers)), Json(nullptr));
    EXPECT_TRUE(fs::is_empty(exports));
    // Without the dialog the word announces the file.
    EXPECT_EQ(
        std::get<Json>(call("download_save", RawBytes{"x"}, {{"x-filename", "a.png"}, {"x-announce", "screenshot"}})),
        Json((exports / "a.png").string()));
    ASSERT_EQ(notices->posted.size(), 1u);
    EXPECT_EQ(notices->posted.front().title, "Screenshot exported");
}

// Files in the export folder, hidden ones included, by name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so they are sorted to make comparisons
    // stable.
    std::sort(names.begin(), names.end());
    return names;
}

// Walks one save through begin, append and commit. Begin answers an id, and the later calls carry
// it in x-save-id to reach the same partial file.
TEST_F(ExchangeCommands, ASaveInPiecesGrowsAHiddenPartialAndIsNamedWithoutReplacingOnCommit) {
    // Takes the wanted name in advance, so the commit has to find another one.
    spit(exports / "take.mp4", "older");
    const auto id =
        std::get<Json>(call("download_save", RawBytes{""}, {{"x-filename", "take.mp4"}, {"x-mode", "begin"}}));
    ASSERT_TRUE(id.is_string());
    const Headers more{{"x-mode", "append"}, {"x-save-id", id.get<std::string>()}};
    // Append answers the total size so far, not the size of the piece: 3, then 3 + 2 = 5.
    EXPECT_EQ(std::get<Json>(call("download_save", RawBytes{"abc"}, more)), Json(3));
    EXPECT_EQ(std::get<Json>(call("download_save", RawBytes{"de"}, more)), Json(5));
    // Nothing under the final name yet: the bytes sit in a hidden partial file.
    const auto during = names_in(exports);
    // The two entries are the older file and the partial. A dot sorts before a letter, so the
    // partial comes first.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_EQ(during[0].front(), '.');
    EXPECT_TRUE(during[0].find(".partial") != std::string::npos);
    // The announce word is sent with the commit, when the file has its final name.
    const Headers commit{{"x-mode", "commit"}, {"x-save-id", id.get<std::string>()}, {"x-announce", "video"}};
    EXPECT_EQ(std::get<Json>(call("download_save", RawBytes{""}, commit)), Json((exports / "take (2).mp4").string()));
    EXPECT_EQ(slurp(exports / "take.mp4"), "older");
    EXPECT_EQ(slurp(exports / "take (2).mp4"), "abcde");
    // The partial is gone, having become the new file. A blank sorts before a dot, which puts
    // "take (2).mp4" first.
    EXPECT_EQ(names_in(exports), (std::vector<std::string>{"take (2).mp4", "take.mp4"}));
    ASSERT_EQ(notices->posted.size(), 1u);
    // The save is gone once committed.
    EXPECT_TRUE(std::holds_alternative<CommandFailure>(call("download_save", RawBytes{"x"}, more)));
}

TEST_F(ExchangeCommands, ASaveInPiecesIsWrittenOverInPlaceButNeverPastItsEnd) {
    const auto id =
        std::get<Json>(call("download_save", RawBytes{""}, {{"x-filename", "take.webm"}, {"x-mode", "begin"}}));
    ASSERT_TRUE(id.is_string());
    const auto save_id = id.get<std::string>();
    // 16 bytes: the four underscores fill offsets 7 to 10 and "body" offsets 12 to 15.
    call("download_save", RawBytes{"header-____-body"}, {{"x-mode", "append"}, {"x-save-id", save_id}});
    // The offset is passed as text because it travels in the x-at header, which also lets the test
    // send malformed ones.
    const auto overwrite = [&](std::string at, std::string bytes) {
        return call("download_save", RawBytes{std::move(bytes)},
                    {{"x-mode", "overwrite"}, {"x-save-id", save_id}, {"x-at", std::move(at)}});
    };
    // A length learned at the end goes back where its room was kept; the size stays.
    EXPECT_EQ(std::get<Json>(overwrite("7", "8.25")), Json(16));
    // 12 + 4 = 16 ends exactly at the end of the file, which is still allowed; the answer is the
    // unchanged size.
    EXPECT_EQ(std::get<Json>(overwrite("12", "BODY")), Json(16));
    // 13 + 4 = 17 would run past the 16 bytes and 17 starts beyond them. The rest are not usable
    // offsets: empty, negative, with trailing text, and a number too large for 64 bits.
    for (const auto& [at, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"13", "BODY"}, {"17", "x"}, {"", "x"}, {"-1", "x"}, {"1x", "x"}, {"99999999999999999999", "x"}}) {
        const auto reply = overwrite(at, bytes);
        const auto* failed = std::get_if<CommandFailure>(&reply);
        // An ASSERT, since the next line reads through the pointer.
        ASSERT_NE(failed, nullptr) << at;
        EXPECT_EQ(failed->kind, FailureKind::invalid) << at;
    }
    const Headers commit{{"x-mode", "commit"}, {"x-save-id", save_id}};
    EXPECT_EQ(std::get<Json>(call("download_save", RawBytes{""}, commit)), Json((exports / "take.webm").string()));
    // Both accepted writes are there, and the refused ones left no trace.
    EXPECT_EQ(slurp(exports / "take.webm"), "header-8.25-BODY");
}

TEST_F(ExchangeCommands, AnAbortedSaveLeavesNothingAndACancelledDialogOpensNone) {
    const auto id =
        std::get<Json>(call("download_save", RawBytes{""}, {{"x-filename", "a.webm"}, {"x-mode", "begin"}}));
    call("download_save", RawBytes{"abc"}, {{"x-mode", "append"}, {"x-save-id", id.get<std::string>()}});
    // Abort answers null and removes the partial, so the export folder is empty again.
    EXPECT_EQ(std::get<Json>(
                  call("download_save", RawBytes{""}, {{"x-mode", "abort"}, {"x-save-id", id.get<std::string>()}})),
              Json(nullptr));
    EXPECT_TRUE(fs::is_empty(exports));
    dialogs->save_answer.reset();
    // With the dialog cancelled, begin answers null in place of an id, and no partial is created.
    EXPECT_EQ(std::get<Json>(call("download_save", RawBytes{""},
                                  {{"x-filename", "a.webm"}, {"x-mode", "begin"}, {"x-save-as", "1"}})),
              Json(nullptr));
    EXPECT_TRUE(fs::is_empty(exports));
    // No save with this id was begun, so the commit fails instead of naming a file.
    EXPECT_TRUE(std::holds_alternative<CommandFailure>(
        call("download_save", RawBytes{""}, {{"x-mode", "commit"}, {"x-save-id", "save-99"}})));
}

TEST_F(ExchangeCommands, ASaveInPiecesToAChosenPathReplacesIt) {
    // In contrast to a name in the export folder, which gets a number when taken, a path chosen in
    // the dialog is replaced.
    spit(temp.path() / "chosen.mp4", "older");
    dialogs->save_answer = temp.path() / "chosen.mp4";
    // The dialog is asked at begin, so the append and the commit need nothing but the id.
    const auto id = std::get<Json>(
        call("download_save", RawBytes{""}, {{"x-filename", "a.mp4"}, {"x-mode", "begin"}, {"x-save-as", "1"}}));
    call("download_save", RawBytes{"new"}, {{"x-mode", "append"}, {"x-save-id", id.get<std::string>()}});
    EXPECT_EQ(std::get<Json>(
                  call("download_save", RawBytes{""}, {{"x-mode", "commit"}, {"x-save-id", id.get<std::string>()}})),
              Json((temp.path() / "chosen.mp4").string()));
    EXPECT_EQ(slurp(temp.path() / "chosen.mp4"), "new");
}

TEST_F(ExchangeCommands, ASavedExportIsReadBackByRangesAndNoOtherFileIs) {
    // Without x-mode the whole file is saved in one call. The path it answers is what
    // download_read accepts afterwards.
    const auto saved =
        std::get<Json>(call("download_save", RawBytes{"abcdefgh"}, {{"x-filename", "take.mp4"}})).get<std::string>();
    const auto read = [&](const std::string& path, Json start, Json end) {
        return call("download_read", Json{{"path", path}, {"start", std::move(start)}, {"end", std::move(end)}});
    };
    // The end is exclusive: 2 to 5 gives the bytes at 2, 3 and 4.
    EXPECT_EQ(std::get<RawBytes>(read(saved, 2, 5)).bytes, "cde");
    // A range past the end answers what there is.
    EXPECT_EQ(std::get<RawBytes>(read(saved, 6, 100)).bytes, "gh");
    // An empty range is valid and differs from a reversed one, which is refused below.
    EXPECT_EQ(std::get<RawBytes>(read(saved, 3, 3)).bytes, "");
    // 16 MiB is the widest range that may be asked for.
    EXPECT_EQ(std::get<RawBytes>(read(saved, 0, 16 * 1024 * 1024)).bytes, "abcdefgh");

    const auto refused = [](const Reply& reply) {
        const auto* failed = std::get_if<CommandFailure>(&reply);
        return failed != nullptr && failed->kind == FailureKind::invalid;
    };
    // This file exists in the export folder but was not written by a command, so being in that
    // folder is not enough to be read.
    spit(exports / "other.mp4", "not saved by this run");
    spit(temp.path() / "secret", "elsewhere");
    // The list also holds a bare file name, a path that goes through "..", and an empty path.
    for (const std::string& path : std::vector<std::string>{"/etc/passwd", (exports / "other.mp4").string(), "take.mp4",
                                                            (exports / ".." / "exports" / "other.mp4").string(), ""}) {
        EXPECT_TRUE(refused(read(path, 0, 4))) << path;
    }
    // Negative, fractional, reversed, one byte too wide, not a number, and far beyond a file
    // offset. The fourth is refused although the file has just 8 bytes, so the limit applies to
    // the range asked for and not to what would be read.
    for (const auto& [start, end] : std::vector<std::pair<Json, Json>>{
             {-1, 4}, {1.5, 4}, {4, 2}, {0, 16 * 1024 * 1024 + 1}, {std::nan(""), 4}, {0, 1e300}}) {
        EXPECT_TRUE(refused(read(saved, start, end))) << start << ".." << end;
    }
    // A link put in the saved file's place leads nowhere.
    fs::remove(saved);
    // The path text is still the one that was answered on saving, so the refusal has to come from
    // looking at what is on disk now.
    fs::create_symlink(temp.path() / "secret", saved);
    EXPECT_TRUE(std::holds_alternative<CommandFailure>(read(saved, 0, 4)));
}

TEST_F(ExchangeCommands, PickedFilesGetTokensInOrderAndFoldersAreSkipped) {
    spit(temp.path() / "a.png", "aa");
    fs::create_directories(temp.path() / "folder.png");
    // The byte ff never occurs in UTF-8, so this name cannot be put into JSON as it is.
    spit(temp.path() / "b\xff.png", "bbb");
    dialogs->open_answer = {temp.path() / "a.png", temp.path() / "folder.png", temp.path() / "b\xff.png"};
    const auto answer = std::get<Json>(call("file_pick", Json{{"kind", "image"}, {"multiple", true}}));
    // Three paths were chosen and two are answered. The folder is left out despite its .png name
    // and uses up no token number.
    ASSERT_EQ(answer.size(), 2u);
    EXPECT_EQ(answer[0].dump(), Json::parse(R"({"token":"pick-1","name":"a.png","path":")" +
                                            (temp.path() / "a.png").string() + R"(","bytes":2})")
                                    .dump());
    EXPECT_EQ(answer[1]["token"], "pick-2");
    // The bad byte is shown as U+FFFD, whose UTF-8 bytes are ef bf bd. This is for display; the
    // import below goes by the token.
    EXPECT_EQ(answer[1]["name"], "b\xef\xbf\xbd.png");
    EXPECT_EQ(dialogs->last_spec.title, "Choose a Picture");
    EXPECT_TRUE(dialogs->last_spec.multiple);
    // The exact path is kept: the import reads the file whose name is not UTF-8.
    EXPECT_EQ(std::get<Json>(call("file_import", Json{{"token", "pick-2"}, {"name", "b.png"}})), Json(3));
    EXPECT_EQ(slurp(media / "b.png"), "bbb");

    // Cancelled: an empty list and no token drawn; a vanished file is io, with earlier files kept.
    dialogs->open_answer = {};
    EXPECT_EQ(std::get<Json>(call("file_pick", Json{{"kind", "media"}})), Json::array());
    dialogs->open_answer = {temp.path() / "a.png", temp.path() / "gone.png"};
    // The failure comes from gone.png, after a.png was registered. A null for multiple is accepted
    // and counts as false.
    EXPECT_EQ(std::get<CommandFailure>(call("file_pick", Json{{"kind", "video"}, {"multiple", nullptr}})).kind,
              FailureKind::io);
    EXPECT_FALSE(dialogs->last_spec.multiple);
    // a.png has the token pick-3, directly after pick-2, which shows that the cancelled pick in
    // between drew none.
    EXPECT_EQ(std::get<Json>(call("file_import", Json{{"token", "pick-3"}, {"name", "again.png"}})), Json(2));
    // Kinds are matched with their case. An unknown one is rejected as a bad argument, before any
    // dialog matters.
    EXPECT_TRUE(std::holds_alternative<ShellRejection>(call("file_pick", Json{{"kind", "Image"}})));
    EXPECT_TRUE(std::holds_alternative<ShellRejection>(call("file_pick", Json{{"kind", "pdf"}})));
}

TEST_F(ExchangeCommands, ADroppedFileIsRegisteredOnlyForALocalOpenableFile) {
    spit(temp.path() / "shot one.png", "png!");
    spit(temp.path() / "notes.txt", "text");
    fs::create_directories(temp.path() / "folder.png");
    // Builds a file address without a host. It encodes the first blank only, so a name with
    // several would need more than this helper does.
    const auto uri = [&](std::string_view name) {
        std::string path = (temp.path() / name).string();
        if (auto blank = path.find(' '); blank != std::string::npos) path.replace(blank, 1, "%20");
        return "file://" + path;
    };
    // The name comes back decoded, and the token works with file_import just as one from file_pick
    // does.
    const auto answer = std::get<Json>(call("file_dropped", Json{{"uri", uri("shot one.png")}}));
    EXPECT_EQ(answer["name"], "shot one.png");
    EXPECT_EQ(answer["bytes"], 4);
    EXPECT_EQ(std::get<Json>(call("file_import", Json{{"token", answer["token"]}, {"name", "in.png"}})), Json(4));
    EXPECT_EQ(slurp(media / "in.png"), "png!");
    // Subtitle files, dropped on the video editor, are registered too.
    spit(temp.path() / "talk.SRT", "1\n");
    spit(temp.path() / "talk.vtt", "WEBVTT\n");
    // The ending is compared without regard to case: talk.SRT is taken like talk.vtt, and its name
    // is answered unchanged.
    for (const auto* name : {"talk.SRT", "talk.vtt"})
        EXPECT_EQ(std::get<Json>(call("file_dropped", Json{{"uri", uri(name)}}))["name"], name);
    // Not a picture, video or subtitle file, or not a regular file: nothing registered.
    EXPECT_EQ(std::get<Json>(call("file_dropped", Json{{"uri", uri("notes.txt")}})), Json(nullptr));
    // The name would do, but it is a directory. The answer is null, not a failure.
    EXPECT_EQ(std::get<Json>(call("file_dropped", Json{{"uri", uri("folder.png")}})), Json(nullptr));
    // Another host or scheme is refused; a missing file is an io failure.
    for (const auto* refused : {"file://elsewhere/etc/pic.png", "https://example.invalid/pic.png"})
        EXPECT_EQ(std::get<CommandFailure>(call("file_dropped", Json{{"uri", refused}})).kind, FailureKind::invalid);
    EXPECT_EQ(std::get<CommandFailure>(call("file_dropped", Json{{"uri", uri("gone.png")}})).kind, FailureKind::io);
}

TEST_F(ExchangeCommands, ImportsIntoOneNameTakeTurns) {
    // 8 MiB, so that a copy lasts long enough for several imports to overlap.
    spit(temp.path() / "big.mp4", std::string(8 << 20, 'x'));
    dialogs->open_answer = {temp.path() / "big.mp4"};
    ASSERT_EQ(std::get<Json>(call("file_pick", Json{{"kind", "video"}})).size(), 1u);
    std::vector<std::future<Reply>> replies;
    std::vector<std::shared_ptr<std::promise<Reply>>> promises;
    for (int i = 0; i < 6; ++i) {
        // Shared with the callback, which holds its own reference, so the promise lives until the
        // reply is set whatever order the imports finish in.
        auto promise = std::make_shared<std::promise<Reply>>();
        replies.push_back(promise->get_future());
        // Dispatched directly and not through call(), which would wait for one import before
        // starting the next. All six use the same token, so importing must not use it up.
        app.commands().dispatch(
            CommandCall{"file_import", Json{{"token", "pick-1"}, {"name", "same.mp4"}}, {}, "studio"},
            [promise](Reply r) { promise->set_value(std::move(r)); });
        promises.push_back(promise);
    }
    // Replies are collected after the last dispatch. Each import must report the full 8,388,608
    // bytes.
    for (auto& reply : replies) EXPECT_EQ(std::get<Json>(reply.get()), Json(8 << 20));
    EXPECT_EQ(fs::file_size(media / "same.mp4"), 8u << 20);
    // The working copy next to the target must be gone once the imports are done.
    EXPECT_FALSE(fs::exists(media / "same.mp4.partial"));
}

}  // namespace
}  // namespace vx::exchange

namespace vx::exchange {
namespace {

TEST_F(ExchangeCommands, PagesMayRevealOnlyLibraryExportedAndPickedFilesAndCannotProbeTheDisk) {
    // The link lies inside the library but leads out of it, so checking the folder of the given
    // path would not be enough.
    fs::create_symlink("/etc/passwd", media / "escape.mp4");
    for (const std::string& path :
         std::vector<std::string>{"/etc/passwd", (media / "missing.mp4").string(), "relative.mp4",
                                  (media / "escape.mp4").string(), (media / ".." / "elsewhere").string()}) {
        // The whole failure is compared, kind and text. It reads the same for /etc/passwd, which
        // exists, as for missing.mp4, which does not, so a page cannot learn from the answer
        // whether a file is there.
        EXPECT_EQ(reveal_item_for_page(app, path),
                  std::unexpected(failure(FailureKind::invalid, "not a file Vestrolux can show: " + path)))
            << path;
    }
}

}  // namespace
}  // namespace vx::exchange
