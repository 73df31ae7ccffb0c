/*
 * Checks the HTTP/1 text rules on plain strings, with no socket involved. parse_request_head()
 * either yields a request or refuses the head, keeps_alive() and has_body() then draw their
 * answers from the parsed result, and response_head() goes the other way and writes the bytes of
 * an answer. The heads that parse end with the line break of their last line, without the blank
 * line that closes a head on the wire.
 */
#include "platform/http/message.hpp"

#include <gtest/gtest.h>

namespace vx::platform::http {
namespace {

TEST(RequestHead, ReadsMethodTargetVersionAndHeaders) {
    // The odd spacing is deliberate: blanks and tabs around a value are dropped, so the range
    // reads "bytes=0-1".
    auto request = parse_request_head("GET /k/a.mp4?t=5 HTTP/1.1\r\nHost: 127.0.0.1:80\r\nRANGE:  bytes=0-1 \t\r\n");
    ASSERT_TRUE(request);
    EXPECT_EQ(request->method, "GET");
    EXPECT_EQ(request->target, "/k/a.mp4?t=5");
    EXPECT_EQ(request->minor_version, 1);
    EXPECT_EQ(request->header("range"), "bytes=0-1");
    EXPECT_EQ(request->header("host"), "127.0.0.1:80");
    EXPECT_FALSE(request->header("Range"));  // names are kept lower-case
}

TEST(RequestHead, RefusesWhatIsNotAnHttp1Head) {
    for (std::string_view head : {
             "GET /a\r\n",                          // no version
             "GET /a HTTP/2.0\r\n",                 // another version
             "GET  /a HTTP/1.1\r\n",                // an empty target
             "G(T /a HTTP/1.1\r\n",                 // not a method token
             "GET /a HTTP/1.1\r\n folded: x\r\n",   // a folded line
             "GET /a HTTP/1.1\r\nHost : x\r\n",     // space before the colon
             "GET /a HTTP/1.1\r\nno colon\r\n",
             "GET /a HTTP/1.1\r\nHost: x",          // a line without its end
         }) {
        EXPECT_FALSE(parse_request_head(head)) << head;
    }
}

TEST(RequestHead, KeepAliveFollowsTheVersionAndConnectionTokens) {
    struct Case {
        std::string_view head;
        bool keeps;
    };
    // Version 1.1 stays open unless told to close, 1.0 closes unless told to stay. Tokens are
    // found anywhere in the comma-separated list and in any case, as "Upgrade, Close" shows.
    for (auto [head, keeps] : std::initializer_list<Case>{
             {"GET / HTTP/1.1\r\n", true},
             {"GET / HTTP/1.1\r\nConnection: Upgrade, Close\r\n", false},
             {"GET / HTTP/1.0\r\n", false},
             {"GET / HTTP/1.0\r\nConnection: keep-alive\r\n", true},
         }) {
        EXPECT_EQ(keeps_alive(*parse_request_head(head)), keeps) << head;
    }
    EXPECT_TRUE(has_body(*parse_request_head("POST / HTTP/1.1\r\nContent-Length: 3\r\n")));
    EXPECT_TRUE(has_body(*parse_request_head("POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n")));
    // A length of zero counts as no body, so nothing has to be read before the next request.
    EXPECT_FALSE(has_body(*parse_request_head("GET / HTTP/1.1\r\nContent-Length: 0\r\n")));
}

TEST(ResponseHead, KeepsTheHandlersHeadersAndAddsOnlyFraming) {
    // A Content-Length from the handler is kept and not added twice. Without one, an empty 404
    // gets a length of 0, while a 204 gets none, since that status never has a body. The second
    // argument adds the Connection: close line.
    Response ok{.status = 206, .headers = {{"Content-Type", "video/mp4"}, {"Content-Length", "10"}}};
    EXPECT_EQ(response_head(ok, false),
              "HTTP/1.1 206 Partial Content\r\nContent-Type: video/mp4\r\nContent-Length: 10\r\n\r\n");
    EXPECT_EQ(response_head(Response{.status = 404}, true),
              "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(response_head(Response{.status = 204}, false), "HTTP/1.1 204 No Content\r\n\r\n");
}

}  // namespace
}  // namespace vx::platform::http
