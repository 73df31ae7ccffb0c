/*
 * Runs one program command from the command line without windows: `run` turns argv into a
 * CommandCall, starts an App through `start_headless`, dispatches the call, blocks until its Reply
 * arrives and turns that into output and an exit code. The session runner shares `headless_paths`
 * and `start_headless`, so both modes get the same states and test settings. Those settings come
 * from environment variables and are put in place after the states are registered, but before the
 * commands are bound and set-up runs.
 */
#include "desktop/tools/vx-cmd/harness.hpp"

#include "common/text/text.hpp"

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <future>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>

#include <fmt/format.h>

#include "common/log/log.hpp"
#include "desktop/src/core/command_table.hpp"
#include "desktop/src/oauth/state.hpp"
#include "desktop/src/program/assembly.hpp"
#include "desktop/src/program/setup.hpp"
#include "desktop/src/publish/engine_steps.hpp"
#include "desktop/src/publish/test_options.hpp"
#include "desktop/src/publish/youtube_api.hpp"
#include "desktop/src/updates/updates.hpp"
#include "desktop/src/verified/verified.hpp"
#include "desktop/src/video_encoder/sessions.hpp"
#include "desktop/tools/vx-cmd/session.hpp"

namespace vx::harness {
namespace {

void use_test_publishing(App& app) {
    // The lookup is passed in, so the options are built from this process's environment. When it
    // yields none, no state is added.
    auto options = publish::publish_test_options([](const char* name) { return std::getenv(name); });
    if (!options) return;
    // The program's own platform clients, pointed at the loopback fakes the options name.
    app.states().manage(std::make_shared<publish::PublishTestOptions>(std::move(*options)));
}

// Sends the token relay's connections to the fakes named by VX_TEST_CONNECT_TO
// ("host:443:127.0.0.1:port,…"), trusting the CA of VX_TEST_PUBLISH_CA_FILE, with the time limit of
// VX_TEST_TOKEN_TIME_LIMIT_MS when set.
void use_test_sign_in(App& app) {
    const char* connect_to = std::getenv("VX_TEST_CONNECT_TO");
    if (!connect_to || !*connect_to) return;
    oauth::TokenRelayTestOptions options;
    std::string_view rest = connect_to;
    // Splits at commas and drops empty pieces: "a,,b" finds its commas at 1, then at 0, then none,
    // so the list gets "a" and "b". A trailing comma leaves `rest` empty, which ends the loop.
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        if (comma != 0) options.connect_to.emplace_back(rest.substr(0, comma));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    if (const char* ca = std::getenv("VX_TEST_PUBLISH_CA_FILE"); ca && *ca) options.ca_file = ca;
    if (const char* limit = std::getenv("VX_TEST_TOKEN_TIME_LIMIT_MS"); limit && *limit)
        options.time_limit = std::chrono::milliseconds(std::strtoll(limit, nullptr, 10));
    app.states().manage(std::make_shared<oauth::TokenRelayTestOptions>(std::move(options)));
}

// Events go to stderr so that stdout holds nothing but the answer.
class StderrEvents final : public EventSink {
public:
    void emit(std::string_view event, std::string_view payload, std::optional<std::string_view> label) override {
        std::lock_guard lock(mutex_);
        // The line is built whole and written with one call under the lock, so events emitted from
        // different threads cannot mix within a line.
        std::string line = label ? fmt::format("event {} {} to {}\n", event, payload, *label)
                                 : fmt::format("event {} {}\n", event, payload);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }

private:
    std::mutex mutex_;
};

// A mistake in how the tool was called. `run` prints the text and returns 2, which keeps such
// mistakes apart from a command that ran and failed with 1.
struct Usage {
    std::string text;
};

// Reads stdin to its end for "-", otherwise the whole file, opened as binary so the bytes reach
// the command unchanged.
std::expected<std::string, Usage> read_body(const std::string& source) {
    if (source == "-") return std::string(std::istreambuf_iterator<char>(std::cin), {});
    std::ifstream file(source, std::ios::binary);
    if (!file) return std::unexpected(Usage{fmt::format("cannot read body file {}", source)});
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Flags and JSON arguments may come in either order after the command name. A flag needs a word
// after it: a final "--body" or "--header" falls through to the arguments branch and is refused
// there as bad JSON or as a second argument.
std::expected<CommandCall, Usage> parse(int argc, char** argv) {
    if (argc < 2) {
        return std::unexpected(Usage{
            "usage: vx-cmd <command> [<json-arguments>] [--body <file>|-] [--header <x-name>=<value>]... | vx-cmd --table"});
    }
    CommandCall call;
    call.name = argv[1];
    call.label = "main";
    if (const char* label = std::getenv("VX_CMD_LABEL"); label && *label) call.label = label;
    std::optional<Json> args;
    std::optional<std::string> body;
    for (int i = 2; i < argc; ++i) {
        std::string word = argv[i];
        if (word == "--body" && i + 1 < argc) {
            auto read = read_body(argv[++i]);
            if (!read) return std::unexpected(read.error());
            body = std::move(*read);
        } else if (word == "--header" && i + 1 < argc) {
            std::string pair = argv[++i];
            auto equals = pair.find('=');
            if (equals == std::string::npos) return std::unexpected(Usage{"a header is <name>=<value>"});
            // Names are stored in lower case and only the first '=' splits, so "X-Tag=a=b" becomes
            // "x-tag" with the value "a=b". Giving a name again replaces its earlier value.
            call.headers[text::to_lower_ascii(pair.substr(0, equals))] = pair.substr(equals + 1);
        } else if (!args) {
            // The last argument turns exceptions off, so malformed text comes back as a discarded
            // value that must be checked before use.
            args = Json::parse(word, nullptr, false);
            if (args->is_discarded())
                return std::unexpected(Usage{fmt::format("the arguments are not JSON: {}", word)});
            call.source = word;
        } else {
            return std::unexpected(Usage{fmt::format("unexpected word {}", word)});
        }
    }
    // A body takes the place of JSON arguments. With neither, the payload is an empty object, so a
    // command without arguments can be called by its name alone.
    if (body) call.payload = RawBytes{std::move(*body)};
    else call.payload = args.value_or(Json::object());
    return call;
}

// The command table as JSON, so checks outside C++ (the pages' bridge) read the same data the
// dispatch reads.
nlohmann::ordered_json table_json() {
    // The enumerators' integer values index these arrays, so each array must keep the order of its
    // enum. A new enumerator needs its word added here at the matching position, or the table
    // reports wrong names or reads past the end.
    static constexpr std::string_view kModes[] = {"sync", "async"};
    static constexpr std::string_view kInputs[] = {"named", "raw"};
    static constexpr std::string_view kOutputs[] = {"json", "raw"};
    static constexpr std::string_view kArgs[] = {"text",   "boolean",   "number", "text_list", "list",
                                                 "record", "rectangle", "point",  "any"};
    auto commands = nlohmann::ordered_json::array();
    for (const auto& spec : command_table()) {
        auto args = nlohmann::ordered_json::array();
        for (const auto& arg : spec.args) {
            args.push_back({{"key", arg.key},
                            {"type", kArgs[static_cast<int>(arg.type)]},
                            {"required", arg.presence == Presence::required}});
        }
        commands.push_back({{"name", spec.name},
                            {"owner", spec.owner},
                            {"mode", kModes[static_cast<int>(spec.mode)]},
                            {"input", kInputs[static_cast<int>(spec.input)]},
                            {"output", kOutputs[static_cast<int>(spec.output)]},
                            {"args", std::move(args)},
                            {"headers", spec.headers}});
    }
    return commands;
}

// Prints the reply and gives the exit code. JSON ends with a newline, while raw bytes get none so
// that redirected output is exactly the answer. The final std::get relies on the three earlier
// alternatives having been ruled out.
int answer(const Reply& reply) {
    if (const auto* json = std::get_if<Json>(&reply)) {
        std::cout << json->dump() << '\n';
        return 0;
    }
    if (const auto* raw = std::get_if<RawBytes>(&reply)) {
        std::cout.write(raw->bytes.data(), static_cast<std::streamsize>(raw->bytes.size()));
        return 0;
    }
    if (const auto* failure = std::get_if<CommandFailure>(&reply)) {
        std::cerr << serialize_command_failure(*failure).dump() << '\n';
        return 1;
    }
    std::cerr << std::get<ShellRejection>(reply).text << '\n';
    return 1;
}

}  // namespace

namespace {

// Points updates at VX_TEST_SERVER with the key VX_TEST_UPDATER_KEY when they are set.
void use_test_update_server(App& app) {
    const char* server = std::getenv("VX_TEST_SERVER");
    if (!server || !*server) return;
    const char* key = std::getenv("VX_TEST_UPDATER_KEY");
    app.state<updates::Updates>().use_server(server, key ? key : "");
}

// Model and wallpaper downloads from VX_TEST_SERVER, checked against the manifest and catalogue in the
// files VX_TEST_MODELS_MANIFEST and VX_TEST_WALLPAPERS when those are set.
void use_test_download_sources(App& app) {
    verified::TestSources sources;
    if (const char* server = std::getenv("VX_TEST_SERVER"); server && *server) sources.server = server;
    // An unset or empty variable gives no value, which leaves that source out of the overrides.
    auto read = [](const char* variable) -> std::optional<std::string> {
        const char* path = std::getenv(variable);
        if (!path || !*path) return std::nullopt;
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    sources.models_manifest = read("VX_TEST_MODELS_MANIFEST");
    sources.wallpapers_catalogue = read("VX_TEST_WALLPAPERS");
    // One setting is enough to register the sources, and the others then stay empty. With none
    // set, no TestSources state exists.
    if (sources.server || sources.models_manifest || sources.wallpapers_catalogue)
        app.states().manage(std::make_shared<verified::TestSources>(std::move(sources)));
}

// Encoder sessions hold back their first request for VX_TEST_ENCODER_STALL_MS, so the time limit that
// answers for a stuck session can be reached.
void use_test_encoder_seams(App& app) {
    const char* stall = std::getenv("VX_TEST_ENCODER_STALL_MS");
    if (!stall || !*stall) return;
    // The seam is set on a state that must already be registered; when the state is absent the
    // setting is ignored.
    auto state = app.states().find<video_encoder::EncoderState>();
    if (!state) return;
    state->use_seams({.first_request_stall = std::chrono::milliseconds(std::strtoll(stall, nullptr, 10))});
}

// The function-local static is built on first use, so `bind_first` works however early it is
// called, even while other static objects are still being set up.
std::function<void(App&)>& first_bodies() {
    static std::function<void(App&)> first;
    return first;
}

}  // namespace

// Holds a single function: a second call replaces the first instead of adding to it.
void bind_first(std::function<void(App&)> first) { first_bodies() = std::move(first); }

// Starts the log as well as giving the paths. Callers pass the result straight to App's
// constructor, so logging is running before the App is built.
AppPaths headless_paths() {
    auto paths = AppPaths::from_environment();
    log::init({.folder = paths.logs, .file_stem = "vestrolux", .to_stdout = false});
    return paths;
}

// The order matters. States come first because the test settings look them up or add to them;
// `first_bodies` must run ahead of `bind_commands` to claim its commands, and `extra` after it.
// Only the address of `events` is handed over, so the sink must outlive its use by the App.
bool start_headless(App& app, EventSink& events, const std::function<void(App&)>& extra) {
    app.set_event_sink(&events);
    program::register_states(app);
    use_test_update_server(app);
    use_test_download_sources(app);
    use_test_publishing(app);
    use_test_sign_in(app);
    use_test_encoder_seams(app);
    if (first_bodies()) first_bodies()(app);
    program::bind_commands(app);
    if (extra) extra(app);
    program::StartContext start{.args = {}, .cwd = std::filesystem::current_path(), .with_windows = false};
    if (auto ready = program::setup_app(app, start); !ready) {
        std::cerr << "Failed to setup app: " << ready.error().message << '\n';
        return false;
    }
    return true;
}

int run(int argc, char** argv, const std::function<void(App&)>& extra) {
    // Each word after "--session" is a file to open. "--table" counts only when it stands alone;
    // with more words it is taken as a command name.
    if (argc >= 2 && std::string_view(argv[1]) == "--session")
        return run_session(extra, std::vector<std::string>(argv + 2, argv + argc));
    if (argc == 2 && std::string_view(argv[1]) == "--table") {
        std::cout << table_json().dump(2) << '\n';
        return 0;
    }
    // Parsing comes before the App is built, so a usage mistake is reported without any start-up
    // work.
    auto call = parse(argc, argv);
    if (!call) {
        std::cerr << call.error().text << '\n';
        return 2;
    }
    // Declared outside the block below so that it is destroyed after the App that holds its
    // address.
    StderrEvents events;
    int code = 0;
    {
        App app(headless_paths());
        if (!start_headless(app, events, extra)) return 1;
        std::promise<Reply> replied;
        auto reply = replied.get_future();
        // The callback refers to the local promise, which is fine because `reply.get()` keeps this
        // block alive until the value is set. The reply must come exactly once: a second set_value
        // would throw, and without one `get` would wait forever.
        app.commands().dispatch(std::move(*call), [&replied](Reply r) { replied.set_value(std::move(r)); });
        code = answer(reply.get());
        // Flushed before the exit sequence so that a reader has the whole answer without waiting
        // for shut-down.
        std::cout.flush();
        program::run_exit_sequence(app);
    }
    return code;
}

}  // namespace vx::harness
