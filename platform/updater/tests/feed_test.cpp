/*
 * Feeds literal HTTP statuses and JSON bodies to the reader of update answers, with platform
 * linux-x86_64 and current version 0.4.0, and checks which of three results comes back. A failed
 * read is an error, a successful read holding nothing means no update, and a successful read
 * holding an offer carries its url and notes. The endpoint template is checked separately, and no
 * network is involved.
 */
#include <gtest/gtest.h>

#include "platform/updater/feed.hpp"

namespace vx::platform::updater {
namespace {

// The rows with an older, equal or pre-release version expect "none", not "error": a well-formed
// answer that offers nothing newer is a normal result.
TEST(CheckAnswer, TableOfAnswers) {
    const struct {
        const char* name;
        int status;
        const char* body;
        const char* outcome;  // "none", "error", or the offered url
    } cases[] = {
        {"no content", 204, "", "none"},
        {"server error", 500, "{}", "error"},
        {"not found", 404, "", "error"},
        {"not JSON", 200, "{", "error"},
        {"not an object", 200, "[]", "error"},
        {"no version", 200, R"({"url":"https://a/x","signature":"s"})", "error"},
        {"path as version", 200, R"({"version":"../../.config/autostart/x","url":"https://a/x","signature":"s"})",
         "error"},
        {"same version", 200, R"({"version":"0.4.0","url":"https://a/x","signature":"s"})", "none"},
        {"older version", 200, R"({"version":"0.3.9","url":"https://a/x","signature":"s"})", "none"},
        {"pre-release of the same", 200, R"({"version":"0.4.0-rc.1","url":"https://a/x","signature":"s"})", "none"},
        {"newer, top level", 200, R"({"version":"1.0.0","url":"https://a/top","signature":"s"})", "https://a/top"},
        {"newer, platform entry wins", 200,
         R"({"version":"1.0.0","url":"https://a/top","signature":"s","platforms":{"linux-x86_64":{"url":"https://a/lin","signature":"t"}}})",
         "https://a/lin"},
        {"platform missing", 200,
         R"({"version":"1.0.0","platforms":{"windows-x86_64":{"url":"https://a/win","signature":"t"}}})", "error"},
        {"no signature", 200, R"({"version":"1.0.0","url":"https://a/top"})", "error"},
        {"notes not text", 200, R"({"version":"1.0.0","notes":5,"url":"https://a/top","signature":"s"})", "error"},
    };
    for (const auto& c : cases) {
        auto read = read_check_answer(c.status, c.body, "linux-x86_64", "0.4.0");
        const std::string outcome = c.outcome;
        if (outcome == "error") {
            EXPECT_FALSE(read.has_value()) << c.name;
        } else if (outcome == "none") {
            // The streamed message is evaluated only when the assertion fails, so error() is not
            // called on a successful read.
            ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error();
            EXPECT_FALSE(read->has_value()) << c.name;
        } else {
            // Both layers must hold a value before the double dereference below; ASSERT leaves the
            // test here if either is empty.
            ASSERT_TRUE(read.has_value() && read->has_value()) << c.name;
            // The top-level and platform entries carry different urls, so this comparison also
            // shows which of them was chosen.
            EXPECT_EQ((*read)->url, outcome) << c.name;
        }
    }
}

// The spaces around "hi" would reveal trimming, and the second answer shows that a missing `notes`
// still yields an offer.
TEST(CheckAnswer, KeepsNotesAsSentAndEmptyWhenAbsent) {
    auto with = read_check_answer(200, R"({"version":"1.0.0","notes":"  hi  ","url":"https://a","signature":"s"})",
                                  "linux-x86_64", "0.4.0");
    ASSERT_TRUE(with && *with);
    EXPECT_EQ((*with)->notes, "  hi  ");
    auto without =
        read_check_answer(200, R"({"version":"1.0.0","url":"https://a","signature":"s"})", "linux-x86_64", "0.4.0");
    ASSERT_TRUE(without && *without);
    EXPECT_EQ((*without)->notes, "");
}

// Each placeholder has its own value, so swapped arguments would change the resulting path.
TEST(CheckAnswer, FillsTheEndpoint) {
    EXPECT_EQ(fill_endpoint("https://h/api/desktop/update/{{target}}/{{arch}}/{{current_version}}", "linux", "x86_64",
                            "0.4.0"),
              "https://h/api/desktop/update/linux/x86_64/0.4.0");
}

}  // namespace
}  // namespace vx::platform::updater
