/*
 * Turns JSON text from pages into typed capture records, or into a text saying what is wrong. The
 * argument functions fetch the caller's source text and pass it to a public reader, which runs a
 * private reader over the whole text. Record readers describe their fields in a table whose
 * closures write straight into the result, and one shared routine walks that table for both the
 * object and the array form. Problems travel up as strings until the argument functions turn them
 * into shell rejections.
 */
#include "desktop/src/capture/records.hpp"

#include <array>
#include <cstdlib>
#include <functional>
#include <span>

#include <fmt/format.h>

#include "common/json/raw_json.hpp"
#include "common/result/result.hpp"

namespace vx::capture {
namespace {

using json::raw::Reader;
using Problem = std::unexpected<std::string>;
using Step = std::expected<void, std::string>;

// Must stay in the order of the TargetKind enumerators: read_kind casts an index here to the enum,
// and kind_text casts back.
constexpr std::array<std::string_view, 3> kKindTexts{"display", "window", "camera"};

// One field of a record: how to read its value, and whether the record is whole without it.
struct Field {
    std::string_view key;
    // The two flags are independent. A target's region is neither required nor defaulted: an
    // object may omit it, but an array has to reach it, if only with null. So ["display", 1, null]
    // is accepted and ["display", 1] is not.
    bool required;          // in the object form
    bool defaulted;         // the array form may end before it
    // The closures refer to the record being filled, so a table must not outlive the call that
    // builds it.
    std::function<Step(Reader&)> read;
};

// A record as an object or as an array of its fields in order. `name` is "struct Rect".
Step read_record(Reader& reader, std::string_view name, std::span<const Field> fields) {
    reader.skip_whitespace();
    if (reader.peek() == '[') {
        reader.consume('[');
        std::size_t count = 0;
        reader.skip_whitespace();
        if (!reader.consume(']')) {
            while (true) {
                // More elements than fields. For a rectangle given as [1,2,3,4,5,6], the rest is
                // skipped value by value and the failure names length 6. Broken JSON in the
                // surplus is reported instead of the length.
                if (count == fields.size()) {
                    // Counted to the end, as the length named in the failure is the array's own.
                    while (true) {
                        if (auto skipped = reader.value(); !skipped) return Problem(skipped.error());
                        ++count;
                        reader.skip_whitespace();
                        if (reader.consume(']')) break;
                        if (!reader.consume(',')) return Problem(reader.error("expected `,` or `]`"));
                        reader.skip_whitespace();
                    }
                    return Problem(
                        reader.error(fmt::format("invalid length {}, expected fewer elements in array", count)));
                }
                // Position alone decides the field in this form. A failure can leave earlier
                // fields already written, which is harmless to callers of the public readers
                // because read_whole drops the partial record.
                if (auto read = fields[count].read(reader); !read) return read;
                ++count;
                reader.skip_whitespace();
                if (reader.consume(']')) break;
                if (!reader.consume(',')) return Problem(reader.error("expected `,` or `]`"));
                reader.skip_whitespace();
            }
        }
        // Looks for the first absent field that has no default and names its index, not the number
        // of elements given. A recording request with two elements passes over fps and microphone,
        // then fails at microphoneId with "invalid length 4".
        for (std::size_t i = count; i < fields.size(); ++i) {
            if (!fields[i].defaulted)
                return Problem(reader.error(
                    fmt::format("invalid length {}, expected {} with {} elements", i, name, fields.size())));
        }
        return {};
    }
    // Indexed like the field table. It serves twice: to refuse a repeated key while reading, and
    // to find missing required keys afterwards.
    std::vector<bool> seen(fields.size());
    auto read = json::raw::read_members(reader, name, [&](const std::string& key, Reader& at) -> Step {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].key != key) continue;
            if (seen[i]) return Problem(at.error(fmt::format("duplicate field `{}`", key)));
            seen[i] = true;
            return fields[i].read(at);
        }
        // The value of an unknown key still has to be read, both to move past it and to catch
        // malformed JSON inside it.
        if (auto skipped = at.value(); !skipped) return Problem(skipped.error());
        return {};
    });
    if (!read) return read;
    // Checked in table order, so when several required fields are missing the failure names the
    // earliest in the table. Optional fields that were absent keep the value the record started
    // with.
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].required && !seen[i])
            return Problem(reader.error(fmt::format("missing field `{}`", fields[i].key)));
    }
    return {};
}

// Takes the null off the input when there is one. Otherwise only whitespace is skipped, so the
// caller can go on to read the value itself.
bool next_is_null(Reader& reader) {
    reader.skip_whitespace();
    if (reader.peek() != 'n') return false;
    (void)reader.value();
    return true;
}

Step read_u32(Reader& reader, std::uint32_t& out) {
    // A copy finds where the number starts without moving the real reader, which has passed the
    // number by the time its range is checked.
    Reader probe = reader;
    probe.skip_whitespace();
    const auto start = probe.position();
    auto value = reader.unsigned_integer("u32");
    if (!value) return Problem(value.error());
    // 4294967295 is the largest value accepted; 4294967296 is refused instead of wrapping to 0 in
    // the cast below.
    if (*value > 0xffffffffu)
        return Problem(reader.error_at(fmt::format("invalid value: integer `{}`, expected u32", *value), start));
    out = static_cast<std::uint32_t>(*value);
    return {};
}

Step read_f64(Reader& reader, double& out) {
    reader.skip_whitespace();
    const char first = reader.peek();
    // A JSON number starts with a minus or a digit, so strings, null and nested values are turned
    // away here with a type failure. Whole numbers are fine: 3 reads as 3.0.
    if (first != '-' && (first < '0' || first > '9')) return Problem(json::raw::type_problem(reader, "f64"));
    auto raw = reader.value();
    if (!raw) return Problem(raw.error());
    // strtod needs terminated text, hence the copy into a string.
    out = std::strtod(std::string(*raw).c_str(), nullptr);
    return {};
}

Step read_bool(Reader& reader, bool& out) {
    reader.skip_whitespace();
    const char first = reader.peek();
    // There is no conversion from other types: 1 and the quoted word "true" are both refused.
    if (first != 't' && first != 'f') return Problem(json::raw::type_problem(reader, "a boolean"));
    out = first == 't';
    (void)reader.value();
    return {};
}

Step read_text(Reader& reader, std::string& out) {
    reader.skip_whitespace();
    // Null is refused as well, so a field that allows null has to test for it before calling this.
    if (reader.peek() != '"') return Problem(json::raw::type_problem(reader, "a string"));
    auto text = reader.string();
    if (!text) return Problem(text.error());
    out = std::move(*text);
    return {};
}

Step read_kind(Reader& reader, TargetKind& out) {
    reader.skip_whitespace();
    // Remembered because an unknown word is noticed only after it has been read, and the failure
    // should point at its start.
    const auto start = reader.position();
    // Shared by the plain and the tagged form, so both accept the same words and fail with the
    // same text.
    const auto variant = [&](std::string_view text) -> Step {
        for (std::size_t i = 0; i < kKindTexts.size(); ++i) {
            if (kKindTexts[i] == text) {
                out = static_cast<TargetKind>(i);
                return {};
            }
        }
        return Problem(reader.error_at(
            fmt::format("unknown variant `{}`, expected one of `display`, `window`, `camera`", text), start));
    };
    if (reader.peek() == '"') {
        auto text = reader.string();
        if (!text) return Problem(text.error());
        return variant(*text);
    }
    if (reader.peek() != '{') return Problem(json::raw::type_problem(reader, "enum TargetKind"));
    // The tagged form of a variant without data: {"window": null}.
    int keys = 0;
    auto read = json::raw::read_members(reader, "enum TargetKind", [&](const std::string& key, Reader& at) -> Step {
        // Exactly one key may name the kind. {"window": null, "camera": null} fails at its second
        // key, before that key could replace the first.
        if (++keys > 1) return Problem(at.error("invalid type: map, expected enum TargetKind"));
        if (auto known = variant(key); !known) return known;
        // The kinds carry no data, so {"window": 1} is refused.
        if (!next_is_null(at)) return Problem(json::raw::type_problem(at, "unit variant"));
        return {};
    });
    if (!read) return read;
    // An empty object reads without error and never calls variant; without this test it would pass
    // as the default kind, display.
    if (keys == 0) return Problem(reader.error_at("invalid type: map, expected enum TargetKind", start));
    return {};
}

Step read_rect_at(Reader& reader, Rect& out) {
    // The order of the entries is the array form: [10, 20, 300, 200] means x 10, y 20, width 300,
    // height 200. Reordering them would change what such arrays mean.
    const std::array<Field, 4> fields{{
        {"x", true, false, [&](Reader& r) { return read_f64(r, out.x); }},
        {"y", true, false, [&](Reader& r) { return read_f64(r, out.y); }},
        {"width", true, false, [&](Reader& r) { return read_f64(r, out.width); }},
        {"height", true, false, [&](Reader& r) { return read_f64(r, out.height); }},
    }};
    return read_record(reader, "struct Rect", fields);
}

// Fields are read independently of each other; how kind and region fit together is not checked at
// this level.
Step read_target_at(Reader& reader, TargetRef& out) {
    const std::array<Field, 4> fields{{
        {"kind", true, false, [&](Reader& r) { return read_kind(r, out.kind); }},
        {"id", true, false, [&](Reader& r) { return read_u32(r, out.id); }},
        {"region", false, false,
         [&](Reader& r) -> Step {
             // An explicit null means the same as leaving the key out: no region.
             if (next_is_null(r)) {
                 out.region.reset();
                 return {};
             }
             // Read into a local first, so the region is set only once the whole rectangle has
             // been read.
             Rect rect;
             if (auto read = read_rect_at(r, rect); !read) return read;
             out.region = rect;
             return {};
         }},
        {"includeOwnWindows", false, true, [&](Reader& r) { return read_bool(r, out.includeOwnWindows); }},
    }};
    return read_record(reader, "struct TargetRef", fields);
}

Step read_request_at(Reader& reader, RecordingRequest& out) {
    // {"id": "a", "target": ["window", 7, null]} is enough: the forms may be mixed between levels,
    // and the rest keeps its defaults, such as fps 60 and showsCursor true. In the array form at
    // least five elements are needed, to reach microphoneId. A new field belongs at the end with a
    // default, or existing arrays would shift or fail.
    const std::array<Field, 10> fields{{
        {"id", true, false, [&](Reader& r) { return read_text(r, out.id); }},
        {"target", true, false, [&](Reader& r) { return read_target_at(r, out.target); }},
        {"fps", false, true, [&](Reader& r) { return read_u32(r, out.fps); }},
        {"microphone", false, true, [&](Reader& r) { return read_bool(r, out.microphone); }},
        {"microphoneId", false, false,
         [&](Reader& r) -> Step {
             // Null has to be tested before read_text, which accepts strings only.
             if (next_is_null(r)) {
                 out.microphoneId.reset();
                 return {};
             }
             std::string id;
             if (auto read = read_text(r, id); !read) return read;
             out.microphoneId = std::move(id);
             return {};
         }},
        {"systemAudio", false, true, [&](Reader& r) { return read_bool(r, out.systemAudio); }},
        {"showsCursor", false, true, [&](Reader& r) { return read_bool(r, out.showsCursor); }},
        {"telemetry", false, true, [&](Reader& r) { return read_bool(r, out.telemetry); }},
        {"keyboardTiming", false, true, [&](Reader& r) { return read_bool(r, out.keyboardTiming); }},
        {"standard", false, true, [&](Reader& r) { return read_bool(r, out.standard); }},
    }};
    return read_record(reader, "struct RecordingRequest", fields);
}

Step read_overlay_display_at(Reader& reader, OverlayDisplay& out, std::string_view name) {
    // The record is flat in JSON, while x, y, width and height land in the nested frame. The
    // caller supplies the record name because it appears in failure texts.
    const std::array<Field, 5> fields{{
        {"id", true, false, [&](Reader& r) { return read_u32(r, out.id); }},
        {"x", true, false, [&](Reader& r) { return read_f64(r, out.frame.x); }},
        {"y", true, false, [&](Reader& r) { return read_f64(r, out.frame.y); }},
        {"width", true, false, [&](Reader& r) { return read_f64(r, out.frame.width); }},
        {"height", true, false, [&](Reader& r) { return read_f64(r, out.frame.height); }},
    }};
    return read_record(reader, name, fields);
}

// Reads one whole text with `read_at`; nothing but whitespace may follow.
template <class T, class ReadAt>
std::expected<T, std::string> read_whole(std::string_view json, ReadAt read_at) {
    Reader reader(json);
    // Value-initialised, so the defaults declared in the record types stand for fields the text
    // leaves out, and a plain number starts at 0.
    T out{};
    VX_TRY_VOID(read_at(reader, out));
    VX_TRY_VOID(reader.finish());
    return out;
}

// A record argument read from the text the caller sent, so a field given twice is refused.
template <class T>
std::expected<T, ShellRejection> record_arg(const Invocation& in, std::string_view key,
                                            std::expected<T, std::string> (*read)(std::string_view)) {
    auto record = read(in.source_of(key));
    // Adds the argument's name to the reader's text, so the caller learns which argument was
    // wrong.
    if (!record) return std::unexpected(in.argument_problem(key, record.error()));
    return *record;
}

}  // namespace

// Expects one of the declared enumerators, as the value is used as an index without a bounds
// check.
std::string_view kind_text(TargetKind kind) { return kKindTexts[static_cast<std::size_t>(kind)]; }

std::expected<TargetKind, std::string> read_target_kind(std::string_view json) {
    return read_whole<TargetKind>(json, read_kind);
}
std::expected<Rect, std::string> read_rect(std::string_view json) { return read_whole<Rect>(json, read_rect_at); }
std::expected<TargetRef, std::string> read_target_ref(std::string_view json) {
    return read_whole<TargetRef>(json, read_target_at);
}
std::expected<RecordingRequest, std::string> read_recording_request(std::string_view json) {
    return read_whole<RecordingRequest>(json, read_request_at);
}

std::expected<OverlayDisplay, std::string> read_overlay_display(std::string_view json, std::string_view name) {
    // The lambda carries the name along because read_whole passes only the reader and the result
    // to its callback.
    return read_whole<OverlayDisplay>(
        json, [name](Reader& r, OverlayDisplay& out) { return read_overlay_display_at(r, out, name); });
}

std::expected<std::uint32_t, std::string> read_u32_value(std::string_view json) {
    return read_whole<std::uint32_t>(json, read_u32);
}

std::expected<Point, std::string> read_cursor_location(std::string_view json) {
    return read_whole<Point>(json, [](Reader& reader, Point& out) {
        // Both fields are required and neither is defaulted, so [5] fails with length 1 and a
        // third element is refused too.
        const std::array<Field, 2> fields{{
            {"x", true, false, [&](Reader& r) { return read_f64(r, out.x); }},
            {"y", true, false, [&](Reader& r) { return read_f64(r, out.y); }},
        }};
        return read_record(reader, "struct CursorLocation", fields);
    });
}

Json rect_json(const Rect& rect) {
    return Json{{"x", rect.x}, {"y", rect.y}, {"width", rect.width}, {"height", rect.height}};
}

// The argument name is fixed here and for the request and the point; rect_arg takes it from its
// caller instead.
std::expected<TargetRef, ShellRejection> target_arg(const Invocation& in) {
    return record_arg<TargetRef>(in, "target", read_target_ref);
}

std::expected<RecordingRequest, ShellRejection> request_arg(const Invocation& in) {
    return record_arg<RecordingRequest>(in, "request", read_recording_request);
}

std::expected<Point, ShellRejection> point_arg(const Invocation& in) {
    return record_arg<Point>(in, "point", read_cursor_location);
}

std::expected<Rect, ShellRejection> rect_arg(const Invocation& in, std::string_view key) {
    return record_arg<Rect>(in, key, read_rect);
}

}  // namespace vx::capture
