// vx-cmd with test bodies in place of the program's on a few commands, so the harness is tested on its own.
#include "desktop/tools/vx-cmd/harness.hpp"

int main(int argc, char** argv) {
    vx::harness::bind_first([](vx::App& app) {
        app.commands().bind("video_encoder_available", [&app](vx::Invocation&) -> vx::Outcome {
            app.emit("cursor://seen", {{"x", 1}});
            app.emit_to("home", "cursor://told", nullptr);
            return vx::Json{{"x", 10.5}, {"y", 20}};
        });
        app.commands().bind("video_encoder_push", [](vx::Invocation& in) -> vx::Outcome {
            return vx::RawBytes{std::string(in.header("x-session-id").value_or("")) + '\0' + std::string(in.body()) +
                                '\0' + in.label()};
        });
        app.commands().bind("video_encoder_close", [](vx::Invocation&) -> vx::Outcome {
            return std::unexpected(vx::failure(vx::FailureKind::invalid, "not a media file name: ../x"));
        });
    });
    return vx::harness::run(argc, argv);
}
