#pragma once
// Standard input split into lines, with a bound on what one line may hold. Only bytes not yet looked
// at are searched, so a long line costs its length once, and a line over the bound is never held:
// its bytes are dropped up to its line feed and it is reported once, as over-long.
#include <cstddef>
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

}  // namespace vx::mcp
