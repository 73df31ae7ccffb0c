/*
 * Takes a page's command call from its name to its reply: the table supplies the spec, the
 * arguments are checked against it, a gate may refuse, and then the bound body runs. Binding comes
 * first, since a name without a body is treated like an unknown one. Sync commands run on the
 * calling thread and async ones through the executor, both by way of the same run step. Bodies
 * read their input through Invocation, whose plain getters rely on the argument check having
 * passed. One mutex guards the bodies and the gate; both are copied out under it, so no body runs
 * with it held.
 */
#include "desktop/src/core/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>

#include "common/json/raw_json.hpp"
#include "common/log/log.hpp"

namespace vx {
namespace {

// Static, so that args() can hand out a reference that stays valid after it returns.
const Json& empty_object() {
    static const Json object = Json::object();
    return object;
}

// Scalars are quoted with their value, while arrays and objects give just their kind: 5 becomes
// "integer `5`" and [5] becomes "sequence".
std::string describe_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.dump());
        case Json::value_t::number_float: return fmt::format("floating point `{}`", value.dump());
        case Json::value_t::string: return fmt::format("string {}", value.dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "bytes";
    }
}

std::string_view expected_word(Arg type) {
    switch (type) {
        case Arg::text: return "a string";
        case Arg::boolean: return "a boolean";
        case Arg::number: return "a number";
        case Arg::text_list:
        case Arg::list: return "a sequence";
        case Arg::record:
        case Arg::rectangle:
        case Arg::point: return "a map";
        case Arg::any: return "any value";
    }
    // Reached only by a value outside the enumeration; the switch has no default case.
    return "any value";
}

// Looks at the outer shape alone; list items and coordinates are left to shape_problem. Rectangles
// and points may be arrays as well as objects, although expected_word calls both "a map".
bool has_shape(const Json& value, Arg type) {
    switch (type) {
        case Arg::text: return value.is_string();
        case Arg::boolean: return value.is_boolean();
        case Arg::number: return value.is_number();
        case Arg::text_list:
        case Arg::list: return value.is_array();
        case Arg::rectangle: return value.is_object() || value.is_array();
        case Arg::record: return value.is_object();
        case Arg::point: return value.is_object() || value.is_array();
        case Arg::any: return true;
    }
    return false;
}

std::string invalid_type(const Json& value, std::string_view expected) {
    return fmt::format("invalid type: {}, expected {}", describe_value(value), expected);
}

// Fields a rectangle or a point must carry as numbers; as an array, the numbers in field order.
std::optional<std::string> missing_number_field(const Json& object, std::span<const std::string_view> fields) {
    // Only rectangles arrive here as arrays, because shape_problem sends a point's array to
    // point_pair_problem. [0, 0, 100] gives "invalid length 3, expected 4 numbers".
    if (object.is_array()) {
        if (object.size() != fields.size())
            return fmt::format("invalid length {}, expected {} numbers", object.size(), fields.size());
        for (const auto& item : object)
            if (!item.is_number()) return invalid_type(item, "a number");
        return std::nullopt;
    }
    // The first bad field in the order of `fields` is the one reported; members with other names
    // are ignored.
    for (auto field : fields) {
        auto found = object.find(field);
        if (found == object.end()) return fmt::format("missing field `{}`", field);
        if (!found->is_number()) return invalid_type(*found, "a number");
    }
    return std::nullopt;
}

// A point may also come as [x, y].
std::string point_pair_problem(const Json& pair) {
    // Too short and too long have different texts: [1] is told that 2 elements are expected, [1,
    // 2, 3] that fewer are. An empty result means the pair is good.
    if (pair.size() < 2)
        return fmt::format("invalid length {}, expected struct CursorLocation with 2 elements", pair.size());
    if (pair.size() > 2) return fmt::format("invalid length {}, expected fewer elements in array", pair.size());
    for (const auto& number : pair) {
        if (!number.is_number()) return invalid_type(number, "f64");
    }
    return {};
}

ShellRejection argument_text(const CommandSpec& spec, std::string_view key, std::string_view reason) {
    return {fmt::format("invalid args `{}` for command `{}`: {}", key, spec.name, reason)};
}

// Gives the first problem found by a check registered under `key`, and nothing when they all pass
// or none is registered.
std::optional<std::string> owner_problem(const ArgumentChecks& checks, std::string_view key, const Json& value) {
    for (const auto& [checked, check] : checks) {
        if (checked != key) continue;
        if (auto problem = check(value)) return problem;
    }
    return std::nullopt;
}

// Bodies return failures as values; a stray exception from a library still must not take the program
// down or leave the page waiting. Called from inside a catch block.
Refusal current_exception_refusal() {
    // Rethrows the exception being handled to sort it by type. The JSON case has to come first,
    // because its type also derives from std::exception and would be caught by the general case.
    try {
        throw;
    } catch (const nlohmann::json::exception& error) {
        return json_failure(error);
    } catch (const std::exception& error) {
        return failure(FailureKind::io, error.what());
    }
}

// Hands a reply on to the page the first time only.
class AnswerOnce {
public:
    explicit AnswerOnce(Responder respond) : respond_(std::move(respond)) {}
    // Whether this reply was the answer.
    bool answer(Reply reply) {
        // The exchange tests and sets the flag in one step, so of two threads answering together
        // just one reaches respond_. A later reply is dropped and reported as false.
        if (answered_.exchange(true)) return false;
        respond_(std::move(reply));
        return true;
    }

private:
    std::atomic<bool> answered_{false};
    Responder respond_;
};

}  // namespace

// An empty result means that the value fits. The outer shape is tested first, so the steps below
// can iterate or look up members without testing the type again.
std::string shape_problem(const Json& value, Arg expected) {
    if (!has_shape(value, expected)) return invalid_type(value, expected_word(expected));
    if (expected == Arg::text_list) {
        for (const auto& item : value) {
            if (!item.is_string()) return invalid_type(item, "a string");
        }
    }
    static constexpr std::string_view kRectangle[] = {"x", "y", "width", "height"};
    static constexpr std::string_view kPoint[] = {"x", "y"};
    if (expected == Arg::rectangle) return missing_number_field(value, kRectangle).value_or("");
    if (expected == Arg::point && value.is_array()) return point_pair_problem(value);
    if (expected == Arg::point) return missing_number_field(value, kPoint).value_or("");
    return {};
}

// Reports the first problem in the order of the table's arguments, or nothing when the body may
// run.
std::optional<ShellRejection> check_arguments(const CommandSpec& spec, const CommandCall& call,
                                              const ArgumentChecks& checks) {
    // Raw-input commands, and those that declare no arguments, pass here whatever their payload
    // is.
    if (spec.input == Input::raw || spec.args.empty()) return std::nullopt;
    if (std::holds_alternative<RawBytes>(call.payload)) {
        const auto key = spec.args.front().key;
        return argument_text(spec, key,
                             fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload",
                                         spec.name, key));
    }
    const Json& args = std::get<Json>(call.payload);
    for (const auto& arg : spec.args) {
        const Json* value = nullptr;
        // A payload that is not an object leaves `value` null, so each argument counts as absent:
        // optional ones pass and the first required one is reported missing.
        if (args.is_object()) {
            auto found = args.find(arg.key);
            if (found != args.end()) value = &*found;
        }
        // Absent and null part ways below for a required text argument: absent gives "missing
        // required key", null gives "invalid type: null, expected a string". For an optional one
        // both are fine.
        const bool given = value && !value->is_null();
        if (!given) {
            if (arg.presence == Presence::optional) continue;
            if (arg.type == Arg::any && value) continue;  // an explicit null is a value the owner may accept
            if (!value) {
                return argument_text(spec, arg.key,
                                     fmt::format("command {} missing required key {}", spec.name, arg.key));
            }
            return argument_text(spec, arg.key, invalid_type(*value, expected_word(arg.type)));
        }
        if (auto problem = shape_problem(*value, arg.type); !problem.empty()) {
            return argument_text(spec, arg.key, problem);
        }
        // Runs after the shape test, so an owner's check can rely on the declared type. It is not
        // called for absent or null values, which have already left the loop's body.
        if (auto problem = owner_problem(checks, arg.key, *value)) return argument_text(spec, arg.key, *problem);
    }
    return std::nullopt;
}

const Json& Invocation::args() const {
    if (const auto* json = std::get_if<Json>(&call_.payload); json && json->is_object()) return *json;
    return empty_object();
}

// A missing key and an explicit null look the same to the caller. The static null keeps the
// returned reference valid.
const Json& Invocation::value(std::string_view key) const {
    static const Json null_value;
    const auto& object = args();
    auto found = object.find(key);
    return found == object.end() ? null_value : *found;
}

// Gives an argument's text as the page wrote it, where a dump may respell it: 1e2 parses to a
// double and dumps as 100.0. Without source text, or when it cannot be split or lacks the key, the
// dump of the parsed value is used.
std::string Invocation::source_of(std::string_view key) const {
    if (call_.source.empty()) return value(key).dump();
    auto members = json::raw::object_members(call_.source);
    if (!members) return value(key).dump();
    // The last of equal keys, as the parsed arguments keep it.
    for (auto it = members->rbegin(); it != members->rend(); ++it) {
        if (it->key == key) return std::string(it->raw);
    }
    return value(key).dump();
}

bool Invocation::has(std::string_view key) const { return !value(key).is_null(); }

// Throws a JSON type error when the value is null or not a string. That cannot happen for a
// required text argument, which was checked before the body; for an optional one use
// optional_text.
std::string Invocation::text(std::string_view key) const { return value(key).get<std::string>(); }

std::optional<std::string> Invocation::optional_text(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return value(key).get<std::string>();
}

bool Invocation::boolean(std::string_view key) const { return value(key).get<bool>(); }

std::optional<bool> Invocation::optional_boolean(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return value(key).get<bool>();
}

// Integers are converted too; beyond 2^53 a double may not hold them exactly.
double Invocation::number(std::string_view key) const { return value(key).get<double>(); }

std::optional<double> Invocation::optional_number(std::string_view key) const {
    if (!has(key)) return std::nullopt;
    return value(key).get<double>();
}

// Absent, null and [] all give an empty list, so a caller cannot tell them apart.
std::vector<std::string> Invocation::text_list(std::string_view key) const {
    if (!has(key)) return {};
    return value(key).get<std::vector<std::string>>();
}

// The view points into the call's payload, so it must not be used after take_body has moved the
// bytes out. Empty for a JSON payload.
std::string_view Invocation::body() const {
    if (const auto* raw = std::get_if<RawBytes>(&call_.payload)) return raw->bytes;
    return {};
}

// Copies the bytes when the call is not owned. Otherwise it moves them out and leaves the payload
// empty, so a second take_body, or body(), then yields nothing.
std::string Invocation::take_body() {
    if (owned_ == nullptr) return std::string(body());
    auto* raw = std::get_if<RawBytes>(&owned_->payload);
    return raw ? std::exchange(raw->bytes, {}) : std::string();
}

std::optional<std::string_view> Invocation::header(std::string_view name) const {
    auto found = call_.headers.find(std::string(name));
    if (found == call_.headers.end()) return std::nullopt;
    return found->second;
}

ShellRejection Invocation::argument_problem(std::string_view key, std::string_view reason) const {
    return argument_text(spec_, key, reason);
}

// Fills `body` and leaves `later` empty; run() tells the two kinds of binding apart by whether
// `later` is set.
void Dispatcher::bind(std::string_view name, Body body, ArgumentChecks checks) {
    add(name, Bound{.body = std::move(body), .later = {}, .checks = std::move(checks)});
}

void Dispatcher::bind_later(std::string_view name, LaterBody body, ArgumentChecks checks) {
    add(name, Bound{.body = {}, .later = std::move(body), .checks = std::move(checks)});
}

// Binding mistakes throw at once instead of showing up as odd replies when a page calls.
void Dispatcher::add(std::string_view name, Bound bound) {
    const CommandSpec* spec = find_command(name);
    if (!spec) throw std::logic_error(fmt::format("no command {} in the table", name));
    for (const auto& [key, check] : bound.checks) {
        // A check under a misspelt key would never match in owner_problem and would be skipped
        // silently.
        if (std::ranges::none_of(spec->args, [&](const ArgSpec& arg) { return arg.key == key; })) {
            throw std::logic_error(fmt::format("command {} has no argument {} to check", name, key));
        }
    }
    std::lock_guard lock(mutex_);
    // emplace leaves an existing entry in place, so a second binding throws and the first stays in
    // force.
    if (!bodies_.emplace(spec->name, std::move(bound)).second) {
        throw std::logic_error(fmt::format("command {} is bound twice", name));
    }
}

bool Dispatcher::is_bound(std::string_view name) const {
    std::lock_guard lock(mutex_);
    return bodies_.contains(name);
}

std::string Dispatcher::not_found_text(std::string_view name) { return fmt::format("Command {} not found", name); }

// False means that nothing was sent and `respond` was not called, so the caller still owes the
// page an answer. True means the call was taken; an async answer may come after the return.
bool Dispatcher::handle(CommandCall call, Responder respond) {
    const CommandSpec* spec = find_command(call.name);
    if (!spec) return false;
    Bound bound;
    {
        std::lock_guard lock(mutex_);
        auto found = bodies_.find(spec->name);
        // A command whose owner is not built yet answers exactly as an unknown one.
        if (found == bodies_.end()) return false;
        // Copied so that the lock is released before the body runs: a slow body holds up no other
        // call, and one that calls is_bound or set_gate does not deadlock.
        bound = found->second;
    }
    if (spec->mode == Mode::sync) {
        run(*spec, bound, call, respond);
        return true;
    }
    // The task owns its call and responder, since handle() returns before it may have run. It also
    // uses `this`, so the dispatcher must outlive queued tasks; ~App joins the pool before its
    // members are destroyed.
    executor_([this, spec, bound = std::move(bound), call = std::move(call), respond = std::move(respond)]() mutable {
        run(*spec, bound, call, respond);
    });
    return true;
}

void Dispatcher::dispatch(CommandCall call, const Responder& respond) {
    // Copied before `call` is moved from, because the refusal below still needs the name.
    std::string name = call.name;
    if (!handle(std::move(call), respond)) respond(ShellRejection{not_found_text(name)});
}

void Dispatcher::set_gate(Gate gate) {
    std::lock_guard lock(mutex_);
    gate_ = std::move(gate);
}

Dispatcher::Gate Dispatcher::current_gate() const {
    std::lock_guard lock(mutex_);
    return gate_;
}

void Dispatcher::run(const CommandSpec& spec, const Bound& bound, CommandCall& call, const Responder& respond) {
    // Arguments are judged before the gate, so a malformed call gets its argument error even when
    // the gate would have refused it.
    if (auto problem = check_arguments(spec, call, bound.checks)) {
        respond(std::move(*problem));
        return;
    }
    Invocation invocation(app_, spec, call);
    if (Gate gate = current_gate()) {
        if (auto refused = gate(call)) {
            respond(std::move(*refused));
            return;
        }
    }
    if (bound.later) {
        // Shared because the callback may outlive this function; it keeps its own copy of the
        // responder. The Invocation is a local, so a later body must take what it needs from it
        // before returning.
        auto once = std::make_shared<AnswerOnce>(respond);
        try {
            bound.later(invocation, [once](Reply reply) { once->answer(std::move(reply)); });
        } catch (const std::exception& error) {
            auto refusal = current_exception_refusal();
            // If the body threw before answering, the refusal becomes the answer. If it had
            // already answered, the page has its reply and the exception can only be logged.
            const bool answered =
                std::visit([&](auto&& r) { return once->answer(std::forward<decltype(r)>(r)); }, std::move(refusal));
            if (!answered) {
                log::get("vestrolux_lib::dispatch")
                    ->error("command {} failed after it answered: {}", spec.name, error.what());
            }
        }
        return;
    }
    // Turns a thrown exception into the same kind of value as a returned failure, so both leave
    // through the one refusal path below.
    Outcome outcome = [&]() -> Outcome {
        try {
            return bound.body(invocation);
        } catch (const std::exception&) {
            return std::unexpected(current_exception_refusal());
        }
    }();
    if (!outcome) {
        std::visit([&](auto&& refusal) { respond(std::forward<decltype(refusal)>(refusal)); },
                   std::move(outcome).error());
        return;
    }
    std::visit([&](auto&& answer) { respond(std::forward<decltype(answer)>(answer)); }, std::move(*outcome));
}

// Gives the header only when each byte is printable ASCII (32 to 126) or a tab; otherwise it reads
// as absent. "é" in UTF-8 starts with byte 195, so a value containing it gives nothing, while an
// empty value is returned as it is.
std::optional<std::string_view> visible_header(const Invocation& in, std::string_view name) {
    auto value = in.header(name);
    if (!value) return std::nullopt;
    for (char c : *value) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 32 || byte > 126) && c != '\t') return std::nullopt;
    }
    return value;
}

}  // namespace vx
