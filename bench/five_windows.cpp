// The whole program as bench/startup.sh measures it with five windows open: the home window of the
// set-up plus four main windows, all showing the embedded pages.
#include "common/log/log.hpp"
#include "desktop/src/app_windows/builder.hpp"
#include "desktop/src/program/run.hpp"

int main(int argc, char** argv) {
    vx::program::RunOptions options;
    options.after_setup = [](vx::App& app) {
        using vx::app_windows::WindowKind;
        for (auto [kind, label] : {std::pair{WindowKind::settings, "settings"},
                                   {WindowKind::studio, "studio"},
                                   {WindowKind::recorder, "recorder"},
                                   {WindowKind::about, "about"}}) {
            if (auto opened = vx::app_windows::open_app_window(app, kind, label); !opened) {
                vx::log::get("vestrolux_lib")->error("bench: {} not opened: {}", label, opened.error().message);
            }
        }
    };
    return vx::program::run(argc, argv, options);
}
