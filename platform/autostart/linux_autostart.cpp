/*
 * Writes, reads and edits the desktop entry that starts the program at login. `exec_line` and
 * `exec_program` are inverses, turning a path into an Exec value and back, and `entry_line` finds
 * keys for both the reading and the editing side. Nothing is cached: each query reads the file
 * again, so changes made by the desktop's own settings are seen. Both ways of changing the text,
 * `enable` with a fresh entry and `repoint` with an edited one, end in `write_entry`.
 */
#include "platform/autostart/autostart.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "common/text/text.hpp"

namespace vx::platform::autostart {
namespace {

bool has_control(std::string_view text) {
    for (char c : text) {
        // Where char is signed, bytes from 0x80 up would compare as negative and so below 0x20,
        // and a path with "é" would be refused.
        auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) return true;
    }
    return false;
}

// The views point into the searched text and are valid only as long as it is. `line` leaves out
// the newline, and together with `start` it lets `repointed_entry` cut out exactly that line.
struct EntryLine {
    std::size_t start = 0;  // offset of the line in the text
    std::string_view line;
    std::string_view value;
};

// The line of `key` in the entry's main group, read plainly: "Key=value".
std::optional<EntryLine> entry_line(std::string_view text, std::string_view key) {
    std::size_t at = 0;
    bool in_main = false;
    // A last line without a newline sets `at` to size + 1, which ends the loop. Text that ends in
    // a newline gives one more, empty, line, which matches nothing.
    while (at <= text.size()) {
        auto start = at;
        auto end = text.find('\n', at);
        auto line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() + 1 : end + 1;
        if (line.starts_with('[')) {
            // Other groups, such as desktop actions, can have an Exec of their own, which must not
            // be taken for the main one.
            in_main = line == "[Desktop Entry]";
            continue;
        }
        if (!in_main || !line.starts_with(key)) continue;
        auto rest = line.substr(key.size());
        auto eq = rest.find('=');
        // Only spaces may stand between key and '='. For the key "Exec", "Exec =a" matches while
        // "ExecOther=a" does not.
        if (eq == std::string_view::npos || rest.substr(0, eq).find_first_not_of(' ') != std::string_view::npos)
            continue;
        auto value = rest.substr(eq + 1);
        while (value.starts_with(' ')) value.remove_prefix(1);
        // With a duplicated key the first line wins.
        return EntryLine{start, line, value};
    }
    return std::nullopt;
}

std::optional<std::string> entry_value(std::string_view text, std::string_view key) {
    auto found = entry_line(text, key);
    if (!found) return std::nullopt;
    return std::string(found->value);
}

}  // namespace

std::expected<std::string, std::string> exec_line(std::string_view program_path) {
    if (!text::is_utf8(program_path)) return std::unexpected(std::string("the program's path is not UTF-8"));
    if (has_control(program_path)) return std::unexpected(std::string("the program's path holds a control character"));
    // Inside double quotes '"', '`', '$' and '\' take a backslash; '%' is doubled (field codes). The
    // string-value rule then doubles every backslash again.
    std::string quoted = "\"";
    for (char c : program_path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    quoted += '"';
    std::string value;
    // For /opt/$a the first pass gives "/opt/\$a" and this one "/opt/\\$a". A backslash in the
    // path becomes two, then four.
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value + " " + std::string(kLoginArgument);
}

std::optional<std::string> exec_program(std::string_view exec_value) {
    // Undo the string-value escapes first, then the argument quoting.
    std::string unescaped;
    // Only a doubled backslash is folded into one; a single one before another character stays for
    // the quoting step below.
    for (std::size_t i = 0; i < exec_value.size(); ++i) {
        if (exec_value[i] == '\\' && i + 1 < exec_value.size() && exec_value[i + 1] == '\\') ++i;
        unescaped += exec_value[i];
    }
    std::string program;
    if (unescaped.starts_with('"')) {
        for (std::size_t i = 1; i < unescaped.size(); ++i) {
            char c = unescaped[i];
            // The character after a backslash is taken literally, so an escaped quote does not end
            // the argument.
            if (c == '\\' && i + 1 < unescaped.size()) {
                program += unescaped[++i];
                continue;
            }
            if (c == '"') break;
            program += c;
        }
    } else {
        // An unquoted program runs to the first space, or to the end if there is none.
        program = unescaped.substr(0, unescaped.find(' '));
    }
    std::string out;
    for (std::size_t i = 0; i < program.size(); ++i) {
        // "%%" gives one '%'; a lone '%' is kept as it is.
        out += program[i];
        if (program[i] == '%' && i + 1 < program.size() && program[i + 1] == '%') ++i;
    }
    if (out.empty()) return std::nullopt;
    return out;
}

std::expected<std::string, std::string> entry_text(std::string_view program_path) {
    auto exec = exec_line(program_path);
    if (!exec) return std::unexpected(exec.error());
    return "[Desktop Entry]\nType=Application\nName=Vestrolux\nComment=Start Vestrolux in the tray\nExec=" + *exec +
           "\nTerminal=false\nX-GNOME-Autostart-enabled=true\n";
}

std::expected<std::optional<std::string>, std::string> repointed_entry(std::string_view text,
                                                                       std::string_view program_path) {
    auto exec = exec_line(program_path);
    if (!exec) return std::unexpected(exec.error());
    auto found = entry_line(text, "Exec");
    // This is success holding an empty optional, which `repoint` tells apart from a refused path.
    if (!found) return std::nullopt;
    std::string out(text.substr(0, found->start));
    out += "Exec=" + *exec;
    // The rest begins with the old line's newline, if it had one, so none is added here.
    out += text.substr(found->start + found->line.size());
    return out;
}

Autostart Autostart::for_user() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // Only an absolute path is accepted; an unset, empty or relative value falls through to HOME.
    if (config && *config == '/') return Autostart(std::filesystem::path(config) / "autostart");
    const char* home = std::getenv("HOME");
    return Autostart(std::filesystem::path(home ? home : "/") / ".config" / "autostart");
}

std::expected<void, std::string> Autostart::enable(std::string_view program_path) {
    auto text = entry_text(program_path);
    if (!text) return std::unexpected(text.error());
    return write_entry(*text);
}

std::expected<void, std::string> Autostart::repoint(std::string_view program_path) {
    auto text = read_entry();
    // No entry means start at login was never set up or was removed, and moving the program must
    // not turn it on.
    if (!text) return {};
    auto repointed = repointed_entry(*text, program_path);
    if (!repointed) return std::unexpected(repointed.error());
    if (!*repointed) return {};
    return write_entry(**repointed);
}

std::expected<void, std::string> Autostart::write_entry(std::string_view text) {
    std::error_code error;
    std::filesystem::create_directories(folder_, error);
    if (error) return std::unexpected(error.message());
    // The partial file sits in the same folder, so the rename stays on one file system and
    // replaces the entry in one step. A reader sees the old text or the new, not half of it.
    auto partial = std::filesystem::path(entry_path()).concat(".tmp");
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << text;
        // Flushing brings out errors that buffering would hide, such as a full disk, before the
        // existing entry is replaced.
        if (!out.flush()) return std::unexpected("could not write " + partial.string());
    }
    std::filesystem::rename(partial, entry_path(), error);
    if (error) return std::unexpected(error.message());
    return {};
}

std::expected<void, std::string> Autostart::disable() {
    std::error_code error;
    // Removing a file that isn't there sets no error, so switching off twice succeeds.
    std::filesystem::remove(entry_path(), error);
    if (error) return std::unexpected(error.message());
    return {};
}

std::optional<std::string> Autostart::read_entry() const {
    std::ifstream in(entry_path(), std::ios::binary);
    // A file that can't be opened is treated like a missing one.
    if (!in) return std::nullopt;
    return std::string{std::istreambuf_iterator<char>(in), {}};
}

bool Autostart::is_enabled() const {
    auto text = read_entry();
    // A key that is absent compares unequal to both values below, so an entry with neither key is
    // on.
    if (!text) return false;
    // Either key switches an entry off: desktops that know only one of them still see it as off.
    return entry_value(*text, "Hidden") != "true" && entry_value(*text, "X-GNOME-Autostart-enabled") != "false";
}

std::optional<std::string> Autostart::entry_program() const {
    auto text = read_entry();
    if (!text) return std::nullopt;
    auto exec = entry_value(*text, "Exec");
    if (!exec) return std::nullopt;
    return exec_program(*exec);
}

std::expected<std::string, std::string> own_program_path() {
    std::error_code error;
    // The kernel keeps this link, so the result doesn't depend on how the program was called or on
    // the working folder.
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::unexpected(error.message());
    return path.string();
}

}  // namespace vx::platform::autostart
