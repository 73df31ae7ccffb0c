/*
 * Feeds JSON texts to the readers of the model configuration, the generation settings and the
 * tokenizer, and checks the values or the exact failure wording. The two settings readers take an
 * object or an array of the fields in order, while the tokenizer reader builds a table of token
 * bytes indexed by id. Refused texts go through failure_of, so each table of cases can compare
 * kind and message the same way. All input is written in the tests, so no model files are needed.
 */
#include "desktop/src/whisper/files.hpp"

#include <gtest/gtest.h>

namespace vx::whisper {
namespace {

// error() may be called only on a failed result, so a text that was wrongly accepted gives a
// default CommandFailure here. The comparison of its message then fails the test in the ordinary
// way.
template <class T>
CommandFailure failure_of(const Result<T>& result) {
    return result ? CommandFailure{} : result.error();
}

// bos_token_id, is_multilingual and max_length are not among the fields checked below; they stand
// for the other keys that the reader has to pass over.
constexpr std::string_view kGeneration = R"({
  "alignment_heads": [[3, 1], [4, 2]],
  "begin_suppress_tokens": [220, 50257],
  "bos_token_id": 50257,
  "decoder_start_token_id": 50258,
  "eos_token_id": 50257,
  "is_multilingual": true,
  "lang_to_id": {"<|en|>": 50259, "<|de|>": 50261},
  "max_length": 448,
  "no_timestamps_token_id": 50363,
  "suppress_tokens": [1, 2, 7],
  "task_to_id": {"transcribe": 50359, "translate": 50358}
})";

TEST(ModelFiles, PublishedLayoutsReadWithTheirOtherKeys) {
    // Unknown keys are skipped whatever they hold, including nested objects, arrays and null.
    const auto config = read_model_config(R"({"architectures": ["WhisperForConditionalGeneration"],
        "d_model": 512, "decoder_attention_heads": 8, "decoder_layers": 6, "num_mel_bins": 80, "dropout": 0.0,
        "torch_dtype": "float32", "nested": {"a": [1, {"b": null}]}})");
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(config->num_mel_bins, 80u);
    EXPECT_EQ(config->decoder_layers, 6u);
    EXPECT_EQ(config->decoder_attention_heads, 8u);
    EXPECT_EQ(config->d_model, 512u);

    const auto generation = read_generation(kGeneration);
    ASSERT_TRUE(generation) << generation.error().message;
    EXPECT_EQ(generation->decoder_start_token_id, 50258);
    EXPECT_EQ(generation->eos_token_id, 50257);
    EXPECT_EQ(generation->no_timestamps_token_id, 50363);
    EXPECT_EQ(generation->lang_to_id.at("<|de|>"), 50261);
    EXPECT_EQ(generation->task_to_id.at("transcribe"), 50359);
    EXPECT_EQ(generation->suppress_tokens, (std::vector<std::uint64_t>{1, 2, 7}));
    EXPECT_EQ(generation->begin_suppress_tokens, (std::vector<std::uint64_t>{220, 50257}));
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> heads = {{3, 1}, {4, 2}};
    EXPECT_EQ(generation->alignment_heads, heads);
}

TEST(ModelFiles, ArrayFormsAndDefaults) {
    // In the array form the place alone names the field: bands, layers, attention heads, then
    // d_model.
    const auto config = read_model_config("[80, 6, 8, 512]");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->d_model, 512u);
    // The eight places are three token ids, the tasks, the languages, suppress_tokens,
    // begin_suppress_tokens and the alignment heads.
    const auto generation = read_generation(R"([1, 2, 3, {"transcribe": 4}, {}, [], [], [[0, 0]]])");
    ASSERT_TRUE(generation) << generation.error().message;
    // Leaving out the tail is an error in the array form, even though begin_suppress_tokens may be
    // missing from an object.
    const auto short_form = read_generation(R"([1, 2, 3, {"transcribe": 4}, {}, []])");
    ASSERT_FALSE(short_form);
    EXPECT_EQ(short_form.error().message,
              "invalid length 6, expected struct Generation with 8 elements at line 1 column 1");
    // The object form may omit begin_suppress_tokens, which then reads as empty. Token ids are
    // signed, so -1 is accepted here, while the entries of suppress_tokens must not be negative.
    const auto without_begin = read_generation(R"({"decoder_start_token_id": -1, "eos_token_id": 2,
        "no_timestamps_token_id": 3, "task_to_id": {}, "lang_to_id": {"<|en|>": 1, "<|en|>": 9},
        "suppress_tokens": [], "alignment_heads": []})");
    ASSERT_TRUE(without_begin) << without_begin.error().message;
    EXPECT_TRUE(without_begin->begin_suppress_tokens.empty());
    EXPECT_EQ(without_begin->decoder_start_token_id, -1);
    EXPECT_EQ(without_begin->lang_to_id.at("<|en|>"), 9);  // a repeated key keeps its last value
}

// One text to refuse, with the part of the message that must appear; the name is printed when a
// case fails.
struct Refusal {
    const char* name;
    std::string_view text;
    bool generation;  // else a model configuration
    std::string_view message;
};

// A repeated field of the settings is refused, unlike a repeated key inside lang_to_id, and whole
// numbers have to be written without a fraction, so 512.0 does not pass for 512.
TEST(ModelFiles, RefusalsAreJsonFailuresWithTheReadersText) {
    const Refusal cases[] = {
        {"no alignment heads", R"({"decoder_start_token_id": 1, "eos_token_id": 2, "no_timestamps_token_id": 3,
            "task_to_id": {}, "lang_to_id": {}, "suppress_tokens": []})",
         true, "missing field `alignment_heads`"},
        {"a head of three numbers", R"([1, 2, 3, {}, {}, [], [], [[0, 1], [1, 2, 3]]])", true,
         "invalid length 3, expected a tuple of size 2"},
        {"a head of one number", R"([1, 2, 3, {}, {}, [], [], [[0]]])", true,
         "invalid length 1, expected a tuple of size 2"},
        {"-1 in suppress_tokens", R"([1, 2, 3, {}, {}, [-1], [], []])", true,
         "invalid value: integer `-1`, expected usize"},
        {"a fractional token id", R"([1.5, 2, 3, {}, {}, [], [], []])", true,
         "invalid type: floating point `1.5`, expected i64"},
        {"a doubled key", R"({"num_mel_bins": 80, "num_mel_bins": 80})", false, "duplicate field `num_mel_bins`"},
        {"d_model 512.0", R"({"num_mel_bins": 80, "decoder_layers": 6, "decoder_attention_heads": 8,
            "d_model": 512.0})",
         false, "invalid type: floating point `512.0`, expected usize"},
        {"a longer array", "[80, 6, 8, 512, 1]", false,
         "invalid length 5, expected struct ModelConfig with 4 elements"},
        {"trailing text", "[80, 6, 8, 512] x", false, "trailing characters"},
        {"a string", R"("config")", false, "invalid type: string \"config\", expected struct ModelConfig"},
    };
    for (const auto& [name, text, generation, message] : cases) {
        const auto failure = generation ? failure_of(read_generation(text)) : failure_of(read_model_config(text));
        EXPECT_EQ(failure.kind, FailureKind::json) << name;
        // Only a part of the message is compared, because the reader adds the position after it;
        // the next check makes sure that the position is there in every case.
        EXPECT_NE(failure.message.find(message), std::string::npos) << name << ": " << failure.message;
        EXPECT_NE(failure.message.find(" at line "), std::string::npos) << name << ": " << failure.message;
    }
}

TEST(Tokenizer, BytesFromTheAlphabetAndAddedTokensAsWritten) {
    // The escapes are inside a raw string, so the JSON reader decodes them and not the compiler.
    // Ids 3, 5 and 6 are each settled by a rule about repeats or precedence, and id 4 is left
    // without a text.
    const auto table = read_tokenizer(R"({"version": "1.0", "model": {"type": "BPE", "vocab": {
        "!": 0, "\u0120hello": 1, "\u00e6\u012c\u00b3": 2, "\u4e00\u4e8c": 3, "twice": 4, "twice": 5},
        "merges": ["a b"]},
        "added_tokens": [{"id": 3, "content": "<|endoftext|>", "special": true},
                         {"id": 6, "content": "<|en|>"}, {"id": 6, "content": "<|de|>"}]})");
    ASSERT_TRUE(table) << table.error().message;
    // The size is the largest id plus one, here 6 + 1, and not the number of entries.
    ASSERT_EQ(table->size(), 7u);
    EXPECT_EQ((*table)[0], "!");
    EXPECT_EQ((*table)[1], " hello");  // U+0120 stands for the space byte
    // Each alphabet character gives one byte: U+00E6 is 0xE6, U+012C is 0x8A and U+00B3 is 0xB3.
    EXPECT_EQ((*table)[2], "\xe6\x8a\xb3");  // three alphabet characters, one CJK character's bytes
    EXPECT_EQ((*table)[3], "<|endoftext|>");  // the added token wins over the vocabulary
    EXPECT_EQ((*table)[4], "");  // a repeated text keeps its later id
    EXPECT_EQ((*table)[5], "twice");
    // Two added tokens claim id 6, and the later one is kept.
    EXPECT_EQ((*table)[6], "<|de|>");
}

// added_tokens may be missing and the vocabulary may be empty, which gives an empty table. The
// model, its vocab and the content of each added token are required.
TEST(Tokenizer, OptionalAndRequiredParts) {
    const auto without_added = read_tokenizer(R"({"model": {"vocab": {"a": 0}}})");
    ASSERT_TRUE(without_added);
    EXPECT_EQ(without_added->size(), 1u);
    const auto empty = read_tokenizer(R"({"model": {"vocab": {}}})");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    const std::pair<std::string_view, std::string_view> refused[] = {
        {R"({"added_tokens": []})", "missing field `model`"},
        {R"({"model": {"type": "BPE"}})", "missing field `vocab`"},
        {R"({"model": {"vocab": {}}, "added_tokens": [{"id": 1}]})", "missing field `content`"},
    };
    for (const auto& [text, message] : refused) {
        const auto failure = failure_of(read_tokenizer(text));
        EXPECT_EQ(failure.kind, FailureKind::json) << text;
        EXPECT_NE(failure.message.find(message), std::string::npos) << failure.message;
    }
}

TEST(Tokenizer, IdsThatWouldMakeAHugeTableAreRefused) {
    // The table holds one entry per id up to the largest: an id near 2^64 wrapped its size to 0 and an id
    // of a few billion asked for a table that cannot be allocated.
    const std::string_view cases[] = {
        R"({"model": {"vocab": {"a": 18446744073709551615}}})",
        R"({"model": {"vocab": {"a": 16777216}}})",
        R"({"model": {"vocab": {}}, "added_tokens": [{"id": 4294967296, "content": "x"}]})",
    };
    // The limit holds for vocabulary ids and added tokens alike. 16777216 is itself refused, being
    // the first id that is not below the limit.
    for (const auto text : cases) {
        const auto failure = failure_of(read_tokenizer(text));
        EXPECT_EQ(failure.kind, FailureKind::json) << text;
        EXPECT_NE(failure.message.find("expected a token id below 16777216"), std::string::npos) << failure.message;
    }
    // An ordinary id is still accepted even when all ids below it are unused: 51864 gives 51865
    // entries, all but the last without a text.
    const auto shipped_size = read_tokenizer(R"({"model": {"vocab": {"a": 51864}}})");
    ASSERT_TRUE(shipped_size);
    EXPECT_EQ(shipped_size->size(), 51865u);
}

}  // namespace
}  // namespace vx::whisper
