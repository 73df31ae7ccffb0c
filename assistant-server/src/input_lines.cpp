/*
 * Cuts a stream of input bytes into lines of bounded size and, separately, limits how many bytes
 * of finished lines may wait to be handled. InputLines keeps an unfinished line from one feed to
 * the next and has no lock of its own, while InputBacklog is built for two threads: one blocks in
 * add until the other reports progress through handled.
 */
#include "assistant-server/src/input_lines.hpp"

namespace vx::mcp {

std::vector<InputLine> InputLines::feed(std::string_view bytes) {
    std::vector<InputLine> lines;
    for (;;) {
        auto newline = bytes.find('\n');
        // Without a line feed, newline is npos and the piece is all that remains.
        auto piece = bytes.substr(0, newline);
        // The bound leaves out the line feed. With a bound of 10 and 6 bytes pending, a piece of 4
        // is kept and a piece of 5 turns the whole line over-long. The flag then stays set across
        // feeds until the line feed arrives.
        if (!dropping_ && pending_.size() + piece.size() > max_line_bytes_) {
            dropping_ = true;
            pending_.clear();
        }
        if (!dropping_) pending_.append(piece);
        if (newline == std::string_view::npos) return lines;
        lines.push_back(dropping_ ? InputLine{{}, true} : InputLine{std::move(pending_), false});
        // Needed even after the move above, because a moved-from string has no guaranteed content.
        pending_.clear();
        dropping_ = false;
        bytes.remove_prefix(newline + 1);
    }
}

void InputBacklog::add(std::size_t bytes) {
    std::unique_lock lock(mutex_);
    // The test for 0 lets a line larger than the whole bound through when nothing else is held;
    // otherwise it would wait forever. With the bound at 8 MiB and 6 MiB held, adding 3 MiB waits
    // until at most 5 MiB are left.
    room_.wait(lock, [&] { return held_ == 0 || held_ + bytes <= kMaxBytes; });
    held_ += bytes;
}

void InputBacklog::handled(std::size_t bytes) {
    {
        std::lock_guard lock(mutex_);
        // The count must be the one given to add for the same line; a larger one would wrap the
        // unsigned total and block the reader.
        held_ -= bytes;
    }
    // Notified after the lock is released, so the woken reader does not have to wait for it.
    room_.notify_one();
}

}  // namespace vx::mcp
