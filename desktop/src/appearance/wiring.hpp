#pragma once
// The appearance rules joined to the running program: the settings store they read, the shell's pages
// and windows they act on, and the moments the program calls them (start, set-up, window creation,
// page loads, store writes, desktop theme changes).
#include <string>
#include <string_view>

#include "desktop/src/appearance/appearance.hpp"
#include "desktop/src/core/app.hpp"
#include "platform/shell/shell.hpp"

namespace vx::appearance {

// The shell's web views, as the accent reaches them.
class ShellPages final : public PageHost {
public:
    explicit ShellPages(platform::shell::Shell& shell) : shell_(shell) {}
    std::vector<std::string> page_labels() override { return shell_.labels(); }
    Result<void> evaluate(std::string_view label, std::string_view script) override {
        return shell_.evaluate(label, script);
    }

private:
    platform::shell::Shell& shell_;
};

// One of the shell's windows, as the theme reaches it.
class ShellWindow final : public ThemedWindow {
public:
    ShellWindow(platform::shell::Shell& shell, std::string label) : shell_(shell), label_(std::move(label)) {}
    std::string label() const override { return label_; }
    Result<void> set_theme(WindowTheme theme) override;
    Result<WindowTheme> effective_theme() override;
    Result<void> set_background(Rgba colour) override;
    Result<void> set_webview_background(Rgba colour) override;

private:
    platform::shell::Shell& shell_;
    std::string label_;
};

// One-key reads of the registered settings store; nothing while there is none.
ReadStoredKey store_key_reader(App& app);

// The accent pages get now; a new window gets it as `accent_script` and as `hex_rgb` for the page's
// start-of-document globals.
Rgba current_accent(App& app);

// Start-up, on the GTK thread once the shell runs: reads the desktop's accent and follows its changes.
void start_following_system_accent(App& app);

// Set-up, right after the store opened: takes the stored follow choice (applies nothing) and registers
// with the store for the theme and accent keys, whose writes by the pages it then applies.
Result<void> setup_appearance(App& app);

// A page finished loading in the window `label`: brings it to the current accent.
void on_page_loaded(App& app, std::string_view label);

// A new main window of `kind` takes the stored theme.
void theme_new_window(App& app, std::string_view kind, std::string_view label);

// Registers with the window builder: every new window's document starts with the accent of that
// moment, and a new main window takes the stored theme.
void follow_new_windows(App& app);

}  // namespace vx::appearance
