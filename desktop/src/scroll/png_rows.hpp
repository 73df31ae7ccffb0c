#pragma once
// A PNG written one row at a time, for pictures too tall to hold in memory: RGBA, 8 bits a channel,
// the Up filter (rows of a page repeat their neighbours) and fast deflate. The file gets IDAT chunks
// as the compressed stream fills a small buffer.
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "common/result/result.hpp"

namespace vx::scroll {

class PngRowWriter {
public:
    // `fd` stays the caller's. Failures of the encoder are kind `invalid` "png: {}", of the file `io`.
    static Result<PngRowWriter> start(int fd, std::uint32_t width, std::uint32_t height);
    PngRowWriter(PngRowWriter&&) noexcept;
    PngRowWriter& operator=(PngRowWriter&&) noexcept;
    ~PngRowWriter();

    Result<void> write_row(std::span<const std::uint8_t> row);
    // Ends the image data, writes the last chunk and flushes.
    Result<void> finish();

private:
    struct State;
    explicit PngRowWriter(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace vx::scroll
