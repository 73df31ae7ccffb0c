/*
 * Checks how the JSON bodies of shell operations are read: first the body as a whole, then sizes,
 * positions, dialog filters and paths, log levels, event names, progress and menu items. Most
 * tests walk a table of inputs and compare either the value read or the exact refusal, so a
 * changed refusal text fails here too. The bodies are built in memory, but the dialog test looks
 * at the real file system and needs a /tmp folder.
 */
#include <gtest/gtest.h>

#include <limits>

#include "platform/shell/operation_args.hpp"

namespace vx::platform::shell {
namespace {

// nested(3) gives "[[[]]]", so the depth is the number of arrays inside each other.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// An empty text is accepted, while a repeated key, a byte that is not UTF-8 and a top-level array
// are refused. Nesting is bounded: 120 arrays inside the object pass and 128 do not.
TEST(OperationBody, ReadStrictlyAsOneObject) {
    struct Case {
        std::string text;
        bool read;
    };
    const Case cases[] = {
        {"", true},
        {R"({"event":"a","payload":{"n":1}})", true},
        {R"({"payload":)" + nested(120) + "}", true},
        // Deep enough to exhaust the stack when written out again.
        {R"({"event":"a","payload":)" + nested(100'000) + "}", false},
        {R"({"payload":)" + nested(128) + "}", false},
        {R"({"a":1,"a":2})", false},
        {"[]", false},
        {"{", false},
        {"\"text\"", false},
        {"{\"a\":\"\xff\"}", false},
    };
    for (const auto& c : cases) {
        auto body = read_operation_body(c.text);
        EXPECT_EQ(body.has_value(), c.read) << c.text.substr(0, 60);
        if (!body) {
            EXPECT_EQ(body.error().text, "the body is not a JSON object");
        }
    }
}

// Halves round away from zero, so 1.5 gives 2 and -1.5 gives -2. The bound applies to the rounded
// value: 32767.6 would become 32768 and is refused. Infinities, NaN and huge values must be caught
// before the conversion, because turning an out-of-range double into an int is undefined in C++.
TEST(WindowPixels, OneRoundingRuleAndOnlyValuesAWindowCanHave) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        std::optional<int> pixels;
    };
    const Case cases[] = {
        {0, 0},        {1.4, 1},    {1.5, 2},     {-1.5, -2}, {800.49, 800}, {32767, 32767}, {-32767, -32767},
        {32767.6, {}}, {1e300, {}}, {-1e300, {}}, {inf, {}},  {-inf, {}},    {nan, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(whole_pixels(c.value), c.pixels) << c.value;
}

// One bad or absent member refuses the whole pair, and the refusal names both members. A width of
// 0.5 is refused, and so is a number given as a string.
TEST(WindowPixels, SizeAndPositionBodies) {
    const std::string bad_size = missing("width/height");
    const std::string bad_position = missing("x/y");
    struct Case {
        Json body;
        Checked<PixelSize> size;
        Checked<PixelPoint> position;
    };
    const Case cases[] = {
        {{{"width", 800.4}, {"height", 600.5}, {"x", 10.5}, {"y", -20.2}}, PixelSize{800, 601}, PixelPoint{11, -20}},
        {{{"width", 1e300}, {"height", 600}, {"x", 1e300}, {"y", 0}},
         std::unexpected(Refused{bad_size}),
         std::unexpected(Refused{bad_position})},
        {{{"width", 0.5}, {"height", 600}, {"x", -40000}, {"y", 0}},
         std::unexpected(Refused{bad_size}),
         std::unexpected(Refused{bad_position})},
        {{{"width", "800"}, {"height", 600}, {"x", 0}},
         std::unexpected(Refused{bad_size}),
         std::unexpected(Refused{bad_position})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(read_size(c.body), c.size) << c.body.dump();
        EXPECT_EQ(read_position(c.body), c.position) << c.body.dump();
    }
}

// An absent or null list means no filters. Each extension turns into a pattern, png into *.png,
// and a filter without a name is called "Files". A single mistyped filter refuses the whole list.
TEST(FileDialog, FiltersAreCheckedBeforeAnyMemberIsRead) {
    const Refused mistyped{missing("filters")};
    struct Case {
        Json body;
        Checked<std::vector<FileFilter>> filters;
    };
    // nlohmann::json reads a brace list made only of pairs that start with a string as an object,
    // and other lists as arrays, so the number of braces decides the shape of each body.
    const Case cases[] = {
        {Json::object(), std::vector<FileFilter>{}},
        {{{"filters", nullptr}}, std::vector<FileFilter>{}},
        {{{"filters", {{{"name", "Images"}, {"extensions", {"png", "jpg"}}}}}},
         std::vector<FileFilter>{{"Images", {"*.png", "*.jpg"}}}},
        {{{"filters", {{{"extensions", {"mp4"}}}}}}, std::vector<FileFilter>{{"Files", {"*.mp4"}}}},
        {{{"filters", {{{"name", 5}, {"extensions", {"png"}}}}}}, std::unexpected(mistyped)},
        {{{"filters", {{{"name", "x"}, {"extensions", "png"}}}}}, std::unexpected(mistyped)},
        {{{"filters", {{{"name", "x"}, {"extensions", {1}}}}}}, std::unexpected(mistyped)},
        {{{"filters", {{{"name", "x"}}}}}, std::unexpected(mistyped)},
        {{{"filters", {"png"}}}, std::unexpected(mistyped)},
        {{{"filters", "png"}}, std::unexpected(mistyped)},
    };
    for (const auto& c : cases) EXPECT_EQ(read_filters(c.body), c.filters) << c.body.dump();
}

// When saving, the last part of the path is offered as the file name, even if its folder does not
// exist; when opening, only a folder is kept. The 5000-character parts exceed what Linux allows in
// a name, so their lookup fails with an error, which has to count as "does not exist" and must not
// throw. The table also relies on /tmp/nothing-here being absent.
TEST(FileDialog, OpensOnlyInFoldersThatExistEvenForPathsThatCannotBeLookedUp) {
    const std::string long_path = "/" + std::string(5000, 'a') + "/clip.mp4";
    const std::string long_name = "/tmp/" + std::string(5000, 'b');
    struct Case {
        std::string path;
        bool saving;
        DialogStart start;
    };
    const Case cases[] = {
        {"/tmp", true, {"/tmp", std::nullopt}},
        {"/tmp", false, {"/tmp", std::nullopt}},
        {"/tmp/clip.mp4", true, {"/tmp", "clip.mp4"}},
        {"/tmp/clip.mp4", false, {"/tmp", std::nullopt}},
        {"/tmp/nothing-here/clip.mp4", true, {std::nullopt, "clip.mp4"}},
        {"/tmp/nothing-here/clip.mp4", false, {}},
        {"clip.mp4", true, {std::nullopt, "clip.mp4"}},
        {long_path, true, {std::nullopt, "clip.mp4"}},
        {long_path, false, {}},
        {long_name, true, {"/tmp", std::string(5000, 'b')}},
    };
    for (const auto& c : cases) EXPECT_EQ(dialog_start(c.path, c.saving), c.start) << c.path.substr(0, 40);
    EXPECT_FALSE(path_exists(long_path));
    EXPECT_FALSE(path_exists(long_name));
    EXPECT_TRUE(path_exists("/tmp"));
}

TEST(OtherBodies, LevelsEventNamesProgressAndMenus) {
    EXPECT_EQ(log_level(Json::object()), spdlog::level::info);
    EXPECT_EQ(log_level({{"level", 1}}), spdlog::level::trace);
    EXPECT_EQ(log_level({{"level", 5}}), spdlog::level::err);
    EXPECT_EQ(log_level({{"level", "warning"}}), spdlog::level::warn);
    // spdlog has a level named "off", but it is refused here just like an unknown word. Numbers
    // run from 1 to 5, and fractions are refused.
    for (const Json& bad : {Json(0), Json(6), Json("loud"), Json("off"), Json(2.5), Json::array()}) {
        EXPECT_EQ(log_level({{"level", bad}}), std::nullopt) << bad.dump();
    }

    EXPECT_TRUE(valid_event_name("store://changed"));
    EXPECT_TRUE(valid_event_name("test_1-a"));
    for (auto bad : {"", "a b", "a\"b", "<x>", "é"}) EXPECT_FALSE(valid_event_name(bad)) << bad;

    using Progress = Checked<std::optional<double>>;
    // An absent member and null both read as no progress. Values outside 0 to 100 are refused, as
    // are strings and booleans.
    EXPECT_EQ(read_progress(Json::object()), Progress(std::nullopt));
    EXPECT_EQ(read_progress({{"progress", nullptr}}), Progress(std::nullopt));
    EXPECT_EQ(read_progress({{"progress", 40}}), Progress(40.0));
    for (const Json& bad : {Json(-1), Json(101), Json("50"), Json(true)}) {
        EXPECT_EQ(read_progress({{"progress", bad}}), Progress(std::unexpected(Refused{missing("progress")})))
            << bad.dump();
    }

    EXPECT_EQ(menu_items_problem(Json::array()), std::nullopt);
    EXPECT_EQ(menu_items_problem(Json::parse(R"([{"kind":"separator"},{"kind":"predefined","item":"copy"},
                                                 {"kind":"item","id":"a","label":"A"}])")),
              std::nullopt);
    // The answer is the problem itself, so nullopt means the list is good. The offending item is
    // quoted with its keys sorted, because nlohmann::json stores objects in key order.
    EXPECT_EQ(menu_items_problem(Json::object()), missing("items"));
    EXPECT_EQ(menu_items_problem(Json::parse(R"([{"kind":"predefined","item":"print"}])")),
              R"(not a menu item: {"item":"print","kind":"predefined"})");
    EXPECT_EQ(menu_items_problem(Json::parse(R"([{"kind":"item","id":1,"label":"A"}])")),
              R"(not a menu item: {"id":1,"kind":"item","label":"A"})");
    EXPECT_EQ(edit_item("select_all")->command, "SelectAll");
}

}  // namespace
}  // namespace vx::platform::shell
