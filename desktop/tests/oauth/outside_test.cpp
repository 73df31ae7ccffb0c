// The sign-in commands from outside: the command harness in a throwaway HOME, a browser stand-in as
// xdg-open that follows the sign-in page to a fake provider and back to the loopback redirect, and
// the fake's record of what reached it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "common/fd/unique_fd.hpp"
#include "desktop/src/oauth/redirect.hpp"
#include "desktop/tests/oauth/fake_providers.hpp"
#include "desktop/tests/oauth/live_session.hpp"

namespace vx::oauth::testing {
namespace {

// Nineteen bytes, long enough to be accepted as a state; the refusal cases below use one of
// fifteen bytes that is not.
constexpr std::string_view kState = "st-0123456789abcdef";

// Gives each test its own home folder, certificate and running fake. Tests script the fake first
// if they need token answers, then start a LiveSession with environment(), which points the
// session at that fake.
class SignInOutsideTest : public ::testing::Test {
protected:
    // A constructor cannot end a test with ASSERT, so the result of make_certificate is checked
    // here through the file it should have left.
    void SetUp() override { ASSERT_TRUE(std::filesystem::exists(cert)) << "openssl could not make a certificate"; }

    std::map<std::string, std::string> environment(const std::string& stray = "") const {
        std::map<std::string, std::string> env = {{"VX_TEST_CONNECT_TO", fake.connect_to()},
                                                  {"VX_TEST_PUBLISH_CA_FILE", cert.string()}};
        if (!stray.empty()) env["VX_FAKE_STRAY"] = stray;
        return env;
    }
    // `extra` is appended as it stands, so it has to start with & and be encoded already.
    static std::string google(const std::string& extra = "") {
        return "https://accounts.google.com/o/oauth2/v2/auth?client_id=c&state=" + std::string(kState) + extra;
    }
    static std::string authorize(const std::string& url, const std::string& host = "127.0.0.1",
                                 const std::string& port = "") {
        return R"(oauth_authorize {"url":")" + url + R"(","host":")" + host + "\"" +
               (port.empty() ? "" : R"(,"port":)" + port) + "}";
    }

    // Declared first and therefore destroyed last, so the folder outlives the fake that serves the
    // certificate stored in it.
    vx::test::TempFolder home{"vx-sign-in"};
    std::filesystem::path cert = home.path() / "ca.pem";
    std::filesystem::path key = home.path() / "key.pem";
    // The certificate is made before the fake that serves it starts.
    FakeProviders fake{(make_certificate(cert, key), cert), key};
};

// Binds a loopback port chosen by the system and reports its number. The port stays taken for as
// long as the returned descriptor lives, so a caller who wants it busy must keep the result.
UniqueFd hold_port(std::uint16_t& port) {
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof a;
    // The zeroed sin_port asks the system to choose; getsockname then writes the chosen number
    // back into the same structure. EXPECT is used because ASSERT cannot appear in a function that
    // returns a value.
    EXPECT_EQ(::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ::listen(fd.get(), 1);
    ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length);
    // The port is stored in network byte order: without the conversion, 8080 (0x1F90) would read
    // as 36895 (0x901F) on a little-endian machine.
    port = ntohs(a.sin_port);
    return fd;
}

// Sends every refusal case through one session, which shows that a refused call leaves the session
// able to take the next one. No case may reach a provider, which the empty record at the end
// confirms.
TEST_F(SignInOutsideTest, AuthorizeRefusesWithExactTexts) {
    std::uint16_t held = 0;
    // Must live until the end of the test; once released, the port would be free and the "in use"
    // case would no longer be refused.
    const auto holder = hold_port(held);
    const std::string held_text = std::to_string(held);
    struct Case {
        std::string call;
        std::string line;
    };
    const std::string s = "state=" + std::string(kState);
    // output_has searches everything printed so far, so each expected line must be unique, or a
    // case could match the answer to an earlier one. Bad port values are turned away while the
    // arguments are decoded and print "rejected"; the other cases print "failure". 65536 is one
    // past the largest u16.
    const Case cases[] = {
        {authorize("not a url"),
         R"(failure oauth_authorize {"kind":"invalid","message":"not a URL: relative URL without a base"})"},
        {authorize("http://accounts.google.com/?" + s),
         R"(failure oauth_authorize {"kind":"invalid","message":"not a sign-in page Vestrolux opens: http://accounts.google.com/?)" +
             s + "\"}"},
        {authorize(google("&redirect_uri=x")),
         R"(failure oauth_authorize {"kind":"invalid","message":"the redirect is Vestrolux's to choose"})"},
        {authorize("https://www.dropbox.com/oauth2/authorize?state=fifteen-bytes-x"),
         R"(failure oauth_authorize {"kind":"invalid","message":"a sign-in needs a random state"})"},
        {authorize(google(), "::1"),
         R"(failure oauth_authorize {"kind":"invalid","message":"not a loopback host: ::1"})"},
        {authorize(google(), "LOCALHOST"),
         R"(failure oauth_authorize {"kind":"invalid","message":"not a loopback host: LOCALHOST"})"},
        {authorize(google(), "127.0.0.1", held_text),
         R"(failure oauth_authorize {"kind":"invalid","message":"port )" + held_text +
             R"( is in use by another app, so the sign-in cannot come back"})"},
        {authorize(google(), "127.0.0.1", "5.5"),
         "rejected oauth_authorize invalid args `port` for command `oauth_authorize`: invalid type: floating point " "`5.5`, expected u16"},
        {authorize(google(), "127.0.0.1", "65536"),
         "rejected oauth_authorize invalid args `port` for command `oauth_authorize`: invalid value: integer `65536`, " "expected u16"},
        {authorize(google("&scenario=exit3")),
         R"x(failure oauth_authorize {"kind":"invalid","message":"the browser could not be opened: xdg-open: exit 3 (no program opens this address)"})x"},
    };
    LiveSession session(home.path(), environment());
    for (const auto& c : cases) {
        // The newline added to the expected text below makes the match cover the end of the line,
        // so extra text after the message fails the case.
        session.send(c.call);
        EXPECT_TRUE(session.output_has(c.line + "\n")) << c.call << "\n" << session.out();
    }
    EXPECT_EQ(session.finish(), 0) << session.err();
    EXPECT_TRUE(fake.seen().empty());
}

// Follows a whole sign-in: the session opens the page, the fake redirects to the loopback listener
// with a code, and the callback address comes back as the answer. The two stray targets must not
// end the wait.
TEST_F(SignInOutsideTest, AuthorizeComesBackThroughTheBrowserAfterStrayRequests) {
    // A favicon, and a redirect that is not ours, are answered and the wait goes on.
    LiveSession session(home.path(), environment("/favicon.ico /?code=x&state=not-our-state-0000"));
    session.send(authorize(google("&scope=openid%20email"), "localhost"));
    ASSERT_TRUE(session.output_has("answer oauth_authorize ")) << session.out() << session.err();
    EXPECT_EQ(session.finish(), 0);

    // Captures the port twice, once from the redirect address and once from the callback, since
    // both must name the same listener. The slash of the fake's code arrives encoded as %2F.
    const std::regex answer(
        R"re(answer oauth_authorize \{"redirectUri":"http://localhost:(\d+)/","callbackUrl":"http://localhost:(\d+)/\?code=4%2F0Afake-code&state=st-0123456789abcdef"\}\n)re");
    std::smatch found;
    // Kept in a variable because the match results point into this string.
    const auto out = session.out();
    ASSERT_TRUE(std::regex_search(out, found, answer)) << out;
    EXPECT_EQ(found[1], found[2]);
    const std::string port = found[1];
    const auto browser = session.browser();
    EXPECT_NE(browser.find("opened " + google("&scope=openid%20email") + "&redirect_uri=http%3A%2F%2Flocalhost%3A" +
                           port + "%2F\n"),
              std::string::npos)
        << browser;
    // An unknown path gets 404, while the right path with a state other than the one being waited
    // for gets 400.
    EXPECT_NE(browser.find("stray /favicon.ico 404\n"), std::string::npos) << browser;
    EXPECT_NE(browser.find("stray /?code=x&state=not-our-state-0000 400\n"), std::string::npos) << browser;
    EXPECT_NE(browser.find("HTTP/1.1 200 OK"), std::string::npos) << browser;
    EXPECT_NE(browser.find("<h1>Connected</h1>"), std::string::npos) << browser;
    const auto seen = fake.seen();
    // The one request is the authorization page: this command hands the code back and does not
    // exchange it at a token endpoint.
    ASSERT_EQ(seen.size(), 1U);
    EXPECT_EQ(seen[0].host, "accounts.google.com");
    EXPECT_EQ(session.log().find("4/0Afake-code"), std::string::npos);
    // The shorter text also catches the encoded form, 4%2F0Afake-code, which the check above would
    // miss.
    EXPECT_EQ(session.log().find("fake-code"), std::string::npos);
}

// The browser's side as bytes on the wire: a client that trickles its request first holds the one
// listener only until its own deadline, the stray requests get the exact refusals, and the redirect
// the exact page.
TEST_F(SignInOutsideTest, TheBrowserGetsEachAnswerByteForByteAfterATricklingClient) {
    // The third target carries the right state on the wrong path, so it has to be refused for its
    // path alone.
    auto env =
        environment("/favicon.ico /?code=x&state=not-our-state-0000 /elsewhere?code=x&state=" + std::string(kState));
    env["VX_FAKE_RAW"] = "1";
    env["VX_FAKE_TRICKLE"] = "1";
    LiveSession session(home.path(), env);
    // Port 0 asks for one the system chooses, as no port does.
    session.send(authorize(google(), "127.0.0.1", "0"));
    ASSERT_TRUE(session.output_has("answer oauth_authorize ")) << session.out() << session.err();
    EXPECT_EQ(session.finish(), 0);
    // The first digit may not be zero, so an answer that merely repeated the requested port 0
    // would fail.
    const std::regex chosen(R"re("redirectUri":"http://127\.0\.0\.1:([1-9][0-9]*)/")re");
    EXPECT_TRUE(std::regex_search(session.out(), chosen)) << session.out();
    const auto browser = session.browser();
    EXPECT_NE(browser.find("trickling\n"), std::string::npos) << browser;
    auto kept = [&](const std::string& suffix) { return vx::test::read_file(session.browser_log().string() + suffix); };
    EXPECT_EQ(kept(".stray0"), redirect_answer(Verdict::not_found));
    EXPECT_EQ(kept(".stray1"), redirect_answer(Verdict::not_accepted));
    EXPECT_EQ(kept(".stray2"), redirect_answer(Verdict::not_found));
    EXPECT_EQ(kept(".answer"), redirect_answer(Verdict::connected));
    EXPECT_NE(session.out().find(R"(/?code=4%2F0Afake-code&state=st-0123456789abcdef"})"), std::string::npos)
        << session.out();
}

// A refusal at the provider is still an "answer", not a "failure": the command reports that the
// browser came back, and the caller finds the error in the callback address. The fake repeats the
// state along with the error, so the redirect is accepted like any other.
TEST_F(SignInOutsideTest, AnErrorRedirectSucceedsWithTheErrorInTheCallback) {
    LiveSession session(home.path(), environment());
    session.send(authorize("https://login.microsoftonline.com/common/oauth2/v2.0/authorize?state=" +
                           std::string(kState) + "&scenario=deny"));
    ASSERT_TRUE(session.output_has("answer oauth_authorize ")) << session.out() << session.err();
    EXPECT_NE(session.out().find("/?error=access_denied&error_reason=user_denied&state=st-0123456789abcdef\"}"),
              std::string::npos)
        << session.out();
    EXPECT_TRUE(session.browser_has("<h1>Not connected</h1>"));
    EXPECT_EQ(session.finish(), 0);
}

// One sign-in waits at a time, and a newer one takes its place only once it has really started.
// The first command ends in & so that the session reads further lines while it is still waiting.
TEST_F(SignInOutsideTest, ANewerSignInReplacesTheWaitingOneButAFailedStartDoesNot) {
    std::uint16_t held = 0;
    const auto holder = hold_port(held);
    LiveSession session(home.path(), environment());
    // The first one's browser never comes back.
    session.send(authorize(google("&scenario=stay")) + " &");
    // Makes sure the first sign-in has opened its browser before the next command goes out;
    // otherwise there might be nothing yet to replace.
    ASSERT_TRUE(session.browser_has("scenario=stay"));
    // Refused before it begins: the first one keeps waiting.
    session.send(authorize(google(), "127.0.0.1", std::to_string(held)));
    ASSERT_TRUE(session.output_has("is in use by another app")) << session.out();
    // The failed start has already printed its refusal, so a replacement caused by it would be
    // expected to show here.
    EXPECT_EQ(session.out().find("replaced"), std::string::npos);
    // Goes to another provider on purpose: the replacement applies across providers. The first
    // command then ends with a failure, and the only "answer" line belongs to this one.
    session.send(authorize("https://www.dropbox.com/oauth2/authorize?state=" + std::string(kState)));
    ASSERT_TRUE(session.output_has(
        R"(failure oauth_authorize {"kind":"invalid","message":"the sign-in was replaced by another"})"))
        << session.out();
    ASSERT_TRUE(session.output_has("answer oauth_authorize")) << session.out();
    EXPECT_EQ(session.finish(), 0);
}

// The descriptor returned by hold_port is a temporary that closes at the end of its statement, so
// the port is free again when its number is returned.
std::uint16_t free_port() {
    std::uint16_t port = 0;
    (void)hold_port(port);
    return port;
}

// What another local user can do during a sign-in: read every process's command line for a state,
// and send the listener a redirect with their own code and whatever state they found (a guess when
// none). Runs as `uid`; prints "saw <command line>" for each process holding "xdg-open", "found
// <state>" for each state it read, and "forged <status line>".
std::string as_another_user(uid_t uid, std::uint16_t port) {
    // Arguments in /proc are separated by NUL bytes, which tr turns into spaces so that grep sees
    // one line per process. The pattern is spelled [s]tate so that its own text does not match it.
    // Opening /dev/tcp is a feature of bash, which is why plain sh would not do.
    const std::string script = R"sh(
port=$1
lines=$(for f in /proc/[0-9]*/cmdline; do tr '\0' ' ' < "$f" 2>/dev/null; echo; done 2>/dev/null)
printf '%s\n' "$lines" | grep 'xdg-open' | sed 's/^/saw /'
states=$(printf '%s\n' "$lines" | grep -o '[s]tate=[^& ]*' | sort -u)
printf '%s\n' "$states" | sed -n 's/^state=/found /p'
[ -n "$states" ] || states="state=guessed-0000000000"
for s in $states; do
  exec 3<>"/dev/tcp/127.0.0.1/$port" || { echo "forged none"; continue; }
  printf 'GET /?code=THEIR-CODE&%s HTTP/1.1\r\nHost: 127.0.0.1:%s\r\n\r\n' "$s" "$port" >&3
  IFS= read -r status <&3
  echo "forged ${status%$'\r'}"
  exec 3<&-
done
)sh";
    // The process id in the name keeps test programs running at the same time from sharing one
    // file.
    const auto file = std::filesystem::temp_directory_path() / ("vx-another-user-" + std::to_string(::getpid()));
    vx::test::write_file(file, script);
    std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::others_read);
    // The script is fed through standard input so that its text is on no command line; passed as
    // an argument, it would find its own "state=" and "xdg-open" in /proc. Clearing the groups
    // drops the supplementary ones inherited from the caller.
    const std::string command = "setpriv --reuid=" + std::to_string(uid) + " --regid=" + std::to_string(uid) +
                                " --clear-groups bash -s -- " + std::to_string(port) + " < " + file.string();
    std::string out;
    // If the pipe cannot be opened the result stays empty, and the caller's check for "saw "
    // fails.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
        ::pclose(pipe);
    }
    std::filesystem::remove(file);
    return out;
}

// Another user on the machine reads the command line of every process while the browser is being
// opened: the state is in none of them, so their redirect with their own code is not accepted and
// the person's own sign-in comes back with the person's code.
TEST_F(SignInOutsideTest, AnotherUserFindsNoStateAndCannotSlipInTheirCode) {
    // Only root can switch to another user id, so the test is skipped elsewhere instead of
    // failing.
    if (::geteuid() != 0 || std::system("command -v setpriv > /dev/null") != 0)
        GTEST_SKIP() << "needs root and setpriv to run a second user";
    constexpr uid_t kNobody = 65534;
    auto env = environment();
    env["VX_FAKE_HOLD"] = "1";
    LiveSession session(home.path(), env);
    // The port is fixed beforehand because the session prints the redirect address only when the
    // sign-in is over, and the other user needs it earlier.
    const auto port = free_port();
    session.send(authorize(google("&code_challenge=pkce-challenge-value"), "127.0.0.1", std::to_string(port)));
    ASSERT_TRUE(session.browser_has("opened ")) << session.out() << session.err();

    const auto seen = as_another_user(kNobody, port);
    // Without this check the ones below could pass for the wrong reason: a scan that saw no opener
    // would not contain the state either.
    EXPECT_NE(seen.find("saw "), std::string::npos) << "the other user saw no opener at all:\n" << seen;
    EXPECT_EQ(seen.find(kState), std::string::npos) << seen;
    EXPECT_EQ(seen.find("pkce-challenge-value"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("found "), std::string::npos) << seen;
    // With no state found, the script sent its guess. A 400 proves that the request reached the
    // listener and was refused, whereas a failed connection would have printed "forged none".
    EXPECT_NE(seen.find("forged HTTP/1.1 400 Bad Request"), std::string::npos) << seen;

    vx::test::write_file(session.browser_log().string() + ".go", "");
    ASSERT_TRUE(session.output_has("answer oauth_authorize ")) << session.out() << session.err();
    EXPECT_NE(session.out().find("code=4%2F0Afake-code&state=st-0123456789abcdef"), std::string::npos) << session.out();
    EXPECT_EQ(session.out().find("THEIR-CODE"), std::string::npos) << session.out();

    // The forwarding page was this user's alone, and is gone once the sign-in is over.
    const std::regex page_line(R"re(page (\S+) 600 700\n)re");
    std::smatch page;
    const auto browser = session.browser();
    ASSERT_TRUE(std::regex_search(browser, page, page_line)) << browser;
    const std::filesystem::path page_path = page[1].str();
    // Polled, since the page may be removed slightly after the answer is printed.
    EXPECT_TRUE(vx::test::eventually([&] { return !std::filesystem::exists(page_path); })) << page_path;
    EXPECT_EQ(session.finish(), 0);
}

// Sends six commands of which four reach the fake, so four answers are scripted, and they are used
// up in the order the requests arrive. The last two are refused before anything is sent.
TEST_F(SignInOutsideTest, TokenRelaySendsTheFormWithExactlyTwoHeadersAndPassesAnswersOn) {
    fake.script(200, "not json at all");
    fake.script(400, "B");
    fake.script(302, "moved", "https://oauth2.googleapis.com/elsewhere");
    fake.script(200, "");
    LiveSession session(home.path(), environment());
    session.send(
        R"(oauth_token {"url":"https://OAUTH2.googleapis.com/token","form":{"grant_type":"authorization_code","code":"4/0Asecret code","client_secret":"shh-secret"}})");
    session.send(
        R"(oauth_token {"url":"https://api.dropboxapi.com/oauth2/token","form":{"refresh_token":"rt-secret"}})");
    session.send(R"(oauth_token {"url":"https://login.microsoftonline.com//common/oauth2/v2.0/token","form":{}})");
    // The user and password in this address are accepted, but the header check below shows that
    // they do not turn into an Authorization header.
    session.send(R"(oauth_token {"url":"https://user:pw@oauth2.googleapis.com/token","form":{}})");
    session.send(R"(oauth_token {"url":"https://oauth2.googleapis.com/token?","form":{}})");
    session.send(R"(oauth_token {"url":"https://oauth2.googleapis.com/token","form":{"a":5}})");
    EXPECT_EQ(session.finish(), 0) << session.err();
    // Compares the complete output, so an extra line or a changed order fails too. A 302 is
    // reported as a refusal like the 400, with its body as the message.
    EXPECT_EQ(session.out(),
              "answer oauth_token \"not json at all\"\n"
              R"(failure oauth_token {"kind":"invalid","message":"sign-in refused (400 Bad Request): B"})" "\n"
              R"(failure oauth_token {"kind":"invalid","message":"sign-in refused (302 Found): moved"})" "\n"
              "answer oauth_token \"\"\n"
              R"(failure oauth_token {"kind":"invalid","message":"not a token endpoint Vestrolux uses: https://oauth2.googleapis.com/token?"})" "\n"
              "rejected oauth_token invalid args `form` for command `oauth_token`: invalid type: integer `5`, expected "
              "a string\n");
    const auto seen = fake.seen();
    // ASSERT, because the lines below index into the list.
    ASSERT_EQ(seen.size(), 4U);  // the 302 was not followed
    EXPECT_EQ(seen[0].host, "oauth2.googleapis.com");
    EXPECT_EQ(seen[0].path, "/token");
    // The fields keep the order in which they were given, with / sent as %2F and a space as +.
    EXPECT_EQ(seen[0].body, "grant_type=authorization_code&code=4%2F0Asecret+code&client_secret=shh-secret");
    EXPECT_EQ(seen[1].host, "api.dropboxapi.com");
    EXPECT_EQ(seen[2].path, "//common/oauth2/v2.0/token");
    EXPECT_EQ(seen[2].body, "");
    for (const auto& request : seen) {
        EXPECT_EQ(request.method, "POST");
        std::vector<std::string> names;
        names.reserve(request.headers.size());
        for (const auto& [name, value] : request.headers) names.push_back(name);
        // The record is sorted by header name, so this list is alphabetical and says nothing about
        // the order on the wire. Host and Content-Length belong to HTTP itself; the other two are
        // the relay's own.
        EXPECT_EQ(names, (std::vector<std::string>{"Accept", "Content-Length", "Content-Type", "Host"}));
        for (const auto& [name, value] : request.headers) {
            if (name == "Accept") {
                EXPECT_EQ(value, "application/json");
            }
            if (name == "Content-Type") {
                EXPECT_EQ(value, "application/x-www-form-urlencoded");
            }
        }
    }
    const auto log = session.log();
    // "Asecret" is the part of the code that reads the same before and after encoding, so one
    // search covers both forms.
    for (const auto* secret : {"shh-secret", "Asecret", "rt-secret"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
}

// An answer past 1 MiB is refused without being held whole or reaching the page; one at the cap
// still arrives.
TEST_F(SignInOutsideTest, TokenRelayRefusesAnAnswerLargerThanOneMebibyte) {
    // 1 << 20 is 1,048,576 bytes. The first answer is one byte longer and must be refused; the
    // second is exactly at the limit and must pass, which also shows that the session carries on
    // after a refusal.
    const std::string at_cap(std::size_t{1} << 20, 'a');
    fake.script(200, at_cap + "b");
    fake.script(200, at_cap);
    LiveSession session(home.path(), environment());
    session.send(R"(oauth_token {"url":"https://oauth2.googleapis.com/token","form":{"code":"c"}})");
    session.send(R"(oauth_token {"url":"https://oauth2.googleapis.com/token","form":{"code":"c"}})");
    EXPECT_EQ(session.finish(), 0) << session.err();
    const auto out = session.out();
    // Only the start of the output is printed on a mismatch, as the whole is more than a mebibyte
    // long.
    EXPECT_TRUE(out.starts_with(
        R"(failure oauth_token {"kind":"invalid","message":"the provider's answer is larger than 1 MiB"})" "\n"))
        << out.substr(0, 200);
    EXPECT_NE(out.find("answer oauth_token \"" + at_cap + "\"\n"), std::string::npos) << out.size();
}

TEST_F(SignInOutsideTest, TokenRelayGivesUpOnAProviderThatDoesNotAnswerInTime) {
    // The relay's 30 s limit, scaled down for the test.
    fake.script(200, "late", "", std::chrono::milliseconds(3000));
    auto env = environment();
    // The fake waits 3000 ms, ten times this limit, so a slow machine is unlikely to let the
    // answer arrive first.
    env["VX_TEST_TOKEN_TIME_LIMIT_MS"] = "300";
    LiveSession session(home.path(), env);
    session.send(R"(oauth_token {"url":"https://oauth2.googleapis.com/token","form":{"code":"c"}})");
    EXPECT_EQ(session.finish(), 0) << session.err();
    // Matches only the beginning, leaving the reason after the colon open.
    EXPECT_TRUE(session.out().starts_with(
        R"(failure oauth_token {"kind":"invalid","message":"the provider could not be reached: )"))
        << session.out();
}

}  // namespace
}  // namespace vx::oauth::testing
