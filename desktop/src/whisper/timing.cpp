/*
 * Turns attention matrices and token ids into timed words in two stages. align_token_times cleans
 * and sums the matrices, finds the cheapest monotonic path through them and reports when the path
 * first reaches each row. timed_words joins tokens into words and walks those times by token
 * count, so both stages must describe the same token sequence. The corrections after that depend
 * on their order: sentence marks are clipped while they are still separate words, marks are then
 * merged into their neighbours, and the first word is corrected last.
 */
#include "desktop/src/whisper/timing.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <limits>
#include <optional>

#include "common/text/text.hpp"

namespace vx::whisper {
namespace {

// These sets are searched as sequences, so the order of their characters matters: "()" is found in
// this one, ")(" is not.
constexpr std::string_view kPunctuation = "!\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~";
constexpr std::string_view kSentenceMarks = ".\u3002!\uff01?\uff1f";
constexpr std::string_view kOpeningMarks = "\"'\u201c\u00bf([{-";
constexpr std::string_view kClosingMarks = "\"'.\u3002,\uff0c!\uff01?\uff1f:\uff1a\u201d)]}\u3001";
constexpr std::string_view kUnspacedLanguages[] = {"zh", "ja", "th", "lo", "my", "yue"};

// A text is in a set when it is a contiguous part of the set's sequence (the empty text always is).
bool in_set(std::string_view text, std::string_view set) { return set.find(text) != std::string_view::npos; }

// Each column scaled to zero mean and unit deviation.
void normalise_columns(std::vector<float>& matrix, std::size_t rows, std::size_t columns) {
    const auto count = static_cast<float>(rows);
    for (std::size_t j = 0; j < columns; ++j) {
        float sum = 0.0F;
        for (std::size_t i = 0; i < rows; ++i) sum += matrix[i * columns + j];
        const float mean = sum / count;
        float squares = 0.0F;
        for (std::size_t i = 0; i < rows; ++i) {
            const float away = matrix[i * columns + j] - mean;
            squares += away * away;
        }
        float deviation = std::sqrt(squares / count);
        // Keeps a constant column from dividing by zero. The negated comparison also catches a
        // deviation that is not a number.
        if (!(deviation >= 1e-8F)) deviation = 1e-8F;
        for (std::size_t i = 0; i < rows; ++i) matrix[i * columns + j] = (matrix[i * columns + j] - mean) / deviation;
    }
}

// Running median of width 7 along each row, reflecting at the ends.
void median_filter_rows(std::vector<float>& matrix, std::size_t rows, std::size_t columns) {
    const auto last = static_cast<std::int64_t>(columns) - 1;
    std::vector<float> row(columns);
    float window[7];
    // A total order that also ranks NaN; with plain `<`, a NaN would break the ordering
    // nth_element requires.
    const auto total_less = [](float a, float b) { return std::strong_order(a, b) < 0; };
    for (std::size_t i = 0; i < rows; ++i) {
        // The medians overwrite the matrix, so the windows read from a copy of the unfiltered row.
        std::copy_n(matrix.begin() + static_cast<std::ptrdiff_t>(i * columns), columns, row.begin());
        for (std::int64_t v = 0; v <= last; ++v) {
            for (std::int64_t d = -3; d <= 3; ++d) {
                std::int64_t k = v + d;
                // Reflects without repeating the end value: index -1 reads 1, and last + 1 reads
                // last - 1. One reflection per side is enough only when the row has more than 3
                // columns, which the caller checks.
                if (k < 0) k = -k;
                if (k > last) k = 2 * last - k;
                window[d + 3] = row[static_cast<std::size_t>(k)];
            }
            std::nth_element(window, window + 3, window + 7, total_less);
            matrix[i * columns + static_cast<std::size_t>(v)] = window[3];
        }
    }
}

struct Word {
    std::string text;
    std::size_t tokens = 0;
    double start = 0;
    double end = 0;
};

struct Subword {
    std::string text;
    std::size_t tokens = 0;
};

// Joins token bytes into pieces of valid UTF-8. An id outside the table adds no bytes but is still
// counted, so the counts add up to the number of ids; place_words needs that to stay in step with
// the times.
std::vector<Subword> subwords(std::span<const std::int64_t> tokens, const TokenBytes& table) {
    std::vector<Subword> out;
    std::string buffer;
    std::size_t count = 0;
    for (const auto id : tokens) {
        if (id >= 0 && static_cast<std::uint64_t>(id) < table.size()) buffer += table[static_cast<std::size_t>(id)];
        ++count;
        // A character split over tokens waits until its last byte has arrived.
        if (text::is_utf8(buffer)) {
            out.push_back({std::move(buffer), count});
            buffer.clear();
            count = 0;
        }
    }
    if (count != 0) out.push_back({text::utf8_or_replacement(buffer), count});
    return out;
}

// A piece starts a new word when it begins with a space or is punctuation; other pieces extend the
// word before. In the unspaced languages every piece is its own word.
std::vector<Word> group_words(std::vector<Subword> parts, std::string_view language) {
    const bool unspaced = std::ranges::find(kUnspacedLanguages, language) != std::end(kUnspacedLanguages);
    std::vector<Word> words;
    for (auto& part : parts) {
        const bool starts = unspaced || part.text.empty() || part.text.front() == ' ' ||
                            in_set(trimmed(part.text), kPunctuation) || words.empty();
        if (starts) {
            words.push_back({std::move(part.text), part.tokens, 0, 0});
        } else {
            words.back().text += part.text;
            words.back().tokens += part.tokens;
        }
    }
    return words;
}

// Each word ends where the next one starts. With jumps {0, 0.2, 0.5}, a word of 2 tokens runs from
// 0 to 0.5; a following word of 1 token starts at 0.5 and, being past the end of the list, also
// ends there. Without jumps all times are 0.
void place_words(std::vector<Word>& words, std::span<const double> jumps) {
    const double last = jumps.empty() ? 0.0 : jumps.back();
    const auto at = [&](std::size_t cursor) { return cursor < jumps.size() ? jumps[cursor] : last; };
    std::size_t cursor = 0;
    for (auto& word : words) {
        word.start = at(cursor);
        cursor += word.tokens;
        word.end = at(cursor);
    }
}

// Twice the median word length, at most 1.4 s; nothing when no word has a length.
std::optional<double> longest_plausible(const std::vector<Word>& words) {
    std::vector<double> lengths;
    for (const auto& word : words)
        if (word.end - word.start > 0) lengths.push_back(word.end - word.start);
    if (lengths.empty()) return std::nullopt;
    std::ranges::sort(lengths);
    // Words without length were left out above, so they cannot pull the median down. Lengths 0.2,
    // 0.3, 0.4 and 0.9 have the median 0.35 and give 0.7.
    const std::size_t middle = lengths.size() / 2;
    const double median = lengths.size() % 2 ? lengths[middle] : (lengths[middle - 1] + lengths[middle]) / 2;
    return 2 * std::min(median, 0.7);
}

// Assumes the excess time is the pause after a sentence: a mark keeps its start, a word after a
// mark keeps its end. With `longest` 0.6, a span of 2.0 to 5.0 becomes 2.0 to 2.6 for the mark, or
// 4.4 to 5.0 for the word after it. The first word is left to correct_first_word.
void clip_at_sentence_marks(std::vector<Word>& words, double longest) {
    for (std::size_t i = 1; i < words.size(); ++i) {
        auto& word = words[i];
        if (!(word.end - word.start > longest)) continue;
        if (in_set(word.text, kSentenceMarks)) word.end = word.start + longest;
        else if (in_set(words[i - 1].text, kSentenceMarks)) word.start = word.end - longest;
    }
}

// Moves text and token counts but not times, so a merged word keeps its own start and end. Emptied
// words stay in place until the end, which keeps the indices valid during both passes.
void merge_marks(std::vector<Word>& words) {
    if (words.size() >= 2) {
        // Opening marks join the word after them.
        std::size_t j = words.size() - 1;
        for (std::size_t i = words.size() - 1; i-- > 0;) {
            auto& word = words[i];
            // The leading space tells an opening quote from a closing one, as both sets hold the
            // same straight quotes; the closing test below compares the untrimmed text.
            if (!word.text.empty() && word.text.front() == ' ' && in_set(trimmed(word.text), kOpeningMarks)) {
                words[j].text = word.text + words[j].text;
                words[j].tokens += word.tokens;
                word.text.clear();
                word.tokens = 0;
            } else {
                // `j` moves only past words that were not merged, so several opening marks in a
                // row all reach the same word.
                j = i;
            }
        }
        // Closing marks join the word before them.
        std::size_t i = 0;
        for (j = 1; j < words.size(); ++j) {
            // A word ending in a space takes no mark after it.
            const bool open_end = words[i].text.empty() || words[i].text.back() != ' ';
            if (open_end && !words[j].text.empty() && in_set(words[j].text, kClosingMarks)) {
                words[i].text += words[j].text;
                words[i].tokens += words[j].tokens;
                words[j].text.clear();
                words[j].tokens = 0;
            } else {
                i = j;
            }
        }
    }
    std::erase_if(words, [](const Word& word) { return trimmed(word.text).empty(); });
}

// A first word that seems to start long before it is spoken starts at most `longest` before its end.
void correct_first_word(std::vector<Word>& words, double longest) {
    if (words.empty()) return;
    auto& first = words[0];
    if (words.size() == 1) {
        if (first.end > 2 * longest && first.end - first.start > longest)
            first.start = std::max(first.end - longest, 0.0);
        return;
    }
    auto& second = words[1];
    if (first.end > 2 * longest && (first.end - first.start > longest || second.end - first.start > 2 * longest)) {
        // When the second word is too long as well, the boundary moves late into it. With
        // `longest` 0.5, words at 0 to 3 and 3 to 5 get the boundary 4.5 and become 4.0 to 4.5 and
        // 4.5 to 5.
        if (second.end - second.start > longest) {
            const double boundary = std::max(second.end / 2, second.end - longest);
            first.end = boundary;
            second.start = boundary;
        }
        first.start = std::max(first.end - longest, 0.0);
    }
}

}  // namespace

// Strips ASCII white space only. The result views the caller's text and must not outlive it; text
// of white space alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    constexpr std::string_view space = " \t\n\v\f\r";
    const auto first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

// Each head must hold at least rows * columns values, as that many are copied. Empty input gives
// no times, which place_words reads as zero.
std::vector<double> align_token_times(std::span<const std::vector<float>> heads, std::size_t rows,
                                      std::size_t columns) {
    if (heads.empty() || columns == 0 || rows == 0) return {};
    std::vector<float> sum(rows * columns, 0.0F);
    for (const auto& head : heads) {
        std::vector<float> matrix(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(rows * columns));
        normalise_columns(matrix, rows, columns);
        if (columns > 3) median_filter_rows(matrix, rows, columns);
        for (std::size_t k = 0; k < matrix.size(); ++k) sum[k] += matrix[k];
    }
    const auto count = static_cast<float>(heads.size());

    enum Mark : std::uint8_t { diagonal, up, left };
    const std::size_t width = columns + 1;
    // The table has an extra row and column in front, infinite except for the corner, so that a
    // path of finite cost must begin at the first row and column.
    std::vector<float> cost((rows + 1) * width, std::numeric_limits<float>::infinity());
    std::vector<Mark> marks((rows + 1) * width, left);
    // With the top row marked left and the first column marked up, the walk back cannot step
    // outside the table and always ends at the corner.
    for (std::size_t i = 1; i <= rows; ++i) marks[i * width] = up;
    cost[0] = 0.0F;
    for (std::size_t j = 1; j <= columns; ++j) {
        for (std::size_t i = 1; i <= rows; ++i) {
            const float a = cost[(i - 1) * width + j - 1];
            const float b = cost[(i - 1) * width + j];
            const float d = cost[i * width + j - 1];
            float taken = d;
            Mark mark = left;
            // Diagonal or up is taken only when strictly cheaper than both other moves; otherwise
            // the path goes left and stays on the same row.
            if (a < b && a < d) {
                taken = a;
                mark = diagonal;
            } else if (b < a && b < d) {
                taken = b;
                mark = up;
            }
            // Strong attention has to be cheap, so the mean over the heads is negated.
            cost[i * width + j] = -(sum[(i - 1) * columns + j - 1] / count) + taken;
            marks[i * width + j] = mark;
        }
    }

    std::vector<std::pair<std::int64_t, std::int64_t>> path;
    std::size_t i = rows;
    std::size_t j = columns;
    while (i > 0 || j > 0) {
        path.emplace_back(static_cast<std::int64_t>(i) - 1, static_cast<std::int64_t>(j) - 1);
        switch (marks[i * width + j]) {
            case diagonal: --i, --j; break;
            case up: --i; break;
            case left: --j; break;
        }
    }
    std::ranges::reverse(path);
    std::vector<double> jumps;
    // Keeps the first column reached in each row, at 50 columns per second. The path (0,0), (0,1),
    // (1,2) gives the times 0 and 0.04.
    for (std::size_t k = 0; k < path.size(); ++k)
        if (k == 0 || path[k].first != path[k - 1].first) jumps.push_back(static_cast<double>(path[k].second) / 50.0);
    return jumps;
}

std::vector<TimedWord> timed_words(std::span<const std::int64_t> tokens, const TokenBytes& table,
                                   std::span<const double> jumps, std::string_view language) {
    auto words = group_words(subwords(tokens, table), language);
    place_words(words, jumps);
    // Measured once, before any clipping, so that both corrections use the same limit; without a
    // limit both are skipped.
    const auto longest = longest_plausible(words);
    if (longest) clip_at_sentence_marks(words, *longest);
    merge_marks(words);
    // Comes after merging because an opening mark at the front would otherwise count as the first
    // word.
    if (longest) correct_first_word(words, *longest);
    std::vector<TimedWord> out;
    out.reserve(words.size());
    for (const auto& word : words)
        out.push_back({word.start, std::max(word.end - word.start, 0.0), std::string(trimmed(word.text))});
    return out;
}

}  // namespace vx::whisper
