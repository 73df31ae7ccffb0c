/*
 * Checks how file names and paths are made, decoded and recognised on the way in and out of the
 * program, mostly by tables of input and expected text. Cases that depend on what is already on
 * disk build it in a temporary folder first, because the name and placing functions look for taken
 * names there. The placing test goes one step further and changes the folder while a file is being
 * written. The last test covers the bounded list of saved paths, which is compared by path
 * components and not by text.
 */
#include "desktop/src/exchange/names.hpp"

#include <gtest/gtest.h>

#include "desktop/src/exchange/placing.hpp"
#include "desktop/src/exchange/saved.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::exchange {
namespace {

using vx::testing::slurp;
using vx::testing::spit;

// The count is of pieces, not bytes: a two-byte character repeated 300 times gives 600 bytes.
std::string repeat(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += piece;
    return text;
}

// Separators and control characters turn into one dash each, while blanks and dots at the start
// are dropped, so "../..\secret" becomes "-..-secret" with its inner dots kept. Text with nothing
// left gets the fallback name. The limit counts bytes: "x" and 100 two-byte characters make 201,
// and a cut at 200 would split the last character, so 99 are kept and the name has 199 bytes.
TEST(Names, SanitizeMakesOnePlainNameOfAnyText) {
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"a/b\\c:d.png", "a-b-c-d.png"},
        {"../..\\secret", "-..-secret"},
        {"  . .. ", "vestrolux-download"},
        {"", "vestrolux-download"},
        {"...hidden.txt", "hidden.txt"},
        {"\u00a0 clip.mp4\u3000", "clip.mp4"},
        {"tab\there", "tab-here"},
        {"del\x7f\xc2\x85x", "del--x"},  // U+007F and U+0085 are control characters
        // Bidi controls reorder what the person reads: "report\u202Egpj.exe" would show as "reportexe.jpg".
        {"report\u202Egpj.exe", "report-gpj.exe"},
        {"\u2066a\u2069\u200E\u200F\u061C\u202A\u202B\u202C\u202D\u2067\u2068b", "-a----------b"},
        {"\u202F\u2065\u2060ok", "\u2065\u2060ok"},  // the neighbours are not controls (U+202F is a blank)
        {"bad\xff.png", "bad\xef\xbf\xbd.png"},
        {repeat("a", 300), repeat("a", 200)},
        {repeat("\xc3\xa9", 300), repeat("\xc3\xa9", 100)},  // 200 bytes at most, cut between characters
        {"x" + repeat("\xc3\xa9", 100), "x" + repeat("\xc3\xa9", 99)},
    };
    for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.given), c.expected) << c.given;
}

// The two functions have to agree: one builds a hidden name from a dot, the file name, ".partial."
// and the save's id, the other recognises it. A name without an extension gets ".download" first.
TEST(Names, SavePartialNamesAreTheOnesSavesGive) {
    EXPECT_EQ(save_partial_path("/d/Clip.mp4", "save-3"), fs::path("/d/.Clip.mp4.partial.save-3"));
    EXPECT_EQ(save_partial_path("/d/README", "save-12"), fs::path("/d/.README.download.partial.save-12"));
    // The last name has nothing between its leading dot and the suffix and still counts;
    // ".partial.save-3" below is one dot short of that and does not.
    for (const auto* name : {".Clip.mp4.partial.save-3", ".README.download.partial.save-12", "..partial.save-1"})
        EXPECT_TRUE(is_save_partial_name(name)) << name;
    // Each of these lacks one part of the pattern: the leading dot, the id, its digits or a clean
    // end after them. "save-+3" is there because a number parser that takes a sign would let it
    // through.
    for (const auto* name : {"Clip.mp4.partial.save-3", ".Clip.mp4.partial", ".Clip.partial.save-",
                             ".Clip.partial.save-3x", ".partial.save-3", ".Clip.mp4.partial.save-+3", ""})
        EXPECT_FALSE(is_save_partial_name(name)) << name;
}

// An escape needs a percent sign and two hex digits; anything else stays as written, also "%+1",
// which a parser that takes signs could read as a number. A plus is not turned into a blank, and
// bytes that are not UTF-8 come out as U+FFFD.
TEST(Names, PercentDecodingTakesOnlyWholeEscapes) {
    const struct {
        std::string given;
        std::string expected;
    } cases[] = {
        {"%41%6a", "Aj"}, {"a%2Fb", "a/b"},       {"end%", "end%"},
        {"%4", "%4"},     {"%zz1", "%zz1"},       {"%+1", "%+1"},
        {"a+b", "a+b"},   {"%C3%84", "\xc3\x84"}, {"%FF", "\xef\xbf\xbd"},
    };
    for (const auto& c : cases) EXPECT_EQ(percent_decode_header(c.given), c.expected) << c.given;
    // Decoding can bring in a separator, so sanitizing has to come after it. In the other order
    // "a%2Fb" would pass unchanged and then decode to "a/b".
    EXPECT_EQ(sanitize_file_name(percent_decode_header("a%2Fb")), "a-b");
}

// Stricter than the header decoding above: a broken escape such as "%2." refuses the whole
// address, and so does "%00", since a zero byte would end the path early in C calls. The host may
// be empty or localhost, and the scheme may be in capitals.
TEST(Names, DroppedAddressesNameOnlyLocalPaths) {
    const struct {
        std::string given;
        std::optional<std::string> expected;
    } cases[] = {
        {"file:///home/me/pic.png", "/home/me/pic.png"},
        {"FILE://localhost/home/me/a%20b.png", "/home/me/a b.png"},
        {"file:///tmp/%C3%A9t%C3%A9.mp4", "/tmp/\xc3\xa9t\xc3\xa9.mp4"},
        {"file:///tmp/%FF.png", "/tmp/\xff.png"},  // the exact bytes, as picked files keep them
        {"file://elsewhere/home/me/pic.png", std::nullopt},
        {"http://localhost/pic.png", std::nullopt},
        {"file:/home/me/pic.png", std::nullopt},
        {"file:///home/me/pic.png?x=1", std::nullopt},
        {"file:///home/me/pic.png#top", std::nullopt},
        {"file:///home/me/pic%00.png", std::nullopt},
        {"file:///home/me/pic%2.png", std::nullopt},
        {"file://", std::nullopt},
    };
    for (const auto& c : cases) {
        const auto path = local_file_uri_path(c.given);
        if (!c.expected) {
            EXPECT_FALSE(path) << c.given;
            continue;
        }
        // The next check dereferences path, so an empty result has to end the test here.
        ASSERT_TRUE(path) << c.given;
        // The native form compares raw bytes, which is what lets the 0xFF case show that nothing
        // was replaced.
        EXPECT_EQ(path->native(), *c.expected) << c.given;
    }
}

// The count starts at 2 and rises until a name is free on disk, so each step creates the file just
// offered before asking again.
TEST(Names, FreeExportNameCountsBeforeTheLastDot) {
    vx::testing::TempFolder temp;
    const auto& dir = temp.path();
    EXPECT_EQ(free_export_name(dir, "clip.png"), dir / "clip.png");
    spit(dir / "clip.png", "1");
    EXPECT_EQ(free_export_name(dir, "clip.png"), dir / "clip (2).png");
    spit(dir / "clip (2).png", "2");
    EXPECT_EQ(free_export_name(dir, "clip.png"), dir / "clip (3).png");
    // The number goes before the last dot, so "archive.tar.gz" keeps only ".gz" behind it. A dot
    // in first place does not start an extension, while one at the very end does, with nothing
    // after it.
    const struct {
        std::string name;
        std::string second;
    } cases[] = {{"archive.tar.gz", "archive.tar (2).gz"},
                 {".profile", ".profile (2)"},
                 {"notes.", "notes (2)."},
                 {"README", "README (2)"}};
    for (const auto& c : cases) {
        spit(dir / c.name, "x");
        EXPECT_EQ(free_export_name(dir, c.name), dir / c.second) << c.name;
    }
    // A dangling link takes its name too.
    fs::create_symlink(dir / "nowhere", dir / "link.png");
    // An existence check that follows links would report nothing here and offer "link.png" again.
    EXPECT_EQ(free_export_name(dir, "link.png"), dir / "link (2).png");
}

// The suffix is added to the full name. A name without an extension gets "download" as one, and an
// extension that is not valid UTF-8 is replaced by it.
TEST(Names, PartialNamesKeepTheOldExtension) {
    EXPECT_EQ(export_partial_path("/d/clip.mp4"), fs::path("/d/clip.mp4.partial"));
    EXPECT_EQ(export_partial_path("/d/README"), fs::path("/d/README.download.partial"));
    EXPECT_EQ(export_partial_path("/d/.profile"), fs::path("/d/.profile.download.partial"));
    EXPECT_EQ(export_partial_path("/d/x.\xff"), fs::path("/d/x.download.partial"));
}

// The two commands have separate word lists: "screenshot" is known to both but means a different
// notice in each, "recording" is taken only by the export and "saved-recording" only by the
// download. Case counts, and digits are refused, so a kind cannot be given by number.
TEST(Names, NoticeWordsAreExactAndDifferPerCommand) {
    EXPECT_EQ(download_notice_kind("screenshot"), ExportNoticeKind::screenshot);
    EXPECT_EQ(export_notice_kind("screenshot"), ExportNoticeKind::saved_screenshot);
    EXPECT_EQ(export_notice_kind("recording"), ExportNoticeKind::saved_recording);
    EXPECT_EQ(download_notice_kind("saved-recording"), ExportNoticeKind::saved_recording);
    for (auto word : {"video", "Recording", "saved-recording", "", "1"}) EXPECT_FALSE(export_notice_kind(word)) << word;
    for (auto word : {"Video", "recording", "", "1", "0"}) EXPECT_FALSE(download_notice_kind(word)) << word;
    EXPECT_EQ(notice_title(ExportNoticeKind::saved_recording), "Recording saved");
    EXPECT_EQ(notice_title(ExportNoticeKind::screenshots), "Screenshots exported");
}

// In the first half "clip.mp4" itself is free, but its partial name belongs to someone else, so
// the whole choice moves on to "clip (2).mp4". After the rename no partial file of its own is
// left.
TEST(Placing, ATakenNameOrAStrangersPartialFileIsNeverReplaced) {
    vx::testing::TempFolder temp;
    const auto& dir = temp.path();
    spit(dir / "clip.mp4.partial", "stranger");
    auto placed = place_in_free_name(dir, "clip.mp4", bytes_filler("mine"));
    ASSERT_TRUE(placed);
    EXPECT_EQ(*placed, dir / "clip (2).mp4");
    EXPECT_EQ(slurp(dir / "clip.mp4.partial"), "stranger");
    EXPECT_EQ(slurp(*placed), "mine");
    EXPECT_FALSE(fs::exists(dir / "clip (2).mp4.partial"));

    // A name taken between the choice and the rename moves the file on to the next free name.
    auto racing = place_in_free_name(dir, "race.txt", [&](int fd) {
        spit(dir / "race.txt", "theirs");
        return bytes_filler("ours")(fd);
    });
    ASSERT_TRUE(racing);
    EXPECT_EQ(*racing, dir / "race (2).txt");
    EXPECT_EQ(slurp(dir / "race.txt"), "theirs");
    EXPECT_EQ(slurp(dir / "race (2).txt"), "ours");
}

// With room for 32 entries the 33rd pushes out f1, and f2 becomes the oldest one kept. A doubled
// slash does not change the components, but letter case does.
TEST(Saved, KeepsTheLast32AndComparesByComponents) {
    vx::testing::TempFolder temp;
    Saved saved;
    for (int i = 1; i <= 33; ++i) {
        const auto file = temp.path() / ("f" + std::to_string(i));
        spit(file, "x");
        saved.remember(file);
    }
    EXPECT_FALSE(saved.contains(temp.path() / "f1"));
    EXPECT_TRUE(saved.contains(temp.path() / "f2"));
    EXPECT_TRUE(saved.contains(fs::path(temp.path().native() + "//f33")));
    EXPECT_FALSE(saved.contains(temp.path() / "F33"));
    // A path with no file behind it is kept as given.
    saved.remember("/no/such/file");
    // std::filesystem sees an extra empty component after a trailing slash, so a match here means
    // that it is disregarded.
    EXPECT_TRUE(saved.contains("/no/such/file/"));
}

}  // namespace
}  // namespace vx::exchange
