// The program as the integration tests run it: the real shell, set-up and exit, with the fixture pages
// of this folder, every page-side operation granted, and a few echo bodies on table commands.
#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/program/run.hpp"

namespace {

void bind_test_commands(vx::App& app) {
    vx::app_windows::bind_app_windows_commands(app);
    auto& commands = app.commands();
    // Raw body and headers in, raw bytes out.
    commands.bind("video_encoder_push", [](vx::Invocation& call) -> vx::Outcome {
        auto session = call.header("x-session-id").value_or("none");
        return vx::Answer(vx::RawBytes{std::string(session) + ":" + std::string(call.body())});
    });
    // A command failure.
    commands.bind("media_read", [](vx::Invocation& call) -> vx::Outcome {
        return std::unexpected(vx::Refusal(vx::failure(vx::FailureKind::io, "no media named " + call.text("name"))));
    });
    // Logs that it ran: no page of the fixture may reach it from a sandboxed frame.
    commands.bind("store_set", [](vx::Invocation& call) -> vx::Outcome {
        vx::log::get("vestrolux_lib::test")->info("TEST store_set ran for {}", call.label());
        return vx::Answer(vx::Json(nullptr));
    });
    // A native event to one window only.
    commands.bind("cursor_location", [](vx::Invocation& call) -> vx::Outcome {
        call.app().emit_to("home", "test://native", {{"from", "core"}});
        return vx::Answer(vx::Json(nullptr));
    });
}

}  // namespace

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    options.page_root = VX_TEST_PAGES;
    options.operation_granted = [](std::string_view, std::string_view) { return true; };
    options.bind_commands = bind_test_commands;
    return vx::program::run(argc, argv, options);
}
