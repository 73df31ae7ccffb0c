#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

struct Run {
    int code;
    std::string out;
    std::string err;
};

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Runs the harness in a throwaway HOME, as the later command tests do.
Run run(const std::string& arguments, const std::string& environment = "", const std::string& input = "") {
    const fs::path home = fs::temp_directory_path() / ("vx-cmd-" + std::to_string(::getpid()));
    fs::create_directories(home);
    const auto out = home / "out", err = home / "err", in = home / "in";
    std::ofstream(in, std::ios::binary) << input;
    const std::string command = "env -i HOME=" + home.string() + " " + environment + " " + VX_CMD_SELFTEST + " " +
                                arguments + " <" + in.string() + " >" + out.string() + " 2>" + err.string();
    const int status = std::system(command.c_str());
    Run result{WEXITSTATUS(status), slurp(out), slurp(err)};
    fs::remove_all(home);
    return result;
}

TEST(Harness, PrintsAJsonAnswerAndTheEventsOnStderr) {
    auto result = run("mic_meter_level");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, "{\"x\":10.5,\"y\":20}\n");
    EXPECT_EQ(result.err, "event cursor://seen {\"x\":1}\nevent cursor://told null to home\n");
}

TEST(Harness, PassesRawBodiesHeadersAndTheLabel) {
    auto result = run("publish_stage --body - --header X-Mode=append", "VX_CMD_LABEL=settings", "abc\n");
    EXPECT_EQ(result.code, 0) << result.err;
    EXPECT_EQ(result.out, "{\"body\":\"abc\\n\",\"mode\":\"append\",\"label\":\"settings\"}\n");
}

TEST(Harness, WritesRawAnswersAsBytes) {
    auto result = run(R"(scroll_preview '{"from":7}')");
    EXPECT_EQ(result.code, 0);
    EXPECT_EQ(result.out, std::string("7\0raw", 5));
}

TEST(Harness, FailuresGoToStderrWithExitOne) {
    struct Case {
        std::string arguments;
        std::string err;
    };
    const Case cases[] = {
        {"publish_history '{\"source\":\"x\"}'", "{\"kind\":\"invalid\",\"message\":\"not a media file name: ../x\"}\n"},
        {"publish_history '{}'", "invalid args `source` for command `publish_history`: command publish_history missing required key source\n"},
        {"no_such_command", "Command no_such_command not found\n"},
        // The harness runs without windows: window commands answer the shell's failure.
        {"window_open '{\"kind\":\"home\"}'", "{\"kind\":\"webkit\",\"message\":\"the window shell is not running\"}\n"},
    };
    for (const auto& c : cases) {
        auto result = run(c.arguments);
        EXPECT_EQ(result.code, 1) << c.arguments;
        EXPECT_EQ(result.out, "") << c.arguments;
        EXPECT_EQ(result.err, c.err) << c.arguments;
    }
}

}  // namespace
