#pragma once
// Where a user's files belong: the XDG base folders (data, cache, config), the user folders of
// user-dirs.dirs (Downloads), and a folder for this user's sockets that nobody else can enter.
//
// The base and user folders follow HOME and the XDG variables, so tests and sandboxes move them. The
// socket folder never does: a program that reaches us across a trust boundary (an assistant server
// started with a stripped environment) must find the same folder, and an environment is easy to forge.
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace vx::platform::xdg {

// $HOME when it is an absolute path, else the home folder of the password database, else "/tmp".
std::filesystem::path home_folder();
// The home folder the password database gives `uid`; environment variables play no part.
std::optional<std::filesystem::path> account_home(uid_t uid);

// $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_CONFIG_HOME when absolute, else ~/.local/share, ~/.cache, ~/.config.
std::filesystem::path data_home();
std::filesystem::path cache_home();
std::filesystem::path config_home();
// The absolute folders of $XDG_DATA_DIRS in order, else /usr/local/share and /usr/share.
std::vector<std::filesystem::path> data_dirs();

// XDG_DOWNLOAD_DIR of <config>/user-dirs.dirs, else ~/Downloads.
std::filesystem::path downloads_folder();

// One entry ("XDG_DOWNLOAD_DIR") of the text of a user-dirs.dirs file: a quoted "$HOME/…" or "/…"
// value with backslash escapes. Nothing when the entry is absent or its value is of another form.
std::optional<std::filesystem::path> user_dirs_entry(std::string_view text, std::string_view key,
                                                     const std::filesystem::path& home);

// Makes `folder` with mode 0700, and any missing parent the same way (as the base-folder rule asks),
// and narrows a folder that exists with a looser mode to 0700. A link to a folder is followed: the
// person may keep their data elsewhere.
std::expected<void, std::string> make_private_folder(const std::filesystem::path& folder);

// Whether `folder` is a directory (not a link) owned by `uid`, with mode exactly 0700.
bool is_private_folder(const std::filesystem::path& folder, uid_t uid);

// The places a private socket folder is looked for, in order.
enum class RuntimeKind {
    session,      // /run/user/<uid>, made by the login manager; never created here
    shared_temp,  // /tmp/<program>-<uid>; anyone can take that name first
    home,         // <home of the password database>/.<program>-<uid>
};
std::string_view describe(RuntimeKind kind);

struct RuntimeFolder {
    std::filesystem::path path;
    RuntimeKind kind;
};

std::vector<RuntimeFolder> runtime_candidates(std::string_view program, uid_t uid);

// The first candidate that is a private folder of `uid`. With `create`, a missing candidate other than
// the session folder is made 0700 first. A candidate that exists but fails the check (another owner,
// a link, a looser mode) is passed over, never repaired: its contents cannot be trusted.
std::optional<RuntimeFolder> first_private_folder(const std::vector<RuntimeFolder>& candidates, uid_t uid, bool create);

// This user's socket folder for `program`: the first private one of `runtime_candidates`.
std::optional<RuntimeFolder> runtime_folder(std::string_view program, bool create);

}  // namespace vx::platform::xdg
