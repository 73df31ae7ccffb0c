#pragma once
// Saves written in pieces: a page that makes a large file (a video export) hands it over as it goes,
// so neither the page nor the program holds it whole. The bytes go to a hidden partial file beside the
// target; commit names it without replacing anything (or replaces the path a save dialog chose), abort
// removes it. Thread-safe.
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result/result.hpp"
#include "desktop/src/media/files.hpp"

namespace vx::exchange {

namespace fs = std::filesystem;

inline constexpr std::size_t kMaxOpenSaves = 8;

class SaveStreams {
public:
    // Opens the partial file for `name` in `folder`; `chosen` is a path picked in a save dialog, which
    // the commit replaces. Answers the stream's id. `owner` is the window label that may continue it.
    Result<std::string> begin(std::string_view owner, const fs::path& folder, std::string_view name,
                              std::optional<fs::path> chosen);
    // Appends to the stream; answers the bytes written so far.
    Result<std::uint64_t> append(std::string_view owner, std::string_view id, std::string_view bytes);
    // Writes over bytes already appended, from `offset`: a muxer fills in a length it learns only at the
    // end. Never past the end, so the file stays exactly what was appended. Answers the bytes so far.
    Result<std::uint64_t> overwrite(std::string_view owner, std::string_view id, std::uint64_t offset,
                                    std::string_view bytes);
    // The file of a save nothing was written to yet, for a writer in the program (an export's muxer): a
    // descriptor of its own, open for reading and writing. From then on the page writes nothing to it
    // itself; it still commits or aborts it.
    Result<media::UniqueFd> lend(std::string_view owner, std::string_view id);
    // Flushes, closes and names the file; answers its path.
    Result<fs::path> commit(std::string_view owner, std::string_view id);
    // Removes the partial file; an unknown id is not a failure.
    void abort(std::string_view owner, std::string_view id);
    // Ends every stream of a window (its page went away): their partial files are removed.
    void abort_all(std::string_view owner);

private:
    struct Stream {
        std::string owner;
        media::UniqueFd fd;
        fs::path partial;
        fs::path folder;
        std::string name;
        std::optional<fs::path> chosen;
        std::uint64_t written = 0;
        bool lent = false;
    };
    Result<Stream*> find(std::string_view owner, std::string_view id);

    std::mutex mutex_;
    std::map<std::string, Stream, std::less<>> streams_;
    std::uint64_t next_id_ = 1;
};

}  // namespace vx::exchange
