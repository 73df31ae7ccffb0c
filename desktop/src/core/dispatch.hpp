#pragma once
// Routes a page's call to the body bound to its command name and answers it exactly once.
//
// The dispatch knows nothing of the window shell: the shell (and the test harness) hand it a
// `CommandCall` and a responder. Synchronous bodies run on the calling thread; asynchronous ones are
// handed to the executor and answer from there.
#include <expected>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/result/result.hpp"
#include "desktop/src/core/command_table.hpp"

namespace vx {

class App;

struct RawBytes {
    std::string bytes;
    friend bool operator==(const RawBytes&, const RawBytes&) = default;
};

using Json = nlohmann::ordered_json;
// Header names are kept lower-case.
using Headers = std::map<std::string, std::string>;

struct CommandCall {
    std::string name;
    std::variant<Json, RawBytes> payload;  // named arguments, or the raw body
    Headers headers;
    std::string label;  // the calling window, filled by the shell from the web view that sent the call
    // The JSON text the named arguments were parsed from, when they arrived as text. A parsed tree
    // keeps one of two members with the same key, so record readers read their argument from here.
    std::string source;
};

// The shell's own plain-text refusal: unknown command, or arguments that cannot be read.
struct ShellRejection {
    std::string text;
    friend bool operator==(const ShellRejection&, const ShellRejection&) = default;
};

using Answer = std::variant<Json, RawBytes>;
using Reply = std::variant<Json, RawBytes, CommandFailure, ShellRejection>;
using Responder = std::function<void(Reply)>;

// A body refuses with a command failure, or (when it reads a record argument itself) with the
// argument reader's text.
using Refusal = std::variant<CommandFailure, ShellRejection>;
using Outcome = std::expected<Answer, Refusal>;

// A body's refusal with a command failure, so that `return refuse(failed);` reads as what it does.
inline Outcome refuse(CommandFailure failed) { return std::unexpected(Refusal(std::move(failed))); }

// What a body sees of its call. The arguments have already been checked against the table, so the
// typed getters below cannot meet a value of the wrong shape.
class Invocation {
public:
    Invocation(App& app, const CommandSpec& spec, const CommandCall& call) : app_(app), spec_(spec), call_(call) {}
    // A call the invocation may take its raw body from (the dispatcher's own).
    Invocation(App& app, const CommandSpec& spec, CommandCall& call)
        : app_(app), spec_(spec), call_(call), owned_(&call) {}

    App& app() const { return app_; }
    const std::string& label() const { return call_.label; }
    const CommandSpec& spec() const { return spec_; }

    // Named arguments (an empty object for raw-body commands).
    const Json& args() const;
    bool has(std::string_view key) const;  // present and not null
    std::string text(std::string_view key) const;
    std::optional<std::string> optional_text(std::string_view key) const;
    bool boolean(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    double number(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;
    std::vector<std::string> text_list(std::string_view key) const;
    const Json& value(std::string_view key) const;  // null when absent
    // The argument's JSON text as the caller wrote it (members given twice still there), or the
    // parsed value written out when the call came without its text.
    std::string source_of(std::string_view key) const;

    // Raw-body commands. A page may also send named arguments to them; `has_raw_body` tells which.
    bool has_raw_body() const { return std::holds_alternative<RawBytes>(call_.payload); }
    // A JSON `null` in place of the arguments: a call that carries no body at all.
    bool has_null_payload() const {
        const auto* json = std::get_if<Json>(&call_.payload);
        return json && json->is_null();
    }
    std::string_view body() const;
    // The raw body as bytes of its own, for a body that hands it to another thread: moved out of the
    // dispatcher's call (which then holds none), or copied when the call is not the invocation's.
    std::string take_body();
    std::optional<std::string_view> header(std::string_view name) const;

    // The argument reader's text for a record argument whose fields the body checks itself.
    ShellRejection argument_problem(std::string_view key, std::string_view reason) const;

private:
    App& app_;
    const CommandSpec& spec_;
    const CommandCall& call_;
    CommandCall* owned_ = nullptr;
};

using Body = std::function<Outcome(Invocation&)>;
// A body that answers later, from a thread of its own, so that a long wait holds no pool thread. It
// copies what it needs of the invocation (valid only until it returns) and hands on the responder,
// which answers once: later calls of it are ignored. An exception thrown before it answered is the
// usual failure answer; one thrown after is only logged.
using LaterBody = std::function<void(Invocation&, Responder)>;

// An owner's reading of one argument whose values the table cannot know (the words of a window kind):
// the reason it refuses a value, or nothing. It runs in table order with the shape checks, on a value
// that has its shape, so the first failing argument is named whichever check catches it.
using ArgumentCheck = std::function<std::optional<std::string>(const Json& value)>;
using ArgumentChecks = std::vector<std::pair<std::string_view, ArgumentCheck>>;
// Runs a task somewhere other than the calling thread.
using Executor = std::function<void(std::function<void()>)>;

class Dispatcher {
public:
    Dispatcher(App& app, Executor executor) : app_(app), executor_(std::move(executor)) {}

    // Binds a body to a command of the table, with the owner's checks of some of its arguments.
    // Binding a name the table lacks, binding twice, or checking an argument the command does not
    // have, is a programming error and throws std::logic_error at start-up.
    void bind(std::string_view name, Body body, ArgumentChecks checks = {});
    // `bind` for a body that answers later; the same checks and gate run before it.
    void bind_later(std::string_view name, LaterBody body, ArgumentChecks checks = {});
    bool is_bound(std::string_view name) const;

    // Answers the call once, now or later. Returns false, without answering, when the name is not a
    // bound command: the caller then rejects it with `not_found_text`.
    bool handle(CommandCall call, Responder respond);

    // `handle`, answering an unknown name with the shell's text.
    void dispatch(CommandCall call, const Responder& respond);

    static std::string not_found_text(std::string_view name);

    // A module's say over who may call what: after the argument checks and before the body, a gate
    // may refuse a call (the assistant bridge holds its worker window to the job the person allowed).
    using Gate = std::function<std::optional<CommandFailure>(const CommandCall& call)>;
    void set_gate(Gate gate);

private:
    Gate current_gate() const;

    struct Bound {
        Body body;        // or, when empty,
        LaterBody later;  // a body that answers later
        ArgumentChecks checks;
    };

    void add(std::string_view name, Bound bound);

    void run(const CommandSpec& spec, const Bound& bound, CommandCall& call, const Responder& respond);

    App& app_;
    Executor executor_;
    mutable std::mutex mutex_;
    std::unordered_map<std::string_view, Bound> bodies_;
    Gate gate_;
};

// Checks the call's payload against the table's arguments and the owner's checks, in table order; the
// first problem is the shell's text "invalid args `{key}` for command `{command}`: {reason}".
std::optional<ShellRejection> check_arguments(const CommandSpec& spec, const CommandCall& call,
                                              const ArgumentChecks& checks = {});

// The JSON reader's description of a value that is not of the expected shape.
std::string shape_problem(const Json& value, Arg expected);

// A request header of the call, counted only when it is visible ASCII (or tabs).
std::optional<std::string_view> visible_header(const Invocation& in, std::string_view name);

}  // namespace vx
