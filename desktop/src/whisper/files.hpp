#pragma once
// The speech bundle's three JSON files in their published layouts (model configuration, generation
// configuration, tokenizer), read strictly: listed keys once each, other keys skipped, a record also
// accepted as an array of its values in order. Failures are `json` with the reader's text and place.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/result/result.hpp"

namespace vx::whisper {

struct ModelConfig {
    std::uint64_t num_mel_bins = 0;
    std::uint64_t decoder_layers = 0;
    std::uint64_t decoder_attention_heads = 0;
    std::uint64_t d_model = 0;
};

struct Generation {
    std::int64_t decoder_start_token_id = 0;
    std::int64_t eos_token_id = 0;
    std::int64_t no_timestamps_token_id = 0;
    std::unordered_map<std::string, std::int64_t> task_to_id;
    std::unordered_map<std::string, std::int64_t> lang_to_id;
    std::vector<std::uint64_t> suppress_tokens;
    std::vector<std::uint64_t> begin_suppress_tokens;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> alignment_heads;  // (layer, head)
};

struct AddedToken {
    std::uint64_t id = 0;
    std::string content;
};

struct TokenizerFile {
    std::unordered_map<std::string, std::uint64_t> vocab;  // a repeated text keeps its last id
    std::vector<AddedToken> added_tokens;
};

// Token ids index a table with one entry per id up to the largest, so an id this large or larger is
// refused rather than let the table's size wrap or exhaust memory (the shipped vocabulary ends near 52,000).
inline constexpr std::uint64_t kTokenIdLimit = std::uint64_t{1} << 24;

Result<ModelConfig> read_model_config(std::string_view text);
Result<Generation> read_generation(std::string_view text);
Result<TokenizerFile> read_tokenizer_file(std::string_view text);

// Token id -> the bytes of its text: vocabulary texts decoded from the byte-level alphabet, added
// tokens as written (an added token replaces a vocabulary entry of the same id).
using TokenBytes = std::vector<std::string>;
Result<TokenBytes> read_tokenizer(std::string_view text);

}  // namespace vx::whisper
