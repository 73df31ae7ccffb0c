/*
 * Runs the playlist, category and account queries against the scripted server and compares the
 * JSON they hand back as text, so the order of members counts too. A query first gets a token,
 * then makes at most one read in these cases; a test therefore scripts a grant and then a read,
 * and an account or token problem ends the query before the read. Each table row builds its own
 * TokenFixture, which keeps cached tokens, leftover answers and recorded requests from reaching
 * the next row.
 */
#include <gtest/gtest.h>

#include "desktop/src/publish/youtube_api_queries.hpp"
#include "desktop/tests/publish_client/fixture.hpp"

namespace vx::publish {
namespace {

using testing::kAccount;
using testing::TokenFixture;

// Passed as the extra members of grant(). The scope is a list separated by spaces, and the entry
// that counts stands second, so it has to be found inside the list.
constexpr const char* kForceSsl =
    R"("expires_in":3600,"scope":"openid https://www.googleapis.com/auth/youtube.force-ssl")";

TEST(YouTubePlaylists, AnswersByTokenScopeAndListAndKeepsTheListsOrder) {
    struct Case {
        const char* name;
        std::function<void(TokenFixture&)> arrange;
        const char* answer;
        // How many reads must reach the server. Zero proves that the answer was settled from the
        // credentials or the token alone.
        std::size_t reads;
    };
    const std::vector<Case> cases = {
        {"the list, a playlist without a title left out",
         [](TokenFixture& f) {
             f.google.grant("t", kForceSsl);
             // PL2 comes before PL1 and has to stay there. PL9 has no title, "junk" is not an
             // object and the last entry has no id, so all three are dropped. The nextPageToken is
             // not followed, which the single expected read confirms.
             f.google.script_read(200, R"({"items":[{"id":"PL2","snippet":{"title":"Two"}},{"id":"PL9","snippet":{}},
                 {"id":"PL1","snippet":{"title":"One"}},"junk",{"snippet":{"title":"no id"}}],"nextPageToken":"x"})");
         },
         R"({"kind":"list","items":[{"id":"PL2","title":"Two"},{"id":"PL1","title":"One"}]})", 1},
        {"signed in without the force-ssl scope",
         [](TokenFixture& f) {
             // Neither entry is the full force-ssl address: the first ends in youtube.upload and
             // the second is just the bare name. Matching part of an entry would wrongly accept
             // this grant. The doubled space adds an empty entry between them.
             f.google.grant(
                 "t",
                 R"("expires_in":3600,"scope":"https://www.googleapis.com/auth/youtube.upload  youtube.force-ssl")");
         },
         R"({"kind":"needsPermission"})", 0},
        {"no scope at all", [](TokenFixture& f) { f.google.grant("t"); }, R"({"kind":"needsPermission"})", 0},
        {"credentials missing", [](TokenFixture& f) { f.accounts.credentials.clear(); },
         R"({"kind":"needsPermission"})", 0},
        {"the token endpoint is busy", [](TokenFixture& f) { f.google.script_token(503, ""); }, R"({"kind":"offline"})",
         0},
        {"the read fails",
         [](TokenFixture& f) {
             f.google.grant("t", kForceSsl);
             // A failed read means offline, whereas the next row's 200 with a body that is not
             // JSON counts as an empty list.
             f.google.script_read(500, "");
         },
         R"({"kind":"offline"})", 1},
        {"the read is not JSON",
         [](TokenFixture& f) {
             f.google.grant("t", kForceSsl);
             f.google.script_read(200, "<html>");
         },
         R"({"kind":"list","items":[]})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenFixture f;
        c.arrange(f);
        EXPECT_EQ(youtube_playlists(f.context(), kAccount).dump(), c.answer);
        EXPECT_EQ(f.google.reads().size(), c.reads);
    }
}

TEST(YouTubePlaylists, MissingCredentialsMarkTheAccount) {
    TokenFixture f;
    f.accounts.credentials.clear();
    EXPECT_EQ(youtube_playlists(f.context(), kAccount).dump(), R"({"kind":"needsPermission"})");
    // Comparing the whole list shows that the account was marked exactly once.
    EXPECT_EQ(f.accounts.marks(), std::vector<std::string>{kAccount});
}

TEST(YouTubeCategories, SendsACleanedRegionAndLanguageAndOffersAssignableOnes) {
    struct Case {
        const char* region;
        const char* lang;
        const char* sent_region;
        const char* sent_lang;
    };
    // The region keeps its letters and is cut to two with their case unchanged: "usa" gives "us"
    // and "d-E" gives "dE". With fewer than two letters left, as for "123" or "X", it falls back
    // to "US". The language keeps letters and hyphens, so "en_US" becomes "enUS", and is cut at 12
    // characters; an empty one is still sent.
    const Case cases[] = {
        {"usa", "en_US", "us", "enUS"},
        {"123", "", "US", ""},
        {"d-E", "abcdefghijklmnopqrst", "dE", "abcdefghijkl"},
        {"X", "pt-BR", "US", "pt-BR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.region);
        TokenFixture f;
        // This grant names no scope, which is enough here, unlike for playlists.
        f.google.grant("t");
        // A category is offered only if assignable is the Boolean true; false, a missing flag and
        // the text "true" all leave it out. Two entries share the title Music, so the id shows
        // which one came through.
        f.google.script_read(200, R"({"items":[
            {"id":"1","snippet":{"title":"Film","assignable":true}},
            {"id":"2","snippet":{"title":"Shows","assignable":false}},
            {"id":"3","snippet":{"title":"Trailers"}},
            {"id":"4","snippet":{"title":"Music","assignable":"true"}},
            {"id":"10","snippet":{"title":"Music","assignable":true}}]})");
        EXPECT_EQ(youtube_categories(f.context(), kAccount, c.region, c.lang).dump(),
                  R"([{"id":"1","title":"Film"},{"id":"10","title":"Music"}])");
        const auto reads = f.google.reads();
        ASSERT_EQ(reads.size(), 1U);
        EXPECT_EQ(reads[0].path, "/youtube/v3/videoCategories");
        // at() throws when the parameter is absent, so an empty hl passes only if it was really
        // sent.
        EXPECT_EQ(reads[0].query.at("regionCode"), c.sent_region);
        EXPECT_EQ(reads[0].query.at("hl"), c.sent_lang);
        EXPECT_EQ(reads[0].query.at("part"), "snippet");
    }
}

TEST(YouTubeAccountInfo, ReadsTheFirstChannelsLongUploadStatus) {
    struct Case {
        const char* name;
        int status;
        const char* body;
        const char* answer;
    };
    // The second channel's "x" must not be used. The refused row carries a perfectly readable
    // body, which shows that a 403 is judged by its status and its body is ignored.
    const Case cases[] = {
        {"allowed", 200,
         R"({"items":[{"status":{"longUploadsStatus":"allowed"}},{"status":{"longUploadsStatus":"x"}}]})",
         R"({"longUploads":"allowed"})"},
        {"no items", 200, R"({})", R"({"longUploads":null})"},
        {"empty items", 200, R"({"items":[]})", R"({"longUploads":null})"},
        {"not a text", 200, R"({"items":[{"status":{"longUploadsStatus":true}}]})", R"({"longUploads":null})"},
        {"refused", 403, R"({"items":[{"status":{"longUploadsStatus":"allowed"}}]})", R"({"longUploads":null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TokenFixture f;
        f.google.grant("t");
        f.google.script_read(c.status, c.body);
        EXPECT_EQ(youtube_account_info(f.context(), kAccount).dump(), c.answer);
    }
}

TEST(YouTubeQueries, WithoutTheNetworkEachGivesItsNeutralAnswer) {
    TokenFixture f;
    f.google.script_token(503, "");
    f.google.script_token(503, "");
    f.google.script_token(503, "");
    EXPECT_EQ(youtube_playlists(f.context(), kAccount).dump(), R"({"kind":"offline"})");
    EXPECT_EQ(youtube_categories(f.context(), kAccount, "US", "en").dump(), "[]");
    EXPECT_EQ(youtube_account_info(f.context(), kAccount).dump(), R"({"longUploads":null})");
    // From here context() passes a null api, and the two queries have to give the same neutral
    // answers without it.
    f.with_api = false;
    EXPECT_EQ(youtube_categories(f.context(), kAccount, "US", "en").dump(), "[]");
    EXPECT_EQ(youtube_account_info(f.context(), kAccount).dump(), R"({"longUploads":null})");
}

}  // namespace
}  // namespace vx::publish
