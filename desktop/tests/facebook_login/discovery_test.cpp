// Page discovery against a Graph stand-in over TLS: the requests it makes, paging and its limit, the
// answer size limit and the cancel flag.
#include <gtest/gtest.h>

#include "desktop/src/publish/facebook_pages.hpp"
#include "desktop/tests/oauth/fake_providers.hpp"
#include "tests/support/temp_folder.hpp"

namespace vx::publish {
namespace {

using oauth::testing::FakeProviders;

// Grants the three permissions that discovery insists on; the accounts it builds then carry three
// scopes.
const std::string kGranted =
    R"({"data":[{"permission":"pages_show_list","status":"granted"},)" R"({"permission":"pages_read_engagement","status":"granted"},)" R"({"permission":"pages_manage_posts","status":"granted"}]})";

// One list answer holding one Page. With id "1" and more set, it gives name P1, token PT1 and
// cursor C1. Both "next" and "after" are written because a cursor without a next page ends the
// listing.
std::string page_list(const std::string& id, bool more) {
    return R"({"data":[{"id":")" + id + R"(","name":"P)" + id + R"(","tasks":["CREATE_CONTENT"],"access_token":"PT)" +
           id + R"("}])" +
           (more ? R"(,"paging":{"next":"https://graph.facebook.com/x","cursors":{"after":"C)" + id + R"("}})" : "") +
           "}";
}

// Members are built in declaration order and lean on one another: the folder gives the paths, the
// certificate must exist before the server starts, and the login needs the server's port.
// Reordering them breaks the setup.
class DiscoveryTest : public ::testing::Test {
protected:
    vx::test::TempFolder folder{"vx-fb-discovery"};
    std::filesystem::path cert = folder.path() / "ca.pem";
    std::filesystem::path key = folder.path() / "key.pem";
    // The comma operator runs make_certificate first and then passes cert on, so the key pair is
    // made before FakeProviders is constructed.
    FakeProviders fake{(oauth::testing::make_certificate(cert, key), cert), key};
    FacebookLogin login{
        std::make_shared<const platform::http::Session>(platform::http::SessionOptions{.ca_file = cert}),
        "https://127.0.0.1:" + std::to_string(fake.port())};
    std::atomic<bool> cancel{false};
};

TEST_F(DiscoveryTest, ListsEveryPageWithTheGrantAndStopsAfterFiveLists) {
    fake.script(200, kGranted);
    // Six lists are scripted and each promises another, so stopping at five shows the limit at
    // work and not a lack of answers.
    for (int i = 1; i <= 6; ++i) fake.script(200, page_list(std::to_string(i), true));
    const auto pages = facebook_discover_pages(login, "EAAlong", "123456", cancel);
    ASSERT_TRUE(pages) << pages.error().message;
    ASSERT_EQ(pages->size(), 5U);
    EXPECT_EQ((*pages)[4].id, "facebook:5");
    // The saved token is itself JSON: the user token, this Page's own token and the App ID, which
    // later runs need to list again.
    EXPECT_EQ((*pages)[0].refresh_token, R"({"userToken":"EAAlong","pageToken":"PT1","appId":"123456"})");
    EXPECT_EQ((*pages)[0].scopes.size(), 3U);
    const auto seen = fake.seen();
    // One permissions request plus five lists.
    ASSERT_EQ(seen.size(), 6U);
    EXPECT_EQ(seen[0].path, "/v25.0/me/permissions");
    EXPECT_EQ(seen[1].path, "/v25.0/me/accounts?fields=id%2Cname%2Ctasks%2Caccess_token&limit=100");
    // The address is rebuilt from cursor C1; the "next" link in the answer is not followed.
    EXPECT_EQ(seen[2].path, "/v25.0/me/accounts?fields=id%2Cname%2Ctasks%2Caccess_token&limit=100&after=C1");
    for (const auto& request : seen) {
        EXPECT_EQ(request.method, "GET");
        const auto authorization = std::ranges::find(request.headers, std::string("Authorization"),
                                                     &std::pair<std::string, std::string>::first);
        ASSERT_NE(authorization, request.headers.end());
        EXPECT_EQ(authorization->second, "Bearer EAAlong");
    }
}

// A permission must have the status "granted". Here pages_manage_posts is "expired", so discovery
// ends after the permissions request and no list is scripted.
TEST_F(DiscoveryTest, RefusesWithoutThePagePermissionsBeforeListing) {
    fake.script(
        200,
        R"({"data":[{"permission":"pages_show_list","status":"granted"},)" R"({"permission":"pages_read_engagement","status":"granted"},)" R"({"permission":"pages_manage_posts","status":"expired"}]})");
    const auto pages = facebook_discover_pages(login, "EAA", "123456", cancel);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().message,
              "Allow Page listing, Page content reading and Page posting in Facebook, then connect again.");
    EXPECT_EQ(fake.seen().size(), 1U);
}

TEST_F(DiscoveryTest, ACancelStopsBeforeTheNextList) {
    fake.script(200, kGranted);
    // The flag is set before the call, yet the permissions request still goes out: one request is
    // seen, and the check comes before the first list.
    cancel = true;
    const auto pages = facebook_discover_pages(login, "EAA", "123456", cancel);
    ASSERT_FALSE(pages);
    EXPECT_EQ(pages.error().message, "Facebook sign-in was cancelled.");
    EXPECT_EQ(fake.seen().size(), 1U);
}

TEST_F(DiscoveryTest, AnswersUpToOneMebibyteAreRead) {
    // Builds valid JSON of exactly the given size. The frame takes 20 bytes, so 1,048,576 needs
    // 1,048,556 fill characters. The size must not be below the frame's, or the subtraction wraps.
    const auto sized = [](std::size_t bytes) {
        const std::string start = R"({"data":[],"pad":")", end = R"("})";
        return start + std::string(bytes - start.size() - end.size(), 'x') + end;
    };
    fake.script(200, sized(1'048'576));
    fake.script(200, sized(1'048'577));
    // Each call sends one request and uses up the next scripted answer, so the order of the script
    // calls matters.
    const auto get = [&] {
        return read_graph_answer(login, {.method = "GET", .url = login.graph_origin + "/v25.0/me/permissions"});
    };
    EXPECT_TRUE(get());
    const auto too_big = get();
    ASSERT_FALSE(too_big);
    EXPECT_EQ(too_big.error().message, "Facebook returned too much connection data.");
    // The status is 200, but the error object in the body still decides the result.
    fake.script(200, R"({"error":{"code":190}})");
    EXPECT_EQ(get().error().message,
              "Facebook's token expired or was refused. Check your App ID and App secret, then connect again.");
}

TEST_F(DiscoveryTest, NoAnswerIsUnreachable) {
    // Reuses the working client with a port where nothing is expected to listen, so the failure
    // comes from the connection and not from Graph.
    FacebookLogin nowhere{login.client, "https://127.0.0.1:1"};
    const auto answer = read_graph_answer(nowhere, {.method = "GET", .url = nowhere.graph_origin + "/v25.0/me"});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, "Facebook could not be reached. Try again.");
}

}  // namespace
}  // namespace vx::publish
