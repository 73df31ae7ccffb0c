#pragma once
// Standard input split into lines, with a bound on what one line may hold. Only bytes not yet looked
// at are searched, so a long line costs its length once, and a line over the bound is never held:
// its bytes are dropped up to its line feed and it is reported once, as over-long.
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vx::mcp {

// Far above the 512 KB a request line to the desktop program may hold, so no message that could be
// carried on is refused here.
inline constexpr std::size_t kMaxInputLineBytes = 4u << 20;

struct InputLine {
    std::string text;  // without its line feed; empty when over-long
    bool over_long = false;
};

class InputLines {
public:
    explicit InputLines(std::size_t max_line_bytes = kMaxInputLineBytes) : max_line_bytes_(max_line_bytes) {}

    // The lines that `bytes` completes, in order. Bytes after the last line feed wait for more.
    std::vector<InputLine> feed(std::string_view bytes);

    std::size_t held_bytes() const { return pending_.size(); }

private:
    std::size_t max_line_bytes_;
    std::string pending_;
    bool dropping_ = false;  // the line under way is over-long
};

// The bytes of lines read but not yet handled by the session. The reader waits while they hold more
// than the bound, so a client that writes faster than the session handles its lines never makes
// the process hold all it wrote. Shared by the reader thread and the session's thread.
class InputBacklog {
public:
    static constexpr std::size_t kMaxBytes = 2 * kMaxInputLineBytes;

    // Waits until `bytes` more fit (a line always fits when nothing is held), then counts them.
    void add(std::size_t bytes);
    void handled(std::size_t bytes);

private:
    std::mutex mutex_;
    std::condition_variable room_;
    std::size_t held_ = 0;
};

}  // namespace vx::mcp
