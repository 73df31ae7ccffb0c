/*
 * Turns JSON text into a nlohmann value through SAX events, so that a repeated key or excess depth
 * stops the parse while it runs. parse_strict, parse_record and parse_bounded differ only in the
 * UniqueKeys they hand to parse_with, which refuses NUL bytes, drives a StrictBuilder and takes
 * its root. The builder keeps a stack of open containers: a value goes into the innermost one, and
 * an event that returns false ends the parse.
 */
#include "common/wire/strict_json.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace vx::wire {
namespace {

using nlohmann::json;

// Which objects must not repeat a key: all of them, only the record and its named members, or none.
struct UniqueKeys {
    enum class Where { everywhere, in_record, nowhere } where = Where::everywhere;
    // Owns no strings: the caller's array must outlive the parse, which holds because the builder
    // is local to parse_with.
    std::initializer_list<std::string_view> record_members;
};

// Builds the value like nlohmann's own DOM parser, but fails on a repeated key where `UniqueKeys`
// says so, and on depth.
class StrictBuilder : public nlohmann::json_sax<json> {
public:
    StrictBuilder(std::size_t max_depth, UniqueKeys unique) : max_depth_(max_depth), unique_(unique) {}

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool value) override { return put(json(value)); }
    bool number_integer(number_integer_t value) override { return put(json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return put(json(value)); }
    bool number_float(number_float_t value, const string_t&) override { return put(json(value)); }
    bool string(string_t& value) override { return put(json(std::move(value))); }
    bool binary(binary_t&) override { return false; }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool key(string_t& name) override {
        const Open& object = stack_.back();
        // Looks among the members already stored and ignores their values, so {"a":1,"a":1} fails
        // at the second "a".
        if (object.unique_keys && object.value->contains(name)) return false;
        pending_key_ = std::move(name);
        return true;
    }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_array() override { return close(); }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

    json take() { return std::move(root_); }

private:
    struct Open {
        // Points into root_. It stays valid because only the innermost container grows, and by
        // then its own children are closed.
        json* value;
        bool unique_keys;
    };

    json* place(json value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        json& parent = *stack_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            return &parent.back();
        }
        json& slot = parent[pending_key_];
        // A repeated key that was let through lands in the same slot, so the last value wins.
        slot = std::move(value);
        return &slot;
    }
    bool put(json value) {
        place(std::move(value));
        return true;
    }
    bool keys_unique_in_next_object() const {
        if (unique_.where != UniqueKeys::Where::in_record) return unique_.where == UniqueKeys::Where::everywhere;
        if (stack_.empty()) return true;
        // Only a direct member of a top-level object can qualify. With "hello" named, the object
        // in {"hello":{}} is checked, but the one in {"hello":[{}]} is not, since two containers
        // are open by then.
        if (stack_.size() != 1 || !stack_.back().value->is_object()) return false;
        const auto& members = unique_.record_members;
        return std::find(members.begin(), members.end(), pending_key_) != members.end();
    }
    bool open(json container) {
        // With a limit of 8, the ninth nested container finds 8 open and is refused because 9 > 8;
        // scalars add no depth.
        if (stack_.size() + 1 > max_depth_) return false;
        // Decided before the push, while the stack still describes the parent and pending_key_
        // names this container.
        bool unique_keys = container.is_object() && keys_unique_in_next_object();
        stack_.push_back({place(std::move(container)), unique_keys});
        return true;
    }
    bool close() {
        stack_.pop_back();
        return true;
    }

    std::size_t max_depth_;
    UniqueKeys unique_;
    json root_;
    std::vector<Open> stack_;
    std::string pending_key_;
};

std::optional<json> parse_with(std::string_view text, std::size_t max_depth, UniqueKeys unique) {
    // The tokenizer takes a NUL byte for the end of the input and would accept whatever follows it;
    // valid JSON text never holds one.
    if (text.find('\0') != std::string_view::npos) return std::nullopt;
    StrictBuilder builder(max_depth, unique);
    try {
        // The last argument makes text after the value an error, so "{} {}" is refused.
        if (!json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true)) return std::nullopt;
    } catch (const json::exception&) {
        return std::nullopt;
    }
    return builder.take();
}

}  // namespace

std::optional<json> parse_strict(std::string_view text, std::size_t max_depth) {
    return parse_with(text, max_depth, UniqueKeys{});
}

std::optional<json> parse_record(std::string_view text, std::initializer_list<std::string_view> record_members,
                                 std::size_t max_depth) {
    return parse_with(text, max_depth, UniqueKeys{UniqueKeys::Where::in_record, record_members});
}

std::optional<json> parse_bounded(std::string_view text, std::size_t max_depth) {
    return parse_with(text, max_depth, UniqueKeys{UniqueKeys::Where::nowhere, {}});
}

}  // namespace vx::wire
