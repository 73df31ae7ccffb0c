#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

#include "platform/image/image.hpp"

namespace vx::platform::image {
namespace {

// libjpeg reports errors through a callback that must not return; it jumps back to the encoder.
struct ErrorTrap {
    jpeg_error_mgr manager{};
    std::jmp_buf jump{};
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void on_error(j_common_ptr info) {
    auto* trap = reinterpret_cast<ErrorTrap*>(info->err);
    (*info->err->format_message)(info, trap->message);
    std::longjmp(trap->jump, 1);
}

struct MemoryOut {
    unsigned char* bytes = nullptr;
    unsigned long length = 0;
    ~MemoryOut() { std::free(bytes); }
};

}  // namespace

std::expected<std::string, std::string> encode_jpeg(RgbaView picture, int quality) {
    if (picture.width == 0 || picture.height == 0) return std::unexpected("the picture is empty");
    if (picture.width > JPEG_MAX_DIMENSION || picture.height > JPEG_MAX_DIMENSION)
        return std::unexpected("the picture is too large");
    const std::size_t stride = std::size_t{picture.width} * 4;
    if (picture.pixels.size() < stride * picture.height)
        return std::unexpected("the picture has fewer pixels than its size");

    // Everything the jump may skip over lives outside the guarded part, so no destructor is bypassed.
    jpeg_compress_struct info{};
    ErrorTrap trap;
    MemoryOut out;
    info.err = jpeg_std_error(&trap.manager);
    trap.manager.error_exit = on_error;
    if (setjmp(trap.jump)) {
        jpeg_destroy_compress(&info);
        return std::unexpected(std::string(trap.message));
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out.bytes, &out.length);
    info.image_width = picture.width;
    info.image_height = picture.height;
    info.input_components = 4;
    info.in_color_space = JCS_EXT_RGBX;  // libjpeg-turbo reads RGBA rows directly, ignoring alpha
    jpeg_set_defaults(&info);            // YCbCr with 2 × 2 chroma sampling: 4:2:0
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        auto* row = const_cast<JSAMPLE*>(picture.pixels.data() + std::size_t{info.next_scanline} * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return std::string(reinterpret_cast<const char*>(out.bytes), out.length);
}

}  // namespace vx::platform::image
