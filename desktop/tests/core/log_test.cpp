/*
 * Checks the logger by the text it leaves on disk. The fixture points logging at a folder inside a
 * temporary one before a test runs, and the tests write through loggers fetched by target name and
 * then read the file back. They read it straight after logging without a flush call, so they also
 * depend on lines being readable by then. Level filtering, line layout, the size limit, masking of
 * secrets and sharing of one file between targets are judged this way.
 */
#include <filesystem>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "common/log/log.hpp"
#include "tests/support/files.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx {
namespace {

namespace fs = std::filesystem;

// The member order matters: folder is built from temp, so temp has to be declared first. TearDown
// runs before the members are destroyed, so logging is set up anew without a folder while the
// temporary one still exists.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override { log::init({.folder = folder, .file_stem = "vestrolux", .to_stdout = false}); }
    void TearDown() override { log::init({.to_stdout = false}); }
    std::string contents() const { return test::read_file(folder / "vestrolux.log"); }
    test::TempFolder temp{"vx-log"};
    fs::path folder = temp.path() / "logs";
};

TEST_F(LogTest, LinesCarryUtcDateTimeTargetAndLevelAndDropDebug) {
    auto logger = log::get("vestrolux_lib::store");
    logger->debug("store: hidden");
    logger->trace("store: hidden too");
    logger->info("store: index unreadable ({}); starting empty", "eof");
    logger->warn("store: warned");
    logger->error("store: failed");
    const auto text = contents();
    EXPECT_EQ(text.find("hidden"), std::string::npos);
    // regex_match needs the whole line to fit, so stray text before the date fails as well.
    const std::regex line(
        R"(\[\d{4}-\d{2}-\d{2}\]\[\d{2}:\d{2}:\d{2}\]\[vestrolux_lib::store\]\[(INFO|WARN|ERROR)\] store: .*)");
    std::istringstream lines(text);
    int count = 0;
    for (std::string one; std::getline(lines, one); ++count) EXPECT_TRUE(std::regex_match(one, line)) << one;
    EXPECT_EQ(count, 3);
}

TEST_F(LogTest, FileRotatesAtTwoMebibytesAndKeepsOnlyTheNewest) {
    auto logger = log::get("vestrolux_lib::bulk");
    const std::string filler(1000, 'x');
    // Each line is a little over 1000 bytes, so 2200 of them pass 2 MiB (2,097,152 bytes) once.
    // What follows the restart is a few hundred thousand bytes, well under the 1,000,000 checked
    // below.
    for (int i = 0; i < 2200; ++i) logger->info("bulk: {} {}", i, filler);
    logger->info("bulk: last line");
    const auto size = fs::file_size(folder / "vestrolux.log");
    EXPECT_LE(size, log::kMaxFileBytes);
    EXPECT_LT(size, 1'000'000u) << "the file started afresh after reaching the limit";
    EXPECT_NE(contents().find("bulk: last line"), std::string::npos);
    int files = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++files;
    // One entry means that the full file was not kept beside the new one.
    EXPECT_EQ(files, 1);
}

TEST_F(LogTest, SecretsInAMessageNeverReachTheFile) {
    log::get("vestrolux_lib::shell")
        ->info("shell: navigation refused: {}", "https://app.example/cb?code=4/0Ab&state=s");
    log::get("vestrolux_lib::publish")->warn("publish: answered 401: {}", R"({"access_token":"ya29.x"})");
    const auto text = contents();
    EXPECT_EQ(text.find("4/0Ab"), std::string::npos) << text;
    EXPECT_EQ(text.find("ya29"), std::string::npos) << text;
    // Just the value of code is masked; the rest of the address, state included, stays readable.
    EXPECT_NE(
        text.find(
            "[vestrolux_lib::shell][INFO] shell: navigation refused: https://app.example/cb?code=[redacted]&state=s"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find(R"(publish: answered 401: {"access_token":"[redacted]"})"), std::string::npos) << text;
}

TEST_F(LogTest, OneLoggerPerTargetSharesTheFile) {
    log::get("vestrolux_lib::capture")->info("capture: one");
    log::get("vestrolux_lib::publish::engine")->info("publish: two");
    const auto text = contents();
    EXPECT_NE(text.find("[vestrolux_lib::capture][INFO] capture: one"), std::string::npos);
    EXPECT_NE(text.find("[vestrolux_lib::publish::engine][INFO] publish: two"), std::string::npos);
    EXPECT_EQ(log::get("vestrolux_lib::capture"), log::get("vestrolux_lib::capture"));
}

}  // namespace
}  // namespace vx
