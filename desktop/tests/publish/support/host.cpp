// The program's command harness with the test target in place of the platforms: the host that
// publish tests start, stop, kill and start again over one HOME. The target is used only when the
// `VX_TEST_PUBLISH_*` variables name a fake platform.
//
//   publish_test_host <command> [<json-arguments>] [--body <file>]   one call, as vx-cmd makes it
//   publish_test_host --serve [--stage <id> <ext> <file>] [<command> <json-arguments>]
//       starts, stages the file and makes the call, prints "ready", and keeps publishing until
//       SIGTERM or SIGINT, then leaves through the exit sequence
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string_view>

#include "desktop/src/core/app.hpp"
#include "desktop/src/core/dispatch.hpp"
#include "desktop/src/program/setup.hpp"
#include "desktop/src/publish/test_options.hpp"
#include "desktop/tests/publish/support/test_target.hpp"
#include "desktop/tools/vx-cmd/harness.hpp"

namespace {

// With VX_TEST_PUBLISH_PLATFORM_CLIENTS set, the program's own platform clients talk to the fake.
void use_target(vx::App& app) {
    if (std::getenv("VX_TEST_PUBLISH_PLATFORM_CLIENTS")) return;
    if (auto options = app.states().find<vx::publish::PublishTestOptions>())
        vx::publish::testing::use_test_target(*options);
}

class PrintedEvents final : public vx::EventSink {
public:
    void emit(std::string_view event, std::string_view payload, std::optional<std::string_view>) override {
        std::lock_guard lock(mutex_);
        std::cout << "event " << event << ' ' << payload << "\n" << std::flush;
    }

private:
    std::mutex mutex_;
};

// Dispatches the call and waits for its answer, as a line.
std::string call(vx::App& app, vx::CommandCall call) {
    call.label = "main";
    std::promise<std::string> answered;
    app.commands().dispatch(std::move(call), [&answered](const vx::Reply& reply) {
        if (const auto* json = std::get_if<vx::Json>(&reply)) answered.set_value("answered " + json->dump());
        else if (const auto* failed = std::get_if<vx::CommandFailure>(&reply))
            answered.set_value("failed " + failed->message);
        else answered.set_value("refused");
    });
    return answered.get_future().get();
}

// Stages `file` as the export `<id>.<ext>` the way the pages do: create, then commit with the bytes.
void stage(vx::App& app, const std::string& id, const std::string& ext, const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    for (const char* mode : {"create", "commit"}) {
        vx::CommandCall staging;
        staging.name = "publish_stage";
        staging.headers = {{"x-id", id}, {"x-ext", ext}, {"x-mode", mode}};
        staging.payload = vx::RawBytes{std::string_view(mode) == "commit" ? bytes : std::string()};
        std::cout << "stage " << mode << ' ' << call(app, std::move(staging)) << "\n" << std::flush;
    }
}

// --serve [--stage <id> <ext> <file>] [<command> <json-arguments>]
int serve(int argc, char** argv) {
    // Blocked before any thread starts, so every thread inherits the mask and only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    PrintedEvents events;
    vx::App app(vx::harness::headless_paths());
    if (!vx::harness::start_headless(app, events, use_target)) return 1;
    int next = 2;
    if (argc >= next + 4 && std::string_view(argv[next]) == "--stage") {
        stage(app, argv[next + 1], argv[next + 2], argv[next + 3]);
        next += 4;
    }
    if (argc >= next + 2) {
        vx::CommandCall command;
        command.name = argv[next];
        command.source = argv[next + 1];
        command.payload = vx::Json::parse(command.source, nullptr, false);
        std::cout << call(app, std::move(command)) << "\n" << std::flush;
    }
    std::cout << "ready\n" << std::flush;
    int received = 0;
    sigwait(&stop, &received);
    vx::program::run_exit_sequence(app);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string_view(argv[1]) == "--serve") return serve(argc, argv);
    return vx::harness::run(argc, argv, use_target);
}
