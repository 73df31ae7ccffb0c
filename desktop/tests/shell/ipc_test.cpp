/*
 * Checks how the shell turns page requests into typed values, and its replies back into HTTP
 * terms. On the way in, an address gives a command or operation name, and the content type,
 * headers and body give a command request. On the way out, a reply becomes a status, type and
 * body, and events become JSON text for the page. The tests call free functions with literal
 * input, share no state and need no running loop.
 */
#include <gtest/gtest.h>

#include "common/text/text.hpp"
#include "platform/shell/ipc.hpp"

namespace vx::shell {
namespace {

TEST(HttpAnswer, EachReplyHasItsStatusAndType) {
    struct Case {
        Reply reply;
        int status;
        std::string type;
        std::string body;
    };
    // Both failures answer 400, so the content type tells them apart: JSON for a command's own
    // failure, plain text for a call the shell turned down. The raw case passes its length because
    // a string built from the literal alone would stop at the leading NUL and be empty.
    const Case cases[] = {
        {Json{{"a", 1}}, 200, "application/json", R"({"a":1})"},
        {RawBytes{std::string("\0\1", 2)}, 200, "application/octet-stream", std::string("\0\1", 2)},
        {CommandFailure{FailureKind::io, "gone"}, 400, "application/json", R"({"kind":"io","message":"gone"})"},
        {ShellRejection{"Command x not found"}, 400, "text/plain; charset=utf-8", "Command x not found"},
    };
    for (const auto& c : cases) {
        auto answer = http_answer(c.reply);
        EXPECT_EQ(answer.status, c.status);
        EXPECT_EQ(answer.content_type, c.type);
        EXPECT_EQ(answer.body, c.body);
    }
}

TEST(CommandRequest, JsonArgumentsOrRawBodyWithItsXHeaders) {
    // The charset parameter after the media type does not stop the body from being read as JSON.
    auto named = read_command_request("window_open", "application/json; charset=utf-8", {}, R"({"kind":"home"})", "home");
    ASSERT_TRUE(named);
    EXPECT_EQ(std::get<Json>(named->payload), (Json{{"kind", "home"}}));
    EXPECT_EQ(named->label, "home");
    // An empty JSON body means no arguments and gives an empty object, where the broken text at
    // the end gives no request at all.
    auto empty = read_command_request("x", "application/json", {}, "", "home");
    EXPECT_EQ(std::get<Json>(empty->payload), Json::object());
    // Header names are matched without regard to case and kept in lower case: X-Mode arrives as
    // x-mode, while cookie lacks the x- prefix and is dropped.
    auto raw = read_command_request("edits_put", "application/octet-stream",
                                    {{"x-edits-id", "rec-1"}, {"cookie", "c"}, {"X-Mode", "append"}}, "bytes", "studio");
    ASSERT_TRUE(raw);
    EXPECT_EQ(std::get<RawBytes>(raw->payload).bytes, "bytes");
    EXPECT_EQ(raw->headers, (Headers{{"x-edits-id", "rec-1"}, {"x-mode", "append"}}));
    EXPECT_FALSE(read_command_request("x", "application/json", {}, "{nope", "home"));
}

TEST(Paths, CommandAndOperationNames) {
    EXPECT_EQ(ipc_command("/ipc/window_open"), "window_open");
    EXPECT_EQ(ipc_command("/windows/home.html"), std::nullopt);
    // The two parts after /shell/ are joined by a colon. An empty second part or a third part
    // gives no name.
    EXPECT_EQ(shell_operation("/shell/window/set_focus"), "window:set_focus");
    EXPECT_EQ(shell_operation("/shell/window/"), std::nullopt);
    EXPECT_EQ(shell_operation("/shell/a/b/c"), std::nullopt);
}

TEST(Origins, OnlyTheAppOriginItself) {
    EXPECT_TRUE(is_app_origin("vestrolux://localhost/windows/home.html?a=1"));
    EXPECT_TRUE(is_app_origin("vestrolux://localhost"));
    // The first two begin with the full text of the app origin, so a bare prefix comparison would
    // accept them; the host has to end where the origin does.
    for (auto other : {"vestrolux://localhost.evil/", "vestrolux://localhost:8080/", "vestrolux://user@localhost/",
                       "https://localhost/", "file:///etc/passwd", "asset://localhost/x", ""}) {
        EXPECT_FALSE(is_app_origin(other)) << other;
    }
    EXPECT_EQ(app_path("vestrolux://localhost/index.html?x=1"), "/index.html?x=1");
}

TEST(Envelope, PayloadTravelsAsJsonTextNeverAsScript) {
    // The payload parameter is JSON text already, hence the dump before the call. Parsing the
    // envelope must give back the same quotes and newline.
    auto text = event_envelope("a://b", Json{{"s", "</script>'\"\n"}}.dump(), std::nullopt);
    auto parsed = Json::parse(text);
    EXPECT_EQ(parsed["event"], "a://b");
    EXPECT_EQ(parsed["payload"]["s"], "</script>'\"\n");
    EXPECT_TRUE(parsed["source"].is_null());
    EXPECT_EQ(Json::parse(event_envelope("e", "1", "home"))["source"], "home");
    // Values kept as raw text (numbers as spelled, member order) reach the page as they are.
    EXPECT_EQ(event_envelope("store://changed", R"({"b":{"newValue":1.50},"a":{"newValue":[ 1 ]}})", std::nullopt),
              R"({"event":"store://changed","payload":{"b":{"newValue":1.50},"a":{"newValue":[ 1 ]}},"source":null})");
    EXPECT_EQ(shell_globals_script("ink-0", std::nullopt, "#0a7aff"),
              R"(window.__vxShell = {"label":"ink-0","mediaOrigin":null,"accent":"#0a7aff"};)");
}

TEST(PercentDecode, RejectsBrokenEscapesAndNul) {
    // A missing second digit, a non-hex digit and an encoded NUL refuse the whole text; no partly
    // decoded path comes back.
    EXPECT_EQ(text::percent_decode("/a%20b"), "/a b");
    EXPECT_EQ(text::percent_decode("/a%2"), std::nullopt);
    EXPECT_EQ(text::percent_decode("/a%zz"), std::nullopt);
    EXPECT_EQ(text::percent_decode("/a%00"), std::nullopt);
    EXPECT_EQ(content_type_for("x.PNG"), "image/png");
    EXPECT_EQ(content_type_for("x"), "application/octet-stream");
}

}  // namespace
}  // namespace vx::shell
