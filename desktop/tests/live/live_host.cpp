// The program as the live tests run it: the real states, commands, set-up, capability and runtime, with
// the live fixture pages. `media_dir`, which no module answers yet, tells the pages the thumbnails
// folder, so they can load a file of the asset scope.
#include "desktop/src/program/assembly.hpp"
#include "desktop/src/program/run.hpp"

namespace {

void bind_live_commands(vx::App& app) {
    vx::program::bind_commands(app);
    app.commands().bind("media_dir", [](vx::Invocation& call) -> vx::Outcome {
        return vx::Answer(vx::Json((call.app().paths().local / "thumbs").string()));
    });
}

}  // namespace

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    options.page_root = VX_LIVE_PAGES;
    options.bind_commands = bind_live_commands;
    return vx::program::run(argc, argv, options);
}
