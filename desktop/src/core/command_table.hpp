#pragma once
// Every command a page may call, as data: its name, how it runs, the arguments the argument reader
// checks before a body runs, and how its input arrives and its answer leaves.
#include <span>
#include <string_view>
#include <vector>

namespace vx {

enum class Mode { sync, async };
enum class Input { named, raw };    // JSON object of named arguments, or a raw byte body with `x-` headers
enum class Output { json, raw };    // JSON answer, or raw bytes

// The JSON shape an argument must have; `any` leaves the shape to the command's owner.
enum class Arg { text, boolean, number, text_list, list, record, rectangle, point, any };
// `optional` arguments may be absent or null, meaning that no value is given.
enum class Presence { required, optional };

struct ArgSpec {
    std::string_view key;
    Arg type;
    Presence presence;
};

struct CommandSpec {
    std::string_view name;
    int owner;  // the subsystem that holds the body
    Mode mode;
    Input input;
    Output output;
    std::vector<ArgSpec> args;
    std::vector<std::string_view> headers;  // the `x-` headers a raw-body command reads
};

std::span<const CommandSpec> command_table();

// Exact, case-sensitive match; nullptr for any other name.
const CommandSpec* find_command(std::string_view name);

}  // namespace vx
