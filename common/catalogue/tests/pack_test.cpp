// catalogue-pack on small catalogues: how pieces are named, merged and checked.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;

// `ok` is true only after a normal exit with status 0. `table` stays empty when the run wrote no
// output, because a missing file reads back as an empty string.
struct Packed {
    bool ok = false;
    std::string table;  // the generated source
    std::string error;  // what the tool said on standard error
};

class CataloguePack : public ::testing::Test {
protected:
    // Runs the real program through the shell. The two streams are temporaries, so each input file
    // is flushed and closed before the command starts.
    Packed pack(const std::string& defs, const std::string& area) {
        std::ofstream(folder_ / "defs.json") << defs;
        std::ofstream(folder_ / "area.json") << area;
        auto out = folder_ / "table.cpp";
        auto error = folder_ / "error.txt";
        // One test may pack several times in the same folder. Without the removal, a refused run
        // would hand back the table of the run before it.
        fs::remove(out);
        std::string command = std::string(VX_CATALOGUE_PACK) + " " + out.string() + " " +
                              (folder_ / "defs.json").string() + " " + (folder_ / "area.json").string() + " 2>" +
                              error.string();
        int status = std::system(command.c_str());
        // The exit status means something only after a normal exit, so WIFEXITED comes first; a
        // run ended by a signal counts as not ok.
        return {WIFEXITED(status) && WEXITSTATUS(status) == 0, read(out), read(error)};
    }

    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    vx::test::TempFolder temp_{"vx-pack-test"};
    // Initialised from `temp_`, so it must stay declared after it.
    fs::path folder_ = temp_.path();
};

// Both arguments are pasted in as raw JSON. A description therefore brings its own quotes, or is
// an array of parts.
std::string tool(const std::string& input, const std::string& description = R"("Does it.")") {
    return R"({"tools":[{"name":"t","title":"T","description":)" + description + R"(,"readOnly":true,"input":)" +
           input + R"(,"output":{"type":"object"}}]})";
}

// `c` is a whole schema, while `span` is a bare list of properties meant to be merged into another
// object.
constexpr const char* kDefs =
    R"({"$comment":"shared","$defs":{"c":{"type":"string"},"span":{"a":{"type":"integer"}}}})";
constexpr const char* kUsesBoth = R"({"x":{"$ref":"defs.json#/$defs/c"},"y":{"$ref":"defs.json#/$defs/span"}})";

TEST_F(CataloguePack, ResolvesPiecesAndJoinsDescriptions) {
    // `substr(1)` drops the tool text's opening brace, so it continues the object that "$defs" has
    // opened.
    auto packed = pack(
        kDefs,
        R"({"$defs":{"n":{"type":"number"}},)" +
            tool(
                R"({"properties":{"x":{"$ref":"defs.json#/$defs/c"},"$ref":"defs.json#/$defs/span",)" R"("y":{"$ref":"#/$defs/n"}}})",
                R"(["Does","it."])")
                .substr(1));
    ASSERT_TRUE(packed.ok) << packed.error;
    const auto& table = packed.table;
    // `a` stands between `x` and `y`, where the "$ref" stood. The schema is 83 bytes, under the
    // 100 at which `literal` starts a new piece; a longer one would be split and this search would
    // miss it.
    EXPECT_NE(
        table.find(
            R"("{\"properties\":{\"x\":{\"type\":\"string\"},\"a\":{\"type\":\"integer\"},\"y\":{\"type\":\"number\"}}}")"),
        std::string::npos)
        << table;
    EXPECT_NE(table.find(R"("Does it.")"), std::string::npos);
    EXPECT_NE(table.find("static_assert(std::size(kTools) == kToolCount);"), std::string::npos);
}

TEST_F(CataloguePack, RefusesWhatWouldGoOutWrongOrUnnoticed) {
    struct Case {
        std::string defs;
        std::string area;
        std::string says;
    };
    const std::string list = R"({"$defs":{"l":["x"]}})";
    // Repeats the pieces of `kDefs`, so that with `kUsesBoth` only `extra` is left over.
    const std::string extra = R"({"$defs":{"c":{"type":"string"},"span":{"a":{"type":"integer"}},"extra":{}}})";
    // Offset 11 in the last case lies just inside the tool's own brace, after the 11 characters
    // `{"tools":[{`.
    const Case cases[] = {
        {kDefs,
         tool(
             R"({"x":{"$ref":"defs.json#/$defs/c"},"y":{"$ref":"defs.json#/$defs/span"},"z":{"$ref":"defs.json#/$defs/no"}})"),
         "no piece defs.json#/$defs/no"},
        {extra, tool(kUsesBoth), "piece extra is never used"},
        {kDefs, tool(R"({"$ref":"defs.json#/$defs/span","a":{},"x":{"$ref":"defs.json#/$defs/c"}})"),
         "member a comes twice"},
        {list, tool(R"({"$ref":"defs.json#/$defs/l","more":1})"), "must be an object"},
        {R"({"$defs":{"c":{"$ref":"#/$defs/c"}}})", tool(R"({"x":{"$ref":"defs.json#/$defs/c"}})"), "refers to itself"},
        {kDefs, tool(R"({"x":{"$ref":"defs.json#/$defs/c"},"y":{"$ref":"defs.json#/$defs/span"},"x":{}})"),
         "repeats a member"},
        {kDefs, tool(kUsesBoth, R"(["Does", 1])"), "strings only"},
        {list, tool(R"({"$ref":"defs.json#/$defs/l"})"), "input must be a schema object"},
        {kDefs, tool(kUsesBoth).replace(11, 0, R"("hint":1,)"), "unexpected member hint"},
    };
    // The unchanged catalogue has to pack first, or the refusals below would prove nothing about
    // their own change.
    auto base = pack(kDefs, tool(kUsesBoth));
    ASSERT_TRUE(base.ok) << base.error;
    for (const auto& c : cases) {
        auto packed = pack(c.defs, c.area);
        EXPECT_FALSE(packed.ok) << c.says;
        // The message is compared too, since a run that failed for another reason would also be
        // not ok.
        EXPECT_NE(packed.error.find(c.says), std::string::npos) << c.says << " / " << packed.error;
    }
}

}  // namespace
