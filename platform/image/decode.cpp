/*
 * Picks a decoder by the file's leading bytes and turns the picture into rows of 8-bit RGB pushed
 * into the caller's sink. The four decoders follow one path: set up the library's state under an
 * owner that frees it on return, read the size from the header, refuse it if it exceeds the pixel
 * limit, call the sink's begin, then deliver pixels. libpng and libjpeg report errors by jumping
 * back into the decoder, libwebp and giflib by return values; both kinds end as the error text of
 * the result. PNG and JPEG may fail after rows have gone out, so what a sink holds counts only
 * once the result is a size. WebP and GIF start the sink only after the whole picture has decoded.
 */
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

#include <fmt/format.h>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <webp/decode.h>

#include "platform/image/decode.hpp"

namespace vx::platform::image {
namespace {

using Outcome = std::expected<PictureSize, std::string>;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

std::string too_large(std::uint64_t width, std::uint64_t height) {
    return fmt::format("a picture of {} x {} pixels is too large", width, height);
}

// The limit itself is still accepted, and a zero side passes with any limit. The 64-bit parameters
// matter: 65536 x 65536 is 4294967296 here, but would wrap to 0 in 32 bits and pass. Sides of at
// most 32 bits cannot overflow the product.
bool fits(std::uint64_t width, std::uint64_t height, std::uint64_t max_pixels) { return width * height <= max_pixels; }

// ---- PNG (libpng) ----

struct PngFailure {
    // Set by setjmp in decode_png; png_failed may only jump while that call is still on the stack.
    std::jmp_buf jump;
    std::string text;
};

// libpng requires its error handler not to return, so this one leaves by longjmp. The message is
// copied into the failure first, because it may not outlive the libpng frames that the jump
// discards.
void png_failed(png_structp png, png_const_charp message) {
    auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
    failure->text = message ? message : "PNG error";
    std::longjmp(failure->jump, 1);
}
// Replaces libpng's default handler, which would print to stderr; decoding goes on after a
// warning.
void png_warned(png_structp, png_const_charp) {}

Outcome decode_png(std::FILE* file, RgbRowSink& sink, std::uint64_t max_pixels) {
    PngFailure failure;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &failure, png_failed, png_warned);
    if (!png) return std::unexpected("out of memory");
    png_infop info = png_create_info_struct(png);
    struct Owner {
        // Addresses rather than values, since png_destroy_read_struct takes pointers to both
        // handles and clears them.
        png_structp* png;
        png_infop* info;
        ~Owner() { png_destroy_read_struct(png, info, nullptr); }
    } owner{&png, &info};
    // Everything that may jump back lives in objects made before the jump point or below it without
    // destructors of their own, so a jump leaks nothing.
    std::vector<std::uint8_t> row;
    // Stays empty unless an interlaced picture goes to a sink that does not take passes.
    std::vector<std::uint8_t> whole;
    // Returns 0 when first reached and 1 after png_failed jumps, so an error in any libpng call
    // below ends here with its text.
    if (setjmp(failure.jump)) return std::unexpected(failure.text);
    png_init_io(png, file);
    // Lifts libpng's own default limit of a million pixels a side, leaving max_pixels to decide on
    // the size.
    png_set_user_limits(png, 0x7fffffff, 0x7fffffff);
    png_read_info(png, info);
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    if (!fits(width, height, max_pixels)) return std::unexpected(too_large(width, height));
    const int colour = png_get_color_type(png, info);
    // These transformations together bring every colour type to 3 bytes a pixel, which the stride
    // below relies on. They must be set before png_read_update_info, which puts them into effect.
    if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
    if (colour == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Widens grey samples of fewer than 8 bits and turns a transparency chunk into an alpha
    // channel, which the next call then removes.
    png_set_expand(png);
    png_set_strip_alpha(png);
    // Adam7's passes each give a sparse grid of pixels; a sink that takes them as they come spares the
    // whole picture that assembling full rows needs.
    const bool by_pass = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE && sink.takes_pass_pixels();
    // Without png_set_interlace_handling libpng hands over each pass as it is stored, with only
    // that pass's pixels packed at the front of the row. With it, libpng places them in full-width
    // rows and returns 7 passes for an interlaced picture, 1 otherwise.
    const int passes = by_pass ? 7 : png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const PictureSize size{width, height};
    if (width == 0 || height == 0) return size;
    sink.begin(size);
    const std::size_t stride = std::size_t{width} * 3;
    if (by_pass) {
        row.resize(stride);
        for (int pass = 0; pass < passes; ++pass) {
            // For a width of 10, pass 0 starts at column 0 with step 8 and so has 2 columns, 0 and
            // 8. For a width of 4, pass 1 would start at column 4 and has none.
            const png_uint_32 columns = PNG_PASS_COLS(width, pass);
            const png_uint_32 rows = PNG_PASS_ROWS(height, pass);
            if (columns == 0 || rows == 0) continue;  // libpng skips an empty pass too
            for (png_uint_32 j = 0; j < rows; ++j) {
                png_read_row(png, row.data(), nullptr);
                // Turns the row's number within the pass into a picture row: pass 2 starts at row
                // 4 with step 8, so its j = 1 is row 12. The span covers just the pass's columns,
                // not the full stride.
                sink.pass_pixels(PNG_PASS_START_ROW(pass) + j * PNG_PASS_ROW_OFFSET(pass), PNG_PASS_START_COL(pass),
                                 PNG_PASS_COL_OFFSET(pass), {row.data(), std::size_t{columns} * 3});
            }
        }
    } else if (passes == 1) {
        row.resize(stride);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            sink.row(row);
        }
    } else {
        // An interlaced picture's rows are complete only after the last pass.
        whole.resize(stride * height);
        // Each pass must get the same buffer again, because libpng writes only that pass's pixels
        // and leaves those of earlier passes in place.
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, whole.data() + y * stride, nullptr);
        for (png_uint_32 y = 0; y < height; ++y) sink.row({whole.data() + y * stride, stride});
    }
    // Reads the chunks after the pixels; an error there still fails the decode, although the sink
    // already has every row.
    png_read_end(png, nullptr);
    return size;
}

// ---- JPEG (libjpeg-turbo) ----

struct JpegFailure {
    // Must stay the first member: libjpeg keeps only a pointer to it, which jpeg_failed casts back
    // to the whole struct.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    std::string text;
};

// libjpeg's error_exit must not return to its caller. The text is formatted into a plain array,
// which needs no destructor when the jump leaves this frame, and then copied into the failure.
void jpeg_failed(j_common_ptr info) {
    auto* failure = reinterpret_cast<JpegFailure*>(info->err);
    std::array<char, JMSG_LENGTH_MAX> text{};
    info->err->format_message(info, text.data());
    failure->text = text.data();
    std::longjmp(failure->jump, 1);
}
// Warnings about corrupt data come through here as well as trace messages, so decoding carries on
// past them silently.
void jpeg_quiet(j_common_ptr, int) {}

Outcome decode_jpeg(std::FILE* file, RgbRowSink& sink, std::uint64_t max_pixels) {
    jpeg_decompress_struct info{};
    JpegFailure failure;
    // The error manager has to be in place before jpeg_create_decompress, which already reports
    // through it.
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpeg_failed;
    failure.manager.emit_message = jpeg_quiet;
    jpeg_create_decompress(&info);
    struct Owner {
        jpeg_decompress_struct* info;
        ~Owner() { jpeg_destroy_decompress(info); }
    } owner{&info};
    std::vector<std::uint8_t> row;
    if (setjmp(failure.jump)) return std::unexpected(failure.text);
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (!fits(info.image_width, info.image_height, max_pixels))
        return std::unexpected(too_large(info.image_width, info.image_height));
    // Must come after jpeg_read_header, which sets a default output space, and before
    // jpeg_start_decompress, which fixes it. Grey pictures thus also give 3 bytes a pixel.
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const PictureSize size{info.output_width, info.output_height};
    sink.begin(size);
    row.resize(std::size_t{info.output_width} * 3);
    // jpeg_read_scanlines advances output_scanline itself; with room for one row a call, the same
    // buffer serves the whole picture.
    while (info.output_scanline < info.output_height) {
        JSAMPROW rows[] = {row.data()};
        jpeg_read_scanlines(&info, rows, 1);
        sink.row(row);
    }
    jpeg_finish_decompress(&info);
    return size;
}

// ---- WebP (libwebp) ----

Outcome decode_webp(std::FILE* file, RgbRowSink& sink, std::uint64_t max_pixels) {
    // WebP is decoded whole: libwebp's public calls, its incremental decoder included, write into a
    // buffer of the whole picture, a lossless picture's back references reach any earlier pixel so the
    // decoder holds all of it anyway, and the one way to get fewer rows out, its own scaler, would give
    // other pixels than ours. Memory stays bounded by the sides (at most 16383) and the pixel limit,
    // checked from the header, within the first bytes, before the rest of the file is read.
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 65536> chunk{};
    // Appends up to 64 KiB to the bytes read so far. False means end of file or a read error,
    // which the callers tell apart with ferror.
    const auto read_more = [&] {
        const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), file);
        bytes.insert(bytes.end(), chunk.data(), chunk.data() + got);
        return got > 0;
    };
    WebPBitstreamFeatures features{};
    VP8StatusCode status = VP8_STATUS_NOT_ENOUGH_DATA;
    // Parses again from the start after each chunk until the header is complete. An empty or
    // cut-off file leaves the status at not enough data, which is refused below.
    while (status == VP8_STATUS_NOT_ENOUGH_DATA && read_more())
        status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (std::ferror(file)) return std::unexpected(std::strerror(errno));
    if (status != VP8_STATUS_OK) return std::unexpected("not a valid WebP picture");
    const auto width = static_cast<std::uint32_t>(features.width);
    const auto height = static_cast<std::uint32_t>(features.height);
    if (!fits(width, height, max_pixels)) return std::unexpected(too_large(width, height));
    for (bool more = true; more;) more = read_more();
    if (std::ferror(file)) return std::unexpected(std::strerror(errno));
    int w = 0;
    int h = 0;
    // libwebp allocates the pixels, so they must be released with WebPFree; the rows are packed at
    // 3 bytes a pixel without padding.
    std::unique_ptr<std::uint8_t, decltype(&WebPFree)> rgb(WebPDecodeRGB(bytes.data(), bytes.size(), &w, &h),
                                                           &WebPFree);
    if (!rgb) return std::unexpected("the WebP picture's data is damaged");
    const PictureSize size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    sink.begin(size);
    const std::size_t stride = std::size_t{size.width} * 3;
    for (std::uint32_t y = 0; y < size.height; ++y) sink.row({rgb.get() + y * stride, stride});
    return size;
}

// ---- GIF (giflib) ----

struct GifCloser {
    // Also closes the duplicated descriptor. A close error is dropped, since a deleter has no way
    // to report it.
    void operator()(GifFileType* gif) const {
        int error = 0;
        DGifCloseFile(gif, &error);
    }
};

// GifErrorString gives null for a code it does not know, in which case the number stands in.
std::string gif_text(int error) {
    const char* text = GifErrorString(error);
    return text ? text : fmt::format("GIF error {}", error);
}

Outcome decode_gif(int fd, RgbRowSink& sink, std::uint64_t max_pixels) {
    int error = 0;
    // giflib takes the descriptor over, closing it on failure too: it gets a copy of its own.
    const int own = ::dup(fd);
    if (own < 0) return std::unexpected(std::strerror(errno));
    std::unique_ptr<GifFileType, GifCloser> gif(DGifOpenFileHandle(own, &error));
    if (!gif) return std::unexpected(gif_text(error));
    // Walks the records up to the first image and returns from within the loop, so later frames
    // are never read. Reaching the terminator first means there was no image.
    for (;;) {
        GifRecordType record = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif.get(), &record) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
        if (record == TERMINATE_RECORD_TYPE) return std::unexpected("the GIF holds no picture");
        if (record == EXTENSION_RECORD_TYPE) {
            int code = 0;
            GifByteType* block = nullptr;
            if (DGifGetExtension(gif.get(), &code, &block) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
            // An extension is a chain of blocks ending in null; all must be read to bring the
            // stream to the next record.
            while (block)
                if (DGifGetExtensionNext(gif.get(), &block) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
            continue;
        }
        if (record != IMAGE_DESC_RECORD_TYPE) continue;
        if (DGifGetImageDesc(gif.get()) == GIF_ERROR) return std::unexpected(gif_text(gif->Error));
        // The size is the frame's own, not that of the GIF's logical screen, and the frame's
        // offset is not applied.
        const auto width = static_cast<std::uint32_t>(std::max(gif->Image.Width, 0));
        const auto height = static_cast<std::uint32_t>(std::max(gif->Image.Height, 0));
        if (!fits(width, height, max_pixels)) return std::unexpected(too_large(width, height));
        // A frame's own colour table takes precedence over the file's shared one.
        const ColorMapObject* colours = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
        if (!colours) return std::unexpected("the GIF has no colour table");
        const PictureSize size{width, height};
        if (width == 0 || height == 0) return size;
        // Indices are a byte a pixel; an interlaced frame arrives out of order, so it is kept whole.
        std::vector<GifPixelType> indices(std::size_t{width} * height);
        const bool interlaced = gif->Image.Interlace;
        // First row and step of each interlace pass. For a height of 10 the lines arrive as rows
        // 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9; together they fill every row once.
        static constexpr std::array<std::pair<int, int>, 4> kPasses{{{0, 8}, {4, 8}, {2, 4}, {1, 2}}};
        if (interlaced) {
            for (const auto& [start, step] : kPasses)
                for (std::uint32_t y = start; y < height; y += step)
                    if (DGifGetLine(gif.get(), indices.data() + std::size_t{y} * width, static_cast<int>(width)) ==
                        GIF_ERROR)
                        return std::unexpected(gif_text(gif->Error));
        } else {
            for (std::uint32_t y = 0; y < height; ++y)
                if (DGifGetLine(gif.get(), indices.data() + std::size_t{y} * width, static_cast<int>(width)) ==
                    GIF_ERROR)
                    return std::unexpected(gif_text(gif->Error));
        }
        // Called only once all lines have been read, so a damaged frame fails before the sink
        // hears of it.
        sink.begin(size);
        std::vector<std::uint8_t> row(std::size_t{width} * 3);
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                const int index = indices[std::size_t{y} * width + x];
                // A pixel may hold an index beyond a short colour table; it becomes black instead
                // of reading past the end.
                const GifColorType colour =
                    index < colours->ColorCount ? colours->Colors[index] : GifColorType{0, 0, 0};
                row[std::size_t{x} * 3] = colour.Red;
                row[std::size_t{x} * 3 + 1] = colour.Green;
                row[std::size_t{x} * 3 + 2] = colour.Blue;
            }
            sink.row(row);
        }
        return size;
    }
}

enum class Format { png, jpeg, webp, gif, unknown };

// The length test comes before the comparison, so a file shorter than a signature just fails to
// match it. WebP needs all 12 bytes: the RIFF tag, 4 bytes of size that are skipped, and the tag
// at offset 8.
Format format_of(std::span<const std::uint8_t> head) {
    const auto starts = [&](std::string_view magic, std::size_t at = 0) {
        return head.size() >= at + magic.size() && std::memcmp(head.data() + at, magic.data(), magic.size()) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n")) return Format::png;
    if (starts("\xff\xd8\xff")) return Format::jpeg;
    if (starts("RIFF") && starts("WEBP", 8)) return Format::webp;
    if (starts("GIF87a") || starts("GIF89a")) return Format::gif;
    return Format::unknown;
}

}  // namespace

std::expected<PictureSize, std::string> decode_rgb(const std::filesystem::path& file, RgbRowSink& sink,
                                                   std::uint64_t max_pixels) {
    // The "e" asks for close-on-exec, so a program started meanwhile does not inherit the
    // descriptor.
    File opened(std::fopen(file.c_str(), "rbe"));
    if (!opened) return std::unexpected(std::strerror(errno));
    std::array<std::uint8_t, 12> head{};
    const std::size_t got = std::fread(head.data(), 1, head.size(), opened.get());
    // A short read is fine as long as something came; only zero bytes is an error, either a failed
    // read or an empty file.
    if (got == 0) return std::unexpected(std::ferror(opened.get()) ? std::strerror(errno) : "the file is empty");
    // The libraries expect to read the signature themselves, so the stream goes back to the start.
    if (std::fseek(opened.get(), 0, SEEK_SET) != 0) return std::unexpected(std::strerror(errno));
    // Only the bytes actually read are passed on, so the array's zero padding is never compared.
    switch (format_of({head.data(), got})) {
        case Format::png: return decode_png(opened.get(), sink, max_pixels);
        case Format::jpeg: return decode_jpeg(opened.get(), sink, max_pixels);
        case Format::webp: return decode_webp(opened.get(), sink, max_pixels);
        case Format::gif: return decode_gif(fileno(opened.get()), sink, max_pixels);
        case Format::unknown: break;
    }
    return std::unexpected("not a PNG, JPEG, WebP or GIF picture");
}

}  // namespace vx::platform::image
