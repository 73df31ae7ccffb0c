#pragma once
// Word times from the decoder's cross-attention: dynamic time warping of the alignment heads' attention
// gives one time per decoded position; tokens are grouped into words, which get their times from it
// and are corrected where a word looks implausibly long.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/src/whisper/files.hpp"

namespace vx::whisper {

// Each head matrix holds `rows` x `columns` floats, row-major. Answers seconds from the window start.
std::vector<double> align_token_times(std::span<const std::vector<float>> heads, std::size_t rows, std::size_t columns);

struct TimedWord {
    double start = 0;     // seconds from the window start
    double duration = 0;  // never negative
    std::string text;     // trimmed

    friend bool operator==(const TimedWord&, const TimedWord&) = default;
};

std::vector<TimedWord> timed_words(std::span<const std::int64_t> tokens, const TokenBytes& table,
                                   std::span<const double> jumps, std::string_view language);

// The text without surrounding white space.
std::string_view trimmed(std::string_view text);

}  // namespace vx::whisper
