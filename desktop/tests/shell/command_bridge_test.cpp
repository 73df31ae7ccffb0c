// The program's side of the shell: page requests into dispatch calls, replies into HTTP answers, and the
// policy and page sources it hands the shell.
#include <gtest/gtest.h>

#include <fstream>

#include "desktop/src/program/shell_commands.hpp"
#include "desktop/src/program/shell_embedder.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::program {
namespace {

using platform::shell::CommandAnswer;
using platform::shell::CommandRequest;

TEST(HttpAnswer, EachReplyHasItsStatusAndType) {
    struct Case {
        Reply reply;
        CommandAnswer answer;
    };
    // Failures and rejections share status 400; the page tells them apart by type, JSON with a
    // kind and message against plain text. The byte strings are given their length because a
    // literal holding a zero byte would otherwise end there.
    const Case cases[] = {
        {Json{{"a", 1}}, {200, "application/json", R"({"a":1})"}},
        {RawBytes{std::string("\0\1", 2)}, {200, "application/octet-stream", std::string("\0\1", 2)}},
        {CommandFailure{FailureKind::io, "gone"}, {400, "application/json", R"({"kind":"io","message":"gone"})"}},
        {ShellRejection{"Command x not found"}, {400, "text/plain; charset=utf-8", "Command x not found"}},
        // A file name that is not UTF-8 reaches the page replaced, instead of failing the answer.
        {Json("/tmp/\xff.png"), {200, "application/json", "\"/tmp/\xef\xbf\xbd.png\""}},
        {CommandFailure{FailureKind::io, "no \xfe"},
         {400, "application/json", "{\"kind\":\"io\",\"message\":\"no \xef\xbf\xbd\"}"}},
    };
    for (const auto& c : cases) EXPECT_EQ(http_answer(c.reply), c.answer) << c.answer.body;
}

TEST(CommandRequest, JsonArgumentsOrRawBodyWithItsXHeaders) {
    // The fields are command name, window label, content type, headers and body. The charset after
    // the semicolon must not stop the body from being read as JSON.
    auto named =
        read_command_request({"window_open", "home", "application/json; charset=utf-8", {}, R"({"kind":"home"})"});
    ASSERT_TRUE(named);
    EXPECT_EQ(named->name, "window_open");
    EXPECT_EQ(std::get<Json>(named->payload), (Json{{"kind", "home"}}));
    EXPECT_EQ(named->label, "home");
    // The content type is matched without regard to case, and an empty JSON body stands for an
    // empty object, so a command without arguments needs no body.
    auto empty = read_command_request({"x", "home", "Application/JSON", {}, ""});
    EXPECT_EQ(std::get<Json>(empty->payload), Json::object());
    // Any other body is passed on untouched, with its parameters in headers. Just those starting
    // with x- are kept, so the cookie is dropped.
    auto raw = read_command_request({"edits_put",
                                     "studio",
                                     "application/octet-stream",
                                     {{"x-edits-id", "rec-1"}, {"cookie", "c"}, {"x-mode", "append"}},
                                     "bytes"});
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::get<RawBytes>(raw->payload).bytes, "bytes");
    EXPECT_EQ(raw->headers, (Headers{{"x-edits-id", "rec-1"}, {"x-mode", "append"}}));
    auto broken = read_command_request({"x", "home", "application/json", {}, "{nope"});
    ASSERT_FALSE(broken);
    EXPECT_EQ(broken.error().text, "the command's arguments are not valid JSON");
}

TEST(CommandHandler, UnreadableCallsAreRefusedAndOthersDispatched) {
    App app(AppPaths{});
    auto handler = command_handler(app);
    std::vector<CommandAnswer> answers;
    // This body is not valid JSON, so the call is answered before any command is looked up,
    // although its name is a real one.
    handler({"window_open", "home", "application/json", {}, "{"},
            [&](const CommandAnswer& a) { answers.push_back(a); });
    // Here the arguments are readable, so the call gets as far as dispatch, which turns the
    // unknown name into a rejection. Both answers are checked right after the calls, so each has
    // to arrive before its handler call returns.
    handler({"no_such_command", "home", "application/json", {}, "{}"},
            [&](const CommandAnswer& a) { answers.push_back(a); });
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0],
              (CommandAnswer{400, "text/plain; charset=utf-8", "the command's arguments are not valid JSON"}));
    EXPECT_EQ(answers[1], (CommandAnswer{400, "text/plain; charset=utf-8", "Command no_such_command not found"}));
}

TEST(FolderPages, ServesFilesOfTheFolderOnly) {
    vx::test::TempFolder temp("vx-pages");
    const auto& root = temp.path();
    std::filesystem::create_directories(root / "windows");
    std::ofstream(root / "index.html") << "<p>studio</p>";
    // The space in the name makes the lookup below depend on decoding %20 before the file is
    // opened.
    std::ofstream(root / "windows" / "a b.js") << "x";
    FolderPages pages(root);
    auto index = pages.find("/");
    ASSERT_TRUE(index);
    EXPECT_EQ(index->body, "<p>studio</p>");
    EXPECT_TRUE(index->is_document);
    auto script = pages.find("/windows/a%20b.js");
    ASSERT_TRUE(script);
    EXPECT_EQ(script->content_type, "text/javascript");
    EXPECT_FALSE(script->is_document);
    // Two ways out of the folder, plain and percent-encoded, then a file that does not exist and
    // an escape that is not hexadecimal. The second becomes /windows/../../etc/passwd once
    // decoded, so the check on the path has to follow the decoding.
    for (auto outside : {"/../etc/passwd", "/windows/%2e%2e/%2e%2e/etc/passwd", "/missing.js", "/bad%zz"}) {
        EXPECT_FALSE(pages.find(outside)) << outside;
    }
}

TEST(ProgramPolicy, TheCapabilityUnlessATestProgramGrantsItsOwn) {
    ProgramPolicy capability(nullptr, nullptr);
    EXPECT_FALSE(capability.operation_granted("no:such", "home"));
    EXPECT_FALSE(capability.asset_allowed("/etc/hostname")) << "no asset scope, no assets";
    // The function given here decides in place of the capability, so even an operation that
    // nothing declares is granted.
    ProgramPolicy everything(nullptr, [](std::string_view, std::string_view) { return true; });
    EXPECT_TRUE(everything.operation_granted("no:such", "home"));
    // The opener takes a web address but not a file one, which would let a page open local files
    // through the system.
    EXPECT_TRUE(capability.opener_allows("https://example.com/"));
    EXPECT_FALSE(capability.opener_allows("file:///etc/passwd"));
}

TEST(ShellEmbedder, PagesSeeTheDriveClientOfTheBuildOrOfATestProgram) {
    vx::test::TempFolder folder;
    App app{AppPaths::under(folder.path() / "roaming", folder.path() / "local"), 1};
    // Gives an empty optional for a name that is absent, so a missing global can't pass for one
    // with an empty value.
    const auto global = [](const platform::shell::Embedder& embedder, std::string_view name) {
        for (const auto& [key, value] : embedder.page_globals)
            if (key == name) return std::optional<std::string>(value);
        return std::optional<std::string>();
    };
    const auto built = shell_embedder(app, RunOptions{});
    EXPECT_EQ(global(built, "googleDriveClientId"), config::google_drive_client().client_id);
    EXPECT_EQ(global(built, "googleDriveClientSecret"), config::google_drive_client().client_secret);

    RunOptions test;
    // Setting the client in the run options replaces both the id and the secret; the default
    // options above leave the build's own pair in place.
    test.google_drive_client = config::OAuthClient{"test-client", "test-secret"};
    const auto seeded = shell_embedder(app, test);
    EXPECT_EQ(global(seeded, "googleDriveClientId"), "test-client");
    EXPECT_EQ(global(seeded, "googleDriveClientSecret"), "test-secret");
}

}  // namespace
}  // namespace vx::program
