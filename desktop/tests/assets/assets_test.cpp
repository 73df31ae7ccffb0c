/*
 * Checks the pages and other files packed into the program. PageTest fetches each page of kPages
 * through serve and looks at its head, its script and its root element; the Serve tests cover
 * lookup, fallback and content types; the Table tests compare the packed files with the folder the
 * page build wrote. serve answers an unknown path with the studio page, whereas read returns
 * nothing, so checks that a file really exists go through read.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "desktop/src/assets/assets.hpp"
#include "desktop/src/assets/table.hpp"

namespace fs = std::filesystem;
using vx::assets::serve;

namespace {

// Binary mode keeps the bytes unchanged for the comparison with packed data. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::ptrdiff_t count(const std::string& text, const std::regex& pattern) {
    return std::distance(std::sregex_iterator(text.begin(), text.end(), pattern), std::sregex_iterator());
}

// What one page must show. The entry does double duty: it is part of the script's file name and
// also names the test.
struct PageCase {
    const char* path;
    const char* title;
    const char* entry;  // the entry module's name, also its script's name under /assets/
    bool has_root;
};

// The 21 pages: title, entry module and whether the page draws into #root.
constexpr PageCase kPages[] = {
    {"/index.html", "Vestrolux Studio", "studio", true},
    {"/windows/about.html", "About Vestrolux", "about", true},
    {"/windows/agent.html", "Vestrolux", "agent", false},
    {"/windows/bubble.html", "Vestrolux — Camera", "bubble", true},
    {"/windows/camera.html", "Vestrolux — Camera only", "camera", true},
    {"/windows/countdown.html", "Vestrolux — Countdown", "countdown", true},
    {"/windows/home.html", "Vestrolux", "home", true},
    {"/windows/ink.html", "Vestrolux — Drawing", "ink", true},
    {"/windows/outline.html", "Vestrolux — Outline", "outline", true},
    {"/windows/panel.html", "Vestrolux — Recording", "panel", true},
    {"/windows/permissions.html", "Vestrolux Permissions", "permissions", true},
    {"/windows/picker.html", "Vestrolux — Window picker", "picker", true},
    {"/windows/recorder.html", "Vestrolux Recorder", "recorder", true},
    {"/windows/region.html", "Select an Area", "region", true},
    {"/windows/scroll-preview.html", "Vestrolux — Scrolling capture preview", "scrollPreview", true},
    {"/windows/scroll.html", "Vestrolux — Scrolling capture", "scroll", true},
    {"/windows/settings.html", "Settings", "settings", true},
    {"/windows/teleprompter.html", "Vestrolux — Teleprompter", "teleprompter", true},
    {"/windows/tray.html", "Vestrolux — Capture", "tray", true},
    {"/windows/update.html", "Software Update", "update", true},
    {"/windows/worker.html", "Vestrolux", "worker", false},
};

// GoogleTest finds this overload through the type's namespace and prints the path instead of the
// struct's raw bytes.
void PrintTo(const PageCase& page, std::ostream* out) { *out << page.path; }

class PageTest : public testing::TestWithParam<PageCase> {};

TEST_P(PageTest, IsServedWithItsTitleOneModuleScriptAndRoot) {
    const auto& page = GetParam();
    const auto served = serve(page.path);
    const std::string& html = served.body;
    EXPECT_TRUE(served.is_html);
    EXPECT_EQ(served.content_type, "text/html; charset=utf-8");
    EXPECT_TRUE(html.starts_with("<!doctype html>")) << html;
    EXPECT_NE(html.find("<html lang=\"en\""), std::string::npos);
    EXPECT_NE(html.find("<meta charset=\"UTF-8\""), std::string::npos);
    EXPECT_NE(html.find(std::string("<title>") + page.title + "</title>"), std::string::npos) << html;
    EXPECT_EQ(count(html, std::regex("<title>")), 1);

    // Exactly one script: the entry module, loaded anonymously from the program's own origin.
    EXPECT_EQ(count(html, std::regex("<script")), 1) << html;
    // Matches the whole tag, including the order of its attributes, and captures the script's
    // path. For the studio that could be `/assets/studio-AbCd_123.js`: the entry, a dash, eight
    // characters and the extension.
    const std::regex entry_script("<script type=\"module\" crossorigin src=\"(/assets/" + std::string(page.entry) +
                                  "-[A-Za-z0-9_-]{8}\\.js)\"></script>");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(html, match, entry_script)) << html;
    // The captured path must name a packed file. serve would not show a missing one, since it
    // would answer with the studio page.
    EXPECT_TRUE(vx::assets::read(match[1].str()).has_value()) << match[1];
    // Pages carry no inline styles, neither as a block nor as an attribute. The leading space in
    // the second search keeps names that merely end in style, such as `data-style=`, from
    // matching.
    EXPECT_EQ(html.find("<style"), std::string::npos);
    EXPECT_EQ(html.find(" style="), std::string::npos);

    // Pages without a root, agent and worker, must contain the words `never shown` instead.
    EXPECT_EQ(count(html, std::regex("id=\"root\"")), page.has_root ? 1 : 0) << html;
    if (!page.has_root) {
        EXPECT_NE(html.find("never shown"), std::string::npos);
    }
    // Compared as two booleans, so it fails both when the studio lacks the viewport tag and when
    // another page has it.
    const bool is_studio = std::string_view(page.path) == "/index.html";
    EXPECT_EQ(html.find("name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"") != std::string::npos,
              is_studio);
}

// Named by entry because a path's slashes and dots are not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(EveryPage, PageTest, testing::ValuesIn(kPages),
                         [](const testing::TestParamInfo<PageCase>& page) { return std::string(page.param.entry); });

TEST(Serve, FindsPagesByPathAndFallsBackToTheStudio) {
    const std::string studio = serve("/index.html").body;
    const std::string region = serve("/windows/region.html").body;
    // If the two pages were equal, the cases below could not tell a found page from the fallback.
    ASSERT_NE(studio, region);
    struct Case {
        const char* path;
        // A reference to one of the two strings above, which outlive the table; no page is copied
        // per case.
        const std::string& expected;
    };
    // Query and fragment are cut off before the lookup, but the path is otherwise taken as
    // written: `..` is not resolved, so even a path that would lead back to the region page gets
    // the studio.
    const Case cases[] = {
        {"/windows/region.html?display=2&mode=area", region},  // the query is the page's business
        {"/windows/region.html#top", region},
        {"/", studio},                  // the folder's index.html
        {"", studio},
        {"/windows/", studio},          // no index.html there: the studio
        {"/windows/nothing.html", studio},
        {"/assets/missing-00000000.js", studio},
        {"/WINDOWS/REGION.HTML", studio},  // paths are compared exactly
        {"/windows/../windows/region.html", studio},
    };
    for (const auto& c : cases) EXPECT_EQ(serve(c.path).body, c.expected) << c.path;
}

TEST(Serve, ChoosesTheContentTypeByExtension) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The type depends on the path's text alone, so these files need not exist. In
    // `/assets.d/noextension` the dot belongs to the folder and does not count as an extension.
    const Case cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/studio-12345678.js", "text/javascript; charset=utf-8"},
        {"/assets/index-12345678.css", "text/css; charset=utf-8"},
        {"/assets/wallpaper-12345678.webp", "image/webp"},
        {"/icon.png", "image/png"},
        {"/assets/inter-latin-400-normal-12345678.woff", "font/woff"},
        {"/assets/inter-latin-400-normal-12345678.woff2", "font/woff2"},
        {"/assets/unknown.bin", "application/octet-stream"},
        {"/assets.d/noextension", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(vx::assets::content_type_for(c.path), c.type) << c.path;
    EXPECT_EQ(serve("/icon.png").content_type, "image/png");
    EXPECT_FALSE(serve("/icon.png").is_html);
}

// The table holds exactly the files the page build produced, and each decompresses to its bytes.
TEST(Table, HoldsEveryBuiltFileByteForByte) {
    const fs::path pages = VX_PAGES_DIR;
    std::set<std::string> built;
    for (const auto& entry : fs::recursive_directory_iterator(pages)) {
        if (!entry.is_regular_file()) continue;
        // Table paths are relative to the build folder, with a leading slash and forward slashes:
        // windows/home.html there is `/windows/home.html` here.
        const std::string path = "/" + entry.path().lexically_relative(pages).generic_string();
        built.insert(path);
        const auto packed = vx::assets::read(path);
        ASSERT_TRUE(packed.has_value()) << path;
        // A plain equality inside EXPECT_TRUE, so that a mismatch prints the path and not the
        // contents of two whole files.
        EXPECT_TRUE(*packed == read_file(entry.path())) << path << " differs from the built file";
    }
    std::set<std::string> packed;
    for (const auto& asset : vx::assets::packed_assets()) packed.insert(std::string(asset.path));
    // The loop above finds built files missing from the table; this comparison also finds packed
    // files that the build did not produce.
    EXPECT_EQ(packed, built);
    // Checked on the table itself, because the std::set used above sorts its entries and would
    // hide a wrong order.
    EXPECT_TRUE(std::ranges::is_sorted(vx::assets::packed_assets(), {}, &vx::assets::PackedAsset::path));
    EXPECT_FALSE(vx::assets::read("/nothing").has_value());
}

TEST(Table, HasTheIconAndOneHashPerDistinctScriptModule) {
    const auto icon = vx::assets::read("/icon.png");
    ASSERT_TRUE(icon.has_value());
    // The eight-byte signature that opens every PNG file.
    EXPECT_EQ(icon->substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: width and height as big-endian 32-bit numbers.
    EXPECT_EQ(icon->substr(16, 8), std::string("\0\0\x02\0\0\0\x02\0", 8));

    // Collects the contents and not the paths, so two script files with the same bytes count once,
    // just as they share one hash.
    std::set<std::string> scripts;
    for (const auto& asset : vx::assets::packed_assets())
        if (asset.path.ends_with(".js")) scripts.insert(*vx::assets::read(asset.path));
    const auto hashes = vx::assets::script_hashes();
    EXPECT_EQ(hashes.size(), scripts.size());
    // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one `=`. The single
    // quotes belong to the form a content security policy expects.
    const std::regex source("'sha256-[A-Za-z0-9+/]{43}='");
    for (const auto hash : hashes) EXPECT_TRUE(std::regex_match(std::string(hash), source)) << hash;
    // Putting the hashes in a set drops duplicates, so equal sizes mean that none is listed twice.
    EXPECT_EQ(std::set<std::string_view>(hashes.begin(), hashes.end()).size(), hashes.size());

    // 32 by 32 pixels of four bytes each, 4096 bytes in all.
    EXPECT_EQ(vx::assets::window_icon_rgba().size(), 32u * 32u * 4u);
}

}  // namespace
