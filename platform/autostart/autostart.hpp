#pragma once
// Start at login: a freedesktop autostart entry, $XDG_CONFIG_HOME/autostart/Vestrolux.desktop, whose
// Exec line starts this program with `--background`.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vx::platform::autostart {

inline constexpr std::string_view kEntryName = "Vestrolux.desktop";
inline constexpr std::string_view kLoginArgument = "--background";

// The Exec value for a program path: the path quoted by the Desktop Entry rules, then the argument.
// Refused ("…") for a path with a control character or one that is not UTF-8.
std::expected<std::string, std::string> exec_line(std::string_view program_path);
// The whole entry text.
std::expected<std::string, std::string> entry_text(std::string_view program_path);
// The program path an Exec value names (the first argument, unquoted), or none.
std::optional<std::string> exec_program(std::string_view exec_value);
// An entry's text with the Exec line of its main group set to start `program_path`; every other line,
// the entry's on/off state among them, stays as it was. None when the main group has no Exec line.
std::expected<std::optional<std::string>, std::string> repointed_entry(std::string_view text,
                                                                       std::string_view program_path);

class Autostart {
public:
    explicit Autostart(std::filesystem::path autostart_folder) : folder_(std::move(autostart_folder)) {}
    // $XDG_CONFIG_HOME/autostart, else ~/.config/autostart.
    static Autostart for_user();

    std::filesystem::path entry_path() const { return folder_ / kEntryName; }
    // Written to a `.tmp` file and renamed into place.
    std::expected<void, std::string> enable(std::string_view program_path);
    std::expected<void, std::string> disable();
    // Points an existing entry at `program_path` without switching it on or off; nothing without an
    // entry. Written like `enable`.
    std::expected<void, std::string> repoint(std::string_view program_path);
    // An entry that exists, is not `Hidden=true` and not `X-GNOME-Autostart-enabled=false`.
    bool is_enabled() const;
    // The program an existing entry starts, or none when there is no entry.
    std::optional<std::string> entry_program() const;

private:
    std::expected<void, std::string> write_entry(std::string_view text);
    std::optional<std::string> read_entry() const;
    std::filesystem::path folder_;
};

// The running program's own path (/proc/self/exe).
std::expected<std::string, std::string> own_program_path();

}  // namespace vx::platform::autostart
