#include "assistant-server/src/input_lines.hpp"

namespace vx::mcp {

std::vector<InputLine> InputLines::feed(std::string_view bytes) {
    std::vector<InputLine> lines;
    for (;;) {
        auto newline = bytes.find('\n');
        auto piece = bytes.substr(0, newline);
        if (!dropping_ && pending_.size() + piece.size() > max_line_bytes_) {
            dropping_ = true;
            pending_.clear();
        }
        if (!dropping_) pending_.append(piece);
        if (newline == std::string_view::npos) return lines;
        lines.push_back(dropping_ ? InputLine{{}, true} : InputLine{std::move(pending_), false});
        pending_.clear();
        dropping_ = false;
        bytes.remove_prefix(newline + 1);
    }
}

}  // namespace vx::mcp
