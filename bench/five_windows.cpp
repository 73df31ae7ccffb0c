// The whole program as bench/startup.sh measures it with five windows open: the home window of the
// set-up plus settings, recorder and about, and a window picker covering the first display (a
// see-through page over the whole screen, the costliest window the program opens).
#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/capture/overlay_query.hpp"
#include "desktop/src/overlays/overlays.hpp"
#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    options.after_setup = [](vx::App& app) {
        using vx::app_windows::WindowKind;
        auto open = [&](WindowKind kind, const std::string& label, const std::string& query) {
            if (auto opened = vx::app_windows::open_app_window(app, kind, label, query); !opened)
                vx::log::get("vestrolux_lib")->error("bench: {} not opened: {}", label, opened.error().message);
        };
        for (auto [kind, label] : {std::pair{WindowKind::settings, "settings"},
                                   {WindowKind::recorder, "recorder"},
                                   {WindowKind::about, "about"}})
            open(kind, label, "");
        // The bench's display: 1920 × 1080 at the origin (bench/startup.sh starts it so).
        const std::vector<vx::capture::OverlayDisplay> displays{{1, {0, 0, 1920, 1080}}};
        for (const auto& picker : vx::overlays::picker_windows(displays, "screenshot", 1, false))
            open(WindowKind::picker, picker.label, picker.query);
    };
    return vx::program::run(argc, argv, options);
}
