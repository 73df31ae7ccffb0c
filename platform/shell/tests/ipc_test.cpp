/*
 * Pins down, with literal strings, how URL paths become command and operation names, which page
 * and request origins may call in, and how events and page globals are written as JSON. The checks
 * run free functions on constant input and share no state, so they can run in any order. Some
 * cases parse the JSON again and others compare it character by character, depending on whether
 * meaning or exact spelling matters. The last ones cover percent decoding and content types.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/text/text.hpp"
#include "platform/shell/ipc.hpp"

namespace vx::platform::shell {
namespace {

// An operation has exactly two parts after /shell/, which the result joins with a colon. An empty
// second part or an extra third one gives nullopt.
TEST(Paths, CommandAndOperationNames) {
    EXPECT_EQ(ipc_command("/ipc/window_open"), "window_open");
    EXPECT_EQ(ipc_command("/windows/home.html"), std::nullopt);
    EXPECT_EQ(shell_operation("/shell/window/set_focus"), "window:set_focus");
    EXPECT_EQ(shell_operation("/shell/window/"), std::nullopt);
    EXPECT_EQ(shell_operation("/shell/a/b/c"), std::nullopt);
}

// The host has to end where localhost ends: a longer host, a port or a user name makes a different
// origin and is refused.
TEST(Origins, OnlyTheAppOriginItself) {
    EXPECT_TRUE(is_app_origin("vestrolux://localhost/windows/home.html?a=1"));
    EXPECT_TRUE(is_app_origin("vestrolux://localhost"));
    for (auto other : {"vestrolux://localhost.evil/", "vestrolux://localhost:8080/", "vestrolux://user@localhost/",
                       "https://localhost/", "file:///etc/passwd", "asset://localhost/x", ""}) {
        EXPECT_FALSE(is_app_origin(other)) << other;
    }
    EXPECT_EQ(app_path("vestrolux://localhost/index.html?x=1"), "/index.html?x=1");
}

// Both values have to be present and right. The origin is held to its exact spelling, so even one
// with a trailing slash is refused, while the view may carry a path.
TEST(Origins, OnlyTheAppOriginsOwnDocumentsMayCall) {
    struct Case {
        std::optional<std::string_view> view;
        std::optional<std::string_view> origin;
        bool allowed;
    };
    const Case cases[] = {
        {"vestrolux://localhost/windows/home.html", "vestrolux://localhost", true},
        // A sandboxed frame inside an app page: the view shows the app page, the request says "null".
        {"vestrolux://localhost/windows/home.html", "null", false},
        {"vestrolux://localhost/windows/home.html", std::nullopt, false},
        {"vestrolux://localhost/windows/home.html", "https://example.com", false},
        {"vestrolux://localhost/windows/home.html", "vestrolux://localhost.evil", false},
        {"vestrolux://localhost/windows/home.html", "vestrolux://localhost/", false},
        {"https://example.com/", "vestrolux://localhost", false},
        {std::nullopt, "vestrolux://localhost", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(may_call(c.view, c.origin), c.allowed)
            << c.view.value_or("(none)") << " / " << c.origin.value_or("(none)");
    }
}

TEST(Envelope, PayloadTravelsAsJsonTextNeverAsScript) {
    auto text = event_envelope("a://b", nlohmann::json{{"s", "</script>'\"\n"}}.dump(), std::nullopt);
    auto parsed = nlohmann::json::parse(text);
    EXPECT_EQ(parsed["event"], "a://b");
    EXPECT_EQ(parsed["payload"]["s"], "</script>'\"\n");
    EXPECT_TRUE(parsed["source"].is_null());
    EXPECT_EQ(nlohmann::json::parse(event_envelope("e", "1", "home"))["source"], "home");
    // Values kept as raw text (numbers as spelled, member order) reach the page as they are.
    EXPECT_EQ(event_envelope("store://changed", R"({"b":{"newValue":1.50},"a":{"newValue":[ 1 ]}})", std::nullopt),
              R"({"event":"store://changed","payload":{"b":{"newValue":1.50},"a":{"newValue":[ 1 ]}},"source":null})");
    EXPECT_EQ(shell_globals_script("ink-0", std::nullopt, "#0a7aff"),
              R"(window.__vxShell = {"label":"ink-0","mediaOrigin":null,"accent":"#0a7aff"};)");
}

// %00 is a well-formed escape, yet it is refused: a NUL byte would end the path early in C string
// calls.
TEST(PercentDecode, RejectsBrokenEscapesAndNul) {
    EXPECT_EQ(text::percent_decode("/a%20b"), "/a b");
    EXPECT_EQ(text::percent_decode("/a%2"), std::nullopt);
    EXPECT_EQ(text::percent_decode("/a%zz"), std::nullopt);
    EXPECT_EQ(text::percent_decode("/a%00"), std::nullopt);
    EXPECT_EQ(content_type_for("x.PNG"), "image/png");
    EXPECT_EQ(content_type_for("x"), "application/octet-stream");
}

}  // namespace
}  // namespace vx::platform::shell
