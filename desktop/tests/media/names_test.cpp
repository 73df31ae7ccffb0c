/*
 * Checks the text rules behind media names (what is accepted, how a refused name is quoted, how
 * invalid UTF-8 is replaced, when two folder paths match) and then how a MediaDir turns a name
 * into a path. The text tests are tables of input and expected result and touch no disk. The
 * MediaDirTest cases start from two real folders, own as the current one and old as a possible
 * previous one, and change the MediaDir before resolving names through it.
 */
#include "desktop/src/media/names.hpp"

#include <sys/stat.h>

#include <fstream>

#include <gtest/gtest.h>

#include "desktop/src/media/text.hpp"
#include "desktop/tests/store/fixture.hpp"

namespace vx::media {
namespace {

TEST(MediaName, AcceptsOnlyPlainAsciiNamesUpTo200Bytes) {
    // A name may contain dots or end in one but not begin with one. The .partial ending is matched
    // in lower case and at the very end, so "x.PARTIAL" and "x.partial.mp4" pass while "x.partial"
    // is refused.
    for (std::string_view name :
         {"a", "Clip-1_x.MP4", "a..b", "ends.", "x.y.z", "0", "partial", "x.partial.mp4", "x.PARTIAL"})
        EXPECT_TRUE(is_media_name(name)) << name;
    EXPECT_TRUE(is_media_name(std::string(200, 'n')));
    EXPECT_FALSE(is_media_name(std::string(201, 'n')));
    for (std::string_view name : {"", ".", "..", ".hidden", "a/b", "a\\b", "c:x", "my clip.mp4", "caf\xc3\xa9", "../x",
                                  "a\n", "clip.mp4.partial", "x.partial"}) {
        EXPECT_FALSE(is_media_name(name)) << name;
    }
}

TEST(MediaName, TheRefusalQuotesTheNameWhole) {
    const std::string long_name(201, 'n');
    EXPECT_EQ(not_a_media_name(long_name),
              failure(FailureKind::invalid, "not a media file name: \"" + long_name + "\""));
    EXPECT_EQ(not_a_media_name("").message, "not a media file name: \"\"");
    EXPECT_EQ(not_a_media_name("../x").kind, FailureKind::invalid);
}

TEST(QuotedText, EscapesQuotesBackslashesAndControls) {
    struct Case {
        std::string_view text, quoted;
    };
    // The row with the NUL gives its length, 3, because a plain literal would end at the first
    // byte. The bytes c2 85 are one control character, U+0085, and so give one escape, whereas c3
    // a9 is printable and stays as it is.
    for (auto [text, expected] : std::initializer_list<Case>{
             {"a b", "\"a b\""},
             {"say \"hi\"\\", "\"say \\\"hi\\\"\\\\\""},
             {"t\tr\rn\n", "\"t\\tr\\rn\\n\""},
             {std::string_view("\0\x1b\x7f", 3), "\"\\u{0}\\u{1b}\\u{7f}\""},
             {"\xc2\x85", "\"\\u{85}\""},
             {"caf\xc3\xa9", "\"caf\xc3\xa9\""},
             {"bad\xff", "\"bad\xef\xbf\xbd\""},
         }) {
        EXPECT_EQ(quoted_literal(text), expected) << text;
    }
}

TEST(LossyUtf8, ReplacesEachInvalidSequence) {
    EXPECT_EQ(lossy_utf8("ok \xe2\x82\xac"), "ok \xe2\x82\xac");
    EXPECT_EQ(lossy_utf8("\xc3"), "\xef\xbf\xbd");
    // Three replacements, one for each byte: after ed a valid second byte is at most 9f, so a0
    // ends the sequence, and a0 and 80 are then stray continuation bytes.
    EXPECT_EQ(lossy_utf8("a\xed\xa0\x80z"), "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz");  // a surrogate is not UTF-8
    EXPECT_EQ(lossy_utf8("\xf0\x9f\x98\x80"), "\xf0\x9f\x98\x80");
}

TEST(SameFolder, ComparesComponentsNotText) {
    struct Case {
        std::string_view a, b;
        bool same;
    };
    // Repeated slashes, a trailing slash and inner "." steps drop out, but a leading "." counts.
    // Folding ".." by text could name another folder when the step before it is a link.
    for (auto [a, b, same] : std::initializer_list<Case>{
             {"/home/a/media", "/home/a/media/", true},
             {"/home/a/media", "//home///a/./media", true},
             {"/home/a/media", "/home/a/Media", false},
             {"/home/a/media", "/home/a/x/../media", false},  // ".." is a plain component
             {"/home/a", "home/a", false},
             {"./a", "a", false},
             {"a/./b", "a/b", true},
             {"/", "///", true},
         }) {
        EXPECT_EQ(same_folder(a, b), same) << a << " vs " << b;
    }
}

class MediaDirTest : public ::testing::Test {
protected:
    vx::testing::TempFolder temp;
    fs::path own = temp.path() / "own";
    fs::path old = temp.path() / "old";
    // Initialised from own, so it has to stay below it.
    MediaDir dir{own, own};

    MediaDirTest() {
        fs::create_directories(own);
        fs::create_directories(old);
    }
};

TEST_F(MediaDirTest, NamesJoinTheCurrentFolderWithOneSeparator) {
    EXPECT_EQ(check_media_name(dir, "a.mp4")->native(), own.native() + "/a.mp4");
    // The stored folder now ends in a slash. The native strings are compared because fs::path
    // equality goes by component and would not notice a doubled separator.
    dir.set_media_folder(own.native() + "/");
    EXPECT_EQ(check_media_name(dir, "a.mp4")->native(), own.native() + "/a.mp4");
    EXPECT_EQ(resolve_media_path(dir, ".x").error(), not_a_media_name(".x"));
}

TEST_F(MediaDirTest, ResolvingFallsBackToThePreviousFolderOnlyForFilesMissingHere) {
    EXPECT_EQ(*resolve_media_path(dir, "nowhere.mp4"), own / "nowhere.mp4");  // no previous folder
    dir.set_previous_media_folder(old);
    vx::testing::spit(own / "both.mp4", "1");
    vx::testing::spit(old / "both.mp4", "2");
    vx::testing::spit(old / "only-old.mp4", "3");
    fs::create_directories(old / "folder.mp4");
    EXPECT_EQ(*resolve_media_path(dir, "both.mp4"), own / "both.mp4");
    EXPECT_EQ(*resolve_media_path(dir, "only-old.mp4"), old / "only-old.mp4");
    // A name missing from both folders still gives a path, the one in the current folder, and not
    // an error.
    EXPECT_EQ(*resolve_media_path(dir, "nowhere.mp4"), own / "nowhere.mp4");
    EXPECT_EQ(*resolve_media_path(dir, "folder.mp4"), old / "folder.mp4");  // a folder of the name is present
    // The current folder's file cannot be examined (here: the folder is a file): it counts as absent.
    vx::testing::spit(temp.path() / "not-a-folder", "x");
    // A lookup below a regular file fails with ENOTDIR rather than ENOENT, and the search must
    // still go on to the previous folder.
    dir.set_media_folder(temp.path() / "not-a-folder");
    EXPECT_EQ(*resolve_media_path(dir, "only-old.mp4"), old / "only-old.mp4");
    // An ordinary readable folder in spite of its name; what matters is the dangling link placed
    // in it.
    fs::create_directories(own / "locked");
    dir.set_media_folder(own / "locked");
    // A link in the current folder is followed: a dangling one is absent.
    fs::create_symlink(temp.path() / "gone", own / "locked" / "both.mp4");
    EXPECT_EQ(*resolve_media_path(dir, "both.mp4"), old / "both.mp4");
}

}  // namespace
}  // namespace vx::media
