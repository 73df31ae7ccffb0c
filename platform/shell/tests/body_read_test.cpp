#include <gtest/gtest.h>

#include <gio/gio.h>

#include <cstddef>
#include <string>
#include <vector>

#include "platform/shell/linux_shell_impl.hpp"

namespace vx::platform::shell {
namespace {

// All of a stream that gives its bytes in the given pieces, as WebKit's body stream gives one per part.
std::string read_in_pieces(const std::vector<std::string>& pieces) {
    GInputStream* stream = g_memory_input_stream_new();
    for (const auto& piece : pieces) {
        GBytes* bytes = g_bytes_new(piece.data(), piece.size());
        g_memory_input_stream_add_bytes(G_MEMORY_INPUT_STREAM(stream), bytes);
        g_bytes_unref(bytes);
    }
    auto read = read_stream(stream);
    g_object_unref(stream);
    return read;
}

std::string pattern(std::size_t size, int seed) {
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<char>((i * 131 + seed) & 0xff);
    return out;
}

// Bodies at and around the sizes where the room grows come back byte for byte.
TEST(RequestBody, ReadsEveryByteWhateverTheSizeAndPieces) {
    constexpr std::size_t kRoom = 64 * 1024;
    const std::vector<std::vector<std::string>> bodies = {
        {},
        {""},
        {"{\"keys\":[\"a\"]}"},
        {pattern(kRoom - 1, 1)},
        {pattern(kRoom, 2)},
        {pattern(kRoom + 1, 3)},
        {pattern(2 * kRoom, 4)},
        {pattern(10, 5), pattern(kRoom, 6), pattern(3, 7)},
        // A frame of 1920 × 1080 in 4:2:0 planes behind its 24-byte head, and one of 4 bytes a pixel.
        {pattern(24 + 1920 * 1080 * 3 / 2, 8)},
        {pattern(24, 9), pattern(1920 * 1080 * 4, 10)},
    };
    for (const auto& pieces : bodies) {
        std::string whole;
        for (const auto& piece : pieces) whole += piece;
        const auto read = read_in_pieces(pieces);
        ASSERT_EQ(read.size(), whole.size()) << pieces.size() << " pieces";
        EXPECT_TRUE(read == whole) << whole.size() << " bytes";
        // A small body keeps no large room behind it.
        if (whole.size() < 1024) EXPECT_LT(read.capacity(), std::size_t{1024});
    }
}

}  // namespace
}  // namespace vx::platform::shell
