#include "common/url/url.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vx::url {
namespace {

struct UrlCase {
    std::string_view input;
    bool parses;
    std::string_view href, protocol, username, password, hostname, port, pathname, search, hash;
};
struct FormParseCase {
    std::string_view text;
    std::string_view pairs;
};
struct FormEncodeCase {
    std::string_view text;
    std::string_view encoded;
};

#include "url_cases.inc"

TEST(Url, AgreesWithBrowsersOnTrickyInputs) {
    for (const auto& c : kUrlCases) {
        SCOPED_TRACE(std::string(c.input));
        const auto url = parse(c.input);
        ASSERT_EQ(url.has_value(), c.parses) << (url ? url->href() : url.error());
        if (!url) {
            EXPECT_FALSE(url.error().empty());
            continue;
        }
        EXPECT_EQ(url->href(), c.href);
        EXPECT_EQ(url->scheme + ":", c.protocol);
        EXPECT_EQ(url->username, c.username);
        EXPECT_EQ(url->password, c.password);
        EXPECT_EQ(url->host, c.hostname);
        EXPECT_EQ(url->port ? std::to_string(*url->port) : "", c.port);
        EXPECT_EQ(url->path, c.pathname);
        EXPECT_EQ(url->query && !url->query->empty() ? "?" + *url->query : "", c.search);
        EXPECT_EQ(url->fragment && !url->fragment->empty() ? "#" + *url->fragment : "", c.hash);
    }
}

TEST(Url, FormParsingAgreesWithBrowsers) {
    for (const auto& c : kFormParseCases) {
        std::string joined;
        for (const auto& [name, value] : form_parse(c.text)) {
            if (!joined.empty()) joined += '\x02';
            joined += name + '\x01' + value;
        }
        EXPECT_EQ(joined, c.pairs) << c.text;
    }
}

TEST(Url, FormEncodingAgreesWithBrowsers) {
    for (const auto& c : kFormEncodeCases) EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
    EXPECT_EQ(form_serialize({{"a b", "c&d"}, {"", ""}, {"x", "1"}}), "a+b=c%26d&=&x=1");
    EXPECT_EQ(form_serialize({}), "");
}

TEST(Url, AppendedPairsKeepTheExistingQueryBytes) {
    struct Case {
        std::string_view input, expected;
    };
    for (const auto& c : {
             Case{"https://h/p", "https://h/p?redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F"},
             Case{"https://h/p?", "https://h/p?redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F"},
             Case{"https://h/p?a=b%20c+d#f", "https://h/p?a=b%20c+d&redirect_uri=http%3A%2F%2F127.0.0.1%3A5%2F#f"},
         }) {
        auto url = parse(c.input);
        ASSERT_TRUE(url);
        url->append_query_pair("redirect_uri", "http://127.0.0.1:5/");
        EXPECT_EQ(url->href(), c.expected);
    }
}

TEST(Url, QueryPairsAndPortsInEffect) {
    const auto url = parse("https://h:8443/?state=a%20b&state=c+d&x");
    ASSERT_TRUE(url);
    EXPECT_EQ(url->query_pairs(), (FormPairs{{"state", "a b"}, {"state", "c d"}, {"x", ""}}));
    EXPECT_EQ(url->port_or_default(), 8443);
    EXPECT_EQ(parse("https://h/")->port_or_default(), 443);
    EXPECT_EQ(parse("http://h/")->port_or_default(), 80);
    EXPECT_EQ(parse("foo://h/")->port_or_default(), std::nullopt);
    EXPECT_TRUE(parse("https://h/")->query_pairs().empty());
}

}  // namespace
}  // namespace vx::url
