/*
 * Takes pictures of the screen for three commands: a screenshot of one target, a screenshot of an
 * area that may cross displays, and a small JPEG preview. The first two check the folder and the
 * name before they touch the screen, then write a PNG and answer its name and size; the preview
 * answers its bytes and writes no file. A single display goes through the kept screen and encoder
 * when they exist, and other targets through capture_one_frame. The crossing area is grabbed
 * display by display and put together in one buffer.
 */
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "desktop/src/capture/command_groups.hpp"
#include "desktop/src/capture/exclusion.hpp"
#include "desktop/src/capture/geometry.hpp"
#include "desktop/src/capture/picture_file.hpp"
#include "desktop/src/capture/records.hpp"
#include "desktop/src/capture/resample.hpp"
#include "desktop/src/capture/screen_access.hpp"
#include "desktop/src/media/folder.hpp"
#include "desktop/src/media/names.hpp"
#include "platform/image/image.hpp"

namespace vx::capture {
namespace {

using media::MediaDir;

Json saved_picture(const std::string& name, std::uint32_t width, std::uint32_t height) {
    return Json{{"name", name}, {"width", width}, {"height", height}};
}

// The size travels with the PNG because the command answers it after the pixels are gone.
struct EncodedPicture {
    std::string png;
    std::uint32_t width = 0, height = 0;
};

Result<EncodedPicture> encoded(std::expected<std::string, std::string> png, std::uint32_t width, std::uint32_t height) {
    if (!png) return std::unexpected(failure(FailureKind::capture, "png: " + png.error()));
    return EncodedPicture{std::move(*png), width, height};
}

// A display or an area is encoded straight from the server's shared memory, on the kept encoder,
// while the kept screen is held: no converted copy of the picture is made.
Result<EncodedPicture> encode_in_place(ScreenTools& tools, const TargetRef& target) {
    auto& s = tools.screen;
    const ScreenBox box = VX_TRY(screen_box(s, target));
    // A screen that does not keep its pixels as BGRX takes the slower route, through a converted
    // picture that is then encoded as RGBA.
    if (!s.keeps_bgrx()) {
        auto picture = VX_TRY(to_result(s.grab(box.x, box.y, box.width, box.height), false));
        return encoded(tools.encoder.encode({picture.pixels, picture.width, picture.height}), picture.width,
                       picture.height);
    }
    auto grabbed = s.grab_bgrx(box.x, box.y, box.width, box.height);
    if (!grabbed) return std::unexpected(grab_failure(grabbed.error(), false));
    const auto& pixels = *grabbed;
    // The last row counts to its last pixel and not to the full stride: 100 pixels wide, 3 rows
    // and a stride of 448 make 448 × 2 + 400 = 1296 bytes. The span is a view, so it has to be
    // encoded before `pixels` goes.
    const std::span<const std::uint8_t> bytes{pixels.data,
                                              pixels.stride * (pixels.height - 1) + std::size_t{pixels.width} * 4};
    return encoded(tools.encoder.encode_bgrx({bytes, pixels.stride, pixels.width, pixels.height}), pixels.width,
                   pixels.height);
}

Result<EncodedPicture> screenshot_png(App& app, const TargetRef& target) {
    // `kept` holds the KeptScreen for the rest of the function. A window or camera target leaves
    // by the first branch even when it is there, since encode_in_place grabs by box.
    auto kept = app.states().find<KeptScreen>();
    if (target.kind != TargetKind::display || !kept) {
        auto picture = VX_TRY(capture_one_frame(app, target));
        return encoded(platform::image::encode_png({picture.pixels, picture.width, picture.height}), picture.width,
                       picture.height);
    }
    // The guard is made before the screen is borrowed and lasts until the function returns, so it
    // covers the whole grab.
    ExclusionGuard guard(app, target.includeOwnWindows);
    return kept->with([&](ScreenTools& tools) { return encode_in_place(tools, target); });
}

Outcome capture_screenshot(Invocation& in, MediaDir& dir) {
    auto target = VX_TRY(target_arg(in));
    const auto name = in.text("name");
    // A folder that cannot be written or a name that is refused ends the command here, before a
    // picture is taken and encoded for nothing.
    VX_TRY_VOID(media::ensure_media_folder_writable(dir));
    auto path = VX_TRY(media::check_media_name(dir, name));
    auto picture = VX_TRY(screenshot_png(in.app(), target));
    VX_TRY_VOID(write_png_file(std::string_view{picture.png}, path));
    return saved_picture(name, picture.width, picture.height);
}

Result<std::pair<std::uint32_t, std::uint32_t>> capture_area_picture(App& app, const Rect& area, bool include_own,
                                                                     const std::filesystem::path& path) {
    // This connection just reads the layout. The pieces come from grab_target, which uses the kept
    // screen when there is one.
    auto s = VX_TRY(open_screen());
    const auto desktop = desktop_of(s);
    std::vector<SpanDisplay> displays;
    for (const auto& t : display_targets(desktop.monitors, desktop.names)) displays.push_back({t.frame, t.id, t.scale});
    const auto plan = VX_TRY(plan_span(area, displays));
    // One guard spans every piece, because grab_target sets up none of its own.
    ExclusionGuard guard(app, include_own);
    // The buffer starts as zeros, so a part of the area that no piece covers stays fully
    // transparent.
    std::vector<std::uint8_t> pixels(std::size_t{plan.width} * plan.height * 4);
    for (const auto& piece : plan.pieces) {
        auto grabbed = VX_TRY(grab_target(app, {TargetKind::display, piece.display, piece.source, true}));
        // Displays can differ in scale, so each piece is brought to the size the plan gives it.
        // resize_rgba answers exactly that many bytes, which the row copies below count on.
        const auto resized = resize_rgba(grabbed.pixels, grabbed.width, grabbed.height, piece.width, piece.height);
        // Rows are copied one at a time because the whole picture can be wider than the piece. In
        // a plan 300 pixels wide, row 2 of a piece at x 100, y 0 lands at byte (2 × 300 + 100) × 4
        // = 2800.
        for (std::uint32_t row = 0; row < piece.height; ++row) {
            std::copy_n(
                resized.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * piece.width * 4),
                std::size_t{piece.width} * 4,
                pixels.begin() + static_cast<std::ptrdiff_t>((std::size_t{piece.y + row} * plan.width + piece.x) * 4));
        }
    }
    VX_TRY_VOID(write_png_file({pixels, plan.width, plan.height}, path));
    return std::pair{plan.width, plan.height};
}

Outcome capture_screenshot_span(Invocation& in, MediaDir& dir) {
    auto area = VX_TRY(rect_arg(in, "area"));
    const auto name = in.text("name");
    VX_TRY_VOID(media::ensure_media_folder_writable(dir));
    auto path = VX_TRY(media::check_media_name(dir, name));
    auto size =
        VX_TRY(capture_area_picture(in.app(), area, in.optional_boolean("includeOwnWindows").value_or(false), path));
    return saved_picture(name, size.first, size.second);
}

Outcome capture_preview(Invocation& in) {
    auto target = VX_TRY(target_arg(in));
    const auto max_edge = effective_max_edge(in.optional_number("maxEdge"));
    auto picture = VX_TRY(capture_one_frame(in.app(), target));
    // The shrunken size comes from the pixels actually grabbed, not from the target's frame in
    // logical units.
    const auto [width, height] = preview_size(picture.width, picture.height, max_edge);
    const auto small = resize_rgba(picture.pixels, picture.width, picture.height, width, height);
    auto jpeg = platform::image::encode_jpeg({small, width, height});
    if (!jpeg) return refuse(failure(FailureKind::capture, "the preview could not be encoded: " + jpeg.error()));
    return RawBytes{std::move(*jpeg)};
}

}  // namespace

// with_state finds the MediaDir and hands it to the handler as its second argument. The preview
// saves nothing, so it is bound without one.
void bind_screenshot_commands(App& app) {
    auto& commands = app.commands();
    commands.bind("capture_screenshot", with_state<MediaDir>("media", capture_screenshot));
    commands.bind("capture_screenshot_span", with_state<MediaDir>("media", capture_screenshot_span));
    commands.bind("capture_preview", capture_preview);
}

}  // namespace vx::capture
