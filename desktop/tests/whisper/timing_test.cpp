#include "desktop/src/whisper/timing.hpp"

#include <gtest/gtest.h>

namespace vx::whisper {
namespace {

TEST(AlignTokenTimes, OneTokenGivesTwoRowsAndTwoJumps) {
    // Row 0 attends frame 0, row 1 frames 1 and 2 (three columns: no median filter).
    const std::vector<std::vector<float>> heads = {{1, 0, 0, 0, 1, 1}};
    EXPECT_EQ(align_token_times(heads, 2, 3), (std::vector<double>{0.0, 0.02}));
}

TEST(AlignTokenTimes, EqualCostsPreferLeft) {
    const std::vector<std::vector<float>> heads = {std::vector<float>(6, 0.5F)};
    EXPECT_EQ(align_token_times(heads, 2, 3), (std::vector<double>{0.0, 0.0}));
}

TEST(AlignTokenTimes, MedianFilterAndSeveralHeads) {
    // Two heads agreeing: row 0 on the first 10 frames, row 1 on the last 10.
    std::vector<float> head(std::size_t{2} * 20, 0.0F);
    for (std::size_t j = 0; j < 10; ++j) head[j] = 1.0F;
    for (std::size_t j = 10; j < 20; ++j) head[20 + j] = 1.0F;
    const std::vector<std::vector<float>> heads = {head, head};
    EXPECT_EQ(align_token_times(heads, 2, 20), (std::vector<double>{0.0, 0.2}));
    // Four columns: the mirrored reads stay inside the row.
    const std::vector<std::vector<float>> narrow = {{1, 1, 0, 0, 0, 0, 1, 1}};
    EXPECT_EQ(align_token_times(narrow, 2, 4).size(), 2u);
}

TEST(AlignTokenTimes, NothingWithoutHeadsOrColumns) {
    EXPECT_TRUE(align_token_times({}, 2, 3).empty());
    const std::vector<std::vector<float>> heads = {{}};
    EXPECT_TRUE(align_token_times(heads, 2, 0).empty());
}

// Token i has the text texts[i].
TokenBytes table_of(std::initializer_list<std::string> texts) { return TokenBytes(texts); }

std::vector<std::int64_t> ids(std::size_t count) {
    std::vector<std::int64_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::int64_t>(i);
    return out;
}

TEST(TimedWords, MarksJoinTheirWordsWithoutAddingTime) {
    const auto table = table_of({"Hello", ",", " world", "."});
    const double jumps[] = {0.0, 0.4, 0.5, 0.9, 1.0};
    const auto words = timed_words(ids(4), table, jumps, "en");
    const std::vector<TimedWord> expected = {{0.0, 0.4, "Hello,"}, {0.5, 0.4, "world."}};
    EXPECT_EQ(words, expected);
}

TEST(TimedWords, OpeningMarkJoinsTheNextWordWithBothSpaces) {
    const auto table = table_of({" say", " (", " hi", ")"});
    const double jumps[] = {0.0, 0.3, 0.4, 0.7, 0.8};
    const auto words = timed_words(ids(4), table, jumps, "en");
    ASSERT_EQ(words.size(), 2u);
    EXPECT_EQ(words[0].text, "say");
    EXPECT_EQ(words[1].text, "( hi)");
    EXPECT_DOUBLE_EQ(words[1].start, 0.4);
}

TEST(TimedWords, SplitCharactersAndLanguagesWithoutSpaces) {
    // "日本" split over three tokens: one subword counting all three.
    const auto table = table_of({"\xe6\x97", "\xa5", "\xe6\x9c\xac", "x", "\xff"});
    const double jumps[] = {0.0, 0.1, 0.2, 0.3, 0.4};
    const std::vector<std::int64_t> tokens = {0, 1, 2, 3};
    const auto ja = timed_words(tokens, table, jumps, "ja");
    ASSERT_EQ(ja.size(), 3u);
    EXPECT_EQ(ja[0].text, "\xe6\x97\xa5");
    EXPECT_DOUBLE_EQ(ja[0].duration, 0.2);  // two tokens
    EXPECT_EQ(ja[1].text, "\xe6\x9c\xac");
    // Only the exact codes: "JA" joins subwords that do not start with a space.
    const auto upper = timed_words(tokens, table, jumps, "JA");
    ASSERT_EQ(upper.size(), 1u);
    EXPECT_EQ(upper[0].text, "\xe6\x97\xa5\xe6\x9c\xac" "x");
    // A character never completed ends as U+FFFD; ids outside the table add nothing.
    const std::vector<std::int64_t> cut = {3, 4, -1, 99};
    const auto broken = timed_words(cut, table, jumps, "en");
    ASSERT_EQ(broken.size(), 1u);
    EXPECT_EQ(broken[0].text, "x\xef\xbf\xbd");
}

TEST(TimedWords, ZeroDurationsAreLeftAlone) {
    const auto table = table_of({" a", " b"});
    const double jumps[] = {2.0, 2.0, 2.0};
    const std::vector<TimedWord> expected = {{2.0, 0.0, "a"}, {2.0, 0.0, "b"}};
    EXPECT_EQ(timed_words(ids(2), table, jumps, "en"), expected);
}

TEST(TimedWords, ALongFirstWordIsCutToTwiceTheMedian) {
    // Lengths 3, 0.3 and 0.3: median 0.3, longest plausible 0.6; the marks then join "Hi".
    const auto table = table_of({"Hi", ".", "."});
    const double jumps[] = {0.0, 3.0, 3.3, 3.6};
    const auto words = timed_words(ids(3), table, jumps, "en");
    ASSERT_EQ(words.size(), 1u);
    EXPECT_EQ(words[0].text, "Hi..");
    EXPECT_DOUBLE_EQ(words[0].start, 2.4);
    EXPECT_NEAR(words[0].duration, 0.6, 1e-12);
}

TEST(TimedWords, LongWordsAtSentenceMarksAreClipped) {
    // Lengths 0.2, 0.2, 2 and 2: median 1.1, longest plausible 1.4. "!" is cut to end 1.4 after its
    // start; the long word after it starts 1.4 before its end; then "!" joins "b" without adding time.
    const auto table = table_of({" a", " b", "!", " c"});
    const double jumps[] = {0.0, 0.2, 0.4, 2.4, 4.4};
    const auto words = timed_words(ids(4), table, jumps, "en");
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1].text, "b!");
    EXPECT_DOUBLE_EQ(words[1].duration, 0.2);
    EXPECT_EQ(words[2].text, "c");
    EXPECT_NEAR(words[2].start, 3.0, 1e-12);
    EXPECT_NEAR(words[2].duration, 1.4, 1e-12);
}

}  // namespace
}  // namespace vx::whisper
