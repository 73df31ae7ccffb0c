/*
 * Turns JSON text into plain records by means of small field readers. The public readers go
 * through whole, directly or by way of read_tokenizer_file; it owns the Reader and the record and
 * hands both to a lambda. That lambda lists the expected members in a table whose closures write
 * straight into the record, and read_record drives the table for the object and the array form
 * alike. Errors travel as strings and become json failures only in whole. read_tokenizer adds a
 * second stage, which turns the parsed vocabulary into a table of bytes indexed by token id.
 */
#include "desktop/src/whisper/files.hpp"

#include <algorithm>
#include <charconv>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "common/json/raw_json.hpp"
#include "common/result/result.hpp"
#include "common/text/text.hpp"

namespace vx::whisper {
namespace {

using json::raw::Reader;
using Read = std::expected<void, std::string>;
using FieldReader = std::function<Read(Reader&)>;

// One entry of a record's table. Its place counts as much as its key, because the array form
// matches values to entries by index, so reordering a table changes which arrays are accepted.
struct Field {
    std::string_view key;
    bool required;
    // Reads the value at the reader's position and stores it through a captured reference, so the
    // target must outlive the table.
    FieldReader read;
};

// A record: an object with each listed key at most once (others skipped), or an array of the values
// in field order, where only trailing optional fields may be left out.
Read read_record(Reader& reader, std::string_view name, std::span<const Field> fields) {
    reader.skip_whitespace();
    std::vector<bool> seen(fields.size(), false);
    // Both callers pass the position of the opening bracket, so the error points at the array as a
    // whole and not at the place where counting stopped.
    const auto length_problem = [&](std::size_t length, std::size_t at) {
        const std::size_t count = fields.size();
        return std::unexpected(reader.error_at(fmt::format("invalid length {}, expected struct {} with {} element{}",
                                                           length, name, count, count == 1 ? "" : "s"),
                                               at));
    };
    if (reader.peek() == '[') {
        const std::size_t start = reader.position();
        reader.consume('[');
        std::size_t index = 0;
        reader.skip_whitespace();
        if (!reader.consume(']')) {
            while (true) {
                // Tested before fields[index] is used, so a surplus value never indexes past the
                // table. A fifth value for four fields arrives with index 4 and is reported as
                // length 5.
                if (index == fields.size()) return length_problem(index + 1, start);
                if (auto read = fields[index].read(reader); !read) return read;
                seen[index++] = true;
                reader.skip_whitespace();
                if (reader.consume(']')) break;
                if (!reader.consume(',')) return std::unexpected(reader.error("expected `,` or `]`"));
                reader.skip_whitespace();
            }
        }
        // Here index is the number of values read. A required entry from there on makes the array
        // too short, while optional ones keep the record's defaults.
        for (std::size_t i = index; i < fields.size(); ++i)
            if (fields[i].required) return length_problem(index, start);
        return {};
    }
    auto read =
        json::raw::read_members(reader, fmt::format("struct {}", name), [&](std::string key, Reader& at) -> Read {
            const auto field = std::ranges::find(fields, key, &Field::key);
            if (field == fields.end()) {
                // The value of an unlisted key must still be consumed, or the reader would stand
                // in front of it when the next member is due.
                VX_TRY_VOID(at.value());
                return {};
            }
            const auto index = static_cast<std::size_t>(field - fields.begin());
            // A second occurrence fails before its value is read, so it can neither overwrite what
            // the first one stored nor, with the list readers, append to it.
            if (seen[index]) return std::unexpected(at.error(fmt::format("duplicate field `{}`", key)));
            seen[index] = true;
            return field->read(at);
        });
    if (!read) return read;
    // Members may come in any order, so absence is known only after the whole object. The first
    // missing entry in table order is the one reported.
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].required && !seen[i])
            return std::unexpected(reader.error(fmt::format("missing field `{}`", fields[i].key)));
    return {};
}

// A JSON array, each element read by `element`; answers the element count.
std::expected<std::size_t, std::string> read_sequence(Reader& reader, std::string_view expected,
                                                      const FieldReader& element) {
    reader.skip_whitespace();
    if (reader.peek() != '[') return std::unexpected(json::raw::type_problem(reader, expected));
    reader.consume('[');
    reader.skip_whitespace();
    std::size_t count = 0;
    // The empty array is settled here, so the loop can call element before it looks for a closing
    // bracket.
    if (reader.consume(']')) return count;
    while (true) {
        VX_TRY_VOID(element(reader));
        ++count;
        reader.skip_whitespace();
        if (reader.consume(']')) return count;
        if (!reader.consume(',')) return std::unexpected(reader.error("expected `,` or `]`"));
    }
}

// The closure keeps a reference to out, not a copy, and may be called only while the record
// holding out is alive. That is so here because whole keeps the record on its stack during the
// read. The other helpers ending in _into depend on the same thing.
FieldReader unsigned_into(std::uint64_t& out) {
    return [&out](Reader& reader) -> Read {
        auto value = VX_TRY(reader.unsigned_integer("usize"));
        out = value;
        return {};
    };
}

// A token id: an unsigned integer below kTokenIdLimit.
std::expected<std::uint64_t, std::string> token_id(Reader& reader) {
    reader.skip_whitespace();
    // Taken after the whitespace and before the number, so that the range error points at the
    // number's start and not behind it.
    const std::size_t start = reader.position();
    auto value = reader.unsigned_integer("usize");
    if (!value) return value;
    // The limit is 2^24, so 16777215 passes and 16777216 is refused. read_tokenizer depends on
    // this when it computes id + 1 and allocates that many entries.
    if (*value >= kTokenIdLimit)
        return std::unexpected(reader.error_at(
            fmt::format("invalid value: integer `{}`, expected a token id below {}", *value, kTokenIdLimit), start));
    return value;
}

std::expected<std::int64_t, std::string> signed_integer(Reader& reader) {
    reader.skip_whitespace();
    const std::size_t start = reader.position();
    const char first = reader.peek();
    // Only a minus or a digit can begin a number, so a string, null or bracket is answered as a
    // type problem here.
    if (first != '-' && (first < '0' || first > '9')) return std::unexpected(json::raw::type_problem(reader, "i64"));
    auto raw = VX_TRY(reader.value());
    // Fractions and exponents are refused even when the value is whole: 1.0 and 1e3 both fail.
    // Without this test from_chars would stop at the point and the error would speak of a bad
    // integer.
    if (raw.find_first_of(".eE") != std::string_view::npos)
        return std::unexpected(
            reader.error_at(fmt::format("invalid type: floating point `{}`, expected i64", raw), start));
    std::int64_t value = 0;
    const auto [end, problem] = std::from_chars(raw.data(), raw.data() + raw.size(), value);
    // A value outside 64 bits, such as 9223372036854775808, one above the largest, comes back in
    // problem. The comparison of end makes sure that the whole text was used.
    if (problem != std::errc{} || end != raw.data() + raw.size())
        return std::unexpected(reader.error_at(fmt::format("invalid value: integer `{}`, expected i64", raw), start));
    return value;
}

FieldReader signed_into(std::int64_t& out) {
    return [&out](Reader& reader) -> Read {
        auto value = VX_TRY(signed_integer(reader));
        out = value;
        return {};
    };
}

FieldReader signed_map_into(std::unordered_map<std::string, std::int64_t>& out) {
    return [&out](Reader& reader) -> Read {
        return json::raw::read_members(reader, "a map", [&out](std::string key, Reader& at) -> Read {
            auto value = VX_TRY(signed_integer(at));
            out.insert_or_assign(std::move(key), value);
            return {};
        });
    };
}

// Values are appended without clearing out first, so the list must start empty, as it does in a
// fresh record.
FieldReader unsigned_list_into(std::vector<std::uint64_t>& out) {
    return [&out](Reader& reader) -> Read {
        auto read = read_sequence(reader, "a sequence", [&out](Reader& at) -> Read {
            auto value = VX_TRY(at.unsigned_integer("usize"));
            out.push_back(value);
            return {};
        });
        if (!read) return std::unexpected(read.error());
        return {};
    };
}

FieldReader pair_list_into(std::vector<std::pair<std::uint64_t, std::uint64_t>>& out) {
    return [&out](Reader& reader) -> Read {
        auto read = read_sequence(reader, "a sequence", [&out](Reader& at) -> Read {
            at.skip_whitespace();
            const std::size_t start = at.position();
            std::uint64_t values[2] = {0, 0};
            std::size_t index = 0;
            auto length = read_sequence(at, "a tuple of size 2", [&](Reader& inner) -> Read {
                auto value = VX_TRY(inner.unsigned_integer("usize"));
                // Values past the second are counted but not stored. So [3,1,4] is read to its end
                // and refused with length 3, and the buffer of two is not overrun.
                if (index < 2) values[index] = value;
                ++index;
                return {};
            });
            if (!length) return std::unexpected(length.error());
            if (*length != 2)
                return std::unexpected(
                    at.error_at(fmt::format("invalid length {}, expected a tuple of size 2", *length), start));
            out.emplace_back(values[0], values[1]);
            return {};
        });
        if (!read) return std::unexpected(read.error());
        return {};
    };
}

// A failure part way leaves a half-filled record, which is dropped on return, so callers get
// either a complete record or a json failure. Optional fields that were left out keep the defaults
// of T.
template <class T>
Result<T> whole(std::string_view text, const std::function<Read(Reader&, T&)>& read) {
    Reader reader(text);
    T record;
    if (auto done = read(reader, record); !done) return std::unexpected(failure(FailureKind::json, done.error()));
    if (auto done = reader.finish(); !done) return std::unexpected(failure(FailureKind::json, done.error()));
    return record;
}

// The byte-level alphabet reversed: the 256 characters that stand for bytes, as code points.
std::unordered_map<char32_t, char> byte_of_character() {
    // Printable bytes keep their own code point. The other 68 get code points from 0x100 upward in
    // byte order: byte 0 becomes 0x100, byte 10 becomes 0x10A, the space (32) becomes 0x120 and
    // byte 173, the last, becomes 0x143. The loop must run upward for these numbers to come out.
    std::unordered_map<char32_t, char> table;
    char32_t next = 0x100;
    for (unsigned byte = 0; byte < 256; ++byte) {
        const bool printable = (byte >= 33 && byte <= 126) || (byte >= 161 && byte <= 172) || byte >= 174;
        table[printable ? byte : next++] = static_cast<char>(byte);
    }
    return table;
}

}  // namespace

Result<ModelConfig> read_model_config(std::string_view text) {
    return whole<ModelConfig>(text, [](Reader& reader, ModelConfig& config) {
        const Field fields[] = {
            {"num_mel_bins", true, unsigned_into(config.num_mel_bins)},
            {"decoder_layers", true, unsigned_into(config.decoder_layers)},
            {"decoder_attention_heads", true, unsigned_into(config.decoder_attention_heads)},
            {"d_model", true, unsigned_into(config.d_model)},
        };
        return read_record(reader, "ModelConfig", fields);
    });
}

Result<Generation> read_generation(std::string_view text) {
    return whole<Generation>(text, [](Reader& reader, Generation& generation) {
        // begin_suppress_tokens may be absent only in the object form, where the list then stays
        // empty. In the array form the required alignment_heads follows it, so seven values fail
        // with invalid length 7 and all eight are needed.
        const Field fields[] = {
            {"decoder_start_token_id", true, signed_into(generation.decoder_start_token_id)},
            {"eos_token_id", true, signed_into(generation.eos_token_id)},
            {"no_timestamps_token_id", true, signed_into(generation.no_timestamps_token_id)},
            {"task_to_id", true, signed_map_into(generation.task_to_id)},
            {"lang_to_id", true, signed_map_into(generation.lang_to_id)},
            {"suppress_tokens", true, unsigned_list_into(generation.suppress_tokens)},
            {"begin_suppress_tokens", false, unsigned_list_into(generation.begin_suppress_tokens)},
            {"alignment_heads", true, pair_list_into(generation.alignment_heads)},
        };
        return read_record(reader, "Generation", fields);
    });
}

Result<TokenizerFile> read_tokenizer_file(std::string_view text) {
    return whole<TokenizerFile>(text, [](Reader& reader, TokenizerFile& file) {
        const FieldReader vocab = [&file](Reader& at) -> Read {
            return json::raw::read_members(at, "a map", [&file](std::string key, Reader& inner) -> Read {
                auto id = VX_TRY(token_id(inner));
                file.vocab.insert_or_assign(std::move(key), id);
                return {};
            });
        };
        // The vocabulary sits one object deeper, so it gets a record of its own, which also skips
        // the other members of that object.
        const FieldReader model = [&vocab](Reader& at) -> Read {
            const Field fields[] = {{"vocab", true, vocab}};
            return read_record(at, "TokenizerModel", fields);
        };
        const FieldReader added = [&file](Reader& at) -> Read {
            auto read = read_sequence(at, "a sequence", [&file](Reader& inner) -> Read {
                // The closures below write into this token by reference, so each element gets a
                // new one. It is moved into the list only after read_record has found both fields.
                AddedToken token;
                const Field fields[] = {
                    {"id", true,
                     [&token](Reader& value) -> Read {
                         auto id = VX_TRY(token_id(value));
                         token.id = id;
                         return {};
                     }},
                    {"content", true,
                     [&token](Reader& value) -> Read {
                         value.skip_whitespace();
                         if (value.peek() != '"') return std::unexpected(json::raw::type_problem(value, "a string"));
                         auto content = VX_TRY(value.string());
                         token.content = std::move(content);
                         return {};
                     }},
                };
                if (auto done = read_record(inner, "AddedToken", fields); !done) return done;
                file.added_tokens.push_back(std::move(token));
                return {};
            });
            if (!read) return std::unexpected(read.error());
            return {};
        };
        const Field fields[] = {{"model", true, model}, {"added_tokens", false, added}};
        return read_record(reader, "TokenizerFile", fields);
    });
}

Result<TokenBytes> read_tokenizer(std::string_view text) {
    const auto file = VX_TRY(read_tokenizer_file(text));
    std::uint64_t size = 0;
    // The size has to be known before the table is filled, because the loops below assign by
    // index. The limit in token_id keeps id + 1 from wrapping.
    for (const auto& [word, id] : file.vocab) size = std::max(size, id + 1);
    for (const auto& token : file.added_tokens) size = std::max(size, token.id + 1);
    // Ids that no token uses keep an empty string. Ids 0, 1 and 5 give six entries with 2 to 4
    // empty, and a file without tokens gives an empty table.
    TokenBytes table(size);
    const auto alphabet = byte_of_character();
    for (const auto& [word, id] : file.vocab) {
        std::string bytes;
        // Each character stands for one byte: U+0120 followed by "a" becomes a space and "a".
        // Characters outside the alphabet are dropped. A token may hold just part of a multi-byte
        // character, so an entry need not be valid UTF-8 by itself.
        for (std::size_t at = 0; at < word.size();) {
            const auto step = text::decode_utf8(word, at);
            at += step.length;
            const auto found = alphabet.find(step.code);
            if (found != alphabet.end()) bytes.push_back(found->second);
        }
        table[id] = std::move(bytes);
    }
    // Must follow the vocabulary loop, since the later assignment wins where both use an id. The
    // content is not passed through the alphabet.
    for (const auto& token : file.added_tokens) table[token.id] = token.content;
    return table;
}

}  // namespace vx::whisper
