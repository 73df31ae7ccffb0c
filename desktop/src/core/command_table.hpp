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

// Whose body a command is: the part of the program that holds it and answers for its failures.
enum class Subsystem {
    core,               // start-up, dispatch, exit
    config,             // the generated configuration and the embedded pages
    persistent_state,   // the settings store and the edits database
    desktop_shell,      // windows, placement, tray, start at login, permissions
    capture,            // capture targets, screenshots, the recording state
    recording,          // a take's threads, sound, encoder sessions, voice-over
    media,              // the captures folder, the media server, files in and out
    scrolling,          // scrolling capture
    recording_aids,     // camera bubble, ink, teleprompter
    shortcuts_notices,  // global shortcuts and notifications
    assistant_jobs,     // the assistant pipe, its job queue and reply checks
    assistant_fence,    // assistant consent, file fences, the bundle
    assistant_server,   // vestrolux-mcp (no page command of its own)
    publish_engine,     // publish jobs, their database and engine
    publish_clients,    // the platforms' clients and sign-in
    models,             // on-device models, subject masks, transcription
    updates,            // updates and usage events
};

struct ArgSpec {
    std::string_view key;
    Arg type;
    Presence presence;
};

struct CommandSpec {
    std::string_view name;
    Subsystem owner;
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
