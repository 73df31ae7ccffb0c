#pragma once
// Whole files in and out, for fixtures and for checking what the code under test wrote.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vx::test {

// The file's bytes; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Writes the bytes, making the folders on the way.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// Writes the bytes beside the file and renames them over it, so a reader polling the file from another
// process never sees it half written.
inline void write_file_atomically(const std::filesystem::path& path, std::string_view bytes) {
    const auto temporary = path.string() + ".tmp";
    std::ofstream(temporary, std::ios::binary | std::ios::trunc) << bytes;
    std::filesystem::rename(temporary, path);
}

}  // namespace vx::test
