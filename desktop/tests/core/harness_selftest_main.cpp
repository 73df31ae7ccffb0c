// vx-cmd with test bodies bound, so the harness itself can be tested before real modules exist.
#include "desktop/tools/vx-cmd/harness.hpp"

int main(int argc, char** argv) {
    return vx::harness::run(argc, argv, [](vx::App& app) {
        app.commands().bind("cursor_location", [&app](vx::Invocation&) -> vx::Outcome {
            app.emit("cursor://seen", {{"x", 1}});
            app.emit_to("home", "cursor://told", nullptr);
            return vx::Json{{"x", 10.5}, {"y", 20}};
        });
        app.commands().bind("media_read", [](vx::Invocation& in) -> vx::Outcome {
            return vx::RawBytes{std::string(in.text("name")) + '\0' + "raw"};
        });
        app.commands().bind("media_write", [](vx::Invocation& in) -> vx::Outcome {
            return vx::Json{{"body", std::string(in.body())}, {"mode", in.header("x-mode").value_or("")}, {"label", in.label()}};
        });
        app.commands().bind("media_stat", [](vx::Invocation&) -> vx::Outcome {
            return std::unexpected(vx::failure(vx::FailureKind::invalid, "not a media file name: ../x"));
        });
    });
}
