// The one rule on where assistant-named paths may lie, over a throwaway home folder.
#include "desktop/src/ai_bridge/fence/paths.hpp"

#include <fstream>
#include <functional>
#include <tuple>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/temp_folder.hpp"

namespace vx::ai_bridge {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using wire::FailureCode;

// Builds its folder tree anew for each test, since googletest constructs a fresh fixture object
// each time, so files that one test touches or enlarges are gone in the next.
struct FenceFixture : ::testing::Test {
    // Must stay the first member: the initializer of root reads it, and as the first declared it
    // is destroyed last.
    vx::test::TempFolder temp{"vx-ai-fence"};
    // Canonical, so the paths the rule answers compare equal to these.
    fs::path root = fs::canonical(temp.path());
    fs::path home;
    fs::path outside;
    KnownFolders folders;

    // The tree holds one example for each reason to refuse: a hidden folder, Library, an own data
    // folder, a place outside the home folder, a link that leads out of it, and a named pipe with
    // a picture's extension.
    FenceFixture() {
        home = root / "home";
        outside = root / "outside";
        // Library and library are two separate folders here. The first is refused and the second
        // accepted below, so the rule must compare that name with its case and this tree needs a
        // case-sensitive file system.
        for (const auto& folder : {home / "Documents", home / ".hidden", home / "Library", home / "library",
                                   home / ".local/share/com.vestrolux.desktop", outside}) {
            fs::create_directories(folder);
        }
        // The home folder comes first, then the app's own folders that are kept out. root /
        // "cache" is never created, so a listed folder need not exist for the rule to work.
        folders = KnownFolders{home, {home / ".local/share/com.vestrolux.desktop", root / "cache"}};
        touch(home / "Documents/note.txt");
        touch(home / "Documents/logo.PNG");
        touch(home / "Documents/.png");
        // It has a picture's extension and is a regular file, so a refusal of it can only come
        // from where it lies.
        touch(outside / "secret.png");
        // By its text a path through this link lies in the home folder, but it resolves to the
        // outside folder. A check of the text alone would let it through.
        fs::create_symlink(outside, home / "Documents/out");
        ::mkfifo((home / "Documents/pipe.png").c_str(), 0600);
    }
    // The stream is a temporary that closes at the end of its statement, so the byte is on file
    // before the size is set. Growing the file by resize writes no data, which keeps the 200 MB
    // files below cheap where the file system supports holes. The parent folder must exist.
    static void touch(const fs::path& path, std::uintmax_t bytes = 1) {
        std::ofstream(path) << "x";
        fs::resize_file(path, bytes);
    }
};

// Each accepted text comes back as an absolute path, and each refused one as the same
// save_folder_refusal(), so the answer does not tell which reason applied.
TEST_F(FenceFixture, SaveFoldersLieInTheHomeFolderOutsideLibraryHiddenFoldersAndOwnData) {
    struct Case {
        std::string text;
        std::optional<fs::path> expected;
    };
    // "~/Documents/new/deeper" passes although it does not exist, so a target may still have to be
    // created. A ".." part is refused even where the path would end up in Documents again. The
    // text with a NUL is given its length, 12, because a plain literal would end at "~/Doc" and
    // test an ordinary name. The row of 1023 letters makes a text of 1025 bytes.
    const Case cases[] = {
        {"~", home},
        {"~/Documents/new/deeper", home / "Documents/new/deeper"},
        {(home / "library/x").string(), home / "library/x"},
        {"~\\Documents", std::nullopt},
        {"Documents", std::nullopt},
        {"", std::nullopt},
        {"~/" + std::string(1023, 'a'), std::nullopt},
        {std::string("~/Doc\0uments", 12), std::nullopt},
        {"~/Documents/../Documents", std::nullopt},
        {"~/.hidden/x", std::nullopt},
        {"~/Library", std::nullopt},
        {"~/Library/x", std::nullopt},
        {"~/.local/share/com.vestrolux.desktop", std::nullopt},
        {"~/Documents/out", std::nullopt},  // a link out of the home folder
        {"~/Documents/note.txt", std::nullopt},  // a file is no folder
        {outside.string(), std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.text);
        auto folder = check_home_folder_target(row.text, folders);
        // The assertion comes before error() is read, because reading the error of a result that
        // holds a value is undefined. ASSERT also leaves the test at that row.
        if (!row.expected) {
            ASSERT_FALSE(folder);
            EXPECT_EQ(folder.error(), save_folder_refusal());
            continue;
        }
        ASSERT_TRUE(folder);
        EXPECT_EQ(*folder, *row.expected);
    }
}

// The checks differ in their answer: a wrong place, kind or size has its own message, while
// something that is no regular file is reported as not found.
TEST_F(FenceFixture, InputFilesAreRegularFilesOfTheirKindAndSize) {
    // The limit is inclusive: 200 * 1024 * 1024 is 209,715,200 bytes, which passes, and the file
    // with one byte more is refused.
    touch(home / "Documents/voice.mp3", 209'715'200);
    touch(home / "Documents/long.wav", 209'715'201);
    // Comparing the result with a path holds only if it carries a value and that value is equal,
    // so no separate success check is needed.
    EXPECT_EQ(check_file_kind("~/Documents/voice.mp3", folders, InputFileKind::sound), home / "Documents/voice.mp3");
    EXPECT_EQ(check_file_kind("~/Documents/long.wav", folders, InputFileKind::sound).error().message,
              "That sound file is over 200 MB.");
    // The extension is matched without regard to case, but the path that comes back keeps the name
    // as it is on disk.
    EXPECT_EQ(check_file_kind("~/Documents/logo.PNG", folders, InputFileKind::picture), home / "Documents/logo.PNG");
    // The file has to exist here, so that the refusal comes from the missing extension and not
    // from a missing file.
    touch(home / "Documents/logo");
    EXPECT_EQ(check_file_kind("~/Documents/logo", folders, InputFileKind::picture).error().message,
              "That is not a picture Vestrolux takes: png, jpg, jpeg, gif or webp.");
    // A name that starts with a dot is a hidden file, refused before its extension is looked at.
    EXPECT_EQ(check_file_kind("~/Documents/.png", folders, InputFileKind::picture).error().code, FailureCode::invalid);
    // The name passes as a picture, so only the file type can refuse it. Opening a pipe for
    // reading waits for a writer, so a check that opened the file first could hang here.
    auto fifo = check_file_kind("~/Documents/pipe.png", folders, InputFileKind::picture);
    EXPECT_EQ(fifo.error(),
              (wire::Failure{FailureCode::not_found,
                             "There is no picture there. Use the path of one image file, not a folder."}));
    // A folder gets the same code as the pipe, since neither is a regular file.
    EXPECT_EQ(check_file_kind("~/Documents", folders, InputFileKind::picture).error().code, FailureCode::not_found);
    // The file behind the link exists and has a picture's extension, so the answer is about its
    // place and not its kind.
    EXPECT_EQ(
        check_file_kind("~/Documents/out/secret.png", folders, InputFileKind::picture).error().message,
        "Vestrolux can only use a picture in the person's home folder \u2014 not in Library, a hidden folder or Vestrolux's own data.");
}

// fence_job_args answers a copy of the arguments with checked paths in them, plus a list of the
// input files still to be registered. A wrong type or shape fails with an empty message, a refused
// path with a message.
TEST_F(FenceFixture, JobArgumentsAreFencedBeforeThePageSeesThem) {
    auto fenced = fence_job_args("reveal_item", json{{"path", "~/Documents/note.txt"}}, folders);
    ASSERT_TRUE(fenced);
    // The "~" is resolved here, so whatever reads the arguments later gets the absolute path that
    // was checked.
    EXPECT_EQ(fenced->args["path"], (home / "Documents/note.txt").string());
    // reveal_item gives this one answer both for a pipe inside the home folder and for a regular
    // file outside it.
    const wire::Failure refused_input{FailureCode::invalid, "Vestrolux refused that input file."};
    EXPECT_EQ(fence_job_args("reveal_item", json{{"path", "~/Documents/pipe.png"}}, folders).error(), refused_input);
    EXPECT_EQ(fence_job_args("reveal_item", json{{"path", (outside / "secret.png").string()}}, folders).error(),
              refused_input);
    EXPECT_EQ(fence_job_args("save_item_copy", json{{"save_to", "~"}}, folders)->args["save_to"], home.string());
    EXPECT_EQ(fence_job_args("save_item_copy", json{{"save_to", 3}}, folders).error(),
              (wire::Failure{FailureCode::invalid, ""}));
    // A sound that is present must name its file; an empty object does not count as no sound.
    EXPECT_EQ(fence_job_args("edit_screenshot", json{{"sound", json::object()}}, folders).error(),
              (wire::Failure{FailureCode::invalid, ""}));
    // The arrow at index 0 has no input file and is passed over. The index still counts it, so the
    // picture is found at /add/1/picture.
    auto annotated = fence_job_args(
        "annotate_screenshot",
        json{{"add", json::array({json{{"kind", "arrow"}},
                                  json{{"kind", "picture"}, {"picture", {{"file", "~/Documents/logo.PNG"}}}}})}},
        folders);
    ASSERT_TRUE(annotated);
    ASSERT_EQ(annotated->input_files.size(), 1u);
    // The pointer names the object that holds "file", not the member itself, because registration
    // later swaps "file" for "picked" inside that object.
    EXPECT_EQ(annotated->input_files[0].first.to_string(), "/add/1/picture");
    // The first clip has no image and is fine. The second has one that is null, and that fails the
    // job.
    EXPECT_EQ(fence_job_args("edit_timeline", json{{"clips", json::array({json::object(), json{{"image", nullptr}}})}},
                             folders)
                  .error(),
              (wire::Failure{FailureCode::invalid, ""}));
    // "picked" is the member that register_input_files writes, so arguments that bring their own
    // are refused even beside a valid file.
    EXPECT_EQ(
        fence_job_args("edit_recording",
                       json{{"watermark", {{"logo", {{"file", "~/Documents/logo.PNG"}, {"picked", 1}}}}}}, folders)
            .error(),
        (wire::Failure{FailureCode::invalid, ""}));
    // Unlike the image of a clip, a null logo is accepted.
    EXPECT_TRUE(fence_job_args("edit_recording", json{{"watermark", {{"logo", nullptr}}}}, folders));
}

// Hostile arguments at every place a tool reads an input file from: each ends as the job's failure or
// passes, and none throws (a throw once left the job taken and every assistant waiting).
TEST_F(FenceFixture, HostileInputFileArgumentsFailTheJobAndNeverThrow) {
    // A file that exists and would be accepted, so the rows that use it fail because of their
    // shape alone.
    const std::string logo = "~/Documents/logo.PNG";
    // A bare path string and a "path" member are refused too: the file has to be named by "file"
    // within an object. The text with a NUL again carries its length, 9, or it would end at "~/a".
    const json hostile_values[] = {
        json(3),
        json("~/Documents/logo.PNG"),
        json::array({logo}),
        json::object(),
        json{{"file", 7}},
        json{{"file", nullptr}},
        json{{"file", json::array()}},
        json{{"file", std::string("~/a\0b.png", 9)}},
        json{{"file", logo}, {"picked", json::object()}},
        json{{"file", "../../etc/passwd.png"}},
        json{{"file", std::string(5000, 'x') + ".png"}},
        json{{"path", logo}},
    };
    // Each builds the arguments of one tool with the hostile value at its input file's place.
    using Build = std::function<json(const json&)>;
    // A tool appears once for each place it reads a file from. The color_clips row puts the value
    // behind an empty object, so the search has to go on past an entry without an image.
    const std::pair<std::string, Build> places[] = {
        {"edit_recording", [](const json& v) { return json{{"sound", v}}; }},
        {"edit_recording", [](const json& v) { return json{{"watermark", {{"logo", v}}}}; }},
        {"edit_recording", [](const json& v) { return json{{"style", {{"image", v}}}}; }},
        {"edit_screenshot", [](const json& v) { return json{{"watermark", {{"logo", v}}}}; }},
        {"publish_recording", [](const json& v) { return json{{"thumbnail_image", v}}; }},
        {"annotate_recording",
         [](const json& v) { return json{{"add", json::array({{{"kind", "picture"}, {"picture", v}}})}}; }},
        {"annotate_screenshot",
         [](const json& v) { return json{{"add", json::array({{{"kind", "picture"}, {"picture", v}}})}}; }},
        {"edit_timeline", [](const json& v) { return json{{"clips", json::array({{{"image", v}}})}}; }},
        {"edit_timeline",
         [](const json& v) { return json{{"color_clips", json::array({json::object(), {{"image", v}}})}}; }},
    };
    // Each of the 12 values is tried at each of the 9 places, 108 calls in all.
    for (const auto& [tool, build] : places) {
        for (const auto& value : hostile_values) {
            const auto args = build(value);
            // Declared outside the macro, since the call runs in a block of its own and the result
            // is needed after it. It starts as a failure because expected would otherwise have to
            // hold arguments.
            std::expected<FencedArgs, wire::Failure> fenced = std::unexpected(wire::Failure{});
            ASSERT_NO_THROW(fenced = fence_job_args(tool, args, folders)) << tool << " " << args.dump();
            EXPECT_FALSE(fenced) << tool << " " << args.dump();
            if (!fenced) {
                // Which of the two codes comes back depends on the value; a malformed shape and an
                // unusable path need not answer alike.
                EXPECT_TRUE(fenced.error().code == FailureCode::invalid ||
                            fenced.error().code == FailureCode::not_found)
                    << tool << " " << args.dump();
            }
        }
    }
    // Shapes around the input files: a picture to add without its member, parents of the wrong type,
    // lists that are not lists. Each either fails or lists nothing; the missing picture fails.
    const std::tuple<std::string, json, bool> shapes[] = {
        {"annotate_recording", json::parse(R"({"id":"r","add":[{"kind":"picture","start_ms":1000,"end_ms":2000}]})"),
         false},
        {"annotate_screenshot", json::parse(R"({"id":"s","add":[{"kind":"arrow"},{"kind":"picture"}]})"), false},
        {"annotate_screenshot", json::parse(R"({"add":{"kind":"picture"}})"), true},
        {"annotate_screenshot", json::parse(R"({"add":["picture",null,3,[{"kind":"picture"}]]})"), true},
        {"annotate_screenshot", json::parse(R"({"add":[{"kind":["picture"]},{"kind":null,"picture":1}]})"), true},
        {"edit_recording", json::parse(R"({"watermark":"logo"})"), true},
        {"edit_recording", json::parse(R"({"watermark":[{"logo":{"file":"x"}}],"style":3})"), true},
        {"edit_recording", json::parse(R"({"sound":null,"watermark":{"logo":null}})"), false},
        {"edit_recording", json::parse(R"({"watermark":{"logo":null},"style":{"image":null}})"), true},
        {"edit_timeline", json::parse(R"({"clips":{"0":{"image":1}},"color_clips":"x"})"), true},
        {"edit_timeline", json::parse(R"({"clips":[null,[],{"image":{"file":"~/Documents/logo.PNG"}}]})"), true},
        {"publish_recording", json::parse(R"({"thumbnail_image":null})"), true},
        {"edit_screenshot", json::parse(R"([{"watermark":{"logo":{"file":"x"}}}])"), true},
        {"edit_screenshot", json::parse(R"("text")"), true},
    };
    // The flag says whether the arguments pass. A container of the wrong type is not searched, so
    // clips given as an object pass even with an image inside. In the row with a null sound and a
    // null logo it is the sound that fails, as the next row passes with two nulls.
    for (const auto& [tool, args, passes] : shapes) {
        std::expected<FencedArgs, wire::Failure> fenced = std::unexpected(wire::Failure{});
        ASSERT_NO_THROW(fenced = fence_job_args(tool, args, folders)) << tool << " " << args.dump();
        EXPECT_EQ(fenced.has_value(), passes) << tool << " " << args.dump();
        if (!fenced) {
            // These failures come from the shape and not from a path, so they carry no message.
            EXPECT_EQ(fenced.error(), (wire::Failure{FailureCode::invalid, ""})) << args.dump();
        }
    }
}

TEST_F(FenceFixture, APathMayNameAnExportOfThisRunWhereverItLies) {
    // The file and the pipe lie in the same outside folder and are both on the list, so only their
    // file type separates them.
    touch(outside / "export.mp4");
    ::mkfifo((outside / "export-pipe.mp4").c_str(), 0600);
    const std::vector<fs::path> exported{outside / "export.mp4", outside / "export-pipe.mp4"};
    // The comparison is by exact path. The list holds the file under the outside folder, so the
    // request through the link matches only if it is resolved before the check is asked.
    SavedExportCheck saved = [&](const fs::path& path) { return std::ranges::find(exported, path) != exported.end(); };
    const wire::Failure refused_input{FailureCode::invalid, "Vestrolux refused that input file."};
    // Through a link in the home folder it is still the exported file itself that is checked.
    auto through_link =
        fence_job_args("reveal_item", json{{"path", (home / "Documents/out/export.mp4").string()}}, folders, saved);
    ASSERT_TRUE(through_link);
    EXPECT_EQ(through_link->args["path"], (outside / "export.mp4").string());
    // The check answers false for this file, so the home folder rule decides and refuses it.
    EXPECT_EQ(fence_job_args("reveal_item", json{{"path", (outside / "secret.png").string()}}, folders, saved).error(),
              refused_input);
    // An export that is no regular file is refused like any other.
    EXPECT_EQ(
        fence_job_args("reveal_item", json{{"path", (outside / "export-pipe.mp4").string()}}, folders, saved).error(),
        refused_input);
    // Without a list of exports only the home folder rule applies.
    EXPECT_EQ(fence_job_args("reveal_item", json{{"path", (outside / "export.mp4").string()}}, folders).error(),
              refused_input);
}

// Fencing only lists the input files. register_input_files then visits them in order, hands each
// path to the callback and puts the record it returns in place of "file".
TEST_F(FenceFixture, InputFilesBecomePickedRecordsAndAFailedRegistrationFailsTheJob) {
    touch(home / "Documents/voice.mp3");
    // The volume beside the file shows that other members survive the swap. The arguments are
    // passed without a move, so the same object serves the second run below.
    json args{{"sound", {{"file", "~/Documents/voice.mp3"}, {"volume", 0.5}}},
              {"watermark", {{"logo", {{"file", "~/Documents/logo.PNG"}}}}}};
    auto fenced = fence_job_args("edit_recording", args, folders);
    ASSERT_TRUE(fenced);
    std::vector<fs::path> registered;
    // Here an empty optional would mean that registering failed. The path is noted before the
    // token is made, so the first call gives pick-1 and the second pick-2.
    auto register_file = [&](const fs::path& path) -> std::optional<json> {
        registered.push_back(path);
        return json{{"token", "pick-" + std::to_string(registered.size())}, {"path", path.string()}};
    };
    // The result is the failure, if there was one, so nullopt means success, the reverse of the
    // callback's own answer.
    EXPECT_EQ(register_input_files(*fenced, register_file), std::nullopt);
    // The callback gets the absolute, checked paths, with the sound before the logo.
    EXPECT_EQ(registered, (std::vector<fs::path>{home / "Documents/voice.mp3", home / "Documents/logo.PNG"}));
    EXPECT_EQ(
        fenced->args["sound"],
        (json{{"volume", 0.5}, {"picked", {{"token", "pick-1"}, {"path", (home / "Documents/voice.mp3").string()}}}}));
    EXPECT_FALSE(fenced->args["watermark"]["logo"].contains("file"));
    EXPECT_EQ(fenced->args["watermark"]["logo"]["picked"]["token"], "pick-2");

    // The second registration fails: the job fails with `failed`, the first file stays registered.
    auto again = fence_job_args("edit_recording", args, folders);
    // Needed for the count below: with the two paths of the first run left in, the next call would
    // make it three and the callback would never fail.
    registered.clear();
    auto second_fails = [&](const fs::path& path) -> std::optional<json> {
        registered.push_back(path);
        if (registered.size() == 2) return std::nullopt;
        return json::object();
    };
    EXPECT_EQ(register_input_files(*again, second_fails), (wire::Failure{FailureCode::failed, ""}));
    // The failing call noted its path before it answered, so two entries mean that both files were
    // tried.
    EXPECT_EQ(registered.size(), 2u);
}

}  // namespace
}  // namespace vx::ai_bridge
