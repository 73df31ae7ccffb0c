#include "desktop/src/store/index_file.hpp"

#include <fmt/format.h>

namespace vx::store {
namespace {

constexpr std::string_view kRecord = "struct IndexFile";

using Step = std::expected<void, std::string>;

Step read_inline(json::raw::Reader& reader, IndexFile& index) {
    return json::raw::read_members(reader, "a map", [&](std::string key, json::raw::Reader& at) -> Step {
        auto raw = at.value();
        if (!raw) return std::unexpected(raw.error());
        index.inline_values.push_back({std::move(key), *raw});
        return {};
    });
}

Step read_spilled(json::raw::Reader& reader, IndexFile& index) {
    return json::raw::read_members(reader, "a map", [&](std::string key, json::raw::Reader& at) -> Step {
        auto length = at.unsigned_integer("u64");
        if (!length) return std::unexpected(length.error());
        index.spilled.emplace_back(std::move(key), *length);
        return {};
    });
}

Step read_object_form(json::raw::Reader& reader, IndexFile& index) {
    bool seen_inline = false, seen_spilled = false;
    return json::raw::read_members(reader, kRecord, [&](const std::string& key, json::raw::Reader& at) -> Step {
        if (key == "inline") {
            if (seen_inline) return std::unexpected(at.error("duplicate field `inline`"));
            seen_inline = true;
            return read_inline(at, index);
        }
        if (key == "spilled") {
            if (seen_spilled) return std::unexpected(at.error("duplicate field `spilled`"));
            seen_spilled = true;
            return read_spilled(at, index);
        }
        auto ignored = at.value();
        if (!ignored) return std::unexpected(ignored.error());
        return {};
    });
}

Step read_array_form(json::raw::Reader& reader, IndexFile& index) {
    reader.consume('[');
    for (int element = 0;; ++element) {
        reader.skip_whitespace();
        if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing a list"));
        if (reader.consume(']')) return {};
        if (element > 0 && !reader.consume(',')) return std::unexpected(reader.error("expected `,` or `]`"));
        if (element == 2)
            return std::unexpected(reader.error(fmt::format("invalid length 3, expected {} with 2 elements", kRecord)));
        reader.skip_whitespace();
        if (element > 0 && reader.peek() == ']') return std::unexpected(reader.error("trailing comma"));
        auto read = element == 0 ? read_inline(reader, index) : read_spilled(reader, index);
        if (!read) return read;
    }
}

}  // namespace

std::expected<IndexFile, std::string> parse_index_file(std::string_view text) {
    json::raw::Reader reader(text);
    IndexFile index;
    reader.skip_whitespace();
    if (reader.at_end()) return std::unexpected(reader.error("EOF while parsing a value"));
    Step read = reader.peek() == '[' ? read_array_form(reader, index) : read_object_form(reader, index);
    if (!read) return std::unexpected(read.error());
    if (auto done = reader.finish(); !done) return std::unexpected(done.error());
    return index;
}

}  // namespace vx::store
