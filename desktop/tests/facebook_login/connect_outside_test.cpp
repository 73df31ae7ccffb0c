// The Page connect from outside: the command harness, a browser stand-in that follows Facebook's login
// dialog to a fake and back to port 53684, and the fake Graph's record of the exchanges.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>

#include <gtest/gtest.h>

#include "common/fd/unique_fd.hpp"
#include "desktop/tests/oauth/fake_providers.hpp"
#include "desktop/tests/oauth/live_session.hpp"
#include "tests/support/wait.hpp"

namespace vx::oauth::testing {
namespace {

// It has 32 hex digits in both cases; the refusal test sends one of the same length that ends in
// "g".
constexpr std::string_view kSecret = "0123456789abcdef0123456789ABCDEF";
// The dialog also asks for business_management, which is left out here: the connect succeeds
// without it, and the answer's scopes are these three.
constexpr std::string_view kGranted =
    R"({"data":[{"permission":"pages_show_list","status":"granted"},)" R"({"permission":"pages_read_engagement","status":"granted"},)" R"({"permission":"pages_manage_posts","status":"granted"}]})";

// The values go into the JSON unescaped, so they must not contain quotes or backslashes.
std::string connect(const std::string& attempt, std::string_view secret = kSecret) {
    return R"(facebook_connect {"attemptId":")" + attempt + R"(","appId":"123456","appSecret":")" +
           std::string(secret) + "\"}";
}

// Binds port 53684 on one loopback address and listens there. The port stays taken for as long as
// the returned descriptor lives; an empty result means that it could not be had. SetUp uses this
// as a probe, the busy-port test as the other app.
UniqueFd hold(int family) {
    UniqueFd fd(::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0));
    int bound = -1;
    const int on = 1;
    // Earlier sign-ins leave their closed connections in TIME_WAIT on the port.
    ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (family == AF_INET) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(53684);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    } else {
        ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(53684);
        a.sin6_addr = in6addr_loopback;
        bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    }
    if (bound != 0 || ::listen(fd.get(), 1) != 0) return {};
    return fd;
}

class FacebookConnectOutsideTest : public ::testing::Test {
protected:
    // The port is fixed by the app's registration, and a busy machine's outgoing connections are given
    // even ports like it as their own ends, which stay taken for a minute after they close.
    void SetUp() override {
        // The descriptor is a temporary inside the lambda, so a successful probe gives the port
        // back at once and the sign-in can bind it. The two minutes outlast the one minute for
        // which a closed connection keeps a port.
        ASSERT_TRUE(test::eventually([] { return static_cast<bool>(hold(AF_INET)); }, std::chrono::minutes(2),
                                     std::chrono::milliseconds(100)))
            << "port 53684 stayed taken";
    }
    // The fake listens on a port known only at run time, so the Graph address is built from it,
    // and the certificate made for this test is passed along as the CA file.
    std::map<std::string, std::string> environment() const {
        return {{"VX_TEST_CONNECT_TO", fake.connect_to()},
                {"VX_TEST_PUBLISH_CA_FILE", cert.string()},
                {"VX_TEST_PUBLISH_GRAPH", "https://127.0.0.1:" + std::to_string(fake.port())}};
    }
    // Scripted answers are used up in order. These two serve the exchange of the code and then the
    // exchange for the long-lived token, so they have to be queued before the permissions and
    // Pages answers.
    void script_tokens() {
        fake.script(200, R"({"access_token":"EAAuser-secret","token_type":"bearer"})");
        fake.script(200, R"({"access_token":"EAAlong-secret","expires_in":5183944})");
    }

    // Members are initialised in the order of their declaration: the folder, the two paths in it,
    // then the fake that needs them. Moving fake further up would make it use paths that are not
    // constructed yet.
    vx::test::TempFolder home{"vx-fb-connect"};
    std::filesystem::path cert = home.path() / "ca.pem";
    std::filesystem::path key = home.path() / "key.pem";
    // The comma expression makes the certificate and key before the fake is constructed, and then
    // yields cert as its first argument.
    FakeProviders fake{(make_certificate(cert, key), cert), key};
};

// Four answers are scripted but five requests are expected, because the visit to the dialog is
// recorded as well. The order is dialog, code exchange, long-lived exchange, permissions, Pages.
TEST_F(FacebookConnectOutsideTest, ConnectsThroughTheBrowserAndAnswersThePages) {
    script_tokens();
    fake.script(200, std::string(kGranted));
    // Only the first Page has the CREATE_CONTENT task, so the second must be missing from the
    // answer although it has a token too.
    fake.script(
        200,
        R"({"data":[{"id":"1001","name":"Demo Page","tasks":["CREATE_CONTENT","MODERATE"],)" R"("access_token":"PT-secret"},{"id":"1002","name":"Read only","tasks":["ANALYZE"],)" R"("access_token":"PT2"}]})");
    LiveSession session(home.path(), environment());
    session.send(connect("0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3"));
    EXPECT_EQ(session.finish(), 0) << session.err();
    // The output is compared as a whole, so the session has to be finished first. The refreshToken
    // is JSON inside a JSON string, hence the escaped quotes; it keeps the long-lived user token
    // and not the short one, together with the Page's token and the app ID.
    EXPECT_EQ(
        session.out(),
        R"(answer facebook_connect [{"id":"facebook:1001","target":"facebook","externalId":"1001",)" R"("name":"Demo Page","avatarUrl":null,"scopes":["pages_show_list","pages_read_engagement",)" R"("pages_manage_posts"],"refreshToken":"{\"userToken\":\"EAAlong-secret\",\"pageToken\":\"PT-secret\",)" R"(\"appId\":\"123456\"}"}])" "\n");
    const auto seen = fake.seen();
    // This has to stop the test on a wrong count, since the lines below index up to seen[4].
    ASSERT_EQ(seen.size(), 5U);
    EXPECT_EQ(seen[0].host, "www.facebook.com");
    EXPECT_TRUE(
        seen[0].path.starts_with(
            "/v25.0/dialog/oauth?client_id=123456&redirect_uri=http%3A%2F%2Flocalhost%" "3A53684%2F&response_type=code&display=page&scope=pages_show_list%2Cpages_" "read_engagement%2Cpages_manage_posts%2Cbusiness_management&state="))
        << seen[0].path;
    // The state value lies between the checked start and this end, so it is left out of the
    // comparison.
    EXPECT_TRUE(seen[0].path.ends_with("&auth_type=rerequest"));
    EXPECT_EQ(seen[1].path, "/v25.0/oauth/access_token");
    // The redirect address has to be the one given to the dialog, as OAuth demands. The code
    // contains a slash, so "4%2F0A" shows that it is encoded exactly once.
    EXPECT_EQ(seen[1].body, "client_id=123456&client_secret=" + std::string(kSecret) +
                                "&redirect_uri=http%3A%2F%2Flocalhost%3A53684%2F&code=4%2F0Afake-code");
    EXPECT_EQ(seen[2].body, "grant_type=fb_exchange_token&client_id=123456&client_secret=" + std::string(kSecret) +
                                "&fb_exchange_token=EAAuser-secret");
    EXPECT_EQ(seen[3].path, "/v25.0/me/permissions");
    EXPECT_TRUE(seen[4].path.starts_with("/v25.0/me/accounts?"));
    EXPECT_NE(session.browser().find("<h1>Connected</h1>"), std::string::npos);
    // The log must hold neither the app secret nor a token. Of the code only the tail "fake-code"
    // is searched, which matches whether or not its slash is encoded.
    const auto log = session.log();
    for (const auto& secret : {std::string(kSecret), std::string("EAAuser-secret"), std::string("EAAlong-secret"),
                               std::string("PT-secret"), std::string("fake-code")})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// One session goes through all the refusals in turn, each with its own attempt id, since an id
// that was cancelled once ends its connect at once.
TEST_F(FacebookConnectOutsideTest, RefusalsAndFailuresWithExactTexts) {
    const auto line = [](const std::string& command, const std::string& message) {
        return "failure " + command + R"( {"kind":"invalid","message":")" + message + "\"}\n";
    };
    const std::string id = "0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3";
    LiveSession session(home.path(), environment());
    session.send(connect("not-a-uuid"));
    session.send(connect(id, "0123456789abcdef0123456789abcdeg"));
    session.send(R"(facebook_cancel_connect {"attemptId":"not-a-uuid"})");
    // The cancel comes before its connect. It is answered with null and remembered, so the connect
    // with the same id on the next line ends as cancelled.
    session.send(R"(facebook_cancel_connect {"attemptId":"11111111-1e4b-4f49-8e0f-1ab1e4f2d7a3"})");
    session.send(connect("11111111-1e4b-4f49-8e0f-1ab1e4f2d7a3"));
    EXPECT_TRUE(session.output_has("answer facebook_cancel_connect null\n" +
                                   line("facebook_connect", "Facebook sign-in was cancelled.")))
        << session.out();
    // None of the five commands so far may have caused a request, not even for the dialog.
    EXPECT_TRUE(fake.seen().empty());
    // No browser opens the dialog.
    vx::test::write_file(session.browser_log().string() + ".exit3", "");
    session.send(connect("55555555-1e4b-4f49-8e0f-1ab1e4f2d7a3"));
    EXPECT_TRUE(session.output_has(line("facebook_connect", "The default browser could not open Facebook sign-in.")))
        << session.out();
    std::filesystem::remove(session.browser_log().string() + ".exit3");
    // The redirect brings an error.
    fake.set_deny(true);
    session.send(connect("22222222-1e4b-4f49-8e0f-1ab1e4f2d7a3"));
    EXPECT_TRUE(
        session.output_has(line("facebook_connect", "Facebook sign-in was cancelled or permission was refused.")))
        << session.out();
    fake.set_deny(false);
    // An exchange answer without a usable token.
    fake.script(200, R"({"access_token":""})");
    session.send(connect("33333333-1e4b-4f49-8e0f-1ab1e4f2d7a3"));
    EXPECT_TRUE(session.output_has(line("facebook_connect", "Facebook did not return a usable token. Connect again.")))
        << session.out();
    // No Page to post to.
    script_tokens();
    fake.script(200, std::string(kGranted));
    // The list is not empty, but its one Page allows only ANALYZE, so nothing is left after the
    // selection.
    fake.script(200, R"({"data":[{"id":"1","tasks":["ANALYZE"],"access_token":"x"}]})");
    session.send(connect("44444444-1e4b-4f49-8e0f-1ab1e4f2d7a3"));
    EXPECT_TRUE(session.output_has(line(
        "facebook_connect",
        "No Pages with content access were found. Approve your Page " "and check that you can create content on it.")))
        << session.out();
    EXPECT_EQ(session.finish(), 0);
    const auto out = session.out();
    // The three lines are searched as one piece, which also checks their order. An attempt id that
    // is not a UUID gets the same text as a malformed secret when connecting, while the cancel has
    // a text of its own.
    EXPECT_NE(out.find(line("facebook_connect", "Save the App ID and App secret from your own Meta app first.") +
                       line("facebook_connect", "Save the App ID and App secret from your own Meta app first.") +
                       line("facebook_cancel_connect", "Invalid Facebook connection attempt.")),
              std::string::npos)
        << out;
}

// The sign-in needs the port on both loopback addresses, so a holder on just one of them is enough
// to refuse it.
TEST_F(FacebookConnectOutsideTest, APortHeldOnEitherLoopbackFailsAtOnce) {
    const std::string in_use = "port 53684 is in use by another app, so the sign-in cannot come back";
    for (const int family : {AF_INET, AF_INET6}) {
        // The holder is declared before the session in the loop body, so it keeps the port until
        // the session is gone and releases it before the next family is tried.
        const auto holder = hold(family);
        // Only IPv6 may be skipped; without the IPv4 port the test could not show anything and
        // fails.
        if (!holder && family == AF_INET6) continue;  // no IPv6 loopback here
        ASSERT_TRUE(holder) << "port 53684 is taken on this machine";
        LiveSession session(home.path(), environment());
        session.send(connect("0d26e3ab-1e4b-4f49-8e0f-1ab1e4f2d7a3"));
        EXPECT_TRUE(session.output_has(R"(failure facebook_connect {"kind":"invalid","message":")" + in_use + "\"}"))
            << session.out();
        session.finish();
    }
    // The port is checked before the browser is sent anywhere, so the fake has seen no visit to
    // the dialog.
    EXPECT_TRUE(fake.seen().empty());
}

// Both outcomes of the race are accepted for the second attempt, but the first has to end as
// cancelled in either case.
TEST_F(FacebookConnectOutsideTest, ANewerAttemptCancelsTheWaitingOne) {
    const std::string cancelled =
        R"(failure facebook_connect {"kind":"invalid","message":"Facebook sign-in was cancelled."})";
    const std::string in_use =
        R"(failure facebook_connect {"kind":"invalid","message":"port 53684 is in use by another app, so the sign-in cannot come back"})";
    LiveSession session(home.path(), environment());
    vx::test::write_file(session.browser_log().string() + ".stay", "");
    session.send(connect("aaaaaaaa-1e4b-4f49-8e0f-1ab1e4f2d7a3") + " &");
    // Without this wait the second command could overtake the first, and there would be no waiting
    // attempt to cancel.
    ASSERT_TRUE(session.browser_has("opened "));
    // The second never waits for the first to give the port back: while the first still holds it the
    // second fails with the port text, else it waits for its own browser until cancelled.
    session.send(connect("bbbbbbbb-1e4b-4f49-8e0f-1ab1e4f2d7a3") + " &");
    EXPECT_TRUE(session.output_has(cancelled)) << session.out();
    // This matters when the second attempt did get the port: it would otherwise wait for its
    // browser and keep the session from finishing.
    session.send(R"(facebook_cancel_connect {"attemptId":"bbbbbbbb-1e4b-4f49-8e0f-1ab1e4f2d7a3"})");
    EXPECT_EQ(session.finish(), 0);
    const auto out = session.out();
    // Both attempts end with the same text when cancelled, so the second one is searched from
    // first + 1 on; otherwise the first line would be counted twice.
    const auto first = out.find(cancelled);
    ASSERT_NE(first, std::string::npos) << out;
    const bool second_ended =
        out.find(in_use) != std::string::npos || out.find(cancelled, first + 1) != std::string::npos;
    EXPECT_TRUE(second_ended) << out;
    EXPECT_TRUE(fake.seen().size() <= 2U);
}

// Five logins are saved, but only three are asked. Entries 1 and 4 share the user token U1, which
// is listed once, and entry 5 belongs to another app ID. U1 brings Pages 111 and 222, U2 is
// refused, and U3 brings 222 and 333.
TEST_F(FacebookConnectOutsideTest, KnownPagesListsTheSavedLoginsAgainAndMergesThem) {
    // The quotes are already escaped, because the result is placed inside a JSON string of the
    // secrets file.
    const auto grant = [](const std::string& user, const std::string& app = "123456") {
        return R"({\"userToken\":\")" + user + R"(\",\"pageToken\":\"P\",\"appId\":\")" + app + R"(\"})";
    };
    vx::test::write_file(
        home.path() / "secrets.json",
        R"({"vestrolux_publish_secrets":{"credentials":{"facebook":{"appId":"123456"}},"refresh":{)" R"("facebook:1":")" +
            grant("U1-secret") + R"(","facebook:2":")" + grant("U2-secret") + R"(","facebook:3":")" +
            grant("U3-secret") + R"(","facebook:4":")" + grant("U1-secret") + R"(","facebook:5":")" +
            grant("U5-secret", "654321") + R"("}}})");
    // Each character of ids becomes one Page: "12" gives the ids 111 and 222 with the names N1 and
    // N2, all with the same token.
    const auto pages = [](const std::string& ids, const std::string& token) {
        std::string data;
        for (const char id : ids) {
            data += std::string(data.empty() ? "" : ",") + R"({"id":")" + std::string(3, id) + R"(","name":"N)" +
                    std::string(1, id) + R"(","tasks":["CREATE_CONTENT"],"access_token":")" + token + "\"}";
        }
        return R"({"data":[)" + data + "]}";
    };
    // The order follows the saved entries: permissions and Pages for U1, a refusal for U2,
    // permissions and Pages for U3. The refusal comes at the first request of its login, so no
    // Pages answer is queued for it.
    fake.script(200, std::string(kGranted));
    fake.script(200, pages("12", "PA"));
    fake.script(400, R"({"error":{"code":190}})");
    fake.script(200, std::string(kGranted));
    fake.script(200, pages("23", "PB"));
    LiveSession session(home.path(), environment());
    session.send("store_set --body " + (home.path() / "secrets.json").string());
    // No saved login belongs to this app ID or the next, so both commands answer with an empty
    // list and make no request.
    session.send(R"(facebook_known_pages {"appId":"1234"})");
    session.send(R"(facebook_known_pages {"appId":"654322"})");
    session.send(R"(facebook_known_pages {"appId":"123456"})");
    EXPECT_EQ(session.finish(), 0) << session.err();
    const auto out = session.out();
    EXPECT_NE(out.find("answer facebook_known_pages []\nanswer facebook_known_pages []\n"), std::string::npos) << out;
    const std::string scopes = R"("scopes":["pages_show_list","pages_read_engagement","pages_manage_posts"])";
    const auto account = [&](const std::string& id, const std::string& name, const std::string& user,
                             const std::string& page) {
        return R"({"id":"facebook:)" + id + R"(","target":"facebook","externalId":")" + id + R"(","name":")" + name +
               R"(","avatarUrl":null,)" + scopes + R"(,"refreshToken":"{\"userToken\":\")" + user +
               R"(\",\"pageToken\":\")" + page + R"(\",\"appId\":\"123456\"}"})";
    };
    // Page 222 came from both logins. It appears once, in its first position, but with the user
    // token and Page token of the later login, U3 and PB.
    EXPECT_NE(out.find("answer facebook_known_pages [" + account("111", "N1", "U1-secret", "PA") + "," +
                       account("222", "N2", "U3-secret", "PB") + "," + account("333", "N3", "U3-secret", "PB") + "]\n"),
              std::string::npos)
        << out;
    // Two requests for U1, one for U2 and two for U3; a second round for entry 4 or any for entry
    // 5 would raise the count.
    EXPECT_EQ(fake.seen().size(), 5U);
    const auto log = session.log();
    const std::string skipped = "publish: a saved Facebook login was refused; skipped";
    const auto first = log.find(skipped);
    EXPECT_NE(first, std::string::npos) << log;
    // The message may appear only once, for U2; logins left out because of their app ID or a
    // repeated token are not reported as refused.
    EXPECT_EQ(log.find(skipped, first + 1), std::string::npos);
    for (const auto* secret : {"U1-secret", "U2-secret", "U3-secret"}) EXPECT_EQ(log.find(secret), std::string::npos);
}

}  // namespace
}  // namespace vx::oauth::testing
