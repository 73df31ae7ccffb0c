/*
 * Checks the rules behind notices that need no window, bus or disk: they take values and return
 * values, so most cases are rows of a table. Arguments from a page are read, then checked and
 * turned into a Notice, and from that the request for the server is made, with a payload text
 * inside. A click hands the text back: it is read again and turned into steps to carry out. Writer
 * and reader therefore have to agree, which the payload tests check from both sides, once with
 * seeded random input.
 */
#include "desktop/src/notify/rules.hpp"

#include <random>

#include <gtest/gtest.h>

namespace vx::notify {
namespace {

using Json = nlohmann::ordered_json;

// Key order and spacing are part of the form, as the texts are compared byte for byte. A studio
// target without a query still writes "at":null, while none has no at. A missing origin and a
// false quiet are left out.
TEST(LaunchPayload, WritesTheDocumentedCompactForm) {
    const std::pair<Payload, std::string_view> cases[] = {
        {{target::Studio{}, "home", false}, R"({"target":{"to":"studio","at":null},"origin":"home"})"},
        {{target::Studio{"id=abc"}, std::nullopt, true}, R"({"target":{"to":"studio","at":"id=abc"},"quiet":true})"},
        {{target::None{}, std::nullopt, false}, R"({"target":{"to":"none"}})"},
        {{target::File{"/tmp/a \"b\"\\c\n.png"}, "studio", false},
         R"({"target":{"to":"file","at":"/tmp/a \"b\"\\c\n.png"},"origin":"studio"})"},
        {{target::Video{"https://www.youtube.com/watch?v=1"}, std::nullopt, false},
         R"({"target":{"to":"video","at":"https://www.youtube.com/watch?v=1"}})"},
        {{target::Settings{"cloud"}, "tray", true},
         R"({"target":{"to":"settings","at":"cloud"},"origin":"tray","quiet":true})"},
    };
    for (const auto& [payload, text] : cases) {
        EXPECT_EQ(write_payload(payload), text);
        // Payloads are compared through their written text: reading and writing again must give
        // the same bytes.
        auto back = read_payload(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(write_payload(*back), text) << "reads back to the same payload";
    }
    // The byte 0xff cannot occur in UTF-8 and so has no place in JSON text. The writer gives
    // nothing instead of an altered path.
    EXPECT_EQ(write_payload({target::File{"/tmp/\xff.png"}, std::nullopt, false}), std::nullopt);
}

// The reader takes more forms than the writer makes: surrounding whitespace, any key order,
// unknown keys, and arrays in place of objects with trailing fields left out. Whatever form came
// in, writing it gives the one compact form.
TEST(LaunchPayload, ReaderAcceptsItsDocumentedLatitudeAndNothingMore) {
    // In the array form the order is target, origin, quiet, and a target is its kind followed by
    // at. So [["settings","account"],"home",true] fills all of them, and ["studio"] leaves at
    // null. The text of a file's at is not judged here; click_steps decides later what to do with
    // it.
    const std::pair<std::string_view, std::string_view> readable[] = {
        // text as given, then the payload as the writer would write it
        {" \r\n\t{\"target\":{\"to\":\"none\"}} \n", R"({"target":{"to":"none"}})"},
        {R"({"target":{"at":"id=x","to":"studio"},"origin":null,"quiet":false,"extra":[1]})",
         R"({"target":{"to":"studio","at":"id=x"}})"},
        {R"([["settings","account"],"home",true])",
         R"({"target":{"to":"settings","at":"account"},"origin":"home","quiet":true})"},
        {R"([{"to":"none","at":null}])", R"({"target":{"to":"none"}})"},
        {R"({"target":["studio"]})", R"({"target":{"to":"studio","at":null}})"},
        {R"({"target":{"to":"file","at":"id=not checked here"},"other":{"to":1}})",
         R"({"target":{"to":"file","at":"id=not checked here"}})"},
    };
    for (const auto& [text, written] : readable) {
        auto payload = read_payload(text);
        ASSERT_TRUE(payload) << text;
        EXPECT_EQ(write_payload(*payload), written);
    }
    // What must fail: a known key given twice, text after the value, a target without to, names in
    // another case, and wrong types. File, video and settings need a string in at; none accepts
    // only null there; studio accepts a string or null. Four elements are one too many for the
    // outer array.
    const std::string_view unreadable[] = {
        "",
        "null",
        "[]",
        "{}",
        R"({"target":{"to":"none"}} x)",
        R"({"target":{"to":"none"}}{})",
        R"({"target":{"to":"none"},"target":{"to":"none"}})",
        R"({"target":{"to":"none","to":"none"}})",
        R"({"target":{"to":"studio","at":"id=1","at":"id=2"}})",
        R"({"target":{"at":"x"}})",
        R"({"target":{"to":"file"}})",
        R"({"target":{"to":"video","at":null}})",
        R"({"target":{"to":"none","at":"x"}})",
        R"({"target":{"to":"Studio"}})",
        R"({"target":{"to":"settings","at":"Cloud"}})",
        R"({"target":{"to":"settings"}})",
        R"({"target":{"to":"none"},"origin":3})",
        R"({"target":{"to":"none"},"quiet":"yes"})",
        R"({"target":"none"})",
        R"({"target":{"to":"studio","at":5}})",
        R"([["none"],null,false,1])",
        R"("text")",
    };
    for (auto text : unreadable) EXPECT_FALSE(read_payload(text)) << text;
}

// Puts random token sequences together and asks two things: the reader never breaks on them, and
// whatever it accepts can be written and read back unchanged.
TEST(LaunchPayload, SeededFuzzReadsOrRefusesAndReadsBackWhatItWrites) {
    // Tokens instead of random bytes, so that some texts come close to a valid payload. An escaped
    // null character and a byte that is not UTF-8 are mixed in.
    const std::vector<std::string> pieces = {"{",
                                             "}",
                                             "[",
                                             "]",
                                             ",",
                                             ":",
                                             "\"target\"",
                                             "\"to\"",
                                             "\"at\"",
                                             "\"none\"",
                                             "\"studio\"",
                                             "\"file\"",
                                             "\"settings\"",
                                             "\"cloud\"",
                                             "null",
                                             "true",
                                             "1",
                                             "\"origin\"",
                                             "\"quiet\"",
                                             " ",
                                             "\"\\u0000\"",
                                             "\"\xff\"",
                                             "\"id=a\""};
    // A fixed seed, and the standard fixes this generator's sequence, so a failing text comes up
    // again on the next run.
    std::mt19937 random(17);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Between 0 and 13 pieces, so the empty text is tried too.
        int count = static_cast<int>(random() % 14);
        for (int i = 0; i < count; ++i) text += pieces[random() % pieces.size()];
        auto payload = read_payload(text);
        // A refusal is a proper outcome. The checks below are only for texts that were accepted.
        if (!payload) continue;
        auto written = write_payload(*payload);
        // The writer refuses strings that are not UTF-8, so this also requires the reader not to
        // let one through.
        ASSERT_TRUE(written) << text;
        auto again = read_payload(*written);
        ASSERT_TRUE(again) << *written;
        ASSERT_EQ(write_payload(*again), written);
    }
}

TEST(Links, OnlyTheFourPrefixesOpenAndTheButtonNamesTheSite) {
    const std::tuple<std::string_view, bool, std::string_view> cases[] = {
        {"https://www.youtube.com/", true, "Open on YouTube"},
        {"https://studio.youtube.com/video/x", true, "Open on YouTube"},
        {"https://www.facebook.com/", true, "Open on Facebook"},
        {"https://business.facebook.com/latest/posts/scheduled_posts?asset_id=1", true, "Open on Facebook"},
        {"https://business.facebook.com/latest/posts/", false, "Open on YouTube"},
        {"http://www.youtube.com/watch", false, "Open on YouTube"},
        {"https://WWW.youtube.com/watch", false, "Open on YouTube"},
        {"https://www.facebook.co", false, "Open on YouTube"},
        {"https://www.youtube.com.evil.example/", false, "Open on YouTube"},
    };
    for (const auto& [link, allowed, label] : cases) {
        EXPECT_EQ(is_allowed_link(link), allowed) << link;
        // A video target has a button whether or not its link may be opened, and the label is the
        // YouTube one unless the link has one of the Facebook prefixes.
        EXPECT_EQ(button_label(target::Video{std::string(link)}), std::optional<std::string_view>(label)) << link;
    }
    // Only file and video targets have a button; the others offer just the click on the
    // notification.
    EXPECT_EQ(button_label(target::File{"/a"}), std::optional<std::string_view>("Show in Folder"));
    EXPECT_EQ(button_label(target::Studio{}), std::nullopt);
    EXPECT_EQ(button_label(target::Settings{"cloud"}), std::nullopt);
    EXPECT_EQ(button_label(target::None{}), std::nullopt);
}

// The reader's texts are compared word for word because the page gets to see them inside the
// rejection.
TEST(PostArgs, ReadsObjectsAndArraysWithTheReadersTexts) {
    // A missing target is an error, while query may be absent, which is why an array may have 4 or
    // 5 elements: 3 and 6 lie just outside. The type of query is still checked when it is given.
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"(null)", "invalid type: null, expected a map"},
        {R"("x")", "invalid type: string \"x\", expected a map"},
        {R"({"tone":"done","title":"t","body":"b"})", "missing field `target`"},
        {R"({"tone":"loud","title":"t","body":"b","target":"none"})",
         "unknown variant `loud`, expected one of `done`, `failed` or `info`"},
        {R"({"tone":"done","title":"t","body":"b","target":"home"})",
         "unknown variant `home`, expected one of `studio`, `settings:cloud`, `settings:account` or `none`"},
        {R"({"tone":"done","title":1,"body":"b","target":"none"})", "invalid type: integer `1`, expected a string"},
        {R"({"tone":"done","title":"t","body":"b","target":"none","query":2})",
         "invalid type: integer `2`, expected a string"},
        {R"(["done","t","b"])", "invalid length 3, expected 4 or 5 elements in sequence"},
        {R"(["done","t","b","none",null,1])", "invalid length 6, expected 4 or 5 elements in sequence"},
    };
    for (const auto& [text, why] : refused) {
        auto args = read_post_args(Json::parse(text));
        ASSERT_FALSE(args) << text;
        EXPECT_EQ(args.error(), why) << text;
    }
    // Array order is tone, title, body, target, query.
    auto array = read_post_args(Json::parse(R"(["info","t","b","studio","id=1"])"));
    ASSERT_TRUE(array);
    EXPECT_EQ(array->tone, Tone::info);
    EXPECT_EQ(array->query, "id=1");
    // Key order does not matter, the unknown x is skipped, and a null query counts as none given.
    auto object =
        read_post_args(Json::parse(R"({"body":"b","title":"t","target":"none","tone":"failed","query":null,"x":1})"));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->query, std::nullopt);
}

// Rows lie on both sides of each limit. The title is judged first, then the body, then the query.
TEST(PostArgs, ChecksTitleBodyAndQueryInThatOrder) {
    const std::string eighty(80, 'x');
    const std::string body240(240, 'b');
    // The longest id allowed: 120 characters after the prefix, 123 in all. One more a is refused
    // below.
    const std::string id120 = "id=" + std::string(120, 'a');
    struct Case {
        std::string title, body, target;
        std::optional<std::string> query;
        std::string_view failure;  // empty: accepted
    };
    // The title is measured after trimming: a wide space, 80 letters and a space are accepted, 81
    // letters are not. The body is measured before trimming, so 240 letters and one space are 241
    // and refused. An empty query still counts as given, so it is refused for none, and for the
    // studio because it lacks id= and an id. In the last row both title and query are bad, and the
    // title's message wins.
    const Case cases[] = {
        {"   ", "", "none", std::nullopt, "a notification title is 1–80 characters"},
        {"\u3000" + eighty + " ", "", "none", std::nullopt, ""},
        {eighty + "y", "", "none", std::nullopt, "a notification title is 1–80 characters"},
        {std::string(80, '\xc3'), "", "none", std::nullopt, ""},  // 80 malformed bytes count one each
        {"t", body240 + " ", "none", std::nullopt, "a notification body is at most 240 characters"},
        {"t", body240, "none", std::nullopt, ""},
        {"t", "", "none", std::nullopt, ""},
        {"t", "", "none", std::string(""), "only the studio takes a query"},
        {"t", "", "settings:cloud", std::string("id=1"), "only the studio takes a query"},
        {"t", "", "studio", std::string(""), "a studio query is `id=` and a capture id"},
        {"t", "", "studio", std::string("id="), "a studio query is `id=` and a capture id"},
        {"t", "", "studio", id120, ""},
        {"t", "", "studio", id120 + "a", "a studio query is `id=` and a capture id"},
        {"t", "", "studio", std::string("id=a/b"), "a studio query is `id=` and a capture id"},
        {"t", "", "studio", std::string("id=a b"), "a studio query is `id=` and a capture id"},
        {"", "", "none", std::string("bad"), "a notification title is 1–80 characters"},
    };
    // The origin is passed separately from the arguments, so a page's arguments cannot choose it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title + "|" + c.target);
        auto notice = notice_from_post({Tone::done, c.title, c.body, c.target, c.query}, "home");
        if (c.failure.empty()) {
            ASSERT_TRUE(notice) << notice.error().message;
            EXPECT_EQ(notice->origin, "home");
            // Accepted rows have no error to compare, so they end here.
            continue;
        }
        ASSERT_FALSE(notice);
        EXPECT_EQ(notice.error(), (CommandFailure{FailureKind::invalid, std::string(c.failure)}));
    }
    // Trimming takes line breaks as well as spaces, and the body is trimmed too once its length
    // has passed.
    auto trimmed = notice_from_post({Tone::info, " Saved \n", " body ", "settings:account", std::nullopt}, "studio");
    ASSERT_TRUE(trimmed);
    EXPECT_EQ(trimmed->title, "Saved");
    EXPECT_EQ(trimmed->body, "body");
    // The word settings:account has become a settings target whose section is account.
    EXPECT_EQ(write_payload({trimmed->target, trimmed->origin, false}),
              R"({"target":{"to":"settings","at":"account"},"origin":"studio"})");
}

// The second argument is quiet; the last two say what the server can do and are switched on or off
// together here. The same notice goes through twice, so the differences come from these arguments
// alone.
TEST(NotificationFor, SetsSoundUrgencyAndActionsByToneQuietAndServer) {
    Notice done{"Saved & <done>", "a < b & c > d", "home", target::File{"/tmp/x.png"}, Tone::done};
    auto shown = notification_for(done, false, true, true);
    // The title stays as it is even when the body is escaped.
    EXPECT_EQ(shown.summary, "Saved & <done>");
    EXPECT_EQ(shown.body, "a &lt; b &amp; c &gt; d");
    EXPECT_FALSE(shown.silent);
    EXPECT_FALSE(shown.urgency_low);
    EXPECT_EQ(shown.actions,
              (std::vector<std::pair<std::string, std::string>>{{"default", "Open"}, {"button", "Show in Folder"}}));
    EXPECT_EQ(shown.payload, R"({"target":{"to":"file","at":"/tmp/x.png"},"origin":"home"})");

    // Quiet turns off the sound of a done notice and lowers its urgency. A server without the two
    // abilities gets the plain body, as escapes would show up as text, and no actions.
    auto quiet = notification_for(done, true, false, false);
    EXPECT_TRUE(quiet.silent);
    EXPECT_TRUE(quiet.urgency_low);
    EXPECT_EQ(quiet.body, "a < b & c > d");
    EXPECT_TRUE(quiet.actions.empty());
    EXPECT_EQ(quiet.payload, R"({"target":{"to":"file","at":"/tmp/x.png"},"origin":"home","quiet":true})");

    Notice info{"i", "", std::nullopt, target::None{}, Tone::info};
    // The info tone is silent by itself but keeps normal urgency; only quiet lowers that, and the
    // payload carries no quiet mark either.
    auto silent = notification_for(info, false, true, true);
    EXPECT_TRUE(silent.silent);
    EXPECT_FALSE(silent.urgency_low);
    // Only the default action is left, as a none target has no button.
    EXPECT_EQ(silent.actions.size(), 1u);
    EXPECT_EQ(silent.payload, R"({"target":{"to":"none"}})");
}

// A click always leads to at least one step. A target that cannot be opened falls back to the
// window the notice came from, and to home when the origin is missing or is the tray.
TEST(ClickSteps, OpenTheTargetOrFallBackToTheOriginWindow) {
    using Kind = ClickStep::Kind;
    // Stands in for the check on disk, so which files exist is fixed by the test.
    auto files = [](const std::string& path) { return path == "/exists.png"; };
    struct Case {
        std::string_view payload;
        Kind kind;
        WindowKind window;
        std::optional<std::string> query;
        std::string text;
    };
    // In steps that open no window, the window field just keeps home. Traced: /gone.png fails the
    // check above, so its origin studio opens; the http link matches no allowed prefix, so
    // settings opens; id=a&b=c is no valid studio query, so the studio opens without one.
    const Case cases[] = {
        {"", Kind::open_window, WindowKind::home, std::nullopt, ""},
        {R"({"target":{"to":"none"},"origin":"studio"})", Kind::open_window, WindowKind::studio, std::nullopt, ""},
        {R"({"target":{"to":"none"},"origin":"settings"})", Kind::open_window, WindowKind::settings, std::nullopt, ""},
        {R"({"target":{"to":"none"},"origin":"tray"})", Kind::open_window, WindowKind::home, std::nullopt, ""},
        {R"({"target":{"to":"file","at":"/exists.png"},"origin":"studio"})", Kind::reveal_file, WindowKind::home,
         std::nullopt, "/exists.png"},
        {R"({"target":{"to":"file","at":"/gone.png"},"origin":"studio"})", Kind::open_window, WindowKind::studio,
         std::nullopt, ""},
        {R"({"target":{"to":"video","at":"https://www.youtube.com/"}})", Kind::open_link, WindowKind::home,
         std::nullopt, "https://www.youtube.com/"},
        {R"({"target":{"to":"video","at":"http://www.youtube.com/"},"origin":"settings"})", Kind::open_window,
         WindowKind::settings, std::nullopt, ""},
        {R"({"target":{"to":"studio","at":"id=abc"},"origin":"settings"})", Kind::open_window, WindowKind::studio,
         "id=abc", ""},
        {R"({"target":{"to":"studio","at":"id=a&b=c"}})", Kind::open_window, WindowKind::studio, std::nullopt, ""},
        {R"({"target":{"to":"settings","at":"account"}})", Kind::choose_section, WindowKind::settings, std::nullopt,
         "account"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        // An unreadable payload is passed on as it is; click_steps takes the empty result and
        // answers with the home window.
        auto steps = click_steps(read_payload(c.payload), files);
        // ASSERT, because the lines below index the first step.
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps[0].kind, c.kind);
        EXPECT_EQ(steps[0].window, c.window);
        EXPECT_EQ(steps[0].query, c.query);
        EXPECT_EQ(steps[0].text, c.text);
    }
    auto settings = click_steps(read_payload(R"({"target":{"to":"settings","at":"cloud"}})"), files);
    // A settings click is the case with two steps, and their order matters: the section is chosen
    // first, so that it is already stored when the window opens.
    ASSERT_EQ(settings.size(), 2u);
    EXPECT_EQ(settings[1].kind, Kind::open_window);
    EXPECT_EQ(settings[1].window, WindowKind::settings);
}

}  // namespace
}  // namespace vx::notify
