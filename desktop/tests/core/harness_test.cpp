/*
 * Runs the command-line harness as a child process and checks what a script would see: exit code,
 * standard output and standard error. The run() helper builds a shell command around the program
 * named by VX_CMD_SELFTEST and collects both streams through files in a temporary folder. The last
 * test compares the printed command table with the one linked into this program, so both must be
 * built from the same table.
 */
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "desktop/src/core/command_table.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

struct Run {
    int code;
    std::string out;
    std::string err;
};

// Runs the harness in a throwaway HOME, as the later command tests do.
Run run(const std::string& arguments, const std::string& environment = "", const std::string& input = "") {
    const vx::test::TempFolder temp{"vx-cmd"};
    const fs::path& home = temp.path();
    const auto out = home / "out", err = home / "err", in = home / "in";
    vx::test::write_file(in, input);
    // env -i drops the inherited environment, so only HOME and the assignments in `environment`
    // reach the harness. The arguments go to the shell as they are, which is why the callers put
    // JSON in single quotes.
    const std::string command = "env -i HOME=" + home.string() + " " + environment + " " + VX_CMD_SELFTEST + " " +
                                arguments + " <" + in.string() + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    // system() returns a wait status, from which WEXITSTATUS takes the exit code. The files are
    // read into strings here, before `temp` goes out of scope.
    return {WEXITSTATUS(status), vx::test::read_file(out), vx::test::read_file(err)};
}

TEST(Harness, PrintsAJsonAnswerAndTheEventsOnStderr) {
    auto result = run("video_encoder_available");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, "{\"x\":10.5,\"y\":20}\n");
    // Events go to stderr so that stdout holds nothing but the answer. One sent to a single window
    // ends with " to" and its label.
    EXPECT_EQ(result.err, "event cursor://seen {\"x\":1}\nevent cursor://told null to home\n");
}

TEST(Harness, PassesRawBodiesHeadersAndTheLabel) {
    auto result = run("video_encoder_push --body - --header X-Session-Id=append", "VX_CMD_LABEL=settings", "abc\n");
    EXPECT_EQ(result.code, 0) << result.err;
    // 6 bytes for "append", a NUL, 4 for "abc" and its newline, a NUL and 8 for "settings" make
    // 20. The header was given as X-Session-Id and read as x-session-id, so its case doesn't
    // matter.
    EXPECT_EQ(result.out, std::string("append\0abc\n\0settings", 20));
}

TEST(Harness, WritesRawAnswersAsBytes) {
    auto result = run("video_encoder_push --body - --header X-Session-Id=7", "", "raw");
    EXPECT_EQ(result.code, 0);
    // Without VX_CMD_LABEL the label is "main". Raw answers get no newline at the end, unlike JSON
    // ones.
    EXPECT_EQ(result.out, std::string("7\0raw\0main", 10));
}

TEST(Harness, FailuresGoToStderrWithExitOne) {
    struct Case {
        std::string arguments;
        std::string err;
    };
    // A CommandFailure is printed as a JSON object with its kind, while a rejection by the
    // dispatcher is printed as plain text.
    const Case cases[] = {
        {"video_encoder_close '{\"sessionId\":\"x\"}'",
         "{\"kind\":\"invalid\",\"message\":\"not a media file name: ../x\"}\n"},
        {"facebook_known_pages '{}'",
         "invalid args `appId` for command `facebook_known_pages`: command facebook_known_pages missing required key " "appId\n"},
        {"no_such_command", "Command no_such_command not found\n"},
        // The harness runs without windows: window commands answer the shell's failure.
        {"window_open '{\"kind\":\"home\"}'",
         "{\"kind\":\"webkit\",\"message\":\"the window shell is not running\"}\n"},
    };
    for (const auto& c : cases) {
        auto result = run(c.arguments);
        EXPECT_EQ(result.code, 1) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
}

// The table the pages' bridge is checked against: every command, with its arguments and headers as
// the dispatch reads them.
TEST(Harness, PrintsTheCommandTable) {
    auto result = run("--table");
    ASSERT_EQ(result.code, 0) << result.err;
    // With exceptions turned off, bad input gives a discarded value, which isn't an array, so the
    // next line fails and prints the output.
    const auto table = nlohmann::json::parse(result.out, nullptr, false);
    ASSERT_TRUE(table.is_array()) << result.out;
    const auto specs = vx::command_table();
    // Has to be an ASSERT, as the loop indexes both tables with the same i; the argument counts
    // are guarded likewise.
    ASSERT_EQ(table.size(), specs.size());
    for (std::size_t i = 0; i < specs.size(); ++i) {
        const auto& spec = specs[i];
        const auto& entry = table[i];
        EXPECT_EQ(entry["name"], spec.name);
        EXPECT_EQ(entry["mode"], spec.mode == vx::Mode::sync ? "sync" : "async") << spec.name;
        EXPECT_EQ(entry["input"], spec.input == vx::Input::named ? "named" : "raw") << spec.name;
        EXPECT_EQ(entry["output"], spec.output == vx::Output::json ? "json" : "raw") << spec.name;
        ASSERT_EQ(entry["args"].size(), spec.args.size()) << spec.name;
        for (std::size_t a = 0; a < spec.args.size(); ++a) {
            EXPECT_EQ(entry["args"][a]["key"], spec.args[a].key) << spec.name;
            EXPECT_EQ(entry["args"][a]["required"], spec.args[a].presence == vx::Presence::required) << spec.name;
        }
        EXPECT_EQ(entry["headers"].size(), spec.headers.size()) << spec.name;
    }
    // The loop doesn't compare the argument types, so one command is spelled out in full, with an
    // optional argument between two required ones.
    const auto& shot =
        *std::find_if(table.begin(), table.end(), [](const auto& c) { return c["name"] == "capture_screenshot_span"; });
    EXPECT_EQ(shot["args"], nlohmann::json::parse(R"([{"key":"area","type":"rectangle","required":true},
        {"key":"includeOwnWindows","type":"boolean","required":false},{"key":"name","type":"text","required":true}])"));
    const auto& save =
        *std::find_if(table.begin(), table.end(), [](const auto& c) { return c["name"] == "download_save"; });
    EXPECT_EQ(save["input"], "raw");
    // Above, only the number of headers is compared; here their names and order are too.
    EXPECT_EQ(save["headers"],
              nlohmann::json::parse(R"(["x-filename","x-save-as","x-announce","x-mode","x-save-id","x-at"])"));
}

}  // namespace
