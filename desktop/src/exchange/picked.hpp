#pragma once
// Files from outside the captures folder that the person picked in the open dialog or opened the
// program with. Each is known under a token for the rest of the run; pages load it by its path and
// import it by its token.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "desktop/src/core/app.hpp"

namespace vx::exchange {

namespace fs = std::filesystem;

struct PickedFile {
    std::string token;  // "pick-<n>"
    std::string name;   // last component, U+FFFD for bytes that are not UTF-8
    std::string path;   // the whole path, converted the same way
    std::uint64_t bytes = 0;
};

Json picked_file_json(const PickedFile& file);
Json picked_files_json(const std::vector<PickedFile>& files);

// Token → exact path (bytes, not the lossy text). Entries stay for the run. Thread-safe.
class Picked {
public:
    // Draws the next token number (the first is 1) and keeps the path under it.
    std::string remember(const fs::path& path);
    std::optional<fs::path> find(const std::string& token) const;
    // Whether some token holds this exact path.
    bool holds(const fs::path& path) const;

    // One lock per import target, so two imports into one name never share a partial file.
    std::shared_ptr<std::mutex> import_lock(const fs::path& target);

private:
    std::atomic<std::uint64_t> next_{0};
    mutable std::mutex mutex_;
    std::map<std::string, fs::path> files_;
    std::map<fs::path, std::weak_ptr<std::mutex>> import_locks_;
};

// Files the program was opened with, until the studio takes them. Thread-safe.
class Opened {
public:
    void append(PickedFile file);
    // A file named on the command line that cannot be opened, with why, for the studio to say.
    void refuse(std::string text);
    std::vector<PickedFile> take();
    std::vector<std::string> take_refused();

private:
    std::mutex mutex_;
    std::vector<PickedFile> files_;
    std::vector<std::string> refused_;
};

// The opened files as the page takes them: each picked file, then {"refused": text} for each file that
// was named but cannot be opened.
Json opened_json(const std::vector<PickedFile>& files, const std::vector<std::string>& refused);

// Registers one file: a regular file (links followed) is allowed in the asset scope and gets a token;
// anything else gives nothing and draws no token. `io` when it cannot be examined; `invalid` "cannot
// read {}: {}" when the scope refuses it.
Result<std::optional<PickedFile>> allow_picked_path(App& app, Picked& picked, const fs::path& path);

// Whether an argument names a file the studio opens: one of the nine picture and video extensions in any
// letter case.
bool has_openable_extension(const fs::path& path);

// Registers every openable file the arguments name (relative ones in `cwd`; options, beginning with
// "-", are not files), queues it in `Opened` and opens the studio with "opened=1"; a named file that
// cannot be opened (not there, a folder, not a picture or video) is queued as a refusal saying so, and
// opens the studio too. Answers whether the studio was asked to open.
bool take_opened_files(App& app, const std::vector<std::string>& args, const fs::path& cwd);

}  // namespace vx::exchange
