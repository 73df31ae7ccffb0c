#pragma once
// Pictures read back: PNG, JPEG, WebP and GIF, told apart by their first bytes, as 8-bit RGB rows.
// Alpha is dropped, palette, grey and 16-bit pictures are expanded, a GIF gives its first frame; no
// orientation tag or colour profile is applied. Rows go one at a time to a sink, so a reader that
// scales them keeps only its output in memory.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace vx::platform::image {

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

class RgbRowSink {
public:
    virtual ~RgbRowSink() = default;
    // Once, before the first row; not called for a picture without pixels.
    virtual void begin(PictureSize size) = 0;
    // Each row top to bottom, 3 bytes a pixel.
    virtual void row(std::span<const std::uint8_t> rgb) = 0;
    // An interlaced PNG's passes as they come: of source row `y`, the pixels at columns `first`,
    // `first + step`, … (3 bytes each); rows in any order, every pixel exactly once. A sink that takes
    // these gets them instead of `row`, and the decoder keeps no whole picture; for the others it
    // assembles the rows first.
    virtual bool takes_pass_pixels() const { return false; }
    virtual void pass_pixels(std::uint32_t /*y*/, std::uint32_t /*first*/, std::uint32_t /*step*/,
                             std::span<const std::uint8_t> /*rgb*/) {}
};

// Pictures of more pixels than `max_pixels` are refused from their header, before any pixel memory is
// taken. Answers the picture's size (a zero side: no rows were given). The failure is the decoder's text.
std::expected<PictureSize, std::string> decode_rgb(const std::filesystem::path& file, RgbRowSink& sink,
                                                   std::uint64_t max_pixels);

// Resamples RGB rows to a fixed size as they arrive: each axis by the mean of the source pixels a
// target pixel covers (weighted by how much of each it covers) when it shrinks, bilinear between the
// nearest pixel centres when it grows. Memory is the target's size, whatever the source's.
class AreaScaler final : public RgbRowSink {
public:
    AreaScaler(std::uint32_t target_width, std::uint32_t target_height);

    void begin(PictureSize size) override;
    void row(std::span<const std::uint8_t> rgb) override;
    // Each source pixel adds to the same target pixels with the same weights as through `row`; only
    // the order of the additions differs (a last-bit difference in a sum may move a byte by one).
    bool takes_pass_pixels() const override { return true; }
    void pass_pixels(std::uint32_t y, std::uint32_t first, std::uint32_t step,
                     std::span<const std::uint8_t> rgb) override;
    // The target picture, 3 bytes a pixel; call after the last row.
    std::vector<std::uint8_t> finish();

    struct Span {
        std::uint32_t first = 0;
        std::uint32_t last = 0;
        float first_weight = 1;
        float inner_weight = 0;
        float last_weight = 0;
        float weight_of(std::uint32_t i) const {
            return i == first ? first_weight : (i == last ? last_weight : inner_weight);
        }
    };
    // For each target index, the source indices it reads and their weights (summing to 1).
    static std::vector<Span> spans(std::uint32_t source, std::uint32_t target);

private:
    std::uint32_t width_;
    std::uint32_t height_;
    PictureSize source_;
    std::vector<Span> columns_;
    std::vector<Span> rows_;
    // The spans turned round: for each source index, the target indices that read it and their weights.
    struct Reader {
        std::uint32_t target;
        float weight;
    };
    struct Readers {
        std::vector<std::uint32_t> starts;  // source index i's readers are [starts[i], starts[i + 1])
        std::vector<Reader> readers;
    };
    static Readers readers_of(const std::vector<Span>& spans, std::uint32_t source);
    Readers column_readers_;
    Readers row_readers_;
    std::vector<float> line_;  // the current source row, scaled across
    std::vector<float> sums_;  // the target, accumulated
    std::uint32_t next_source_row_ = 0;
    std::uint32_t first_open_row_ = 0;
};

}  // namespace vx::platform::image
